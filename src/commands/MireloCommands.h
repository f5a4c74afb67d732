// The menu-bar commands of the main window: what each does, and when it is enabled, from the sign-in state,
// the app store and the review that has focus. It only holds actions; `installCommandMenus` puts them in a
// menu bar and answers the requests for windows.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AppNavigation;
class AppStore;
class LayoutSettings;
class QAction;
class ReviewSession;
class Updates;

class MireloCommands : public QObject
{
    Q_OBJECT
public:
    // Dividers are separator actions, and a heading over choices is a separator with a text, as QMenu's
    // sections are. "Open Recent" is an action whose submenu the view makes from recentActions.
    struct Menu {
        QString title;
        QList<QAction *> actions;
    };

    // `updates` may be none where no updater is made.
    MireloCommands(AppStore &store, AppNavigation &navigation, LayoutSettings &layout, Updates *updates,
                   QObject *parent = nullptr);
    ~MireloCommands() override;

    // File, View, Navigate, Review and Help, in menu-bar order.
    const QList<Menu> &menus() const { return m_menus; }
    // The entries of "Open Recent": the current workspace's recent reviews, in the store's order.
    const QList<QAction *> &recentActions() const { return m_recentActions; }
    QAction *openRecent() const { return m_openRecent; }

    // The review the focused window shows; the commands that need one act on it alone.
    ReviewSession *session() const;
    void setSession(ReviewSession *session);

Q_SIGNALS:
    void quitRequested();
    void keyboardShortcutsRequested();
    // The "Open Recent" entries were replaced.
    void recentActionsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *action(QList<QAction *> &menu, const QString &title, const QKeySequence &keys = {});
    QAction *divider(QList<QAction *> &menu, const QString &heading = {});
    void buildFileMenu();
    void buildViewMenu();
    void buildNavigateMenu();
    void buildReviewMenu();
    void buildHelpMenu(Updates *updates);
    void rebuildRecent();
    void refresh();
    void followSession();

    AppStore &m_store;
    AppNavigation &m_navigation;
    LayoutSettings &m_layout;
    QPointer<ReviewSession> m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QList<Menu> m_menus;
    QList<QAction *> m_recentActions;

    // Those whose title, state or check follows the stores.
    QList<QAction *> m_signedInOnly;
    QList<QAction *> m_reviewOnly;
    QAction *m_openRecent = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_chooseClone = nullptr;
    QAction *m_focused = nullptr;
    QAction *m_fullDiff = nullptr;
    QAction *m_unified = nullptr;
    QAction *m_sideBySide = nullptr;
    QAction *m_eligible = nullptr;
    QAction *m_panel = nullptr;
    QAction *m_inspector = nullptr;
    QAction *m_expandBlock = nullptr;
    QAction *m_keepBlock = nullptr;
    QAction *m_details = nullptr;
    QAction *m_correct = nullptr;
    QAction *m_markRead = nullptr;
    QAction *m_analyzeNew = nullptr;
    QAction *m_compare = nullptr;
    QAction *m_retry = nullptr;
    QAction *m_providerDivider = nullptr;
    QAction *m_provider = nullptr;
};
