/*
 * Lists owners and their repositories as flat rows with checkboxes, and paints and operates them.
 * setGroups turns the groups into entries, and the delegate reads texts and states back from the
 * model for each row it paints. A click or the space bar reaches editorEvent, which calls toggle
 * or pressGroupButton; these change the selection, repaint and report it through selectionEdited.
 * The entries point to repositories that the model does not own, so the ShownList behind them must
 * live as long as they are shown.
 */
#include "tracking/views/TrackListModel.h"

#include "tracking/CloneMap.h"
#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// Pixel measures shared by sizeHint, painting and hit testing. A change to one moves all three
// together, but the fixed offsets in paint are fitted to these heights.
constexpr int groupGap = 14;
constexpr int ownerHeight = 36;
constexpr int repositoryHeight = 50;
constexpr int inset = 12;
constexpr int box = 14;

} // namespace

TrackListModel::TrackListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TrackListModel::setGroups(std::vector<TrackChoice::Group> groups, Facts facts, QSet<RepoKey> selected)
{
    // One header row per group, then its repositories, the last of them flagged. Groups of 2 and 1
    // repositories give 5 entries: owner, repository, last repository, owner, last repository.
    std::vector<Entry> entries;
    for (qsizetype g = 0; g < qsizetype(groups.size()); ++g) {
        entries.push_back(Entry{Kind::owner, g, nullptr, false});
        const auto &repositories = groups[g].repositories;
        for (qsizetype r = 0; r < qsizetype(repositories.size()); ++r)
            entries.push_back(Entry{Kind::repository, g, repositories[r], r + 1 == qsizetype(repositories.size())});
    }
    // The same rows in the same order only repaint, so the scroll position and focus stay.
    const bool sameRows = entries.size() == m_entries.size()
                          && std::ranges::equal(entries, m_entries, [](const Entry &a, const Entry &b) {
                                 if (a.kind != b.kind || a.group != b.group)
                                     return false;
                                 // A list loaded again holds the same repositories elsewhere.
                                 return a.repository == b.repository
                                        || (a.repository && b.repository && a.repository->id() == b.repository->id());
                             });
    // Replaced in both cases: the same rows may come with new ticks, clones or counts.
    m_facts = std::move(facts);
    m_selected = std::move(selected);
    if (sameRows) {
        m_groups = std::move(groups);
        // Row by row into the same storage, so that an entry a caller holds stays valid.
        std::ranges::move(entries, m_entries.begin());
        // An empty list has no first or last row to name in the signal.
        if (!m_entries.empty())
            emit dataChanged(index(0), index(int(m_entries.size()) - 1));
        return;
    }
    beginResetModel();
    m_groups = std::move(groups);
    m_entries = std::move(entries);
    endResetModel();
}

QString TrackListModel::name(const Entry &entry) const
{
    if (entry.kind == Kind::owner)
        return ElidedLabel::shownLine(m_groups[entry.group].owner, Qt::ElideRight);
    return ElidedLabel::shownLine(entry.repository->full_name(), Qt::ElideMiddle);
}

// An owner row gets a key with an empty identifier, because it has no repository to take one from.
RepoKey TrackListModel::keyOf(const Entry &entry) const
{
    return entry.repository ? TrackChoice::keyOf(m_facts.provider, *entry.repository) : RepoKey{m_facts.provider, {}};
}

bool TrackListModel::isTracked(const Entry &entry) const
{
    return entry.kind == Kind::repository && m_facts.tracked.contains(keyOf(entry));
}

// Tracked repositories show as ticked without being in m_selected, so the selection holds just
// what the user adds.
bool TrackListModel::isChecked(const Entry &entry) const
{
    return isTracked(entry) || m_selected.contains(keyOf(entry));
}

// For repository rows alone, since an owner's entry has no repository to read. The order matters
// to paint: it colours the first chip differently and drops chips from the end when room runs out.
QStringList TrackListModel::chips(const Entry &entry) const
{
    QStringList chips{entry.repository->private_() ? QStringLiteral("Private") : QStringLiteral("Public")};
    const QString key = CloneMap::matchKey(*entry.repository);
    // An empty key stands for a repository that cannot be matched, and it must not find a clone
    // even if the map held one under that key.
    if (const auto clone = m_facts.clones.constFind(key); !key.isEmpty() && clone != m_facts.clones.cend())
        chips.append(QStringLiteral("Matches ") + *clone);
    if (isTracked(entry))
        chips.append(QStringLiteral("Tracked"));
    return chips;
}

QString TrackListModel::details(const Entry &entry) const
{
    QStringList items;
    if (!entry.repository->language().empty())
        items.append(ElidedLabel::shownLine(entry.repository->language(), Qt::ElideRight));
    // Age is measured against the time in the facts rather than the clock, so all rows of one
    // state agree. An unset time would otherwise read as 1970.
    if (entry.repository->has_updated_at()) {
        const QDateTime updated = QDateTime::fromSecsSinceEpoch(entry.repository->updated_at().seconds(), Qt::UTC);
        items.append(QStringLiteral("updated ") + relativeTime(updated, m_facts.now));
    }
    return items.join(QStringLiteral(" · "));
}

std::optional<QString> TrackListModel::pullRequestLine(const Entry &entry) const
{
    const RepoKey key = keyOf(entry);
    // The count in the tracked record goes before a separately loaded one: with 3 there and 5
    // loaded, the row says 3. With neither, paint gives the space to the name.
    if (const auto tracked = m_facts.tracked.constFind(key); tracked != m_facts.tracked.cend())
        return TrackChoice::pullRequestLine(m_facts.provider, tracked->open_pull_requests());
    if (const auto loaded = m_facts.pullRequests.constFind(key); loaded != m_facts.pullRequests.cend())
        return TrackChoice::pullRequestLine(m_facts.provider, *loaded);
    return std::nullopt;
}

std::optional<QString> TrackListModel::groupButton(qsizetype group) const
{
    return TrackChoice::groupButton(TrackChoice::selectableKeys(m_facts.provider, m_groups[group], m_facts.tracked),
                                    m_selected);
}

void TrackListModel::toggle(int row)
{
    const Entry &shown = m_entries[row];
    // editorEvent passes on every click and key press on a repository row, so tracked ones are
    // turned away here.
    if (shown.kind != Kind::repository || isTracked(shown))
        return;
    const RepoKey key = keyOf(shown);
    // remove reports whether the key was there, so one lookup both clears a tick and tells when to
    // set it.
    if (!m_selected.remove(key))
        m_selected.insert(key);
    // All rows are repainted, since the text on the group's header button depends on the selection
    // as well as the row's own checkbox does.
    emit dataChanged(index(0), index(int(m_entries.size()) - 1));
    emit selectionEdited(m_selected);
}

// Works on what the group shows: ticks on repositories hidden by the filter stay as they are. With
// 3 keys and 1 ticked the button reads "Select All 3" and ticks the other two; the next press
// finds all ticked and clears the three.
void TrackListModel::pressGroupButton(qsizetype group)
{
    const QList<RepoKey> keys = TrackChoice::selectableKeys(m_facts.provider, m_groups[group], m_facts.tracked);
    const std::optional<QString> button = TrackChoice::groupButton(keys, m_selected);
    if (!button)
        return;
    const bool clear = *button == QLatin1StringView("Clear All");
    for (const RepoKey &key : keys) {
        if (clear)
            m_selected.remove(key);
        else
            m_selected.insert(key);
    }
    emit dataChanged(index(0), index(int(m_entries.size()) - 1));
    emit selectionEdited(m_selected);
}

int TrackListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist under the invalid root index and no row has children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    const Entry &shown = m_entries[index.row()];
    switch (role) {
    case KindRole: return int(shown.kind);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return name(shown);
    case Qt::CheckStateRole:
        if (shown.kind == Kind::repository)
            return isChecked(shown) ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Entry &shown = m_entries[index.row()];
    if (shown.kind == Kind::owner)
        return Qt::ItemIsEnabled;
    // A tracked repository is left without the enabled flag, so views treat it as a row that
    // cannot be operated.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (!isTracked(shown))
        flags |= Qt::ItemIsEnabled;
    return flags;
}

TrackListDelegate::TrackListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Used by both paint and editorEvent, so the text and the area that takes the click coincide; the
// font must stay the one paint draws with. The header is the lowest 36 pixels of the rectangle: in
// a row 50 high starting at 0 it begins at 14, and the button at 23 with a height of 18.
QRect TrackListDelegate::groupButtonRect(const QRect &rect, const QString &text)
{
    const int width = QFontMetrics(MireloFont::ui(12)).horizontalAdvance(text);
    const QRect row = rect.adjusted(0, rect.height() - ownerHeight, 0, 0);
    return QRect(row.right() - inset - width, row.top() + 9, width, row.height() - 18);
}

QSize TrackListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TrackListModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const TrackListModel::Entry &shown = model->entry(index.row());
    // The gap between two cards belongs to the header below it, so the first header is 36 high and
    // later ones 50.
    if (shown.kind == TrackListModel::Kind::owner)
        return {option.rect.width(), ownerHeight + (shown.group > 0 ? groupGap : 0)};
    return {option.rect.width(), repositoryHeight};
}

void TrackListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TrackListModel *>(index.model());
    if (!model)
        return;
    const ChromeColors<QColor> &chrome = currentChrome();
    const TrackListModel::Entry &shown = model->entry(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect row = option.rect;
    // Cuts the gap off the top. QRect's bottom is its last pixel, hence the + 1: for 0 to 49 the
    // top becomes 14, which leaves 36 pixels.
    if (shown.kind == TrackListModel::Kind::owner)
        row.setTop(row.bottom() - ownerHeight + 1);
    // Each row paints its slice of the group's card: the header the rounded top, the last row the bottom.
    painter->setClipRect(row);
    const bool top = shown.kind == TrackListModel::Kind::owner;
    // Where the card goes on into a neighbouring row, its box reaches 20 pixels past the clip, so
    // the rounded corners and the border there fall outside and the slices join. The half pixels
    // put the one-pixel border on the middle of a pixel.
    const QRectF card = QRectF(row).adjusted(0.5, top ? 0.5 : -20, -0.5, shown.last ? -0.5 : 20);
    paintBox(*painter, card, 8, {top ? chrome.strip : chrome.raised, chrome.hairline, 1, false});
    const int right = row.right() - inset;

    if (top) {
        int x = row.left() + inset;
        int end = right;
        // Placed before the name, because its width decides how much room the name and the owner's
        // kind get.
        if (const std::optional<QString> button = model->groupButton(shown.group)) {
            const QRect place = groupButtonRect(option.rect, *button);
            painter->setFont(MireloFont::ui(12));
            painter->setPen(chrome.ink2);
            painter->drawText(place, Qt::AlignVCenter | Qt::AlignRight, *button);
            end = place.left() - 8;
        }
        // The owner's name leaves its button room, eliding at its end when it must.
        painter->setFont(MireloFont::mono(12.5, QFont::Medium));
        painter->setPen(chrome.ink);
        const QString owner = painter->fontMetrics().elidedText(model->name(shown), Qt::ElideRight, std::max(0, end - x));
        const int ownerWidth = painter->fontMetrics().horizontalAdvance(owner);
        painter->drawText(QRect(x, row.top(), ownerWidth + 1, row.height()), Qt::AlignVCenter, owner);
        x += ownerWidth + 8;
        painter->setFont(MireloFont::ui(12));
        painter->setPen(chrome.muted);
        const QString kind = painter->fontMetrics().elidedText(TrackChoice::ownerKind(model->facts().provider),
                                                               Qt::ElideRight, std::max(0, end - x));
        // Takes what the name has left over; once that is nothing, the width is held at 0 rather
        // than going negative.
        painter->drawText(QRect(x, row.top(), std::max(0, end - x), row.height()), Qt::AlignVCenter, kind);
        painter->restore();
        return;
    }

    // The last row has the card's own bottom border in this place.
    if (!shown.last) {
        painter->setPen(QPen(chrome.hairline, 1));
        painter->drawLine(QPointF(row.left() + inset, row.bottom() + 0.5), QPointF(row.right() - inset, row.bottom() + 0.5));
    }
    // The checkbox: filled and ticked when on, faded when the repository is tracked and cannot change.
    const bool tracked = model->isTracked(shown);
    const bool checked = model->isChecked(shown);
    const QRectF tick(row.left() + inset, row.center().y() - box / 2.0, box, box);
    // Applies to the box and the tick mark alike, and is set back to 1 before the texts are drawn.
    painter->setOpacity(tracked ? 0.5 : 1);
    paintBox(*painter, tick, 4, {checked ? chrome.ink : chrome.surface, checked ? chrome.ink : chrome.control, 1, false});
    if (checked) {
        QPainterPath mark;
        mark.moveTo(tick.left() + 3.5, tick.center().y());
        mark.lineTo(tick.left() + 6, tick.bottom() - 4);
        mark.lineTo(tick.right() - 3.5, tick.top() + 4);
        painter->setPen(QPen(chrome.surface, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(mark);
    }
    painter->setOpacity(1);

    int x = int(tick.right()) + 10;
    int end = right;
    // Drawn first at the right edge, so that name, chips and details all end 10 pixels before it.
    if (const std::optional<QString> line = model->pullRequestLine(shown)) {
        painter->setFont(MireloFont::ui(12));
        const int width = painter->fontMetrics().horizontalAdvance(*line);
        painter->setPen(chrome.muted);
        painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignVCenter | Qt::AlignRight, *line);
        end = right - width - 10;
    }
    const QString details = model->details(shown);
    // The name's line is 20 high. Alone it is centred in the row; with details it starts at 6 and
    // the details at 29, ending at 45 of the row's 50 pixels.
    const int firstLine = details.isEmpty() ? row.center().y() - 10 : row.top() + 6;
    painter->setFont(MireloFont::mono(12));
    painter->setPen(chrome.ink);
    const QString name = painter->fontMetrics().elidedText(model->name(shown), Qt::ElideMiddle, std::max(0, end - x));
    const int nameWidth = painter->fontMetrics().horizontalAdvance(name);
    painter->drawText(QRect(x, firstLine, nameWidth + 1, 20), Qt::AlignVCenter, name);
    int chipX = x + nameWidth + 8;
    const QFont chipText = chipFont(false);
    const QStringList chips = model->chips(shown);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const int width = QFontMetrics(chipText).horizontalAdvance(chips[i]) + 12;
        // Stops at the first chip that does not fit, even if a later one is narrower, so chips
        // disappear from the end of the list. With the end at 300, a chip of 60 at 250 would reach
        // 310 and is left out.
        if (chipX + width > end)
            break;
        // The first chip is always Private or Public and takes the neutral look; the clone and
        // tracked chips after it share the other.
        const ChipStyle &look = i == 0 ? chrome.chips.context : chrome.chips.ok;
        paintChip(*painter, QRectF(chipX, firstLine + 0.5, width, 19), chips[i], chipText, look);
        chipX += width + 8;
    }
    if (!details.isEmpty()) {
        painter->setFont(MireloFont::ui(12));
        painter->setPen(chrome.muted);
        painter->drawText(QRect(x, firstLine + 23, std::max(0, end - x), 16), Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(details, Qt::ElideRight, std::max(0, end - x)));
    }
    painter->restore();
}

// Returns true for what it has handled, so the view does nothing further with it. Other events,
// other mouse buttons and other models get false.
bool TrackListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    auto *list = qobject_cast<TrackListModel *>(model);
    if (!list || !index.isValid())
        return false;
    const TrackListModel::Entry &shown = list->entry(index.row());
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (shown.kind == TrackListModel::Kind::owner) {
            const std::optional<QString> button = list->groupButton(shown.group);
            // option.rect is the whole row including the gap, the same rectangle paint passes, and
            // groupButtonRect relies on that.
            if (button && groupButtonRect(option.rect, *button).contains(mouse->position().toPoint()))
                list->pressGroupButton(shown.group);
            // A click on a header beside its button is used up without effect.
            return true;
        }
        // The whole row acts as the checkbox, not just the drawn square.
        list->toggle(index.row());
        return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        // The keyboard has no position to test, so space on a header presses its button directly;
        // pressGroupButton does nothing when the group has none.
        if (shown.kind == TrackListModel::Kind::owner)
            list->pressGroupButton(shown.group);
        else
            list->toggle(index.row());
        return true;
    }
    return false;
}

#include "moc_TrackListModel.cpp"
