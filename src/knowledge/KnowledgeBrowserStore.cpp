/*
 * Loads rows page by page from a remote connection or a local vault and announces them through
 * changed(). reload empties the list and records the request it is for, loadMore continues from
 * m_cursor, and both go through fetch, which picks the source and decides whether the answer still
 * counts. A connection is asked again for each page, while a vault is read on a reload, kept whole
 * in m_localRows and sliced from there. The generation raised by reload and the request taken at
 * the start tell fetch whether its answer is stale.
 */
#include "knowledge/KnowledgeBrowserStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "knowledge/VaultListings.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <iterator>

namespace v1 = mirelo::v1;

namespace {

// Keeps the entries whose id was not shown before, the first of any repeated id within `more` too.
void appendUnseen(std::vector<v1::KnowledgeEntry> &rows, std::vector<v1::KnowledgeEntry> more)
{
    // With rows a, b and more b, c, c the result is a, b, c, in order of arrival.
    QSet<std::string> seen;
    seen.reserve(qsizetype(rows.size() + more.size()));
    for (const v1::KnowledgeEntry &row : rows)
        seen.insert(row.id());
    for (v1::KnowledgeEntry &entry : more) {
        if (seen.contains(entry.id()))
            continue;
        seen.insert(entry.id());
        rows.push_back(std::move(entry));
    }
}

bool sameEntries(const std::vector<v1::KnowledgeEntry> &a, const std::vector<v1::KnowledgeEntry> &b)
{
    // Entries are compared by their serialized bytes; passing both end iterators makes lists of
    // different length unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const v1::KnowledgeEntry &x, const v1::KnowledgeEntry &y) {
        return x.SerializeAsString() == y.SerializeAsString();
    });
}

} // namespace

KnowledgeBrowserStore::KnowledgeBrowserStore(AccountStore &account, KnowledgeSource source, QString parentID,
                                             VaultListings *listings, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_source(std::move(source))
    , m_parentID(std::move(parentID))
    , m_listings(listings)
{
    // `isCurrent` follows the account; the views re-read it.
    connect(&m_account, &AccountStore::stateChanged, this, &KnowledgeBrowserStore::changed);
}

void KnowledgeBrowserStore::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // Only stores the text; no load starts here. As request() trims, going from "plan" to "plan "
    // signals but does not outdate the rows, while "plans" makes isCurrent() false until a reload.
    m_query = query;
    Q_EMIT queryChanged();
    Q_EMIT changed();
}

KnowledgeBrowserStore::Request KnowledgeBrowserStore::request() const
{
    const Account *account = m_account.account();
    return Request{account ? std::optional(*account) : std::nullopt, m_query.trimmed()};
}

bool KnowledgeBrowserStore::reachedSearchLimit() const
{
    // Rows arrive a page at a time, so this turns true only once paging has brought in searchLimit
    // rows.
    return m_source.is<KnowledgeSource::Vault>() && !m_query.trimmed().isEmpty() && isCurrent()
           && m_rows.size() == size_t(VaultReader::searchLimit);
}

void KnowledgeBrowserStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> KnowledgeBrowserStore::reload(CancellationToken cancel)
{
    // Raised so that a load still under way is recognised as overtaken even when the request is
    // the same as before.
    ++m_generation;
    m_shown = request();
    m_rows.clear();
    m_cursor.clear();
    m_failure.reset();
    m_localRows.clear();
    // An older load may still hold the flag; without this reset fetch would return at once and the
    // emptied list would not be filled.
    m_busy = false;
    Q_EMIT changed();
    co_await fetch(true, std::move(cancel));
}

QCoro::Task<> KnowledgeBrowserStore::loadMore(CancellationToken cancel)
{
    // Without the first test, a cursor from one query could be sent along with the text of
    // another.
    if (!isCurrent() || m_cursor.isEmpty())
        co_return;
    co_await fetch(false, std::move(cancel));
}

KnowledgeBrowserStore::Page KnowledgeBrowserStore::localPage(const std::vector<v1::KnowledgeEntry> &all,
                                                             qsizetype offset) const
{
    const qsizetype count = qsizetype(all.size());
    // For 120 entries and a page size of 50, offset 0 gives entries 0 to 49 and next "50", offset
    // 50 gives next "100", and offset 100 gives the last 20 and an empty next. The clamp keeps an
    // offset past the end from forming an invalid range; the page is then empty.
    offset = std::clamp<qsizetype>(offset, 0, count);
    const qsizetype end = std::min<qsizetype>(offset + pageSize, count);
    Page page;
    page.entries.assign(all.begin() + offset, all.begin() + end);
    if (end < count)
        page.next = QString::number(end);
    return page;
}

QCoro::Task<> KnowledgeBrowserStore::fetch(bool reset, CancellationToken cancel)
{
    if (m_busy)
        co_return;
    // Taken before the await and compared after it, since account, query and generation can all
    // change meanwhile.
    const Request req = request();
    const qint64 generation = m_generation;
    const QString token = reset ? QString() : m_cursor;
    setBusy(true);

    QPointer<KnowledgeBrowserStore> self(this);
    std::expected<Page, KnowledgeLoadError> page;
    if (const auto *connection = std::get_if<KnowledgeSource::Connection>(&m_source.value)) {
        auto fetching = fetchConnection(connection->id, req.query, token, cancel);
        page = co_await std::move(fetching);
    } else if (reset) {
        auto reading = fetchVault(std::get<KnowledgeSource::Vault>(m_source.value).folder.toLocalFile(), req.query, cancel);
        page = co_await std::move(reading);
    } else {
        bool ok = false;
        const qsizetype offset = token.toLongLong(&ok);
        page = localPage(m_localRows, ok ? offset : 0);
    }
    // The store may have been destroyed during the await, so members are off limits until this
    // check has passed.
    if (!self)
        co_return;

    // An outdated or cancelled answer is dropped whole, errors included, leaving rows and cursor
    // as they are.
    if (request() == req && m_generation == generation && !cancel.isCancelled()) {
        if (page) {
            // Set only by a vault read: the full result is kept for loadMore and just its first
            // page is shown now. That page is cut before the move, which takes the entries out of
            // `local`.
            if (page->local) {
                Page first = localPage(*page->local, 0);
                m_localRows = std::move(*page->local);
                page->entries = std::move(first.entries);
                page->next = std::move(first.next);
            }
            const std::vector<v1::KnowledgeEntry> before = m_rows;
            appendUnseen(m_rows, std::move(page->entries));
            // Worked out before m_cursor and m_failure are overwritten. Clearing an earlier
            // failure counts as a change even if no row was added.
            const bool moved = m_cursor != page->next || m_failure || !sameEntries(before, m_rows);
            m_cursor = page->next;
            m_failure.reset();
            if (moved)
                Q_EMIT changed();
        } else {
            // Every failure is told, also one that repeats the last.
            m_failure = page.error();
            Q_EMIT changed();
        }
    }
    // After a newer reload the flag belongs to that reload's load, so an overtaken one must not
    // clear it. A query edited without a reload keeps the generation, and the flag is still
    // cleared.
    if (m_generation == generation)
        setBusy(false);
}

QCoro::Task<std::expected<KnowledgeBrowserStore::Page, KnowledgeLoadError>>
KnowledgeBrowserStore::fetchConnection(QString connectionID, QString query, QString token, CancellationToken cancel)
{
    // The three answer types share these fields. An empty token becomes an empty cursor, which
    // ends the paging.
    const auto pageOf = [](const auto &answer) {
        Page page;
        page.entries.assign(answer.entries().begin(), answer.entries().end());
        page.next = QString::fromStdString(answer.next_page_token());
        return page;
    };
    // A search covers the whole connection, so it carries no parent.
    if (!query.isEmpty()) {
        v1::SearchPagesRequest request;
        request.set_connection_id(connectionID.toStdString());
        request.set_query(query.toStdString());
        request.set_page_token(token.toStdString());
        auto calling = m_account.call(Rpc::KnowledgeService::SearchPages, std::move(request), cancel);
        auto answer = co_await std::move(calling);
        if (!answer)
            co_return std::unexpected(KnowledgeLoadError(answer.error()));
        co_return pageOf(*answer);
    }
    // Members are read only before the awaits in this method; afterwards it works on locals, as
    // the store may be gone by then.
    if (!m_parentID.isEmpty()) {
        v1::ListPagesRequest request;
        request.set_connection_id(connectionID.toStdString());
        request.set_parent_id(m_parentID.toStdString());
        request.set_page_token(token.toStdString());
        auto calling = m_account.call(Rpc::KnowledgeService::ListPages, std::move(request), cancel);
        auto answer = co_await std::move(calling);
        if (!answer)
            co_return std::unexpected(KnowledgeLoadError(answer.error()));
        co_return pageOf(*answer);
    }
    v1::ListSpacesRequest request;
    request.set_connection_id(connectionID.toStdString());
    request.set_page_token(token.toStdString());
    auto calling = m_account.call(Rpc::KnowledgeService::ListSpaces, std::move(request), cancel);
    auto answer = co_await std::move(calling);
    if (!answer)
        co_return std::unexpected(KnowledgeLoadError(answer.error()));
    co_return pageOf(*answer);
}

QCoro::Task<std::expected<KnowledgeBrowserStore::Page, KnowledgeLoadError>>
KnowledgeBrowserStore::fetchVault(QString root, QString query, CancellationToken cancel)
{
    // m_listings is a QPointer, so a listings object that was destroyed counts as none and the
    // vault is walked below.
    if (query.isEmpty() && m_listings) {
        const QString parentID = m_parentID;
        QCoro::Task<VaultResult<VaultListings::Kept>> listing = m_listings->listing(root, cancel);
        VaultResult<VaultListings::Kept> listed = co_await std::move(listing);
        if (!listed)
            co_return std::unexpected(KnowledgeLoadError(listed.error()));
        // Off the main thread: a vault may hold a hundred thousand notes.
        QFuture<std::vector<v1::KnowledgeEntry>> rows = QtConcurrent::run(
            [kept = std::move(*listed), parentID] { return folderRows(kept->listing.notes, parentID); });
        Page page;
        page.local = co_await rows;
        co_return page;
    }
    // The reader only points at the token, which this frame keeps until the pool thread is done.
    QFuture<VaultResult<std::vector<v1::KnowledgeEntry>>> reading =
        QtConcurrent::run([root, query, parentID = m_parentID, token = &cancel]() -> VaultResult<std::vector<v1::KnowledgeEntry>> {
            const VaultReader reader(root, token);
            if (!query.isEmpty()) {
                VaultResult<QList<VaultSearchResult>> found = reader.search(query);
                if (!found)
                    return std::unexpected(found.error());
                std::vector<v1::KnowledgeEntry> entries;
                for (const VaultSearchResult &result : *found) {
                    v1::KnowledgeEntry entry = localKnowledgeEntry(result.note.id(), noteTitle(result.note.path), true);
                    entry.set_snippet(result.snippet.toStdString());
                    entries.push_back(std::move(entry));
                }
                return entries;
            }
            VaultResult<VaultListing> listing = reader.notes();
            if (!listing)
                return std::unexpected(listing.error());
            return folderRows(listing->notes, parentID);
        });
    VaultResult<std::vector<v1::KnowledgeEntry>> all = co_await reading;
    if (!all)
        co_return std::unexpected(KnowledgeLoadError(all.error()));
    Page page;
    page.local = std::move(*all);
    co_return page;
}

std::vector<v1::KnowledgeEntry> KnowledgeBrowserStore::folderRows(const QList<VaultNote> &notes, const QString &parentID)
{
    // When the id yields no folder path, the top of the vault is listed. For the folder Work the
    // prefix is "Work/", with the slash so that "Workshop/c.md" does not match. "Work/a.md" leaves
    // "a.md", a note of the folder itself, while "Work/Plans/b.md" leaves "Plans/b.md" and yields
    // the sub-folder Plans.
    const QString folder = vaultFolderPath(parentID).value_or(QString());
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    QStringList folders;
    QSet<QString> seenFolders;
    std::vector<v1::KnowledgeEntry> own;
    for (const VaultNote &note : notes) {
        if (!note.path.startsWith(prefix))
            continue;
        const QString rest = note.path.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            own.push_back(localKnowledgeEntry(note.id(), noteTitle(rest), true));
            continue;
        }
        const QString name = rest.left(slash);
        if (!seenFolders.contains(name)) {
            seenFolders.insert(name);
            folders.append(name);
        }
    }
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return compareNaturally(a, b) < 0; });
    std::vector<v1::KnowledgeEntry> rows;
    rows.reserve(size_t(folders.size()) + own.size());
    // The id is built from the full path, prefix included, so that equal names in different
    // folders stay distinct; the title is the bare name.
    for (const QString &name : folders)
        rows.push_back(localKnowledgeEntry(vaultFolderID(prefix + name), name, false));
    std::move(own.begin(), own.end(), std::back_inserter(rows));
    return rows;
}

#include "moc_KnowledgeBrowserStore.cpp"
