// The messages of a transcript as one painted widget: each message is laid out once per width
// and kept, only the rows in sight are painted, and a message that did not change keeps its
// layout when the list is set again. The person's and the agent's texts can be selected across
// rows and copied; a link opens in the browser when clicked. A message past what a row lays out
// (a tool's output of megabytes) shows its first lines with its size and "Show All" under them,
// which puts the whole text in their place.
#pragma once

#include "agents/AgentConversation.h"
#include "ui/BoundedText.h"
#include "agents/widgets/MessageText.h"

#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class TranscriptRows : public QWidget
{
    Q_OBJECT
public:
    using Role = AgentConversation::Message::Role;

    explicit TranscriptRows(QWidget *parent = nullptr);
    ~TranscriptRows() override;

    // The space above a message after one of role `previous`: action lines stay close together.
    static qreal rowSpacing(Role previous, Role current);
    // The default line height of transcript text, measured once.
    static qreal lineHeight();

    // A conversation's answers run long as a matter of course: a row lays out a message whole up to
    // these limits, which lay out within a frame or two, and past them its first 200 lines.
    static constexpr BoundedText::Limits laidOutWhole{.lines = 2000, .characters = 100000};
    static constexpr BoundedText::Limits preview{.lines = 200, .characters = 16000};
    // The whole text of a long message, once shown, scrolls within this many lines.
    static constexpr int wholeLines = 40;
    // The transcript's text, code and input font.
    static QFont transcriptFont();

    // Who a screen reader says the agent's messages come from.
    void setAgentName(const QString &name) { m_agentName = name; }
    // What a screen reader reads for the row: who said it, then what.
    QString spokenText(int row) const;

    // Shows `messages` from index `first` on.
    void setMessages(const QList<AgentConversation::Message> &messages, qsizetype first = 0);
    int rowCount() const { return int(m_rows.size()); }
    const AgentConversation::Message &message(int row) const { return m_rows[size_t(row)].message; }
    // What the row shows of its message: all of it, or the first lines of a long one.
    const StyledText &styledText(int row) const { return m_rows[size_t(row)].styled; }
    // The size line and "Show All" under the first lines of a long message; none for the others.
    BoundedText *boundedText(int row) const { return m_rows[size_t(row)].bounded.get(); }
    // The row's top, where its spacing begins, and where its content begins.
    qreal rowTop(int row) const;
    qreal contentTop(int row) const;
    // How the row's spans are drawn in the current theme.
    QList<QTextLayout::FormatRange> rowFormats(int row) const { return formats(m_rows[size_t(row)]); }
    // How many lines of the row show at the current width.
    int shownLines(int row) const;
    // How many rows, or lines of a row's text, were laid out since the widget was made, and how
    // many characters they held.
    int layoutsMade() const { return m_layoutsMade; }
    qsizetype charactersLaidOut() const { return m_charactersLaidOut; }

    // Empty space below the last row, part of the widget.
    void setTrailingSpace(int space);

    QString selectedText() const;
    void selectAll();
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One line of a message's text as typed, laid out on its own: a message that grows while an
    // agent writes it keeps the layouts of the lines it had and lays out only what is new.
    struct Paragraph
    {
        qsizetype start = 0; // in the row's text
        QString text;
        QList<TextSpan> spans; // relative to `start`
        qreal lineWidth = 0;
        int style = 0;
        std::unique_ptr<QTextLayout> layout;
        qreal widest = 0; // the widest line's natural width
        qreal top = 0; // relative to the row's text
        qreal height = 0;
        int lines = 0;
    };
    struct Row
    {
        AgentConversation::Message message;
        StyledText styled;
        // Only for a message past what a row lays out, whose first lines `styled` holds.
        std::unique_ptr<BoundedText> bounded;
        qreal spacing = 0;
        mutable std::vector<Paragraph> paragraphs;
        mutable qreal laidWidth = -1;
        mutable qreal textHeight = 0;
        mutable qreal textWidth = 0;
        mutable int lines = 0;
        // Where the lines laid out afresh at the last layout begin, relative to the row's text;
        // the lines above them were kept.
        mutable qreal freshTop = 0;
        // How much of `styled` the paragraphs were laid out from, text and spans alike: a
        // paragraph that ends before it is kept without being read again.
        mutable qsizetype unchangedPrefix = 0;
    };
    struct Position
    {
        int row = 0;
        int offset = 0;
        auto operator<=>(const Position &) const = default;
    };

    // `earlier` is the row of the message before it changed, as one that grows while the agent
    // writes it: its laid-out lines that stayed the same, and its size line, carry over.
    Row makeRow(const AgentConversation::Message &message, Row *earlier = nullptr);
    void followWholeShown(const BoundedText *bounded);
    QList<QTextLayout::FormatRange> formats(const Row &row) const;
    QList<QTextLayout::FormatRange> formats(Role role, const QList<TextSpan> &spans) const;
    // How tall the first lines of `fresh` are that show as `earlier` showed them: what a paint
    // of the paragraph laid out again can leave as it is.
    static qreal keptLinesHeight(const Paragraph &earlier, const Paragraph &fresh);
    // How long a start `later` shares with `earlier`, its spans counted: what a row of `later`
    // can keep of the paragraphs laid out from `earlier`.
    static qsizetype unchangedPrefix(const StyledText &earlier, const StyledText &later);
    // The paragraph and the line of it at `y`, relative to the row's text.
    std::pair<const Paragraph *, QTextLine> lineAt(const Row &row, qreal y) const;
    // Lays the row out for a widget of `width`; returns the row's height without its spacing.
    qreal laidOut(const Row &row, qreal width) const;
    qreal rowHeight(const Row &row, qreal width) const;
    static qreal lineWidth(const Row &row, qreal width);
    // Where the row's text begins, from the top left of its content.
    static QPointF textOffset(const Row &row);
    QPointF textOrigin(int row) const;
    void place() const;
    void restyle();
    int rowAt(qreal y) const;
    std::optional<Position> positionAt(QPointF point) const;
    const TextSpan *linkAt(QPointF point) const;
    std::pair<Position, Position> orderedSelection() const;
    void paintRow(QPainter &painter, int index, const QRectF &exposed) const;

    // The rows' spoken texts from `from` on, one a line, after the line break that follows row
    // `from` - 1: what a screen reader is told changed when the rows from `from` on change.
    QString spokenFrom(size_t from) const;

    QString m_agentName;
    std::vector<Row> m_rows;
    mutable std::vector<qreal> m_tops;
    mutable qreal m_placedWidth = -1;
    // How many rows, from the first, have their place at `m_placedWidth`.
    mutable size_t m_placedRows = 0;
    mutable qreal m_height = 0;
    int m_trailingSpace = 0;
    mutable int m_layoutsMade = 0;
    mutable qsizetype m_charactersLaidOut = 0;
    // Counts the themes seen: a paragraph laid out in an earlier one is laid out again.
    int m_style = 0;
    std::optional<Position> m_anchor;
    Position m_cursor;
    QPointF m_pressPoint;
};
