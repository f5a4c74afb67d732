/*
 * Shows one tracked repository: a header, and under it a single content widget that is rebuilt
 * whenever its data changes. Data flows one way: the load coroutines ask the stores, the stores'
 * signals lead to render(), and render() picks the content from the tracked entry, the last error
 * and the lists held. Reviews are the exception, being kept in the page itself and read after the
 * pull requests. The coroutines may resume after the page is gone, so they check a guarded pointer
 * before they touch a member again.
 */
#include "repositories/RepositoryView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "connections/PullRequestsStore.h"
#include "core/ExternalUrl.h"
#include "repositories/RepositoryTexts.h"
#include "review/api/ReviewAPI.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/StackingRow.h"
#include "ui/Rules.h"
#include "ui/ScrollingColumn.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "repositories/CommitRow.h"
#include "repositories/CommitSheet.h"
#include "connections/widgets/TrackedRepositorySheets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// A commit row made clickable as a whole, with the hover fill of a list row.
class CommitListButton : public QAbstractButton
{
public:
    // The row becomes a child of the button and shows the text; the button itself draws no label,
    // so the name is given for accessibility.
    CommitListButton(QWidget *row, const QString &name)
    {
        setObjectName(QStringLiteral("commitListButton"));
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 0, 16, 0);
        layout->addWidget(row);
        // With this attribute Qt repaints the button when the pointer enters or leaves, which the
        // hover fill in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The base class leaves painting to its subclasses, so without the pointer over it the
        // button draws nothing and the row stands on the page's own background.
        if (underMouse())
            QPainter(this).fillRect(rect(), currentChrome().hover);
    }
};

// `content` in the middle of the area, as wide as it may be up to its maximum width.
QWidget *centredInArea(QWidget *content, const QMargins &margins = {})
{
    // The stretches above, below and at both sides share what the content leaves. A notice of at
    // most 420 in an inner width of 1000 gets its 420, with about 290 on each side.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(margins);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The content takes the width first: a wrapping text laid out at its narrowest would run long.
    row->addWidget(content, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return box;
}

// A message in the area under the header: 13 points in ink2, lines centred, at most 420 wide.
QWidget *areaNotice(const QString &text)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    label->setObjectName(QStringLiteral("repositoryNotice"));
    label->setAlignment(Qt::AlignHCenter);
    label->setMaximumWidth(420);
    return centredInArea(label, QMargins(24, 24, 24, 24));
}

// A plain list without a background of its own that scrolls up and down.
QScrollArea *plainRepositoryList(QVBoxLayout *&rows)
{
    auto *content = new QWidget;
    // The layout goes back to the caller, which adds its rows to it and ends with a stretch, so
    // that a short list stays at the top instead of spreading over the height.
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    return plainScrollArea(content);
}

} // namespace

// Builds the header and an empty area, connects the stores, then draws what the stores already
// hold before asking for newer data. The key is moved into m_key, so the labels are made from the
// member and not from the parameter.
RepositoryView::RepositoryView(Stores stores, RepoKey key, QWidget *parent)
    : SurfacePage(parent)
    , m_stores(stores)
    , m_key(std::move(key))
    , m_header(new QWidget)
    , m_name(new ThemedLabel(QString(), MireloFont::mono(14, QFont::Medium), &ChromeColors<QColor>::ink, false))
    , m_counts(new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false))
    , m_picker(new CapsuleSegments(QStringLiteral("Show"),
                                   {SegmentOption{false, ConnectionLabels::changeRequests(m_key.provider, true), {}},
                                    SegmentOption{true, QStringLiteral("Commits"), {}}}))
    , m_hostLink(new LinkButton(QStringLiteral("Open on ") + ConnectionLabels::provider(m_key.provider)))
    , m_refresh(new StyledButton(QStringLiteral("Refresh"), ButtonKind::toolbar, 28))
    , m_headerRule(new Rule(Qt::Horizontal))
    , m_area(new QVBoxLayout)
{
    setObjectName(QStringLiteral("repositoryView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header->setObjectName(QStringLiteral("repositoryHeader"));
    m_header->setMinimumHeight(46);
    auto *title = new QWidget;
    auto *titleLine = new QHBoxLayout(title);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(10);
    m_name->setObjectName(QStringLiteral("repositoryName"));
    titleLine->addWidget(m_name);
    m_counts->setObjectName(QStringLiteral("repositoryCounts"));
    titleLine->addWidget(m_counts);
    titleLine->addStretch(1);
    auto *controls = new QWidget;
    auto *header = new QHBoxLayout(controls);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addStretch(1);
    // False stands for the pull requests and true for the commits, as in the picker's options. The
    // selection is set before the signal is connected, so building the page does not call
    // setShowsCommits().
    m_picker->setSelection(false);
    connect(m_picker, &CapsuleSegments::selectionChanged, this,
            [this](const QVariant &value) { setShowsCommits(value.toBool()); });
    header->addWidget(m_picker);
    m_hostLink->setObjectName(QStringLiteral("repositoryHostLink"));
    m_hostLink->setFont(MireloFont::ui(12));
    connect(m_hostLink, &QAbstractButton::clicked, this, [this] {
        // The entry is looked up at the click, so the link follows a changed URL, and a click does
        // nothing once the repository is no longer tracked.
        if (const std::optional<v1::TrackedRepository> entry = tracked())
            openExternalUrl(QString::fromStdString(entry->repository().url()), this);
    });
    header->addWidget(m_hostLink);
    m_refresh->setObjectName(QStringLiteral("repositoryRefresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { reload(); });
    header->addWidget(m_refresh);
    // In a narrow page the controls go under the name rather than pushing the page wider than its area.
    auto *rows = new QVBoxLayout(m_header);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->addWidget(new StackingRow(title, controls, 10));
    column->addWidget(m_header);
    column->addWidget(m_headerRule);
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->setSpacing(0);
    column->addLayout(m_area, 1);

    ConnectionsStore &connections = m_stores.connections;
    connect(&connections, &ConnectionsStore::trackedChanged, this, &RepositoryView::followTracked);
    // Each list is built again only when its own data changes, so that the shown one keeps its scroll position.
    connect(&connections.pullRequestsStore(), &PullRequestsStore::pullRequestsChanged, this, [this] { renderList(false); });
    connect(&connections.pullRequestsStore(), &PullRequestsStore::commitsChanged, this, [this] { renderList(true); });
    connect(&connections, &ConnectionsStore::connectionsChanged, this, &RepositoryView::render);
    followTheme(this);

    // The state is noted before reload(), so a trackedChanged that brings the same state does not
    // start a second load. If the entry is not known yet, its later arrival counts as a change,
    // and followTracked() loads then.
    const std::optional<v1::TrackedRepository> entry = tracked();
    m_trackedState = entry ? std::optional(int(entry->state())) : std::nullopt;
    render();
    reload();
}

std::optional<v1::TrackedRepository> RepositoryView::tracked() const
{
    // The result is a copy, so it stays valid when the store replaces its list; callers look it up
    // anew after a wait.
    return RepositoryTexts::trackedEntry(m_stores.connections.tracked(), m_key);
}

// Picks what the area shows, in order of precedence: the tracked state first, then an error, then
// the chosen list. A lost access therefore hides lists that are still held, and an error hides an
// older list.
RepositoryView::Content RepositoryView::content() const
{
    const std::optional<v1::TrackedRepository> entry = tracked();
    if (!entry)
        return Content::notTracked;
    switch (int(entry->state())) {
    case v1::TRACKED_STATE_NO_ACCESS: return Content::noAccess;
    case v1::TRACKED_STATE_NOT_LINKED: return Content::notLinked;
    case v1::TRACKED_STATE_NOT_CONNECTED: return Content::notConnected;
    case v1::TRACKED_STATE_UNAVAILABLE: return Content::unavailable;
    // A readable repository goes on to the lists, and so does a state not named above.
    default: break;
    }
    if (m_error)
        return Content::error;
    const PullRequestsStore &lists = m_stores.connections.pullRequestsStore();
    if (m_showsCommits) {
        // A missing key means that no answer has arrived, which shows the spinner; a key with an
        // empty answer means that there are no commits. The pull requests below follow the same
        // rule.
        const auto commits = lists.commits().constFind(m_key);
        if (commits == lists.commits().cend())
            return Content::loading;
        return commits->commits().empty() ? Content::noCommits : Content::commits;
    }
    const auto pullRequests = lists.pullRequests().constFind(m_key);
    if (pullRequests == lists.pullRequests().cend())
        return Content::loading;
    return pullRequests->empty() ? Content::noPullRequests : Content::pullRequests;
}

void RepositoryView::setShowsCommits(bool commits)
{
    // A repeated choice neither redraws nor loads. The member is set before the picker, so a
    // selectionChanged that came back from setSelection() would stop here.
    if (m_showsCommits == commits)
        return;
    m_showsCommits = commits;
    m_picker->setSelection(commits);
    // Drawing first shows the list already held, or the spinner, while load() asks for a fresh
    // one.
    render();
    load();
}

// Loads the list that is shown now and, after the pull requests, their reviews. A success draws
// nothing here, as the new list reaches the page through the store's change signals; a failure is
// kept in m_error and drawn.
QCoro::Task<> RepositoryView::load()
{
    const std::optional<v1::TrackedRepository> entry = tracked();
    // Without readable access there is no list to ask for, and content() has a panel for the
    // state.
    if (!entry || entry->state() != v1::TRACKED_STATE_READABLE)
        co_return;
    // The old error would hide the list or the spinner during the new attempt, so it is cleared
    // and the area redrawn before the wait.
    if (m_error) {
        m_error.reset();
        render();
    }
    // The user may switch lists during the wait, so the one asked for is remembered and compared
    // with m_showsCommits afterwards.
    const bool commits = m_showsCommits;
    // The page can be destroyed while the request runs. The guard shows that on resuming, and the
    // key is a copy that does not depend on the page.
    const QPointer<RepositoryView> self(this);
    ConnectionsStore *connections = &m_stores.connections;
    const RepoKey key = m_key;
    std::expected<void, ServerError> loaded;
    if (commits) {
        auto loading = connections->pullRequestsStore().loadCommits(key);
        loaded = co_await std::move(loading);
    } else {
        auto loading = connections->pullRequestsStore().loadPullRequests(key);
        loaded = co_await std::move(loading);
    }
    // This test has to come before any use of a member, since the coroutine goes on even when the
    // page has been deleted.
    if (!self)
        co_return;
    if (!loaded) {
        // A failure of the list the user has left is dropped without a trace.
        if (m_showsCommits != commits)
            co_return;
        m_error = loaded.error().message;
        // This reason means that the user's own account has to be linked first, so the prompt is
        // asked for in addition to the error text.
        if (loaded.error().reason == QStringLiteral("link_required"))
            connections->promptLink(key.provider);
        render();
        co_return;
    }
    // The commit list shows no reviews, so they are read with the pull requests alone.
    if (!commits)
        co_await loadReviews();
}

// Walks through the answers of ListReviews one after another and replaces m_reviews when the walk
// ends. A failure shows no error: the rows keep the review states they had.
QCoro::Task<> RepositoryView::loadReviews()
{
    const std::optional<v1::TrackedRepository> entry = tracked();
    if (!entry)
        co_return;
    // The name and the provider are copied before the first wait, so every request of the walk
    // asks for the same repository.
    const std::string name = entry->repository().full_name();
    const v1::Provider provider = m_key.provider;
    const QPointer<RepositoryView> self(this);
    const ReviewAPI api(&m_stores.account);
    // The reviews gather in a local table, so a redraw during the walk does not show a half-read
    // set.
    QHash<qint64, v1::Review> found;
    std::string token;
    for (;;) {
        v1::ListReviewsRequest request;
        // The token is empty in the first request and afterwards the one that the last answer
        // gave.
        request.set_page_token(token);
        request.set_repository(name);
        request.set_reading_started(false);
        auto asking = api.listReviews(std::move(request));
        const auto answer = co_await std::move(asking);
        // A failure keeps the reviews the page had, and drops the pages read so far.
        if (!self || !answer)
            co_return;
        // The request names the repository but not its provider, so a repository of the same name
        // elsewhere could add its reviews; takeReviews() drops those.
        RepositoryTexts::takeReviews(found, *answer, provider);
        // A server that hands back the token it was sent would keep the walk going for ever.
        if (answer->next_page_token().empty() || answer->next_page_token() == token)
            break;
        token = answer->next_page_token();
    }
    // The rows were built with the earlier reviews, so the pull request list is built again to
    // turn "Start Review…" into "Resume" where a review was found. With the commits shown nothing
    // is redrawn.
    m_reviews = std::move(found);
    renderList(false);
}

// Waits for the connections to be refreshed before loading. load() reads the tracked state at its
// start, so without the wait it would still see the old one, such as unavailable, and return
// without asking.
QCoro::Task<> RepositoryView::refreshThenLoad()
{
    const QPointer<RepositoryView> self(this);
    auto refreshing = m_stores.connections.refresh();
    co_await std::move(refreshing);
    if (self)
        co_await load();
}

// Starts both requests without waiting for either. A QCoro task runs from the call on and
// continues when its result is dropped, so the button does not block; a state that the refresh
// changes reaches load() through followTracked().
void RepositoryView::reload()
{
    m_stores.connections.refreshTracked();
    load();
}

// Redraws on every change, since the name or the count may differ, but loads on a change of state
// alone. From unavailable to readable it loads; from 3 to 4 open pull requests it just redraws.
void RepositoryView::followTracked()
{
    const std::optional<v1::TrackedRepository> entry = tracked();
    const std::optional<int> state = entry ? std::optional(int(entry->state())) : std::nullopt;
    render();
    if (state != m_trackedState) {
        // The new state is stored before load() runs, so a further signal with the same state does
        // not load again.
        m_trackedState = state;
        load();
    }
}

void RepositoryView::renderList(bool commits)
{
    // A change to the hidden list needs no drawing now: setShowsCommits() renders from the store
    // when the user switches to it.
    if (m_showsCommits == commits)
        render();
}

// Rebuilds the header texts and replaces the whole content widget. The new content starts at its
// top, so callers avoid needless calls to keep the scroll position.
void RepositoryView::render()
{
    const std::optional<v1::TrackedRepository> entry = tracked();
    renderHeader(entry);
    // The content is chosen from the same tracked list as the entry above, with no wait between,
    // so a content that needs an entry gets one.
    const Content shown = content();
    // The old content may hold the button whose click led here: it goes once the click is over.
    if (m_content) {
        m_area->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = buildContent(shown, entry);
    m_area->addWidget(m_content, 1);
    const bool appeared = shown != m_shown;
    // m_shown is updated before the prompt, so a render() that the prompt may set off finds the
    // panel already shown and does not ask again.
    m_shown = shown;
    // The panel asks once each time it appears; the store decides whether a prompt is due.
    if (appeared && shown == Content::notLinked)
        m_stores.connections.promptLink(m_key.provider);
}

// Without an entry the header is hidden, but the page heading still gets a title, "Repository"
// with the provider.
void RepositoryView::renderHeader(const std::optional<v1::TrackedRepository> &entry)
{
    const QString provider = ConnectionLabels::provider(m_key.provider);
    m_header->setVisible(entry.has_value());
    m_headerRule->setVisible(entry.has_value());
    const QString name = entry ? QString::fromStdString(entry->repository().full_name()) : QString();
    m_heading.setTitle(PageTitle{entry ? name : QStringLiteral("Repository"), provider});
    if (!entry)
        return;
    m_name->setText(name);
    m_counts->setText(RepositoryTexts::headerLine(m_key.provider, entry->open_pull_requests()));
    // The link is hidden when the URL is not one that openExternalUrl() would be given a usable
    // address for, as with an empty one.
    m_hostLink->setVisible(!openableExternalUrl(QString::fromStdString(entry->repository().url())).isEmpty());
}

// Builds a new widget for the given content, which render() then owns through the area's layout.
// The entry is empty for notTracked, so that case must not read it; noAccess does, as content()
// returns it for a tracked repository alone.
QWidget *RepositoryView::buildContent(Content content, const std::optional<v1::TrackedRepository> &entry)
{
    const v1::Provider provider = m_key.provider;
    const QString name = ConnectionLabels::provider(provider);
    switch (content) {
    case Content::notTracked: return areaNotice(QStringLiteral("This repository is no longer tracked."));
    case Content::noAccess: return noAccessPanel(*entry);
    case Content::notLinked: {
        auto *link = new StyledButton(QStringLiteral("Link at %1…").arg(name), ButtonKind::primary, 28);
        ConnectionsStore *connections = &m_stores.connections;
        connect(link, &QAbstractButton::clicked, this, [connections, provider] { connections->link(provider, QString()); });
        return centredInArea(new EmptyStateView(
                           QStringLiteral("Link your %1 account").arg(name),
                           QStringLiteral("Mirelo shows you only the repositories that your own %1 account can read.").arg(name),
                           {link}),
                       QMargins(24, 24, 24, 24));
    }
    case Content::notConnected:
        return areaNotice(
            QStringLiteral("%1 is not connected to this workspace. Existing reviews keep their classifications.").arg(name));
    case Content::unavailable: {
        auto *again = new StyledButton(QStringLiteral("Try Again"), ButtonKind::secondary, 28);
        // The state has to be asked for again before a list can be loaded, so this waits for the
        // refresh instead of calling reload().
        connect(again, &QAbstractButton::clicked, this, [this] { refreshThenLoad(); });
        return centredInArea(new EmptyStateView(QStringLiteral("%1 did not respond").arg(name),
                                          QStringLiteral("Mirelo keeps the last answer about your access until %1 answers "
                                                         "again. Try again in a few minutes.")
                                              .arg(name),
                                          {again}),
                       QMargins(24, 24, 24, 24));
    }
    case Content::error: return areaNotice(m_error.value_or(QString()));
    case Content::loading: {
        auto *spinner = new BusySpinner;
        spinner->setObjectName(QStringLiteral("repositoryLoading"));
        return centredInArea(spinner);
    }
    case Content::noCommits: return areaNotice(QStringLiteral("This repository has no commits."));
    case Content::commits: return commitList();
    case Content::noPullRequests:
        return areaNotice(QStringLiteral("No open %1.").arg(ConnectionLabels::changeRequests(provider)));
    case Content::pullRequests: return pullRequestList();
    }
    // A new Content value needs a case above, since reaching this line is undefined behaviour.
    Q_UNREACHABLE();
    return nullptr;
}

QWidget *RepositoryView::noAccessPanel(const v1::TrackedRepository &entry)
{
    const QString provider = ConnectionLabels::provider(m_key.provider);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("noAccessPanel"));
    panel->setMaximumWidth(460);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SymbolMark(QStringLiteral("lock"), 24, &ChromeColors<QColor>::muted), 0, Qt::AlignHCenter);
    auto *headline = new ThemedLabel(QStringLiteral("Your %1 account can no longer read this repository").arg(provider),
                                     MireloFont::semibold14(), &ChromeColors<QColor>::ink, true);
    headline->setAlignment(Qt::AlignHCenter);
    column->addWidget(headline);
    auto *message = new ThemedLabel(
        RepositoryTexts::noAccessMessage(m_key.provider, m_stores.connections.connection(m_key.provider)),
        MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    message->setObjectName(QStringLiteral("noAccessMessage"));
    message->setAlignment(Qt::AlignHCenter);
    column->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *untrackButton = new StyledButton(QStringLiteral("Untrack…"), ButtonKind::secondary, 28);
    // The name is copied for the click, because the entry is a reference that ends with the
    // render() call that built the panel.
    const QString name = QString::fromStdString(entry.repository().full_name());
    connect(untrackButton, &QAbstractButton::clicked, this, [this, name] { untrack(name); });
    buttons->addWidget(untrackButton);
    auto *again = new StyledButton(QStringLiteral("Check Again"), ButtonKind::primary, 28);
    connect(again, &QAbstractButton::clicked, this, [this] { refreshThenLoad(); });
    buttons->addWidget(again);
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);
    return centredInArea(panel, QMargins(24, 24, 24, 24));
}

QWidget *RepositoryView::pullRequestList()
{
    QVBoxLayout *rows = nullptr;
    QScrollArea *list = plainRepositoryList(rows);
    list->setObjectName(QStringLiteral("pullRequestList"));
    // value() gives a copy, which this reference keeps alive to the end of the function. Nothing
    // that lasts longer, such as a click handler, may point into it.
    const std::vector<v1::PullRequest> &pullRequests =
        m_stores.connections.pullRequestsStore().pullRequests().value(m_key);
    for (const v1::PullRequest &pullRequest : pullRequests) {
        // Comparing addresses finds the first element, so rules stand between the rows alone: 3
        // pull requests get 2 rules.
        if (&pullRequest != &pullRequests.front())
            rows->addWidget(new Rule(Qt::Horizontal));
        rows->addWidget(pullRequestRow(pullRequest));
    }
    rows->addStretch(1);
    return list;
}

QWidget *RepositoryView::pullRequestRow(const v1::PullRequest &pullRequest)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("pullRequestRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 16, 6);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *title = new ElidedLabel(QString::fromStdString(pullRequest.title()), MireloFont::semibold13(),
                                  &ChromeColors<QColor>::ink, Qt::ElideRight);
    title->setObjectName(QStringLiteral("pullRequestTitle"));
    first->addWidget(title, 0, Qt::AlignBaseline);
    first->addWidget(new ThemedLabel(QStringLiteral("#%1").arg(pullRequest.number()), MireloFont::mono(11, QFont::Medium),
                                     &ChromeColors<QColor>::muted, false),
                     0, Qt::AlignBaseline);
    if (pullRequest.draft())
        first->addWidget(new Chip(QStringLiteral("Draft"), [] { return currentChrome().chips.context; }, false));
    first->addStretch(1);
    texts->addLayout(first);
    // Until loadReviews() has finished, a pull request without a known review reads "not reviewed"
    // and offers a new start.
    const auto review = m_reviews.constFind(qint64(pullRequest.number()));
    // The pointer leads into m_reviews and is used while the row is being built; the button below
    // takes a copy of the id, as a later walk replaces the table.
    const v1::Review *found = review == m_reviews.cend() ? nullptr : &*review;
    auto *status = new ThemedLabel(QStringLiteral("@%1 \u00B7 %2")
                                       .arg(QString::fromStdString(pullRequest.author()), RepositoryTexts::reviewStatus(found)),
                                   MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    status->setObjectName(QStringLiteral("pullRequestStatus"));
    texts->addWidget(status);
    line->addLayout(texts, 1);
    if (found) {
        auto *resume = new StyledButton(QStringLiteral("Resume"), ButtonKind::secondary, 28);
        AppStore *app = &m_stores.app;
        const QString id = QString::fromStdString(found->id());
        const v1::Provider provider = m_key.provider;
        connect(resume, &QAbstractButton::clicked, this, [app, id, provider] { app->reviewStore().openReview(id, provider); });
        line->addWidget(resume);
    } else {
        auto *start = new StyledButton(QStringLiteral("Start Review…"), ButtonKind::secondary, 28);
        // The pull request is captured as a copy, since the list it comes from is gone by the time
        // of the click. Setting the choice hands the start of the review over to the review store.
        connect(start, &QAbstractButton::clicked, this, [this, pullRequest] {
            m_stores.app.reviewStore().setPullRequestChoice(PullRequestChoice{.repository = m_key, .pullRequest = pullRequest});
        });
        line->addWidget(start);
    }
    return row;
}

QWidget *RepositoryView::commitList()
{
    QVBoxLayout *rows = nullptr;
    QScrollArea *list = plainRepositoryList(rows);
    list->setObjectName(QStringLiteral("commitList"));
    // One time is taken for the whole list, so the rows are all measured from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const v1::ListCommitsResponse answer = m_stores.connections.pullRequestsStore().commits().value(m_key);
    for (const v1::Commit &commit : answer.commits()) {
        if (&commit != &answer.commits().at(0))
            rows->addWidget(new Rule(Qt::Horizontal));
        auto *row = new CommitRow(commit, now);
        auto *button = new CommitListButton(row, row->title());
        // The click handler keeps its own copy of the hash, because the answer it comes from ends
        // with this function.
        const QString sha = QString::fromStdString(commit.sha());
        connect(button, &QAbstractButton::clicked, this, [this, sha] { openCommit(sha); });
        rows->addWidget(button);
    }
    rows->addStretch(1);
    return list;
}

void RepositoryView::openCommit(const QString &sha)
{
    // A click while a commit sheet is held does nothing, so a double click does not open two.
    if (m_openCommit)
        return;
    m_openCommit = new CommitSheet(CommitChoice{m_key, sha}, &m_stores.connections, this);
    m_openCommit->setAttribute(Qt::WA_DeleteOnClose);
    m_openCommit->open();
}

void RepositoryView::untrack(const QString &name)
{
    // One sheet at a time, as for the commits. The button opens the sheet and leaves the
    // untracking to it.
    if (m_untracking)
        return;
    m_untracking = new UntrackSheet(m_stores.connections, UntrackChoice{m_key, name}, this);
    m_untracking->setAttribute(Qt::WA_DeleteOnClose);
    m_untracking->open();
}

#include "moc_RepositoryView.cpp"
