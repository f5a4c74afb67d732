// The pull requests of a ticket's worktrees, read from GitHub through the `gh` command-line
// program: each worktree's newest pull request with its checks and open review threads, opening a
// new one after a push (with `gh`, or the host's page in the browser), the prompt that asks an
// agent to fix what failed, and the refreshes and the watch that announce when checks end.
//
// Every `gh` run gets the login shell's tool environment with prompts, update notices and colour
// switched off, a time limit and a cancellation; only gh's JSON answers are read as data.
#pragma once

#include "core/Async.h"
#include "core/Timetable.h"
#include "process/ProcessRunner.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketWorktrees.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

// Where a worktree's `origin` lives: the host in lower case and the repository's path on it,
// which has at least two segments, no ".." and no ".git" or slash at its end.
struct GitHostRepository {
    QString host;
    QString path;

    // The scp-like form (user@host:owner/name.git) or an http(s) or ssh address; none otherwise.
    static std::optional<GitHostRepository> fromOrigin(const QString &origin);
    QStringList segments() const { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }
    // The last segment, the repository's own name.
    QString name() const { return segments().value(segments().size() - 1); }

    bool operator==(const GitHostRepository &) const = default;
};

// What a new pull request is opened with.
struct PullRequestDraft {
    QString base;
    QString title;
    QString body;

    bool operator==(const PullRequestDraft &) const = default;
};

// The newest pull request whose head branch is a worktree's current branch.
struct TicketPullRequest {
    struct Check {
        enum class State {
            passed,
            failed,
            pending,
            skipped,
        };
        QString name;
        State state = State::pending;
        // Only web pages: http(s) with a host.
        std::optional<QUrl> link;
        // The GitHub Actions job behind the check, whose log can be fetched.
        std::optional<qint64> job;

        bool operator==(const Check &) const = default;
    };

    struct Thread {
        struct Comment {
            QString author;
            QString body;
            bool operator==(const Comment &) const = default;
        };
        QString path;
        std::optional<int> line;
        // The code changed after the comments.
        bool isOutdated = false;
        QList<Comment> comments;

        bool operator==(const Thread &) const = default;
    };

    TicketWorktree worktree;
    GitHostRepository repository;
    int number = 0;
    QUrl url;
    // As GitHub reports it; only "OPEN" counts as open.
    QString state;
    bool isDraft = false;
    QString base;
    // The hash of the head commit.
    QString head;
    QList<Check> checks;
    // The unresolved review threads.
    QList<Thread> threads;

    bool isOpen() const { return state == QLatin1StringView("OPEN"); }
    QList<Check> checksInState(Check::State state) const;
    bool hasPending() const { return !checksInState(Check::State::pending).isEmpty(); }
    // Open, with a failed check or a review thread: something an agent can be asked to fix.
    bool needsFix() const;

    bool operator==(const TicketPullRequest &) const = default;
};

class TicketPullRequests : public QObject
{
    Q_OBJECT
public:
    // The only host whose pull requests are looked up and created with `gh`.
    static inline const QString githubHost = QStringLiteral("github.com");
    static inline const QString bitbucketHost = QStringLiteral("bitbucket.org");

    static constexpr std::chrono::seconds searchLimit{10};
    static constexpr std::chrono::seconds lookupLimit{60};
    static constexpr std::chrono::seconds openLimit{60};
    static constexpr std::chrono::seconds logLimit{120};
    static constexpr std::chrono::milliseconds watchInterval{30'000};
    static constexpr std::chrono::seconds watchLifetime{3600};
    // A watch makes at least this many refreshes before it may end for want of running checks,
    // so that the checks of a fresh push have time to be reported at all.
    static constexpr int watchLeastRefreshes = 4;
    // The browser page carries the body in its address, which hosts and browsers cap.
    static constexpr qsizetype browserBodyLimit = 4000;
    static constexpr qsizetype logLineLimit = 150;
    static constexpr qsizetype logCharacterLimit = 12'288;
    static constexpr qsizetype fixReportBytes = 49'152;

    using Search = std::function<QCoro::Task<std::optional<QString>>(QString shell)>;
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Hands a page to the browser; false when none took it.
    using OpenPage = std::function<bool(const QUrl &)>;

    // What tests replace: the search for `gh`, the waits and the time of the watch, the browser.
    struct Options {
        Search search = &searchGitHubCLI;
        Sleep sleep = &sleepOnTimetable;
        Clock clock = [] { return std::chrono::steady_clock::now(); };
        // None: the desktop's browser.
        OpenPage openPage;
    };

    TicketPullRequests(QString shell, Options options, QObject *parent = nullptr);
    // Cancels every watch and, with it, the `gh` it waits for.
    ~TicketPullRequests() override;

    // The pull requests of each ticket in the order of its worktrees; a ticket without one has no entry.
    const QMap<TicketRef, QList<TicketPullRequest>> &pullRequests() const { return m_pullRequests; }
    QList<TicketPullRequest> pullRequests(const TicketRef &ticket) const { return m_pullRequests.value(ticket); }
    bool isWatching(const TicketRef &ticket) const { return m_watches.contains(ticket); }
    // Whether the search for `gh` ended without finding it; false while it has not run yet.
    bool githubCLIMissing() const { return m_githubCLI.has_value() && !m_githubCLI->has_value(); }

    // The path of `gh`, searched for once per run of the application; later calls share the search.
    QCoro::Task<std::optional<QString>> githubCLI();

    // Looks up every worktree's pull request one after another and stores the list. A worktree
    // whose lookup fails keeps its previous record; one without a pull request drops out. Announces
    // the checks that ended. Without worktrees or without `gh` nothing changes.
    QCoro::Task<> refresh(TicketRef ticket, QList<TicketWorktree> worktrees, CancellationToken cancellation = {});
    // Refreshes every 30 seconds for at most an hour, until no check is pending; replaces the
    // ticket's earlier watch.
    void watch(const TicketRef &ticket, QList<TicketWorktree> worktrees);
    // Commits pushed to a pull request, whose check results are announced even when no refresh saw
    // them running.
    void notePushed(const QStringList &commits);

    // Makes sure a pull request exists for the branch just pushed from `worktree`: finds the open
    // one, creates it with `gh`, or opens the host's new-pull-request page. Returns the one line
    // to note in the ticket's session; never fails.
    QCoro::Task<QString> open(PullRequestDraft draft, QString branch, QString worktree, std::optional<QString> gh);
    // Why a pushed target cannot have a pull request with this draft: without a known base branch
    // the pull request would point into "HEAD". None when it can.
    static std::optional<QString> draftProblem(const PullRequestDraft &draft);

    // The newest pull request of the worktree's current branch; none when the worktree has none on
    // GitHub. Fails with the runner's sentence when `gh` fails or its answer cannot be read.
    static QCoro::Task<std::expected<std::optional<TicketPullRequest>, QString>>
    lookup(TicketWorktree worktree, QString gh, QString shell, CancellationToken cancellation = {});
    // Runs `gh` with the tool environment of `shell`; its standard output, or the runner's failure.
    static QCoro::Task<std::expected<QString, AgentServerError>> runGitHubCLI(QString gh, QStringList arguments,
                                                                              QString shell, QString folder,
                                                                              std::chrono::seconds timeLimit,
                                                                              CancellationToken cancellation = {});
    // Asks the login shell where `gh` is; none when it is not there or the shell fails.
    static QCoro::Task<std::optional<QString>> searchGitHubCLI(QString shell);
    static QString searchCommand();
    // The path from the shell's output: the last marker line, when it names an executable file.
    static std::optional<QString> readSearchOutput(const QString &output);
    static QString lookupQuery();
    // The lookup's JSON answer for `worktree`; none when it has no pull request, an error when the
    // answer is not the expected JSON.
    static std::expected<std::optional<TicketPullRequest>, QString>
    decodeLookup(const QByteArray &answer, const TicketWorktree &worktree, const GitHostRepository &repository);
    // The host's page for a new pull request, with every query value percent-encoded; none for a
    // host Mirelo does not know.
    static std::optional<QUrl> newPullRequestURL(const QString &head, const QString &base, const QString &title,
                                                 const QString &body, const QString &host, const QString &path);

    // The failed part of a GitHub Actions job's log; none when `gh` cannot fetch it.
    static QCoro::Task<std::optional<QString>> failedLog(qint64 job, QString repositoryPath, QString gh, QString shell,
                                                         QString folder, CancellationToken cancellation = {});
    // The last lines of a log, each without its first tab-separated column, cut to its last characters.
    static QString trimLog(const QString &log);
    static QString fixPrompt(const QString &key, const QString &worktreesText, const QList<TicketPullRequest> &pullRequests,
                             const QMap<qint64, QString> &logs);
    static QString worktreesText(const QList<TicketWorktree> &worktrees);

    // Gathers the failed checks' logs of the ticket's pull requests and builds the fix prompt;
    // none when nothing needs a fix or `gh` is missing.
    QCoro::Task<std::optional<QString>> fixPromptFor(TicketRef ticket, QList<TicketWorktree> worktrees,
                                                     CancellationToken cancellation = {});

    // The notice for the checks of `pullRequest` that ended: title and body.
    struct Notice {
        QString title;
        QString body;
        bool operator==(const Notice &) const = default;
    };
    static Notice checksNotice(const QString &key, const TicketPullRequest &pullRequest);

signals:
    void pullRequestsChanged(const TicketRef &ticket);
    void githubCLIChanged();
    // All checks of a pull request's head commit ended; the application decides whether to post it.
    void checksEnded(const TicketRef &ticket, const TicketPullRequests::Notice &notice);

private:
    struct Watch {
        quint64 id = 0;
        CancellationToken cancellation;
    };

    QCoro::Task<> runWatch(TicketRef ticket, QList<TicketWorktree> worktrees, quint64 id, CancellationToken cancellation);
    QCoro::Task<> runSearch();
    void announce(const TicketRef &ticket, const QList<TicketPullRequest> &found);

    QString m_shell;
    Options m_options;
    CancellationToken m_lifetime;
    QMap<TicketRef, QList<TicketPullRequest>> m_pullRequests;
    // Unset until the search ended; then the path, or none when `gh` is not there.
    std::optional<std::optional<QString>> m_githubCLI;
    bool m_searching = false;
    // Shared with the waits on it, so that a search ending after the store still lets them end.
    std::shared_ptr<Latch> m_searched = std::make_shared<Latch>();
    QMap<TicketRef, Watch> m_watches;
    quint64 m_nextWatch = 0;
    // "<pull request URL>@<head>" of every head whose ended checks were announced.
    QSet<QString> m_notifiedChecks;
    QSet<QString> m_pushedCommits;
};
