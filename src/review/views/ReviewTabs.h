// The bar above the review's notices: a tab for every file the reader opened in this page, then the
// revisions menu, the scope and layout switches and the tool buttons. Where one row cannot hold the
// tabs and the controls, the controls go to the rows under the tabs, wrapping group by group.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class AppStore;
class CapsuleSegments;
class ElidedLabel;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class ReviewSession;
class StyledButton;

// One open file: its badge, its name and a close button that shows on the chosen or hovered tab.
class EditorTab : public QWidget
{
    Q_OBJECT
public:
    EditorTab(const QString &path, bool chosen, QWidget *parent = nullptr);
    QString path() const { return m_path; }
    bool chosen() const { return m_chosen; }
    QAbstractButton *closeButton() const { return m_close; }
    // The file's name as the tab shows it: whole, or shortened where the strip is narrow (the chosen tab only
    // past a name of some 30 characters).
    QString shownName() const;

Q_SIGNALS:
    void openRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showClose();

    QString m_path;
    bool m_chosen;
    bool m_hovering = false;
    QAbstractButton *m_close;
    ElidedLabel *m_name = nullptr;
};

// The revisions button: the clock, the shown head in the code font and a chevron.
class RevisionsButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RevisionsButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovering = false;
};

class ReviewTabs : public QWidget
{
    Q_OBJECT
public:
    ReviewTabs(AppStore *store, ReviewSession &session, QWidget *parent = nullptr);

    // The open tabs: file paths in the order they were opened, each once. The page adds; the bar removes.
    const QStringList &tabs() const { return m_tabs; }
    void addTab(const std::optional<QString> &path);
    void openTab(const QString &path);
    // The last tab cannot be closed; closing the chosen one chooses its neighbour.
    void closeTab(const QString &path);
    QList<EditorTab *> editorTabs() const;

    RevisionsButton *revisionsButton() const { return m_revisions; }
    // The revisions menu as it would open now.
    QMenu *revisionsMenu();
    void chooseRevision(const QString &revisionID);
    StyledButton *collapseButton() const { return m_collapse; }
    StyledButton *providerButton() const { return m_provider; }
    StyledButton *inspectorButton() const { return m_inspector; }
    // Shown by the page while it folds the file list, to bring the list back.
    StyledButton *filesButton() const { return m_files; }

    // The least width that holds the tabs and every control on one row.
    int oneRowWidth() const;
    bool wraps() const { return width() < oneRowWidth(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The review's local folder, to show selected in the desktop's file manager.
    void revealFolderRequested(const QUrl &folder);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildTabs();
    void follow();
    void arrange();

    QPointer<AppStore> m_store;
    QPointer<ReviewSession> m_session;
    QStringList m_tabs;
    QScrollArea *m_scroller;
    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QWidget *m_controls;
    RevisionsButton *m_revisions;
    CapsuleSegments *m_scope;
    CapsuleSegments *m_layout;
    StyledButton *m_collapse;
    StyledButton *m_provider;
    StyledButton *m_inspector;
    StyledButton *m_files;
    QMenu *m_menu = nullptr;
};
