/*
 * Builds two pieces of sidebar content from live stores. The ticket row takes its title, key and
 * tooltip once, at construction, so its owner has to build a new row when they change. The agents
 * section instead watches its store and rebuilds its whole list on each of three signals. Its
 * click and menu handlers run long after the list was built, so they hold the stores weakly and
 * check them before use.
 */
#include "navigation/SidebarAgentRows.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "core/Paths.h"
#include "shell/AppNavigation.h"
#include "shell/DefaultFolderStarter.h"
#include "shell/SidebarRow.h"
#include "tickets/TicketSession.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"
#include "agents/widgets/AgentRow.h"
#include "work/WorkPins.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

// The title is resolved before the body runs, because the label below and ticketTitle() both use
// the stored text.
TicketSessionRow::TicketSessionRow(const TicketTabs &tabs, TicketSession &session, const WorkPinsStore *pins,
                                   const ConnectionsStore *connections, QWidget *parent)
    : QWidget(parent)
    , m_ticketTitle(ticketTitleOf(session.ref(), pins, connections))
{
    QHBoxLayout *first = layOutAgentLines(
        this, session.kind(),
        new ElidedLabel(m_ticketTitle, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight));
    // The stretch gives the key the spare width, which pushes the status dot to the trailing edge;
    // a long key is elided rather than widening the row.
    first->addWidget(new ElidedLabel(session.ref().key, MireloFont::mono(11, QFont::Medium),
                                     &ChromeColors<QColor>::muted, Qt::ElideRight),
                     1);
    first->addSpacing(4);
    // A remote agent, or one typed into a terminal, reports no conversation to show a state of.
    if (!session.remote() && agentKindHasServer(session.kind())) {
        m_dot = new AgentStatusDot(session.conversation(), true);
        first->addWidget(m_dot);
    }
    setToolTip(plainToolTip(QStringLiteral("%1 · %2").arg(tabs.ticketSessionTitle(&session), session.ref().key)));
}

QString TicketSessionRow::ticketTitle() const
{
    return m_ticketTitle;
}

// Each source that is null or knows nothing of the ticket falls through to the next, so the key is
// the answer that is left when both fail.
QString TicketSessionRow::ticketTitleOf(const TicketRef &ref, const WorkPinsStore *pins,
                                       const ConnectionsStore *connections)
{
    if (pins) {
        const QList<WorkPin> pinned = pins->pins();
        // Connection and key must both match, since two connections can hold the same key: with
        // pins for (A, 7) and (B, 7), a ref to (B, 7) gets the second pin's title.
        const auto pin = std::find_if(pinned.cbegin(), pinned.cend(), [&](const WorkPin &candidate) {
            return candidate.connection == ref.connection && candidate.key == ref.key;
        });
        if (pin != pinned.cend())
            return pin->title;
    }
    if (connections) {
        if (const std::optional<mirelo::v1::Connection> work = connections->workConnection(ref.connection))
            return connectionTitle(*work);
    }
    return ref.key;
}

// The store is kept as a weak pointer, but the navigation as a plain reference, so the navigation
// must outlive this section.
AgentsSection::AgentsSection(AgentsStore &agents, AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_agents(&agents)
    , m_navigation(navigation)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("agentsSection"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    connect(&agents, &AgentsStore::discoveryChanged, this, &AgentsSection::fill);
    connect(&agents, &AgentsStore::remotesChanged, this, &AgentsSection::fill);
    // The default agent's star and the rows' default folders.
    connect(&agents, &AgentsStore::settingsChanged, this, &AgentsSection::fill);
    // The signals report only later changes, so the first contents are built here.
    fill();
}

void AgentsSection::fill()
{
    // takeAt removes the item from the layout and passes its ownership to this loop; it returns
    // null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater keeps the old row alive until control is back in the event loop, so a
            // row whose own click leads to a rebuild is not destroyed inside its handler. Hiding
            // takes it off the screen until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_agents)
        return;
    AgentsStore &agents = *m_agents;
    using I = SidebarItem;
    for (AgentKind kind : agents.installedKinds()) {
        // A click starts the agent in its default folder, or opens its page, which asks for a folder.
        // Without the application store the row only selects that page.
        std::function<void()> click;
        if (AppStore *store = m_navigation.store()) {
            const QPointer<AppStore> app(store);
            click = [app, alive = QPointer<AgentsStore>(m_agents), kind] {
                if (!app || !alive)
                    return;
                clickInstalledAgent(*app, *alive, kind);
            };
        }
        auto *row = new SidebarRow(m_navigation, I{I::InstalledAgent{kind}}, 28, 0, false, std::move(click));
        row->setObjectName(QStringLiteral("installedAgentRow"));
        row->addContent(agentMark(agentKindRawValue(kind), 16));
        row->addContent(new ThemedLabel(agentKindDisplayName(kind), MireloFont::ui(13), &ChromeColors<QColor>::ink, false), 1);
        if (agents.defaultAgent() == kind) {
            auto *star = new SymbolView(QStringLiteral("star.fill"), 9, 9, [] { return currentChrome().faint; });
            star->setObjectName(QStringLiteral("defaultAgentStar"));
            star->setToolTip(QStringLiteral("The default agent"));
            star->setAccessibleName(QStringLiteral("Default"));
            row->content()->addSpacing(4);
            row->addContent(star);
        }
        const auto folder = agents.defaultFolders().find(kind);
        // The folder is held as encoded file name bytes, which are decoded here only to be shown.
        // An agent without a default folder gets an empty tooltip.
        row->setToolTip(folder == agents.defaultFolders().end()
                            ? QString()
                            : plainToolTip(QStringLiteral("Starts in %1").arg(Paths::abbreviatedPath(QFile::decodeName(*folder)))));
        m_rows->addWidget(row);
    }
    // An unset installed() means that there is no result yet, an empty one that nothing was found.
    // With an error and no result, neither note shows and only the retry row below appears; with
    // an error and an empty result, both the note and the retry row do.
    if (!agents.installed() && !agents.discoveryError())
        m_rows->addWidget(new SidebarNote(QStringLiteral("Looking for agents…")));
    else if (agents.installed() && agents.installed()->isEmpty())
        m_rows->addWidget(new SidebarNote(QStringLiteral("No local agents found")));
    if (const std::optional<QString> &error = agents.discoveryError()) {
        const QPointer<AgentsStore> alive(m_agents);
        // This row stands for no page, so it has no item to select and acts only through its
        // click.
        auto *retry = new SidebarRow(m_navigation, std::nullopt, 28, 0, false, [alive] {
            if (alive)
                alive->discoverAgents();
        });
        retry->setObjectName(QStringLiteral("retryDiscoveryRow"));
        retry->addContent(new ThemedLabel(QStringLiteral("Retry Agent Discovery"), MireloFont::ui(13),
                                          &ChromeColors<QColor>::ink, false), 1);
        retry->setToolTip(plainToolTip(*error));
        m_rows->addWidget(retry);
    }
    for (const RemoteAgent &remote : agents.remotes()) {
        auto *row = new SidebarRow(m_navigation, I{I::RemoteAgent{remote.id}}, 28, 0, false);
        row->setObjectName(QStringLiteral("remoteAgentRow"));
        row->addContent(agentMark(agentKindRawValue(remote.kind), 16));
        row->addContent(new ElidedLabel(remote.name, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight), 1);
        row->setToolTip(plainToolTip(QStringLiteral("%1 · %2").arg(agentKindDisplayName(remote.kind), remote.host)));
        const QPointer<AgentsStore> alive(m_agents);
        // The id is copied because the menu action runs after this loop has ended, when the
        // store's list, and with it `remote`, may have changed.
        const QUuid id = remote.id;
        attachContextMenu(row, [alive, id](QMenu &menu) {
            QAction *remove = menu.addAction(QStringLiteral("Remove Remote Agent"));
            QObject::connect(remove, &QAction::triggered, &menu, [alive, id] {
                if (alive)
                    alive->removeRemote(id);
            });
        });
        m_rows->addWidget(row);
    }
}

#include "moc_SidebarAgentRows.cpp"
