// Plain readers of the review's files and blocks that hold the places of the file list, the diff and
// the block inspector until those views join the page: the page builds them in `ReviewView::filesPane`,
// `ReviewView::diffPane` and `ReviewView::inspectorPane` and nowhere else.
#pragma once

#include <QPointer>
#include <QWidget>

class CodeTextView;
class QListWidget;
class QVBoxLayout;
class ReviewSession;

// Every file of the review with its counts; choosing a row selects the file and its first block.
class FilesStandIn : public QWidget
{
    Q_OBJECT
public:
    explicit FilesStandIn(ReviewSession &session, QWidget *parent = nullptr);
    QListWidget *list() const { return m_list; }

private:
    void fill();
    void followSelection();

    QPointer<ReviewSession> m_session;
    QListWidget *m_list;
};

// The selected file's blocks in the kit's code view: each block opens with its label and category, and
// a collapsed block shows that line alone. The keys j, k, e, v, r and f act on the session.
class DiffStandIn : public QWidget
{
    Q_OBJECT
public:
    DiffStandIn(ReviewSession &session, const QString &path, QWidget *parent = nullptr);
    CodeTextView *code() const { return m_code; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();

    QPointer<ReviewSession> m_session;
    QString m_path;
    CodeTextView *m_code;
};

// The selected block's classification and the classifier's notes.
class InspectorStandIn : public QWidget
{
    Q_OBJECT
public:
    explicit InspectorStandIn(ReviewSession &session, QWidget *parent = nullptr);

private:
    void fill();

    QPointer<ReviewSession> m_session;
    QVBoxLayout *m_stack;
    QWidget *m_content = nullptr;
};

// The one key handler of the stand-ins, shared so that the page answers the keys wherever focus is.
bool handleReviewKey(ReviewSession &session, int key);
