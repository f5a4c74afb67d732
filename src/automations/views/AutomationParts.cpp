/*
 * Draws the small widgets of the automation pages by hand, on top of ordinary Qt layouts and
 * labels. The constructors build the child labels and fix the sizes, and the paint events add
 * backgrounds, hairlines, marks and focus rings around them. Colours are looked up in the current
 * theme at paint time, or kept as a role and not as a colour, so a theme change needs no
 * rebuilding. The two row classes are buttons: their labels let the mouse through, and their enter
 * and leave events keep a hover flag that the next paint reads.
 */
#include "automations/views/AutomationParts.h"

#include "ui/Boxes.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChipStyle chipStyleOf(AutomationTexts::ChipLook tone)
{
    const ChipStyles<QColor> &chips = currentChrome().chips;
    switch (tone) {
    case AutomationTexts::ChipLook::none:
        return chips.none;
    case AutomationTexts::ChipLook::ok:
        return chips.ok;
    case AutomationTexts::ChipLook::business:
        return chips.business;
    case AutomationTexts::ChipLook::mechanical:
        return chips.mechanical;
    case AutomationTexts::ChipLook::failed:
        return chips.failed;
    case AutomationTexts::ChipLook::action:
        return chips.action;
    }
    // Reached only by a value outside the cases above, which gets the neutral style.
    return chips.none;
}

ListChip::ListChip(const QString &text, std::optional<int> provider, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(QStringLiteral("listChip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(7, 0, 7, 0);
    row->setSpacing(5);
    if (provider)
        row->addWidget(providerMark(*provider, 11, this));
    auto *label = new ThemedLabel(text, MireloFont::ui(11.5), &ChromeColors<QColor>::ink2, false, this);
    row->addWidget(label);
    setFixedHeight(20);
    // Fixed both ways, so a layout neither stretches the chip nor squeezes its text; the width
    // follows from the content.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

void ListChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBox(painter, QRectF(rect()), 6, {currentChrome().strip, currentChrome().hairline});
}

MenuRow::MenuRow(const QString &title, const std::optional<QString> &detail, bool chosen, bool destructive,
                 QWidget *parent)
    : QAbstractButton(parent)
    , m_chosen(chosen)
{
    setObjectName(QStringLiteral("menuRow"));
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The left margin is 28: 8 of padding, 12 for the check mark that paintEvent draws, and 8 of
    // gap. It is kept for rows that are not chosen too, so all titles of a menu line up.
    row->setContentsMargins(8 + 12 + 8, 6, 8, 6);
    row->setSpacing(8);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleLabel = new ThemedLabel(title, MireloFont::ui(13),
                                       destructive ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink, false, this);
    titleLabel->setObjectName(QStringLiteral("menuTitle"));
    // The label covers part of the button; without this it would be the widget under the mouse in
    // place of the row.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text role, which the theme does not set.
    titleLabel->setForegroundRole(QPalette::WindowText);
    column->addWidget(titleLabel);
    if (detail) {
        // The detail wraps, so the row's height depends on its width; heightForWidth passes that
        // on to the layout around the row.
        auto *detailLabel = new ThemedLabel(*detail, MireloFont::ui(12), &ChromeColors<QColor>::muted, true, this);
        detailLabel->setObjectName(QStringLiteral("menuDetail"));
        detailLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        detailLabel->setForegroundRole(QPalette::WindowText);
        column->addWidget(detailLabel);
    }
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    followTheme(this);
}

QSize MenuRow::sizeHint() const
{
    // The hint comes from the labels in the layout, since a QAbstractButton has no size of its own
    // for its text.
    return layout()->sizeHint();
}

int MenuRow::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void MenuRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    // Hover wins over the chosen background. The check mark below is drawn in both cases, so a
    // chosen row stays recognisable under the mouse.
    if (m_hovering)
        paintBox(painter, QRectF(rect()), 6, {chrome.selection});
    else if (m_chosen)
        paintBox(painter, QRectF(rect()), 6, {chrome.hover});
    if (m_chosen) {
        // The mark is centred on the title's line and not on the whole row, which may have a
        // detail below. With a font height of 16 its top is at 6 + (16 - 10) / 2 = 9. The 6 is the
        // layout's top margin, and the font must stay the one of the title.
        const QFontMetrics metrics(MireloFont::ui(13));
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(8, 6 + (metrics.height() - 10) / 2.0, 12, 10), chrome.ink);
    }
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

void MenuRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void MenuRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

// The chip gets a function and not a finished style, so its colours can be asked for again after a
// theme change. The tone is captured by value because `status` belongs to the caller.
RunRow::RunRow(const Automation::Run &run, const AutomationTexts::Status &status, const QString &when, QWidget *parent)
    : QAbstractButton(parent)
    , m_run(run)
    , m_chip(new Chip(status.text, [tone = status.tone] { return chipStyleOf(tone); }, false, this))
{
    setObjectName(QStringLiteral("runRow"));
    setText(run.key);
    // Key, title and status in one name, because the row is a single button to a screen reader.
    setAccessibleName(run.key + QStringLiteral(", ") + run.title + QStringLiteral(", ") + status.text);
    setToolTip(QStringLiteral("Open ") + run.key);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    auto *key = new ElidedLabel(run.key, MireloFont::mono(12), &ChromeColors<QColor>::ink2, Qt::ElideRight, this);
    key->setObjectName(QStringLiteral("runKey"));
    key->setFixedWidth(84);
    auto *title = new ElidedLabel(run.title, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight, this);
    title->setObjectName(QStringLiteral("runTitle"));
    // An ignored width keeps a long title from widening the row: the title takes what the fixed
    // key, the chip and the fixed time leave over, and elides the rest.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_chip->setObjectName(QStringLiteral("runStatus"));
    m_chip->setToolTip(status.detail);
    auto *time = new ThemedLabel(when, MireloFont::ui(12), &ChromeColors<QColor>::faint, false, this);
    time->setObjectName(QStringLiteral("runTime"));
    time->setFixedWidth(104);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time->setForegroundRole(QPalette::WindowText);
    row->addWidget(key);
    row->addWidget(title, 1);
    row->addWidget(m_chip);
    row->addWidget(time);
    // The chip is left out on purpose of its tooltip: it has to receive the mouse itself to show
    // the status sentence, while the rest of the row shows "Open" and the key.
    for (QWidget *child : {static_cast<QWidget *>(key), static_cast<QWidget *>(title), static_cast<QWidget *>(time)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    followTheme(this);
}

QSize RunRow::sizeHint() const
{
    // The width comes from the layout; the height repeats the fixed 38 of the constructor, so the
    // two must change together.
    return {QAbstractButton::sizeHint().width(), 38};
}

void RunRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    if (m_hovering)
        painter.fillRect(rect(), chrome.hover);
    // Drawn after the hover fill, which would otherwise cover the line between two rows.
    painter.fillRect(QRect(0, 0, width(), 1), chrome.hairlineSoft);
    paintFocusRing(painter, this, QRectF(rect()), 0);
}

void RunRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void RunRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

FilledPanel::FilledPanel(ChromeRole fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{
    followTheme(this);
}

void FilledPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    // `m_fill` is a pointer to a member of the theme's colours, so the same role gives the new
    // colour once the theme has changed.
    paintBox(painter, QRectF(rect()), m_radius, {chrome.*m_fill, chrome.hairline});
}

RuledStrip::RuledStrip(std::optional<ChromeRole> fill, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
{
    followTheme(this);
}

void RuledStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    // The second star unwraps the optional; `.*` then applies the role inside it to the current
    // colours.
    if (m_fill)
        painter.fillRect(rect(), chrome.**m_fill);
    painter.fillRect(QRect(0, 0, width(), 1), chrome.hairlineSoft);
}

OnSwitch::OnSwitch(bool on, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("onSwitch"));
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFont(MireloFont::ui(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

QSize OnSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for the wider of the two words, so the switch keeps its width when it is flipped. The
    // 26 and 6 are the track's width and the gap that paintEvent uses.
    return {26 + 6 + std::max(metrics.horizontalAdvance(QStringLiteral("On")), metrics.horizontalAdvance(QStringLiteral("Off"))),
            std::max(16, metrics.height())};
}

void OnSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    // The half pixel puts the track's left edge on a pixel's centre.
    const QRectF track(0.5, (height() - 15) / 2.0, 26, 15);
    paintBox(painter, track, 7.5, {isChecked() ? chrome.ink : chrome.control, chrome.controlBorder});
    const qreal knob = 11;
    // The knob sits 2 from the end of the track. With the track from 0.5 to 26.5, its left edge is
    // at 2.5 when off and at 26.5 - 11 - 2 = 13.5 when on.
    const QRectF dot(isChecked() ? track.right() - knob - 2 : track.left() + 2, track.top() + 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chrome.raised);
    painter.drawEllipse(dot);
    painter.setPen(chrome.ink2);
    painter.drawText(QRectF(track.right() + 6, 0, width() - track.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     isChecked() ? QStringLiteral("On") : QStringLiteral("Off"));
    // The ring goes 2 outside the track, so its radius is the track's 7.5 plus 2.
    paintFocusRing(painter, this, track.adjusted(-2, -2, 2, 2), 9.5);
}

#include "moc_AutomationParts.cpp"
