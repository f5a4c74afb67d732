/*
 * Makes and owns the actions behind the menu bar, and keeps their enabled state, check marks and
 * titles in step with the application. The constructor builds the menus once; later the actions
 * are only adjusted, except the recent reviews, which rebuildRecent makes anew. Changes arrive as
 * signals from the account, the review and selection stores, the layout and the current session,
 * and refresh then works out the states afresh. m_session is a guarded pointer that can become
 * empty between two triggers, so handlers that use it test it when they run.
 */
#include "commands/MireloCommands.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "commands/CheckForUpdatesAction.h"
#include "process/DesktopOpener.h"
#include "review/ProviderLink.h"
#include "review/ReviewSession.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "ui/KeyText.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctrlMeta = Qt::ControlModifier | Qt::MetaModifier;

// An outside text as a menu title: "&" would otherwise mark a mnemonic and vanish.
QString menuText(QString text)
{
    // A title such as "Fix A & B" becomes "Fix A && B", which a menu draws with a single "&".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool isSignedIn(const AccountStore &account)
{
    return std::holds_alternative<AccountStore::SignedIn>(account.state());
}

} // namespace

MireloCommands::MireloCommands(AppStore &store, AppNavigation &navigation, LayoutSettings &layout, Updates *updates,
                               QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_navigation(navigation)
    , m_layout(layout)
{
    // The menus come first because refresh uses their actions without testing the pointers. File
    // has to precede Navigate: buildFileMenu assigns m_signedInOnly and buildNavigateMenu appends
    // to it, so the other order would lose the search actions. The calls also set the order of the
    // menu bar.
    buildFileMenu();
    buildViewMenu();
    buildNavigateMenu();
    buildReviewMenu();
    buildHelpMenu(updates);

    connect(&store.account(), &AccountStore::stateChanged, this, [this] {
        rebuildRecent();
        refresh();
    });
    connect(&store.reviewStore(), &ReviewStore::recentChanged, this, &MireloCommands::rebuildRecent);
    connect(&layout, &LayoutSettings::panelShownChanged, this, &MireloCommands::refresh);
    // The one main window shows the selected page, so its review is the one that has focus.
    connect(&store.selectionStore(), &SelectionStore::selectionChanged, this, &MireloCommands::followSession);
    connect(&store.reviewStore(), &ReviewStore::sessionsChanged, this, &MireloCommands::followSession);
    rebuildRecent();
    followSession();
    // With no session selected, followSession finds nothing changed and returns early, so the
    // first states are set here.
    refresh();
    // A sheet is a modal window of its own, where the main window's shortcuts do not reach.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

MireloCommands::~MireloCommands() = default;

// The action belongs to this object and the list only refers to it. Where the title is passed
// empty, refresh writes it; empty keys leave the action without a shortcut.
QAction *MireloCommands::action(QList<QAction *> &menu, const QString &title, const QKeySequence &keys)
{
    auto *made = new QAction(title, this);
    made->setShortcut(keys);
    menu.append(made);
    return made;
}

// A separator is an action too, which is what lets refresh hide m_providerDivider later.
QAction *MireloCommands::divider(QList<QAction *> &menu, const QString &heading)
{
    auto *made = new QAction(heading, this);
    made->setSeparator(true);
    menu.append(made);
    return made;
}

void MireloCommands::buildFileMenu()
{
    Menu file{QStringLiteral("&File"), {}};
    QList<QAction *> &menu = file.actions;
    AppStore &store = m_store;
    connect(action(menu, QStringLiteral("New Review from Folder…"), QKeySequence::New), &QAction::triggered, this,
            [&store] { store.folderStore().chooseFolders(true); });
    connect(action(menu, QStringLiteral("Open Pull Request…"), ctrlShift | Qt::Key_N), &QAction::triggered, this,
            [&store] { store.reviewStore().setPullRequestChoice(PullRequestChoice{}); });
    // Has no handler of its own: installCommandMenus hangs the submenu of recent reviews on it.
    m_openRecent = action(menu, QStringLiteral("Open Recent"));
    connect(action(menu, QStringLiteral("Add Local Folder…"), QKeySequence::Open), &QAction::triggered, this,
            [&store] { store.folderStore().chooseFolders(false); });
    m_chooseClone = action(menu, QStringLiteral("Choose Clone for This Review…"));
    connect(m_chooseClone, &QAction::triggered, this, [this] {
        if (m_session)
            m_store.reviewStore().chooseClone(m_session);
    });
    connect(action(menu, QStringLiteral("Open Example Review"), ctrlAlt | Qt::Key_E), &QAction::triggered, this,
            [&store] { store.reviewStore().openExample(); });
    // The copy is taken before the divider and Quit are added, so the items above need a signed-in
    // account while Quit stays enabled without one. Choose Clone is in the copy as well; refresh
    // narrows it further.
    m_signedInOnly = menu;
    divider(menu);
    // Spelled out: the platform's standard Quit keys are empty where no desktop theme is loaded.
    m_quit = action(menu, QStringLiteral("Quit Mirelo"), Qt::ControlModifier | Qt::Key_Q);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &MireloCommands::quitRequested);
    m_menus.append(file);
}

// Installed on the application, it sees events before their receivers do, so it acts only on a key
// press while a modal window is open; without one, the menu's own shortcut does the work.
// Returning true ends the key press here.
bool MireloCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Quitting always works: while a modal sheet holds the keyboard, its Ctrl+Q reaches no shortcut of
    // the main window and arrives as a key press, which quits as the menu item would.
    if (event->type() == QEvent::KeyPress && QGuiApplication::modalWindow() && m_quit && m_quit->isEnabled()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding the keys down repeats the press, and the repeats are passed over. With
        // ExactMatch, Ctrl+Shift+Q does not quit.
        if (!key->isAutoRepeat() && m_quit->shortcut().matches(QKeySequence(key->keyCombination())) == QKeySequence::ExactMatch) {
            m_quit->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MireloCommands::buildViewMenu()
{
    Menu view{QStringLiteral("&View"), {}};
    QList<QAction *> &menu = view.actions;
    // Adds a headed pair of choices of which at most one is checked, since a QActionGroup is
    // exclusive by default. first and second refer to members, so the caller's pointers are set
    // here.
    const auto picker = [this, &menu](const QString &heading, QAction *&first, const QString &firstTitle,
                                      QKeySequence firstKeys, QAction *&second, const QString &secondTitle,
                                      QKeySequence secondKeys) {
        divider(menu, heading);
        auto *group = new QActionGroup(this);
        first = action(menu, firstTitle, firstKeys);
        second = action(menu, secondTitle, secondKeys);
        for (QAction *choice : {first, second}) {
            choice->setCheckable(true);
            group->addAction(choice);
            m_reviewOnly.append(choice);
        }
    };
    picker(QStringLiteral("Scope"), m_focused, QStringLiteral("Focused"), Qt::ControlModifier | Qt::Key_1, m_fullDiff,
           QStringLiteral("Full Diff"), Qt::ControlModifier | Qt::Key_2);
    picker(QStringLiteral("Layout"), m_unified, QStringLiteral("Unified"), ctrlAlt | Qt::Key_1, m_sideBySide,
           QStringLiteral("Side by Side"), ctrlAlt | Qt::Key_2);
    // Wraps act so that it runs on the session that is current at the trigger, not the one that
    // was current when the menu was built; with no session it does nothing.
    const auto onSession = [this](auto act) {
        return [this, act] {
            if (m_session)
                act(*m_session);
        };
    };
    // setChecked does not emit triggered, so refresh can move the check marks without calling back
    // into the session.
    connect(m_focused, &QAction::triggered, this, onSession([](ReviewSession &s) { s.setScope(DiffScope::focused); }));
    connect(m_fullDiff, &QAction::triggered, this, onSession([](ReviewSession &s) { s.setScope(DiffScope::full); }));
    connect(m_unified, &QAction::triggered, this, onSession([](ReviewSession &s) { s.setLayout(DiffLayout::unified); }));
    connect(m_sideBySide, &QAction::triggered, this,
            onSession([](ReviewSession &s) { s.setLayout(DiffLayout::sideBySide); }));
    divider(menu);
    // Its title depends on the state, as do those of the panel and inspector items, so it stays
    // empty until refresh writes it.
    m_eligible = action(menu, QString(), ctrlShift | Qt::Key_E);
    m_reviewOnly.append(m_eligible);
    connect(m_eligible, &QAction::triggered, this, onSession([](ReviewSession &s) { s.collapseOrExpandEligible(); }));
    divider(menu);
    m_panel = action(menu, QString(), ctrlMeta | Qt::Key_S);
    connect(m_panel, &QAction::triggered, this, [this] { m_layout.setPanelShown(!m_layout.panelShown()); });
    m_inspector = action(menu, QString(), ctrlAlt | Qt::Key_I);
    m_reviewOnly.append(m_inspector);
    connect(m_inspector, &QAction::triggered, this,
            onSession([](ReviewSession &s) { s.setShowInspector(!s.showInspector()); }));
    m_menus.append(view);
}

void MireloCommands::buildNavigateMenu()
{
    Menu navigate{QStringLiteral("&Navigate"), {}};
    const struct {
        QString title;
        QKeySequence keys;
        SearchScope scope;
    } searches[] = {
        {QStringLiteral("Search Everywhere (%1)").arg(doubleShiftText()), searchEverywhereKeys, SearchScope::all},
        {QStringLiteral("Find Action…"), ctrlShift | Qt::Key_A, SearchScope::actions},
        {QStringLiteral("Go to File…"), ctrlShift | Qt::Key_O, SearchScope::files},
        {QStringLiteral("Go to Ticket…"), ctrlShift | Qt::Key_T, SearchScope::tickets},
    };
    for (const auto &search : searches) {
        QAction *made = action(navigate.actions, search.title, search.keys);
        // The scope is copied into the handler because the searches array is gone by the time the
        // action fires.
        connect(made, &QAction::triggered, this, [this, scope = search.scope] { m_navigation.setSearching(scope); });
        m_signedInOnly.append(made);
    }
    m_menus.append(navigate);
}

void MireloCommands::buildReviewMenu()
{
    Menu review{QStringLiteral("&Review"), {}};
    QList<QAction *> &menu = review.actions;
    // Does the same as its namesake in buildViewMenu, but also connects the action and returns it,
    // so that it can be stored or listed in one expression.
    const auto onSession = [this](QAction *made, auto act) {
        connect(made, &QAction::triggered, this, [this, act] {
            if (m_session)
                act(*m_session);
        });
        return made;
    };
    // Desktops take Ctrl+Alt+arrows and Super+arrows for workspaces and tiling before a window sees
    // them, so the moves use the diff keys of the IDEs: F7 for the next change, Alt+arrows for files.
    const QList<QAction *> moves = {
        onSession(action(menu, QStringLiteral("Next Block (J)"), QKeySequence(Qt::Key_F7)),
                  [](ReviewSession &s) { s.moveBlock(+1); }),
        onSession(action(menu, QStringLiteral("Previous Block (K)"), Qt::ShiftModifier | Qt::Key_F7),
                  [](ReviewSession &s) { s.moveBlock(-1); }),
        onSession(action(menu, QStringLiteral("Next File"), Qt::AltModifier | Qt::Key_Down),
                  [](ReviewSession &s) { s.moveFile(+1); }),
        onSession(action(menu, QStringLiteral("Previous File"), Qt::AltModifier | Qt::Key_Up),
                  [](ReviewSession &s) { s.moveFile(-1); }),
    };
    // These moves need no more than a session. The items below depend on the selection or on other
    // state of the session, so refresh decides them one by one.
    m_reviewOnly.append(moves);
    divider(menu);
    m_expandBlock = onSession(action(menu, QStringLiteral("Expand or Collapse Block (E)")),
                              [](ReviewSession &s) { s.expandOrCollapseSelection(); });
    m_keepBlock = onSession(action(menu, QStringLiteral("Keep Block Visible (V)")),
                            [](ReviewSession &s) { s.toggleKeepSelection(); });
    m_details = onSession(action(menu, QStringLiteral("Classification Details"), Qt::ControlModifier | Qt::Key_I),
                          [](ReviewSession &s) { s.inspectSelection(); });
    m_correct = onSession(action(menu, QStringLiteral("Correct Classification…")),
                          [](ReviewSession &s) { s.correctSelection(); });
    m_markRead = onSession(action(menu, QStringLiteral("Mark File as Read (R)")), [](ReviewSession &s) {
        if (const FileChange *file = s.selectedFile())
            s.toggleRead(*file);
    });
    divider(menu);
    m_analyzeNew = onSession(action(menu, QStringLiteral("Analyze New Revision"), ctrlShift | Qt::Key_R),
                             [this](ReviewSession &s) { m_store.reviewStore().reanalyze(&s); });
    m_compare = onSession(action(menu, QStringLiteral("Compare Revisions…")),
                          [](ReviewSession &s) { s.setComparing(CompareRequest{}); });
    m_retry = onSession(action(menu, QStringLiteral("Retry Failed Blocks")),
                        [](ReviewSession &s) { s.analysisJob().retry(); });
    m_providerDivider = divider(menu);
    // The callback holds the navigation weakly, so a failure reported after it is gone is dropped.
    // A review without a provider page opens nothing.
    m_provider = onSession(action(menu, QString()), [navigation = QPointer(&m_navigation)](ReviewSession &s) {
        if (const std::optional<QUrl> page = providerPage(s.review()))
            DesktopOpener().openPage(*page, [navigation](const QString &failure) {
                if (navigation)
                    navigation->setErrorMessage(failure);
            });
    });
    m_menus.append(review);
}

void MireloCommands::buildHelpMenu(Updates *updates)
{
    Menu help{QStringLiteral("&Help"), {}};
    connect(action(help.actions, QStringLiteral("Keyboard Shortcuts")), &QAction::triggered, this,
            &MireloCommands::keyboardShortcutsRequested);
    connect(&m_navigation, &AppNavigation::keyboardShortcutsRequested, this, &MireloCommands::keyboardShortcutsRequested);
    // updates may be null; then neither the divider nor the item is made.
    if (updates) {
        divider(help.actions);
        help.actions.append(makeCheckForUpdatesAction(updates, this));
    }
    m_menus.append(help);
}

// Replaces the actions with one for each recent review of the current workspace, in the store's
// order. A deleted QAction leaves its menus by itself, and the signal at the end lets
// installCommandMenus put the new ones in. It is sent for an empty list too, so the submenu is
// then left empty.
void MireloCommands::rebuildRecent()
{
    qDeleteAll(m_recentActions);
    m_recentActions.clear();
    const std::optional<QString> workspace = m_store.currentWorkspace();
    for (const RecentReview &recent : m_store.reviewStore().recent()) {
        if (recent.workspaceID != workspace)
            continue;
        auto *entry = new QAction(menuText(recent.title), this);
        connect(entry, &QAction::triggered, this, [this, id = recent.id] { m_store.reviewStore().openReview(id, std::nullopt); });
        m_recentActions.append(entry);
    }
    emit recentActionsChanged();
}

ReviewSession *MireloCommands::session() const
{
    return m_session;
}

// Moves the connections from the old session to the new one, so that only the current session
// drives refresh. m_sessionConnections holds just the connections made here, which leaves other
// connections to the old session alone. Null is a valid argument and leaves the list empty.
void MireloCommands::setSession(ReviewSession *session)
{
    if (m_session == session)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    m_session = session;
    if (session) {
        for (const auto change : {&ReviewSession::reviewChanged, &ReviewSession::displayChanged,
                                  &ReviewSession::selectionChanged, &ReviewSession::marksChanged,
                                  &ReviewSession::newCommitsChanged, &ReviewSession::serverChanged})
            m_sessionConnections.append(connect(session, change, this, &MireloCommands::refresh));
        // By the time this arrives the guarded pointer is already empty.
        m_sessionConnections.append(connect(session, &QObject::destroyed, this, [this] {
            // The connections ended with the session, so only their handles are dropped.
            // setSession(nullptr) could not do this work: it would find m_session already null and
            // return before its refresh.
            m_sessionConnections.clear();
            refresh();
        }));
    }
    refresh();
}

void MireloCommands::followSession()
{
    setSession(m_store.reviewStore().selectedSession());
}

// Works only from the current state and remembers nothing between calls, so it can follow any
// change and may run more often than needed. The loops over whole groups run first, and the single
// conditions after them.
void MireloCommands::refresh()
{
    const bool signedIn = isSignedIn(m_store.account());
    ReviewSession *const session = m_session;
    for (QAction *signedInAction : std::as_const(m_signedInOnly))
        signedInAction->setEnabled(signedIn);
    for (QAction *reviewAction : std::as_const(m_reviewOnly))
        reviewAction->setEnabled(session != nullptr);

    // Has to come after the loop over m_signedInOnly, which has just set this action by the
    // account alone. The narrower condition must win: a local review that has a remoteID.
    m_chooseClone->setEnabled(signedIn && session && session->review().isLocal() && session->review().remoteID);

    // With no session the marks fall back to Focused and Unified, on items that are disabled by
    // then.
    const DiffScope scope = session ? session->scope() : DiffScope::focused;
    m_focused->setChecked(scope == DiffScope::focused);
    m_fullDiff->setChecked(scope == DiffScope::full);
    const DiffLayout layout = session ? session->layout() : DiffLayout::unified;
    m_unified->setChecked(layout == DiffLayout::unified);
    m_sideBySide->setChecked(layout == DiffLayout::sideBySide);
    m_eligible->setText(session && session->canCollapseEligible() ? QStringLiteral("Collapse Eligible Blocks")
                                                                 : QStringLiteral("Expand All Collapsed Blocks"));
    m_panel->setText(m_layout.panelShown() ? QStringLiteral("Hide Panel") : QStringLiteral("Show Panel"));
    m_panel->setEnabled(signedIn);
    m_inspector->setText(session && session->showInspector() ? QStringLiteral("Hide Inspector")
                                                             : QStringLiteral("Show Inspector"));

    m_expandBlock->setEnabled(session && session->canExpandOrCollapseSelection());
    m_keepBlock->setEnabled(session && session->selectedBlock());
    m_details->setEnabled(session && session->selectedBlock());
    m_correct->setEnabled(session && session->canCorrectSelection());
    m_markRead->setEnabled(session && session->selectedFile());
    m_analyzeNew->setEnabled(session && session->newCommits());
    m_compare->setEnabled(session && session->canCompareRevisions());
    m_retry->setEnabled(session && session->analysisJob().canRetry());
    const std::optional<QString> provider = session ? providerLinkTitle(session->review()) : std::nullopt;
    // The divider goes with the item, so that the menu does not end in a separator when the review
    // has no provider link.
    m_providerDivider->setVisible(provider.has_value());
    m_provider->setVisible(provider.has_value());
    m_provider->setText(provider ? menuText(*provider) : QString());
}

#include "moc_MireloCommands.cpp"
