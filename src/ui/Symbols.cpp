#include "ui/Symbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>
#include <utility>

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
    QString shown = name;
    QSvgRenderer *svg = renderer(symbolPath(shown));
    if (!svg) {
        shown = QStringLiteral("questionmark");
        svg = renderer(symbolPath(shown));
    }
    if (!svg || rect.isEmpty())
        return;
    const QRectF target = fitted(svg->defaultSize(), rect);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Each repaint of a row or a button draws its symbols again; the tinted picture is made once.
    const QString key = QStringLiteral("mirelo-symbol %1 %2 %3 %4 %5")
                            .arg(shown)
                            .arg(target.width())
                            .arg(target.height())
                            .arg(color.rgba())
                            .arg(ratio);
    QPixmap tinted;
    if (!QPixmapCache::find(key, &tinted)) {
        // Drawn black into a device-pixel image, then tinted: SVG has no "current colour" in Qt.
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
        tinted = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, tinted);
    }
    painter.drawPixmap(target.topLeft(), tinted);
}

bool paintImage(QPainter &painter, const QString &name, const QRectF &rect)
{
    QSvgRenderer *svg = renderer(imagePath(name));
    if (!svg)
        return false;
    svg->render(&painter, fitted(svg->defaultSize(), rect));
    return true;
}
