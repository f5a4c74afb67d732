// The page of one open review: the files on the left, the tabs, notices, analysis banner and diff in the
// middle, the block inspector on the right. While it is on screen it runs the review's background work
// (the job poll, the source watch, the newer revision's follow-up, the reading state and the correctors'
// names), each as a task that restarts only when its input changes and ends when the page leaves.
#pragma once

#include "core/Async.h"
#include "review/ReviewSession.h"
#include "ui/PageHeading.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class AccountStore;
class AppStore;
class QVBoxLayout;
class StyledButton;
class ReviewTabs;
class UserDefaults;

class ReviewView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    static constexpr auto carriedSeenKey = "carriedNoticeSeen";
    static constexpr auto filesWidthKey = "reviewFilesWidth";
    static constexpr auto inspectorWidthKey = "reviewInspectorWidth";
    static constexpr double defaultFilesWidth = 270;
    static constexpr double defaultInspectorWidth = 300;
    // The narrowest the middle gets before a side column folds, or the width its tab bar needs to show the
    // chosen file's whole name beside the tools where that is more.
    static constexpr int centreLeast = 700;

    ReviewView(AppStore *store, AccountStore *account, UserDefaults *defaults, ReviewSession &session,
               QWidget *parent = nullptr);
    ~ReviewView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    ReviewSession *session() const { return m_session; }
    ReviewTabs *tabs() const { return m_tabs; }
    // The notices on screen now, top to bottom, by object name.
    QStringList noticeNames() const;

    void markCarriedNoticeSeen(const QString &email, const QString &revisionID);

    // The keys of the running tasks, by name; a test reads them to tell a restart from a kept task.
    QHash<QString, QString> taskKeys() const;

Q_SIGNALS:
    void revealFolderRequested(const QUrl &folder);
    // "?" in the diff: the window shows its keyboard shortcuts.
    void shortcutsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Task {
        QString key;
        CancellationToken cancel;
    };

    QWidget *filesPane();
    QWidget *diffPane();
    QWidget *inspectorPane();
    void showDiff();
    void showNotices();
    // Shows the side columns the width leaves the middle room for.
    void foldColumns();
    // The reader's Show or Hide of a file list that the page's width folds.
    void askForFiles(bool asked);
    void publish();
    void followTasks();
    void restart(const QString &name, const QString &key, std::function<void(CancellationToken)> start);
    void stopTasks();
    void followWindow();
    QString signedInEmail() const;
    double storedWidth(const char *key, double fallback) const;

    QPointer<AppStore> m_store;
    QPointer<AccountStore> m_account;
    QPointer<UserDefaults> m_defaults;
    QPointer<ReviewSession> m_session;
    PageHeading m_heading;
    ReviewTabs *m_tabs;
    QVBoxLayout *m_notices;
    QVBoxLayout *m_diffSlot;
    QWidget *m_diff = nullptr;
    QString m_diffPath;
    QWidget *m_filesPane;
    QWidget *m_filesHandle;
    QWidget *m_inspectorPane;
    QWidget *m_inspectorHandle;
    StyledButton *m_hideFiles = nullptr;
    bool m_filesAsked = false;
    // Details on a block was asked since the inspector was last hidden: it shows however narrow the page.
    bool m_detailsAsked = false;
    QHash<QString, Task> m_tasks;
    bool m_onScreen = false;
    QPointer<QWidget> m_watchedWindow;
};
