// The box on the ticket page that lists the pull requests of the ticket's worktrees: per pull
// request its repository and number, base, state, checks by result, open review threads and a link
// to GitHub, and a header button that asks an agent to fix what failed.
#pragma once

#include "core/Async.h"
#include "tickets/TicketPullRequests.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class StyledButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TicketPageState;
class TicketStepRuns;

// A view of the value it is given: it reads no store and runs nothing. The page sets the pull
// requests and the reason the fix waits, and answers `fixRequested`.
class TicketPullRequestStrip : public QWidget
{
    Q_OBJECT
public:
    static inline const QString fixHelp = QStringLiteral(
        "The agent reads the failed checks and the open review threads, and fixes what it finds valid. It does not commit.");

    explicit TicketPullRequestStrip(QWidget *parent = nullptr);

    void setPullRequests(QList<TicketPullRequest> pullRequests);
    const QList<TicketPullRequest> &pullRequests() const { return m_pullRequests; }
    // Why the fix cannot start now; none when it can.
    void setFixBlocked(std::optional<QString> reason);
    StyledButton *fixButton() const { return m_fix; }
    // The rows under the header, which scroll sideways in a column narrower than a row.
    QScrollArea *rowsArea() const { return m_rowsArea; }

    // "Pull request" for one, "Pull requests" otherwise.
    static QString heading(qsizetype count);
    // "1 open thread", "3 open threads".
    static QString threadsText(qsizetype count);
    // One line per thread: its path, and ":" and the line when it has one.
    static QString threadsHelp(const QList<TicketPullRequest::Thread> &threads);
    // "Merged", "Closed", "Draft", or none for an open pull request that is no draft.
    static std::optional<QString> stateChip(const TicketPullRequest &pullRequest);

signals:
    void fixRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void followFix();
    QWidget *row(const TicketPullRequest &pullRequest);

    QList<TicketPullRequest> m_pullRequests;
    std::optional<QString> m_fixBlocked;
    QLabel *m_heading;
    StyledButton *m_fix;
    QScrollArea *m_rowsArea;
    QVBoxLayout *m_rows;
};

// The pull requests on the ticket page: the strip while the ticket has any, a plain sentence when
// the GitHub CLI is missing, nothing otherwise. Its Fix Failures asks the ticket's agent.
class TicketPullRequestsSection : public QWidget
{
    Q_OBJECT
public:
    static inline const QString missingText = QStringLiteral(
        "Mirelo cannot find the GitHub CLI (gh), so it cannot show the pull requests of this ticket. Install gh, sign "
        "in with gh auth login, then restart Mirelo.");

    TicketPullRequestsSection(TicketPageState &page, TicketStepRuns &runs, QWidget *parent = nullptr);
    ~TicketPullRequestsSection() override;

    TicketPullRequestStrip *strip() const { return m_strip; }
    QLabel *missingNote() const { return m_missing; }
    // Fix of the ticket's step runs in the current tab, or a new one of the page's agent, with write
    // access to the worktrees; its prompt holds the failed checks' logs and the open review threads.
    QCoro::Task<> fix();

private:
    void follow();

    TicketPageState &m_page;
    TicketStepRuns &m_runs;
    TicketPullRequestStrip *m_strip;
    QLabel *m_missing;
    CancellationToken m_fixing;
};
