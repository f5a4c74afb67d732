/*
 * Builds the page that shows one review: a file list, a middle with tabs, notices and the diff,
 * and an inspector, side by side with drag handles between them. The constructor wires the
 * session's signals to a few refresh methods, each of which reads the session afresh rather than
 * taking the change as an argument. Column folding depends on the width, the tabs' needs and two
 * flags for what the reader asked for last. Background work runs only between showEvent and a real
 * hide, in named tasks that restart when their key changes. The session is held weakly, so the
 * methods check it before use.
 */
#include "review/views/ReviewView.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "core/UserDefaults.h"
#include "review/views/AnalysisViews.h"
#include "review/views/CompareSheet.h"
#include "review/views/CorrectionSheet.h"
#include "review/views/DiffView.h"
#include "review/views/FileListView.h"
#include "review/views/InspectorView.h"
#include "review/views/ReviewNotices.h"
#include "review/views/ReviewTabs.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/Theming.h"
#include "review/widgets/ReviewTexts.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr double filesMinimum = 210;
constexpr double filesMaximum = 440;
constexpr double inspectorMinimum = 260;
constexpr double inspectorMaximum = 440;

// A pane of the page: the surface colour in a rounded rectangle, its children clipped to it.
class Island : public QWidget
{
public:
    // The name becomes the object name. It is built from Latin-1, so it must stay plain ASCII or
    // Latin-1 text.
    explicit Island(const char *name)
    {
        setObjectName(QString::fromLatin1(name));
        followTheme(this);
    }

protected:
    // The colour is read at paint time and not stored, so after a change of theme a repaint is
    // enough.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 10, {currentChrome().surface});
    }
};

// Margins and spacing are zeroed because a new layout otherwise takes the style's defaults, which
// would leave gaps around the header and the content.
QVBoxLayout *column(QWidget *owner)
{
    auto *stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

// Folds all corrections into one string that serves as the key of the "correctors" task. A block
// b1 put in category c by user u1 with no time gives "b1=c/u1/", and entries are joined by
// newlines. A changed category, user or time changes the string, so followTasks loads the names
// again; an equal string leaves the task alone.
QString correctionsKey(const Review &review)
{
    QStringList entries;
    for (auto it = review.corrections.cbegin(); it != review.corrections.cend(); ++it)
        entries.append(it.key() + u'=' + changeCategoryRawValue(it->category) + u'/' + it->byUserID + u'/'
                       + (it->at ? it->at->toString(Qt::ISODateWithMs) : QString()));
    return entries.join(u'\n');
}

}

ReviewView::ReviewView(AppStore *store, AccountStore *account, UserDefaults *defaults, ReviewSession &session, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_account(account)
    , m_defaults(defaults)
    , m_session(&session)
    , m_tabs(new ReviewTabs(store, session))
    , m_notices(new QVBoxLayout)
    , m_diffSlot(new QVBoxLayout)
{
    setObjectName(QStringLiteral("reviewView"));
    // A click on empty ground focuses the page itself, so that keyPressEvent gets the reading keys
    // even when no child has the focus.
    setFocusPolicy(Qt::ClickFocus);
    CorrectionSheet::follow(m_session, m_account, this);
    CompareSheet::follow(m_session, m_account, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_filesPane = filesPane();
    // Both side panes have fixed widths, which foldColumns reads back through width() even while a
    // pane is hidden.
    m_filesPane->setFixedWidth(int(storedWidth(filesWidthKey, defaultFilesWidth)));
    row->addWidget(m_filesPane);
    m_filesHandle = new ResizeHandle([this] { return double(m_filesPane->width()); },
                                     [this](double width) {
                                         // The width is saved as the double the handle reports,
                                         // while the pane takes its whole part: 250.7 is stored as
                                         // such and shown as 250.
                                         if (m_defaults)
                                             m_defaults->setValue(QString::fromLatin1(filesWidthKey), width);
                                         m_filesPane->setFixedWidth(int(width));
                                         // Must follow setFixedWidth, since foldColumns measures
                                         // the pane. A wider list may leave too little room for
                                         // the inspector.
                                         foldColumns();
                                     },
                                     filesMinimum, filesMaximum, true);
    row->addWidget(m_filesHandle);

    auto *centre = new Island("reviewCentre");
    auto *centreColumn = column(centre);
    centreColumn->addWidget(m_tabs);
    connect(m_tabs->filesButton(), &QAbstractButton::clicked, this, [this] { askForFiles(true); });
    m_notices->setContentsMargins(0, 0, 0, 0);
    m_notices->setSpacing(0);
    centreColumn->addLayout(m_notices);
    centreColumn->addWidget(new AnalysisBanner(session, account, [this] {
        if (!m_session)
            return;
        // The session is passed as a parameter, not captured: a coroutine keeps copies of its
        // parameters, but the captures die with the temporary lambda at the end of this statement.
        // The same pattern is used for every coroutine started on this page. The returned task is
        // dropped on purpose; the coroutine runs on without it.
        [](QPointer<ReviewSession> session) -> QCoro::Task<> {
            if (session)
                co_await session->analysisJob().analyze();
        }(m_session);
    }));
    m_diffSlot->setContentsMargins(0, 6, 0, 0);
    centreColumn->addLayout(m_diffSlot, 1);
    centreColumn->addWidget(new SourceFooter(session, [this] {
        if (m_store && m_session)
            m_store->reviewStore().chooseClone(m_session);
    }));
    // The centre alone has a stretch factor, so it takes whatever width the fixed side panes and
    // the handles leave.
    row->addWidget(centre, 1);

    // The callbacks read m_inspectorPane when they run, not when they are made, which is why the
    // handle can be built before the pane. They must not run until the pane is assigned below.
    m_inspectorHandle = new ResizeHandle([this] { return double(m_inspectorPane->width()); },
                                         [this](double width) {
                                             if (m_defaults)
                                                 m_defaults->setValue(QString::fromLatin1(inspectorWidthKey), width);
                                             m_inspectorPane->setFixedWidth(int(width));
                                             foldColumns();
                                         },
                                         inspectorMinimum, inspectorMaximum, false);
    row->addWidget(m_inspectorHandle);
    m_inspectorPane = inspectorPane();
    m_inspectorPane->setFixedWidth(int(storedWidth(inspectorWidthKey, defaultInspectorWidth)));
    row->addWidget(m_inspectorPane);

    connect(m_tabs, &ReviewTabs::revealFolderRequested, this, &ReviewView::revealFolderRequested);
    // A file selected while the page is hidden gets no tab at that moment; showEvent adds the one
    // that is selected when the page appears. The diff is switched in either case.
    connect(&session, &ReviewSession::selectionChanged, this, [this] {
        if (m_onScreen && m_session)
            m_tabs->addTab(m_session->selectedFileID());
        showDiff();
        // A block to explain, or none, changes which side column folds first; so does the chosen tab's width.
        foldColumns();
    });
    // The request only records that the details were the last thing asked for. The inspector still
    // needs the session's showInspector flag to appear, as foldColumns tests both.
    connect(&session, &ReviewSession::inspectRequested, this, [this] {
        m_detailsAsked = true;
        m_filesAsked = false;
        foldColumns();
    });
    connect(&session, &ReviewSession::reviewChanged, this, [this] {
        showDiff();
        foldColumns();
        showNotices();
        publish();
        followTasks();
    });
    // The signals in such a list must share one signature, or the loop's element type cannot be
    // deduced.
    for (const auto changed : {&ReviewSession::newCommitsChanged, &ReviewSession::noticesChanged, &ReviewSession::marksChanged})
        connect(&session, changed, this, &ReviewView::showNotices);
    for (const auto changed : {&ReviewSession::marksChanged, &ReviewSession::displayChanged, &ReviewSession::jobChanged})
        connect(&session, changed, this, &ReviewView::publish);
    // Hiding the inspector also ends the reader's claim on it. Otherwise the next time it is
    // switched on it would stay open even where there is no room.
    connect(&session, &ReviewSession::displayChanged, this, [this] {
        if (m_session && !m_session->showInspector())
            m_detailsAsked = false;
        foldColumns();
    });
    // Handing the session back to the store closes it; the store's change of selection then takes
    // this page away, so neither may happen while the session is still telling its observers.
    connect(&session, &ReviewSession::accessLostChanged, this, [this] {
        // The call is queued, so the page, the store and the session's state are all tested again
        // when it finally runs.
        if (m_store && m_session && m_session->accessLost())
            m_store->reviewStore().forgetReview(m_session);
    }, Qt::QueuedConnection);
    connect(&session, &ReviewSession::limitReachedChanged, this, [this] {
        if (m_store && m_session && m_session->limitReached())
            m_store->reviewStore().closeForLimit(m_session, *m_session->limitReached());
    }, Qt::QueuedConnection);
    if (account) {
        // Both depend on who is signed in: the carried-reading note needs an email address, and
        // the onboarding task has it in its key.
        connect(account, &AccountStore::stateChanged, this, [this] {
            showNotices();
            followTasks();
        });
    }
    // The first fill. followTasks is absent here because it does nothing before the page is on
    // screen; showEvent calls it. The folding is repeated by resizeEvent once the page has its
    // real size.
    showDiff();
    showNotices();
    foldColumns();
    publish();
}

ReviewView::~ReviewView()
{
    // A page that goes while on screen leaves as it would when hidden: its tasks end, its marks are sent.
    if (m_onScreen) {
        // hideEvent cannot do this work during destruction, since virtual calls from the base
        // destructor no longer reach this class. The flag keeps a page that was already hidden
        // from flushing twice.
        stopTasks();
        if (m_session && m_session->reading().sync()) {
            [](QPointer<ReadingSync> sync) -> QCoro::Task<> {
                if (sync)
                    co_await sync->flush();
            }(m_session->reading().sync());
        }
    }
}

// Builds the pane and sets m_hideFiles on the way, so it must run before the first foldColumns,
// which uses that button.
QWidget *ReviewView::filesPane()
{
    auto *pane = new Island("reviewFiles");
    auto *stack = column(pane);
    const QString count = m_session ? QString::number(m_session->review().files.size()) : QStringLiteral("0");
    // Shown while the list stands on a page that would fold it, had it not been asked for.
    m_hideFiles = new StyledButton(QString(), ButtonKind::toolbar, 26);
    m_hideFiles->setObjectName(QStringLiteral("hideFilesButton"));
    m_hideFiles->setSymbol(QStringLiteral("minus"));
    m_hideFiles->setToolTip(QStringLiteral("Hide the file list"));
    m_hideFiles->setAccessibleName(QStringLiteral("Hide File List"));
    connect(m_hideFiles, &QAbstractButton::clicked, this, [this] { askForFiles(false); });
    stack->addWidget(new IslandHeader(QStringLiteral("Changes"), count, m_hideFiles));
    stack->addWidget(new FileListView(m_session), 1);
    return pane;
}

QWidget *ReviewView::diffPane()
{
    // Callers put the result straight into a layout, so an empty widget stands in where there is
    // no session.
    if (!m_session)
        return new QWidget;
    const std::optional<QString> &selected = m_session->selectedFileID();
    for (const FileChange &file : m_session->review().files) {
        // An empty optional never equals a path, so no selection falls through to the placeholder,
        // as does a selection that is not among the review's files.
        if (selected == file.path) {
            auto *diff = new DiffView(m_session, file.path, m_account);
            connect(diff, &DiffView::shortcutsRequested, this, &ReviewView::shortcutsRequested);
            return diff;
        }
    }
    auto *placeholder = new ThemedLabel(QStringLiteral("Choose a file"), MireloFont::ui(13), &ChromeColors<QColor>::muted, false);
    placeholder->setObjectName(QStringLiteral("chooseFile"));
    placeholder->setAlignment(Qt::AlignCenter);
    // Expanding both ways lets the label fill the slot, so its centred text stands in the middle
    // of the area and not at its top.
    placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return placeholder;
}

QWidget *ReviewView::inspectorPane()
{
    auto *pane = new Island("reviewInspector");
    auto *stack = column(pane);
    auto *hide = new StyledButton(QString(), ButtonKind::toolbar, 26);
    hide->setObjectName(QStringLiteral("hideInspectorButton"));
    hide->setSymbol(QStringLiteral("minus"));
    hide->setToolTip(QStringLiteral("Hide the block details"));
    hide->setAccessibleName(QStringLiteral("Hide the block details"));
    // The button changes only the session's flag. The pane itself is hidden by foldColumns, which
    // reads that flag.
    connect(hide, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->setShowInspector(false);
    });
    stack->addWidget(new IslandHeader(QStringLiteral("Block"), std::nullopt, hide));
    stack->addWidget(new InspectorView(m_session, m_account), 1);
    return pane;
}

void ReviewView::showDiff()
{
    if (!m_session)
        return;
    const std::optional<QString> &selected = m_session->selectedFileID();
    const bool found = std::ranges::any_of(m_session->review().files, [&](const FileChange &file) { return file.path == selected; });
    // The path is dereferenced only when it was found, which also proves that the optional holds a
    // value. An empty path stands for the placeholder, so going from no selection to an unknown
    // file rebuilds nothing.
    const QString path = found ? *selected : QString();
    // The diff's identity is its file: another file builds a new view with fresh state.
    if (m_diff && path == m_diffPath)
        return;
    // Read before the delete, which would take the focus away. The new view gets it back, so the
    // keyboard reader can go on in the next file.
    const bool hadFocus = m_diff && m_diff->hasFocus();
    // Deleting the old view also takes it out of the slot's layout, so the slot holds one widget
    // at a time.
    delete m_diff;
    m_diffPath = path;
    m_diff = diffPane();
    m_diffSlot->addWidget(m_diff, 1);
    if (hadFocus)
        m_diff->setFocus();
}

void ReviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    foldColumns();
}

void ReviewView::foldColumns()
{
    // An inspector with no block to explain folds first: it says only that nothing is chosen. Else the
    // file list folds first, as the open files stay a tab away in the strip; the inspector folds too where
    // even alone it would leave the middle too narrow, and comes back with the room. After Details on a
    // block it stays until it is hidden, and the middle gives way instead; so does the file list once the
    // reader asked for it back. Where only one side column fits, the last asked for takes it.
    const int room = width() - std::max(centreLeast, m_tabs->oneRowWidth());
    // Each side counts its handle too, as the two are shown and hidden together. The examples
    // below take 250 for the files side and 310 for the inspector side.
    const int files = m_filesPane->width() + m_filesHandle->width();
    const int inspector = m_inspectorPane->width() + m_inspectorHandle->width();
    const bool inspectorAsked = m_session && m_session->showInspector();
    const bool explains = m_session && m_session->inspectedBlock();
    bool filesShown = false;
    bool inspectorShown = false;
    // The list is shown whatever the room, even if that is negative. The inspector joins it only
    // where both fit: at 560 or more, not at 400.
    if (m_filesAsked) {
        filesShown = true;
        inspectorShown = inspectorAsked && room >= files + inspector;
    } else if (inspectorAsked && !explains && !m_detailsAsked) {
        // With nothing to explain, the list has first claim. At a room of 400 it stays and the
        // inspector folds; at 560 both show.
        filesShown = room >= files;
        inspectorShown = room >= files + inspector;
    } else {
        // With a block to explain, the list must leave space for the inspector: at 400 it folds,
        // since 560 is needed. With the inspector switched off, 250 is enough.
        filesShown = room >= files + (inspectorAsked ? inspector : 0);
        // Uses the result of the line above: at 400 the list is already folded, so the inspector
        // needs only its own 310 and stays. At 200 it shows only if the details were asked for.
        inspectorShown = inspectorAsked && (room >= (filesShown ? files : 0) + inspector || m_detailsAsked);
    }
    m_filesHandle->setVisible(filesShown);
    m_filesPane->setVisible(filesShown);
    m_inspectorHandle->setVisible(inspectorShown);
    m_inspectorPane->setVisible(inspectorShown);
    // The button in the tabs and the list are opposites, so there is a way back to the list
    // whenever it is folded.
    m_tabs->filesButton()->setVisible(!filesShown);
    m_hideFiles->setVisible(m_filesAsked);
}

// Withdrawing the request does not always hide the list. If the window has grown meanwhile,
// foldColumns keeps it for its own reasons, the button in the tabs stays hidden, and the focus is
// not sent there.
void ReviewView::askForFiles(bool asked)
{
    m_filesAsked = asked;
    // Where the page holds one side column, the last asked for takes it.
    if (asked)
        m_detailsAsked = false;
    // Comes before the focus changes, because a widget must be visible to take the focus at once,
    // and the test of filesButton below reads the new state.
    foldColumns();
    // The focus follows the control that took the place of the one pressed.
    if (asked)
        m_hideFiles->setFocus(Qt::OtherFocusReason);
    else if (m_tabs->filesButton()->isVisible())
        m_tabs->filesButton()->setFocus(Qt::OtherFocusReason);
}

void ReviewView::showNotices()
{
    // Notices are rebuilt from scratch on each call. Taking an item out of the layout does not
    // delete its widget, so both are disposed of separately.
    while (QLayoutItem *item = m_notices->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion is deferred because a notice's own button can lead here, as
            // markCarriedNoticeSeen does; deleting the widget at once would destroy it inside its
            // click handler. Hiding it first keeps it from being seen until then.
            widget->deleteLater();
        }
        delete item;
    }
    if (!m_session)
        return;
    ReviewSession &session = *m_session;
    const Review &review = session.review();
    const QPointer<ReviewSession> guarded = m_session;
    const QPointer<AppStore> store = m_store;
    const auto add = [this](QWidget *notice) {
        if (notice)
            m_notices->addWidget(notice);
    };

    if (const std::optional<NewCommits> commits = session.visibleNewCommits()) {
        // The revision is copied into the callback, as the local it comes from is gone by the time
        // of a click. With a revision the button reloads the review at it; without one it asks for
        // a new analysis.
        add(newCommitsBanner(session, *commits, [store, guarded, revision = commits->revisionID] {
            if (!store || !guarded)
                return;
            if (revision)
                store->reviewStore().reloadReview(*revision, guarded);
            else
                store->reviewStore().reanalyze(guarded);
        }));
    }
    // The conditions are independent, so several notices can stand together, stacked from top to
    // bottom in the order of these tests.
    if (!session.closedNoticeDismissed() && review.closedSource) {
        add(sourceClosedBanner(review, *review.closedSource, [guarded] {
            if (guarded)
                guarded->setClosedNoticeDismissed(true);
        }));
    }
    if (!session.missingNoticeDismissed() && review.sourceUnavailable) {
        add(sourceUnavailableBanner(session, [store, guarded] {
            if (store && guarded)
                store->reviewStore().reanalyze(guarded);
        }));
    }
    if (review.source.is<ReviewSource::LocalElsewhere>()) {
        add(sourceMissingBanner(review, [store, guarded] {
            if (store && guarded)
                store->reviewStore().chooseClone(guarded);
        }));
    }
    if (const std::optional<RevisionInfo> newer = session.newerRevision()) {
        add(newerRevisionNote(review, *newer, [store, guarded, id = newer->id] {
            if (store && guarded)
                store->reviewStore().reloadReview(id, guarded);
        }));
    }
    const QString email = signedInEmail();
    const QString seen = m_defaults ? m_defaults->value(QString::fromLatin1(carriedSeenKey)).toString() : QString();
    if (session.reading().carried() && review.revisionID && !email.isEmpty() && !carriedNoticeSeen(seen, email, *review.revisionID)) {
        // This callback captures the page unguarded: the note becomes a child of the page and
        // cannot outlive it.
        add(readingCarriedNote(session, *session.reading().carried(), [this, email, revision = *review.revisionID] {
            markCarriedNoticeSeen(email, revision);
        }));
    }
}

// Reads the layout rather than the child widgets, so notices that were taken out but still await
// deletion are not listed.
QStringList ReviewView::noticeNames() const
{
    QStringList names;
    for (int i = 0; i < m_notices->count(); ++i) {
        if (QWidget *widget = m_notices->itemAt(i)->widget())
            names.append(widget->objectName());
    }
    return names;
}

void ReviewView::markCarriedNoticeSeen(const QString &email, const QString &revisionID)
{
    if (!m_defaults)
        return;
    const QString key = QString::fromLatin1(carriedSeenKey);
    // Entries are appended to one string, each with a leading space. After two revisions r1 and r2
    // for one email E it reads " E:r1 E:r2". carriedNoticeSeen gets this string together with the
    // pair to look for.
    m_defaults->setValue(key, m_defaults->value(key).toString() + u' ' + email + u':' + revisionID);
    showNotices();
}

void ReviewView::publish()
{
    if (!m_session)
        return;
    const Review &review = m_session->review();
    m_heading.setTitle(PageTitle{review.title, reviewSubtitle(review)});
    // A click on the page's ground gives it the focus: a screen reader says which review that is.
    setAccessibleName(QStringLiteral("Review: ") + review.title);
    // The status is worked out against the time of this call and is not refreshed by a timer here;
    // it moves on with the next signal that leads to publish.
    m_heading.setStatus(reviewPageStatus(*m_session, QDateTime::currentDateTimeUtc()));
}

QString ReviewView::signedInEmail() const
{
    if (!m_account)
        return {};
    const auto *signedIn = std::get_if<AccountStore::SignedIn>(&m_account->state());
    // Empty both without an account store and in any state other than signed in. showNotices takes
    // the empty string as a reason to leave out the carried-reading note.
    return signedIn ? signedIn->account.email : QString();
}

double ReviewView::storedWidth(const char *key, double fallback) const
{
    return m_defaults ? m_defaults->value(QString::fromLatin1(key), fallback).toDouble() : fallback;
}

// Starts a task under a name unless one with the same key is already recorded. The record stays
// after the work ends, so a finished task is not repeated for the same key: "a" then "a" starts
// once, "a" then "b" cancels the first and starts again. An empty key counts like any other and
// also starts once.
void ReviewView::restart(const QString &name, const QString &key, std::function<void(CancellationToken)> start)
{
    const auto running = m_tasks.constFind(name);
    if (running != m_tasks.cend() && running->key == key)
        return;
    // The old task is cancelled before the insert, which replaces its entry and with it the token
    // kept here.
    if (running != m_tasks.cend())
        running->cancel.cancel();
    const CancellationToken cancel;
    // Recorded before the start, because a coroutine runs at once up to its first suspension. If
    // that part sets off a signal that leads back to followTasks, the entry is already there and
    // no second copy starts.
    m_tasks.insert(name, Task{key, cancel});
    start(cancel);
}

// Can be called as often as wanted: restart lets through only the tasks whose key has changed.
// Watch, poll and newer take the token and can be stopped; the other three ignore it, so their
// loads run to the end and the key only prevents repeats.
void ReviewView::followTasks()
{
    if (!m_onScreen || !m_session)
        return;
    const Review &review = m_session->review();
    const QPointer<ReviewSession> session = m_session;
    restart(QStringLiteral("watch"), m_session->id().toString(), [session](CancellationToken cancel) {
        [](QPointer<ReviewSession> session, CancellationToken cancel) -> QCoro::Task<> {
            if (session)
                co_await session->sourceWatch().watch(cancel);
        }(session, cancel);
    });
    restart(QStringLiteral("onboarding"), m_session->id().toString() + u' ' + signedInEmail(), [account = m_account](CancellationToken) {
        [](QPointer<AccountStore> account) -> QCoro::Task<> {
            if (account)
                co_await account->onboarding().loadOnboarding();
        }(account);
    });
    // The key joins the job and whether the analysis is running. Job j1 gives "j1", a newline and
    // "running"; when it stops running the last part goes, so the poll is cancelled and called
    // once more with the new state.
    const QString pollKey = review.jobID.value_or(QString()) + u'\n'
                            + (review.analysis.is<AnalysisStatus::Running>() ? QStringLiteral("running") : QString());
    restart(QStringLiteral("poll"), pollKey, [session](CancellationToken cancel) {
        [](QPointer<ReviewSession> session, CancellationToken cancel) -> QCoro::Task<> {
            if (session)
                co_await session->analysisJob().poll(cancel);
        }(session, cancel);
    });
    const std::optional<RevisionInfo> newer = m_session->newerRevision();
    // The task is started with an empty key too when there is no newer revision, which also
    // cancels the one that followed an earlier revision.
    restart(QStringLiteral("newer"), newer ? newer->id : QString(), [session](CancellationToken cancel) {
        [](QPointer<ReviewSession> session, CancellationToken cancel) -> QCoro::Task<> {
            if (session)
                co_await session->sourceWatch().followNewerRevision(cancel);
        }(session, cancel);
    });
    restart(QStringLiteral("reading"), review.revisionID.value_or(QString()), [session](CancellationToken) {
        [](QPointer<ReviewSession> session) -> QCoro::Task<> {
            if (session)
                co_await session->reading().load();
        }(session);
    });
    restart(QStringLiteral("correctors"), correctionsKey(review), [session](CancellationToken) {
        [](QPointer<ReviewSession> session) -> QCoro::Task<> {
            if (session)
                co_await session->corrections().loadCorrectorNames();
        }(session);
    });
}

void ReviewView::stopTasks()
{
    // Clearing the table as well as cancelling matters: entries left behind would make restart
    // skip the same keys when the page is shown again.
    for (const Task &task : std::as_const(m_tasks))
        task.cancel.cancel();
    m_tasks.clear();
}

// A snapshot of the table by task name. It includes tasks that have finished, as their entries
// stay until stopTasks.
QHash<QString, QString> ReviewView::taskKeys() const
{
    QHash<QString, QString> keys;
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it)
        keys.insert(it.key(), it->key);
    return keys;
}

void ReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from being minimised shows its widgets again while m_onScreen is still
    // set, so nothing is started twice.
    if (m_onScreen || !m_session)
        return;
    m_onScreen = true;
    m_tabs->addTab(m_session->selectedFileID());
    // The page may have moved to another top-level window since it was last shown. The filter
    // moves with it, so that followWindow does not react to the old window.
    if (QWidget *top = window(); top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    // Runs before the tasks, so the session knows whether its window is visible when the watch
    // begins.
    followWindow();
    followTasks();
    if (m_session->wantsAnalysis()) {
        // Cleared first, so that the opener's request starts exactly one analysis.
        m_session->setWantsAnalysis(false);
        [](QPointer<ReviewSession> session) -> QCoro::Task<> {
            if (session)
                co_await session->analysisJob().analyze();
        }(m_session);
    }
}

void ReviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The system hides the widgets of a minimised window too; the page is still the one shown, only not seen.
    if (!m_onScreen || event->spontaneous() || (m_watchedWindow && m_watchedWindow->isMinimized())) {
        // The tasks go on here; only the session's idea of the window's visibility is brought up
        // to date.
        followWindow();
        return;
    }
    m_onScreen = false;
    // A real leave: the page was hidden by the program, for example for another page. The marks
    // are flushed through a guarded pointer, as the sync object may go before the coroutine ends.
    stopTasks();
    if (m_session && m_session->reading().sync()) {
        [](QPointer<ReadingSync> sync) -> QCoro::Task<> {
            if (sync)
                co_await sync->flush();
        }(m_session->reading().sync());
    }
}

// Only observes: the base class returns false, so the window still handles its events itself.
bool ReviewView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ActivationChange: followWindow(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReviewView::followWindow()
{
    if (!m_session)
        return;
    QWidget *top = m_watchedWindow ? m_watchedWindow.data() : window();
    QWindow *handle = top->windowHandle();
    // The native handle does not exist before the window is created, so its absence does not count
    // as hidden. Where it exists, both it and the widget must report the window as shown.
    const bool visible = top->isVisible() && !top->isMinimized()
                         && (!handle || (handle->visibility() != QWindow::Hidden && handle->visibility() != QWindow::Minimized));
    // Read before the new value is set, or the change from hidden to visible could not be told.
    // Repeated events for a window that stays visible therefore start no further checks.
    const bool was = m_session->isMainWindowVisible();
    m_session->setMainWindowVisible(visible);
    // A window that comes back into view checks the source at once rather than at the watch's next tick.
    if (visible && !was) {
        [](QPointer<ReviewSession> session) -> QCoro::Task<> {
            if (session)
                co_await session->sourceWatch().check();
        }(m_session);
    }
}

void ReviewView::keyPressEvent(QKeyEvent *event)
{
    // The reading keys work wherever on the page the focus is, with no file chosen too.
    if (m_session && applyReadingKey(*m_session, *event, [this] { Q_EMIT shortcutsRequested(); }))
        return;
    // Keys that are not reading keys go to the base class, which ignores most of them so that they
    // travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

#include "moc_ReviewView.cpp"
