/*
 * Gives widgets the current theme's colours, a box painter and two kinds of label that follow
 * theme changes. A label stores a role, a pointer to a chrome member, and looks the colour up when
 * it needs it. ThemedLabel copies that colour into its palette and must do so again on each
 * change, while ElidedLabel reads it as it paints and needs only a repaint. ElidedLabel also cuts
 * very long text before any font measuring.
 */
#include "ui/Theming.h"

#include "core/DirectionControls.h"
#include "ui/ThemeChoice.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

const ChromeColors<QColor> &currentChrome()
{
    return ThemeChoice::shared().chrome();
}

const CodeColors<QColor> &currentCode()
{
    return ThemeChoice::shared().code();
}

void followTheme(QWidget *widget, std::function<void()> recolour)
{
    // The widget is the connection's context object, so the connection ends with it and the
    // captured pointer is not used afterwards.
    QObject::connect(&ThemeInUse::instance(), &ThemeInUse::changed, widget, [widget, recolour = std::move(recolour)] {
        if (recolour)
            recolour();
        widget->update();
    });
}

void paintBox(QPainter &painter, const QRectF &rect, qreal radius, const BoxLook &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, look.fill);
    if (look.border.alpha() > 0 && look.borderWidth > 0) {
        // A pen is centred on its path, so the path moves in by half the width. With a border of 2
        // on a box from 0 to 100, the path runs from 1 to 99 and the stroke's outer edge meets the
        // box; a radius of 8 becomes 7 to keep the corners aligned.
        const qreal half = look.borderWidth / 2;
        QPen pen(look.border, look.borderWidth);
        // Dash patterns count in pen widths; dividing keeps dashes 3 and gaps 2 units long at any
        // border width.
        if (look.dashed)
            pen.setDashPattern({3 / look.borderWidth, 2 / look.borderWidth});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(radius - half, 0),
                                std::max<qreal>(radius - half, 0));
    }
    painter.restore();
}

ThemedLabel::ThemedLabel(const QString &text, const QFont &font, ChromeRole colour, bool wraps, QWidget *parent)
    : QLabel(parent)
    , m_colour(colour)
{
    // Outside text must never turn into rich text or links.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wraps);
    // The signal reports only later changes, so the first colour is set here.
    recolour();
    followTheme(this, [this] { recolour(); });
}

void ThemedLabel::setColourRole(ChromeRole colour)
{
    m_colour = colour;
    recolour();
}

int ThemedLabel::heightForWidth(int width) const
{
    // Comparing everything on each call catches changes made through QLabel's own setters. The
    // first call finds m_measured empty, which differs from any measure.
    if (Measure now = measure(); now != m_measured) {
        m_measured = std::move(now);
        m_heights.clear();
    }
    if (const auto kept = std::ranges::find(m_heights, width, &KeptHeight::width); kept != m_heights.end())
        return kept->height;
    const int height = QLabel::heightForWidth(width);
    // Drops the height stored first, even if it was asked for recently: after 100, 200, 300 and
    // 400, asking for 500 removes 100.
    if (m_heights.size() == keptHeights)
        m_heights.erase(m_heights.begin());
    m_heights.push_back({width, height});
    return height;
}

ThemedLabel::Measure ThemedLabel::measure() const
{
    return {text(), font(), textFormat(), alignment(), wordWrap(), margin(), indent(), contentsMargins(), logicalDpiY()};
}

void ThemedLabel::recolour()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, currentChrome().*m_colour);
    setPalette(palette);
}

namespace {

// More characters than the widest screen shows in one line at the smallest font.
constexpr qsizetype kMeasuredCharacters = 2000;
// Bytes of UTF-8 at either end that hold that many characters and more, whatever they are.
constexpr size_t kMeasuredBytes = 4 * kMeasuredCharacters;

} // namespace

// Lengths count UTF-16 units: 5000 units elided in the middle become 1000, the ellipsis and 1000
// more.
QString ElidedLabel::measuredPart(const QString &text, Qt::TextElideMode mode)
{
    if (text.size() <= kMeasuredCharacters)
        return text;
    // A pair of surrogates is one character: it is kept whole or left out.
    const auto head = [&](qsizetype count) { return text.first(count - (text[count - 1].isHighSurrogate() ? 1 : 0)); };
    const auto tail = [&](qsizetype count) {
        const qsizetype from = text.size() - count;
        return text.sliced(from + (text[from].isLowSurrogate() ? 1 : 0));
    };
    switch (mode) {
    case Qt::ElideLeft: return u'\u2026' + tail(kMeasuredCharacters);
    case Qt::ElideMiddle: return head(kMeasuredCharacters / 2) + u'\u2026' + tail(kMeasuredCharacters / 2);
    case Qt::ElideRight:
    case Qt::ElideNone: break;
    }
    return head(kMeasuredCharacters) + u'\u2026';
}

QString ElidedLabel::shownLine(const QString &text, Qt::TextElideMode mode)
{
    // Cutting first means that only the short part is searched for direction controls.
    return withVisibleDirectionControls(measuredPart(text, mode));
}

QString ElidedLabel::shownLine(std::string_view utf8, Qt::TextElideMode mode)
{
    // Beyond this size each end of 8000 bytes still decodes to more than 2000 units, so
    // measuredPart cuts the joined text and adds the ellipsis.
    if (utf8.size() <= 2 * kMeasuredBytes)
        return shownLine(QString::fromUtf8(utf8), mode);
    // A character cut at either seam becomes a replacement character that the elision drops.
    QString ends = QString::fromUtf8(utf8.substr(0, kMeasuredBytes));
    if (mode != Qt::ElideRight)
        ends += QString::fromUtf8(utf8.substr(utf8.size() - kMeasuredBytes));
    return shownLine(ends, mode);
}

ElidedLabel::ElidedLabel(const QString &text, const QFont &font, ChromeRole colour, Qt::TextElideMode mode,
                         QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_measured(measuredPart(text, mode))
    , m_colour(colour)
    , m_mode(mode)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_measured);
    followTheme(this);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // m_measured follows from m_text and the mode, so both change together, before the new size
    // hint is asked for.
    m_text = text;
    m_measured = measuredPart(text, m_mode);
    setAccessibleName(m_measured);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_measured, m_mode, width());
}

QSize ElidedLabel::sizeHint() const
{
    // The spare pixel leaves room for rounding, so that a label at its hinted width need not be
    // elided.
    return {fontMetrics().horizontalAdvance(m_measured) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(currentChrome().*m_colour);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

#include "moc_Theming.cpp"
