// The blocks of one file of an open review, drawn on one scrolling canvas in the unified or the
// side-by-side layout. Rows are only indexed when the file is shown: a row's code is highlighted and
// laid out when it is first painted, and the wrapped height of a long or non-ASCII line in the
// side-by-side layout is measured on a pool thread while an estimate stands in for it. The canvas
// owns no review state; every click goes through the session.
#pragma once

#include "review/ReviewSession.h"
#include "review/views/SideBySideRows.h"
#include "ui/TextSelection.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QFutureWatcher>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTextLayout>

#include <atomic>
#include <utility>
#include <memory>
#include <optional>
#include <vector>

class AccountStore;
class QTimer;
class QVariantAnimation;

class DiffCanvas : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Control { expand, collapse, category, lastTurn, keep, details, movedFrom, gotIt };

    // `account` decides whether the first-collapse hint is still due; without one it never shows.
    DiffCanvas(ReviewSession *session, const QString &path, AccountStore *account, QWidget *parent = nullptr);
    ~DiffCanvas() override;

    const QString &path() const { return m_path; }
    // The width every row of the file takes: the widest line's in the unified layout, the visible one
    // side by side.
    qreal rowWidth() const { return m_rowWidth; }
    qreal contentHeight() const { return m_tops.empty() ? 0 : m_tops.back(); }
    // The block that carries the first-collapse hint in this file, if it shows.
    std::optional<QString> hintBlock() const;
    bool showsBanner() const;
    bool showsExplanation() const;

    // Rows whose code has been highlighted and laid out since the file was last indexed.
    int laidOutRows() const { return m_laidOut; }
    // Side-by-side rows whose wrapped height is still an estimate.
    int estimatedRows() const { return m_estimated; }
    // Waits for nothing: true once no measurement is under way.
    bool measuring() const { return m_measuring; }

    // The block's first row in viewport coordinates; none for a block of another file.
    std::optional<QRect> blockRect(const QString &blockID) const;
    bool isShownCollapsed(const QString &blockID) const;
    // Where a control of the block sits in the viewport, when the block shows it.
    std::optional<QRect> controlRect(const QString &blockID, Control control) const;
    // The texts of the block's collapsed row or header as drawn, from left to right; the symbol buttons have none.
    QStringList rowTexts(const QString &blockID) const;
    // Where each of those texts is drawn in its row, in the same order.
    QList<QRectF> rowRects(const QString &blockID) const;
    // The viewport point of `column` in code row `row` of the block (a line, or a pair side by side)
    // on the old (left) or new side.
    std::optional<QPoint> codePoint(const QString &blockID, int row, int column, bool oldSide = false) const;
    // What the code row lays out and paints: the whole line, or its first characters and the mark
    // that tells it is cut.
    QString laidOutText(const QString &blockID, int row, bool oldSide = false) const;

    QString selectedText() const;
    void copySelection() const;
    // "Copy Code" and "Copy Old Code": the block's lines of one side, without markers.
    void copyBlock(const QString &blockID, bool oldSide) const;
    void scrollToBlock(const QString &blockID, bool animated);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    enum class RowKind : quint8 { banner, hint, collapsed, header, hunk, line, noCode, bottom, explanation };
    struct Row
    {
        RowKind kind;
        bool endsBlock = false;
        int block = -1;
        // The line (unified) or pair (side by side) within the block.
        int index = -1;
    };
    struct BlockState
    {
        bool collapsed = false;
        bool hint = false;
        QList<SideBySidePair> pairs;
        // The lines of a block shown one above the other, read once from the review's text.
        QList<DiffLine> lines;
        int firstRow = 0;
    };
    // A piece of a row: a control, or text that is laid out beside them.
    struct Hit
    {
        QRectF rect;
        int piece;
        QString text;
        QString tip;
    };
    struct Measured
    {
        int row;
        float height;
    };

    const FileChange *file() const;
    const Block *blockAt(int block) const;
    bool sideBySide() const { return m_layout == DiffLayout::sideBySide; }
    void rebuild();
    void placeWidthDependentRows();
    void estimateLineHeights();
    // Measures the estimated rows on a pool thread: at once, or once the width has stopped changing.
    void startMeasuring(bool settled = true);
    void launchMeasuring();
    void applyMeasured(const std::vector<Measured> &measured, quint64 generation);
    void measureVisible();
    void recomputeTops();
    int rowAt(qreal contentY) const;
    void keepAnchor(const std::function<void()> &change);
    void updateScrollBars();

    qreal viewportWidth() const;
    qreal wrapHeight(const QString &text, const QFont &font, qreal width) const;
    qreal hintTextWidth() const;
    std::vector<Hit> pieces(int row) const;
    // The pieces of the block's rows that draw a text, each row's from left to right.
    std::vector<Hit> drawnPieces(const QString &blockID) const;
    // The piece under a viewport point, with its row.
    std::optional<std::pair<int, Hit>> pieceAt(QPointF point) const;
    void activate(int piece, int block);
    void paintRow(QPainter &painter, int row, qreal top);
    void paintCollapsedOrHeader(QPainter &painter, int row, qreal height);
    void paintHint(QPainter &painter, qreal height);
    void paintCode(QPainter &painter, int row, qreal height);
    void paintCodeSide(QPainter &painter, int row, int side, qreal x, qreal width, qreal height);
    QTextLayout *layoutFor(int row, int side, const DiffLine &line) const;
    // The canvas row of code row `codeRow` of the block.
    std::optional<int> rowOfCode(const QString &blockID, int codeRow) const;
    // Where the mark of a cut line begins, once its row is laid out.
    std::optional<int> cutAt(int row, int side) const;
    const DiffLine *lineOf(int row, int side) const;
    // The rows the shown file's block takes, from its first to one past its last; empty without that block.
    std::pair<int, int> rowsOfBlock(const QString &blockID) const;
    std::optional<TextPosition> positionAt(QPointF point, bool clamp) const;
    void followSelection();
    void followMarks();
    std::vector<std::pair<bool, bool>> blockForms() const;
    std::optional<QString> dueHintBlock() const;

    QPointer<ReviewSession> m_session;
    QPointer<AccountStore> m_account;
    QString m_path;
    DiffScope m_scope = DiffScope::focused;
    DiffLayout m_layout = DiffLayout::unified;
    std::optional<QString> m_selectedBlock;
    bool m_shownOnce = false;

    std::vector<Row> m_rows;
    std::vector<float> m_heights;
    std::vector<double> m_tops;
    std::vector<BlockState> m_blocks;
    // Side by side: bit 0 when the left text fits a line without layout at any width ≥ its length,
    // bit 1 the same for the right.
    std::vector<quint8> m_plain;
    std::vector<quint8> m_pending;
    int m_widestColumns = 0;
    qreal m_rowWidth = 0;
    qreal m_measuredWidth = -1;
    int m_estimated = 0;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    // One watcher for the canvas's life: a child made or deleted while Qt walks the children (as
    // showing does, with the resize that starts a measurement) would break that walk.
    QFutureWatcher<std::vector<Measured>> *m_watcher;
    quint64 m_watchedGeneration = 0;
    bool m_measuring = false;
    QTimer *m_settle;

    mutable QCache<quint64, QTextLayout> m_layouts;
    // The lines laid out cut, by the layouts' key: where each one's mark begins.
    mutable QHash<quint64, int> m_cuts;
    mutable int m_laidOut = 0;
    QVariantAnimation *m_scroll;

    // The row and piece under the pointer.
    std::optional<std::pair<int, int>> m_hovered;
    bool m_selecting = false;
    int m_fileIndex = -1;
    // Its lines are the canvas rows of one side.
    TextSelection m_selection;
    int m_selectionSide = 0;
};
