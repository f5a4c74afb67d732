/*
 * Paints the initials circle and the provider badge, and makes the labels used for text that comes
 * from outside. Both widgets take what they need from their arguments when constructed and keep no
 * reference to them, so a changed name or link calls for a new widget. Colours are the exception:
 * they are read at each paint, and followTheme() ties the widgets to theme changes.
 */
#include "members/views/MemberMarks.h"

#include "api/schema/ConnectionLabels.h"
#include "members/FullWorkspace.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace v1 = mirelo::v1;

Initials::Initials(const QString &name, int size, QWidget *parent)
    : QWidget(parent)
    , m_letters(MemberRules::initials(name))
    , m_size(size)
{
    setFixedSize(size, size);
    followTheme(this);
}

void Initials::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    painter.setPen(Qt::NoPen);
    painter.setBrush(chrome.selection);
    painter.drawEllipse(QRectF(0, 0, m_size, m_size));
    painter.setPen(chrome.ink);
    // The letters scale with the circle: a size of 34 gives a font size of 13.6.
    painter.setFont(MireloFont::ui(0.4 * m_size, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, m_letters);
}

LinkMark::LinkMark(const v1::ProviderLink &link, QWidget *parent)
    : QWidget(parent)
    , m_provider(link.provider())
    , m_linked(link.state() == v1::LINK_STATE_LINKED)
{
    setFixedSize(18, 18);
    setToolTip(help(link));
    setAccessibleName(spoken(link));
    followTheme(this);
}

// Tells the two unlinked states apart, unlike spoken(), which gives "not linked" for both.
QString LinkMark::help(const v1::ProviderLink &link)
{
    const QString name = ConnectionLabels::provider(link.provider());
    if (link.state() == v1::LINK_STATE_LINKED)
        return name + QStringLiteral(": @") + QString::fromStdString(link.login());
    if (link.state() == v1::LINK_STATE_ACTION_REQUIRED)
        return name + QStringLiteral(": link again");
    return name + QStringLiteral(": not linked");
}

QString LinkMark::spoken(const v1::ProviderLink &link)
{
    const QString name = ConnectionLabels::provider(link.provider());
    if (link.state() == v1::LINK_STATE_LINKED)
        return name + QStringLiteral(" linked as ") + QString::fromStdString(link.login());
    return name + QStringLiteral(" not linked");
}

void LinkMark::paintEvent(QPaintEvent *)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    const qreal ratio = devicePixelRatioF();
    // The image holds real pixels, so at a ratio of 2 it is 24 by 24. Setting the ratio on it lets
    // the drawing below go on in units of 12.
    QImage mark(QSize(12, 12) * ratio, QImage::Format_ARGB32_Premultiplied);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the pixels are rewritten; scanLine() must
        // not be used while the image is still being painted on.
        QPainter inside(&mark);
        inside.setRenderHint(QPainter::Antialiasing);
        if (!paintImage(inside, providerImageName(m_provider), QRectF(0, 0, 12, 12)))
            paintSymbol(inside, QStringLiteral("questionmark"), QRectF(0, 0, 12, 12), chrome.muted);
    }
    if (!m_linked) {
        // Grey-scaled, keeping the mark's own transparency.
        for (int y = 0; y < mark.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(mark.scanLine(y));
            for (int x = 0; x < mark.width(); ++x) {
                // The channels are already multiplied by alpha. A weighted mean of them cannot
                // exceed the largest, so the result stays valid for the format: red 128 at alpha
                // 128 becomes 128 * 11 / 32 = 44 in all three channels, alpha unchanged.
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
            }
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_linked ? 1.0 : 0.6);
    painter.drawImage(QPointF(3, 3), mark);
    // The fading applies to the mark alone; the border is drawn at full strength.
    painter.setOpacity(1.0);
    QPen pen(m_linked ? chrome.hairline : chrome.control, 1);
    if (!m_linked)
        pen.setDashPattern({2, 2});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset puts the one-unit pen exactly on the outermost pixels, from 0 to 1 and
    // from 17 to 18, so no side is cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 6, 6);
}

// A label left to detect the format itself could take a name containing tags for rich text. Here
// the tags show as ordinary characters.
ThemedLabel *plainThemedLabel(const QString &text, const QFont &font, ChromeRole colour, bool wraps)
{
    auto *label = new ThemedLabel(text, font, colour, wraps);
    label->setTextFormat(Qt::PlainText);
    return label;
}

#include "moc_MemberMarks.cpp"
