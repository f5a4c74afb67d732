// The pane of one changed file of an open review: its header row, then its blocks on the diff
// canvas, or a placeholder when the file has no blocks or is too large to show before the reader
// asks for it. The pane takes the keyboard when it comes on screen and turns single keys into the
// session's commands, so the reader walks the whole review from here.
#pragma once

#include "review/ReviewSession.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

class AccountStore;
class DiffCanvas;
class QCheckBox;
class QVBoxLayout;

// The row above a file's diff: its path, counts, rename note and the read checkbox.
class FileHeader : public QWidget
{
    Q_OBJECT
public:
    FileHeader(ReviewSession *session, const FileChange &file, QWidget *parent = nullptr);
    QCheckBox *readBox() const { return m_read; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followMarks();

    QPointer<ReviewSession> m_session;
    QString m_path;
    QCheckBox *m_read;
};

// Fills the pane of a file without blocks: why there is nothing to show.
class EmptyFileView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyFileView(const FileChange &file, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// The reading keys of an open review (j k e v r f, "?" and Escape) applied to `session`, whether the
// diff or its page has the focus; false for any other key, which goes on to the menus and the desktop.
bool applyReadingKey(ReviewSession &session, const QKeyEvent &event, const std::function<void()> &showShortcuts);

class DiffView : public QWidget
{
    Q_OBJECT
public:
    // The pane of the review's file at `path`; `account` tells whether the first-collapse hint is due
    // (none: never).
    DiffView(ReviewSession *session, const QString &path, AccountStore *account, QWidget *parent = nullptr);

    const QString &path() const { return m_path; }
    FileHeader *header() const { return m_header; }
    // The canvas of the blocks; none while the pane shows a placeholder.
    DiffCanvas *canvas() const { return m_canvas; }
    bool showsEmptyFile() const;
    bool showsNotLoaded() const;

Q_SIGNALS:
    // The reader pressed ?: the window shows the keyboard shortcuts.
    void shortcutsRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Body { none, empty, notLoaded, blocks };
    void placeBody();
    const FileChange *file() const;

    QPointer<ReviewSession> m_session;
    QPointer<AccountStore> m_account;
    QString m_path;
    QVBoxLayout *m_layout;
    FileHeader *m_header = nullptr;
    QWidget *m_body = nullptr;
    DiffCanvas *m_canvas = nullptr;
    Body m_shown = Body::none;
};

// What a review page's editor shows: the pane of the session's selected file, a new pane each time
// the selected file changes, so each file opens at its own top or selected block.
class SelectedFileDiff : public QWidget
{
    Q_OBJECT
public:
    SelectedFileDiff(ReviewSession *session, AccountStore *account, QWidget *parent = nullptr);
    DiffView *pane() const { return m_pane; }

Q_SIGNALS:
    void shortcutsRequested();

private:
    void follow();

    QPointer<ReviewSession> m_session;
    QPointer<AccountStore> m_account;
    QVBoxLayout *m_layout;
    DiffView *m_pane = nullptr;
};
