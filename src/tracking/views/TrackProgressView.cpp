/*
 * Shows a tracking run as cards, one per owner, with progress above and buttons below. The model
 * flattens the run's groups once into entries that hold only row numbers, so names, steps and
 * errors are read from the run each time they are asked for. On each change of the run the model
 * reports its rows as changed, and the view's follow() rereads the labels, lays the list out again
 * and scrolls to the current repository. The delegate measures and paints with the same
 * error-wrapping helper, so a failed row's height and its drawn lines depend on the same fonts and
 * widths.
 */
#include "tracking/views/TrackProgressView.h"

#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/FileTypeBadge.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "tracking/TrackChoice.h"
#include "tracking/views/TrackSheetParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Space above each owner header but the first. It is part of the header's row: sizeHint adds it
// and paint cuts it off the top again, so a later header takes 36 + 14 = 50 pixels and paints 36.
constexpr int progressGap = 14;
constexpr int progressOwnerHeight = 36;
constexpr int progressRowHeight = 40;
// The name and one line of error; each further line of the error adds its own height.
constexpr int failedRowHeight = 56;
constexpr int errorLineHeight = 18;

// Room for the error under the name: the row's width less its insets and the "Not tracked" chip.
int errorWidth(int rowWidth)
{
    // The chip is measured from the text, font and 12 pixels of padding that paint uses. Changing
    // one place alone would let the error wrap to a width other than the one it is drawn in.
    const int chip = QFontMetrics(chipFont(false)).horizontalAdvance(TrackProgressModel::statusText(
                         TrackRun::Row{{}, TrackRun::Step::failed, {}})) + 12;
    // The 24 is the two side insets of 12, the 8 the gap before the chip. A row of 400 with a chip
    // of 80 leaves 288; a very narrow row gives 0, for which errorLines returns no lines.
    return std::max(0, rowWidth - 24 - chip - 8);
}

// Measuring must use the width the row will be painted at: a different one could wrap the error
// into another number of lines than the row has height for.
int rowWidth(const QStyleOptionViewItem &option)
{
    // A list view asks for sizes without a rectangle; its viewport is the row's width.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// Wraps the error into at most errorLineCount lines. sizeHint counts the result and paint draws
// it, so both must pass the same font and an equal width.
QStringList TrackProgressDelegate::errorLines(const QString &error, const QFont &font, int width)
{
    QStringList lines;
    if (width <= 0 || error.isEmpty())
        return lines;
    // Line breaks of the server's text would start lines of their own past the two that fit; two lines
    // show no more than one line's measured part, so a server's megabytes are never laid out.
    QString flat = ElidedLabel::shownLine(error, Qt::ElideRight);
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    int lastStart = 0;
    bool more = false;
    // Runs one step past the limit on purpose: a valid line after errorLineCount kept ones proves
    // that text is left over, and it is dropped unshown with `more` set.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (lines.size() == errorLineCount) {
            more = true;
            break;
        }
        // The width decides where the line breaks, so it must be set before the line's start and
        // length are read.
        line.setLineWidth(width);
        // Kept for the ellipsis below, which needs all the text from the start of the last shown
        // line, not just the part that fitted.
        lastStart = line.textStart();
        lines.append(flat.mid(lastStart, line.textLength()).trimmed());
    }
    layout.endLayout();
    // The last line shown ends in an ellipsis over everything that did not fit.
    if (more)
        lines.last() = QFontMetrics(font).elidedText(flat.mid(lastStart), Qt::ElideRight, width);
    return lines;
}

// Keeps a reference to the run and row numbers into its rows, so the run must stay alive as long
// as the model is in use.
TrackProgressModel::TrackProgressModel(TrackRun &run, QObject *parent)
    : QAbstractListModel(parent)
    , m_run(run)
{
    // The rows never change place, so the entries are laid out once.
    bool first = true;
    // A header borrows the row of its group's first repository for the owner and provider, so a
    // group must not be empty. Groups {0, 2} and {1} become header 0, row 0, row 2 (last), header
    // 1, row 1 (last).
    for (const std::vector<qsizetype> &group : run.groups()) {
        m_entries.push_back(Entry{Kind::owner, group.front(), first, false});
        first = false;
        for (const qsizetype row : group)
            m_entries.push_back(Entry{Kind::repository, row, false, row == group.back()});
    }
    // The signal is handled without knowing which row moved on, so the whole range is reported. An
    // empty model is skipped, as its last index would be -1.
    connect(&run, &TrackRun::changed, this, [this] {
        if (!m_entries.empty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1));
    });
}

// Turns a row of the run into its place in the list, or -1 if it has none. Headers must be
// skipped: one carries the same number as its first repository, so row 0 would otherwise match the
// header at 0 instead of the entry at 1.
int TrackProgressModel::indexOfRow(qsizetype row) const
{
    for (int i = 0; i < int(m_entries.size()); ++i) {
        if (m_entries[i].kind == Kind::repository && m_entries[i].row == row)
            return i;
    }
    return -1;
}

// Needs the step alone, except while tracking, when the provider picks the text. That lets
// errorWidth pass a row with an empty repository to measure the failed chip.
QString TrackProgressModel::statusText(const TrackRun::Row &row)
{
    switch (row.step) {
    case TrackRun::Step::waiting: return QStringLiteral("Waiting");
    case TrackRun::Step::tracking: return TrackRun::checkingText(row.repository.provider());
    case TrackRun::Step::tracked: return QStringLiteral("Tracked");
    case TrackRun::Step::failed: return QStringLiteral("Not tracked");
    }
    return {};
}

int TrackProgressModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the root has rows, and an entry asked for its children answers 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TrackProgressModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const Entry &shown = m_entries[index.row()];
    // Looked up anew on each call, so a step or error that changed in the run shows without
    // touching the entries.
    const TrackRun::Row &row = m_run.rows()[shown.row];
    switch (role) {
    case KindRole: return int(shown.kind);
    case Qt::DisplayRole:
        return shown.kind == Kind::owner ? ElidedLabel::shownLine(row.repository.owner(), Qt::ElideRight)
                                         : ElidedLabel::shownLine(row.repository.full_name(), Qt::ElideMiddle);
    case Qt::AccessibleTextRole:
        if (shown.kind == Kind::owner)
            return ElidedLabel::shownLine(row.repository.owner(), Qt::ElideRight);
        // Read out as name, status and, for a failure, the error, since the status and error are
        // otherwise only painted.
        return ElidedLabel::shownLine(row.repository.full_name(), Qt::ElideMiddle) + QStringLiteral(", ") + statusText(row)
               + (row.step == TrackRun::Step::failed ? QStringLiteral(", ") + ElidedLabel::shownLine(row.error, Qt::ElideRight)
                                                     : QString());
    case Qt::ToolTipRole:
        // The row itself shows only the first lines of an error; the tooltip gives more of it.
        if (shown.kind == Kind::repository && row.step == TrackRun::Step::failed)
            return ElidedLabel::shownLine(row.error, Qt::ElideRight);
        return {};
    default: return {};
    }
}

// The height depends on the row's step and, for a failure, on the list's width, so the view has to
// lay out again when either changes.
QSize TrackProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TrackProgressModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const TrackProgressModel::Entry &shown = model->entry(index.row());
    if (shown.kind == TrackProgressModel::Kind::owner)
        return {option.rect.width(), progressOwnerHeight + (shown.firstGroup ? 0 : progressGap)};
    const TrackRun::Row &row = model->run().rows()[shown.row];
    if (row.step != TrackRun::Step::failed)
        return {option.rect.width(), progressRowHeight};
    // The font must stay the one paint sets for the error.
    const qsizetype lines = errorLines(row.error, MireloFont::ui(12), errorWidth(rowWidth(option))).size();
    // The base height already holds one line: two lines give 56 + 18 = 74. The lower bound keeps a
    // failure without error text at 56 instead of 38.
    return {option.rect.width(), failedRowHeight + int(std::max<qsizetype>(lines - 1, 0)) * errorLineHeight};
}

void TrackProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TrackProgressModel *>(index.model());
    if (!model)
        return;
    const ChromeColors<QColor> &chrome = currentChrome();
    const TrackProgressModel::Entry &shown = model->entry(index.row());
    const TrackRun::Row &row = model->run().rows()[shown.row];
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect area = option.rect;
    const bool top = shown.kind == TrackProgressModel::Kind::owner;
    // Leaves the gap above the header unpainted. A row of 50 from y 100 ends at 149, so the area
    // starts at 149 - 36 + 1 = 114.
    if (top)
        area.setTop(area.bottom() - progressOwnerHeight + 1);
    // The card below is drawn larger than the row where it continues into a neighbour; the clip
    // cuts that surplus off.
    painter->setClipRect(area);
    // Each row paints its slice of the card; a divider follows every row but the last, which the card's
    // rounded border closes.
    const QRectF card = QRectF(area).adjusted(0.5, top ? 0.5 : -20, -0.5, shown.last ? -0.5 : 20);
    paintBox(*painter, card, 8, {top ? chrome.strip : chrome.raised, chrome.hairline, 1, false});
    if (!shown.last) {
        painter->setPen(QPen(chrome.hairline, 1));
        painter->drawLine(QPointF(area.left(), area.bottom() + 0.5), QPointF(area.right(), area.bottom() + 0.5));
    }
    const int left = area.left() + 12;
    const int right = area.right() - 12;
    if (top) {
        painter->setFont(MireloFont::mono(12.5, QFont::Medium));
        painter->setPen(chrome.ink);
        const QString owner = painter->fontMetrics().elidedText(ElidedLabel::shownLine(row.repository.owner(), Qt::ElideRight),
                                                                Qt::ElideRight, std::max(0, right - left));
        // Measured after eliding, so the kind of owner starts 8 pixels behind what is really
        // drawn.
        const int width = painter->fontMetrics().horizontalAdvance(owner);
        painter->drawText(QRect(left, area.top(), width + 1, area.height()), Qt::AlignVCenter, owner);
        painter->setFont(MireloFont::ui(12));
        painter->setPen(chrome.muted);
        // A long owner name may use up the row, which leaves this text a width of 0 rather than a
        // negative one.
        painter->drawText(QRect(left + width + 8, area.top(), std::max(0, right - left - width - 8), area.height()),
                          Qt::AlignVCenter, TrackChoice::ownerKind(row.repository.provider()));
        // This early return needs its own restore to match the save above, or the clip and pen
        // would leak into the next row.
        painter->restore();
        return;
    }

    // The status at the trailing end: a chip once answered, else a line of text.
    const QString status = TrackProgressModel::statusText(row);
    int end = right;
    if (row.step == TrackRun::Step::tracked || row.step == TrackRun::Step::failed) {
        const QFont font = chipFont(false);
        const int width = QFontMetrics(font).horizontalAdvance(status) + 12;
        const ChipStyle &look = row.step == TrackRun::Step::tracked ? chrome.chips.ok : chrome.chips.failed;
        paintChip(*painter, QRectF(right - width, area.center().y() - 9.5, width, 19), status, font, look);
        // The name ends 8 pixels before the status, whichever form that takes, so the two never
        // overlap.
        end = right - width - 8;
    } else {
        painter->setFont(MireloFont::ui(12));
        painter->setPen(row.step == TrackRun::Step::waiting ? chrome.faint : chrome.ink2);
        const int width = painter->fontMetrics().horizontalAdvance(status);
        painter->drawText(QRect(right - width, area.top(), width + 1, area.height()), Qt::AlignVCenter, status);
        end = right - width - 8;
    }
    const bool failed = row.step == TrackRun::Step::failed;
    // A failed row puts its name in 18 pixels from 8 down and its error from 28 on. One line ends
    // at 46 of 56 and two at 64 of 74, so 10 pixels stay free below either way.
    const int nameTop = failed ? area.top() + 8 : area.top();
    const int nameHeight = failed ? 18 : area.height();
    painter->setFont(MireloFont::mono(12));
    painter->setPen(row.step == TrackRun::Step::waiting ? chrome.faint : chrome.ink);
    painter->drawText(QRect(left, nameTop, std::max(0, end - left), nameHeight), Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(ElidedLabel::shownLine(row.repository.full_name(), Qt::ElideMiddle),
                                                        Qt::ElideMiddle, std::max(0, end - left)));
    if (failed) {
        painter->setFont(MireloFont::ui(12));
        painter->setPen(chrome.danger);
        const QStringList lines = errorLines(row.error, painter->font(), errorWidth(area.width()));
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter->drawText(QRect(left, nameTop + 20 + int(i) * errorLineHeight, std::max(0, end - left), errorLineHeight),
                              Qt::AlignVCenter, lines[i]);
    }
    painter->restore();
}

// Builds the widgets with empty texts, which follow() fills, and starts the run itself at the end.
TrackProgressView::TrackProgressView(TrackRun *run, QWidget *parent)
    : QWidget(parent)
    , m_run(run)
    , m_model(new TrackProgressModel(*run, this))
{
    setObjectName(QStringLiteral("trackProgress"));
    // The view owns the run from here on, which also keeps it alive for the model's reference.
    run->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 22, 24, 14);
    header->setSpacing(8);
    QFont captionFont = MireloFont::ui(11, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_caption = new ThemedLabel(QString(), captionFont, &ChromeColors<QColor>::muted, false);
    m_title = new ThemedLabel(QString(), MireloFont::ui(16, QFont::DemiBold), &ChromeColors<QColor>::ink, false);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    m_subtitle = new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    header->addWidget(m_caption);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);

    m_progress = new QWidget;
    auto *progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 6, 0, 0);
    progress->setSpacing(6);
    m_bar = new ProgressBar;
    m_bar->setAccessibleName(QStringLiteral("Repositories checked"));
    progress->addWidget(m_bar);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    m_counts = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
    m_currentName = new ElidedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, Qt::ElideMiddle);
    m_checking = new ThemedLabel(QStringLiteral("Checking tracked repositories…"), MireloFont::ui(12),
                                 &ChromeColors<QColor>::muted, false);
    m_spinner = new BusySpinner;
    line->addWidget(m_counts);
    line->addStretch(1);
    line->addWidget(m_spinner);
    line->addWidget(m_checking);
    line->addWidget(m_currentName, 0, Qt::AlignRight);
    progress->addLayout(line);
    header->addWidget(m_progress);
    column->addLayout(header);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("trackProgressList"));
    m_list->setModel(m_model);
    // The list does not take ownership of a delegate set on it, so the list is also made its
    // parent.
    m_list->setItemDelegate(new TrackProgressDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Headers, plain rows and failed rows differ in height; with uniform sizes the list would
    // apply one row's size to all.
    m_list->setUniformItemSizes(false);
    // A failed row's error wraps to the width, so a narrower list may need taller rows.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto *listArea = new QVBoxLayout;
    listArea->setContentsMargins(24, 0, 24, 16);
    listArea->addWidget(m_list);
    column->addLayout(listArea, 1);

    auto *footer = new StripBar;
    m_note = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
    footer->row()->addWidget(m_note);
    footer->row()->addStretch(1);
    m_close = new StyledButton(QString(), ButtonKind::secondary);
    m_tryAgain = new StyledButton(QStringLiteral("Try Again"), ButtonKind::primary, 28);
    footer->row()->addWidget(m_close);
    footer->row()->addWidget(m_tryAgain);
    column->addWidget(footer);

    // One button serves as Stop, Close and Done. Whatever it reads, the run is stopped before the
    // view asks to be closed.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        m_run->stop();
        emit closeRequested();
    });
    connect(m_tryAgain, &QAbstractButton::clicked, this, [this] { m_run->retry(); });
    connect(run, &TrackRun::changed, this, &TrackProgressView::follow);
    connect(run, &TrackRun::done, this, &TrackProgressView::closeRequested);
    // The widgets get their first state and the signals are connected before the run starts, so a
    // change sent from within start() is not missed.
    follow();
    run->start();
}

// Sets everything anew from the run's present state and relies on no earlier call, apart from
// remembering the row last scrolled to.
void TrackProgressView::follow()
{
    const bool finished = m_run->isFinished();
    m_caption->setText(m_run->caption());
    m_caption->setColourRole(finished ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::muted);
    m_title->setText(m_run->title());
    m_subtitle->setText(m_run->subtitle());
    m_progress->setVisible(!finished);
    const qsizetype total = qsizetype(m_run->rows().size());
    // Failures count as done too: 3 tracked and 1 failed of 10 show 4 of 10.
    const qsizetype done = m_run->trackedCount() + m_run->failedCount();
    m_bar->setProgress(done, total);
    m_bar->setAccessibleDescription(QStringLiteral("%1 of %2").arg(done).arg(total));
    m_counts->setText(m_run->counts());
    const std::optional<qsizetype> current = m_run->current();
    m_spinner->setVisible(m_run->updating());
    m_checking->setVisible(m_run->updating());
    // The name shares its place with the spinner and its text, so it shows only while the run is
    // not updating and has a current repository.
    m_currentName->setVisible(!m_run->updating() && current.has_value());
    if (current)
        m_currentName->setText(ElidedLabel::shownLine(m_run->rows()[*current].repository.full_name(), Qt::ElideMiddle));
    m_note->setText(m_run->footerNote());
    // Finished is tested first, so a finished run reads Done even if it were updating.
    m_close->setText(finished ? QStringLiteral("Done") : m_run->updating() ? QStringLiteral("Close") : QStringLiteral("Stop"));
    m_tryAgain->setVisible(finished);
    // Heights change when a row fails and shows its error.
    m_list->doItemsLayout();
    // Scrolls only when the current repository changes, so other updates leave the user's own
    // scroll position alone. It comes after the layout because the position depends on the new
    // heights.
    if (current && current != m_shownCurrent) {
        const int index = m_model->indexOfRow(*current);
        if (index >= 0)
            m_list->scrollTo(m_model->index(index), QAbstractItemView::PositionAtCenter);
    }
    // Stored even when there is none, so a repository that becomes current again after a pause is
    // scrolled to once more.
    m_shownCurrent = current;
}

#include "moc_TrackProgressView.cpp"
