/*
 * Turns the state of the stores into one visible page. Store signals, the picker, the filter and
 * finished coroutines all end in showArea, which picks a state box or the list from the
 * connection, m_errors and m_lists. The loading coroutines hold a QPointer to the sheet and test
 * it after every wait, because the sheet can be destroyed while they are suspended. Track swaps
 * the chooser for the progress view, and from then on a set m_progress makes showArea return at
 * once. The presenter opens and closes the sheet by comparing the connect flow's step with the
 * sheet it holds.
 */
#include "tracking/views/TrackSheet.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "connections/PullRequestsStore.h"
#include "tracking/CloneMap.h"
#include "tracking/TrackRun.h"
#include "tracking/views/TrackListModel.h"
#include "tracking/views/TrackProgressView.h"
#include "tracking/views/TrackSheetParts.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// The fallback is worded to fit inside a sentence, as in "Other members of the workspace choose
// their own."
QString workspaceOf(const AccountStore &account)
{
    const Account *signedIn = account.account();
    if (signedIn && signedIn->workspaceName)
        return *signedIn->workspaceName;
    return QStringLiteral("the workspace");
}

} // namespace

TrackSheet::TrackSheet(AccountStore &account, ConnectionsStore &connections, QStringList folders,
                       std::optional<TrackOffer> offer, QWidget *parent)
    : QDialog(parent)
    , m_account(account)
    , m_connections(connections)
    , m_offer(std::move(offer))
{
    setObjectName(QStringLiteral("trackSheet"));
    setWindowTitle(QStringLiteral("Mirelo"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 620);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_chooser = new QWidget;
    auto *column = new QVBoxLayout(m_chooser);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 22, 24, 12);
    header->setSpacing(8);
    header->addWidget(new ThemedLabel(QStringLiteral("Choose repositories to track"), MireloFont::ui(16, QFont::DemiBold),
                                      &ChromeColors<QColor>::ink, false));
    header->addWidget(new ThemedLabel(QStringLiteral("Tracked repositories appear in your sidebar, and their open pull "
                                                     "requests appear in your review list. This choice is yours only. "
                                                     "Other members of %1 choose their own.")
                                          .arg(workspaceOf(account)),
                                      MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    QList<SegmentOption> segments;
    // No list is loaded yet, so the segments start without a count; showArea sets their text again
    // once there is one.
    for (const v1::Provider provider : TrackChoice::codeHosts)
        segments.append(SegmentOption{int(provider), TrackChoice::segmentText(provider, std::nullopt), {}});
    m_picker = new CapsuleSegments(QStringLiteral("Provider"), segments);
    m_picker->setFixedWidth(340);
    // An offer fixes the tab to its own provider, so the picker can't be used then.
    m_picker->setEnabled(!m_offer);
    connect(m_picker, &CapsuleSegments::selectionChanged, this,
            [this](const QVariant &value) { setProvider(v1::Provider(value.toInt())); });
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(QStringLiteral("Filter repositories"));
    m_filter->setFixedWidth(220);
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, &TrackSheet::setFilter);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_picker);
    controls->addStretch(1);
    controls->addWidget(m_filter);
    header->addLayout(controls);
    column->addLayout(header);

    m_area = new QWidget;
    m_area->setObjectName(QStringLiteral("trackListArea"));
    m_areaColumn = new QVBoxLayout(m_area);
    m_areaColumn->setContentsMargins(0, 0, 0, 0);
    m_areaColumn->setSpacing(0);
    column->addWidget(m_area, 1);

    // The list, with the line of an empty tab above it and the help block below.
    m_listPage = new QWidget;
    auto *listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(24, 0, 24, 16);
    listColumn->setSpacing(10);
    m_emptyLine = new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::muted, true);
    listColumn->addWidget(m_emptyLine);
    m_model = new TrackListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("trackList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TrackListDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A filter that leaves 100,000 rows has them laid out a batch at a time between frames rather than
    // all before the next one.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(TrackListModel::layoutBatch);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    listColumn->addWidget(m_list, 1);
    // Rows ask for their pull requests as they come into view: when the list scrolls or grows.
    m_list->viewport()->installEventFilter(this);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &TrackSheet::loadPullRequests);
    // The model already shows the edited ticks, so only the footer follows. Calling showArea here
    // would rebuild all the groups on each tick.
    connect(m_model, &TrackListModel::selectionEdited, this, [this](const QSet<RepoKey> &selected) {
        m_selected = selected;
        showFooter();
    });
    auto *help = new QVBoxLayout;
    help->setSpacing(6);
    help->addWidget(new SectionLabel(QStringLiteral("Missing a repository?")));
    // The note is made anew for each provider's text.
    m_helpColumn = new QVBoxLayout;
    m_helpColumn->setContentsMargins(0, 0, 0, 0);
    help->addLayout(m_helpColumn);
    auto *link = new LinkButton(QStringLiteral("Change the app's repositories at GitHub"));
    // The connection is looked up at the click, so the address opened is the current one and not
    // the one from when the sheet was built.
    connect(link, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<v1::Connection> github = m_connections.connection(v1::PROVIDER_GITHUB))
            openExternalUrl(QString::fromStdString(github->manage_url()), this);
    });
    m_helpLink = link;
    help->addWidget(link, 0, Qt::AlignLeft);
    listColumn->addLayout(help);
    m_areaColumn->addWidget(m_listPage);

    auto *footer = new StripBar;
    m_count = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
    m_count->setObjectName(QStringLiteral("trackCount"));
    m_skip = new StyledButton(QStringLiteral("Skip for Now"), ButtonKind::secondary);
    m_track = new StyledButton(QString(), ButtonKind::primary, 28);
    m_track->setObjectName(QStringLiteral("trackButton"));
    footer->row()->addWidget(m_count);
    footer->row()->addStretch(1);
    footer->row()->addWidget(m_skip);
    footer->row()->addWidget(m_track);
    connect(m_skip, &QAbstractButton::clicked, this, &TrackSheet::reject);
    connect(m_track, &QAbstractButton::clicked, this, &TrackSheet::track);
    column->addWidget(footer);
    frame->addWidget(m_chooser);

    connect(&connections, &ConnectionsStore::connectionsChanged, this, &TrackSheet::followConnections);
    // The rows draw from a snapshot of facts taken in showList, so a change of tracked
    // repositories or pull requests has to rebuild the list to become visible.
    connect(&connections, &ConnectionsStore::trackedChanged, this, &TrackSheet::showArea);
    connect(&connections.pullRequestsStore(), &PullRequestsStore::pullRequestsChanged, this, &TrackSheet::showArea);
    followTheme(this);

    // The first tab: the offer's provider, else the first linked one.
    m_linked = linkedProviders();
    if (m_offer)
        m_provider = m_offer->provider;
    else if (!m_linked.empty())
        m_provider = m_linked.front();
    // m_provider is set before the picker, so a selectionChanged raised by this call finds nothing
    // to change in setProvider.
    m_picker->setSelection(int(m_provider));
    showArea();
    showFooter();
    // The two coroutines start last. A QCoro task runs at once up to its first suspension, and
    // loadRepositories calls showArea before it waits, which needs the widgets above to exist.
    buildClones(std::move(folders));
    loadLinked(m_loading);
}

// Tells a loadLinked that is still suspended to start no further provider. It tests its QPointer
// before it reads any member, as the sheet is gone when it resumes.
TrackSheet::~TrackSheet()
{
    m_loading.cancel();
}

// The result follows the order of codeHosts, so its front is the leftmost linked tab, and two
// calls with the same links compare equal, which followConnections relies on.
std::vector<v1::Provider> TrackSheet::linkedProviders() const
{
    std::vector<v1::Provider> linked;
    for (const v1::Provider provider : TrackChoice::codeHosts) {
        const std::optional<v1::Connection> connection = m_connections.connection(provider);
        if (connection && connection->link_state() == v1::LINK_STATE_LINKED)
            linked.push_back(provider);
    }
    return linked;
}

// Storing the provider before moving the picker ends the round trip: a selectionChanged from
// setSelection comes back here, finds the same value and returns.
void TrackSheet::setProvider(v1::Provider provider)
{
    if (m_provider == provider)
        return;
    m_provider = provider;
    m_picker->setSelection(int(provider));
    showArea();
}

// Serves both typing and callers. The text is stored before the field is written, so the
// textChanged that follows returns at the first test. The field is left alone when it already
// holds the text, which keeps the cursor in place while the user types.
void TrackSheet::setFilter(const QString &filter)
{
    if (m_filterText == filter)
        return;
    m_filterText = filter;
    if (m_filter->text() != filter)
        m_filter->setText(filter);
    showArea();
}

// Replaces the ticks from outside the model. If a state box is showing, the set waits in
// m_selected and reaches the model with the next showList.
void TrackSheet::setSelected(QSet<RepoKey> selected)
{
    m_selected = std::move(selected);
    showArea();
    showFooter();
}

// Until the map arrives the rows are built with no clones; the showArea at the end gives them
// their matches. If Track was pressed meanwhile, the map is still stored but nothing is redrawn.
QCoro::Task<> TrackSheet::buildClones(QStringList folders)
{
    const QPointer<TrackSheet> alive(this);
    QHash<QString, QString> clones = co_await CloneMap::build(std::move(folders));
    if (!alive)
        co_return;
    m_clones = std::move(clones);
    m_clonesBuilt = true;
    showArea();
}

// Loads one provider after the other, in tab order. The token is tested between providers, so a
// request already under way still finishes and stores its result.
QCoro::Task<> TrackSheet::loadLinked(CancellationToken cancel)
{
    const QPointer<TrackSheet> alive(this);
    for (const v1::Provider provider : TrackChoice::codeHosts) {
        if (!alive || cancel.isCancelled())
            co_return;
        // A provider with a list or an error is passed over. With GitHub loaded and GitLab newly
        // linked, only GitLab is asked. A failed provider is therefore not retried here but by the
        // banner's Try Again, which calls loadRepositories directly.
        if (!std::ranges::count(m_linked, provider) || m_lists.contains(provider) || m_errors.contains(provider))
            continue;
        co_await loadRepositories(provider);
    }
}

QCoro::Task<> TrackSheet::loadRepositories(v1::Provider provider)
{
    const QPointer<TrackSheet> alive(this);
    // The old error has to go before showArea runs, since an error takes precedence there over the
    // placeholder and the list.
    m_errors.erase(provider);
    showArea();
    auto listed = co_await m_connections.readableRepositories(provider);
    if (!alive)
        co_return;
    if (listed) {
        m_lists[provider] = TrackChoice::ShownList(std::move(*listed));
        // The model's rows point into the list it replaced; past Track no list is shown again.
        if (m_progress && provider == m_provider)
            m_model->setGroups({}, {}, m_selected);
    } else
        m_errors[provider] = listed.error().message;
    showArea();
}

// Runs on every change of the connections. The list is loaded only when the set of linked
// providers differs, but the area is redrawn in any case, because a connection's state, login or
// address may have changed under the same links.
void TrackSheet::followConnections()
{
    const std::vector<v1::Provider> linked = linkedProviders();
    if (linked != m_linked) {
        // A newly linked account loads its list; the lists already loaded or failed stay.
        m_linked = linked;
        m_loading.cancel();
        // The loop that was cancelled keeps its own copy of the old token, so the new loop needs a
        // fresh one or it would stop at its first test.
        m_loading = CancellationToken();
        loadLinked(m_loading);
    }
    showArea();
}

// Rebuilds the segment counts and the area for the current tab. It can be called at any time and
// as often as needed, since it derives everything from the members and the stores.
void TrackSheet::showArea()
{
    if (m_progress)
        return;
    const QList<QAbstractButton *> segments = m_picker->segments();
    for (qsizetype i = 0; i < qsizetype(TrackChoice::codeHosts.size()) && i < segments.size(); ++i) {
        const v1::Provider provider = TrackChoice::codeHosts[i];
        const auto list = m_lists.find(provider);
        // The count is of all the repositories in the loaded list, whatever the filter hides. A
        // provider without a list passes nullopt, which keeps "not loaded" apart from a loaded
        // list of 0.
        segments[i]->setText(TrackChoice::segmentText(
            provider, list == m_lists.end() ? std::nullopt
                                             : std::optional<qsizetype>(qsizetype(list->second.repositories().size()))));
    }

    const QString name = ConnectionLabels::provider(m_provider);
    const QString workspace = workspaceOf(m_account);
    const std::optional<v1::Connection> connection = m_connections.connection(m_provider);
    // Stays null when the list can be shown. The order of the tests matters: a provider unlinked
    // after loading still has its entry in m_lists, and testing the link first shows the prompt to
    // link instead of that list.
    QWidget *state = nullptr;
    if (!connection || connection->state() == v1::CONNECTION_STATE_UNAVAILABLE) {
        state = new EmptyStateView(QStringLiteral("%1 is not available").arg(name),
                                   QStringLiteral("This Mirelo server has no %1 configuration.").arg(name));
    } else if (connection->state() == v1::CONNECTION_STATE_NOT_CONNECTED) {
        const QString things = m_provider == v1::PROVIDER_GITLAB ? QStringLiteral("projects in the groups")
                                                                 : QStringLiteral("repositories");
        auto *connect = new StyledButton(QStringLiteral("Connect %1…").arg(name), ButtonKind::primary, 28);
        const v1::Provider provider = m_provider;
        ConnectionsStore *store = &m_connections;
        // The lambda holds the store and the provider by value and has the store as its context,
        // so it uses nothing of the sheet.
        QObject::connect(connect, &QAbstractButton::clicked, store, [store, provider] { store->beginConnect(provider); });
        state = new EmptyStateView(QStringLiteral("%1 is not connected to %2").arg(name, workspace),
                                   QStringLiteral("Connect %1 first. Then this tab lists the %2 where your %1 account "
                                                  "can read code.")
                                       .arg(name, things),
                                   {connect});
    } else if (connection->link_state() != v1::LINK_STATE_LINKED) {
        auto *link = new StyledButton(QStringLiteral("Link at %1…").arg(name), ButtonKind::primary, 28);
        const v1::Provider provider = m_provider;
        ConnectionsStore *store = &m_connections;
        QObject::connect(link, &QAbstractButton::clicked, store, [store, provider] { store->link(provider, QString()); });
        state = new EmptyStateView(QStringLiteral("Link your %1 account").arg(name),
                                   QStringLiteral("Mirelo lists the repositories that your own %1 account can read.").arg(name),
                                   {link});
    } else if (const auto error = m_errors.find(m_provider); error != m_errors.end()) {
        // Reading m_provider at the click is right because a change of tab replaces this banner.
        state = new ErrorBanner(QStringLiteral("Mirelo could not list the %1 repositories").arg(name), error->second,
                                QStringLiteral("Try Again"), [this] { loadRepositories(m_provider); });
    } else if (!m_lists.contains(m_provider)) {
        state = new LoadingPlaceholder({0.62, 0.88, 0.4});
    }

    // Later: the old state may be the error banner whose Try Again is running this.
    if (m_state) {
        m_areaColumn->removeWidget(m_state);
        // Deletion waits for the event loop, so the old box is taken out and hidden now; otherwise
        // it would share the column with its successor until then.
        m_state->hide();
        m_state->deleteLater();
    }
    if (state) {
        m_listPage->hide();
        // m_state is a QPointer and clears itself when the box is deleted, so the path that shows
        // the list needn't reset it.
        m_state = centredStateBox(state);
        m_areaColumn->addWidget(m_state, 1);
        return;
    }
    m_listPage->show();
    showList();
}

// Requires a loaded list for m_provider, because operator[] would otherwise insert an empty one
// that passes for loaded. showArea gets here only after testing for it.
void TrackSheet::showList()
{
    std::vector<TrackChoice::Group> groups = m_lists[m_provider].visibleGroups(m_filterText, m_offer);
    TrackListModel::Facts facts;
    facts.provider = m_provider;
    facts.tracked = TrackChoice::trackedByKey(m_connections.tracked());
    facts.clones = m_clones;
    facts.now = QDateTime::currentDateTimeUtc();
    const auto &loaded = m_connections.pullRequestsStore().pullRequests();
    // The store holds pull requests of several providers; only this tab's are counted. A
    // repository loaded with none gets an entry of 0, while one not loaded yet has no entry.
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        if (it.key().provider == m_provider)
            facts.pullRequests.insert(it.key(), qsizetype(it.value().size()));
    }
    m_emptyLine->setVisible(groups.empty());
    m_emptyLine->setText(TrackChoice::emptyLine(m_provider, m_filterText, m_offer.has_value()));
    const std::optional<v1::Connection> connection = m_connections.connection(m_provider);
    const QString login = connection ? QString::fromStdString(connection->linked_login()) : QString();
    // showList runs on each keystroke in the filter and each loaded count, so the note is replaced
    // only when its text differs, for instance after a change of tab or login.
    if (const QString text = TrackChoice::helpText(m_provider, login); !m_help || text != m_helpText) {
        delete m_help;
        m_helpText = text;
        m_help = new NoteBox(text);
        m_help->setObjectName(QStringLiteral("trackHelp"));
        m_helpColumn->addWidget(m_help);
    }
    const QUrl manage(connection ? QString::fromStdString(connection->manage_url()) : QString(), QUrl::StrictMode);
    // Validity alone isn't enough: a relative address such as "settings/apps" is a valid QUrl but
    // has no host, and the link stays hidden for it.
    m_helpLink->setVisible(m_provider == v1::PROVIDER_GITHUB && manage.isValid() && !manage.host().isEmpty());
    m_model->setGroups(std::move(groups), std::move(facts), m_selected);
    loadPullRequests();
}

void TrackSheet::loadPullRequests()
{
    // One pass for a burst of changes, once the list has laid out its rows.
    if (m_pullRequestsQueued)
        return;
    m_pullRequestsQueued = true;
    // The flag is cleared before the pass, so a change that happens during it can queue another.
    // With the sheet as context, the timer doesn't fire into a destroyed sheet.
    QTimer::singleShot(0, this, [this] {
        m_pullRequestsQueued = false;
        loadVisiblePullRequests();
    });
}

void TrackSheet::loadVisiblePullRequests()
{
    // Each untracked repository in view asks once for its open pull requests; a failure asks again when
    // the row is next in view after a change of the list or a scroll.
    if (!m_list->isVisible() || m_progress)
        return;
    const QRect view = m_list->viewport()->rect();
    if (view.isEmpty())
        return;
    const TrackListModel::Facts &facts = m_model->facts();
    const int rows = m_model->rowCount();
    // Starts at the row under the top edge instead of row 0, which matters in long lists. If that
    // point hits no row the walk starts at 0 and skips the rows above the view.
    const QModelIndex top = m_list->indexAt(QPoint(view.center().x(), view.top()));
    for (int row = top.isValid() ? top.row() : 0; row < rows; ++row) {
        const QRect shown = m_list->visualRect(m_model->index(row));
        // Both rectangles are in viewport coordinates. A view 400 high runs from 0 to 399, so a
        // row whose top is 400 ends the walk and one at 399 is still loaded.
        if (shown.top() > view.bottom())
            break;
        const TrackListModel::Entry &entry = m_model->entry(row);
        if (shown.bottom() < view.top() || entry.kind != TrackListModel::Kind::repository)
            continue;
        const RepoKey key = m_model->keyOf(entry);
        if (facts.tracked.contains(key) || m_connections.pullRequestsStore().pullRequests().contains(key)
            || m_askedPullRequests.contains(key))
            continue;
        // Marked before the request starts, so passes made while it is pending don't ask again.
        // Success keeps the mark; failure removes it.
        m_askedPullRequests.insert(key);
        // The values go in as parameters because a coroutine copies those into its frame. Captures
        // would live in the lambda object, which is destroyed at the end of this statement, before
        // the coroutine resumes.
        [](QPointer<TrackSheet> sheet, ConnectionsStore *store, RepoKey key) -> QCoro::Task<> {
            const auto loaded = co_await store->pullRequestsStore().loadPullRequests(key);
            if (sheet && !loaded)
                sheet->m_askedPullRequests.remove(key);
        }(this, &m_connections, key);
    }
}

// Covers rows that come into view without the scroll bar moving. The event is only observed and
// goes on to the base class.
bool TrackSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        loadPullRequests();
    return QDialog::eventFilter(watched, event);
}

void TrackSheet::showFooter()
{
    const qsizetype n = m_selected.size();
    m_count->setText(TrackChoice::countLine(n));
    m_track->setText(TrackChoice::trackButton(n));
    m_track->setEnabled(n > 0);
}

// Hands over the ticks of all loaded lists, not just the current tab's. The early return keeps a
// second press from starting another run, and m_progress is never reset, so the sheet doesn't go
// back to choosing.
void TrackSheet::track()
{
    if (m_progress || m_selected.isEmpty())
        return;
    m_loading.cancel();
    auto *run = new TrackRun(m_connections, TrackChoice::chosen(m_lists, m_selected));
    m_chooser->hide();
    m_progress = new TrackProgressView(run, this);
    layout()->addWidget(m_progress);
    connect(m_progress, &TrackProgressView::closeRequested, this, &TrackSheet::reject);
}

// The flow is cleared only while it stands at the tracking step, so a different step is left
// alone. If the presenter closes the sheet inside setFlow, it deletes it with deleteLater, so the
// object still exists for the call below.
void TrackSheet::reject()
{
    // Closing ends the flow's step; the presenter then lets the sheet go.
    if (m_connections.flow() && std::holds_alternative<FlowSteps::Track>(*m_connections.flow()))
        m_connections.setFlow(std::nullopt);
    QDialog::reject();
}

void TrackSheet::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries KeypadModifier, so that one counts as plain too.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (!plain) {
        QDialog::keyPressEvent(event);
        return;
    }
    StyledButton *button = nullptr;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter)
        button = m_progress ? (m_progress->tryAgainButton()->isVisible() ? m_progress->tryAgainButton() : nullptr) : m_track;
    else if (event->key() == Qt::Key_Escape)
        button = m_progress ? m_progress->closeButton() : m_skip;
    if (!enter && event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (button && button->isEnabled())
        button->click();
    // Accepted even when no button was clicked, for example Enter with nothing ticked or while Try
    // Again is hidden. QDialog's own handling of these keys is bypassed.
    event->accept();
}

void TrackSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

TrackSheetPresenter::TrackSheetPresenter(AccountStore &account, ConnectionsStore &connections, AppStore &app,
                                         QWidget *window)
    : QObject(window)
    , m_account(account)
    , m_connections(connections)
    , m_app(app)
    , m_window(window)
{
    connect(&connections, &ConnectionsStore::flowChanged, this, &TrackSheetPresenter::followFlow);
    // The flow may already be at the tracking step, in which case no signal would come to open the
    // sheet.
    followFlow();
}

// Acts only when the step and the sheet disagree, so repeated signals do nothing. A new offer that
// arrives while a sheet is open doesn't reach it; the sheet keeps the one it was made with.
void TrackSheetPresenter::followFlow()
{
    const std::optional<FlowStep> &step = m_connections.flow();
    const auto *track = step ? std::get_if<FlowSteps::Track>(&*step) : nullptr;
    if (track && !m_sheet) {
        QStringList folders;
        for (const LocalFolder &folder : m_app.folderStore().folders())
            folders.append(folder.path());
        m_sheet = new TrackSheet(m_account, m_connections, folders, track->offer, m_window);
        m_sheet->open();
    } else if (!track && m_sheet) {
        TrackSheet *sheet = m_sheet;
        // Cleared before done, so a followFlow called from within it finds no sheet to close
        // again.
        m_sheet = nullptr;
        sheet->done(QDialog::Rejected);
        sheet->deleteLater();
    }
}

#include "moc_TrackSheet.cpp"
