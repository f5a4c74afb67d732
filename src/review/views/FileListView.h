// The column of an open review's files: a filter, the analysis coverage and reading progress, and one
// painted row per file with its read mark, kind, name, counts, folder, note and block counts. Only the
// filter text is the list's own; a click selects through the session.
#pragma once

#include "review/ReviewSession.h"
#include "ui/AccessibleRows.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

class FileRowsView : public QAbstractScrollArea, public AccessibleRows
{
    Q_OBJECT
public:
    explicit FileRowsView(ReviewSession *session, QWidget *parent = nullptr);

    void setFilter(const QString &filter);
    // The files shown, as indexes into the review's files.
    const QList<int> &shownFiles() const { return m_shown; }
    // The row of the file at `path` in viewport coordinates; none when it is filtered out.
    std::optional<QRect> rowRect(const QString &path) const;

    int accessibleRowCount() const override { return int(m_shown.size()); }
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    int accessibleCurrentRow() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    void updateScrollBars();
    int rowAt(qreal contentY) const;
    void paintRow(QPainter &painter, const FileChange &file, const QRectF &rect);
    QRectF rowBox(int row) const;
    void selectRow(int row);

    QPointer<ReviewSession> m_session;
    QString m_filter;
    QList<int> m_shown;
    std::vector<double> m_tops;
};

class FileListView : public QWidget
{
    Q_OBJECT
public:
    explicit FileListView(ReviewSession *session, QWidget *parent = nullptr);

    QLineEdit *filterField() const { return m_filter; }
    QString summaryText() const;
    QString progressText() const;
    FileRowsView *rows() const { return m_rows; }

private:
    void followSession();

    QPointer<ReviewSession> m_session;
    QLineEdit *m_filter;
    QLabel *m_summary;
    QLabel *m_progress;
    FileRowsView *m_rows;
};
