// Loads one knowledge page for the page view: a page of a cloud knowledge connection through the
// server, or a note of a vault folder from disk. Each result is kept with the account it was loaded
// for and hidden once another account or workspace is signed in; a newer load drops the answers of
// the loads it overtook. Main thread only.
#pragma once

#include "account/Account.h"
#include "api/ServerError.h"
#include "core/Async.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgeSource.h"
#include "knowledge/VaultReader.h"

#include "mirelo/v1/knowledge.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <variant>

class AccountStore;
class QThreadPool;
class VaultListings;

using KnowledgeLoadError = std::variant<ServerError, VaultError>;

// The headline of a knowledge load that failed.
QString knowledgeFailureText(const KnowledgeLoadError &error);
// The whole sentence of a failure, for the line under its headline.
QString knowledgeFailureDetail(const KnowledgeLoadError &error);

// A note's title: its file name without the last extension ("Plan.final" of "a/Plan.final.md").
QString noteTitle(const QString &path);

// A knowledge entry made on this computer, for a vault's notes and folders; `title` is a name as
// the vault reader reads it, which the entry holds as it is shown.
mirelo::v1::KnowledgeEntry localKnowledgeEntry(const QString &id, const QString &title, bool isPage);

struct KnowledgePageContent {
    mirelo::v1::KnowledgeEntry entry;
    // From the source's top down to the page's parent.
    std::vector<mirelo::v1::KnowledgeEntry> breadcrumb;
    std::optional<QDateTime> updatedAt;
    QString author;
    KnowledgeMarkdown markdown;
    // A vault note's front matter and tags; empty for a cloud page.
    QList<VaultProperty> properties;
    QStringList tags;
    // Only the first blocks of a long note, shown while the rest is read; the whole note follows.
    bool head = false;
};

// Turns a note's Markdown into blocks on a worker thread; fails only when the token is cancelled.
using MarkdownParser = std::function<std::optional<KnowledgeMarkdown>(const QString &, const CancellationToken &)>;

class KnowledgePageStore : public QObject
{
    Q_OBJECT

public:
    // A vault note is made from the listing `listings` keeps of its vault, or from a walk of its own
    // without them.
    KnowledgePageStore(AccountStore &account, KnowledgeSource source, QString pageID, VaultListings *listings = nullptr,
                       QObject *parent = nullptr);
    // The page of a long note gives back the memory it held, on a worker.
    ~KnowledgePageStore() override;

    const KnowledgeSource &source() const { return m_source; }
    const QString &pageID() const { return m_pageID; }
    // The listings the note is read from, which the reads its page makes (images, links) share.
    VaultListings *listings() const { return m_listings; }

    // The loaded page, while the account it was loaded for is still the current one.
    const KnowledgePageContent *content() const;
    // The failure of the latest load, while its account is still the current one.
    const KnowledgeLoadError *error() const;
    // True until the whole page is in, while its head is shown too.
    bool isLoading() const { return m_loading; }

    // A note longer than `headFrom` characters shows its first `headBudget` first.
    static constexpr qsizetype headFrom = 1 << 20;
    static constexpr qsizetype headBudget = 256 * 1024;
    void setParser(MarkdownParser parse) { m_parse = std::move(parse); }
    // The pool the parses run on, which no painting waits for; the work that readies a parsed note
    // for its view runs there too.
    static QThreadPool *markdownPool();
    // Gives back, off the main thread, the memory a page that is gone freed.
    static void releasePageMemory();

    // Loads the page afresh; the shown page empties at once. May be called while a load runs.
    QCoro::Task<> load(CancellationToken cancel = {});

Q_SIGNALS:
    // The page, the failure, the loading state or the account changed.
    void changed();

private:
    std::optional<Account> currentAccount() const;
    bool stillCurrent(const std::optional<Account> &owner, qint64 generation, const CancellationToken &cancel) const;
    QCoro::Task<std::expected<std::pair<KnowledgePageContent, QString>, KnowledgeLoadError>> fetch(CancellationToken cancel);
    void finish(qint64 generation);

    AccountStore &m_account;
    KnowledgeSource m_source;
    QString m_pageID;
    QPointer<VaultListings> m_listings;
    std::optional<Account> m_owner;
    std::optional<KnowledgePageContent> m_value;
    std::optional<KnowledgeLoadError> m_failure;
    qint64 m_generation = 0;
    bool m_loading = false;
    // The longest note a load of it parsed.
    qsizetype m_parsed = 0;
    MarkdownParser m_parse = KnowledgeMarkdown::parse;
};
