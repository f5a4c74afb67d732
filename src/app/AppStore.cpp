#include "app/AppStore.h"

#include "account/AccountStore.h"
#include "core/UserDefaults.h"
#include "review/ReviewSession.h"

#include <QCoreApplication>

AppStore::AppStore(AccountStore &account, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
{
    m_workspaceFolders = WorkspaceFolderRecords::decodeFolders(m_defaults.json(QString::fromLatin1(foldersKey)));
    m_workspacePins = WorkspaceFolderRecords::decodePins(m_defaults.json(QString::fromLatin1(pinsKey)));
    migrateLegacyFolders();
    m_recent = readReviewList(QString::fromLatin1(recentKey));
    m_openAtLaunch = readReviewList(QString::fromLatin1(openKey));

    // The open list is written on every change already; quitting writes it once more.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AppStore::saveOpenReviews);
}

AppStore::~AppStore() = default;

std::optional<QString> AppStore::currentWorkspace() const
{
    if (const Account *signedIn = m_account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

bool AppStore::isStillIn(const std::optional<QString> &workspace) const
{
    return currentWorkspace() == workspace;
}

QList<RecentReview> AppStore::readReviewList(const QString &key) const
{
    const std::vector<RecentReview> stored = m_defaults.records<RecentReview>(key, &RecentReview::fromJson);
    return QList<RecentReview>(stored.begin(), stored.end());
}

void AppStore::writeReviewList(const char *key, const QList<RecentReview> &reviews)
{
    m_defaults.setJson(QString::fromLatin1(key), ReviewListRecords::encode(reviews));
}

void AppStore::saveOpenReviews()
{
    QList<RecentReview> open;
    for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it) {
        const Review &review = (*it)->review();
        if (review.remoteID)
            open.append({*review.remoteID, review.title, review.workspaceID});
    }
    writeReviewList(openKey, open);
}

void AppStore::setSessions(QList<ReviewSession *> sessions)
{
    const QList<ReviewSession *> previous = std::exchange(m_sessions, std::move(sessions));
    for (ReviewSession *session : previous) {
        if (!m_sessions.contains(session))
            session->deleteLater();
    }
    saveOpenReviews();
    emit sessionsChanged();
}

void AppStore::setRecent(QList<RecentReview> recent)
{
    if (m_recent == recent)
        return;
    m_recent = std::move(recent);
    emit recentChanged();
}

void AppStore::setOpenAtLaunch(QList<RecentReview> reviews)
{
    if (m_openAtLaunch == reviews)
        return;
    m_openAtLaunch = std::move(reviews);
    emit openAtLaunchChanged();
}

void AppStore::setInProgress(QList<mirelo::v1::Review> reviews)
{
    const auto same = [](const mirelo::v1::Review &a, const mirelo::v1::Review &b) {
        return a.SerializeAsString() == b.SerializeAsString();
    };
    if (std::ranges::equal(m_inProgress, reviews, same))
        return;
    m_inProgress = std::move(reviews);
    emit inProgressChanged();
}

void AppStore::setSelection(std::optional<SidebarItem> item)
{
    const bool changed = m_selection != item;
    m_selection = std::move(item);
    // The outcome of adding a folder belongs to the add-repositories page and goes when the user leaves it.
    if (!m_selection || !m_selection->is<SidebarItem::AddRepositories>())
        setFolderAddition(std::nullopt);
    if (changed)
        emit selectionChanged();
}

void AppStore::setBeforeWorkSettings(std::optional<SidebarItem> item)
{
    if (m_beforeWorkSettings == item)
        return;
    m_beforeWorkSettings = std::move(item);
    emit beforeWorkSettingsChanged();
}

void AppStore::showWorkSettings(const QString &connection)
{
    const SidebarItem settings{SidebarItem::WorkSettings{connection}};
    if (m_selection == settings) {
        closeWorkSettings();
    } else {
        setBeforeWorkSettings(m_selection);
        setSelection(settings);
    }
}

void AppStore::closeWorkSettings()
{
    std::optional<SidebarItem> back = m_beforeWorkSettings;
    setSelection(std::move(back));
    setBeforeWorkSettings(std::nullopt);
}

QCoro::Task<> AppStore::clickAgent(AgentKind kind, AgentStarter *agents)
{
    const std::optional<SidebarItem> clickedFrom = m_selection;
    const QUuid click = QUuid::createUuid();
    m_agentClick = click;
    const QPointer<AppStore> self(this);
    auto stillCurrent = [self, click, clickedFrom] {
        return self && self->m_agentClick == click && self->m_selection == clickedFrom
            && std::holds_alternative<AccountStore::SignedIn>(self->m_account.state());
    };
    const std::optional<SidebarItem> shown = co_await agents->startInDefaultFolder(kind, std::move(stillCurrent));
    if (self && shown)
        setSelection(*shown);
}

void AppStore::setAccessMember(std::optional<QString> member)
{
    if (m_accessMember == member)
        return;
    m_accessMember = std::move(member);
    emit accessMemberChanged();
}

void AppStore::setComparison(const QUrl &folder, FolderComparison comparison)
{
    if (m_comparisons.value(folder) == comparison && m_comparisons.contains(folder))
        return;
    m_comparisons.insert(folder, std::move(comparison));
    emit comparisonsChanged();
}

void AppStore::setLimitReached(std::optional<QString> message)
{
    if (m_limitReached == message)
        return;
    m_limitReached = std::move(message);
    emit limitReachedChanged();
}

void AppStore::setReviewNotFound(std::optional<ReviewNotFound> notFound)
{
    if (m_reviewNotFound == notFound)
        return;
    m_reviewNotFound = std::move(notFound);
    emit reviewNotFoundChanged();
}

void AppStore::setReviewAfterLink(std::optional<ReviewAfterLink> review)
{
    m_reviewAfterLink = std::move(review);
    emit reviewAfterLinkChanged();
}

void AppStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void AppStore::setPullRequestChoice(std::optional<PullRequestChoice> choice)
{
    // A choice is known by its id: every new one carries a fresh id.
    if (m_pullRequestChoice.has_value() == choice.has_value() && (!choice || m_pullRequestChoice->id == choice->id))
        return;
    m_pullRequestChoice = std::move(choice);
    emit pullRequestChoiceChanged();
}

void AppStore::setFolderAddition(std::optional<FolderAddition> addition)
{
    if (m_folderAddition == addition)
        return;
    m_folderAddition = std::move(addition);
    emit folderAdditionChanged();
}

void AppStore::setRunningImport(std::optional<FolderImport> import)
{
    if (m_runningImport == import)
        return;
    m_runningImport = std::move(import);
    emit runningImportChanged();
}

std::optional<FolderImport> AppStore::currentImport() const
{
    if (m_runningImport && currentWorkspace() == m_runningImport->workspace)
        return m_runningImport;
    return std::nullopt;
}

#include "moc_AppStore.cpp"
