/*
 * Draws the pull requests of a ticket as rows in a box, and starts the agent run that fixes their
 * failures. The section listens to the page, the pull request store and the step runs, and its
 * follow() pushes the current list and block reason into the strip, which rebuilds its rows only
 * when the list differs. A press on the button travels back as fixRequested to the section's
 * fix(), a coroutine that fetches the prompt and then runs it in a session. While it waits, the
 * section, the session or the press itself may become obsolete, so it checks all three before
 * going on.
 */
#include "tickets/views/TicketPullRequestStrip.h"

#include "agents/store/AgentsStore.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using State = TicketPullRequest::Check::State;

// Holds a tab's steps as a message on its way does, for as long as it lives and the tab does.
class MessageHold
{
public:
    explicit MessageHold(TicketSession *session)
        : m_session(session)
    {
        if (m_session)
            m_session->holdForMessage();
    }
    ~MessageHold()
    {
        // The weak pointer is null once the tab is closed, and then there is nothing left to
        // release.
        if (m_session)
            m_session->releaseMessage();
    }
    // A copy would release the same hold a second time when it is destroyed.
    MessageHold(const MessageHold &) = delete;
    MessageHold &operator=(const MessageHold &) = delete;

private:
    QPointer<TicketSession> m_session;
};

// Shared by the strip and the note about the missing GitHub CLI, so both end at the same width.
constexpr int stripWidest = 880;

QString repositoryName(const TicketPullRequest &pullRequest)
{
    // Cleaning the path drops a trailing slash, after which fileName() would be empty: "/src/app/"
    // becomes "/src/app" and gives "app".
    return QFileInfo(QDir::cleanPath(pullRequest.worktree.repository)).fileName();
}

// A symbol and a short text, 4 apart, with the help text on the whole group.
QWidget *symbolText(const QString &symbol, ChromeRole symbolColour, const QString &text, const QString &help)
{
    auto *group = new QWidget;
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new SymbolMark(symbol, 12, symbolColour), 0, Qt::AlignVCenter);
    auto *label = new ThemedLabel(text, MireloFont::ui(12), &ChromeColors<QColor>::ink2, false);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    group->setToolTip(plainToolTip(help));
    group->setAccessibleName(text);
    return group;
}

// Holds the rows at their full width: in a column narrower than a row the rows scroll sideways
// rather than squeezing their counts. As tall as the rows, and its scroll bar when one shows.
class SidewaysScroll : public QScrollArea
{
public:
    explicit SidewaysScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("pullRequestRows"));
        setFrameShape(QFrame::NoFrame);
        // The rows' widget grows with the area but is not made smaller than its minimum size hint,
        // and that is what leaves something to scroll in a narrow column.
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Sets the scroll bar and the height for the width the area has now.
    void follow()
    {
        // Decided from the widths alone: a bar that showed because the height was short would
        // otherwise keep the height that keeps it showing.
        const bool narrow = widget() && widget()->minimumSizeHint().width() > width();
        // With rows that need 620 and an area 500 wide, the bar is on and its height is added
        // below; at 620 or more it is off. Two rows at their minimum height of 24, 8 apart, make
        // the area 56 high, plus the bar if it shows.
        setHorizontalScrollBarPolicy(narrow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        const int rows = widget() ? widget()->sizeHint().height() : 0;
        setFixedHeight(rows + (narrow ? horizontalScrollBar()->sizeHint().height() : 0));
    }

    // The area takes any width; the rows keep theirs and scroll.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // Setting the height here can cause another resize, but the choice of the bar rests on
        // widths, so a change of height alone gives the same result and the resizing settles.
        follow();
    }
};

QString checkNames(const QList<TicketPullRequest::Check> &checks)
{
    // One name per line, as the help text of a check count.
    QStringList names;
    for (const TicketPullRequest::Check &check : checks)
        names.append(check.name);
    return names.join(QLatin1Char('\n'));
}

} // namespace

// The strip

TicketPullRequestStrip::TicketPullRequestStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pullRequestStrip"));
    setAccessibleName(QStringLiteral("Pull requests"));
    setMaximumWidth(stripWidest);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_heading = new SectionLabel(heading(0), this);
    header->addWidget(m_heading, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_fix = new StyledButton(QStringLiteral("Fix Failures"), ButtonKind::primary, 28, this);
    m_fix->setObjectName(QStringLiteral("fixFailures"));
    connect(m_fix, &QAbstractButton::clicked, this, &TicketPullRequestStrip::fixRequested);
    header->addWidget(m_fix, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Only the rows scroll sideways: the header and its button stay in sight in any column.
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_rowsArea = new SidewaysScroll(this);
    m_rowsArea->setWidget(rows);
    // The scroll area fills what it holds; the strip's own box shows through instead.
    rows->setAutoFillBackground(false);
    layout->addWidget(m_rowsArea);
    followTheme(this);
    // Brings the empty strip into a consistent state: no rows, and the fix button hidden. It needs
    // the heading, the button and the rows' layout, so it comes last.
    rebuild();
}

QString TicketPullRequestStrip::heading(qsizetype count)
{
    return count == 1 ? QStringLiteral("Pull request") : QStringLiteral("Pull requests");
}

QString TicketPullRequestStrip::threadsText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 open thread") : QStringLiteral("%1 open threads").arg(count);
}

QString TicketPullRequestStrip::threadsHelp(const QList<TicketPullRequest::Thread> &threads)
{
    QStringList lines;
    for (const TicketPullRequest::Thread &thread : threads)
        lines.append(thread.line ? thread.path + QLatin1Char(':') + QString::number(*thread.line) : thread.path);
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> TicketPullRequestStrip::stateChip(const TicketPullRequest &pullRequest)
{
    // Being closed outranks being a draft: a draft that was closed shows "Closed". Of the pull
    // requests that are not open, only the state "MERGED" gives "Merged"; any other state reads as
    // "Closed".
    if (!pullRequest.isOpen())
        return pullRequest.state == QLatin1StringView("MERGED") ? QStringLiteral("Merged") : QStringLiteral("Closed");
    if (pullRequest.isDraft)
        return QStringLiteral("Draft");
    return std::nullopt;
}

void TicketPullRequestStrip::setPullRequests(QList<TicketPullRequest> pullRequests)
{
    // The section sets the list on every change it follows, often with the same value. Returning
    // here keeps the row widgets, and with them the focus and an open tooltip, instead of building
    // them anew.
    if (pullRequests == m_pullRequests)
        return;
    m_pullRequests = std::move(pullRequests);
    rebuild();
}

void TicketPullRequestStrip::setFixBlocked(std::optional<QString> reason)
{
    m_fixBlocked = std::move(reason);
    followFix();
}

void TicketPullRequestStrip::followFix()
{
    // Visibility and enabling answer different questions. The button is there when at least one
    // pull request needs a fix; a block reason leaves it in sight but disabled, with the reason in
    // place of the usual help.
    const bool offered = std::any_of(m_pullRequests.cbegin(), m_pullRequests.cend(),
                                     [](const TicketPullRequest &pull) { return pull.needsFix(); });
    m_fix->setVisible(offered);
    m_fix->setEnabled(!m_fixBlocked);
    m_fix->setToolTip(plainToolTip(m_fixBlocked.value_or(fixHelp)));
}

void TicketPullRequestStrip::rebuild()
{
    m_heading->setText(heading(m_pullRequests.size()).toUpper());
    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // both are deleted. On an empty layout it returns null, which ends the loop.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TicketPullRequest &pullRequest : std::as_const(m_pullRequests)) {
        QWidget *added = row(pullRequest);
        m_rows->addWidget(added);
        // A row added to a shown strip would show only on the loop's next turn, and until then the
        // rows' size would leave it out: the area takes its height from that at once.
        if (isVisible())
            added->show();
    }
    // The layout has to take in the new rows before follow() reads their size hint, or the area
    // would keep a height that fits the old rows. No resize need follow a change of rows, so
    // follow() is called by hand.
    m_rows->activate();
    // The cast holds because the constructor puts only a SidewaysScroll in this member; the header
    // knows it as a plain scroll area, since the class is local to this file.
    static_cast<SidewaysScroll *>(m_rowsArea)->follow();
    followFix();
}

QWidget *TicketPullRequestStrip::row(const TicketPullRequest &pullRequest)
{
    // Created as a child of the rows' widget, not of the strip, so it scrolls with the others.
    auto *row = new QWidget(m_rowsArea->widget());
    row->setObjectName(QStringLiteral("pullRequestRow"));
    row->setMinimumHeight(24);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SymbolMark(QStringLiteral("arrow.triangle.pull"), 11, &ChromeColors<QColor>::muted), 0,
                      Qt::AlignVCenter);

    const QString title = repositoryName(pullRequest) + QStringLiteral(" #") + QString::number(pullRequest.number);
    auto *name = new ThemedLabel(title, MireloFont::mono(12), &ChromeColors<QColor>::ink, false);
    name->setObjectName(QStringLiteral("pullRequestTitle"));
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addWidget(new ThemedLabel(QStringLiteral("into ") + pullRequest.base, MireloFont::ui(12),
                                      &ChromeColors<QColor>::muted, false),
                      0, Qt::AlignVCenter);
    if (const std::optional<QString> chip = stateChip(pullRequest)) {
        auto *state = new Chip(*chip, [] { return currentChrome().chips.none; }, false);
        state->setObjectName(QStringLiteral("pullRequestState"));
        layout->addWidget(state, 0, Qt::AlignVCenter);
    }

    // Without any checks the three groups below would all be skipped and the row would say nothing
    // about them.
    if (pullRequest.checks.isEmpty()) {
        layout->addWidget(new ThemedLabel(QStringLiteral("No checks"), MireloFont::ui(12), &ChromeColors<QColor>::muted, false),
                          0, Qt::AlignVCenter);
    }
    struct Group {
        State state;
        const char *symbol;
        ChromeRole colour;
        const char *word;
    };
    // The order here is the order on the row, failures first. The word also ends the object name,
    // as in "checks-failed", so rewording it renames the widget.
    const Group groups[] = {
        {State::failed, "xmark.circle.fill", &ChromeColors<QColor>::danger, "failed"},
        {State::pending, "clock", &ChromeColors<QColor>::muted, "running"},
        {State::passed, "checkmark.circle.fill", &ChromeColors<QColor>::good, "passed"},
    };
    for (const Group &group : groups) {
        // A state without checks gets no group: 2 failed, none pending and 5 passed show as "2
        // failed" and "5 passed", each with its checks' names as help.
        const QList<TicketPullRequest::Check> counted = pullRequest.checksInState(group.state);
        if (counted.isEmpty())
            continue;
        QWidget *shown = symbolText(QString::fromLatin1(group.symbol), group.colour,
                                    QString::number(counted.size()) + QLatin1Char(' ') + QString::fromLatin1(group.word),
                                    checkNames(counted));
        shown->setObjectName(QStringLiteral("checks-") + QString::fromLatin1(group.word));
        layout->addWidget(shown, 0, Qt::AlignVCenter);
    }
    if (!pullRequest.threads.isEmpty()) {
        QWidget *threads = symbolText(QStringLiteral("text.bubble"), &ChromeColors<QColor>::ink2,
                                      threadsText(pullRequest.threads.size()), threadsHelp(pullRequest.threads));
        threads->setObjectName(QStringLiteral("openThreads"));
        layout->addWidget(threads, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    // The stretch can shrink to nothing in a narrow column; this fixed space still keeps the link
    // apart from the counts.
    layout->addSpacing(8);
    auto *open = new LinkButton(QStringLiteral("Open at GitHub"), row);
    open->setObjectName(QStringLiteral("openAtGitHub"));
    open->setFont(MireloFont::ui(12));
    // Kept as a string that the click handler copies, because the pull request is only a reference
    // here and its list may be replaced while the row exists. The tooltip and the click use the
    // same encoded address.
    const QString address = pullRequest.url.toString(QUrl::FullyEncoded);
    open->setToolTip(plainToolTip(address));
    connect(open, &QAbstractButton::clicked, open, [open, address] { openExternalUrl(address, open); });
    layout->addWidget(open, 0, Qt::AlignVCenter);
    // Every text shows whole: a narrow column cuts the row at its end rather than squeezing a count.
    for (QWidget *item : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->setAccessibleName(title);
    return row;
}

void TicketPullRequestStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Colours are read at each paint and not stored, so a repaint after a theme change is enough.
    const ChromeColors<QColor> &chrome = currentChrome();
    paintBox(painter, QRectF(rect()), 12, BoxLook{.fill = chrome.raised, .border = chrome.hairline});
}

// The section on the page

TicketPullRequestsSection::TicketPullRequestsSection(TicketPageState &page, TicketStepRuns &runs, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_runs(runs)
{
    setObjectName(QStringLiteral("pullRequestsSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(0);
    m_strip = new TicketPullRequestStrip(this);
    layout->addWidget(m_strip);
    m_missing = new ThemedLabel(missingText, MireloFont::ui(12), &ChromeColors<QColor>::muted, true, this);
    m_missing->setObjectName(QStringLiteral("githubCLIMissing"));
    m_missing->setMaximumWidth(stripWidest);
    layout->addWidget(m_missing);
    // The returned task is dropped, and the coroutine runs on by itself. It can therefore outlast
    // the section, which is why fix() guards itself after waiting.
    connect(m_strip, &TicketPullRequestStrip::fixRequested, this, [this] { fix(); });

    TicketPullRequests &pullRequests = page.workflow().pullRequests();
    // The signal comes for any ticket, and only this page's own is of interest.
    connect(&pullRequests, &TicketPullRequests::pullRequestsChanged, this, [this](const TicketRef &ticket) {
        if (ticket == m_page.ref())
            follow();
    });
    connect(&pullRequests, &TicketPullRequests::githubCLIChanged, this, &TicketPullRequestsSection::follow);
    connect(&page, &TicketPageState::worktreesChanged, this, &TicketPullRequestsSection::follow);
    connect(&runs, &TicketStepRuns::changed, this, &TicketPullRequestsSection::follow);
    // Shows what is already known, as the signals above tell only of later changes.
    follow();
}

TicketPullRequestsSection::~TicketPullRequestsSection()
{
    // A fix still fetching its logs holds a copy of this token and stops when it resumes.
    m_fixing.cancel();
}

void TicketPullRequestsSection::follow()
{
    const QList<TicketPullRequest> shown = m_page.workflow().pullRequests().pullRequests(m_page.ref());
    const bool hasWorktrees = m_page.worktrees() && !m_page.worktrees()->isEmpty();
    m_strip->setPullRequests(shown);
    m_strip->setFixBlocked(m_runs.fixBlockReason());
    m_strip->setVisible(!shown.isEmpty());
    // The note needs worktrees as well: a ticket without them has no pull requests to miss. Pull
    // requests already known win over the note, so the two never show together.
    m_missing->setVisible(shown.isEmpty() && hasWorktrees && m_page.workflow().pullRequests().githubCLIMissing());
    // isVisible() would be false for both children while the section itself is hidden, and the
    // section could then never come back. isVisibleTo() asks whether they would show if the
    // section did.
    setVisible(m_strip->isVisibleTo(this) || m_missing->isVisibleTo(this));
}

QCoro::Task<> TicketPullRequestsSection::fix()
{
    // A copy, because the page's worktrees may change while the coroutine waits.
    const std::optional<QList<TicketWorktree>> worktrees = m_page.worktrees();
    // Checked again although the button is disabled when blocked: fix() is public and can be
    // called without a press.
    if (!m_page.details() || m_runs.fixBlockReason() || !worktrees)
        co_return;
    // A remote agent works in another machine's folders, where these worktrees are not.
    TicketSession *current = m_page.currentSession();
    const std::optional<TicketAgent> agent = m_page.agent();
    // An open tab decides alone, whatever agent the page has; without a tab the page's agent
    // decides, and having none ends the fix too.
    if ((current && current->remote()) || (!current && (!agent || agent->remote)))
        co_return;
    // Asked for only after the checks above, as the step may need a new tab. The pointer is weak
    // because the tab can be closed during the wait.
    const QPointer<TicketSession> session(m_runs.stepSession());
    if (!session)
        co_return;
    // The steps and Commit & Push wait from the press on, while the logs are fetched, not from the
    // turn's start only: a commit turn started in between would stop the agent under the fix.
    const MessageHold hold(session);
    // Brings the session into view at once, before the logs are fetched.
    m_page.setSelection(TicketSelection::session());
    // Pressing again supersedes a fix that still fetches its logs.
    m_fixing.cancel();
    // The cancelled token stays with the earlier press and this one gets its own. The local copy
    // lets the run ask about itself later, when m_fixing may already belong to another press.
    m_fixing = CancellationToken();
    const CancellationToken fixing = m_fixing;
    const QPointer<TicketPullRequestsSection> alive(this);
    TicketWorkflow &workflow = m_page.workflow();
    auto gathering = workflow.pullRequests().fixPromptFor(m_page.ref(), *worktrees, fixing);
    const std::optional<QString> prompt = co_await std::move(gathering);
    // After the wait the run goes on only if the section still exists, no later press replaced it,
    // a prompt came back and the tab is still open. From here on only locals are used, no members.
    if (!alive || fixing.isCancelled() || !prompt || !session)
        co_return;
    // Awaited, not just started, so the hold lives on in the coroutine until the step's task is
    // done; each earlier return releases it as well.
    co_await workflow.runPromptStep(session, *worktrees, *prompt);
}

#include "moc_TicketPullRequestStrip.cpp"
