#include "ui/Symbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

QString symbolPath(const QString &name)
{
    return QStringLiteral(":/mirelo/symbols/%1.svg").arg(name);
}

QString imagePath(const QString &name)
{
    return QStringLiteral(":/mirelo/marks/%1.svg").arg(name);
}

// Renderers are parsed once per picture; views draw on the main thread only.
QSvgRenderer *renderer(const QString &path)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(path);
    if (found == renderers.end()) {
        auto made = QFile::exists(path) ? std::make_shared<QSvgRenderer>(path) : nullptr;
        found = renderers.insert(path, made && made->isValid() ? made : nullptr);
    }
    return found->get();
}

QRectF fitted(const QSizeF &natural, const QRectF &rect)
{
    QSizeF size = natural.isEmpty() ? rect.size() : natural.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace

bool hasSymbol(const QString &name)
{
    return renderer(symbolPath(name)) != nullptr;
}

void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    QSvgRenderer *svg = renderer(symbolPath(name));
    if (!svg)
        svg = renderer(symbolPath(QStringLiteral("questionmark")));
    if (!svg || rect.isEmpty())
        return;
    const QRectF target = fitted(svg->defaultSize(), rect);
    // Drawn black into a device-pixel image, then tinted: SVG has no "current colour" in Qt.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image((target.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter tint(&image);
        tint.setRenderHint(QPainter::Antialiasing);
        svg->render(&tint, QRectF(QPointF(0, 0), target.size()));
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(0, 0), target.size()), color);
    }
    painter.drawImage(target.topLeft(), image);
}

bool paintImage(QPainter &painter, const QString &name, const QRectF &rect)
{
    QSvgRenderer *svg = renderer(imagePath(name));
    if (!svg)
        return false;
    svg->render(&painter, fitted(svg->defaultSize(), rect));
    return true;
}
