/*
 * Ties worktrees to tickets through the keys in their branch and folder names, and remembers which
 * connection holds a key and what the ticket's status was when last read. refresh() does the work:
 * it syncs the owner, prunes, sorts the keys into those with a known connection and those without,
 * asks the server, and saves. ticket() and isReading() answer from memory and start no call. The
 * entries in memory belong to one owner, an account in a workspace, while the saved JSON holds
 * those of several. Until syncOwner() has run for the signed-in account, ticket() returns nothing.
 */
#include "work/WorktreeTickets.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "core/Async.h"
#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>

namespace v1 = mirelo::v1;

namespace {

// Stored times count seconds from 2001-01-01 00:00:00 UTC, the reference date of the records that
// earlier builds wrote.
constexpr qint64 referenceDateMSecs = 978'307'200'000;

// Keeps milliseconds as the fraction: a time 1500 ms after the reference date is stored as 1.5.
double storedTime(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

// Rounds to the nearest millisecond instead of cutting off, because a decimal fraction is seldom
// exact in a double and could otherwise come back one millisecond short.
QDateTime timeFromStored(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + referenceDateMSecs, QTimeZone::utc());
}

// Finds a letter, more letters or digits, a hyphen and digits, with no letter or digit touching
// either end. "fix-abc-12-login" gives "abc-12", while "abc-12x" gives nothing. The static pattern
// is built once and shared by later calls.
const QRegularExpression &keyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?<![A-Za-z0-9])[A-Za-z][A-Za-z0-9]*-[0-9]+(?![A-Za-z0-9])"));
    return pattern;
}

// Refuses the entry as a whole if a field has the wrong type, so no half-read entry gets into the
// store. The connection and the status may be absent or null, which both read as not known.
std::optional<WorktreeTicketsStore::Entry> decodeEntry(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue checked = object.value(QStringLiteral("checked"));
    const QJsonValue checkedAt = object.value(QStringLiteral("checkedAt"));
    // A value that is not an object becomes an empty object above, so its missing fields fail this
    // test too.
    if (!checked.isArray() || !checkedAt.isDouble())
        return std::nullopt;
    WorktreeTicketsStore::Entry entry;
    for (const QJsonValue id : checked.toArray()) {
        if (!id.isString())
            return std::nullopt;
        entry.checked.append(id.toString());
    }
    entry.checkedAt = timeFromStored(checkedAt.toDouble());
    const QJsonValue connection = object.value(QStringLiteral("connection"));
    if (connection.isString())
        entry.connection = connection.toString();
    else if (!connection.isUndefined() && !connection.isNull())
        return std::nullopt;
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (status.isObject()) {
        const QJsonObject fields = status.toObject();
        const QJsonValue name = fields.value(QStringLiteral("name"));
        const QJsonValue category = fields.value(QStringLiteral("category"));
        const QJsonValue summary = fields.value(QStringLiteral("summary"));
        const QJsonValue read = fields.value(QStringLiteral("read"));
        if (!name.isString() || !category.isString() || !summary.isString() || !read.isDouble())
            return std::nullopt;
        entry.status = WorktreeTicket::Status{name.toString(), category.toString(), summary.toString(),
                                              timeFromStored(read.toDouble())};
    } else if (!status.isUndefined() && !status.isNull()) {
        return std::nullopt;
    }
    return entry;
}

// An absent connection or status is left out of the object, which decodeEntry() reads back as not
// known.
QJsonObject encodeEntry(const WorktreeTicketsStore::Entry &entry)
{
    QJsonObject object{{QStringLiteral("checked"), QJsonArray::fromStringList(entry.checked)},
                       {QStringLiteral("checkedAt"), storedTime(entry.checkedAt)}};
    if (entry.connection)
        object.insert(QStringLiteral("connection"), *entry.connection);
    if (entry.status) {
        object.insert(QStringLiteral("status"),
                      QJsonObject{{QStringLiteral("name"), entry.status->name},
                                  {QStringLiteral("category"), entry.status->category},
                                  {QStringLiteral("summary"), entry.status->summary},
                                  {QStringLiteral("read"), storedTime(entry.status->read)}});
    }
    return object;
}

qint64 msecsBetween(const QDateTime &earlier, const QDateTime &later)
{
    return earlier.msecsTo(later);
}

void appendOnce(QStringList &list, const QString &key)
{
    if (!list.contains(key))
        list.append(key);
}

} // namespace

WorktreeTicketsStore::WorktreeTicketsStore(AccountStore &account, UserDefaults &defaults, Clock now, Finder find,
                                           QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_find(std::move(find))
{
    // The default finder captures the account store and not this object, since lookup() may still
    // be running its copy after this object is gone. The account store must therefore outlive such
    // calls.
    if (!m_find) {
        AccountStore *store = &m_account;
        m_find = [store](QString connection, QStringList keys)
            -> QCoro::Task<std::expected<std::vector<v1::Ticket>, ServerError>> {
            v1::FindTicketsRequest request;
            request.set_connection_id(connection.toStdString());
            for (const QString &key : keys)
                request.add_keys(key.toStdString());
            auto finding = store->call(Rpc::TicketService::FindTickets, std::move(request));
            auto answer = co_await std::move(finding);
            if (!answer)
                co_return std::unexpected(answer.error());
            co_return std::vector<v1::Ticket>(answer->tickets().begin(), answer->tickets().end());
        };
    }
}

// Returns at most three different keys in upper case, those of the branch before those of the
// folder. The order matters, as ticket() and refresh() let the first key with a known connection
// decide. Branch "abc-12-fix" in folder "/src/ABC-12/" gives the one key "ABC-12".
QStringList WorktreeTicketsStore::ticketKeys(const LinkedWorktree &worktree)
{
    // Without this cut, a path that ends in a slash would yield an empty folder name.
    const QByteArray path = worktree.path.endsWith('/') ? worktree.path.chopped(1) : worktree.path;
    const QString folder = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    QStringList keys;
    for (const QString &text : {worktree.branch.value_or(QString()), folder}) {
        QRegularExpressionMatchIterator matches = keyPattern().globalMatch(text);
        while (matches.hasNext())
            appendOnce(keys, matches.next().captured(0).toUpper());
    }
    if (keys.size() > 3)
        keys.resize(3);
    return keys;
}

// There is no owner unless an account is signed in and has a workspace. The same email in two
// workspaces makes two owners, each with its own entries.
std::optional<QString> WorktreeTicketsStore::ownerKey() const
{
    const Account *account = m_account.account();
    if (!account || !account->workspaceID)
        return std::nullopt;
    return account->email + u'|' + *account->workspaceID;
}

std::optional<WorktreeTicket> WorktreeTicketsStore::ticket(const LinkedWorktree &worktree) const
{
    // Compares with the account of this moment, so after a change of account the old owner's
    // tickets are hidden even before syncOwner() has run.
    if (!m_owner || m_owner != ownerKey())
        return std::nullopt;
    // Keys that were looked for and not found have an entry without a connection and are passed
    // over. The status may be empty or old; its age is not tested here.
    for (const QString &key : ticketKeys(worktree)) {
        const auto found = m_entries.constFind(key);
        if (found != m_entries.constEnd() && found->connection)
            return WorktreeTicket{key, *found->connection, found->status};
    }
    return std::nullopt;
}

// Reading is marked by key, so two worktrees that name the same ticket both report it.
bool WorktreeTicketsStore::isReading(const LinkedWorktree &worktree) const
{
    const QStringList keys = ticketKeys(worktree);
    return std::any_of(keys.begin(), keys.end(), [this](const QString &key) { return m_reading.contains(key); });
}

// Swaps the entries in memory for those saved under the new owner, or for none when there is no
// owner. No connection list is at hand here, so prune() goes by age and number alone.
void WorktreeTicketsStore::syncOwner()
{
    const std::optional<QString> key = ownerKey();
    if (key == m_owner)
        return;
    setOwner(key);
    Entries entries;
    if (key)
        entries = loadSaved().value(*key);
    setEntries(prune(std::move(entries), m_now(), std::nullopt));
}

// Text that is not a JSON object gives an empty result, and an owner whose value is not an object
// is skipped while the others are kept.
QHash<QString, WorktreeTicketsStore::Entries> WorktreeTicketsStore::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QHash<QString, Entries> saved;
    const QJsonObject owners = document.object();
    for (auto owner = owners.begin(); owner != owners.end(); ++owner) {
        if (!owner.value().isObject())
            continue;
        Entries entries;
        const QJsonObject keys = owner.value().toObject();
        // One damaged entry costs that entry only.
        for (auto key = keys.begin(); key != keys.end(); ++key) {
            if (std::optional<Entry> entry = decodeEntry(key.value()))
                entries.insert(key.key(), std::move(*entry));
        }
        saved.insert(owner.key(), std::move(entries));
    }
    return saved;
}

std::optional<QByteArray> WorktreeTicketsStore::encode(const QHash<QString, Entries> &saved)
{
    QJsonObject owners;
    for (auto owner = saved.begin(); owner != saved.end(); ++owner) {
        QJsonObject keys;
        for (auto entry = owner->begin(); entry != owner->end(); ++entry) {
            // One key that is not valid UTF-16 makes the whole encoding fail, and save() then
            // removes the stored value.
            if (!entry.key().isValidUtf16())
                return std::nullopt;
            keys.insert(entry.key(), encodeEntry(entry.value()));
        }
        owners.insert(owner.key(), keys);
    }
    return QJsonDocument(owners).toJson(QJsonDocument::Compact);
}

QHash<QString, WorktreeTicketsStore::Entries> WorktreeTicketsStore::loadSaved() const
{
    const QVariant stored = m_defaults.value(QLatin1StringView(storageKey));
    if (!stored.isValid())
        return {};
    return decode(stored.toByteArray());
}

// Reads the saved owners again and replaces just the current one, so that the entries of other
// owners survive. Those are pruned as well, and an owner left without entries is dropped.
void WorktreeTicketsStore::save()
{
    if (!m_owner)
        return;
    QHash<QString, Entries> saved = loadSaved();
    saved.insert(*m_owner, m_entries);
    const QDateTime now = m_now();
    for (auto owner = saved.begin(); owner != saved.end();) {
        *owner = prune(std::move(*owner), now, std::nullopt);
        // The loop header has no increment because erase() already returns the next position.
        owner = owner->isEmpty() ? saved.erase(owner) : std::next(owner);
    }
    if (const std::optional<QByteArray> json = encode(saved))
        m_defaults.setValue(QLatin1StringView(storageKey), *json);
    else
        m_defaults.remove(QLatin1StringView(storageKey));
}

// Forgets in three steps: old statuses, then entries that no longer count, then the oldest above
// entryLimit. Without a connection list, no entry is dropped on account of its connection.
WorktreeTicketsStore::Entries WorktreeTicketsStore::prune(Entries entries, const QDateTime &now,
                                                          const std::optional<QStringList> &connections)
{
    const qint64 forgetMSecs = forgetSeconds * 1000;
    for (auto entry = entries.begin(); entry != entries.end();) {
        // Just the status goes; the connection stays. refresh() then treats the key as not fresh
        // and knows which connection to ask.
        if (entry->status && msecsBetween(entry->status->read, now) >= forgetMSecs)
            entry->status.reset();
        bool drop = false;
        // A found ticket is dropped when its connection is gone from the list, whatever its age. A
        // key that was not found expires by age instead, so that it gets looked for again.
        if (entry->connection)
            drop = connections && !connections->contains(*entry->connection);
        else
            drop = msecsBetween(entry->checkedAt, now) >= forgetMSecs;
        entry = drop ? entries.erase(entry) : std::next(entry);
    }
    if (entries.size() <= entryLimit)
        return entries;
    // Sorts iterators to spare copying the entries. They stay valid because the hash is not
    // changed while they are in use.
    std::vector<Entries::iterator> order;
    order.reserve(entries.size());
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        order.push_back(entry);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a->checkedAt > b->checkedAt; });
    Entries kept;
    kept.reserve(entryLimit);
    for (qsizetype i = 0; i < entryLimit; ++i)
        kept.insert(order[i].key(), order[i].value());
    return kept;
}

bool WorktreeTicketsStore::isStale(const WorktreeTicket::Status &status, const QDateTime &now) const
{
    return msecsBetween(status.read, now) >= staleSeconds * 1000;
}

// Asks in slices of keysPerCall, one after the other; mid() shortens the last one. If one slice
// fails, the answers of the earlier ones are discarded and the caller gets the error. No keys
// means no call and an empty result.
QCoro::Task<std::expected<std::vector<v1::Ticket>, ServerError>> WorktreeTicketsStore::lookup(QString connection,
                                                                                             QStringList keys)
{
    // The finder is copied: it must outlive the store if the store goes while a call is out.
    const Finder find = m_find;
    std::vector<v1::Ticket> found;
    for (qsizetype start = 0; start < keys.size(); start += keysPerCall) {
        auto finding = find(connection, keys.mid(start, keysPerCall));
        auto answer = co_await std::move(finding);
        if (!answer)
            co_return std::unexpected(answer.error());
        found.insert(found.end(), std::make_move_iterator(answer->begin()), std::make_move_iterator(answer->end()));
    }
    co_return found;
}

// Writes the tickets as found on this connection, replacing older entries and their list of
// connections searched in vain. The returned keys let refresh() tell which of the keys it asked
// for went unanswered.
QSet<QString> WorktreeTicketsStore::record(const std::vector<v1::Ticket> &tickets, const QString &connection)
{
    const QDateTime now = m_now();
    // Changes are gathered in a copy, so that entriesChanged is sent once for the lot at most.
    Entries entries = m_entries;
    QSet<QString> keys;
    for (const v1::Ticket &ticket : tickets) {
        const QString key = QString::fromStdString(ticket.key());
        entries.insert(key, Entry{connection, {}, now,
                                  WorktreeTicket::Status{QString::fromStdString(ticket.status()),
                                                         QString::fromStdString(ticket.status_category()),
                                                         QString::fromStdString(ticket.summary()), now}});
        keys.insert(key);
    }
    setEntries(std::move(entries));
    return keys;
}

QCoro::Task<> WorktreeTicketsStore::refresh(QList<LinkedWorktree> worktrees,
                                            std::optional<std::vector<v1::Connection>> connections, bool force)
{
    syncOwner();
    const std::optional<QString> startingOwner = m_owner;
    // No connection list means that nothing is known, so nothing is pruned or asked. An empty list
    // is different: below, it drops the entries of found tickets.
    if (!m_owner || !connections)
        co_return;

    // Pruning goes by all connections, asking by the linked ones. A connection that is merely
    // disconnected thus keeps its entries until it can be asked again.
    QStringList linked;
    QStringList all;
    for (const v1::Connection &connection : *connections) {
        const QString id = QString::fromStdString(connection.id());
        all.append(id);
        if (connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() == v1::LINK_STATE_LINKED)
            linked.append(id);
    }
    setEntries(prune(m_entries, m_now(), all));
    if (linked.isEmpty()) {
        save();
        co_return;
    }

    // Connection id to the keys it is known to hold, in ascending order of the id.
    std::map<QString, QStringList> pending;
    QStringList unresolved;
    const QDateTime now = m_now();
    for (const LinkedWorktree &worktree : worktrees) {
        for (const QString &key : ticketKeys(worktree)) {
            // Another refresh is already asking for this key.
            if (m_reading.contains(key))
                continue;
            const auto found = m_entries.constFind(key);
            if (found == m_entries.constEnd()) {
                appendOnce(unresolved, key);
                continue;
            }
            if (found->connection) {
                // A known ticket ends the worktree: its later keys are only guesses.
                const bool fresh = !force && found->status && !isStale(*found->status, now);
                // A ticket that needs reading but whose connection cannot be asked now is left as
                // it is, and the worktree still ends here.
                if (!fresh && linked.contains(*found->connection))
                    appendOnce(pending[*found->connection], key);
                break;
            }
            // With c1 and c2 linked, a key searched in vain on c1 alone is looked for again; once
            // both are in its list, it rests until force is set or prune() drops it. A newly
            // linked connection therefore reopens the search.
            const bool askedEverywhere = std::all_of(linked.begin(), linked.end(), [&found](const QString &id) {
                return found->checked.contains(id);
            });
            if (force || !askedEverywhere)
                appendOnce(unresolved, key);
        }
    }

    QStringList marked;
    for (const auto &[connection, keys] : pending)
        marked += keys;
    marked += unresolved;
    if (marked.isEmpty())
        co_return;
    // Marked before the first wait, so that an overlapping refresh skips these keys.
    QSet<QString> reading = m_reading;
    for (const QString &key : marked)
        reading.insert(key);
    setReading(std::move(reading));

    const OwnerGuard guard(this);
    // Takes away just the keys marked by this run and starts from the current set, since another
    // refresh may have added its own during the waits.
    const auto unmark = [this, &marked] {
        QSet<QString> reading = m_reading;
        for (const QString &key : marked)
            reading.remove(key);
        setReading(std::move(reading));
    };
    // During a wait another refresh may have synced to a different owner and swapped the entries.
    // Answers to this run must not be recorded among those.
    const auto ownerMoved = [this, &startingOwner] { return !m_owner || m_owner != startingOwner; };

    for (const auto &[connection, keys] : pending) {
        auto looking = lookup(connection, keys);
        const auto answer = co_await std::move(looking);
        if (!guard)
            co_return;
        // A failed call proves nothing about the tickets, so their entries stay and the keys are
        // not searched elsewhere.
        if (!answer)
            continue;
        if (ownerMoved()) {
            unmark();
            co_return;
        }
        // Tickets that were not asked for are left out, as record() would store whatever it is
        // given.
        std::vector<v1::Ticket> asked;
        for (const v1::Ticket &ticket : *answer) {
            if (keys.contains(QString::fromStdString(ticket.key())))
                asked.push_back(ticket);
        }
        const QSet<QString> recorded = record(asked, connection);
        // Copied after record(), so that its new entries are not overwritten by setEntries()
        // below.
        Entries entries = m_entries;
        for (const QString &key : keys) {
            if (recorded.contains(key))
                continue;
            // Its own connection no longer has it: look for it everywhere.
            entries.remove(key);
            appendOnce(unresolved, key);
        }
        setEntries(std::move(entries));
    }

    // Asks the linked connections in turn for the keys still open. A key that is found leaves the
    // list, so the first connection that has it keeps it, and once the list is empty no more calls
    // are made.
    QStringList checked;
    bool allAnswered = true;
    for (const QString &connection : linked) {
        if (unresolved.isEmpty())
            continue;
        auto looking = lookup(connection, unresolved);
        const auto answer = co_await std::move(looking);
        if (!guard)
            co_return;
        if (!answer) {
            // The key might be on the connection that failed, so this run may not record any key
            // as not found.
            allAnswered = false;
            continue;
        }
        if (ownerMoved()) {
            unmark();
            co_return;
        }
        std::vector<v1::Ticket> asked;
        for (const v1::Ticket &ticket : *answer) {
            if (unresolved.contains(QString::fromStdString(ticket.key())))
                asked.push_back(ticket);
        }
        const QSet<QString> recorded = record(asked, connection);
        unresolved.removeIf([&recorded](const QString &key) { return recorded.contains(key); });
        checked.append(connection);
    }

    // Remembers the misses with the connections that were asked. If c1 and c2 both answered
    // without "AB-7", its entry lists both, and the next refresh without force does not ask for it
    // again.
    if (allAnswered && !unresolved.isEmpty()) {
        Entries entries = m_entries;
        const QDateTime at = m_now();
        for (const QString &key : unresolved)
            entries.insert(key, Entry{std::nullopt, checked, at, std::nullopt});
        setEntries(std::move(entries));
    }
    // What was found is saved even if some calls failed. The marks go last, so whoever reacts to
    // readingChanged sees the final entries.
    save();
    unmark();
}

// The comparison keeps entriesChanged from being sent when a refresh or a prune changed nothing.
void WorktreeTicketsStore::setEntries(Entries entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void WorktreeTicketsStore::setReading(QSet<QString> reading)
{
    if (reading == m_reading)
        return;
    m_reading = std::move(reading);
    Q_EMIT readingChanged();
}

// Sets the owner alone; syncOwner() has to put the matching entries in place afterwards.
void WorktreeTicketsStore::setOwner(std::optional<QString> owner)
{
    if (owner == m_owner)
        return;
    m_owner = std::move(owner);
    Q_EMIT ownerChanged();
}

#include "moc_WorktreeTickets.cpp"
