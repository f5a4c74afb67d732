// The column of an open review's files: a filter, the analysis coverage and reading progress, and one
// painted row per file with its read mark, kind, name, counts, folder, note and block counts. Only the
// filter text is the list's own; a click selects through the session.
#pragma once

#include "review/ReviewSession.h"
#include "ui/AccessibleRows.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

// How each file's row stacks at the list's width: whether its counts stand beside the name, and how high
// its note and block counts are. Kept from one keystroke of the filter to the next, so that filtering
// thousands of files adds up heights and measures nothing. Each file's block counts are counted once per
// review and each text is measured once, as the same few recur across the rows (the counts, a skipped
// file's reason, "3 visible · 0 collapsed"); only a text too wide for its line is laid out, for its height.
class FileRowShapes
{
public:
    struct Shape
    {
        qreal countsWidth = 0;
        bool countsBeside = true;
        std::optional<QString> note;
        // The note's text as it stands in its chip, on one line or wrapped.
        QSizeF noteSize;
        bool noteWraps = false;
        std::optional<QString> blockCounts;
        qreal blockCountsHeight = 0;
        bool blockCountsWrap = false;
        qreal height = 0;
    };

    explicit FileRowShapes(const ReviewSession *session);

    // The row of the review's file at `index`, `width` wide.
    const Shape &shape(int index, qreal width);
    // Every text of a file may differ in a changed review; with changed marks, only the notes, so the
    // block counts stay counted while the shapes are measured again.
    void forgetReview();
    void forgetShapes();

private:
    // The widths of texts set in one font, each measured once.
    class TextWidths
    {
    public:
        explicit TextWidths(const QFont &font)
            : m_metrics(font)
        {
        }
        qreal of(const QString &text);

    private:
        QFontMetricsF m_metrics;
        QHash<QString, qreal> m_widths;
    };
    struct FileTexts
    {
        bool counted = false;
        std::optional<QString> blockCounts;
        // At m_width; none until measured there.
        std::optional<Shape> shape;
    };

    Shape measure(const FileChange &file, const std::optional<QString> &blockCounts, qreal width);

    QPointer<const ReviewSession> m_session;
    std::vector<FileTexts> m_files;
    qreal m_width = -1;
    TextWidths m_countWidths;
    TextWidths m_noteWidths;
    TextWidths m_blockCountWidths;
};

class FileRowsView : public QAbstractScrollArea, public AccessibleRows
{
    Q_OBJECT
public:
    // One text of a row as drawn: the name, the counts, the folder, the note or the block counts.
    struct Piece
    {
        enum Kind { name, added, removed, folder, note, blockCounts } kind;
        QString text;
        QRectF rect;
        QFont font;
        // Laid out in lines; else drawn on one.
        bool wraps = false;
    };

    explicit FileRowsView(ReviewSession *session, QWidget *parent = nullptr);

    void setFilter(const QString &filter);
    // The files shown, as indexes into the review's files.
    const QList<int> &shownFiles() const { return m_shown; }
    // The row of the file at `path` in viewport coordinates; none when it is filtered out.
    std::optional<QRect> rowRect(const QString &path) const;
    // The texts of the file's row as drawn, placed in viewport coordinates; none for a file filtered out.
    std::vector<Piece> rowPieces(const QString &path) const;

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
    struct RowLayout
    {
        std::vector<Piece> pieces;
        QRectF chip;
        qreal mid = 0;
        qreal height = 0;
    };

    RowLayout layOutRow(int index, qreal width) const;
    qreal rowWidth() const;
    void relayout();
    void placeRows();
    void updateScrollBars();
    int rowAt(qreal contentY) const;
    void paintRow(QPainter &painter, int index, const QRectF &rect);
    QRectF rowBox(int row) const;
    void selectRow(int row);

    QPointer<ReviewSession> m_session;
    QString m_filter;
    QList<int> m_shown;
    std::vector<double> m_tops;
    mutable FileRowShapes m_shapes;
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
