/*
 * Draws the title-and-control rows of a settings form and turns clicks in them into requests for a
 * new selection. The menu picker and the choice row share one flat button, which shows a value
 * with an optional detail and a chevron. In the picker a tick changes no state of its own: the new
 * list goes out by signal, and the label changes once the caller sets the selection. Its menu is
 * refilled at each click of the button, so options and selection may be set in any order before
 * that. The button's size hint and its painting count the same margins and must change together.
 */
#include "work/views/SettingsRows.h"

#include "ui/ChoicePopover.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace MultiPickerRules {

// A name is looked up for a single entry alone. Two or more ids are counted as they stand, unknown
// and repeated ones included, so "a" and "b" read "2 chosen" whatever the options hold.
QString summary(const std::vector<PickerOption> &options, const QStringList &selection)
{
    if (selection.isEmpty())
        return QStringLiteral("Any");
    if (selection.size() == 1) {
        for (const PickerOption &option : options) {
            if (option.id == selection.front())
                return option.name;
        }
    }
    return QStringLiteral("%1 chosen").arg(selection.size());
}

QStringList ticked(QStringList selection, const QString &id)
{
    // There is no check for an id that is already present: it would stand twice and count twice in
    // the summary.
    selection.append(id);
    return selection;
}

QStringList unticked(QStringList selection, const QString &id)
{
    selection.removeAll(id);
    return selection;
}

} // namespace MultiPickerRules

namespace {

QFont valueFont()
{
    return MireloFont::regular13();
}

QFont detailFont()
{
    return MireloFont::regular12();
}

// Used by both the size hint and the painting; a value changed in just one of them would leave a
// gap or cut the text.
constexpr qreal chevronSize = 9;
constexpr qreal labelGap = 5;

} // namespace

RowChooser::RowChooser(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click does not leave a focus ring on it.
    setFocusPolicy(Qt::TabFocus);
    followTheme(this);
}

void RowChooser::setLabel(QString value, std::optional<QString> detail)
{
    setText(std::move(value));
    m_detail = std::move(detail);
    // The detail counts in the size hint too, so the layout has to hear of a change even when the
    // text stays the same.
    updateGeometry();
    update();
}

// Adds up what the painting lays out. A value 60 wide with a detail 40 wide gives 8 + 60 + 5 + 40
// + 5 + 9 + 8 = 135. Rounding up matters: a fraction lost here would already shorten the value.
QSize RowChooser::sizeHint() const
{
    qreal width = 8 + QFontMetricsF(valueFont()).horizontalAdvance(text()) + labelGap;
    if (m_detail)
        width += QFontMetricsF(detailFont()).horizontalAdvance(*m_detail) + labelGap;
    width += chevronSize + 8;
    return {int(std::ceil(width)), 28};
}

void RowChooser::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    if (m_hovering && isEnabled())
        paintBox(painter, rect(), 6, {chrome.hover, Qt::transparent, 0, false});
    if (hasFocus())
        paintBox(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6, {Qt::transparent, chrome.accent, 2, false});
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // The chevron keeps its place at the trailing edge; a long value gives way with an ellipsis.
    const qreal chevronX = width() - 8 - chevronSize;
    qreal available = chevronX - labelGap - 8;
    qreal detailWidth = 0;
    // The detail takes its room first, but at most half of it, and the value gets the rest. At a
    // width of 95, with a detail 40 wide, the room is 65: the detail is held to 32.5 and the value
    // to 27.5.
    if (m_detail) {
        detailWidth = std::min(QFontMetricsF(detailFont()).horizontalAdvance(*m_detail), available / 2);
        available -= detailWidth + labelGap;
    }
    const QFontMetricsF valueMetrics(valueFont());
    const QString value = valueMetrics.elidedText(text(), Qt::ElideRight, std::max<qreal>(available, 0));
    const qreal valueWidth = valueMetrics.horizontalAdvance(value);
    // Worked out from the right, so the texts stay next to the chevron and spare width falls at
    // the left.
    qreal x = chevronX - labelGap - (m_detail ? detailWidth + labelGap : 0) - valueWidth;
    painter.setFont(valueFont());
    painter.setPen(chrome.ink);
    painter.drawText(QRectF(x, 0, valueWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, value);
    x += valueWidth + labelGap;
    if (m_detail) {
        const QString detail = QFontMetricsF(detailFont()).elidedText(*m_detail, Qt::ElideRight, detailWidth);
        painter.setFont(detailFont());
        painter.setPen(chrome.faint);
        painter.drawText(QRectF(x, 0, detailWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, detail);
    }
    paintSymbol(painter, QStringLiteral("chevron.down"),
                QRectF(chevronX, height() / 2.0 - chevronSize / 2, chevronSize, chevronSize), chrome.muted);
}

void RowChooser::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RowChooser::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QWidget *formRow(const QString &title, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 6, 10, 6);
    line->setSpacing(12);
    auto *label = new ThemedLabel(title, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    line->addWidget(label);
    line->addStretch(1);
    // From here the row owns the control and deletes it with itself; a caller that keeps the
    // pointer must not outlive the row with it.
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

MultiPicker::MultiPicker(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new ThemedLabel(title, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, this))
    , m_button(new RowChooser(this))
    , m_menu(new QMenu(this))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(14, 6, 10, 6);
    line->setSpacing(12);
    line->addWidget(m_title);
    line->addStretch(1);
    line->addWidget(m_button);
    m_button->setAccessibleName(title);
    m_button->setLabel(summary(), std::nullopt);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Filling comes before the popup, so the menu opens at its final size. A selection set
        // while the menu is open does not change the ticks on screen.
        fillMenu();
        m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
    });
}

void MultiPicker::setOptions(std::vector<PickerOption> options)
{
    // Ids that the new options lack stay in the selection. The label is made again because a
    // single chosen id may have gained, changed or lost its name.
    m_options = std::move(options);
    m_button->setLabel(summary(), std::nullopt);
}

void MultiPicker::setSelection(QStringList selection)
{
    m_selection = std::move(selection);
    m_button->setLabel(summary(), std::nullopt);
}

QString MultiPicker::summary() const
{
    return MultiPickerRules::summary(m_options, m_selection);
}

void MultiPicker::changeEvent(QEvent *event)
{
    // The title fades with the control, as a disabled form row does.
    if (event->type() == QEvent::EnabledChange)
        m_title->setColourRole(isEnabled() ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::faint);
    QWidget::changeEvent(event);
}

void MultiPicker::fillMenu()
{
    m_menu->clear();
    QAction *any = m_menu->addAction(QStringLiteral("Any"));
    // Asks for the empty list, which the summary reads as "Any".
    connect(any, &QAction::triggered, this, [this] { emit selectionRequested({}); });
    m_menu->addSeparator();
    for (const PickerOption &option : m_options) {
        // A tracker's name may hold an ampersand, which a menu would read as a shortcut's mark.
        QString name = option.name;
        QAction *item = m_menu->addAction(name.replace(u'&', QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(m_selection.contains(option.id));
        // Copied for the handler, since the loop's reference would dangle if the options were
        // replaced while the menu stands.
        const QString id = option.id;
        // Qt has already toggled the item, so the flag is the state after the click. The new list
        // starts from the selection held at that moment, and ids without a menu item survive:
        // ticking "b" on "a", "x" gives "a", "x", "b".
        connect(item, &QAction::triggered, this, [this, id](bool checked) {
            emit selectionRequested(checked ? MultiPickerRules::ticked(m_selection, id)
                                            : MultiPickerRules::unticked(m_selection, id));
        });
    }
    styleMenu(m_menu);
}

ChoiceRow::ChoiceRow(const QString &title, const QString &prompt, QWidget *parent)
    : QWidget(parent)
    , m_button(new RowChooser)
    , m_choice(new ChoiceButton(m_button, prompt, {}, 0))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(14, 6, 10, 6);
    line->setSpacing(12);
    line->addWidget(new ThemedLabel(title, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, this));
    line->addStretch(1);
    // The button was made without a parent because the chooser needs it in the initialiser list;
    // from here on the row owns both.
    m_button->setParent(this);
    line->addWidget(m_button);
    m_choice->setParent(this);
    m_button->setAccessibleName(title);
    connect(m_choice, &ChoiceButton::selectionChanged, this, &ChoiceRow::selectionRequested);
}

// This name hides QWidget::show() on a ChoiceRow, so making the widget itself visible takes
// setVisible(true) or a call through QWidget.
void ChoiceRow::show(QList<Choice> choices, qint64 selection, const QString &value, std::optional<QString> detail)
{
    m_choice->setChoices(std::move(choices));
    m_choice->setSelection(selection);
    // Built before the next line moves the detail away; in the other order the description would
    // lose it.
    m_button->setAccessibleDescription(detail ? QStringLiteral("%1, %2").arg(value, *detail) : value);
    m_button->setLabel(value, std::move(detail));
}

#include "moc_SettingsRows.cpp"
