/*
 * Builds the ticket page and places its sidebar, content and details columns by hand, side by side
 * or, on a narrow page, in one stack. The constructor makes the page's state first and then the
 * steps, the background work and the runs, because the columns take references to them; the
 * destructor takes part of this apart in a set order. The area around the page asks for a height
 * by width, and placing uses the same sums, so the two have to agree. Layout requests, resizing
 * and changed settings all end in placing the columns again. Showing the page starts the
 * background work and, the first time, the load; hiding it stops the work.
 */
#include "tickets/views/TicketView.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "core/Error.h"
#include "core/UserDefaults.h"
#include "tickets/views/TicketCommitPush.h"
#include "tickets/views/TicketContentColumn.h"
#include "tickets/views/TicketPageLayout.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketPullRequestStrip.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/views/TicketStepsBar.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/EnclosingScrollArea.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/TabOrder.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "work/widgets/TicketDetailsPanel.h"
#include "work/WorkStore.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <expected>
#include <utility>

namespace v1 = mirelo::v1;

namespace {

// A rounded column of the page on the surface colour.
class Island : public QWidget
{
public:
    // Starts with an empty column without margins, so callers add to layout() at once. Where a
    // stretch factor is needed they cast it back to QVBoxLayout.
    explicit Island(QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 10, BoxLook{.fill = currentChrome().surface});
    }
};


} // namespace

TicketView::TicketView(Stores stores, QString connectionID, QString key, TicketBackgroundWork::Operations background,
                       QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
{
    // The functions handed to the state outlive this constructor, so they capture the stores' own
    // addresses and not the `stores` parameter, which ends with it.
    AppStore *store = &stores.store;
    m_state = new TicketPageState(
        TicketPageState::Stores{stores.work, stores.pins, stores.workflow, stores.account,
                                [store] { return store->folderStore().existingFolderPaths(); },
                                [connections = &stores.connections] { return connections->knowledgeConnections(); },
                [connections = &stores.connections] { return connections->slackLinked(); }},
        std::move(connectionID), std::move(key), this);
    // The state gets slackLinked as a function to ask, which cannot announce a change; this signal
    // does.
    connect(&stores.connections, &ConnectionsStore::slackChanged, m_state, &TicketPageState::slackChanged);
    m_steps = new TicketPageSteps(*m_state, stores.account, TicketStepAdvisor::gitFacts(stores.defaults), &sleepFor, this);
    // An operation the caller passed in is kept. The defaults here and below fill only the empty
    // ones.
    if (!background.readFacts) {
        // The destructor deletes the steps by hand while a copy of this function may still be
        // held, so the pointer is checked before each use.
        const QPointer<TicketPageSteps> steps(m_steps);
        background.readFacts = [steps](std::optional<QList<TicketWorktree>> worktrees) -> QCoro::Task<std::function<void()>> {
            // The advisor keeps to the newest read itself, so there is nothing left to write here.
            if (steps)
                co_await steps->readFacts(std::move(worktrees));
            co_return std::function<void()>();
        };
    }
    if (!background.refreshPullRequests) {
        // The ref comes from the state because connectionID and key were moved into it above and
        // are empty or unspecified here. It is captured by value.
        background.refreshPullRequests = [workflow = &stores.workflow, ref = m_state->ref()](QList<TicketWorktree> worktrees) {
            return workflow->pullRequests().refresh(ref, std::move(worktrees));
        };
    }
    // Has to come after both defaults, since the operations are moved away here.
    m_background = new TicketBackgroundWork(*m_state, std::move(background), this);
    m_runs = new TicketStepRuns(*m_state, *m_steps, stores.store, this);

    m_sidebarIsland = new Island(this);
    m_sidebarIsland->setObjectName(QStringLiteral("ticketSidebar"));
    m_sidebar = new TicketSidebarColumn(*m_state, *m_runs, stores.defaults, m_sidebarIsland);
    m_sidebarIsland->layout()->addWidget(m_sidebar);

    m_contentIsland = new Island(this);
    m_contentIsland->setObjectName(QStringLiteral("ticketContent"));
    // The column holds the keyboard focus from the start, so keys reach the page at once.
    m_contentIsland->setFocusPolicy(Qt::StrongFocus);
    // Made before the steps bar, which takes a reference to it. The order in which the parts are
    // added to the island is their order from top to bottom.
    m_commitPush = new TicketCommitPush(*m_state, *m_steps, *m_runs, m_contentIsland);
    m_commitPush->setObjectName(QStringLiteral("ticketCommitPush"));
    m_contentIsland->layout()->addWidget(m_commitPush);
    m_pullRequests = new TicketPullRequestsSection(*m_state, *m_runs, m_contentIsland);
    m_contentIsland->layout()->addWidget(m_pullRequests);
    m_content = new TicketContentColumn(*m_state, stores.store, m_steps, m_runs, m_contentIsland);
    // Room for the tabs, a few lines of the conversation and the composer, whatever else the column holds.
    m_content->setMinimumHeight(contentLeast);
    // The stretch gives this column the height that the parts above and below it leave.
    static_cast<QVBoxLayout *>(m_contentIsland->layout())->addWidget(m_content, 1);
    // The island is passed twice: first as the widget whose digit keys run steps, then as the
    // parent.
    m_stepsBar = new TicketStepsBar(*m_state, *m_steps, *m_runs, *m_commitPush, m_contentIsland, m_contentIsland);
    m_contentIsland->layout()->addWidget(m_stepsBar);

    m_detailsIsland = new Island(this);
    m_detailsIsland->setObjectName(QStringLiteral("ticketDetails"));
    auto *hide = new StyledButton(QStringLiteral("Hide the ticket details"), ButtonKind::toolbar, 26);
    hide->setObjectName(QStringLiteral("hideDetails"));
    hide->setSymbol(QStringLiteral("minus"));
    hide->setToolTip(QStringLiteral("Hide the ticket details"));
    // The click only writes the setting. The handler of UserDefaults::changed below hides the
    // column, so a change made elsewhere has the same effect.
    connect(hide, &QAbstractButton::clicked, this,
            [this] { m_stores.defaults.setValue(QLatin1StringView(detailsShownKey), false); });
    m_detailsIsland->layout()->addWidget(new IslandHeader(QStringLiteral("Details"), std::nullopt, hide, m_detailsIsland));
    m_detailsPanel = new TicketDetailsPanel(stores.work, stores.connections, m_state->connectionID(), m_detailsIsland);
    m_detailsPanel->setObjectName(QStringLiteral("ticketDetailsPanel"));
    static_cast<QVBoxLayout *>(m_detailsIsland->layout())->addWidget(m_detailsPanel, 1);
    connect(m_detailsPanel, &TicketDetailsPanel::reloadRequested, m_state, [state = m_state] { state->load(true); });
    connect(m_detailsPanel, &TicketDetailsPanel::moved, m_state, &TicketPageState::ticketMoved);

    m_handle = new ResizeHandle([this] { return storedDetailsWidth(); },
                                [this](double width) {
                                    // The limit is taken from the page's width at the time of the
                                    // drag. If the page gets narrower later the stored value
                                    // stays, and columnsFor fits it to the new width.
                                    const double most = TicketPageLayout::maxDetails(this->width());
                                    m_stores.defaults.setValue(QLatin1StringView(detailsWidthKey),
                                                               std::clamp(width, TicketPageLayout::detailsMinimum, most));
                                },
                                TicketPageLayout::detailsMinimum, TicketPageLayout::detailsMaximum, false, this);
    m_handle->setObjectName(QStringLiteral("detailsHandle"));

    // Both settings change the sums of heightForWidth, so the surrounding area is asked to measure
    // again before the columns are placed. Other keys are ignored.
    connect(&stores.defaults, &UserDefaults::changed, this, [this](const QString &changed) {
        if (changed == QLatin1StringView(detailsShownKey) || changed == QLatin1StringView(detailsWidthKey)) {
            updateGeometry();
            place();
        }
    });
    connect(m_state, &TicketPageState::detailsChanged, this, &TicketView::followTitle);
    connect(m_state, &TicketPageState::detailsChanged, this, &TicketView::followDetails);
    // The heading contains the connection's title, so it also follows changes of the connections.
    connect(&stores.connections, &ConnectionsStore::workChanged, this, &TicketView::followTitle);
    connect(m_state, &TicketPageState::closingChanged, this, &TicketView::followClosing);
    QSizePolicy policy = sizePolicy();
    // Without this flag a layout around the page would not ask heightForWidth, and the stack would
    // get a height that does not fit its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The signals connected above report later changes only, so the first title, details and
    // places are set here.
    followTitle();
    followDetails();
    place();
}

TicketView::~TicketView()
{
    // Comes first, as the work uses the state and the steps. A page that was hidden before has
    // already stopped it, so stop is called twice then.
    m_background->stop();
    // The steps read the page's state on every signal, so they go before it does, and the steps bar
    // and Commit & Push, which read the steps, before them.
    delete m_stepsBar;
    // Left to Qt, children go in the order they were added, which would put the state before the
    // steps. A child deleted by hand leaves its parent's list, so it is not deleted a second time.
    delete m_commitPush;
    delete m_runs;
    delete m_steps;
}

// Without a stored value the details are shown.
bool TicketView::detailsShown() const
{
    return m_stores.defaults.boolValue(QLatin1StringView(detailsShownKey), true);
}

// A missing value, one that is not a number, zero and negative values all give the default width.
// The result is not yet fitted to the page.
double TicketView::storedDetailsWidth() const
{
    bool ok = false;
    const double stored = m_stores.defaults.value(QLatin1StringView(detailsWidthKey)).toDouble(&ok);
    return ok && stored > 0 ? stored : TicketPageLayout::detailsDefault;
}

// The width of a single column is enough, because a narrow page stacks its columns. The height is
// left to heightForWidth.
QSize TicketView::minimumSizeHint() const
{
    return QSize(int(TicketPageLayout::contentMinimum), 0);
}

// A page exactly as wide as the limit still stands side by side. The limit takes the details into
// account, so hiding them can end the stacking without a resize.
bool TicketView::stacked() const
{
    return width() < TicketPageLayout::sideBySideWidth(detailsShown());
}

int TicketView::shownHeight() const
{
    // The view of the scroll area that holds the page, whatever frames it, or the page itself where it
    // stands alone: a frame around the page takes the page's own height.
    const QAbstractScrollArea *area = enclosingScrollArea(this);
    return area ? area->viewport()->height() : height();
}

namespace {

int leastHeight(const QWidget *island, int width)
{
    const QLayout *layout = island->layout();
    if (!layout)
        return island->minimumSizeHint().height();
    // Wrapped text makes the height depend on the width, and only a layout that says so is asked
    // with it; for others the width plays no part. The total figures include the layout's margins.
    return layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width) : layout->totalMinimumSize().height();
}

int preferredHeight(const QWidget *island, int width)
{
    const QLayout *layout = island->layout();
    if (!layout)
        return island->sizeHint().height();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

} // namespace

TicketView::Stack TicketView::stackFor(int width, int height) const
{
    const int gap = int(TicketPageLayout::gap);
    // A stacked column gets its preferred height, but not less than its minimum.
    const auto natural = [width](const QWidget *island) { return std::max(leastHeight(island, width), preferredHeight(island, width)); };
    Stack stack;
    stack.sidebar = natural(m_sidebarIsland);
    if (detailsShown())
        stack.details = natural(m_detailsIsland);
    const int others = stack.sidebar + gap + (stack.details > 0 ? stack.details + gap : 0);
    // With a gap of 8, a sidebar of 300 and details of 400 the others take 716. A page 1500 high
    // leaves 784 for the content; if the visible part is 900 high the content gets 900 and the
    // stack is 1616 high.
    stack.content = std::max({natural(m_contentIsland), shownHeight(), height - others});
    return stack;
}

// The widths of the side-by-side columns. Hidden details take neither a column nor a handle.
TicketView::Columns TicketView::columnsFor(int width) const
{
    using namespace TicketPageLayout;
    Columns columns;
    const bool shown = detailsShown();
    columns.details = shown ? int(detailsWidth(width, storedDetailsWidth())) : 0;
    columns.handle = shown ? int(reserved - gap) : 0;
    columns.sidebar = int(sidebarWidth);
    // The fractions were cut off above, so the content takes what is left and the parts add up to
    // the page's width. On a page too narrow for the rest it stops at 0.
    columns.content = std::max(0, width - columns.sidebar - int(gap) - columns.handle - columns.details);
    return columns;
}

int TicketView::heightForWidth(int width) const
{
    // The same test as stacked(), but for the width that is asked about, which need not be the
    // current one.
    if (width < TicketPageLayout::sideBySideWidth(detailsShown())) {
        // A height of 0 makes the leftover in stackFor negative, so it drops out of the maximum.
        // The answer then does not depend on how high the page is now, and the page can shrink
        // again.
        const Stack stack = stackFor(width, 0);
        const int gap = int(TicketPageLayout::gap);
        return stack.content + gap + stack.sidebar + (stack.details > 0 ? gap + stack.details : 0);
    }
    const Columns columns = columnsFor(width);
    // Side by side, the highest of the columns' minimums is enough; place then stretches the
    // columns to the real height.
    int height = std::max(leastHeight(m_sidebarIsland, columns.sidebar), leastHeight(m_contentIsland, columns.content));
    if (detailsShown())
        height = std::max(height, leastHeight(m_detailsIsland, columns.details));
    return height;
}

bool TicketView::event(QEvent *event)
{
    // A column whose rows grew or shrank asks its parent again; the page has no layout of its own, so
    // it passes the question on to the area that scrolls it and places the columns anew.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

// Sets geometry and visibility from the current size and settings. It keeps no state of its own,
// so it can run as often as needed.
void TicketView::place()
{
    const int height = this->height();
    const bool shown = detailsShown();
    YieldingScrollArea::setPageScrolls(this, stacked());
    // Stacking changes which column comes first, so the Tab order is set along with the places.
    orderTabs();
    if (stacked()) {
        const int gap = int(TicketPageLayout::gap);
        // Here the real height is passed, so the content column fills whatever the page has beyond
        // the stack's needs.
        const Stack stack = stackFor(width(), height);
        m_contentIsland->setGeometry(0, 0, width(), stack.content);
        m_sidebarIsland->setGeometry(0, stack.content + gap, width(), stack.sidebar);
        m_handle->setVisible(false);
        m_handle->grip()->setVisible(false);
        m_detailsIsland->setVisible(shown);
        if (shown)
            m_detailsIsland->setGeometry(0, stack.content + gap + stack.sidebar + gap, width(), stack.details);
        return;
    }
    const Columns columns = columnsFor(width());
    m_sidebarIsland->setGeometry(0, 0, columns.sidebar, height);
    m_contentIsland->setGeometry(columns.sidebar + int(TicketPageLayout::gap), 0, columns.content, height);
    m_handle->setVisible(shown);
    // place first runs in the constructor, when the page is not visible yet, and must not show the
    // grip then. showEvent calls it again once the page is visible.
    m_handle->grip()->setVisible(shown && isVisible());
    m_detailsIsland->setVisible(shown);
    if (shown) {
        m_handle->setGeometry(columns.sidebar + int(TicketPageLayout::gap) + columns.content, 0, columns.handle, height);
        // Placed from the right edge; by the sums of columnsFor this is where the handle ends.
        m_detailsIsland->setGeometry(width() - columns.details, 0, columns.details, height);
    }
}

bool TicketView::focusNextPrevChild(bool next)
{
    // Tabs and step buttons are built anew while the page is in use, so the order is renewed right
    // before the focus moves.
    orderTabs();
    return QWidget::focusNextPrevChild(next);
}

void TicketView::orderTabs()
{
    // Tab walks the columns as they show: stacked, the middle column comes first.
    const QList<QWidget *> columns = stacked() ? QList<QWidget *>{m_contentIsland, m_sidebarIsland, m_detailsIsland}
                                               : QList<QWidget *>{m_sidebarIsland, m_contentIsland, m_detailsIsland};
    QList<QWidget *> order;
    for (QWidget *column : columns) {
        // The middle column takes the focus itself, so that keys reach the page at once.
        if (column->focusPolicy() & Qt::TabFocus)
            order.append(column);
        // One flat list over the columns, so that Tab goes from the last stop of one column to the
        // first of the next.
        order += tabStopsIn(column);
    }
    chainTabs(order);
}

void TicketView::resizeEvent(QResizeEvent *)
{
    place();
}

void TicketView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Repeated here because the grip depends on the page being visible.
    place();
    m_background->start();
    m_contentIsland->setFocus();
    // The full load runs once in the page's life. Showing the page again restarts the background
    // work and takes the focus, but does not load everything again.
    if (!m_loaded) {
        m_loaded = true;
        m_state->loadAll();
    }
}

void TicketView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_background->stop();
}

void TicketView::followTitle()
{
    const QString &key = m_state->key();
    // The key stands alone until the connection is known: first "ABC-12", then "ABC-12 · Work".
    // The subtitle stays empty until the details have arrived.
    QString title = key;
    if (const std::optional<v1::Connection> connection = m_stores.connections.workConnection(m_state->connectionID()))
        title = key + QStringLiteral(" \u00B7 ") + connectionTitle(*connection);
    const QString subtitle = m_state->details() ? QString::fromStdString(m_state->details()->ticket().summary()) : QString();
    m_heading.setTitle(PageTitle{title, subtitle});
}

void TicketView::followDetails()
{
    m_detailsPanel->setTicket(m_state->key(), m_state->details(), m_state->detailsError());
}

// Opens and closes the sheet after the state's closing flag. The sheet's buttons in turn act on
// the state, so this can be called again while the sheet is still up.
void TicketView::followClosing()
{
    if (!m_state->closing()) {
        // A sheet whose confirmation runs closes itself once it is done.
        if (ConfirmSheet *sheet = std::exchange(m_closeSheet, nullptr); sheet && !sheet->busy())
            sheet->close();
        return;
    }
    // The sheet is already open, so a repeated signal does not put a second one over it.
    if (m_closeSheet)
        return;
    ConfirmRequest request;
    request.title = m_state->closeTitle();
    request.message = m_state->closeMessage();
    request.confirm = QStringLiteral("Close Tab");
    request.destructive = true;
    // The sheet runs this later as a coroutine, when the state may already be gone.
    const QPointer<TicketPageState> state(m_state);
    request.perform = [state]() -> QCoro::Task<std::expected<void, Error>> {
        if (state)
            state->confirmClose();
        // confirmClose gives nothing back to pass on, so to the sheet the confirmation ends in
        // success.
        co_return {};
    };
    m_closeSheet = new ConfirmSheet(std::move(request), this);
    m_closeSheet->setObjectName(QStringLiteral("closeTabSheet"));
    // Runs however the sheet ends, after a confirmation too, so cancelClose is also called when
    // the close was already confirmed.
    connect(m_closeSheet, &QDialog::finished, this, [this] {
        // Cleared before cancelClose, so that a closingChanged it sends finds no sheet to close
        // again.
        m_closeSheet = nullptr;
        m_state->cancelClose();
    });
    m_closeSheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the page goes on working and the answer comes
    // through perform and finished.
    m_closeSheet->open();
}

#include "moc_TicketView.cpp"
