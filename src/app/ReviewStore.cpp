// Open reviews: showing, closing, opening by server identifier, reopening at launch, reloading and the
// reviews in progress.
#include "app/ReviewStore.h"

#include "account/AccountStore.h"
#include "app/SelectionStore.h"
#include "core/UserDefaults.h"
#include "review/api/ReviewAPI.h"
#include "review/RemoteReview.h"
#include "review/ReviewSession.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace v1 = mirelo::v1;

namespace {

// The enum's unspecified value counts as no provider, so a not-found record does not name one the
// server left unset. An empty optional is unequal to the enum value and passes through as it is.
std::optional<v1::Provider> unlessUnspecified(std::optional<v1::Provider> provider)
{
    if (provider == v1::PROVIDER_UNSPECIFIED)
        return std::nullopt;
    return provider;
}

// The code host of a pull-request source, by the exact name the review carries.
std::optional<v1::Provider> providerNamed(const ReviewSource &source)
{
    const auto *pullRequest = std::get_if<ReviewSource::PullRequest>(&source.value);
    if (!pullRequest)
        return std::nullopt;
    // The comparison is case-sensitive: "GitHub" is recognised, while "github" ends in no
    // provider.
    if (pullRequest->provider == QLatin1String("GitHub"))
        return v1::PROVIDER_GITHUB;
    if (pullRequest->provider == QLatin1String("GitLab"))
        return v1::PROVIDER_GITLAB;
    if (pullRequest->provider == QLatin1String("Bitbucket"))
        return v1::PROVIDER_BITBUCKET;
    return std::nullopt;
}

}

ReviewStore::ReviewStore(AccountStore &account, UserDefaults &defaults, FolderStore &folders, SelectionStore &selection,
                         QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
    , m_folders(folders)
    , m_selection(selection)
{
    m_recent = readReviewList(QString::fromLatin1(recentKey));
    // Read before the first setSessions rewrites the stored open list. Without this copy, opening
    // one review would erase the others still waiting to be reopened.
    m_openAtLaunch = readReviewList(QString::fromLatin1(openKey));

    // The open list is written on every change already; quitting writes it once more.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ReviewStore::saveOpenReviews);
}

ReviewStore::~ReviewStore() = default;

std::optional<QString> ReviewStore::currentWorkspace() const
{
    if (const Account *signedIn = m_account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

bool ReviewStore::isStillIn(const std::optional<QString> &workspace) const
{
    // Two empty optionals are equal, so being signed out both before and after a wait counts as
    // the same workspace.
    return currentWorkspace() == workspace;
}

void ReviewStore::setSelection(std::optional<SidebarItem> item)
{
    m_selection.setSelection(std::move(item));
}

void ReviewStore::setErrorMessage(std::optional<QString> message)
{
    m_selection.setErrorMessage(std::move(message));
}

QList<RecentReview> ReviewStore::readReviewList(const QString &key) const
{
    const std::vector<RecentReview> stored = m_defaults.records<RecentReview>(key, &RecentReview::fromJson);
    return QList<RecentReview>(stored.begin(), stored.end());
}

void ReviewStore::writeReviewList(const char *key, const QList<RecentReview> &reviews)
{
    m_defaults.setJson(QString::fromLatin1(key), ReviewListRecords::encode(reviews));
}

void ReviewStore::saveOpenReviews()
{
    QList<RecentReview> open;
    // Walks from the back because new sessions are put at the front. Sessions C, B, A are stored
    // as A, B, C; reopenReviews opens them in that order, each going to the front, which gives C,
    // B, A again. Reviews without a remoteID are left out, as openReview could not fetch them.
    for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it) {
        const Review &review = (*it)->review();
        if (review.remoteID)
            open.append({*review.remoteID, review.title, review.workspaceID});
    }
    writeReviewList(openKey, open);
}

// Takes the complete new list and works out from the old one which sessions left and which
// arrived. The new list is in place before the loops, the save and the signal, so all of them, and
// whoever listens, see the same m_sessions.
void ReviewStore::setSessions(QList<ReviewSession *> sessions)
{
    const QList<ReviewSession *> previous = std::exchange(m_sessions, std::move(sessions));
    for (ReviewSession *session : previous) {
        // Deletion waits for the event loop, so a caller or a signal handler still using the
        // session on the stack can finish. Until then a QPointer to a closed session is not yet
        // null.
        if (!m_sessions.contains(session))
            session->deleteLater();
    }
    for (ReviewSession *session : std::as_const(m_sessions)) {
        if (!previous.contains(session))
            followAnalysis(session);
    }
    saveOpenReviews();
    emit sessionsChanged();
}

void ReviewStore::followAnalysis(ReviewSession *session)
{
    // The server lists a review in progress while its analysis runs. When an open review's analysis starts
    // or settles, or a review opens whose analysis the last load saw otherwise, the reviews in progress
    // contradict the review's page and the All Reviews list until the sidebar's next reload: read them again.
    const auto running = std::make_shared<bool>(session->review().analysis.is<AnalysisStatus::Running>());
    const std::optional<QString> &remoteID = session->review().remoteID;
    // A mismatch in either direction starts a load: running but not listed, or listed although it
    // has settled. Reviews unknown to the server cannot be listed and are skipped.
    if (remoteID && listedAsAnalysing(*remoteID) != *running)
        loadInProgress();
    connect(session, &ReviewSession::reviewChanged, this, [this, session, running] {
        const bool now = session->review().analysis.is<AnalysisStatus::Running>();
        // Only a change of the running state starts a load; a reviewChanged that leaves it alone
        // finds the stored value equal. The flag is shared so that it outlives this method and
        // keeps its value between signals.
        if (std::exchange(*running, now) != now)
            loadInProgress();
    });
}

bool ReviewStore::listedAsAnalysing(const QString &id) const
{
    // Being in m_inProgress is not enough: the list also holds reviews whose analysis is done but
    // whose files are not all read. The job's state tells the two apart.
    return std::ranges::any_of(m_inProgress, [&id](const v1::Review &review) {
        const v1::JobState state = review.latest_job().state();
        return QString::fromStdString(review.id()) == id
               && (state == v1::JOB_STATE_QUEUED || state == v1::JOB_STATE_PREPARING || state == v1::JOB_STATE_ANALYZING);
    });
}

void ReviewStore::setRecent(QList<RecentReview> recent)
{
    if (m_recent == recent)
        return;
    m_recent = std::move(recent);
    emit recentChanged();
}

void ReviewStore::setOpenAtLaunch(QList<RecentReview> reviews)
{
    if (m_openAtLaunch == reviews)
        return;
    m_openAtLaunch = std::move(reviews);
    emit openAtLaunchChanged();
}

void ReviewStore::setInProgress(QList<mirelo::v1::Review> reviews)
{
    // Protobuf messages have no equality operator, so their serialised bytes are compared, entry
    // by entry and in order. Should equal messages ever serialise differently, the cost is one
    // extra signal.
    const auto same = [](const mirelo::v1::Review &a, const mirelo::v1::Review &b) {
        return a.SerializeAsString() == b.SerializeAsString();
    };
    if (std::ranges::equal(m_inProgress, reviews, same))
        return;
    m_inProgress = std::move(reviews);
    emit inProgressChanged();
}

void ReviewStore::setLimitReached(std::optional<QString> message)
{
    if (m_limitReached == message)
        return;
    m_limitReached = std::move(message);
    emit limitReachedChanged();
}

void ReviewStore::setReviewNotFound(std::optional<ReviewNotFound> notFound)
{
    if (m_reviewNotFound == notFound)
        return;
    m_reviewNotFound = std::move(notFound);
    emit reviewNotFoundChanged();
}

void ReviewStore::setReviewAfterLink(std::optional<ReviewAfterLink> review)
{
    m_reviewAfterLink = std::move(review);
    // Sent even for an equal value, unlike the setters above, so a second request for the same
    // review is still noticed.
    emit reviewAfterLinkChanged();
}

void ReviewStore::setPullRequestChoice(std::optional<PullRequestChoice> choice)
{
    // A choice is known by its id: every new one carries a fresh id.
    if (m_pullRequestChoice.has_value() == choice.has_value() && (!choice || m_pullRequestChoice->id == choice->id))
        return;
    m_pullRequestChoice = std::move(choice);
    emit pullRequestChoiceChanged();
}

QString ReviewLoadError::text() const
{
    if (const ServerError *server = serverError())
        return server->message;
    // The variant has two alternatives and the server's was ruled out above, so this get cannot
    // throw.
    return std::get<GitError>(error).message();
}

// Records the review as recent, then wraps it in a new session, puts that in front and selects it.
// It does not look for a session with the same remoteID; callers check for one or close it first.
void ReviewStore::open(Review review, bool analyze)
{
    if (review.remoteID) {
        QList<RecentReview> recent = m_recent;
        // Removing the old entry before prepending moves a reopened review to the top with its
        // current title instead of listing it twice. With ten entries stored, an eleventh review
        // pushes out the last, while reopening one of the ten keeps the count.
        recent.removeIf([&review](const RecentReview &entry) { return entry.id == *review.remoteID; });
        recent.prepend({*review.remoteID, review.title, review.workspaceID});
        if (recent.size() > recentLimit)
            recent.resize(recentLimit);
        setRecent(recent);
        writeReviewList(recentKey, m_recent);
    }
    // This moves `review` away, so the recent list has to be updated before it.
    auto *session = new ReviewSession(std::move(review), &m_account, this);
    session->setWantsAnalysis(analyze);
    QList<ReviewSession *> sessions = m_sessions;
    sessions.prepend(session);
    setSessions(std::move(sessions));
    // Selected only once the session is in m_sessions, because selectedSession looks the id up
    // there.
    setSelection(SidebarItem{SidebarItem::Review{session->id()}});
}

void ReviewStore::openExample()
{
    const QUuid example = exampleReviewID();
    // The example is recognised by its fixed id, so asking again selects the open one. It bypasses
    // open() and therefore gets no entry among the recent reviews, and its session has no account.
    const bool isOpen = std::ranges::any_of(m_sessions, [&example](ReviewSession *s) { return s->id() == example; });
    if (!isOpen) {
        QList<ReviewSession *> sessions = m_sessions;
        sessions.prepend(new ReviewSession(exampleReview(), nullptr, this));
        setSessions(std::move(sessions));
    }
    setSelection(SidebarItem{SidebarItem::Review{example}});
}

void ReviewStore::close(ReviewSession *session)
{
    const QUuid id = session->id();
    QList<ReviewSession *> sessions = m_sessions;
    sessions.removeIf([&id](ReviewSession *open) { return open->id() == id; });
    setSessions(std::move(sessions));
    // The selection moves only if it pointed at the closed review, and then to the first session,
    // the one opened last. Between setSessions and this step selectedSession answers null, since
    // the selected id is no longer in the list.
    if (m_selection.selection() == SidebarItem{SidebarItem::Review{id}}) {
        if (m_sessions.isEmpty())
            setSelection(std::nullopt);
        else
            setSelection(SidebarItem{SidebarItem::Review{m_sessions.first()->id()}});
    }
}

void ReviewStore::closeForLimit(ReviewSession *session, QString message)
{
    // Copied before close() gives the session up. The folder is selected after closing, so that it
    // replaces the neighbouring review close() may have selected.
    const ReviewSource source = session->review().source;
    close(session);
    if (const auto *folder = std::get_if<ReviewSource::LocalFolder>(&source.value))
        setSelection(SidebarItem{SidebarItem::Folder{folder->folder}});
    setLimitReached(std::move(message));
}

void ReviewStore::forgetReview(ReviewSession *session)
{
    // A full copy, as the id and the source are still needed after close(). A review without a
    // remoteID is closed and nothing more: no server list holds it and no not-found sheet is
    // raised.
    const Review review = session->review();
    close(session);
    if (!review.remoteID)
        return;
    QList<v1::Review> inProgress = m_inProgress;
    inProgress.removeIf([&review](const v1::Review &entry) { return QString::fromStdString(entry.id()) == *review.remoteID; });
    setInProgress(std::move(inProgress));
    setReviewNotFound(ReviewNotFound{*review.remoteID, providerNamed(review.source)});
}

ReviewSession *ReviewStore::selectedSession() const
{
    const std::optional<SidebarItem> &selection = m_selection.selection();
    const SidebarItem::Review *selected = selection ? selection->as<SidebarItem::Review>() : nullptr;
    if (!selected)
        return nullptr;
    for (ReviewSession *session : m_sessions) {
        if (session->id() == selected->id)
            return session;
    }
    return nullptr;
}

ReviewSession *ReviewStore::sessionForRemote(const QString &remoteID) const
{
    for (ReviewSession *session : m_sessions) {
        // A session without a remoteID does not match even an empty id, since an empty optional is
        // unequal to any string.
        if (session->review().remoteID == remoteID)
            return session;
    }
    return nullptr;
}

// Marks the id as being fetched, which keeps openReview and reloadReview from working on one
// review at the same time. Each path after this must call endOpening, or the review could not be
// opened again in this run; only a destroyed store is exempt.
void ReviewStore::beginOpening(const QString &id)
{
    m_opening.insert(id);
    emit openingChanged();
}

void ReviewStore::endOpening(const QString &id)
{
    // Ending twice is harmless: the signal goes out only if the id was still there.
    if (m_opening.remove(id))
        emit openingChanged();
}

void ReviewStore::dropFromServerLists(const QString &id)
{
    QList<v1::Review> inProgress = m_inProgress;
    inProgress.removeIf([&id](const v1::Review &entry) { return QString::fromStdString(entry.id()) == id; });
    setInProgress(std::move(inProgress));
    QList<RecentReview> openAtLaunch = m_openAtLaunch;
    openAtLaunch.removeIf([&id](const RecentReview &entry) { return entry.id == id; });
    setOpenAtLaunch(std::move(openAtLaunch));
}

QCoro::Task<std::expected<Review, ReviewLoadError>> ReviewStore::buildReview(v1::Review message)
{
    // Local-folder reviews need git and a clone; every other source goes to the code hosts. If
    // those are not set yet, the answer is an ordinary ServerError, so callers need no special
    // case.
    if (message.source() == v1::REVIEW_SOURCE_LOCAL_FOLDER)
        co_return co_await loadLocalReview(std::move(message));
    if (!m_codeHosts) {
        co_return std::unexpected(ReviewLoadError{ServerError{
            QStringLiteral("unavailable"), QStringLiteral("Pull-request reviews cannot be opened yet."), {}}});
    }
    auto built = co_await m_codeHosts->reviewSource(std::move(message));
    if (!built)
        co_return std::unexpected(ReviewLoadError{std::move(built.error())});
    co_return std::move(*built);
}

// Selects the review if it is open; otherwise fetches its message, builds it and opens it. The
// store may be destroyed and the workspace may change during each wait, so `self` is checked
// before any member is used again and the workspace before any result is shown.
QCoro::Task<bool> ReviewStore::openReview(QString id, std::optional<v1::Provider> provider)
{
    if (ReviewSession *open = sessionForRemote(id)) {
        setSelection(SidebarItem{SidebarItem::Review{open->id()}});
        co_return true;
    }
    // A second request during the first one's wait answers false and leaves the first to finish.
    if (m_opening.contains(id))
        co_return false;
    beginOpening(id);
    const std::optional<QString> workspace = currentWorkspace();
    const QPointer<ReviewStore> self(this);

    const ReviewAPI api(&m_account);
    auto message = co_await api.getReview(id, std::nullopt);
    if (!self)
        co_return false;

    // Which step failed decides the reaction: a review the server lacks, or a source behind it.
    enum class Kind { review, source };
    std::optional<std::pair<Kind, ReviewLoadError>> failure;
    std::optional<Review> built;
    if (!message) {
        failure.emplace(Kind::review, ReviewLoadError{message.error()});
    } else {
        const bool local = message->source() == v1::REVIEW_SOURCE_LOCAL_FOLDER;
        // buildReview gets a copy, so `message` still holds the provider for the link prompt
        // below.
        auto review = co_await buildReview(*message);
        if (!self)
            co_return false;
        if (review)
            built = std::move(*review);
        else
            failure.emplace(local ? Kind::review : Kind::source, std::move(review.error()));
    }
    // Ended before the outcome is handled, so every return below leaves the id free for another
    // try.
    endOpening(id);

    if (built) {
        // The user may have switched workspace during the waits; a review of the old one is
        // dropped without a message.
        if (built->workspaceID != currentWorkspace())
            co_return false;
        // Looked up again because another path may have opened the same review during the waits; a
        // second session for one remoteID must not appear.
        if (ReviewSession *already = sessionForRemote(id))
            setSelection(SidebarItem{SidebarItem::Review{already->id()}});
        else
            open(std::move(*built), false);
        co_return true;
    }

    if (!isStillIn(workspace))
        co_return false;
    const ServerError *server = failure->second.serverError();
    if (failure->first == Kind::review) {
        if (server && server->code == QLatin1String("not_found")) {
            // The caller's provider wins; failing that, the list of reviews in progress may know
            // it. This has to be read before dropFromServerLists removes that very entry.
            std::optional<v1::Provider> known = provider;
            if (!known) {
                for (const v1::Review &entry : m_inProgress) {
                    if (QString::fromStdString(entry.id()) == id) {
                        known = entry.provider();
                        break;
                    }
                }
            }
            dropFromServerLists(id);
            // An unlinked code host goes first: if a link flow is open after the prompt, the
            // review is remembered for afterwards and the not-found sheet stays away.
            if (const std::optional<v1::Provider> unlinked = m_codeHosts ? m_codeHosts->unlinkedProvider() : std::nullopt;
                unlinked && promptLinkForReview(*unlinked, id))
                co_return false;
            setReviewNotFound(ReviewNotFound{id, unlessUnspecified(known)});
        } else {
            setErrorMessage(failure->second.text());
        }
        co_return false;
    }

    // Only a failed source gets here, which means getReview succeeded and `message` holds a value.
    // When no link flow opens, for instance because linking was declined, the server's own
    // sentence is shown.
    if (server && server->reason == QLatin1String("link_required")) {
        if (!promptLinkForReview(message->provider(), id))
            setErrorMessage(server->message);
    } else if (server && server->code == QLatin1String("not_found")) {
        dropFromServerLists(id);
        setReviewNotFound(ReviewNotFound{id, unlessUnspecified(message->provider())});
    } else {
        setErrorMessage(failure->second.text());
    }
    co_return false;
}

bool ReviewStore::promptLinkForReview(v1::Provider provider, const QString &id)
{
    if (!m_codeHosts)
        return false;
    m_codeHosts->promptLink(provider);
    // promptLink reports nothing back, so the open flow is the sign that it worked. A flow that
    // was open already counts too. The workspace is stored with the id so that the record shows
    // where the request was made.
    if (!m_codeHosts->hasOpenFlow())
        return false;
    setReviewAfterLink(ReviewAfterLink{id, currentWorkspace()});
    return true;
}

QCoro::Task<> ReviewStore::reopenReviews()
{
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    // A copy, because openReview can take entries out of m_openAtLaunch while this loop waits for
    // it.
    const QList<RecentReview> entries = m_openAtLaunch;
    const QPointer<ReviewStore> self(this);
    for (const RecentReview &entry : entries) {
        if (entry.workspaceID != workspace)
            continue;
        // One at a time, so the sessions end up in their stored order. The answer is ignored: a
        // review that fails to open does not stop the rest.
        co_await openReview(entry.id, std::nullopt);
        // Another workspace started its own reopening; the rest of this list belongs to the old one.
        if (!self || currentWorkspace() != workspace)
            co_return;
    }
}

// Joins two kinds of review: those begun but not fully read, and those whose analysis is queued,
// preparing or running. The list is replaced only when all four requests succeed; after any
// failure the previous one stays.
QCoro::Task<> ReviewStore::loadInProgress()
{
    // Counted before the signed-out branch, so signing out also outdates loads still waiting. If
    // load 4 is waiting when load 5 begins, 4 finds the counter at 5 when it ends and drops its
    // result.
    const quint64 load = ++m_inProgressLoads;
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace) {
        setInProgress({});
        co_return;
    }
    const QPointer<ReviewStore> self(this);
    const ReviewAPI api(&m_account);

    v1::ListReviewsRequest reading;
    reading.set_reading_started(true);
    auto started = co_await api.listReviews(reading);
    if (!self || !started)
        co_return;
    QList<v1::Review> collected;
    for (const v1::Review &review : started->reviews()) {
        // A review without a summary reads 0 of 0 files and is not unfinished.
        if (review.summary().files_read() < review.summary().analyzed_files())
            collected.append(review);
    }

    for (const v1::JobState state : {v1::JOB_STATE_QUEUED, v1::JOB_STATE_PREPARING, v1::JOB_STATE_ANALYZING}) {
        v1::ListReviewsRequest analysing;
        analysing.set_analysis_state(state);
        auto answer = co_await api.listReviews(analysing);
        if (!self || !answer)
            co_return;
        collected.append(QList<v1::Review>(answer->reviews().begin(), answer->reviews().end()));
    }

    // A load begun later read the server after this one did: its answer is the newer news.
    if (!isStillIn(workspace) || load != m_inProgressLoads)
        co_return;
    // One review can come in several answers: half read and under analysis, or moving from queued
    // to preparing between two requests. The first copy wins and the order of collection is kept.
    QSet<QString> seen;
    QList<v1::Review> listed;
    for (const v1::Review &review : collected) {
        const QString id = QString::fromStdString(review.id());
        if (!seen.contains(id)) {
            seen.insert(id);
            listed.append(review);
        }
    }
    setInProgress(std::move(listed));
}

// Fetches and builds the review anew while the old session stays open, and swaps them only at the
// end. A failure therefore leaves the user with the review they had.
QCoro::Task<> ReviewStore::reloadReview(std::optional<QString> revision, QPointer<ReviewSession> session)
{
    if (!session || !session->review().remoteID)
        co_return;
    const QString id = *session->review().remoteID;
    if (m_opening.contains(id))
        co_return;
    beginOpening(id);
    const QPointer<ReviewStore> self(this);

    const ReviewAPI api(&m_account);
    auto message = co_await api.getReview(id, std::move(revision));
    if (!self)
        co_return;
    if (!message) {
        endOpening(id);
        setErrorMessage(message.error().message);
        co_return;
    }
    auto built = co_await buildReview(*message);
    if (!self)
        co_return;
    if (!built) {
        endOpening(id);
        setErrorMessage(built.error().text());
        co_return;
    }
    // The flush has to come before close(), after which the session is due for deletion. The id
    // stays marked as opening during this wait too.
    if (session && session->reading().sync())
        co_await session->reading().sync()->flush();
    if (!self)
        co_return;
    endOpening(id);

    // Had the user closed the review meanwhile, opening the result would bring it back. The list
    // is searched as well because a closed session awaiting deletion still has a valid QPointer.
    if (!session || !m_sessions.contains(session.data()) || built->workspaceID != currentWorkspace())
        co_return;
    close(session);
    open(std::move(*built), false);
}

QCoro::Task<> ReviewStore::reanalyze(QPointer<ReviewSession> session)
{
    if (!session)
        co_return;
    // This reference is good only up to the first wait; after that the session may be gone and is
    // reached through its QPointer alone.
    const Review &review = session->review();
    if (!review.source.is<ReviewSource::PullRequest>() || !review.remoteID) {
        co_await reanalyzeLocal(session);
        co_return;
    }
    const QPointer<ReviewStore> self(this);
    const ReviewAPI api(&m_account);
    auto answer = co_await api.reanalyzeReview(*review.remoteID);
    if (!self)
        co_return;
    if (!answer) {
        setErrorMessage(answer.error().message);
        co_return;
    }
    // The answer names the new revision, and reloadReview fetches exactly that one. It also copes
    // with a session that vanished during the request.
    co_await reloadReview(QString::fromStdString(answer->revision_id()), session);
}

#include "moc_ReviewStore.cpp"
