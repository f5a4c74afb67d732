/*
 * Lists the work connections with their pinned tickets below them, under an automations card and a
 * filter field. The change signals of the connection, pin, tab, automation and account stores all
 * lead to fill(), which throws the rows away and builds them again from what the stores hold then.
 * The card and the filter field sit outside the rebuilt rows, so they last from one fill to the
 * next. The card is also refreshed on its own when a conversation it watches changes its requests.
 * Each store may be null, and the code checks for that before using it.
 */
#include "navigation/SidebarWorkSection.h"

#include "account/AccountStore.h"
#include "agents/AgentConversation.h"
#include "agents/AgentKind.h"
#include "agents/store/TicketTabs.h"
#include "api/schema/ConnectionLabels.h"
#include "automations/AutomationsStore.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "core/Blanks.h"
#include "navigation/AutomationsCard.h"
#include "shell/AppNavigation.h"
#include "shell/SidebarRow.h"
#include "shell/WindowServices.h"
#include "tickets/TicketSession.h"
#include "ui/Boxes.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Sheet.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "agents/widgets/AgentRow.h"
#include "work/widgets/TicketStatus.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;
using I = SidebarItem;

namespace WorkSectionRules {

// A blank filter keeps all pins. Otherwise the trimmed text must occur in the key or the title,
// whatever the case of its letters: " mir-4 " keeps "MIR-42". The status is not searched.
QList<WorkPin> filtered(const QList<WorkPin> &pins, const QString &filter)
{
    const QString wanted = trimmedOfSpacesAndTabs(filter);
    if (wanted.isEmpty())
        return pins;
    QList<WorkPin> kept;
    for (const WorkPin &pin : pins) {
        if (pin.key.contains(wanted, Qt::CaseInsensitive) || pin.title.contains(wanted, Qt::CaseInsensitive))
            kept.append(pin);
    }
    return kept;
}

// A Jira pin is addressed by connection and key, a pin of any other provider by its own id.
// unpin() recognises the open page by comparing it with this result, so rows must be built from
// the same mapping.
SidebarItem itemOf(const WorkPin &pin)
{
    if (pin.provider == v1::PROVIDER_JIRA)
        return I{I::Ticket{pin.connection, pin.key}};
    return I{I::LinearTicket{pin.id()}};
}

// One automation is enough, and so is one Jira connection: with no automations and only Linear
// connected the answer is false.
bool showsAutomations(qsizetype workspaceAutomations, const std::vector<v1::Connection> &work)
{
    return workspaceAutomations > 0 || std::any_of(work.begin(), work.end(), [](const v1::Connection &connection) {
               return connection.provider() == v1::PROVIDER_JIRA;
           });
}

QString toolTipOf(const WorkPin &pin)
{
    QStringList parts;
    // Empty parts are skipped so that no separator is left dangling: without a status the text is
    // "key · title".
    for (const QString &part : {pin.key, pin.status, pin.title}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace WorkSectionRules

namespace {

// The pins of a connection hang from a hairline that runs down their whole column.
class PinColumn : public QWidget
{
public:
    static constexpr int ruleAt = 15;

    PinColumn()
    {
        auto *column = new QVBoxLayout(this);
        // The left margin is the rule's offset, its width of 1 and a gap of 6, so 22 in all;
        // paintEvent() draws the rule inside it.
        column->setContentsMargins(ruleAt + 1 + 6, 0, 0, 0);
        column->setSpacing(3);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(ruleAt, 0, 1, height()), currentChrome().hairline);
    }
};

// The running session of the ticket that waits for the user, else the first running one; only
// sessions whose agent reports a conversation count.
TicketSession *workingSession(const TicketTabs &tabs, const WorkPin &pin)
{
    // A session with open requests is returned at once, even when an earlier one is running
    // without any; that earlier one is only the fallback. With no suitable session the result is
    // null, and the row gets no dot.
    TicketSession *first = nullptr;
    for (TicketSession *session : tabs.ticketSessions(TicketRef{pin.connection, pin.key})) {
        if (!session->isRunning() || session->remote() || !agentKindHasServer(session->kind()))
            continue;
        if (!session->conversation().requests().isEmpty())
            return session;
        if (!first)
            first = session;
    }
    return first;
}

} // namespace

WorkSection::WorkSection(AppNavigation &navigation, const WindowServices &services, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_connections(services.connections)
    , m_pins(services.workPins)
    , m_tabs(services.tabs)
    , m_account(services.account)
    , m_automations(services.automations)
    , m_card(new AutomationsCard(navigation))
    , m_noProvider(new SidebarNote(QStringLiteral("This server offers no Jira or Linear connection.")))
    , m_filterRow(new QHBoxLayout)
    , m_rowsHolder(new QWidget)
    , m_rows(new QVBoxLayout(m_rowsHolder))
{
    setObjectName(QStringLiteral("workSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(m_noProvider);
    column->addWidget(m_card);
    // Added empty to hold the place between card and rows, so that the field makeFilter() creates
    // later lands there.
    m_filterRow->setContentsMargins(2, 0, 2, 6);
    column->addLayout(m_filterRow);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    column->addWidget(m_rowsHolder);

    if (m_connections)
        connect(m_connections, &ConnectionsStore::workChanged, this, &WorkSection::fill);
    if (m_pins)
        connect(m_pins, &WorkPinsStore::savedChanged, this, &WorkSection::fill);
    if (m_tabs)
        connect(m_tabs, &TicketTabs::ticketSessionsChanged, this, &WorkSection::fill);
    if (m_automations)
        connect(m_automations, &AutomationsStore::automationsChanged, this, &WorkSection::fill);
    if (m_account)
        connect(m_account, &AccountStore::stateChanged, this, &WorkSection::fill);
    fill();
}

void WorkSection::followAutomations()
{
    std::vector<Automation> automations;
    const Account *account = m_account ? m_account->account() : nullptr;
    // Without a signed-in account or a workspace the list stays empty, and only a Jira connection
    // can still bring up the card.
    if (m_automations && account && account->workspaceID)
        automations = m_automations->ofWorkspace(*account->workspaceID);
    const std::vector<v1::Connection> none;
    const bool shown = WorkSectionRules::showsAutomations(qsizetype(automations.size()),
                                                          m_connections ? m_connections->work() : none);
    m_card->setVisible(shown);
    if (!shown)
        return;
    // Only a ticket's first tab counts: the one the automation's chain works in. The card follows
    // that tab's requests, which change without any change of the sessions.
    m_card->setSummary(AutomationsSummary::of(automations, [this](const TicketRef &ticket) {
        if (!m_tabs)
            return false;
        const QList<TicketSession *> sessions = m_tabs->ticketSessions(ticket);
        if (sessions.isEmpty())
            return false;
        AgentConversation &conversation = sessions.front()->conversation();
        // This runs on each refresh of the card, so the same conversation comes by again and
        // again. The unique connection keeps one change of requests from calling
        // followAutomations() several times over.
        connect(&conversation, &AgentConversation::requestsChanged, this, &WorkSection::followAutomations,
                Qt::UniqueConnection);
        return !conversation.requests().isEmpty();
    }));
}

void WorkSection::fill()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() acts only when control is back in the event loop, so the old row is
            // hidden now to keep it from showing among the new ones. The delay also keeps a row
            // alive when the fill was started from its own event handling.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // An empty list means "no connections" only once it has been read. Before that neither the
    // note nor the connect row appears, since both need this flag.
    const bool read = m_connections && m_connections->workWorkspace();
    const std::vector<v1::Connection> none;
    const std::vector<v1::Connection> &work = m_connections ? m_connections->work() : none;
    const bool offered = !m_connections || !m_connections->workAvailable().empty();
    const bool nothingToConnect = read && work.empty() && !offered;
    m_noProvider->setVisible(nothingToConnect);
    if (nothingToConnect)
        m_card->hide();
    else
        followAutomations();
    // The field hides with the last pin but keeps its text for when a pin comes back.
    const bool filtering = !nothingToConnect && m_pins && !m_pins->pins().isEmpty();
    if (filtering && !m_filter)
        makeFilter();
    if (m_filter)
        m_filter->setVisible(filtering);
    m_rowsHolder->setVisible(!nothingToConnect);
    if (nothingToConnect)
        return;
    if (read && work.empty()) {
        auto *connectRow = new SidebarRow(m_navigation, I{I::WorkConnections{}}, 28, 0, false);
        connectRow->setObjectName(QStringLiteral("connectWorkRow"));
        connectRow->addContent(new SymbolView(QStringLiteral("plus"), 11, 14, [] { return currentChrome().ink2; }));
        connectRow->addContent(new ThemedLabel(QStringLiteral("Connect Jira or Linear…"), MireloFont::ui(13),
                                               &ChromeColors<QColor>::ink2, false),
                               1);
        m_rows->addWidget(connectRow);
    }
    // A hidden field still gives its old text, but it hides when there are no pins left for that
    // text to narrow.
    const QString filter = m_filter ? m_filter->edit()->text() : QString();
    for (const v1::Connection &connection : work)
        addConnection(connection, filter);
}

// Made with the first pin rather than with the section: a workspace without pins, as most start, never
// shows it, and a line edit's set-up is a good part of the sidebar's first frame.
void WorkSection::makeFilter()
{
    // fill() calls this only while m_filter is null, so the field is made and connected once. It
    // gets its parent from the row layout, which already belongs to the section.
    m_filter = new SheetField(QStringLiteral("Filter pinned tickets"));
    m_filter->setObjectName(QStringLiteral("pinFilter"));
    m_filterRow->addWidget(m_filter);
    // The field stays while the rows are rebuilt under it, so typing keeps its focus.
    connect(m_filter->edit(), &QLineEdit::textChanged, this, &WorkSection::fill);
}

void WorkSection::addConnection(const v1::Connection &connection, const QString &filter)
{
    const QString id = QString::fromStdString(connection.id());
    // These are the unfiltered pins: the count in the row stays the same while the user types a
    // filter.
    const QList<WorkPin> pins = m_pins ? m_pins->pinsOfConnection(id) : QList<WorkPin>();
    auto *row = new SidebarRow(m_navigation, I{I::WorkConnection{id}}, 28, 0, false);
    row->setObjectName(QStringLiteral("workConnectionRow"));
    row->addContent(providerMark(connection.provider(), 15));
    row->addContent(new ElidedLabel(connectionTitle(connection), MireloFont::ui(13), &ChromeColors<QColor>::ink,
                                    Qt::ElideRight),
                    1);
    // The badge takes the place of the count, and a connection without pins shows no "0".
    if (ConnectionLabels::needsAttention(connection))
        row->addContent(new ActionBadge(QStringLiteral("Action required")));
    else if (!pins.isEmpty())
        row->addContent(new ThemedLabel(QString::number(pins.size()), MireloFont::ui(12), &ChromeColors<QColor>::faint, false));
    row->setToolTip(plainToolTip(QString::fromStdString(connection.account())));
    m_rows->addWidget(row);

    // Pins of a connection the user cannot read now would open pages that cannot load.
    const bool usable = connection.state() == v1::CONNECTION_STATE_CONNECTED
        && connection.link_state() == v1::LINK_STATE_LINKED;
    if (!usable)
        return;
    const QList<WorkPin> shown = WorkSectionRules::filtered(pins, filter);
    // Pins that exist but do not match leave just the connection's row: with 5 pins and no match
    // it still reads 5, with no column below. A connection that has no pins at all goes on and
    // gets the hint instead.
    if (!pins.isEmpty() && shown.isEmpty())
        return;
    auto *column = new PinColumn;
    column->setObjectName(QStringLiteral("pinColumn"));
    for (const WorkPin &pin : shown)
        column->layout()->addWidget(pinRow(pin));
    if (pins.isEmpty())
        column->layout()->addWidget(new SidebarNote(QStringLiteral("No pinned tickets. Pin a ticket from its page.")));
    m_rows->addWidget(column);
}

QWidget *WorkSection::pinRow(const WorkPin &pin)
{
    auto *row = new SidebarRow(m_navigation, WorkSectionRules::itemOf(pin), 56, 0, false);
    row->setObjectName(QStringLiteral("pinnedTicketRow"));
    auto *lines = new QWidget;
    auto *column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 9, 0, 9);
    column->setSpacing(5);
    auto *first = new QHBoxLayout;
    first->setSpacing(7);
    auto *key = new ThemedLabel(pin.key, MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::muted, false);
    key->setObjectName(QStringLiteral("pinKey"));
    first->addWidget(key);
    if (!pin.status.isEmpty()) {
        // The kind is copied into the lambda because the pin belongs to a list local to
        // addConnection(), which is gone once the rows are built.
        auto *status = new Chip(pin.status, [kind = pin.statusKind] { return TicketStatus::categoryColor(kind); }, false);
        status->setObjectName(QStringLiteral("pinStatus"));
        first->addWidget(status);
    }
    first->addStretch(1);
    first->addSpacing(4);
    if (m_tabs) {
        // The session is chosen when the row is built; a later change of the ticket's sessions
        // reaches the row through ticketSessionsChanged and a new fill.
        if (TicketSession *session = workingSession(*m_tabs, pin))
            first->addWidget(new AgentStatusDot(session->conversation(), true));
    }
    column->addLayout(first);
    auto *title = new ElidedLabel(pin.title, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight);
    title->setObjectName(QStringLiteral("pinTitle"));
    column->addWidget(title);
    row->addContent(lines, 1);
    // The tooltip carries the whole title, which the label may cut short.
    row->setToolTip(plainToolTip(WorkSectionRules::toolTipOf(pin)));
    // The menu's handler may run after the section is destroyed; the guarded pointer is then null
    // and the click does nothing. The pin is captured by value for the same reason as the status
    // kind.
    const QPointer<WorkSection> self(this);
    attachContextMenu(row, [self, pin](QMenu &menu) {
        QAction *unpin = menu.addAction(QStringLiteral("Unpin"));
        QObject::connect(unpin, &QAction::triggered, &menu, [self, pin] {
            if (self)
                self->unpin(pin);
        });
    });
    return row;
}

// The selection moves first, so the ticket's page is already left when the pins change and the
// rows are rebuilt. Another open page is not touched. The pin passed in is the menu action's copy,
// so it does not depend on the row being discarded.
void WorkSection::unpin(const WorkPin &pin)
{
    // The open page of the pin falls back to its connection's page rather than show a ticket that left.
    if (m_navigation.selection() == std::optional(WorkSectionRules::itemOf(pin)))
        m_navigation.setSelection(I{I::WorkConnection{pin.connection}});
    if (m_pins)
        m_pins->toggle(pin);
}

#include "moc_SidebarWorkSection.cpp"
