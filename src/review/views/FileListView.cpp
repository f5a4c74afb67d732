#include "review/views/FileListView.h"

#include "review/views/FileListRows.h"
#include "ui/FileTypeBadge.h"
#include "ui/FocusRing.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kInset = 6;
constexpr qreal kRowGap = 1;
constexpr qreal kPadX = 7;
constexpr qreal kPadY = 6;
constexpr qreal kLineGap = 3;
constexpr qreal kNameLine = 18;
constexpr qreal kSmallLine = 15;
constexpr qreal kChipLine = 19;
constexpr qreal kIndent = 40;

const FileChange *fileAt(const ReviewSession *session, int index)
{
    if (!session || index < 0 || index >= session->review().files.size())
        return nullptr;
    return &session->review().files[index];
}

qreal rowHeight(const ReviewSession &session, const FileChange &file)
{
    qreal height = 2 * kPadY + kNameLine;
    if (!file.folder().isEmpty())
        height += kLineGap + kSmallLine;
    if (FileListRows::note(session, file))
        height += kLineGap + kChipLine;
    if (!file.notAnalyzedReason)
        height += kLineGap + kSmallLine;
    return height;
}

// The filter's frame: the field colour in a rounded box with the magnifying glass before the text.
class FilterFrame : public QWidget
{
public:
    FilterFrame(QLineEdit *field, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(28);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8 + 11 + 6, 0, 8, 0);
        row->addWidget(field);
        followTheme(this);
        m_field = field;
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, rect(), 6, {currentChrome().field, currentChrome().controlBorder});
        paintSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(8, (height() - 11) / 2.0, 11, 11),
                    currentChrome().muted);
        paintFocusRing(painter, m_field, QRectF(rect()), 6);
    }

private:
    QLineEdit *m_field = nullptr;
};

} // namespace

FileRowsView::FileRowsView(ReviewSession *session, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_session(session)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    setFocusPolicy(Qt::StrongFocus);
    followTheme(this);
    enableAccessibleRows();
    // Named once the rows' interface is in place: naming it asks for its interface.
    setAccessibleName(QStringLiteral("Changed files"));
    connect(session, &ReviewSession::reviewChanged, this, &FileRowsView::relayout);
    connect(session, &ReviewSession::marksChanged, this, &FileRowsView::relayout);
    connect(session, &ReviewSession::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(session, &ReviewSession::selectionChanged, this, [this] { announceAccessibleRow(this); });
    relayout();
}

QRectF FileRowsView::rowBox(int row) const
{
    return QRectF(kInset, m_tops[size_t(row)] - verticalScrollBar()->value(), viewport()->width() - 2 * kInset,
                  m_tops[size_t(row) + 1] - m_tops[size_t(row)] - kRowGap);
}

QString FileRowsView::accessibleRowName(int row) const
{
    const FileChange *file = row >= 0 && row < m_shown.size() ? fileAt(m_session, m_shown[row]) : nullptr;
    if (!file)
        return {};
    QString name = file->path + QStringLiteral(", ") + FileListRows::markLabel(*m_session, *file);
    if (file->additions + file->deletions >= 1)
        name += QStringLiteral(", %1 added, %2 removed").arg(file->additions).arg(file->deletions);
    return name;
}

QRect FileRowsView::accessibleRowRect(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    const QRect box = rowBox(row).toRect().intersected(viewport()->rect());
    return box.isEmpty() ? QRect() : box.translated(viewport()->pos());
}

int FileRowsView::accessibleCurrentRow() const
{
    if (!m_session || !m_session->selectedFileID())
        return -1;
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        if (fileAt(m_session, m_shown[i])->path == *m_session->selectedFileID())
            return int(i);
    return -1;
}

void FileRowsView::selectRow(int row)
{
    if (!m_session || row < 0 || row >= m_shown.size())
        return;
    const FileChange *file = fileAt(m_session, m_shown[row]);
    m_session->select(file->path, file->blocks.isEmpty() ? std::nullopt : std::optional(file->blocks.first().id));
    const QRectF box = rowBox(row);
    QScrollBar *bar = verticalScrollBar();
    if (box.top() < 0)
        bar->setValue(bar->value() + int(std::floor(box.top())));
    else if (box.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(box.bottom())) - viewport()->height());
}

void FileRowsView::keyPressEvent(QKeyEvent *event)
{
    const int current = accessibleCurrentRow();
    const int last = int(m_shown.size()) - 1;
    int row = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        row = current < 0 ? 0 : std::min(current + 1, last);
        break;
    case Qt::Key_Up:
        row = current < 0 ? last : std::max(current - 1, 0);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = last;
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    if (event->modifiers() & ~Qt::KeypadModifier)
        return QAbstractScrollArea::keyPressEvent(event);
    if (row != current)
        selectRow(row);
    event->accept();
}

void FileRowsView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    announceAccessibleRow(this);
}

void FileRowsView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void FileRowsView::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    relayout();
}

void FileRowsView::relayout()
{
    m_shown = m_session ? FileListRows::visibleFiles(m_session->review(), m_filter) : QList<int>{};
    m_tops.assign(size_t(m_shown.size()) + 1, 0);
    double top = 0;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        m_tops[size_t(i)] = top;
        top += rowHeight(*m_session, *fileAt(m_session, m_shown[i])) + kRowGap;
    }
    m_tops[size_t(m_shown.size())] = top;
    updateScrollBars();
    viewport()->update();
    announceAccessibleRowsReset(this);
}

void FileRowsView::updateScrollBars()
{
    const double content = m_tops.back() + 10;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
}

int FileRowsView::rowAt(qreal contentY) const
{
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), double(contentY));
    return int(after - m_tops.begin()) - 1;
}

std::optional<QRect> FileRowsView::rowRect(const QString &path) const
{
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (fileAt(m_session, m_shown[i])->path == path)
            return QRectF(kInset, m_tops[size_t(i)] - verticalScrollBar()->value(), viewport()->width() - 2 * kInset,
                          m_tops[size_t(i) + 1] - m_tops[size_t(i)] - kRowGap)
                .toRect();
    }
    return std::nullopt;
}

void FileRowsView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const double scrollY = verticalScrollBar()->value();
    for (int i = std::max(0, rowAt(scrollY)); i < m_shown.size(); ++i) {
        const double top = m_tops[size_t(i)] - scrollY;
        if (top >= viewport()->height())
            break;
        const QRectF rect(kInset, top, viewport()->width() - 2 * kInset, m_tops[size_t(i) + 1] - m_tops[size_t(i)] - kRowGap);
        paintRow(painter, *fileAt(m_session, m_shown[i]), rect);
    }
    // The ring goes round the row the arrows move, or round the list when no shown row is chosen.
    const int current = accessibleCurrentRow();
    paintFocusRing(painter, this, current >= 0 ? rowBox(current) : QRectF(viewport()->rect()), 6);
}

void FileRowsView::paintRow(QPainter &painter, const FileChange &file, const QRectF &rect)
{
    const ChromeColors<QColor> &c = currentChrome();
    const bool selected = m_session->selectedFileID() == file.path;
    if (selected)
        paintBox(painter, rect, 6, {c.selection});
    const QRectF inner = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    qreal y = inner.top();
    const qreal mid = y + kNameLine / 2;

    // The read mark.
    if (m_session->readFiles().contains(file.path)) {
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(inner.left() + 1, mid - 5, 10, 10), c.good);
    } else {
        paintBox(painter, QRectF(inner.left(), mid - 6, 12, 12), 3,
                 {Qt::transparent, c.control, 1.5, file.notAnalyzedReason.has_value()});
    }
    // The kind badge.
    const QRectF badge(inner.left() + 18, mid - 7, 16, 14);
    if (const std::optional<FileTypeStyle> style = fileTypeStyle(pathExtension(file.path))) {
        paintBox(painter, badge, 3, {QColor::fromRgb(style->color)});
        painter.setFont(MireloFont::ui(style->label.size() < 3 ? 7.5 : 6.5, QFont::Bold));
        painter.setPen(style->darkText ? QColor(0, 0, 0, int(0.85 * 255)) : QColor(Qt::white));
        painter.drawText(badge, Qt::AlignCenter, style->label);
    } else {
        paintSymbol(painter, QStringLiteral("doc"), badge.adjusted(2.5, 1.5, -2.5, -1.5), c.muted);
    }
    // The counts, at the trailing end; the name takes what is left.
    qreal right = inner.right();
    const QFont countFont = MireloFont::mono(11, QFont::Medium);
    const QFontMetricsF countMetrics(countFont);
    if (file.additions + file.deletions >= 1) {
        const QString removed = QStringLiteral("\u2212") + QString::number(file.deletions);
        const QString added = QStringLiteral("+") + QString::number(file.additions);
        painter.setFont(countFont);
        const qreal removedW = countMetrics.horizontalAdvance(removed);
        painter.setPen(c.removedRule);
        painter.drawText(QRectF(right - removedW, y, removedW + 1, kNameLine), Qt::AlignVCenter | Qt::AlignLeft, removed);
        right -= removedW + 6;
        const qreal addedW = countMetrics.horizontalAdvance(added);
        painter.setPen(c.addedRule);
        painter.drawText(QRectF(right - addedW, y, addedW + 1, kNameLine), Qt::AlignVCenter | Qt::AlignLeft, added);
        right -= addedW + 4;
    }
    const QFont nameFont = MireloFont::ui(13, selected ? QFont::Medium : QFont::Normal);
    painter.setFont(nameFont);
    painter.setPen(c.ink);
    const qreal nameX = inner.left() + kIndent;
    const QString name = file.path.toString().section(QLatin1Char('/'), -1);
    painter.drawText(QRectF(nameX, y, std::max<qreal>(0, right - nameX), kNameLine), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(nameFont).elidedText(name, Qt::ElideMiddle, std::max<qreal>(0, right - nameX)));
    y += kNameLine;

    const qreal width = inner.right() - nameX;
    if (const QString folder = file.folder(); !folder.isEmpty()) {
        y += kLineGap;
        painter.setFont(countFont);
        painter.setPen(c.muted);
        painter.drawText(QRectF(nameX, y, width, kSmallLine), Qt::AlignVCenter | Qt::AlignLeft,
                         countMetrics.elidedText(folder, Qt::ElideLeft, width));
        y += kSmallLine;
    }
    if (const std::optional<QString> note = FileListRows::note(*m_session, file)) {
        y += kLineGap;
        const QFont chipFont = MireloFont::ui(10.5, QFont::DemiBold);
        const QString shown = QFontMetricsF(chipFont).elidedText(*note, Qt::ElideRight, std::max<qreal>(0, width - 12));
        const qreal chipW = std::min(width, QFontMetricsF(chipFont).horizontalAdvance(shown) + 12);
        const ChipStyle &style = c.chips.context;
        const QRectF chip(nameX, y, chipW, kChipLine);
        paintBox(painter, chip, 4, {style.background, style.border, 1, style.dashed});
        painter.setFont(chipFont);
        painter.setPen(style.foreground);
        painter.drawText(chip, Qt::AlignCenter, shown);
        y += kChipLine;
    }
    if (const std::optional<QString> counts = FileListRows::blockCounts(m_session->review(), file)) {
        y += kLineGap;
        painter.setFont(MireloFont::medium11());
        painter.setPen(c.muted);
        painter.drawText(QRectF(nameX, y, width, kSmallLine), Qt::AlignVCenter | Qt::AlignLeft, *counts);
    }
}

void FileRowsView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void FileRowsView::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool FileRowsView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !m_session)
        return QAbstractScrollArea::viewportEvent(event);
    // The read mark says what it stands for; the rest of the row gives the whole path, which the
    // row may shorten.
    auto *help = static_cast<QHelpEvent *>(event);
    const int row = rowAt(help->pos().y() + verticalScrollBar()->value());
    if (row < 0 || row >= m_shown.size()) {
        QToolTip::hideText();
        return true;
    }
    const FileChange &file = *fileAt(m_session, m_shown[row]);
    const bool onMark = help->pos().x() < kInset + kPadX + 14;
    QToolTip::showText(help->globalPos(), onMark ? FileListRows::markLabel(*m_session, file) : plainToolTip(file.path),
                       viewport());
    return true;
}

void FileRowsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_session)
        return;
    const int row = rowAt(event->position().y() + verticalScrollBar()->value());
    if (row < 0 || row >= m_shown.size())
        return;
    const FileChange *file = fileAt(m_session, m_shown[row]);
    m_session->select(file->path, file->blocks.isEmpty() ? std::nullopt : std::optional(file->blocks.first().id));
}

void FileRowsView::contextMenuEvent(QContextMenuEvent *event)
{
    const int row = rowAt(event->pos().y() + verticalScrollBar()->value());
    if (!m_session || row < 0 || row >= m_shown.size())
        return;
    const QString path = fileAt(m_session, m_shown[row])->path;
    QMenu menu(this);
    const bool read = m_session->readFiles().contains(path);
    menu.addAction(read ? QStringLiteral("Mark as Not Read") : QStringLiteral("Mark as Read"), this, [this, path] {
        for (const FileChange &file : m_session->review().files) {
            if (file.path == path) {
                m_session->toggleRead(file);
                return;
            }
        }
    });
    menu.addAction(QStringLiteral("Copy Path"), this, [path] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(path);
    });
    styleMenu(&menu);
    menu.exec(event->globalPos());
}

FileListView::FileListView(ReviewSession *session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_filter(new QLineEdit(this))
    , m_summary(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this))
    , m_progress(new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this))
    , m_rows(new FileRowsView(session, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(8, 0, 8, 6);
    header->setSpacing(8);
    m_filter->setPlaceholderText(QStringLiteral("Filter files"));
    m_filter->setAccessibleName(QStringLiteral("Filter files"));
    m_filter->setFrame(false);
    m_filter->setFont(MireloFont::ui(12.5));
    m_filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_filter->setStyleSheet(QStringLiteral("background: transparent;"));
    header->addWidget(new FilterFrame(m_filter, this));
    auto *summary = new QHBoxLayout;
    summary->setContentsMargins(4, 0, 4, 0);
    summary->setSpacing(4);
    summary->addWidget(m_summary);
    summary->addStretch(1);
    summary->addWidget(m_progress);
    header->addLayout(summary);
    column->addLayout(header);
    column->addWidget(m_rows, 1);
    connect(m_filter, &QLineEdit::textChanged, m_rows, &FileRowsView::setFilter);
    connect(session, &ReviewSession::reviewChanged, this, &FileListView::followSession);
    connect(session, &ReviewSession::marksChanged, this, &FileListView::followSession);
    followSession();
}

QString FileListView::summaryText() const
{
    return m_summary->text();
}

QString FileListView::progressText() const
{
    return m_progress->text();
}

void FileListView::followSession()
{
    if (!m_session)
        return;
    m_summary->setText(FileListRows::summary(m_session->review()));
    m_progress->setText(FileListRows::progress(*m_session));
}

#include "moc_FileListView.cpp"
