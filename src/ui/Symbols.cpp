#include "ui/Symbols.h"

#include "ui/ThemeChoice.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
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

// Draws `svg` in its own colours into `target`, from a picture rendered once for the target's size, its
// offset within a device pixel and the device's pixel ratio: each repaint of a row or a page draws its
// pictures again, and parsing and rasterising the SVG every time was much of a frame. The picture
// matches drawing the SVG straight onto the device.
void paintCachedPicture(QPainter &painter, QSvgRenderer &svg, const QString &path, const QRectF &target)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF device = target.topLeft() * ratio;
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    const QPointF offset = device - whole;
    const QString key = QStringLiteral("mirelo-picture %1 %2 %3 %4 %5 %6")
                            .arg(path)
                            .arg(target.width())
                            .arg(target.height())
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const QSizeF size = target.size() * ratio + QSizeF(offset.x(), offset.y());
        QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))).expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter inside(&image);
            inside.setRenderHint(QPainter::Antialiasing);
            svg.render(&inside, QRectF(offset / ratio, target.size()));
        }
        picture = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, picture);
    }
    painter.drawPixmap(whole / ratio, picture);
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
    // A logo that would be lost on a dark ground has a picture of its own for it.
    QString path;
    QSvgRenderer *svg = nullptr;
    if (ThemeChoice::shared().scheme() == ColorScheme::dark) {
        path = imagePath(name + QStringLiteral("-dark"));
        svg = renderer(path);
    }
    if (!svg) {
        path = imagePath(name);
        svg = renderer(path);
    }
    if (!svg)
        return false;
    if (!rect.isEmpty())
        paintCachedPicture(painter, *svg, path, fitted(svg->defaultSize(), rect));
    return true;
}

void paintLogo(QPainter &painter, const QRectF &rect)
{
    const QString path = QStringLiteral(":/mirelo/logo.svg");
    if (QSvgRenderer *svg = renderer(path); svg && !rect.isEmpty())
        paintCachedPicture(painter, *svg, path, fitted(svg->defaultSize(), rect));
}
