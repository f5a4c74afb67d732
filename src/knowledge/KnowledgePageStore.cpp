/*
 * Runs a page load as a coroutine in two stages: fetch() gets the page's fields and raw Markdown
 * from the server or the vault, then load() parses that text on a thread pool and publishes the
 * result through content() and changed(). A load takes a new generation number and remembers the
 * account it began under, and it checks both after its waits before it publishes anything. A long
 * note can be published twice, first its head and then the whole. The free functions near the top
 * turn failures, paths and folders into what a page shows.
 */
#include "knowledge/KnowledgePageStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "knowledge/VaultLookups.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace v1 = mirelo::v1;

QString knowledgeFailureText(const KnowledgeLoadError &error)
{
    if (const auto *server = std::get_if<ServerError>(&error)) {
        // The reason is tested before the code, so an error with "link_required" asks to reconnect
        // even when its code is "permission_denied".
        if (server->reason == QLatin1String("link_required"))
            return QStringLiteral("Reconnect your account to read pages");
        if (server->code == QLatin1String("not_found") || server->code == QLatin1String("permission_denied"))
            return QStringLiteral("You cannot read this page");
        return QStringLiteral("Mirelo could not read this page");
    }
    // The variant has two alternatives, so std::get cannot throw once the ServerError test has
    // failed. Kinds without a sentence of their own, cancelled among them, take the default.
    switch (std::get<VaultError>(error).kind) {
    case VaultError::Kind::missing:
        return QStringLiteral("This vault was moved or deleted");
    case VaultError::Kind::notFound:
        return QStringLiteral("This note no longer exists");
    default:
        return QStringLiteral("Mirelo could not read this page");
    }
}

QString knowledgeFailureDetail(const KnowledgeLoadError &error)
{
    if (const auto *server = std::get_if<ServerError>(&error))
        return server->message;
    return std::get<VaultError>(error).message();
}

v1::KnowledgeEntry localKnowledgeEntry(const QString &id, const QString &title, bool isPage)
{
    v1::KnowledgeEntry entry;
    entry.set_id(id.toStdString());
    entry.set_title(VaultReader::shownName(title).toStdString());
    entry.set_is_page(isPage);
    return entry;
}

QString noteTitle(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 starts no extension: "a/.plan" stays ".plan" instead of becoming an empty
    // title. Without a dot the index is -1 and the name stays whole.
    return dot > 0 ? name.left(dot) : name;
}

namespace {

// The breadcrumb of a vault note: each folder from the vault's top down to the note's own.
std::vector<v1::KnowledgeEntry> folderTrail(const QString &notePath)
{
    std::vector<v1::KnowledgeEntry> trail;
    QString running;
    // "a/b/c.md" leaves "a/b", which gives an entry titled "a" for the folder "a" and one titled
    // "b" for "a/b". A note at the top leaves an empty string, which SkipEmptyParts turns into no
    // entries.
    const QStringList pieces = notePath.section(QLatin1Char('/'), 0, -2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        running = running.isEmpty() ? piece : running + QLatin1Char('/') + piece;
        trail.push_back(localKnowledgeEntry(vaultFolderID(running), piece, false));
    }
    return trail;
}

// A long note's head and whole parse side by side, beside a cancelled parse still winding down, or
// the whole being cut for its view.
struct MarkdownParses : QThreadPool {
    MarkdownParses() { setMaxThreadCount(4); }
};
Q_GLOBAL_STATIC(MarkdownParses, markdownParses)

} // namespace

KnowledgePageStore::KnowledgePageStore(AccountStore &account, KnowledgeSource source, QString pageID,
                                       VaultListings *listings, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
    , m_listings(listings)
{
    // Nothing is reset here: content() and error() compare the owner with the current account on
    // each call, so a page hidden by a switch shows again when an equal account returns.
    connect(&m_account, &AccountStore::stateChanged, this, &KnowledgePageStore::changed);
}

KnowledgePageStore::~KnowledgePageStore()
{
    // The blocks must be freed before the release is queued. Members are destroyed only after this
    // body, so the worker could otherwise run while they still hold the memory.
    m_value.reset();
    if (m_parsed > 0)
        releasePageMemory();
}

void KnowledgePageStore::releasePageMemory()
{
    // The job captures nothing, so it can run after the store is gone.
    QThreadPool::globalInstance()->start([] { KnowledgeMarkdown::releaseFreedMemory(); });
}

QThreadPool *KnowledgePageStore::markdownPool()
{
    return markdownParses();
}

// Gives a copy, which load() can compare after its waits. Signed out it gives nullopt, and two of
// those are equal, so a note loaded without an account stays visible.
std::optional<Account> KnowledgePageStore::currentAccount() const
{
    const Account *account = m_account.account();
    return account ? std::optional(*account) : std::nullopt;
}

const KnowledgePageContent *KnowledgePageStore::content() const
{
    // The pointer leads into m_value, which load() resets and replaces, so it must not be held
    // across a later load or changed().
    return m_value && m_owner == currentAccount() ? &*m_value : nullptr;
}

const KnowledgeLoadError *KnowledgePageStore::error() const
{
    return m_failure && m_owner == currentAccount() ? &*m_failure : nullptr;
}

bool KnowledgePageStore::stillCurrent(const std::optional<Account> &owner, qint64 generation,
                                      const CancellationToken &cancel) const
{
    // The generation catches a newer load, the owner a switch of account that started no load, and
    // the token a caller that gave up.
    return currentAccount() == owner && m_generation == generation && !cancel.isCancelled();
}

void KnowledgePageStore::finish(qint64 generation)
{
    // Only the generation counts here: a cancelled load that is still the latest must clear the
    // flag, or isLoading() would stay true. An overtaken load leaves the flag to the newer one.
    if (m_generation == generation && m_loading) {
        m_loading = false;
        Q_EMIT changed();
    }
}

QCoro::Task<> KnowledgePageStore::load(CancellationToken cancel)
{
    const qint64 generation = ++m_generation;
    const std::optional<Account> owner = currentAccount();
    m_owner = owner;
    m_value.reset();
    m_failure.reset();
    m_loading = true;
    Q_EMIT changed();

    // The store can be destroyed during a wait while this frame lives on, so members may be
    // touched only after self is checked.
    QPointer<KnowledgePageStore> self(this);
    auto fetched = co_await fetch(cancel);
    if (!self)
        co_return;
    if (!fetched) {
        if (stillCurrent(owner, generation, cancel)) {
            m_failure = fetched.error();
            Q_EMIT changed();
        }
        finish(generation);
        co_return;
    }
    if (!stillCurrent(owner, generation, cancel)) {
        finish(generation);
        co_return;
    }

    // The parses run on a pool of their own, which no painting waits for. Each worker reads the token
    // through this frame, which outlives both: the whole parse is always awaited.
    using Parsed = std::optional<KnowledgeMarkdown>;
    const QString text = std::move(fetched->second);
    m_parsed = std::max(m_parsed, text.size());
    // The parser is copied into the job, so a worker does not reach into the store, which may be
    // gone by then.
    const auto parsing = [parse = m_parse, token = &cancel](QString markdown) {
        return QtConcurrent::run(markdownPool(),
                                 [parse, token, markdown = std::move(markdown)] { return parse(markdown, *token); });
    };
    // Named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    QFuture<Parsed> head;
    // A note of exactly 1,048,576 characters gets no head; one character more gives a head of at
    // most 262,144. The head is queued first, so that it can start first.
    if (text.size() > headFrom)
        head = parsing(text.left(KnowledgeMarkdown::headLength(text, headBudget)));
    QFuture<Parsed> whole = parsing(text);
    if (text.size() > headFrom) {
        Parsed first = co_await head;
        // A destroyed store must not end the coroutine here, since the whole parse may still be
        // reading the token in this frame. A head that comes after the whole is finished is
        // skipped.
        if (self && first && !whole.isFinished() && stillCurrent(owner, generation, cancel)) {
            // Copied, not moved: the same fields are needed again for the whole page.
            KnowledgePageContent shown = fetched->first;
            shown.markdown = std::move(*first);
            shown.head = true;
            m_value = std::move(shown);
            Q_EMIT changed();
        }
    }
    Parsed parsed = co_await whole;
    if (!self)
        co_return;
    // An empty result means a cancelled parse, so no failure is set. fetched->first still has head
    // at false, so storing it also ends the head state.
    if (parsed && stillCurrent(owner, generation, cancel)) {
        fetched->first.markdown = std::move(*parsed);
        m_value = std::move(fetched->first);
        Q_EMIT changed();
    }
    finish(generation);
}

// Returns the Markdown beside the content, whose own markdown field stays empty for load() to
// fill. Members are read only before the wait in each branch, so the store may be destroyed
// meanwhile.
QCoro::Task<std::expected<std::pair<KnowledgePageContent, QString>, KnowledgeLoadError>>
KnowledgePageStore::fetch(CancellationToken cancel)
{
    if (const auto *connection = std::get_if<KnowledgeSource::Connection>(&m_source.value)) {
        v1::GetPageRequest request;
        request.set_connection_id(connection->id.toStdString());
        request.set_page_id(m_pageID.toStdString());
        auto calling = m_account.call(Rpc::KnowledgeService::GetPage, std::move(request), cancel);
        auto answer = co_await std::move(calling);
        if (!answer)
            co_return std::unexpected(KnowledgeLoadError(answer.error()));
        const v1::KnowledgePage &page = answer->page();
        // An answer whose entry has no id counts as a failure, so it is not shown as a blank page.
        if (page.entry().id().empty())
            co_return std::unexpected(KnowledgeLoadError(ServerError::unknown()));
        KnowledgePageContent content;
        content.entry = page.entry();
        content.breadcrumb.assign(page.breadcrumb().begin(), page.breadcrumb().end());
        if (page.has_updated_at()) {
            // 1,700 seconds and 250,000,000 nanoseconds give 1,700,250 milliseconds; the division
            // drops what is below one millisecond.
            const qint64 milliseconds = page.updated_at().seconds() * 1000 + page.updated_at().nanos() / 1'000'000;
            content.updatedAt = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
        }
        content.author = QString::fromStdString(page.author());
        co_return std::pair{std::move(content), QString::fromStdString(page.markdown())};
    }

    const QString root = std::get<KnowledgeSource::Vault>(m_source.value).folder.toLocalFile();
    const std::optional<QString> notePath = vaultNotePath(m_pageID);
    if (!notePath)
        co_return std::unexpected(KnowledgeLoadError(VaultError(VaultError::Kind::notFound)));
    // Saves starting the read. load() does not show this failure, because stillCurrent() tests the
    // same token.
    if (cancel.isCancelled())
        co_return std::unexpected(KnowledgeLoadError(VaultError(VaultError::Kind::cancelled)));
    // m_listings is a QPointer, so listings destroyed since construction arrive as null, just as
    // if none had been given.
    QCoro::Task<VaultResult<VaultPage>> reading = VaultLookups::page(m_listings, root, *notePath, cancel);
    VaultResult<VaultPage> page = co_await std::move(reading);
    if (!page)
        co_return std::unexpected(KnowledgeLoadError(page.error()));
    KnowledgePageContent content;
    content.entry = localKnowledgeEntry(page->note.id(), noteTitle(page->note.path), true);
    content.entry.set_web_url(page->originalURL.toString(QUrl::FullyEncoded).toStdString());
    content.breadcrumb = folderTrail(page->note.path);
    content.updatedAt = page->note.modifiedAt;
    content.properties = std::move(page->properties);
    content.tags = std::move(page->tags);
    co_return std::pair{std::move(content), std::move(page->markdown)};
}

#include "moc_KnowledgePageStore.cpp"
