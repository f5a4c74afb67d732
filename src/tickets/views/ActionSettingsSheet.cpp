/*
 * Shows a modal sheet where the developer picks the agent for each ticket step, and hands every
 * pick to AgentsStore at once, so Done has nothing to save and merely closes it.
 * ticketStepRunsInOwnAgent divides the steps: those it accepts get a button with a menu, the
 * others a fixed text. The buttons keep no copy of the choice as state: they read it from the
 * store when built and again on its settingsChanged and discoveryChanged signals. The store is
 * held by reference and has to outlive the sheet and its buttons.
 */
#include "tickets/views/ActionSettingsSheet.h"

#include "agents/store/AgentsStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "agents/widgets/SettingsBoxes.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace {

const QString defaultAgentText = QStringLiteral("Default agent");

// The shortcut digit follows the catalogue, whatever number the step is stored under.
QString stepKeyLabel(TicketStep step)
{
    // Positions count from zero, so the third step of the catalogue is labelled 3. A step missing
    // from the catalogue would get one more than its length; the sheet avoids that by taking its
    // steps from the same list.
    const auto position = std::ranges::find(allTicketSteps, step) - allTicketSteps.begin();
    return QString::number(position + 1);
}

// The step's symbol in a 34-point tile.
class StepTile : public QWidget
{
public:
    StepTile(QString symbol, QWidget *parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(34, 34);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours are fetched at each paint and not stored, so a repaint is enough to show a
        // changed theme.
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), 10, BoxLook{.fill = chrome.ground, .border = chrome.controlBorder});
        // Centres the 15-point symbol in the 34-point tile: (34 - 15) / 2 = 9.5 on each side. A
        // change to either size needs a new offset.
        paintSymbol(painter, m_symbol, QRectF(9.5, 9.5, 15, 15), chrome.ink);
    }

private:
    QString m_symbol;
};

} // namespace

ActionAgentButton::ActionAgentButton(AgentsStore &agents, TicketStep step, QWidget *parent)
    : QAbstractButton(parent)
    , m_agents(agents)
    , m_step(step)
    , m_menu(new QMenu(this))
{
    setCursor(Qt::PointingHandCursor);
    setFont(MireloFont::regular13());
    followTheme(this);
    // The menu is filled at the click and not in advance, so it offers the agents installed at
    // that moment. It opens with its corner at the button's lower left.
    connect(this, &QAbstractButton::clicked, this, [this] {
        filledMenu()->popup(mapToGlobal(QPoint(0, height())));
    });
    connect(&m_agents, &AgentsStore::settingsChanged, this, &ActionAgentButton::follow);
    connect(&m_agents, &AgentsStore::discoveryChanged, this, &ActionAgentButton::follow);
    // The signals report later changes only; without this first call the button would have no
    // text, and its size hint would leave room for little but the chevron.
    follow();
}

// No value from the store means that the step has no agent of its own. The name is not compared
// with the installed agents, so it can be one that the menu does not offer.
QString ActionAgentButton::shownName() const
{
    const std::optional<AgentKind> kind = m_agents.actionAgent(m_step);
    return kind ? agentKindDisplayName(*kind) : defaultAgentText;
}

void ActionAgentButton::follow()
{
    const std::optional<AgentKind> kind = m_agents.actionAgent(m_step);
    setText(shownName());
    // The visible text names just the agent. A screen reader also needs the step, so for a step
    // titled Review it gets "Review runs on the default agent".
    setAccessibleName(ticketStepTitle(m_step) + QStringLiteral(" runs on ")
                      + (kind ? agentKindDisplayName(*kind) : QStringLiteral("the default agent")));
    // The width in sizeHint follows the text, so the layout must ask for it again when the name
    // changes.
    updateGeometry();
    update();
}

QMenu *ActionAgentButton::filledMenu()
{
    // Clearing deletes the menu's own actions together with their connections; otherwise each
    // click would add the entries once more.
    m_menu->clear();
    const TicketStep step = m_step;
    AgentsStore *agents = &m_agents;
    // Storing no value removes the step's choice. This entry does not depend on the installed
    // agents, so the way back to the default is there even when none is found. The lambda holds
    // the store and the step, while the button as context ends the connection when it goes.
    m_menu->addAction(defaultAgentText, this, [agents, step] { agents->setActionAgent(std::nullopt, step); });
    m_menu->addSeparator();
    // Only agents that can run without writing may take a step that only reads.
    for (const AgentKind kind : m_agents.installedKinds()) {
        if (agentKindRunsReadOnly(kind))
            m_menu->addAction(agentKindDisplayName(kind), this, [agents, step, kind] { agents->setActionAgent(kind, step); });
    }
    styleMenu(m_menu);
    return m_menu;
}

// Text, a gap of 6 and a chevron of 9: a text 80 wide gives 95. paintEvent uses the same numbers,
// so both must change together or the chevron is cut off. The height does not fall below 16.
QSize ActionAgentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 6 + 9, std::max(metrics.height(), 16)};
}

void ActionAgentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(chrome.ink);
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The chevron starts 6 after the text, at 86 for a text 80 wide. Dividing by 2.0 keeps the
    // half point: a height of 16 puts it at 3.5.
    paintSymbol(painter, QStringLiteral("chevron.down"), QRectF(textWidth + 6, (height() - 9) / 2.0, 9, 9), chrome.ink2);
}

ActionSettingsSheet::ActionSettingsSheet(AgentsStore &agents, QWidget *parent)
    : Sheet(parent)
    , m_agents(agents)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Action settings"));
    setFixedSize(520, 640);
    followTheme(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 24, 24, 16);
    header->setSpacing(6);
    header->addWidget(new ThemedLabel(QStringLiteral("Action settings"), MireloFont::semibold20(),
                                      &ChromeColors<QColor>::ink, false, this));
    header->addWidget(new ThemedLabel(QStringLiteral("Choose the agent that runs each action. Every action starts on "
                                                     "Default agent, the agent of the ticket session."),
                                      MireloFont::regular13(), &ChromeColors<QColor>::muted, true, this));
    stack->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long descriptions wrap; with the horizontal
    // bar off, anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(24, 0, 24, 0);
    sections->setSpacing(18);
    sections->addWidget(section(QStringLiteral("Runs in its own agent"), ownAgentSteps(), content));
    sections->addWidget(section(QStringLiteral("Runs in the ticket session"), sessionSteps(), content));
    // Takes up spare height below the sections, which would otherwise be spread between the cards.
    sections->addStretch(1);
    // Passes the content to the scroll area and switches on its background fill, which is why the
    // fill is switched off after this call and not before.
    scroll->setWidget(content);
    // On the sheet's own surface: the scroll area would otherwise fill it with the window colour.
    content->setAutoFillBackground(false);
    // The stretch gives the list all height that the header and footer leave, so that these two
    // stay in view while it scrolls.
    stack->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(24, 14, 24, 20);
    m_reset = new StyledButton(QStringLiteral("Use Default agent for every action"), ButtonKind::quiet, 28, this);
    connect(m_reset, &QAbstractButton::clicked, this, &ActionSettingsSheet::useDefaultEverywhere);
    m_done = new StyledButton(QStringLiteral("Done"), ButtonKind::primary, 28, this);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_reset, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(m_done, 0, Qt::AlignVCenter);
    stack->addLayout(footer);
    setKeyButtons(m_done, nullptr);
}

// Keeps the order of the catalogue. The sheet uses this list for its first section and again for
// the reset, so the reset covers exactly the steps that have a button.
QList<TicketStep> ActionSettingsSheet::ownAgentSteps()
{
    QList<TicketStep> steps;
    for (const TicketStep step : allTicketSteps)
        if (ticketStepRunsInOwnAgent(step))
            steps.append(step);
    return steps;
}

// The same test negated, so each step of the catalogue lands in one of the two sections and in no
// other.
QList<TicketStep> ActionSettingsSheet::sessionSteps()
{
    QList<TicketStep> steps;
    for (const TicketStep step : allTicketSteps)
        if (!ticketStepRunsInOwnAgent(step))
            steps.append(step);
    return steps;
}

// The switch has no default, so that compilers can warn when a new step has no text here.
QString ActionSettingsSheet::description(TicketStep step)
{
    switch (step) {
    case TicketStep::investigate:
        return QStringLiteral("Reads the code and explains the cause.");
    case TicketStep::review:
        return QStringLiteral("Lists the defects in the changes.");
    case TicketStep::overengineer:
        return QStringLiteral("Looks for needless layers and unclear names.");
    // This grouping is written by hand and does not ask ticketStepRunsInOwnAgent. A step that
    // moves to its own agent needs a new text here as well, or its card would still say that it
    // runs in the ticket session.
    case TicketStep::prepare:
    case TicketStep::implement:
    case TicketStep::fix:
    case TicketStep::notify:
    case TicketStep::comment:
    case TicketStep::runLocally:
        return QStringLiteral("Runs in the ticket session.");
    }
    Q_UNREACHABLE();
    return {};
}

// Gives null for a step that runs in the ticket session, as stepRow records a button just for the
// others. The button belongs to its card, so callers must not delete it.
ActionAgentButton *ActionSettingsSheet::agentButton(TicketStep step) const
{
    return m_buttons.value(step);
}

QWidget *ActionSettingsSheet::section(const QString &heading, const QList<TicketStep> &steps, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *label = new SectionLabel(heading, section);
    // Works on a copy, as a widget's font cannot be edited in place; the wider spacing takes
    // effect when the copy is set again.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    column->addWidget(label);
    for (const TicketStep step : steps)
        column->addWidget(stepRow(step, section));
    return section;
}

// Builds one card and, for a step with its own agent, records the button in m_buttons. Building
// the same step twice would leave agentButton with the later one.
QWidget *ActionSettingsSheet::stepRow(TicketStep step, QWidget *parent)
{
    auto *card = new RoleBox(12, &ChromeColors<QColor>::raised, &ChromeColors<QColor>::hairline, parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(new StepTile(ticketStepSymbol(step), card), 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    // The digit counts over the whole catalogue, not within the section, so the numbers in one
    // section can have gaps.
    text->addWidget(new ThemedLabel(ticketStepTitle(step) + QStringLiteral("  ") + stepKeyLabel(step),
                                    MireloFont::semibold14(), &ChromeColors<QColor>::ink, false, card));
    // The local variable hides the method of the same name already in its own initializer, so the
    // call needs the class name.
    auto *description = new ThemedLabel(ActionSettingsSheet::description(step), MireloFont::regular12(),
                                        &ChromeColors<QColor>::muted, true, card);
    // Caps the text at two lines, 30 high for a line spacing of 15; a longer description would be
    // cut off.
    description->setMaximumHeight(2 * description->fontMetrics().lineSpacing());
    text->addWidget(description);
    row->addLayout(text, 1);

    if (ticketStepRunsInOwnAgent(step)) {
        auto *button = new ActionAgentButton(m_agents, step, card);
        m_buttons.insert(step, button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(new ThemedLabel(defaultAgentText, MireloFont::regular13(), &ChromeColors<QColor>::faint, false, card),
                       0, Qt::AlignVCenter);
    }
    return card;
}

// Touches no label: the buttons follow the store's signals, as they do after a pick in a menu, and
// the sheet stays open.
void ActionSettingsSheet::useDefaultEverywhere()
{
    // One change per step; the choices of steps outside this sheet stay as they are.
    for (const TicketStep step : ownAgentSteps())
        m_agents.setActionAgent(std::nullopt, step);
}

#include "moc_ActionSettingsSheet.cpp"
