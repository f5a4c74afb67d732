/*
 * Shows one review session through three widgets: a file list, a code view of one file and a panel
 * on the selected block. They hold a guarded pointer to the session, fill themselves once on
 * construction and again on its change signals. Input travels the other way: a chosen row or a
 * review key changes the session, and its signals bring the widgets up to date.
 */
#include "review/views/ReviewStandIns.h"

#include "review/ReviewSession.h"
#include "review/views/ReviewTexts.h"
#include "review/views/NoticeParts.h"
#include "ui/Boxes.h"
#include "ui/CodeRows.h"
#include "ui/CodeTextView.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString fileRowText(const ReviewSession &session, const FileChange &file)
{
    // The counts are filled into the literal before the path is joined to it, so a path holding
    // "%1" stays as it is. With 3 additions and 1 deletion, src/a.cpp reads "src/a.cpp   +3 −1".
    QString text = file.path + QStringLiteral("   +%1 \u2212%2").arg(file.additions).arg(file.deletions);
    if (file.notAnalyzedReason)
        text += QStringLiteral("   ") + file.notAnalyzedReason->label();
    if (session.readFiles().contains(file.path))
        text += QStringLiteral("   \u2713 read");
    return text;
}

}

// Returns whether the key belongs to the review, not whether it changed something: E, V and R
// return true even with nothing to act on, so the caller does not hand them on. Modifiers are the
// caller's to check.
bool handleReviewKey(ReviewSession &session, int key)
{
    switch (key) {
    case Qt::Key_J: session.moveBlock(+1); return true;
    case Qt::Key_K: session.moveBlock(-1); return true;
    case Qt::Key_E:
        if (session.canExpandOrCollapseSelection())
            session.expandOrCollapseSelection();
        return true;
    case Qt::Key_V:
        if (session.selectedBlock())
            session.toggleKeepSelection();
        return true;
    case Qt::Key_R:
        if (const FileChange *file = session.selectedFile())
            session.toggleRead(*file);
        return true;
    case Qt::Key_F:
        session.setScope(session.scope() == DiffScope::focused ? DiffScope::full : DiffScope::focused);
        return true;
    default: return false;
    }
}

FilesStandIn::FilesStandIn(ReviewSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_list(new QListWidget)
{
    setObjectName(QStringLiteral("filesStandIn"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 0, 6, 6);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFont(MireloFont::ui(12));
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_list);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_session || row < 0 || row >= m_session->review().files.size())
            return;
        const FileChange &file = m_session->review().files.at(row);
        // Selecting the file again would move the selection back to its first block, so a file
        // that is already selected is left alone. A file without blocks is selected with no block.
        if (m_session->selectedFileID() != file.path)
            m_session->select(file.path, file.blocks.isEmpty() ? std::nullopt : std::optional(file.blocks.first().id));
    });
    connect(&session, &ReviewSession::reviewChanged, this, &FilesStandIn::fill);
    connect(&session, &ReviewSession::marksChanged, this, &FilesStandIn::fill);
    connect(&session, &ReviewSession::selectionChanged, this, &FilesStandIn::followSelection);
    fill();
}

// Rebuilds every row with the list's signals blocked, so that the rebuild is not taken for the
// reader choosing a row. Clearing loses the current row, hence the call to followSelection at the
// end.
void FilesStandIn::fill()
{
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    if (!m_session)
        return;
    for (const FileChange &file : m_session->review().files) {
        auto *item = new QListWidgetItem(fileRowText(*m_session, file), m_list);
        item->setToolTip(file.path);
    }
    followSelection();
}

void FilesStandIn::followSelection()
{
    if (!m_session)
        return;
    const QSignalBlocker quiet(m_list);
    // Stays -1 when no file matches the selection, which leaves the list with no current row.
    int row = -1;
    for (qsizetype i = 0; i < m_session->review().files.size(); ++i) {
        if (m_session->review().files.at(i).path == m_session->selectedFileID())
            row = int(i);
    }
    m_list->setCurrentRow(row);
}

DiffStandIn::DiffStandIn(ReviewSession &session, const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_path(path)
    , m_code(new CodeTextView)
{
    setObjectName(QStringLiteral("diffStandIn"));
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to this widget lands on the code view; keys that view leaves unhandled travel up
    // to keyPressEvent here.
    setFocusProxy(m_code);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_code);
    for (const auto changed : {&ReviewSession::reviewChanged, &ReviewSession::marksChanged, &ReviewSession::displayChanged,
                               &ReviewSession::selectionChanged})
        connect(&session, changed, this, &DiffStandIn::fill);
    fill();
}

void DiffStandIn::keyPressEvent(QKeyEvent *event)
{
    // Only bare keys count, so Ctrl+F is passed on rather than switching the scope. The base
    // handler ignores a key it has no use for, which lets it reach the parent.
    if (m_session && event->modifiers() == Qt::NoModifier && handleReviewKey(*m_session, event->key()))
        return;
    QWidget::keyPressEvent(event);
}

// Flattens the file's blocks into one list of rows and remembers the index of the selected block's
// header. If the review no longer has the file, the rows on show are left unchanged.
void DiffStandIn::fill()
{
    if (!m_session)
        return;
    const FileChange *file = fileWithPath(m_session->review(), m_path);
    if (!file)
        return;
    std::vector<CodeRow> rows;
    int headerID = -1;
    std::optional<int> selectedLine;
    for (const Block &block : file->blocks) {
        if (m_session->selectedBlockID() == block.id)
            selectedLine = int(rows.size());
        const bool collapsed = m_session->isShownCollapsed(block);
        const bool selected = m_session->selectedBlockID() == block.id;
        QString header = (selected ? QStringLiteral("\u25B6 ") : QStringLiteral("  ")) + block.label + QStringLiteral("  \u00B7  ")
                         + displayCategoryLabel(m_session->display(block));
        // A block without lines is counted by linesWithoutCode: with a count of 12 it reads
        // "collapsed, 12 lines", or "12 lines, code not at hand" when it is open.
        if (collapsed)
            header += QStringLiteral("  \u00B7  collapsed, %1 lines").arg(block.lines.isEmpty() ? block.linesWithoutCode : block.lines.size());
        else if (block.lines.isEmpty() && block.linesWithoutCode > 0)
            header += QStringLiteral("  \u00B7  %1 lines, code not at hand").arg(block.linesWithoutCode);
        // Headers are context lines without line numbers; their ids count down from -1, so two
        // headers in one fill never share an id.
        rows.push_back(CodeRow{DiffLine{headerID--, DiffLineKind::context, std::nullopt, std::nullopt, header}, {std::nullopt, std::nullopt}});
        if (collapsed)
            continue;
        for (const DiffLine &line : block.lines)
            rows.push_back(CodeRow{line, {line.oldNumber, line.newNumber}});
    }
    // The loop added no rows in this case, so id -1 is still free, and one row gives the reason
    // instead of a blank view.
    if (file->blocks.isEmpty()) {
        const QString why = file->notAnalyzedReason ? file->notAnalyzedReason->label() : QStringLiteral("No changed lines");
        rows.push_back(CodeRow{DiffLine{-1, DiffLineKind::context, std::nullopt, std::nullopt, why}, {std::nullopt, std::nullopt}});
    }
    m_code->setRows(std::move(rows), file->language, false);
    // Every row here has a line, so the row's index is its line's: bring the selected block's head into view.
    if (selectedLine) {
        QScrollBar *bar = m_code->verticalScrollBar();
        // Adding the scroll value turns a viewport position into one in the whole content. With
        // the bar at 200 and a viewport 600 high, a top of 900 lies beyond 760, so the bar goes to
        // 860 and the header stands 40 below the upper edge; a top of 500 moves nothing.
        const int top = m_code->pointOf(*selectedLine, 0).y() + bar->value();
        if (top < bar->value() || top > bar->value() + m_code->viewport()->height() - 40)
            bar->setValue(std::max(0, top - 40));
    }
}

InspectorStandIn::InspectorStandIn(ReviewSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(&session)
    , m_stack(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("inspectorStandIn"));
    m_stack->setContentsMargins(12, 4, 12, 12);
    m_stack->setSpacing(8);
    for (const auto changed : {&ReviewSession::reviewChanged, &ReviewSession::selectionChanged, &ReviewSession::marksChanged})
        connect(&session, changed, this, &InspectorStandIn::fill);
    fill();
}

void InspectorStandIn::fill()
{
    // Deleting the old content also takes it out of the layout and frees its labels; on the first
    // call the pointer is null and the delete does nothing.
    delete m_content;
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const Block *block = m_session ? m_session->selectedBlock() : nullptr;
    if (!block) {
        column->addWidget(bodyLine(QStringLiteral("Choose a block"), &ChromeColors<QColor>::muted));
    } else {
        column->addWidget(titleLine(block->label));
        auto *chip = new CategoryChip(m_session->display(*block), std::nullopt);
        column->addWidget(chip, 0, Qt::AlignLeft);
        column->addWidget(bodyLine(m_session->blockDecision(*block).rule, &ChromeColors<QColor>::ink2));
        // The judgment, the details and the explanation are optional, and an absent one adds no
        // line. Probabilities are rounded to two decimals, so 0.876 shows as 0.88.
        if (block->judgment)
            column->addWidget(bodyLine(QStringLiteral("Category probability %1 \u00B7 preserves behavior %2")
                                           .arg(block->judgment->categoryProbability, 0, 'f', 2)
                                           .arg(block->judgment->preservesBehaviorProbability, 0, 'f', 2),
                                       &ChromeColors<QColor>::muted));
        if (const auto &details = block->details) {
            for (const QString &line : {details->relevance, details->kind, details->outcomes})
                column->addWidget(bodyLine(line, &ChromeColors<QColor>::ink2));
            if (details->uncertaintyNote)
                column->addWidget(bodyLine(*details->uncertaintyNote, &ChromeColors<QColor>::muted));
        }
        if (const std::optional<QString> explanation = m_session->explanation(*block))
            column->addWidget(bodyLine(*explanation, &ChromeColors<QColor>::muted));
    }
    column->addStretch(1);
    m_stack->addWidget(m_content);
}

#include "moc_ReviewStandIns.cpp"
