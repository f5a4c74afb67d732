// A read-only view of code rows: line numbers, signs, syntax colours and diff backgrounds, with
// its own selection across lines and copying of the code alone. It paints only the rows on
// screen and highlights a row only when it is first painted, so long files stay fast.
#pragma once

#include "ui/CodeRows.h"
#include "ui/TextSelection.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QTextLayout>

#include <vector>

class CodeTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit CodeTextView(QWidget *parent = nullptr);
    ~CodeTextView() override;

    // Rows equal to the shown ones change nothing, so a caller may set them as often as it likes.
    void setRows(std::vector<CodeRow> rows, Language language, bool wraps);
    const std::vector<CodeRow> &rows() const { return m_rows; }
    bool wraps() const { return m_wraps; }

    // The lines' texts joined with "\n": what a selection is cut from.
    QString shownText() const;
    // The height of the filler rows above the first line, and the room below each line.
    qreal leadingSpace() const;
    QList<qreal> spaces() const;

    qreal gutter() const;
    // The width lines wrap at, or none when they do not wrap.
    std::optional<qreal> textWidth() const;
    qreal contentHeight() const;
    SelectionBlend selectionBlend() const;

    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy() const;

    // The viewport point of `column` in line `lineIndex` (counting lines, not fillers).
    QPoint pointOf(int lineIndex, int column) const;
    // How many rows have been highlighted and laid out since the rows were set.
    int highlightedRows() const { return m_highlighted; }
    // What line `lineIndex` lays out and paints: the whole line, or its first characters and the
    // mark that tells it is cut.
    QString laidOutText(int lineIndex) const;

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Placed
    {
        qreal top;
        qreal height;
        qreal lineHeight;
        // Index among the rows that have a line; -1 for a filler.
        int lineIndex;
    };
    // A line shown cut: where its mark begins, and the length of the whole line.
    struct Cut
    {
        int shown;
        int length;
    };

    void placeRows();
    void updateScrollBars();
    int rowAt(qreal contentY) const;
    QTextLayout *layoutFor(int row) const;
    TextPosition positionAt(QPointF viewportPoint) const;
    qsizetype columns() const;
    int lineLength(int row) const;

    std::vector<CodeRow> m_rows;
    Language m_language = Language::other;
    bool m_wraps = false;
    std::vector<Placed> m_placed;
    // Row index of each line, in order.
    std::vector<int> m_lineRows;
    // The rows whose lines show cut, which are few.
    QHash<int, Cut> m_cuts;
    qreal m_contentHeight = 0;
    qreal m_widestLine = 0;
    mutable QCache<int, QTextLayout> m_layouts;
    mutable int m_highlighted = 0;
    TextSelection m_selection;
};
