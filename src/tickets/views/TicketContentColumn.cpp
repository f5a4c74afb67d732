/*
 * Fills the middle of the ticket page with one view at a time and swaps it when the page's state
 * calls for another. Signals lead to follow(), which asks shown() for a kind and an identity,
 * returns if both are unchanged, and otherwise has build() make the widget. build() relies on what
 * shown() has just found, so the two belong together in one pass. TicketSessionArea repeats the
 * pattern one level down, for the open tab, so that changing tabs leaves the column's own content
 * in place.
 */
#include "tickets/views/TicketContentColumn.h"

#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "tickets/views/LocalRunViews.h"
#include "tickets/views/RepositoryMatches.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketSessionView.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "tickets/views/TicketStartPanel.h"
#include "tickets/views/TicketTabStrip.h"
#include "tickets/views/WorktreeChangesView.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Finds the entry of the loaded matches that the selection names, or null when something else is
// selected or no answer has come. The result points at an entry of that answer, so use it at once
// and do not keep it.
const v1::TicketRepository *selectedMatch(const TicketPageState &page)
{
    const TicketSelection shown = page.current();
    const auto *selected = shown.as<TicketSelection::Repository>();
    if (!selected || !page.found())
        return nullptr;
    for (const v1::TicketRepository &entry : page.found()->repositories()) {
        // Both parts must agree, since two providers may use the same id for different
        // repositories.
        if (entry.repository().provider() == selected->key.provider
            && QString::fromStdString(entry.repository().id()) == selected->key.repositoryID)
            return &entry;
    }
    return nullptr;
}

} // namespace

TicketContentColumn::TicketContentColumn(TicketPageState &page, AppStore &store, TicketPageSteps *steps,
                                         TicketStepRuns *runs, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_store(store)
    , m_steps(steps)
    , m_runs(runs)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (auto signal : {&TicketPageState::detailsChanged, &TicketPageState::foundChanged,
                        &TicketPageState::selectionChanged, &TicketPageState::worktreesChanged})
        connect(&page, signal, this, &TicketContentColumn::follow);
    connect(&page.tabs(), &TicketTabs::ticketSessionsChanged, this, &TicketContentColumn::follow);
    connect(&page.workflow(), &TicketWorkflow::localRunsChanged, this, &TicketContentColumn::follow);
    // A repository's view shows the matches as loaded; a new answer builds it again.
    connect(&page, &TicketPageState::foundChanged, this, [this] {
        // The same repository gives an equal Shown after a new answer, and follow() would return
        // early and keep the old matches on screen. Forgetting what is shown forces the rebuild.
        if (m_shown && m_shown->kind == Shown::Kind::repository)
            m_shown.reset();
        follow();
    });
    follow();
}

// The order is the priority: a selection that can still be found wins, then the sessions, then the
// start panel, then error and loading. A selection whose target has gone falls through, so a
// removed worktree gives way to the ticket's sessions if it has any.
TicketContentColumn::Shown TicketContentColumn::shown() const
{
    const TicketSelection current = m_page.current();
    // The identity joins provider and id: provider 2 with id "42" gives "2:42".
    if (const v1::TicketRepository *match = selectedMatch(m_page))
        return {Shown::Kind::repository,
                QString::number(match->repository().provider()) + QLatin1Char(':')
                    + QString::fromStdString(match->repository().id())};
    if (const auto *worktree = current.as<TicketSelection::Worktree>(); worktree && m_page.worktrees()) {
        for (const TicketWorktree &found : *m_page.worktrees()) {
            if (found.path == worktree->path)
                return {Shown::Kind::worktree, found.path};
        }
    }
    if (const auto *run = current.as<TicketSelection::LocalRun>(); run && m_page.workflow().localRunWithID(m_page.ref(), run->id))
        return {Shown::Kind::localRun, run->id.toString(QUuid::WithoutBraces)};
    // The identity stays empty, so opening a second tab leaves the column as it is and only
    // TicketSessionArea reacts.
    if (!m_page.sessions().isEmpty())
        return {Shown::Kind::sessions, {}};
    // Details come before the error, so a failed reload does not take away a start panel that can
    // still be used.
    if (m_page.details())
        return {Shown::Kind::startPanel, {}};
    if (m_page.detailsError())
        return {Shown::Kind::error, *m_page.detailsError()};
    return {Shown::Kind::loading, {}};
}

void TicketContentColumn::follow()
{
    const Shown now = shown();
    // Signals often arrive without a change that matters here. Returning early keeps the current
    // view along with its scroll position, typed text and streams.
    if (m_shown == now)
        return;
    m_shown = now;
    QWidget *content = build(now);
    if (m_content) {
        // replaceWidget() hands back the old layout item, which the caller must delete; the old
        // widget itself lives on until it is retired. The new view takes over the old one's place
        // and stretch, and needs an explicit show because its parent may already be visible.
        delete m_layout->replaceWidget(m_content, content);
        content->show();
        retireWidget(m_content);
    } else {
        m_layout->addWidget(content, 1);
    }
    m_content = content;
}

QWidget *TicketContentColumn::build(const Shown &shown)
{
    switch (shown.kind) {
    case Shown::Kind::repository:
        // The dereference holds because shown() reports this kind only when selectedMatch() has
        // found an entry.
        return new RepositoryMatches(m_store, *selectedMatch(m_page), this);
    case Shown::Kind::worktree: {
        // A new selection is a new view, with a stream of its own.
        for (const TicketWorktree &worktree : m_page.worktrees().value_or(QList<TicketWorktree>())) {
            if (worktree.path == shown.identity)
                return new WorktreeChangesView(m_page.account(), m_store.defaults(), worktree,
                                               TicketWorktrees::branch(m_page.key()), this);
        }
        break;
    }
    case Shown::Kind::localRun:
        // The identity is the run's id written without braces, a form QUuid reads back. shown()
        // has just looked the same run up.
        return new LocalRunView(m_page.workflow(), *m_page.workflow().localRunWithID(m_page.ref(), QUuid(shown.identity)), this);
    case Shown::Kind::sessions: {
        auto *area = new QWidget(this);
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TicketTabStrip(m_page, area));
        column->addWidget(new TicketSessionArea(m_page, m_store, area), 1);
        return area;
    }
    case Shown::Kind::startPanel: {
        auto *panel = new TicketStartPanel(m_page, m_store, false, this);
        // Steps and runs may be null; without both, the panel offers no suggestion.
        if (m_steps && m_runs)
            panel->offerSuggestion(*m_steps, *m_runs);
        return panel;
    }
    case Shown::Kind::error: {
        auto *holder = new QWidget(this);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(24, 24, 24, 24);
        column->addStretch(1);
        // The error text doubles as the identity, so a different error builds a new banner while
        // the same one keeps the banner in place.
        auto *banner = new ErrorBanner(QStringLiteral("Mirelo cannot read %1").arg(m_page.key()), shown.identity,
                                       QStringLiteral("Try Again"), [this] { m_page.load(true); }, holder);
        banner->setObjectName(QStringLiteral("ticketErrorBanner"));
        column->addWidget(banner, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return holder;
    }
    case Shown::Kind::loading:
        break;
    }
    // Loading gets a blank widget, as does a worktree whose path is not in the list, so follow()
    // has a widget to place in either case.
    return new QWidget(this);
}

// Session area

TicketSessionArea::TicketSessionArea(TicketPageState &page, AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (auto signal : {&TicketTabs::ticketSessionsChanged, &TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged})
        connect(&page.tabs(), signal, this, &TicketSessionArea::follow);
    // Without an open tab, the content depends on whether the details have loaded, so their
    // arrival must replace the blank widget with the start panel.
    connect(&page, &TicketPageState::detailsChanged, this, &TicketSessionArea::follow);
    follow();
}

void TicketSessionArea::follow()
{
    TicketSession *open = m_page.currentSession();
    // Three cases share this value: a session's id for an open tab, "empty" while the details are
    // not there, and the untouched monostate for the start panel. The open tab is tested first, so
    // a session shows even before the details arrive.
    std::variant<std::monostate, QString> now;
    if (open)
        now = open->id().toString();
    else if (!m_page.details())
        now = QStringLiteral("empty");
    if (m_shown == now)
        return;
    m_shown = now;
    QWidget *content = nullptr;
    if (open)
        content = new TicketSessionView(m_page, *open, this);
    else if (m_page.details())
        content = new TicketStartPanel(m_page, m_store, true, this);
    else
        content = new QWidget(this);
    if (m_content) {
        // The same swap as in the column: the returned layout item is deleted here, the old view
        // is retired separately.
        delete m_layout->replaceWidget(m_content, content);
        content->show();
        retireWidget(m_content);
    } else {
        m_layout->addWidget(content);
    }
    m_content = content;
}

#include "moc_TicketContentColumn.cpp"
