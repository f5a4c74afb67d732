/*
 * Shows the diff of one file as a vertical list of rows inside a scroll area. rebuild() turns the
 * session's blocks into rows with heights, recomputeTops() sums the heights into positions, and
 * painting, hit testing and scrolling find their rows through those positions. Side by side, a
 * wrapped line starts with an estimated height, which is replaced either by measureVisible()
 * before painting or by a pool thread; a generation number keeps late results out. pieces() lays
 * out the controls of a row for drawing, clicks and tooltips alike. Clicks act on the session or
 * the account, and the canvas follows their signals.
 */
#include "review/views/DiffCanvas.h"

#include "account/AccountStore.h"
#include "review/views/DiffTexts.h"
#include "ui/Buttons.h"
#include "ui/FocusRing.h"
#include "ui/InterfacePalette.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/SyntaxHighlighter.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using namespace CodeMetrics;

// The pieces a row is made of; the first six act when clicked.
enum Piece : int { expand, collapse, keep, details, movedFrom, gotIt, category, lastTurn, label, hidden, range, confidence };

// Rests on the order of the enum: gotIt is 5 and passes, category is 6 and does not. A new piece
// that acts on a click has to stand before gotIt, and activate() needs a case for it.
bool clickable(int piece)
{
    return piece <= gotIt;
}

constexpr qreal kCollapsedHeight = 38;
constexpr qreal kHeaderHeight = 36;
constexpr qreal kHunkHeight = 25;
constexpr qreal kBottomPadding = 5;
// Applied on both sides, which is where the 28 subtracted from the width in the banner and
// explanation sums comes from.
constexpr qreal kSidePadding = 14;
// These two gutters place the hunk header and the text shown when there is no code. Code lines
// take theirs from gutterWidth(), so the texts line up only while both agree.
constexpr qreal kUnifiedGutter = 104;
constexpr qreal kSideGutter = 68;
constexpr qreal kExplanationWidth = 620;
constexpr qreal kGotItHeight = 24;
// Rows whose highlighted layout is kept: more than a tall screen shows of both sides.
constexpr int kKeptLayouts = 4096;

const QString lastTurnTip = QStringLiteral("The agent's last turn changed this block");
const QString movedTip = QStringLiteral("Show the lines this block's added code matches");

// The uppercase font has extra letter spacing. Measuring and painting both take the font from
// here, so the spacing is counted in the chip's width.
const QFont &chipFont(bool uppercase)
{
    static const QFont upper = [] {
        QFont font = MireloFont::ui(10, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return font;
    }();
    static const QFont plain = MireloFont::ui(10.5, QFont::DemiBold);
    return uppercase ? upper : plain;
}

const QFont &headerLabelFont()
{
    static const QFont font = MireloFont::ui(12, QFont::DemiBold);
    return font;
}

const QFont &rangeFont()
{
    static const QFont font = MireloFont::mono(11, QFont::Medium);
    return font;
}

QFont inlineFont()
{
    static const QFont font = MireloFont::ui(11.5, QFont::Medium);
    return font;
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Measures the text in the case in which paintChip() draws it, since capitals are wider. The 12
// leaves 6 on either side of the centred text.
qreal chipWidth(const QString &text, bool uppercase)
{
    return std::ceil(textWidth(chipFont(uppercase), uppercase ? text.toUpper() : text)) + 12;
}

// The parts are 9 for the symbol, 4 between symbol and title, and 9 of padding on either side of a
// title. A title 40.2 wide without a symbol gives 58.2, rounded up to 59; a symbol alone gives 9,
// raised to the minimum of 24.
qreal inlineWidth(const QString &title, bool symbol)
{
    qreal width = symbol ? 9 : 0;
    if (!title.isEmpty())
        width += (symbol ? 4 : 0) + textWidth(inlineFont(), title) + 18;
    return std::max<qreal>(24, std::ceil(width));
}

void paintChip(QPainter &painter, const QRectF &rect, const QString &text, const ChipStyle &style, bool uppercase)
{
    paintBox(painter, rect, 4, {style.background, style.border, 1, style.dashed});
    painter.setFont(chipFont(uppercase));
    painter.setPen(style.foreground);
    painter.drawText(rect, Qt::AlignCenter, uppercase ? text.toUpper() : text);
}

void paintInline(QPainter &painter, const QRectF &rect, const QString &title, const QString &symbol, bool on)
{
    const ChromeColors<QColor> &c = currentChrome();
    paintBox(painter, rect, 6, {on ? c.selection : QColor(Qt::transparent), on ? c.infoBorder : c.control});
    const qreal textSpan = title.isEmpty() ? 0 : textWidth(inlineFont(), title);
    // Repeats the sum of inlineWidth() without the padding, in order to centre symbol and title as
    // one group.
    const qreal content = (symbol.isEmpty() ? 0 : 9) + (symbol.isEmpty() || title.isEmpty() ? 0 : 4) + textSpan;
    // A lone symbol in a 24 wide box starts at (24 - 9) / 2 = 7.5. With a title the start is at
    // least 9, so the side padding holds even when the content fills the box.
    qreal x = rect.left() + std::max<qreal>(title.isEmpty() ? 0 : 9, (rect.width() - content) / 2);
    if (!symbol.isEmpty()) {
        paintSymbol(painter, symbol, QRectF(x, rect.top() + (rect.height() - 9) / 2, 9, 9), c.ink);
        // The symbol's 9 plus the gap of 4.
        x += 13;
    }
    if (!title.isEmpty()) {
        painter.setFont(inlineFont());
        painter.setPen(c.ink);
        painter.drawText(QRectF(x, rect.top(), textSpan + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}

// The numeric value of the confidence is the number of lit bars, so the enum's values matter here:
// 2 lights the first two of three.
void paintMeter(QPainter &painter, const QRectF &rect, Confidence confidence)
{
    const ChromeColors<QColor> &c = currentChrome();
    const int lit = int(confidence);
    // Two gaps of 2 are taken off first. At the 37 used in the header row each bar is 11 wide, and
    // the bars start at 0, 13 and 26.
    const qreal segment = (rect.width() - 4) / 3;
    for (int i = 0; i < 3; ++i) {
        const QRectF bar(rect.left() + i * (segment + 2), rect.top(), segment, rect.height());
        paintBox(painter, bar, rect.height() / 2, {i < lit ? c.ink : c.confidenceOff, Qt::transparent, 0});
    }
}

bool analysisSettled(const AnalysisStatus &analysis)
{
    return analysis.is<AnalysisStatus::Partial>() || analysis.is<AnalysisStatus::Canceled>()
           || analysis.is<AnalysisStatus::Complete>();
}

// Text that passes has one byte per character, so its byte count can stand for its length. A tab
// or a byte of a multibyte UTF-8 character falls outside 32 to 126 and fails the test; empty text
// passes.
bool printableAscii(const DiffText &text)
{
    return std::ranges::all_of(text.bytes(), [](char c) { return c >= 32 && c <= 126; });
}

// The caller owns the returned layout. Measuring, hit testing and painting of the hint each build
// one at hintTextWidth(), so that they agree on where the text wraps.
QTextLayout *hintLayout(qreal width)
{
    const QString text = DiffTexts::hintTitle + DiffTexts::hintBody;
    auto *layout = new QTextLayout(text, MireloFont::regular13());
    QTextCharFormat bold;
    bold.setFont(MireloFont::ui(13, QFont::Bold));
    layout->setFormats({{0, int(DiffTexts::hintTitle.size()), bold}});
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    // QTextLayout does not stack its lines by itself: each one is given its width first, which
    // fixes its height, and then the position below the lines before it.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// Shared by hintTextWidth(), pieces() and paintHint(), so the text, the clickable area and the
// drawn button use one width.
qreal gotItWidth()
{
    return std::ceil(textWidth(MireloFont::regular13(), QStringLiteral("Got It"))) + 24;
}

} // namespace

DiffCanvas::DiffCanvas(ReviewSession *session, const QString &path, AccountStore *account, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
    , m_account(account)
    , m_path(path)
    , m_watcher(new QFutureWatcher<std::vector<Measured>>(this))
    , m_settle(new QTimer(this))
    , m_layouts(kKeptLayouts)
    , m_scroll(new QVariantAnimation(this))
{
    // The pool thread measures in the code font: make it here first.
    codeFont();
    codeCharWidth();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Changes in ") + path);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The canvas paints every pixel of its viewport: nothing beneath it needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(int(kLinePitch));
    horizontalScrollBar()->setSingleStep(int(codeCharWidth() * 4));
    // A run that was replaced can still finish late. Its generation no longer matches, so it
    // neither clears m_measuring for the newer run nor touches the rows.
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        if (m_watchedGeneration != m_generation)
            return;
        m_measuring = false;
        // result() needs a result to exist, so the count is tested first.
        if (!m_watcher->isCanceled() && m_watcher->future().resultCount() > 0)
            applyMeasured(m_watcher->result(), m_watchedGeneration);
    });
    // While the pane is being resized, only the rows on screen are measured; the rest wait until
    // the width holds still for a moment.
    m_settle->setSingleShot(true);
    m_settle->setInterval(150);
    connect(m_settle, &QTimer::timeout, this, &DiffCanvas::launchMeasuring);
    m_scroll->setDuration(150);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    followTheme(this, [this] {
        // The layouts carry the highlight colours in their formats, so a repaint alone would still
        // show the old theme.
        m_layouts.clear();
        viewport()->update();
    });
    connect(session, &ReviewSession::reviewChanged, this, &DiffCanvas::rebuild);
    connect(session, &ReviewSession::displayChanged, this, [this] {
        // Rows depend on scope and layout. Other display changes leave the rows, their measured
        // heights and the text selection alone.
        if (m_session->scope() != m_scope || m_session->layout() != m_layout)
            rebuild();
    });
    connect(session, &ReviewSession::marksChanged, this, &DiffCanvas::followMarks);
    connect(session, &ReviewSession::correctorNamesChanged, viewport(), qOverload<>(&QWidget::update));
    connect(session, &ReviewSession::selectionChanged, this, &DiffCanvas::followSelection);
    // The account is optional; without one, no hint is shown and gotIt does nothing.
    if (account) {
        connect(&account->onboarding(), &AccountOnboarding::onboardingChanged, this, &DiffCanvas::followMarks);
        connect(account, &AccountStore::stateChanged, this, &DiffCanvas::followMarks);
    }
    // Recorded before any signal arrives, so that followSelection() scrolls only on a real change.
    // Reaching the block selected at the start is left to showEvent().
    m_selectedBlock = session->selectedBlockID();
    rebuild();
}

DiffCanvas::~DiffCanvas()
{
    // A measurement under way stops at its next line; its result goes nowhere.
    if (m_cancel)
        m_cancel->store(true);
}

// Looks the file up by index and checks its path again, because the review may have changed since
// rebuild() stored the index. The pointer reaches into the session's review, so fetch it anew
// instead of keeping it.
const FileChange *DiffCanvas::file() const
{
    if (!m_session)
        return nullptr;
    const QList<FileChange> &files = m_session->review().files;
    if (m_fileIndex >= 0 && m_fileIndex < files.size() && files[m_fileIndex].path == m_path)
        return &files[m_fileIndex];
    return nullptr;
}

// Rows that belong to no block, and indexes beyond the current list, give null, so callers can
// pass a row's block number unchecked.
const Block *DiffCanvas::blockAt(int block) const
{
    const FileChange *shown = file();
    if (!shown || block < 0 || block >= shown->blocks.size())
        return nullptr;
    return &shown->blocks[block];
}

// Empty while no first collapse note is due. Comparing an empty optional with a block id is false,
// so the callers need no separate test.
std::optional<QString> DiffCanvas::dueHintBlock() const
{
    if (!m_account || !m_account->onboarding().needsFirstCollapseNote())
        return std::nullopt;
    return m_session->firstCollapsibleBlockID();
}

// Gives one pair per block, collapsed and hint, computed in the same way as in rebuild(). The two
// must stay alike: if they differed, followMarks() would rebuild on each signal or miss a change.
std::vector<std::pair<bool, bool>> DiffCanvas::blockForms() const
{
    std::vector<std::pair<bool, bool>> forms;
    const FileChange *shown = file();
    if (!shown)
        return forms;
    const std::optional<QString> hint = dueHintBlock();
    for (const Block &block : shown->blocks) {
        const bool collapsed = m_session->isShownCollapsed(block);
        forms.emplace_back(collapsed, collapsed && hint == block.id);
    }
    return forms;
}

// Collapsing a block or moving the hint changes the rows and needs a rebuild. Otherwise a repaint
// is enough, and it spares the text selection, the cached layouts and the measured heights, which
// rebuild() throws away.
void DiffCanvas::followMarks()
{
    const std::vector<std::pair<bool, bool>> forms = blockForms();
    bool same = forms.size() == m_blocks.size();
    for (size_t i = 0; same && i < forms.size(); ++i)
        same = forms[i] == std::pair{m_blocks[i].collapsed, m_blocks[i].hint};
    if (same)
        viewport()->update();
    else
        rebuild();
}

// Recreates the whole row model from the session. The old scroll anchor has to be read before the
// rows are cleared, and the file index set before file() is called.
void DiffCanvas::rebuild()
{
    if (!m_session)
        return;
    // The block at the top stays at the top when blocks above it change their form.
    std::optional<std::pair<int, double>> anchor;
    if (!m_rows.empty()) {
        const double scrollY = verticalScrollBar()->value();
        const int top = rowAt(scrollY);
        // The anchor is a block number and the distance scrolled past that block's first row. With
        // the block at 400 and the scroll at 460 the distance is 60; if the block then lands at
        // 320, the view goes to 380. A banner or the explanation at the top gives no anchor.
        if (m_rows[size_t(top)].block >= 0)
            anchor = {m_rows[size_t(top)].block, scrollY - m_tops[size_t(m_blocks[size_t(m_rows[size_t(top)].block)].firstRow)]};
    }
    if (m_cancel)
        m_cancel->store(true);
    m_measuring = false;
    // Results in flight carry row numbers of the old list. The new generation makes
    // applyMeasured() refuse them.
    ++m_generation;

    m_scope = m_session->scope();
    m_layout = m_session->layout();
    m_rows.clear();
    m_blocks.clear();
    m_plain.clear();
    m_pending.clear();
    m_layouts.clear();
    m_cuts.clear();
    m_laidOut = 0;
    m_estimated = 0;
    // viewportWidth() is at least 1, so -1 differs from any real width and forces
    // placeWidthDependentRows() to estimate the new lines.
    m_measuredWidth = -1;
    m_selection.clear();
    m_hovered.reset();

    const QList<FileChange> &files = m_session->review().files;
    // When the path is not in the review, the index stays -1, file() returns null and the canvas
    // ends up with no rows.
    m_fileIndex = -1;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (files[i].path == m_path) {
            m_fileIndex = int(i);
            break;
        }
    }
    const FileChange *shown = file();
    if (shown) {
        m_widestColumns = DiffTexts::widestColumns(*shown);
        if (DiffTexts::bannerText(shown->notAnalyzedReason))
            m_rows.push_back({RowKind::banner});
        const std::optional<QString> hint = dueHintBlock();
        // Sized before the loop, so that the references to its elements stay valid while blocks
        // are filled in.
        m_blocks.resize(size_t(shown->blocks.size()));
        for (qsizetype b = 0; b < shown->blocks.size(); ++b) {
            const Block &block = shown->blocks[b];
            BlockState &state = m_blocks[size_t(b)];
            state.collapsed = m_session->isShownCollapsed(block);
            state.hint = state.collapsed && hint == block.id;
            // Taken before the hint is pushed, so scrolling to a block also brings its hint into
            // view.
            state.firstRow = int(m_rows.size());
            const int index = int(b);
            if (state.hint)
                m_rows.push_back({RowKind::hint, false, index});
            if (state.collapsed) {
                // The second value marks the last row of a block, under which paintRow() draws the
                // dividing line.
                m_rows.push_back({RowKind::collapsed, true, index});
                // A collapsed block keeps no lines or pairs here, so there are no code rows to
                // measure or select.
                continue;
            }
            m_rows.push_back({RowKind::header, false, index});
            m_rows.push_back({RowKind::hunk, false, index});
            if (block.lines.isEmpty()) {
                m_rows.push_back({RowKind::noCode, false, index});
            } else if (sideBySide()) {
                // The rows hold only an index into this copy. It lives until the next rebuild, and
                // so do the pointers from lineOf().
                state.pairs = sideBySidePairs(block.lines.toList());
                for (qsizetype p = 0; p < state.pairs.size(); ++p)
                    m_rows.push_back({RowKind::line, false, index, int(p)});
            } else {
                state.lines = block.lines.toList();
                for (qsizetype l = 0; l < state.lines.size(); ++l)
                    m_rows.push_back({RowKind::line, false, index, int(l)});
            }
            m_rows.push_back({RowKind::bottom, true, index});
        }
        // Goes last, after the blocks; showsExplanation() looks only at the final row.
        if (analysisSettled(m_session->review().analysis))
            m_rows.push_back({RowKind::explanation});
    }

    // One line is the default height, which line and noCode rows keep; the other kinds are set
    // below.
    m_heights.assign(m_rows.size(), float(kLinePitch));
    // In the unified layout these two stay empty, so code that reads them has to test for side by
    // side first.
    if (sideBySide()) {
        m_plain.assign(m_rows.size(), 0);
        m_pending.assign(m_rows.size(), 0);
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        switch (row.kind) {
        case RowKind::collapsed: m_heights[i] = kCollapsedHeight; break;
        case RowKind::header: m_heights[i] = kHeaderHeight; break;
        case RowKind::hunk: m_heights[i] = kHunkHeight; break;
        case RowKind::bottom: m_heights[i] = kBottomPadding; break;
        case RowKind::line:
            if (sideBySide()) {
                const SideBySidePair &pair = m_blocks[size_t(row.block)].pairs[row.index];
                // Bit 1 stands for the left side and bit 2 for the right; a missing line counts as
                // plain. Plain text on the left and an accented letter on the right give 1.
                m_plain[i] = quint8((!pair.left || printableAscii(pair.left->text) ? 1 : 0)
                                    | (!pair.right || printableAscii(pair.right->text) ? 2 : 0));
            }
            break;
        default: break;
        }
    }
    m_tops.assign(m_rows.size() + 1, 0);
    // The order matters: heights first, then the positions summed from them, then the scroll
    // range. Setting the scroll position earlier would clamp it to the old range.
    placeWidthDependentRows();
    recomputeTops();
    updateScrollBars();
    if (anchor && size_t(anchor->first) < m_blocks.size())
        verticalScrollBar()->setValue(int(m_tops[size_t(m_blocks[size_t(anchor->first)].firstRow)] + anchor->second));
    startMeasuring();
    viewport()->update();
}

// At least 1 even while the viewport has no width, which also keeps it apart from the -1 that
// marks a width not yet measured.
qreal DiffCanvas::viewportWidth() const
{
    return std::max(viewport()->width(), 1);
}

// The rectangle is made far taller than the text needs, so only the width limits the wrapping.
// Rounding up keeps the last line from being cut.
qreal DiffCanvas::wrapHeight(const QString &text, const QFont &font, qreal width) const
{
    return std::ceil(QFontMetricsF(font)
                         .boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), Qt::TextWordWrap, text)
                         .height());
}

// Takes off the box's outer margins (16), its inner padding (24), the gap before the button (14)
// and the button itself. With a button 70 wide, a viewport of 600 leaves 476, while 800 would
// leave 676 and is capped at 620.
qreal DiffCanvas::hintTextWidth() const
{
    return std::clamp<qreal>(viewportWidth() - 16 - 24 - 14 - gotItWidth(), 1, kExplanationWidth);
}

// Sets heights and the row width but no positions. Both callers sum the tops afterwards, rebuild()
// directly and resizeEvent() through keepAnchor().
void DiffCanvas::placeWidthDependentRows()
{
    const qreal width = viewportWidth();
    const FileChange *shown = file();
    m_rowWidth = sideBySide() ? width : DiffTexts::unifiedRowWidth(m_widestColumns, codeCharWidth(), width);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        switch (m_rows[i].kind) {
        case RowKind::banner:
            // Margins of 10 and padding of 9, each above and below the text. paintRow() insets the
            // box and its text by the same amounts, so a change here needs one there.
            m_heights[i] = float(20 + 18
                                 + wrapHeight(DiffTexts::bannerText(shown->notAnalyzedReason).value_or(QString()),
                                              MireloFont::regular12(), width - 28 - 24));
            break;
        case RowKind::hint: {
            std::unique_ptr<QTextLayout> layout(hintLayout(hintTextWidth()));
            const qreal text = std::ceil(layout->boundingRect().height());
            // Margins of 6 and padding of 8 around the taller of text and button; pieces() and
            // paintHint() place the button by the same numbers.
            m_heights[i] = float(6 + 8 + std::max(text, kGotItHeight) + 8 + 6);
            break;
        }
        case RowKind::explanation:
            // 12 above the text and 24 below; paintRow() takes the same 36 off the row's height.
            m_heights[i] = float(12 + 24
                                 + wrapHeight(DiffTexts::collapseExplanation, MireloFont::regular12(),
                                              std::min(kExplanationWidth, width - 28)));
            break;
        default: break;
        }
    }
    // When only the height of the pane changed, the measured line heights are still right and are
    // kept.
    if (sideBySide() && width != m_measuredWidth) {
        m_measuredWidth = width;
        // A line that stays on one line at the new width looks the same: only wrapped layouts go.
        const qreal text = sideBySideWidths(width).text;
        // keys() returns a copy of the list, so entries can be removed while looping.
        for (const quint64 key : m_layouts.keys()) {
            const QTextLayout *layout = m_layouts.object(key);
            if (layout->lineCount() != 1 || layout->lineAt(0).naturalTextWidth() > text)
                m_layouts.remove(key);
        }
        estimateLineHeights();
    }
}

// Starts over for all line rows. It keeps the rule that m_estimated equals the number of rows
// marked in m_pending, on which the early returns of the measuring methods rely.
void DiffCanvas::estimateLineHeights()
{
    const qreal text = sideBySideWidths(viewportWidth()).text;
    const qreal character = codeCharWidth();
    m_estimated = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (row.kind != RowKind::line)
            continue;
        const SideBySidePair &pair = m_blocks[size_t(row.block)].pairs[row.index];
        qreal lines = 1;
        bool pending = false;
        // A plain line that fits needs one row and is exact. With 400 of room and characters 8
        // wide, 50 plain characters fit, 51 give a pending guess of two lines, and 120 give 960 /
        // 400, rounded up to three. Text that is not plain stays pending even when short, because
        // its characters may differ in width.
        auto side = [&](const std::optional<DiffLine> &line, quint8 bit) {
            if (!line)
                return;
            // Printable ASCII is a character a byte: only other lines are counted through.
            // A row shows no more than the first characters of a long line and its mark.
            const qsizetype length = std::min((m_plain[i] & bit) ? line->text.byteCount() : line->text.length(),
                                              kShownCharacters);
            const qreal span = qreal(length) * character;
            if ((m_plain[i] & bit) && span <= text)
                return;
            // Wrapped or not ASCII: a guess from the length until the pool thread has laid it out.
            pending = true;
            lines = std::max(lines, std::ceil(span / text));
        };
        side(pair.left, 1);
        side(pair.right, 2);
        // Both sides share one row, so the side that needs more lines sets the height.
        m_heights[i] = float(lines * kLinePitch);
        m_pending[i] = pending ? 1 : 0;
        m_estimated += pending ? 1 : 0;
    }
}

// Cancels the run under way, then starts a new one at once or after the pause. With nothing
// estimated it also stops the timer.
void DiffCanvas::startMeasuring(bool settled)
{
    if (m_cancel)
        m_cancel->store(true);
    if (!sideBySide() || m_estimated == 0) {
        m_settle->stop();
        m_measuring = false;
        return;
    }
    // A result of the old width is of no use any more.
    ++m_generation;
    m_measuring = true;
    if (settled)
        launchMeasuring();
    else
        m_settle->start();
}

// Hands the pending rows to a pool thread. It can be reached from the timer after the rows have
// changed, so it tests again whether there is work.
void DiffCanvas::launchMeasuring()
{
    m_settle->stop();
    if (!sideBySide() || m_estimated == 0) {
        m_measuring = false;
        return;
    }
    // Holds a copy of the pair, so the thread reads neither the rows nor the blocks, which the
    // canvas may rebuild meanwhile.
    struct Job
    {
        int row;
        SideBySidePair pair;
    };
    std::vector<Job> jobs;
    jobs.reserve(size_t(m_estimated));
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_pending[i])
            jobs.push_back({int(i), m_blocks[size_t(m_rows[i].block)].pairs[m_rows[i].index]});
    }
    if (m_cancel)
        m_cancel->store(true);
    // Each run gets its own flag. Setting the old one back to false could let the cancelled run
    // carry on.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // Noted together with the future, so the finished handler can tell whether the run it hears
    // from is still the current one.
    m_watchedGeneration = ++m_generation;
    m_measuring = true;
    const qreal width = sideBySideWidths(viewportWidth()).text;
    m_watcher->setFuture(QtConcurrent::run([jobs = std::move(jobs), width, cancel = m_cancel] {
        std::vector<Measured> measured;
        measured.reserve(jobs.size());
        for (const Job &job : jobs) {
            if (cancel->load(std::memory_order_relaxed))
                break;
            measured.push_back({job.row, float(pairHeight(job.pair, width).height)});
        }
        return measured;
    }));
}

void DiffCanvas::applyMeasured(const std::vector<Measured> &measured, quint64 generation)
{
    if (generation != m_generation)
        return;
    keepAnchor([&] {
        for (const Measured &one : measured) {
            // measureVisible() may have settled this row while the thread was working. Counting it
            // again would take m_estimated below the number of rows still pending.
            if (!m_pending[size_t(one.row)])
                continue;
            m_pending[size_t(one.row)] = 0;
            m_heights[size_t(one.row)] = one.height;
            --m_estimated;
        }
    });
    viewport()->update();
}

// Replaces the estimates of the rows on screen before they are painted, so that a row is not drawn
// at a guessed height. It uses the layouts kept in the cache, which painting then takes up again.
void DiffCanvas::measureVisible()
{
    if (!sideBySide() || m_estimated == 0)
        return;
    // Each pass can pull more rows into view; a few passes settle a screen. A row on screen is laid
    // out for painting anyway, so its layout gives its height.
    for (int pass = 0; pass < 4; ++pass) {
        const double scrollY = verticalScrollBar()->value();
        const double bottom = scrollY + viewport()->height();
        // Collected first and applied after the scan, because applying a height moves the
        // positions the loop is reading.
        std::vector<std::pair<size_t, float>> changes;
        for (size_t i = size_t(rowAt(scrollY)); i < m_rows.size() && m_tops[i] < bottom; ++i) {
            if (!m_pending[i])
                continue;
            int lines = 1;
            for (int side = 0; side < 2; ++side) {
                if (const DiffLine *line = lineOf(int(i), side))
                    lines = std::max(lines, layoutFor(int(i), side, *line)->lineCount());
            }
            changes.emplace_back(i, float(lines * kLinePitch));
        }
        if (changes.empty())
            return;
        // Correcting a row at the top must not push the content the user is looking at, so the
        // heights change inside keepAnchor().
        keepAnchor([&] {
            for (const auto &[row, height] : changes) {
                m_pending[row] = 0;
                m_heights[row] = height;
                --m_estimated;
            }
        });
    }
}

// Holds one entry more than there are rows; the last is the height of the whole content. Heights
// 36, 25 and 5 give 0, 36, 61 and 66. Run it after any change of a height, since the other methods
// trust these sums.
void DiffCanvas::recomputeTops()
{
    m_tops.resize(m_rows.size() + 1);
    double top = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = top;
        top += m_heights[i];
    }
    m_tops[m_rows.size()] = top;
}

// Finds the first row that starts after the point and steps one back. With tops 0, 36 and 61, a
// point at 36 belongs to row 1. Points above the content give the first row, points below it the
// last. An empty list also gives 0, so callers that index the rows must test for that.
int DiffCanvas::rowAt(qreal contentY) const
{
    if (m_rows.empty())
        return 0;
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, double(contentY));
    return std::clamp(int(after - m_tops.begin()) - 1, 0, int(m_rows.size()) - 1);
}

// Runs a change of heights while the row at the top of the view stays there. If that row starts at
// 500, the view stands at 520 and the rows above grow by 40, the view moves to 560. The change
// must not add or remove rows, because the row is remembered by its number.
void DiffCanvas::keepAnchor(const std::function<void()> &change)
{
    const double scrollY = verticalScrollBar()->value();
    const int anchor = rowAt(scrollY);
    const double offset = m_rows.empty() ? 0 : scrollY - m_tops[size_t(anchor)];
    change();
    recomputeTops();
    updateScrollBars();
    // At the very top the view stays at 0. A row that became shorter than the old offset limits
    // it, so the view does not slip past that row by more than its new height.
    if (!m_rows.empty() && scrollY > 0)
        verticalScrollBar()->setValue(int(std::lround(m_tops[size_t(anchor)] + std::min<double>(offset, m_heights[size_t(anchor)]))));
}

void DiffCanvas::updateScrollBars()
{
    const QSize area = viewport()->size();
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight())) - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    // Side by side, code wraps inside its column, so there is nothing to scroll sideways.
    horizontalScrollBar()->setRange(0, sideBySide() ? 0 : std::max(0, int(std::ceil(m_rowWidth)) - area.width()));
    setHorizontalScrollBarPolicy(sideBySide() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

std::optional<QString> DiffCanvas::hintBlock() const
{
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        if (m_blocks[b].hint)
            return blockAt(int(b))->id;
    }
    return std::nullopt;
}

// rebuild() pushes the banner before any block, so the first row is enough to tell.
bool DiffCanvas::showsBanner() const
{
    return !m_rows.empty() && m_rows.front().kind == RowKind::banner;
}

bool DiffCanvas::showsExplanation() const
{
    return !m_rows.empty() && m_rows.back().kind == RowKind::explanation;
}

// Works out the controls and texts of a row afresh on each call, from the session's current state.
// Drawing, clicks, tooltips and hovering all use this list, so what is drawn and what reacts stay
// together. The rectangles are relative to the row's top and to the left edge of the content.
std::vector<DiffCanvas::Hit> DiffCanvas::pieces(int rowIndex) const
{
    std::vector<Hit> hits;
    const Row &row = m_rows[size_t(rowIndex)];
    const Block *block = blockAt(row.block);
    if (!block)
        return hits;
    const qreal width = viewportWidth();
    if (row.kind == RowKind::hint) {
        const qreal button = gotItWidth();
        std::unique_ptr<QTextLayout> layout(hintLayout(hintTextWidth()));
        const qreal text = std::ceil(layout->boundingRect().height());
        const qreal inner = std::max(text, kGotItHeight);
        // Must match the button that paintHint() draws; it sits level with the bottom of the text
        // when the text is the taller of the two.
        hits.push_back({QRectF(8 + 12 + hintTextWidth() + 14, 6 + 8 + inner - kGotItHeight, button, kGotItHeight), gotIt,
                        QStringLiteral("Got It"), {}});
        return hits;
    }
    if (row.kind != RowKind::collapsed && row.kind != RowKind::header)
        return hits;

    const bool collapsed = row.kind == RowKind::collapsed;
    const qreal height = collapsed ? kCollapsedHeight : kHeaderHeight;
    const qreal spacing = collapsed ? 10 : 9;
    auto centred = [height](qreal x, qreal w, qreal h) { return QRectF(x, (height - h) / 2, w, h); };
    const bool corrected = m_session->review().corrections.contains(block->id);

    // The trailing buttons, from the right edge of the visible width.
    qreal right = width - kSidePadding;
    std::vector<Hit> trailing;
    // Details needs something to show: collapsed rows have it in any case, headers only with a
    // judgment or a correction.
    if (collapsed || block->judgment || corrected) {
        const qreal w = inlineWidth(QStringLiteral("Details"), false);
        right -= w;
        trailing.push_back({centred(right, w, 22), details, QStringLiteral("Details"), {}});
        right -= spacing;
    }
    if (collapsed) {
        const qreal w = inlineWidth(QStringLiteral("Keep Visible"), false);
        right -= w;
        trailing.push_back({centred(right, w, 22), keep, QStringLiteral("Keep Visible"), {}});
        right -= spacing;
    }
    // From here on, right is where the label and notes must end. A header 800 wide with a Details
    // button of 60 gives 786 - 60 - 9 - 12 - 9 = 696; without a button it is 774.
    right -= 12 + (trailing.empty() ? 0 : spacing);

    qreal x = kSidePadding;
    if (collapsed) {
        hits.push_back({centred(x, 24, 22), expand, {}, QStringLiteral("Expand block")});
        x += 24 + spacing;
    } else if (m_scope == DiffScope::focused && m_session->isCollapsible(*block)) {
        hits.push_back({centred(x, 24, 22), collapse, {}, QStringLiteral("Collapse block")});
        x += 24 + spacing;
    }
    // Where the buttons leave too little room even for the category, it is shortened rather than drawn
    // under them; its tooltip then names it whole.
    const QString chip = displayCategoryLabel(m_session->display(*block));
    QString shownChip = chip;
    while (shownChip.size() > 1 && chipWidth(shownChip, true) > right + 12 - x)
        shownChip = chip.first(shownChip.endsWith(QChar(0x2026)) ? shownChip.size() - 2 : chip.size() - 1) + QChar(0x2026);
    const std::optional<QString> explanation = m_session->corrections().explanation(*block);
    const QString chipTip = shownChip == chip ? explanation.value_or(chip)
                                              : explanation ? chip + QStringLiteral(": ") + *explanation : chip;
    const qreal chipW = chipWidth(shownChip, true);
    hits.push_back({centred(x, chipW, 19), category, shownChip, chipTip});
    x += chipW + spacing;

    // What follows the label keeps its width; the label gives way.
    std::vector<Hit> after;
    if (m_session->lastTurn().contains(block->id)) {
        const QString text = QStringLiteral("Last turn");
        // The notes are built at x = 0; only their widths count until the last loop moves them
        // into place.
        after.push_back({centred(0, chipWidth(text, false), 19), lastTurn, text, lastTurnTip});
    }
    if (collapsed) {
        const QString count = DiffTexts::hiddenLinesText(*block, true, true);
        after.push_back({centred(0, std::ceil(textWidth(MireloFont::regular12(), count)), 20), hidden, count, {}});
        const QString lines = block->lineRange();
        if (!lines.isEmpty())
            after.push_back({centred(0, std::ceil(textWidth(rangeFont(), lines)), 20), range,
                             lines, {}});
    } else {
        if (block->judgment) {
            const QString word = DiffTexts::confidenceWord(block->judgment->confidence);
            // 37 for the meter, 5 for the gap and then the word. The painting code uses the same
            // 37 and starts the word at 42.
            after.push_back({centred(0, 37 + 5 + std::ceil(textWidth(MireloFont::medium11(), word)), 14), confidence,
                             word, QStringLiteral("Confidence ") + word});
        }
        if (block->movedFrom) {
            const QString text = DiffTexts::movedFromText(*block->movedFrom);
            after.push_back({centred(0, std::ceil(textWidth(MireloFont::regular12(), text)), 20), movedFrom, text,
                             movedTip});
        }
    }
    const auto widthAfter = [&after, spacing] {
        qreal tail = 0;
        for (const Hit &hit : after)
            tail += spacing + hit.rect.width();
        return tail;
    };
    // The label keeps room for a few words; where that leaves too little room, the last notes go rather than
    // run into the buttons or leave the row without its title.
    const QFontMetricsF labelMetrics(collapsed ? MireloFont::regular12() : headerLabelFont());
    const QString labelText = block->label.toString();
    const bool hasLabel = !labelText.trimmed().isEmpty();
    const qreal natural = hasLabel ? std::ceil(labelMetrics.horizontalAdvance(labelText)) : 0;
    // The full list is kept because fitNotes() may run twice, and the second run, with no label,
    // can bring back notes the first one dropped.
    const std::vector<Hit> notes = after;
    const auto fitNotes = [&](qreal labelRoom) {
        after = notes;
        while (!after.empty() && widthAfter() > right - x - labelRoom)
            after.pop_back();
    };
    // The label claims up to 96, or its own width if that is less. With 300 free, a label of 200
    // and two notes taking 90 and 120, the notes exceed 204, so the last one goes; the label then
    // has 210 and is shown whole.
    fitNotes(std::min<qreal>(natural, 96));
    qreal labelW = std::clamp<qreal>(right - widthAfter() - x, 0, natural);
    QString shownLabel = labelMetrics.elidedText(labelText, Qt::ElideRight, labelW);
    // A title cut down to a letter or two, or to the ellipsis alone, says nothing: the row then shows none,
    // and its notes take the room without a dot that would stand beside nothing.
    const qsizetype kept = shownLabel.size() - (shownLabel.endsWith(QChar(0x2026)) ? 1 : 0);
    // At least three characters must remain, or the whole label if it is shorter. A label of two
    // letters is shown when it fits, while a longer one cut to two letters and the ellipsis is
    // dropped.
    const bool titled = hasLabel && kept >= std::min<qsizetype>(3, labelText.size());
    if (!titled) {
        labelW = 0;
        shownLabel.clear();
        fitNotes(0);
    }
    if (collapsed) {
        const bool rangeShown = std::any_of(after.begin(), after.end(), [](const Hit &h) { return h.piece == range; });
        for (Hit &hit : after) {
            if (hit.piece != hidden)
                continue;
            // The wording depends on whether a title stands in the row and whether the range
            // survived the fitting, so text and width are settled only after both are known.
            hit.text = DiffTexts::hiddenLinesText(*block, titled, rangeShown);
            hit.rect.setWidth(std::ceil(textWidth(MireloFont::regular12(), hit.text)));
        }
    }
    // The space behind the chip is already counted in x, so the first item gets no second gap.
    bool first = true;
    if (titled) {
        hits.push_back({centred(x, labelW, 20), label, shownLabel, {}});
        x += labelW;
        first = false;
    }
    for (Hit hit : after) {
        if (!first)
            x += spacing;
        first = false;
        hit.rect.moveLeft(x);
        x += hit.rect.width();
        hits.push_back(std::move(hit));
    }
    // The buttons were collected from the right edge inward, so the list is not in reading order;
    // drawnPieces() sorts it where that matters.
    for (Hit &hit : trailing)
        hits.push_back(std::move(hit));
    return hits;
}

// Turns a point of the viewport into one relative to its row, as pieces() counts, by adding both
// scroll offsets and taking off the row's top. A point between the pieces gives nothing.
std::optional<std::pair<int, DiffCanvas::Hit>> DiffCanvas::pieceAt(QPointF point) const
{
    if (m_rows.empty())
        return std::nullopt;
    const double contentY = point.y() + verticalScrollBar()->value();
    const int row = rowAt(contentY);
    const QPointF local(point.x() + horizontalScrollBar()->value(), contentY - m_tops[size_t(row)]);
    for (const Hit &hit : pieces(row)) {
        if (hit.rect.contains(local))
            return std::pair{row, hit};
    }
    return std::nullopt;
}

// Passes a click on to the session or the account and changes no row itself. The canvas follows
// through the signals connected in the constructor.
void DiffCanvas::activate(int piece, int blockIndex)
{
    const Block *found = blockAt(blockIndex);
    if (!found || !m_session)
        return;
    // Copied because the calls below can change the review, which would leave the pointer into it
    // dangling.
    const Block block = *found;
    switch (piece) {
    case expand:
    case collapse: m_session->toggleExpanded(block); break;
    case keep: m_session->toggleKept(block); break;
    case details:
        m_session->select(m_path, block.id);
        m_session->inspect(block.id);
        break;
    case movedFrom: m_session->goToOrigin(block); break;
    case gotIt:
        if (m_account)
            m_account->onboarding().markFirstCollapseSeen();
        break;
    default: break;
    }
}

// Covers only the block's first row, which is the hint when there is one, in viewport coordinates.
// A block scrolled out of view still has a rectangle, lying outside the viewport.
std::optional<QRect> DiffCanvas::blockRect(const QString &blockID) const
{
    const FileChange *shown = file();
    if (!shown)
        return std::nullopt;
    for (qsizetype b = 0; b < shown->blocks.size(); ++b) {
        if (shown->blocks[b].id != blockID)
            continue;
        const int row = m_blocks[size_t(b)].firstRow;
        return QRectF(-horizontalScrollBar()->value(), m_tops[size_t(row)] - verticalScrollBar()->value(), m_rowWidth,
                      m_heights[size_t(row)])
            .toRect();
    }
    return std::nullopt;
}

bool DiffCanvas::isShownCollapsed(const QString &blockID) const
{
    const FileChange *shown = file();
    for (qsizetype b = 0; shown && b < shown->blocks.size(); ++b) {
        if (shown->blocks[b].id == blockID)
            return m_blocks[size_t(b)].collapsed;
    }
    return false;
}

// The pieces of the block's rows from top to bottom and from left to right within a row. The
// chevrons are left out, since they carry no text. The rectangles stay relative to their own row.
std::vector<DiffCanvas::Hit> DiffCanvas::drawnPieces(const QString &blockID) const
{
    std::vector<Hit> drawn;
    const auto [first, end] = rowsOfBlock(blockID);
    for (int row = first; row < end; ++row) {
        std::vector<Hit> hits = pieces(row);
        std::ranges::sort(hits, {}, [](const Hit &hit) { return hit.rect.left(); });
        std::ranges::copy_if(hits, std::back_inserter(drawn), [](const Hit &hit) { return hit.piece != expand && hit.piece != collapse; });
    }
    return drawn;
}

QStringList DiffCanvas::rowTexts(const QString &blockID) const
{
    QStringList texts;
    for (const Hit &hit : drawnPieces(blockID))
        texts.append(hit.text);
    return texts;
}

QList<QRectF> DiffCanvas::rowRects(const QString &blockID) const
{
    QList<QRectF> rects;
    for (const Hit &hit : drawnPieces(blockID))
        rects.append(hit.rect);
    return rects;
}

// The rows of a block follow one another, so they form a range whose end is exclusive. An unknown
// id gives 0 and 0, and loops over that do nothing.
std::pair<int, int> DiffCanvas::rowsOfBlock(const QString &blockID) const
{
    const FileChange *shown = file();
    for (qsizetype b = 0; shown && b < shown->blocks.size(); ++b) {
        if (shown->blocks[b].id != blockID)
            continue;
        int end = m_blocks[size_t(b)].firstRow;
        while (end < int(m_rows.size()) && m_rows[size_t(end)].block == int(b))
            ++end;
        return {m_blocks[size_t(b)].firstRow, end};
    }
    return {0, 0};
}

// Unlike pieces(), gives viewport coordinates, by adding the row's top and taking off the scroll
// offsets.
std::optional<QRect> DiffCanvas::controlRect(const QString &blockID, Control control) const
{
    const int wanted = [control] {
        switch (control) {
        case Control::expand: return int(expand);
        case Control::collapse: return int(collapse);
        case Control::category: return int(category);
        case Control::lastTurn: return int(lastTurn);
        case Control::keep: return int(keep);
        case Control::details: return int(details);
        case Control::movedFrom: return int(movedFrom);
        case Control::gotIt: return int(gotIt);
        }
        // No piece has this value, so an unmatched control finds nothing.
        return -1;
    }();
    const auto [first, end] = rowsOfBlock(blockID);
    for (int row = first; row < end; ++row) {
        for (const Hit &hit : pieces(row)) {
            if (hit.piece == wanted)
                return hit.rect.translated(-horizontalScrollBar()->value(), m_tops[size_t(row)] - verticalScrollBar()->value())
                    .toRect();
        }
    }
    return std::nullopt;
}

// Null for rows without code and for the empty half of a pair. In the unified layout the side is
// ignored. The pointer is good until the next rebuild().
const DiffLine *DiffCanvas::lineOf(int rowIndex, int side) const
{
    const Row &row = m_rows[size_t(rowIndex)];
    if (row.kind != RowKind::line)
        return nullptr;
    if (sideBySide()) {
        const SideBySidePair &pair = m_blocks[size_t(row.block)].pairs[row.index];
        const std::optional<DiffLine> &line = side == 0 ? pair.left : pair.right;
        return line ? &*line : nullptr;
    }
    return &m_blocks[size_t(row.block)].lines[row.index];
}

// codeRow counts within the block: a line in the unified layout, a pair side by side. It is not a
// row number of the canvas.
std::optional<int> DiffCanvas::rowOfCode(const QString &blockID, int codeRow) const
{
    const auto [first, end] = rowsOfBlock(blockID);
    for (int row = first; row < end; ++row) {
        if (m_rows[size_t(row)].kind == RowKind::line && m_rows[size_t(row)].index == codeRow)
            return row;
    }
    return std::nullopt;
}

std::optional<QPoint> DiffCanvas::codePoint(const QString &blockID, int codeRow, int column, bool oldSide) const
{
    const std::optional<int> row = rowOfCode(blockID, codeRow);
    const int side = sideBySide() && !oldSide ? 1 : 0;
    const DiffLine *line = row ? lineOf(*row, side) : nullptr;
    if (!line)
        return std::nullopt;
    // Must come before cutAt(), because laying the line out is what records its cut.
    QTextLayout *layout = layoutFor(*row, side, *line);
    // A column past what a cut line shows sits at the end of its mark.
    if (const std::optional<int> cut = cutAt(*row, side); cut && column > *cut)
        column = int(layout->text().size());
    const QTextLine textLine = layout->lineForTextPosition(column);
    // The right side starts one pixel past the left column, behind the dividing line; positionAt()
    // uses the same offset.
    const qreal sideX = sideBySide() ? (side == 0 ? 0 : sideBySideWidths(viewportWidth()).column + 1) : 0;
    const qreal gutter = sideBySide() ? gutterWidth(1) : gutterWidth(2);
    return QPointF(sideX + gutter + textLine.cursorToX(column) - horizontalScrollBar()->value(),
                   m_tops[size_t(*row)] + textLine.lineNumber() * kLinePitch + kLinePitch / 2 - verticalScrollBar()->value())
        .toPoint();
}

std::optional<int> DiffCanvas::cutAt(int row, int side) const
{
    // Row and side share one number, with the side in the lowest bit: row 7 on the right is 15.
    // layoutFor() builds its key in the same way, and the two must match.
    const auto cut = m_cuts.constFind((quint64(row) << 1) | quint64(side));
    return cut == m_cuts.cend() ? std::nullopt : std::optional<int>(*cut);
}

QString DiffCanvas::laidOutText(const QString &blockID, int codeRow, bool oldSide) const
{
    const std::optional<int> row = rowOfCode(blockID, codeRow);
    const int side = sideBySide() && !oldSide ? 1 : 0;
    const DiffLine *line = row ? lineOf(*row, side) : nullptr;
    return line ? layoutFor(*row, side, *line)->text() : QString();
}

// Returns the kept layout or makes one. The cache owns it and may drop it when others are added or
// the cache is cleared, so use the pointer at once and do not store it.
QTextLayout *DiffCanvas::layoutFor(int row, int side, const DiffLine &line) const
{
    const quint64 key = (quint64(row) << 1) | quint64(side);
    if (QTextLayout *kept = m_layouts.object(key))
        return kept;
    const FileChange *shownFile = file();
    const CodeColors<QColor> &code = ThemeChoice::shared().code();
    const ShownLine shown = shownLine(line.text);
    SyntaxHighlighter::HighlightedLine highlighted =
        SyntaxHighlighter::highlight(shown.text, shownFile ? shownFile->language : Language::other, code);
    if (!shown.mark.isEmpty()) {
        m_cuts.insert(key, int(shown.text.size()));
        QTextCharFormat markFormat;
        markFormat.setForeground(code.lineNumber);
        // The format is added before the text grows, because the old length is where the mark
        // begins. The mark is not part of the highlighted code and takes the colour of the line
        // numbers.
        highlighted.formats.append({int(highlighted.text.size()), int(shown.mark.size()), markFormat});
        highlighted.text += shown.mark;
    }
    auto *layout = new QTextLayout(highlighted.text, codeFont());
    layout->setFormats(highlighted.formats);
    QTextOption option;
    option.setWrapMode(sideBySide() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal width = sideBySide() ? sideBySideWidths(viewportWidth()).text : 1e9;
    const QFontMetricsF metrics(codeFont());
    // Centres the glyphs in the line pitch: with a pitch of 20, an ascent of 12 and a descent of 4
    // it is 2. paintCodeSide() computes its baseline from the same sum, so numbers and code stand
    // level.
    const qreal inset = (kLinePitch - metrics.ascent() - metrics.descent()) / 2;
    layout->beginLayout();
    int index = 0;
    for (QTextLine textLine = layout->createLine(); textLine.isValid(); textLine = layout->createLine(), ++index) {
        // Unified lines get no width and do not wrap; the canvas scrolls sideways for them.
        if (sideBySide())
            textLine.setLineWidth(width);
        // Lines are spaced by the pitch and not by their own height, so positionAt() can find a
        // wrapped line by dividing, and a row's height is its line count times the pitch.
        textLine.setPosition(QPointF(0, index * kLinePitch + inset));
    }
    layout->endLayout();
    // Counts layouts made since the last rebuild; a line served from the cache does not add to it.
    ++m_laidOut;
    m_layouts.insert(key, layout);
    return layout;
}

void DiffCanvas::paintEvent(QPaintEvent *)
{
    // Comes before any drawing, since it can change heights and the scroll position that the rest
    // of the method reads.
    measureVisible();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), currentChrome().surface);
    // The keys move through the blocks of the whole canvas, so the ring goes round all of it.
    const auto ring = qScopeGuard([&] { paintFocusRing(painter, this, QRectF(viewport()->rect()), 4); });
    if (m_rows.empty())
        return;
    const double scrollY = verticalScrollBar()->value();
    const qreal scrollX = horizontalScrollBar()->value();
    for (int row = rowAt(scrollY); row < int(m_rows.size()); ++row) {
        const double top = m_tops[size_t(row)] - scrollY;
        if (top >= viewport()->height())
            break;
        painter.save();
        // Moves the origin to the row's top left corner, so the row painters use the same
        // coordinates as pieces().
        painter.translate(-scrollX, top);
        paintRow(painter, row, m_heights[size_t(row)]);
        painter.restore();
    }
}

void DiffCanvas::paintRow(QPainter &painter, int rowIndex, qreal height)
{
    const Row &row = m_rows[size_t(rowIndex)];
    const ChromeColors<QColor> &c = currentChrome();
    const ThemeChoice &theme = ThemeChoice::shared();
    const qreal width = viewportWidth();
    // Backgrounds and lines span the scrollable width, so they do not end early when the view is
    // scrolled sideways.
    const qreal full = std::max(width, m_rowWidth);
    const FileChange *shown = file();
    switch (row.kind) {
    case RowKind::banner: {
        const QRectF box(kSidePadding, 10, width - 2 * kSidePadding, height - 20);
        paintBox(painter, box, 8, {c.note});
        painter.setFont(MireloFont::regular12());
        painter.setPen(c.ink2);
        painter.drawText(box.adjusted(12, 9, -12, -9), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                         DiffTexts::bannerText(shown->notAnalyzedReason).value_or(QString()));
        break;
    }
    case RowKind::hint: paintHint(painter, height); break;
    case RowKind::collapsed:
    case RowKind::header: paintCollapsedOrHeader(painter, rowIndex, height); break;
    case RowKind::hunk:
    case RowKind::line:
    case RowKind::noCode:
    case RowKind::bottom: {
        if (theme.theme().drawsGround)
            painter.fillRect(QRectF(0, 0, full, height), theme.code().ground);
        const qreal gutter = sideBySide() ? kSideGutter : kUnifiedGutter;
        if (row.kind == RowKind::hunk) {
            painter.setFont(codeFont());
            painter.setPen(theme.code().hunkHeader);
            painter.drawText(QRectF(gutter, 5, full - gutter, kLinePitch), Qt::AlignVCenter | Qt::AlignLeft,
                             blockAt(row.block)->hunkHeader.toString());
        } else if (row.kind == RowKind::noCode) {
            painter.setFont(MireloFont::regular12());
            painter.setPen(c.muted);
            painter.drawText(QRectF(gutter, 0, full - gutter, kLinePitch), Qt::AlignVCenter | Qt::AlignLeft,
                             DiffTexts::codeNotAvailableText(*blockAt(row.block)));
        } else if (row.kind == RowKind::line) {
            paintCode(painter, rowIndex, height);
        }
        break;
    }
    case RowKind::explanation:
        painter.setFont(MireloFont::regular12());
        painter.setPen(c.muted);
        painter.drawText(QRectF(kSidePadding, 12, std::min(kExplanationWidth, width - 28), height - 36),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, DiffTexts::collapseExplanation);
        break;
    }
    // Drawn last, or the backgrounds painted above would cover it.
    if (row.endsBlock)
        painter.fillRect(QRectF(0, height - 1, full, 1), c.hairlineSoft);
}

// Repeats the geometry of the hint in pieces() and placeWidthDependentRows(). If one changes
// alone, the text no longer fits its row or the click area leaves the button.
void DiffCanvas::paintHint(QPainter &painter, qreal height)
{
    const ThemeChoice &theme = ThemeChoice::shared();
    const ChromeColors<QColor> &c = currentChrome();
    paintBox(painter, QRectF(8, 6, viewportWidth() - 16, height - 12), 8,
             {theme.toneColor(Tone::info), theme.toneBorder(Tone::info)});
    std::unique_ptr<QTextLayout> layout(hintLayout(hintTextWidth()));
    painter.setPen(c.ink2);
    layout->draw(&painter, QPointF(8 + 12, 6 + 8));
    const qreal inner = std::max<qreal>(std::ceil(layout->boundingRect().height()), kGotItHeight);
    const QRectF button(8 + 12 + hintTextWidth() + 14, 6 + 8 + inner - kGotItHeight, gotItWidth(), kGotItHeight);
    const ButtonLook look = buttonLook(ButtonKind::secondary, false);
    paintBox(painter, button, look.radius, {look.fill, look.border});
    painter.setFont(MireloFont::regular13());
    painter.setPen(look.text);
    painter.drawText(button, Qt::AlignCenter, QStringLiteral("Got It"));
}

void DiffCanvas::paintCollapsedOrHeader(QPainter &painter, int rowIndex, qreal height)
{
    const Row &row = m_rows[size_t(rowIndex)];
    const Block *block = blockAt(row.block);
    const ChromeColors<QColor> &c = currentChrome();
    const bool collapsed = row.kind == RowKind::collapsed;
    const bool selected = m_session->selectedBlockID() == block->id;
    const qreal full = std::max(viewportWidth(), m_rowWidth);
    painter.fillRect(QRectF(0, 0, full, height), collapsed ? c.strip : selected ? c.info : c.blockHeader);
    if (selected)
        painter.fillRect(QRectF(0, 0, 2, height), c.primary);
    if (!collapsed)
        painter.fillRect(QRectF(0, height - 1, full, 1), c.hairlineSoft);
    // The hovered item is stored as row and piece; here it only decides whether the link to the
    // moved code is underlined.
    const bool hoveredRow = m_hovered && m_hovered->first == rowIndex;
    for (const Hit &hit : pieces(rowIndex)) {
        switch (hit.piece) {
        case expand: paintInline(painter, hit.rect, {}, QStringLiteral("chevron.right"), false); break;
        case collapse: paintInline(painter, hit.rect, {}, QStringLiteral("chevron.down"), false); break;
        case keep: paintInline(painter, hit.rect, hit.text, {}, m_session->kept().contains(block->id)); break;
        case details: paintInline(painter, hit.rect, hit.text, {}, false); break;
        case category: paintChip(painter, hit.rect, hit.text, chipStyle(m_session->display(*block)), true); break;
        case lastTurn: paintChip(painter, hit.rect, hit.text, c.chips.context, false); break;
        case label:
            painter.setFont(collapsed ? MireloFont::regular12() : headerLabelFont());
            painter.setPen(c.ink);
            painter.drawText(hit.rect, Qt::AlignVCenter | Qt::AlignLeft, hit.text);
            break;
        case hidden:
            painter.setFont(MireloFont::regular12());
            painter.setPen(c.muted);
            painter.drawText(hit.rect, Qt::AlignVCenter | Qt::AlignLeft, hit.text);
            break;
        case range:
            painter.setFont(rangeFont());
            painter.setPen(c.muted);
            painter.drawText(hit.rect, Qt::AlignVCenter | Qt::AlignLeft, hit.text);
            break;
        case confidence:
            paintMeter(painter, QRectF(hit.rect.left(), hit.rect.center().y() - 2.5, 37, 5), block->judgment->confidence);
            painter.setFont(MireloFont::medium11());
            painter.setPen(c.muted);
            painter.drawText(hit.rect.adjusted(42, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, hit.text);
            break;
        case movedFrom: {
            // A copy, so that the underline does not stick to the shared font.
            QFont font = MireloFont::regular12();
            font.setUnderline(hoveredRow && m_hovered->second == movedFrom);
            painter.setFont(font);
            painter.setPen(c.accent);
            painter.drawText(hit.rect, Qt::AlignVCenter | Qt::AlignLeft, hit.text);
            break;
        }
        default: break;
        }
    }
}

// Side by side, the two halves have the same width with a line one pixel wide between them. Both
// get the full row height, so the shorter text has its background filled to the end.
void DiffCanvas::paintCode(QPainter &painter, int rowIndex, qreal height)
{
    if (!sideBySide()) {
        paintCodeSide(painter, rowIndex, 0, 0, std::max(viewportWidth(), m_rowWidth), height);
        return;
    }
    const qreal column = sideBySideWidths(viewportWidth()).column;
    paintCodeSide(painter, rowIndex, 0, 0, column, height);
    painter.fillRect(QRectF(column, 0, 1, height), currentChrome().hairlineSoft);
    paintCodeSide(painter, rowIndex, 1, column + 1, column, height);
}

void DiffCanvas::paintCodeSide(QPainter &painter, int rowIndex, int side, qreal x, qreal width, qreal height)
{
    const CodeColors<QColor> &code = ThemeChoice::shared().code();
    const ThemeChoice &choice = ThemeChoice::shared();
    const DiffLine *line = lineOf(rowIndex, side);
    // A line that exists on one side only leaves the other half blank, without numbers or a sign.
    if (!line) {
        painter.fillRect(QRectF(x, 0, width, height), code.empty);
        return;
    }
    painter.fillRect(QRectF(x, 0, width, height), diffBackground(line->kind, code));
    painter.fillRect(QRectF(x, 0, kMarkerWidth, height), diffRule(line->kind, code));
    // One number per side in the split view, both in the unified one. A missing number leaves its
    // column empty instead of moving the next one, so the sign and the code stay in line.
    QList<std::optional<int>> numbers;
    if (sideBySide())
        numbers = {side == 0 ? line->oldNumber : line->newNumber};
    else
        numbers = {line->oldNumber, line->newNumber};
    // Numbers and signs are placed by hand: aligning text in a rectangle lays it out anew each time,
    // which costs more than the code itself on a screen of rows.
    static const QFontMetricsF metrics(codeFont());
    const qreal baseline = (kLinePitch - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    painter.setFont(codeFont());
    painter.setPen(code.lineNumber);
    for (qsizetype n = 0; n < numbers.size(); ++n) {
        if (!numbers[n])
            continue;
        const QString digits = QString::number(*numbers[n]);
        // The right edge of the cell; the digits are set back from it by their own width, so units
        // stand below units.
        const qreal right = x + n * kNumberColumnWidth + kNumberCellWidth;
        painter.drawText(QPointF(right - metrics.horizontalAdvance(digits), baseline), digits);
    }
    painter.setPen(code.sign);
    const CodeRow signRow{*line, numbers, height, height};
    const QString sign = rowSign(signRow);
    const qreal signLeft = x + numbers.size() * kNumberColumnWidth;
    painter.drawText(QPointF(signLeft + (kSignWidth - metrics.horizontalAdvance(sign)) / 2, baseline), sign);

    const qreal gutter = gutterWidth(numbers.size());
    QTextLayout *layout = layoutFor(rowIndex, side, *line);
    painter.save();
    // Keeps code and selection out of the gutter and out of the other half.
    painter.setClipRect(QRectF(x + gutter, 0, width - gutter, height));
    layout->draw(&painter, QPointF(x + gutter, 0));
    // A selection lives on one side, so the same rows on the other side stay unmarked.
    if (m_selectionSide == side) {
        if (const auto columns = m_selection.columnsOf(rowIndex, int(line->text.length())))
            m_selection.paint(painter, *layout, QPointF(x + gutter, 0), rowIndex, *columns, code.selection,
                              choice.theme().selectionBlend(choice.scheme()));
    }
    painter.restore();
}

void DiffCanvas::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Heights that depend on the width change here, so the top row is held in place while they do.
    keepAnchor([this] { placeWidthDependentRows(); });
    startMeasuring(false);
}

void DiffCanvas::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Showing the canvas again must not undo the user's scrolling.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Coming on screen at a block other than the first: that block is at the top, at once.
    const FileChange *shown = file();
    const std::optional<QString> &selected = m_session ? m_session->selectedBlockID() : std::nullopt;
    // With the first block selected nothing is scrolled, so a banner above it stays in view.
    if (shown && selected && !shown->blocks.isEmpty() && shown->blocks.first().id != *selected)
        scrollToBlock(*selected, false);
}

// The focus ring, the banner and the buttons are placed by the viewport and not by the content, so
// the picture is redrawn and not shifted.
void DiffCanvas::scrollContentsBy(int, int)
{
    viewport()->update();
}

void DiffCanvas::scrollToBlock(const QString &blockID, bool animated)
{
    const FileChange *shown = file();
    for (qsizetype b = 0; shown && b < shown->blocks.size(); ++b) {
        if (shown->blocks[b].id != blockID)
            continue;
        // Blocks near the end cannot reach the top: with the block at 900 and a maximum of 700 the
        // target is 700, so the animation does not run on past the end of the range.
        const int target = std::min(int(m_tops[size_t(m_blocks[size_t(b)].firstRow)]), verticalScrollBar()->maximum());
        horizontalScrollBar()->setValue(0);
        // A running animation would go on setting the scroll bar and override the new target.
        m_scroll->stop();
        if (animated && isVisible()) {
            m_scroll->setStartValue(verticalScrollBar()->value());
            m_scroll->setEndValue(target);
            m_scroll->start();
        } else {
            verticalScrollBar()->setValue(target);
        }
        return;
    }
}

void DiffCanvas::followSelection()
{
    const std::optional<QString> selected = m_session->selectedBlockID();
    // When the same block is reported again, the view stays where the user scrolled it and only
    // the highlight is redrawn.
    if (selected != m_selectedBlock) {
        m_selectedBlock = selected;
        if (selected)
            scrollToBlock(*selected, true);
    }
    viewport()->update();
}

// Turns a viewport point into a row and column on the selection's side. With clamp, points outside
// the code still find a near position, so a drag can pass over headers; without it they give
// nothing.
std::optional<TextPosition> DiffCanvas::positionAt(QPointF point, bool clamp) const
{
    if (m_rows.empty())
        return std::nullopt;
    const double contentY = std::max<double>(0, point.y() + verticalScrollBar()->value());
    int row = rowAt(contentY);
    if (m_rows[size_t(row)].kind != RowKind::line) {
        if (!clamp)
            return std::nullopt;
        // Past a line: the nearest line after the point, else the last one before it.
        int found = -1;
        for (int r = row; r < int(m_rows.size()) && found < 0; ++r) {
            if (m_rows[size_t(r)].kind == RowKind::line)
                found = r;
        }
        if (found >= 0)
            return TextPosition{found, 0};
        for (int r = row; r >= 0; --r) {
            if (m_rows[size_t(r)].kind == RowKind::line) {
                const DiffLine *line = lineOf(r, m_selectionSide);
                return TextPosition{r, line ? int(line->text.length()) : 0};
            }
        }
        return std::nullopt;
    }
    const DiffLine *line = lineOf(row, m_selectionSide);
    // The empty half of a pair has no text, but its row still counts, so a drag can run through
    // it.
    if (!line)
        return TextPosition{row, 0};
    const qreal sideX = sideBySide() && m_selectionSide == 1 ? sideBySideWidths(viewportWidth()).column + 1 : 0;
    const qreal gutter = sideBySide() ? gutterWidth(1) : gutterWidth(2);
    QTextLayout *layout = layoutFor(row, m_selectionSide, *line);
    // Stays inside the row, one below its height at most. With a pitch of 20, a depth of 45 falls
    // in the third wrapped line.
    const double localY = std::clamp<double>(contentY - m_tops[size_t(row)], 0, m_heights[size_t(row)] - 1);
    const int lineNumber = std::clamp(int(localY / kLinePitch), 0, std::max(0, layout->lineCount() - 1));
    const qreal x = point.x() + horizontalScrollBar()->value() - sideX - gutter;
    const int column = layout->lineAt(lineNumber).xToCursor(x, QTextLine::CursorBetweenCharacters);
    // The mark of a cut line stands for the rest of it.
    if (const std::optional<int> cut = cutAt(row, m_selectionSide); cut && column > *cut)
        return TextPosition{row, int(line->text.length())};
    return TextPosition{row, std::clamp(column, 0, int(line->text.length()))};
}

QString DiffCanvas::selectedText() const
{
    // Reads the whole lines and not the laid out ones, so a cut line is copied in full and without
    // its mark. Rows with no line on the selected side supply no text.
    return m_selection.text([this](int row) -> std::optional<QString> {
        const DiffLine *line = lineOf(row, m_selectionSide);
        return line ? std::optional(line->text.toString()) : std::nullopt;
    });
}

void DiffCanvas::copySelection() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Takes the lines from the block itself, so it works for a collapsed block too. For context a,
// removed b and added c, the new side gives a and c and the old side a and b.
void DiffCanvas::copyBlock(const QString &blockID, bool oldSide) const
{
    const FileChange *shown = file();
    for (const Block &block : shown ? shown->blocks : QList<Block>{}) {
        if (block.id != blockID || block.lines.isEmpty())
            continue;
        QStringList texts;
        for (const DiffLine &line : block.lines) {
            if (line.kind == DiffLineKind::context || line.kind == (oldSide ? DiffLineKind::removed : DiffLineKind::added))
                texts << line.text.toString();
        }
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(texts.join(u'\n'));
        return;
    }
}

void DiffCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_rows.empty() || !m_session)
        return;
    // Controls come first: a click on one must not also select the block in whose row it stands.
    if (const auto found = pieceAt(event->position()); found && clickable(found->second.piece)) {
        activate(found->second.piece, m_rows[size_t(found->first)].block);
        return;
    }
    const int row = rowAt(event->position().y() + verticalScrollBar()->value());
    const Row &hit = m_rows[size_t(row)];
    if (hit.kind == RowKind::collapsed || hit.kind == RowKind::header) {
        m_selection.clear();
        if (const Block *block = blockAt(hit.block))
            m_session->select(m_path, block->id);
        viewport()->update();
        return;
    }
    if (hit.kind != RowKind::line)
        return;
    const qreal x = event->position().x() + horizontalScrollBar()->value();
    const int side = sideBySide() && x > sideBySideWidths(viewportWidth()).column ? 1 : 0;
    // Shift extends only on the side where the selection began, because a selection cannot span
    // both; a press on the other side starts a new one.
    const bool extend = side == m_selectionSide && (event->modifiers() & Qt::ShiftModifier);
    if (!extend)
        m_selection.clear();
    // Set before positionAt(), which measures the point against this side.
    m_selectionSide = side;
    const std::optional<TextPosition> at = positionAt(event->position(), true);
    if (!at)
        return;
    m_selection.press(*at, extend);
    m_selecting = true;
    viewport()->update();
}

void DiffCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // While text is being dragged, hovering and the cursor shape are left alone.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        if (const std::optional<TextPosition> at = positionAt(event->position(), true))
            m_selection.moveTo(*at);
        viewport()->update();
        return;
    }
    const auto found = pieceAt(event->position());
    std::optional<std::pair<int, int>> hovered;
    if (found)
        hovered = std::pair{found->first, found->second.piece};
    // Repaints only when the pointer enters or leaves a piece, and not on each movement.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->update();
    }
    const int row = m_rows.empty() ? 0 : rowAt(event->position().y() + verticalScrollBar()->value());
    if (found && clickable(found->second.piece))
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (!m_rows.empty() && m_rows[size_t(row)].kind == RowKind::line)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
}

void DiffCanvas::mouseReleaseEvent(QMouseEvent *)
{
    // Ends the drag but keeps the selected text.
    m_selecting = false;
}

void DiffCanvas::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void DiffCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_rows.empty())
        return;
    const int row = rowAt(event->pos().y() + verticalScrollBar()->value());
    const Row &hit = m_rows[size_t(row)];
    const Block *block = blockAt(hit.block);
    if (!block || hit.kind == RowKind::hint)
        return;
    // The menu runs its own event loop, during which the review may change. The actions therefore
    // hold the id and look the block up again, not the pointer.
    const QString id = block->id;
    const bool hasLines = !block->lines.isEmpty();
    QMenu menu(this);
    // Copy acts on selected code, so it is offered on code rows and not on a collapsed row or
    // header.
    if (hit.kind != RowKind::collapsed && hit.kind != RowKind::header) {
        QAction *copy = menu.addAction(QStringLiteral("Copy"), this, &DiffCanvas::copySelection);
        copy->setEnabled(!selectedText().isEmpty());
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Copy Code"), this, [this, id] { copyBlock(id, false); })->setEnabled(hasLines);
    menu.addAction(QStringLiteral("Copy Old Code"), this, [this, id] { copyBlock(id, true); })->setEnabled(hasLines);
    styleMenu(&menu);
    menu.exec(event->globalPos());
}

bool DiffCanvas::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto found = pieceAt(help->pos());
        // An event over a piece without a tip also hides a tip still showing from the piece
        // before.
        if (found && !found->second.tip.isEmpty())
            QToolTip::showText(help->globalPos(), plainToolTip(found->second.tip), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    // No move event follows once the pointer is outside, so the underline is cleared here. The
    // event still goes on to the base class.
    if (event->type() == QEvent::Leave && m_hovered) {
        m_hovered.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

#include "moc_DiffCanvas.cpp"
