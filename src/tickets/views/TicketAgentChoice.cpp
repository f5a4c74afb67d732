/*
 * Draws the choice of a ticket's agent in two forms, a compact button that opens a popup menu and
 * a grid of cards, both built from the same option button. The page state supplies the agents,
 * their names and the current pick. A click does not change the selection here: menu and cards
 * emit chosen, the picker passes the menu's on as picked, and the new look arrives when the page
 * signals pickedChanged. The picker and the cards also refresh when the agent store changes, while
 * a menu is a snapshot made anew for each opening.
 */
#include "tickets/views/TicketAgentChoice.h"

#include "agents/store/TicketTabs.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "ui/Boxes.h"
#include "ui/ChoiceButtons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Side of the square kept for the check mark. The option's paintEvent takes 1 off each edge, so
// the symbol itself is drawn 10 wide.
constexpr int checkWidth = 12;

// Plain text keeps a name or host containing markup characters from being rendered as rich text.
// The label ignores the mouse, so hovering and pressing go to the button it sits in. The role is a
// pointer to a colour field, not a colour, so the same label can serve different themes.
ThemedLabel *plainLabel(const QString &text, const QFont &font, ChromeRole role, QWidget *parent)
{
    auto *label = new ThemedLabel(text, font, role, false, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The left margin of 10 equals that of a menu row, so headings and rows start on the same edge.
ThemedLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, parent);
    label->setContentsMargins(10, 6, 10, 4);
    return label;
}

// Returns null when the page knows no kind for the agent. Callers must test for that and leave the
// mark out of their layout.
QWidget *markOf(const TicketPageState &page, const TicketAgent &agent, qreal size, QWidget *parent)
{
    const std::optional<AgentKind> kind = page.kindOf(agent);
    if (!kind)
        return nullptr;
    QWidget *mark = agentMark(agentKindRawValue(*kind), size, parent);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    return mark;
}

// A fixed square that holds the place of a check mark, so every row keeps the same indent.
QWidget *checkSlot(QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(QStringLiteral("checkSlot"));
    slot->setFixedSize(checkWidth, checkWidth);
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    return slot;
}

// Joins the parts with commas and skips those that do not apply: name "A", default, detail "In a
// tab" gives "A, default, In a tab", and name "A" alone stays "A".
QString accessibleText(const QString &name, bool isDefault, const QString &detail)
{
    QString text = name;
    if (isDefault)
        text += QStringLiteral(", default");
    if (!detail.isEmpty())
        text += QStringLiteral(", ") + detail;
    return text;
}

} // namespace

// Option

TicketAgentOption::TicketAgentOption(const TicketPageState &page, const TicketAgent &agent, Look look, bool selected,
                                     bool isDefault, const QString &detail, QWidget *parent)
    : QAbstractButton(parent)
    , m_agent(agent)
    , m_look(look)
    , m_selected(selected)
{
    pressChoiceButtonsOfClass(QLatin1StringView("TicketAgentOption"));
    const QString name = page.displayName(agent);
    // The text is not painted by paintEvent; the visible name is the label added to the layout
    // below.
    setText(name);
    setCheckable(true);
    // Set before the toggled handler is connected, so the first state raises no callback.
    setChecked(selected);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A row leaves its detail, the remote host, out of the accessible name; a card includes it.
    setAccessibleName(look == Look::row ? accessibleText(name, isDefault, {}) : accessibleText(name, isDefault, detail));
    // Pressing the selected agent reports it again: the check state is drawn, never toggled.
    connect(this, &QAbstractButton::toggled, this, [this] { setChecked(m_selected); });

    auto *row = new QHBoxLayout(this);
    const bool card = look == Look::card;
    row->setContentsMargins(card ? 12 : 10, card ? 10 : 7, card ? 12 : 10, card ? 10 : 7);
    row->setSpacing(card ? 10 : 8);
    // A row has its check slot at the left and a card at the right end. The slot is there for
    // unselected options too, so selecting one does not shift the texts.
    if (!card)
        row->addWidget(checkSlot(this));
    // The mark becomes a child of this button and, like the labels and the chip, lets the mouse
    // through.
    if (QWidget *mark = markOf(page, agent, card ? 20 : 16, this))
        row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(card ? 2 : 1);
    texts->addWidget(plainLabel(name, card ? MireloFont::ui(13, QFont::Medium) : MireloFont::ui(13), &ChromeColors<QColor>::ink, this));
    if (!detail.isEmpty()) {
        auto *second = plainLabel(detail, card ? MireloFont::ui(11, QFont::Medium) : MireloFont::ui(12),
                                  &ChromeColors<QColor>::muted, this);
        second->setObjectName(QStringLiteral("agentDetail"));
        texts->addWidget(second);
    }
    row->addLayout(texts);
    row->addStretch(1);
    row->addSpacing(card ? 6 : 8);
    if (isDefault) {
        auto *chip = new Chip(QStringLiteral("Default"), [] { return currentChrome().chips.mechanical; }, false, this);
        chip->setObjectName(QStringLiteral("defaultChip"));
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chip);
    }
    if (card)
        row->addWidget(checkSlot(this));
    if (card)
        setMinimumHeight(52);
    followTheme(this);
}

// m_selected must change before setChecked. The toggled handler from the constructor puts the
// check state back to m_selected, so in the other order it would undo the change at once.
void TicketAgentOption::setSelected(bool selected)
{
    m_selected = selected;
    setChecked(selected);
    update();
}

QSize TicketAgentOption::sizeHint() const
{
    return layout()->sizeHint();
}

void TicketAgentOption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const QRectF box = QRectF(rect());
    if (m_look == Look::card) {
        // On a card the selection wins over hovering, so the chosen card keeps its fill under the
        // pointer. Rows do it the other way round: the hovered row gets the stronger selection
        // colour and the current one only the hover colour.
        paintBox(painter, box, 8,
                 BoxLook{.fill = m_selected ? chrome.selection : (m_hovered ? chrome.hover : QColor(Qt::transparent)),
                         .border = m_selected ? chrome.accent : chrome.hairline,
                         .borderWidth = m_selected ? 1.5 : 1.0});
    } else {
        const QColor fill = m_hovered ? chrome.selection : (m_selected ? chrome.hover : QColor(Qt::transparent));
        paintBox(painter, box, 6, BoxLook{.fill = fill});
    }
    // Drawn as a second box over the first, so the focus ring covers the ordinary border and can
    // show together with the selection.
    if (hasFocus())
        paintBox(painter, box, m_look == Look::card ? 8 : 6, BoxLook{.border = chrome.accent, .borderWidth = 2});
    // The slot is an empty child used only for its geometry, which is already in this button's
    // coordinates. The button paints the symbol itself, so moving the slot in the layout moves the
    // check mark.
    if (m_selected) {
        if (const QWidget *slot = findChild<QWidget *>(QStringLiteral("checkSlot")))
            paintSymbol(painter, QStringLiteral("checkmark"), QRectF(slot->geometry()).adjusted(1, 1, -1, -1),
                        m_look == Look::card ? chrome.accent : chrome.ink);
    }
}

void TicketAgentOption::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TicketAgentOption::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TicketAgentOption::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter click like the space bar, which the base class handles. The arrows walk the
    // window's tab order, not the grid's geometry: Down on a card goes to the next widget in that
    // order, not to the card below.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        focusNextChild();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        focusPreviousChild();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

// Menu

TicketAgentMenu::TicketAgentMenu(const TicketPageState &page, const TicketAgent &agent, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ticketAgentMenu"));
    setFixedWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    column->addWidget(heading(QStringLiteral("Agent of the session and of each step"), this));

    const QList<TicketAgent> agents = page.availableAgents();
    // Called only from the loops over agents, so first() always has an element. The default is the
    // first agent in the page's list, wherever its row lands in the menu. The click handler copies
    // the agent because the list is gone once the constructor returns.
    const auto addRow = [&](const TicketAgent &each) {
        auto *row = new TicketAgentOption(page, each, TicketAgentOption::Look::row, each == agent, each == agents.first(),
                                          page.remoteHost(each), this);
        row->setObjectName(QStringLiteral("agentRow"));
        connect(row, &QAbstractButton::clicked, this, [this, each] { emit chosen(each); });
        column->addWidget(row);
    };
    bool anyRemote = false;
    // Local agents are added in this pass and remote ones in a second pass under their own
    // heading. With remote A, then local B, the menu shows B first, yet A carries the "Default"
    // chip.
    for (const TicketAgent &each : agents) {
        if (each.remote)
            anyRemote = true;
        else
            addRow(each);
    }
    if (anyRemote) {
        auto *line = new QFrame(this);
        line->setObjectName(QStringLiteral("remoteRule"));
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        // The rule is a plain frame filled from its palette, so its colour has to be written into
        // the palette again for a new theme; repainting alone would keep the old one. The first
        // call sets the starting colour.
        const auto recolour = [line] {
            QPalette palette = line->palette();
            palette.setColor(QPalette::Window, currentChrome().hairlineSoft);
            line->setPalette(palette);
        };
        recolour();
        followTheme(line, recolour);
        auto *ruled = new QVBoxLayout;
        ruled->setContentsMargins(4, 5, 4, 5);
        ruled->addWidget(line);
        column->addLayout(ruled);
        column->addWidget(heading(QStringLiteral("Remote"), this));
        for (const TicketAgent &each : agents) {
            if (each.remote)
                addRow(each);
        }
    }
    followTheme(this);
}

QList<TicketAgentOption *> TicketAgentMenu::rows() const
{
    // Rows are direct children created from top to bottom, so this list has the order seen on
    // screen; showEvent relies on that for its fallback.
    return findChildren<TicketAgentOption *>();
}

void TicketAgentMenu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the current agent, so Return keeps it and the arrows move from it.
    const QList<TicketAgentOption *> all = rows();
    for (TicketAgentOption *row : all) {
        if (row->isSelected()) {
            row->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    // Reached when the current agent is not among the available ones, so no row is selected.
    if (!all.isEmpty())
        all.first()->setFocus(Qt::PopupFocusReason);
}

void TicketAgentMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    painter.fillRect(rect(), chrome.raised);
    paintBox(painter, QRectF(rect()), 0, BoxLook{.border = chrome.hairline});
}

// Picker

TicketAgentPicker::TicketAgentPicker(TicketPageState &page, QWidget *parent)
    : QAbstractButton(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("ticketAgentPicker"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("The agent of the session and of each step. The default agent comes first."));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 11, 0);
    row->setSpacing(7);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_popup)
            m_popup->close();
        else
            openMenu();
    });
    // The store's signals matter even when the pick stays the same, since the name and mark shown
    // for it are read again in follow().
    connect(&page, &TicketPageState::pickedChanged, this, &TicketAgentPicker::follow);
    connect(&page.agents(), &AgentsStore::discoveryChanged, this, &TicketAgentPicker::follow);
    connect(&page.agents(), &AgentsStore::remotesChanged, this, &TicketAgentPicker::follow);
    followTheme(this);
    follow();
}

// Rebuilds the button's content from the page's current agent. It runs once from the constructor
// and then on each connected signal. Without an agent the name is empty, no mark is added, and
// openMenu() does nothing.
void TicketAgentPicker::follow()
{
    m_agent = m_page.agent();
    QLayout *row = layout();
    // takeAt hands over the layout item but not the widget in it, so both need handling: the
    // widget is retired and the item deleted. Taking index 0 until null empties the row whatever
    // it held.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget())
            retireWidget(widget);
        delete item;
    }
    const QString name = m_agent ? m_page.displayName(*m_agent) : QString();
    setAccessibleName(QStringLiteral("Agent: ") + name);
    if (m_agent) {
        if (QWidget *mark = markOf(m_page, *m_agent, 16, this))
            row->addWidget(mark);
    }
    row->addWidget(plainLabel(name, MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, this));
    // Keeps room for the chevron, which paintEvent draws straight onto the button.
    row->addItem(new QSpacerItem(9, 9, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The size policy is fixed, so the surrounding layout must be told that the hint changed, or a
    // longer name would be squeezed into the old width.
    updateGeometry();
    update();
}

QSize TicketAgentPicker::sizeHint() const
{
    return {layout()->sizeHint().width(), 36};
}

void TicketAgentPicker::openMenu()
{
    if (!m_agent)
        return;
    auto *popup = new QFrame(this, Qt::Popup);
    // Closing schedules deletion instead of deleting at once, so the popup still exists while the
    // handler below finishes. m_popup turns null only when the deletion happens.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *menu = new TicketAgentMenu(m_page, *m_agent, popup);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(menu);
    m_popup = popup;
    // The popup closes before the choice is reported, so a second press opens a fresh one.
    connect(menu, &TicketAgentMenu::chosen, this, [this, popup](const TicketAgent &agent) {
        popup->close();
        emit picked(agent);
    });
    // By now m_popup is null, so this repaint drops the open look of the button.
    connect(popup, &QObject::destroyed, this, [this] { update(); });
    // The height is needed for the position below, so the popup takes its final size before it is
    // shown.
    popup->adjustSize();
    // Above the button, where the popover's arrow points down at it, unless the screen ends there.
    const QPoint top = mapToGlobal(QPoint(0, 0));
    // With the button at y 500 and a popup 200 high, the popup goes to 296. With the button at y
    // 100 it would be at -104, above a screen starting at 0, so it moves below a 36 high button,
    // to 140.
    QPoint at(top.x(), top.y() - popup->height() - 4);
    const QScreen *screen = this->screen();
    if (screen && at.y() < screen->availableGeometry().top())
        at.setY(top.y() + height() + 4);
    popup->move(at);
    popup->show();
    update();
}

// Null while no popup exists, so callers have to check.
TicketAgentMenu *TicketAgentPicker::menu() const
{
    return m_popup ? m_popup->findChild<TicketAgentMenu *>() : nullptr;
}

void TicketAgentPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const bool open = !m_popup.isNull();
    paintBox(painter, QRectF(rect()), 7,
             BoxLook{.fill = (m_hovered || open) ? chrome.selection : chrome.hover,
                     .border = hasFocus() ? chrome.accent : (open ? chrome.infoBorder : chrome.hairlineSoft),
                     .borderWidth = hasFocus() ? 1.5 : 1.0});
    // The 11 is the layout's right margin and 9 the size of the spacer, so the chevron fills the
    // room kept in follow(). At a width of 120 and a height of 36 it starts at x 100, y 13.5.
    const QRectF chevron(width() - 11 - 9, (height() - 9) / 2.0, 9, 9);
    paintSymbol(painter, QStringLiteral("chevron.down"), chevron, chrome.ink2);
}

void TicketAgentPicker::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TicketAgentPicker::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Cards

TicketAgentCards::TicketAgentCards(TicketPageState &page, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("ticketAgentCards"));
    setAccessibleName(QStringLiteral("Agent of the new tab"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    // A new pick only restyles the existing cards. The signals below can change which agents there
    // are or their details, so they make the cards again.
    connect(&page, &TicketPageState::pickedChanged, this, &TicketAgentCards::followPick);
    for (auto signal : {&AgentsStore::discoveryChanged, &AgentsStore::remotesChanged})
        connect(&page.agents(), signal, this, &TicketAgentCards::rebuild);
    connect(&page.tabs(), &TicketTabs::ticketSessionsChanged, this, &TicketAgentCards::rebuild);
    rebuild();
}

QList<TicketAgentOption *> TicketAgentCards::cards() const
{
    return m_cards;
}

// Replaces all the cards with new ones from the page. Focus must be read before a card is retired;
// if the focused agent is no longer available, no new card takes the keyboard.
void TicketAgentCards::rebuild()
{
    // The card that had the keyboard keeps it when the cards are made again.
    std::optional<TicketAgent> focused;
    for (TicketAgentOption *card : std::as_const(m_cards)) {
        if (card->hasFocus())
            focused = card->agent();
        // The click that chose an agent may still be running inside its card.
        retireWidget(card);
    }
    m_cards.clear();
    const QList<TicketAgent> agents = m_page.availableAgents();
    const std::optional<TicketAgent> current = m_page.agent();
    const QList<TicketAgent> inTabs = m_page.agentsInTabs();
    for (const TicketAgent &agent : agents) {
        // An agent already in a tab says so even when it is remote; its host is then not shown.
        const QString detail = inTabs.contains(agent) ? QStringLiteral("In a tab") : m_page.remoteHost(agent);
        auto *card = new TicketAgentOption(m_page, agent, TicketAgentOption::Look::card, current == agent,
                                           agent == agents.first(), detail, this);
        card->setObjectName(QStringLiteral("agentCard"));
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(card, &QAbstractButton::clicked, this, [this, agent] { emit chosen(agent); });
        m_cards.append(card);
    }
    // place() returns early when the column count is unchanged, which would leave the new cards
    // out of the grid. Zero never equals a real count, as that is at least 1, so the layout is
    // forced.
    m_columns = 0;
    place();
    if (focused) {
        for (TicketAgentOption *card : std::as_const(m_cards)) {
            if (card->agent() == *focused)
                card->setFocus(Qt::OtherFocusReason);
        }
    }
}

void TicketAgentCards::followPick()
{
    const std::optional<TicketAgent> current = m_page.agent();
    for (TicketAgentOption *card : std::as_const(m_cards))
        card->setSelected(current == card->agent());
}

void TicketAgentCards::place()
{
    // As many columns of at least 200 as the width holds.
    const int columns = std::max(1, (width() + 8) / (200 + 8));
    if (columns == m_columns)
        return;
    m_columns = columns;
    // The grid does not forget columns it once had. Going from 3 to 2, the third would keep its
    // stretch and take a share of the width while empty.
    for (int column = 0; column < m_grid->columnCount(); ++column)
        m_grid->setColumnStretch(column, 0);
    for (qsizetype index = 0; index < m_cards.size(); ++index) {
        // Taken out first so that a card does not end up in the grid twice. With 3 columns, index
        // 4 goes to row 1, column 1.
        m_grid->removeWidget(m_cards[index]);
        m_grid->addWidget(m_cards[index], int(index / columns), int(index % columns));
    }
    for (int column = 0; column < columns; ++column)
        m_grid->setColumnStretch(column, 1);
}

void TicketAgentCards::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

#include "moc_TicketAgentChoice.cpp"
