// Which work ticket a linked git worktree belongs to: ticket keys read from its branch and folder
// names, looked up in the workspace's linked connections and cached per account and workspace,
// in memory and in the user defaults. Main thread only; a refresh waits only for its lookups.
#pragma once

#include "api/ServerError.h"
#include "git/LinkedWorktree.h"
#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/tickets.pb.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

class AccountStore;
class UserDefaults;

struct WorktreeTicket
{
    struct Status
    {
        QString name;
        QString category;
        QString summary;
        QDateTime read;
        bool operator==(const Status &) const = default;
    };

    QString key;
    QString connection;
    std::optional<Status> status;

    bool operator==(const WorktreeTicket &) const = default;
};

class WorktreeTicketsStore : public QObject
{
    Q_OBJECT

public:
    // What is known of one ticket key.
    struct Entry
    {
        // None when no linked connection knows the key.
        std::optional<QString> connection;
        // The linked connections that were asked and did not know the key, in the order asked.
        QStringList checked;
        QDateTime checkedAt;
        std::optional<WorktreeTicket::Status> status;
        bool operator==(const Entry &) const = default;
    };
    using Entries = QHash<QString, Entry>;
    using Clock = std::function<QDateTime()>;
    using Finder = std::function<QCoro::Task<std::expected<std::vector<mirelo::v1::Ticket>, ServerError>>(
        QString connection, QStringList keys)>;

    static constexpr auto storageKey = "worktreeTickets";
    // A status is read again this long after it was read, and forgotten this long after.
    static constexpr qint64 staleSeconds = 3600;
    static constexpr qint64 forgetSeconds = 86400;
    static constexpr qsizetype entryLimit = 2000;
    static constexpr qsizetype keysPerCall = 100;

    // `find` defaults to the ticket service's FindTickets through the account; `now` to the system time.
    WorktreeTicketsStore(AccountStore &account, UserDefaults &defaults, Clock now = {}, Finder find = {},
                         QObject *parent = nullptr);

    const Entries &entries() const { return m_entries; }
    const QSet<QString> &reading() const { return m_reading; }
    const std::optional<QString> &owner() const { return m_owner; }

    // Looks up what needs looking up. `connections` is none while the caller's list belongs to another
    // workspace. Never fails: a failed lookup leaves its keys for the next refresh.
    QCoro::Task<> refresh(QList<LinkedWorktree> worktrees, std::optional<std::vector<mirelo::v1::Connection>> connections,
                          bool force);
    std::optional<WorktreeTicket> ticket(const LinkedWorktree &worktree) const;
    bool isReading(const LinkedWorktree &worktree) const;

    // At most three upper-case keys, the branch's first, then the folder name's.
    static QStringList ticketKeys(const LinkedWorktree &worktree);
    static Entries prune(Entries entries, const QDateTime &now, const std::optional<QStringList> &connections);

    // The stored value: owner key to ticket key to entry. Undecodable data reads as nothing.
    static QHash<QString, Entries> decode(const QByteArray &json);
    static std::optional<QByteArray> encode(const QHash<QString, Entries> &saved);

signals:
    void entriesChanged();
    void readingChanged();
    void ownerChanged();

private:
    std::optional<QString> ownerKey() const;
    void syncOwner();
    QHash<QString, Entries> loadSaved() const;
    void save();
    QCoro::Task<std::expected<std::vector<mirelo::v1::Ticket>, ServerError>> lookup(QString connection,
                                                                                      QStringList keys);
    QSet<QString> record(const std::vector<mirelo::v1::Ticket> &tickets, const QString &connection);
    bool isStale(const WorktreeTicket::Status &status, const QDateTime &now) const;

    void setEntries(Entries entries);
    void setReading(QSet<QString> reading);
    void setOwner(std::optional<QString> owner);

    AccountStore &m_account;
    UserDefaults &m_defaults;
    Clock m_now;
    Finder m_find;
    Entries m_entries;
    QSet<QString> m_reading;
    std::optional<QString> m_owner;
};
