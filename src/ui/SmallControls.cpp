/*
 * Builds and paints small themed controls from their own state and the chrome colours of the
 * moment. In the segmented picker, clicks on the child segments come back to the picker, which
 * re-checks the whole row. Segments and inline buttons use the same paddings in their size hint
 * and their painting, so a change to one number has to be made in both places. The dash line and
 * the button group leave the look to their child widgets.
 */
#include "ui/FocusRing.h"
#include "ui/SmallControls.h"

#include "ui/ChoiceButtons.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

// One segment of a CapsuleSegments: no button look of its own, drawn by its state.
class Segment : public QAbstractButton
{
    Q_OBJECT
public:
    Segment(const SegmentOption &option, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(option.symbol)
    {
        // One of a row of which one is chosen: a screen reader says which, as of radio buttons.
        pressChoiceButtonsOfClass(QLatin1StringView("Segment"), QAccessible::RadioButton);
        setText(option.label);
        setToolTip(option.label);
        setAccessibleName(option.label);
        setCheckable(true);
        followTheme(this);
        refreshFont();
        // Checking changes the weight of the font and with it the width of the label, so the font
        // and the size hint follow each toggle.
        connect(this, &QAbstractButton::toggled, this, [this] { refreshFont(); });
    }

    QSize sizeHint() const override
    {
        // 10 on each side of the content: a symbol gives 12 + 20 = 32 wide, and the margins used
        // in painting leave 12 by 12 of that 32 by 24 for the symbol.
        const qreal content = m_symbol.isEmpty() ? fontMetrics().horizontalAdvance(text()) : 12;
        return {int(std::ceil(content + 20)), 24};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ChromeColors<QColor> &c = currentChrome();
        if (isChecked())
            paintBox(painter, rect(), 5, {c.toolOn});
        const QColor ink = isChecked() ? c.ink : c.ink2;
        if (!m_symbol.isEmpty())
            paintSymbol(painter, m_symbol, QRectF(rect()).adjusted(10, 6, -10, -6), ink);
        else {
            painter.setPen(ink);
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
        paintFocusRing(painter, this, rect(), 5);
    }

private:
    void refreshFont()
    {
        setFont(MireloFont::ui(12, isChecked() ? QFont::Medium : QFont::Normal));
        updateGeometry();
    }

    QString m_symbol;
};

} // namespace

CapsuleSegments::CapsuleSegments(const QString &title, QList<SegmentOption> options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setAccessibleName(title);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    for (const SegmentOption &option : m_options) {
        auto *segment = new Segment(option, this);
        m_segments << segment;
        layout->addWidget(segment, 0, Qt::AlignVCenter);
        // The handler keeps its own copy, so it holds no reference into the option list.
        const QVariant value = option.value;
        connect(segment, &QAbstractButton::clicked, this, [this, value] {
            // A click has already toggled the segment, so clicking the chosen one unchecks it;
            // this checks it again. It comes before the signal so that a slot reading selection()
            // sees the new value.
            setSelection(value);
            Q_EMIT selectionChanged(value);
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

// Emits no selectionChanged: setChecked emits toggled, not clicked, so the click handler does not
// run. Segments and options share their indices. A value that matches no option is still stored
// and leaves no segment checked; options with equal values are checked together.
void CapsuleSegments::setSelection(const QVariant &value)
{
    m_selection = value;
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(m_options[i].value == value);
}

void CapsuleSegments::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 7, {currentChrome().ground});
}

CapsuleGroup::CapsuleGroup(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
}

StyledButton *CapsuleGroup::addButton(const QString &text, const QString &symbol)
{
    auto *button = new StyledButton(text, ButtonKind::toolbar, 26, this);
    if (!symbol.isEmpty())
        button->setSymbol(symbol);
    m_layout->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

InlineButton::InlineButton(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setFont(MireloFont::ui(11.5, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

// A click does not change this state; whoever handles the click calls this.
void InlineButton::setOn(bool on)
{
    m_on = on;
    update();
}

// A title measuring 40 with a symbol gives 9 + 4 + 40 + 18 = 71; a symbol alone gives 9, raised to
// the least width of 24.
QSize InlineButton::sizeHint() const
{
    constexpr qreal kSymbol = 9;
    constexpr qreal kGap = 4;
    qreal width = 0;
    if (!m_symbol.isEmpty())
        width += kSymbol;
    if (!text().isEmpty())
        width += (m_symbol.isEmpty() ? 0 : kGap) + fontMetrics().horizontalAdvance(text()) + 18;
    return {std::max(24, int(std::ceil(width))), 22};
}

void InlineButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &c = currentChrome();
    paintBox(painter, rect(), 6, {m_on ? c.selection : QColor(Qt::transparent), m_on ? c.infoBorder : c.control});
    const qreal padding = text().isEmpty() ? 0 : 9;
    const qreal textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    const qreal contentWidth = (m_symbol.isEmpty() ? 0 : 9) + (m_symbol.isEmpty() || text().isEmpty() ? 0 : 4) + textWidth;
    // Centres symbol and title as one block. At the hinted width of 71 with a title of 40, the
    // content is 53 and starts at (71 - 53) / 2 = 9, the text at 22. In a narrower button the
    // start stays at the padding, so the title is not pushed out on the left.
    qreal x = std::max(padding, (width() - contentWidth) / 2);
    if (!m_symbol.isEmpty()) {
        paintSymbol(painter, m_symbol, QRectF(x, (height() - 9) / 2.0, 9, 9), c.ink);
        x += 13;
    }
    if (!text().isEmpty()) {
        painter.setPen(c.ink);
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    paintFocusRing(painter, this, rect(), 6);
}

ActionBadge::ActionBadge(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(MireloFont::ui(10.5, QFont::DemiBold));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

QSize ActionBadge::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 12, 18};
}

void ActionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), 4, {currentChrome().accent});
    painter.setPen(currentChrome().raised);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

DashLine::DashLine(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    // Both parts top-aligned in the same font: the dash sits on the first line's baseline.
    auto *dash = new ThemedLabel(QStringLiteral("\u2014"), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, this);
    auto *line = new ThemedLabel(text, MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, this);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(dash, 0, Qt::AlignTop);
    layout->addWidget(line, 1, Qt::AlignTop);
}

ClearTextButton::ClearTextButton(int side, qreal symbolSize, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbolSize(symbolSize)
{
    setObjectName(QStringLiteral("clearSearch"));
    setFixedSize(side, side);
    // Without a cursor of its own the button would show the one inherited from its parent, such as
    // a text field's beam.
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(toolTip);
    setAccessibleName(QStringLiteral("Clear the search"));
    followTheme(this);
}

void ClearTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF symbol(0, 0, m_symbolSize, m_symbolSize);
    // The centre is taken in floating point: for a side of 20 it is 10, where the integer QRect
    // centre would be 9.
    symbol.moveCenter(QRectF(rect()).center());
    paintSymbol(painter, QStringLiteral("xmark.circle.fill"), symbol, currentChrome().faint);
}

#include "moc_SmallControls.cpp"
#include "SmallControls.moc"
