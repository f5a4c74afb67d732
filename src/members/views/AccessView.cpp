#include "members/views/AccessView.h"

#include "account/AccountStore.h"
#include "core/Timetable.h"
#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersStore.h"
#include "members/views/MemberMarks.h"
#include "ui/AccessibleRows.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/EnclosingScrollArea.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "ui/WhileShown.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace v1 = mirelo::v1;

namespace {

std::optional<QString> accountWorkspace(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

std::function<ChipStyle()> chipLook(AccessChipKind kind)
{
    return [kind] {
        const auto &chips = currentChrome().chips;
        switch (kind) {
        case AccessChipKind::ok: return chips.ok;
        case AccessChipKind::none: return chips.none;
        case AccessChipKind::mechanical: break;
        }
        return chips.mechanical;
    };
}

Chip *accessChip(const AccessChipText &chip)
{
    return new Chip(chip.text, chipLook(chip.kind), false);
}

QWidget *rule()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, currentChrome().hairline);
    line->setPalette(palette);
    return line;
}

// Each row's texts shaped once and then only drawn: a scroll paints the same rows a line lower, and
// shaping them again each frame cost more than the rest of the page together. The texts are kept while
// the rows, the width and the fonts stay, for a few screenfuls of rows at most.
template<typename Texts>
class ShapedRows
{
public:
    // Forgets the rows at each change of `model`, for as long as `owner` lives.
    ShapedRows(QAbstractItemModel *model, QObject *owner)
    {
        const auto forget = [this] { m_rows.clear(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, owner, forget);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, owner, forget);
        QObject::connect(model, &QAbstractItemModel::dataChanged, owner, forget);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, owner, forget);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, owner, forget);
    }

    // The texts of `row` as `make` shapes them for `width` and `fonts`.
    template<typename Make>
    const Texts &at(int row, int width, const QFont &fonts, Make make)
    {
        if (width != m_width || fonts != m_fonts || m_rows.size() >= limit) {
            m_rows.clear();
            m_width = width;
            m_fonts = fonts;
        }
        auto found = m_rows.find(row);
        if (found == m_rows.end())
            found = m_rows.emplace(row, make()).first;
        return found->second;
    }

private:
    static constexpr size_t limit = 512;
    std::unordered_map<int, Texts> m_rows;
    int m_width = -1;
    QFont m_fonts;
};

QStaticText shaped(const QString &text, const QFont &font, qreal wrapWidth = -1)
{
    QStaticText shown(text);
    // Outside text: never read as markup.
    shown.setTextFormat(Qt::PlainText);
    shown.setTextWidth(wrapWidth);
    shown.prepare(QTransform(), font);
    return shown;
}

// Two lines per row, the title over its counts, as the member and repository lists show them.
class AccessRowDelegate : public QStyledItemDelegate
{
public:
    explicit AccessRowDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_rows(view->model(), this)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {250, 44}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ChromeColors<QColor> &chrome = currentChrome();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(6, 2, -6, -2);
        if (option.state & QStyle::State_Selected)
            paintBox(*painter, box, 6, BoxLook{chrome.selection});
        else if (option.state & QStyle::State_MouseOver)
            paintBox(*painter, box, 6, BoxLook{chrome.hover});
        const QRect text = option.rect.adjusted(16, 5, -12, -5);
        const bool mono = index.data(AccessListModel::MonospacedRole).toBool();
        const QFont titleFont = mono ? MireloFont::mono(12) : MireloFont::ui(13);
        const QFont detailFont = MireloFont::ui(12);
        const Texts &texts = m_rows.at(index.row(), text.width(), titleFont, [&] {
            const QString whole = index.data(Qt::DisplayRole).toString();
            QStaticText title = shaped(whole, titleFont);
            // Most titles fit: only one that does not is shaped a second time, cut.
            if (title.size().width() > text.width())
                title = shaped(QFontMetrics(titleFont).elidedText(whole, mono ? Qt::ElideMiddle : Qt::ElideRight, text.width()),
                               titleFont);
            return Texts{title, shaped(index.data(AccessListModel::DetailRole).toString(), detailFont)};
        });
        painter->setFont(titleFont);
        painter->setPen(chrome.ink);
        painter->drawStaticText(text.topLeft(), texts.title);
        painter->setFont(detailFont);
        painter->setPen(chrome.muted);
        painter->drawStaticText(QPointF(text.left(), QRectF(text).bottom() - texts.detail.size().height()), texts.detail);
        painter->restore();
    }

private:
    struct Texts
    {
        QStaticText title;
        QStaticText detail;
    };

    mutable ShapedRows<Texts> m_rows;
};

// The detail pane's lines: a repository or a member, the chip of the cell, the reason and when it was
// checked.
class AccessDetailModel : public QAbstractListModel
{
public:
    struct Line
    {
        QString label;
        bool mono = false;
        AccessChipText chip;
        QString reason;
        QString checked;
    };

    AccessDetailModel(std::vector<Line> lines, QObject *parent)
        : QAbstractListModel(parent)
        , m_lines(std::move(lines))
    {
    }

    const Line &line(int row) const { return m_lines[size_t(row)]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_lines.size()); }

    // The line's four texts, "name | chip | reason | checked".
    QString summary(int row) const
    {
        const Line &shown = line(row);
        return QStringList{shown.label, shown.chip.text, shown.reason, shown.checked}.join(QStringLiteral(" | "));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_lines.size()))
            return {};
        const Line &shown = m_lines[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return shown.label;
        if (role == Qt::AccessibleTextRole)
            return QStringList{shown.label, shown.chip.text, shown.reason, shown.checked}.join(QStringLiteral(", "));
        return {};
    }

private:
    std::vector<Line> m_lines;
};

// The reasons and check times of a detail's lines, each distinct text made once and shared by every
// line that shows it: a member's reasons repeat over the thousands of repositories they read ("Through
// GitHub account @bob"), and one check of a provider dates all its cells alike.
class DetailPhrases
{
public:
    explicit DetailPhrases(QDateTime now)
        : m_now(std::move(now))
    {
    }

    QString reason(const v1::AccessRow *row, const AccessPerson &person)
    {
        // A loss tells its own time, and no reason is given only for a cell not checked.
        if (!row || (row->state() == v1::ACCESS_STATE_NONE && row->lost() && row->has_changed_at()))
            return AccessTexts::reasonText(row, person, m_now);
        const ReasonKey key{&person, int(row->state()), int(row->provider()), row->login()};
        auto found = m_reasons.constFind(key);
        if (found == m_reasons.cend())
            found = m_reasons.insert(key, AccessTexts::reasonText(row, person, m_now));
        return *found;
    }

    QString checked(const v1::AccessRow *row)
    {
        if (!row || !row->has_checked_at())
            return QStringLiteral("—");
        const QDateTime moment = AccessTexts::moment(row->checked_at());
        const qint64 key = moment.toMSecsSinceEpoch();
        auto found = m_checked.constFind(key);
        if (found == m_checked.cend())
            found = m_checked.insert(key, MemberRules::relativePhrase(moment, m_now));
        return *found;
    }

private:
    // The login is the row's own, which outlives the phrases: they are made while the page is built.
    struct ReasonKey
    {
        const AccessPerson *person;
        int state;
        int provider;
        std::string_view login;
        bool operator==(const ReasonKey &) const = default;
        friend size_t qHash(const ReasonKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.person, key.state, key.provider, QByteArrayView(key.login.data(), qsizetype(key.login.size())));
        }
    };

    QDateTime m_now;
    QHash<ReasonKey, QString> m_reasons;
    QHash<qint64, QString> m_checked;
};

// The detail's lines, whose reasons wrap to the list's width. Measuring a line means laying its reason
// out, and a workspace's repositories can be thousands of lines: the list lays them out again when its
// width changes, once for any number of changes before it is next read or drawn, and never for a change
// of its height alone, which leaves every line as high as it was.
class AccessDetailRows : public QListView
{
public:
    // Called after the lines were laid out to another height in all.
    void setHeightChanged(std::function<void()> changed) { m_heightChanged = std::move(changed); }

    // The height of all the lines, laid out first at the list's width if that changed since. A list whose
    // resize is still to be delivered, as one not yet shown, has not got its width yet: it gives the height
    // it had, and tells the new one once it laid its lines out.
    int wholeHeight()
    {
        if (!testAttribute(Qt::WA_PendingResizeEvent))
            executeDelayedItemsLayout();
        return m_height + 2 * frameWidth();
    }

    void doItemsLayout() override
    {
        QListView::doItemsLayout();
        m_laidOutWidth = viewport()->width();
        if (const int height = contentsSize().height(); height != m_height) {
            m_height = height;
            if (m_heightChanged)
                m_heightChanged();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        if (viewport()->width() != m_laidOutWidth)
            scheduleDelayedItemsLayout();
    }

private:
    std::function<void()> m_heightChanged;
    int m_laidOutWidth = -1;
    int m_height = 0;
};

// A line of the detail pane in four columns, a hairline above it; the reason wraps and sets the height.
// Where the reason's column would be too narrow to read, the reason goes under the rest at the whole width.
class AccessDetailDelegate : public QStyledItemDelegate
{
public:
    static constexpr int inset = 16;
    static constexpr int padding = 8;
    static constexpr int gap = 16;
    static constexpr int firstWidth = 240;
    static constexpr int chipWidth = 100;
    static constexpr int checkedWidth = 110;
    static constexpr int reasonLeast = 200;
    static constexpr int lineGap = 4;
    static constexpr int chipHeight = 19;

    struct Columns
    {
        int first;
        int reason;
        bool reasonUnder;
    };

    static Columns columns(int width)
    {
        const int beside = width - 2 * inset - firstWidth - chipWidth - checkedWidth - 3 * gap;
        if (beside >= reasonLeast)
            return {firstWidth, beside, false};
        return {std::max(40, width - 2 * inset - chipWidth - checkedWidth - 2 * gap), std::max(40, width - 2 * inset), true};
    }

    explicit AccessDetailDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
        , m_rows(view->model(), this)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const AccessDetailModel::Line &shown = lineOf(index);
        const int width = m_view->viewport()->width();
        const Columns placed = columns(width);
        const int reason = reasonHeight(shown.reason, placed.reason);
        const int first = std::max(QFontMetrics(firstFont(shown.mono)).height(), chipHeight);
        const int body = placed.reasonUnder ? first + lineGap + reason : std::max(first, reason);
        return {width, 1 + padding + body + padding};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const AccessDetailModel::Line &shown = lineOf(index);
        const ChromeColors<QColor> &chrome = currentChrome();
        painter->save();
        painter->fillRect(QRect(option.rect.left() + inset, option.rect.top(), option.rect.width() - 2 * inset, 1), chrome.hairline);
        const QRect inside = option.rect.adjusted(inset, 1 + padding, -inset, -padding);
        int x = inside.left();
        const QFont first = firstFont(shown.mono);
        const QFont &small = MireloFont::regular12();
        const Columns placed = columns(option.rect.width());
        const Texts &texts = m_rows.at(index.row(), option.rect.width(), first, [&] {
            return Texts{shaped(QFontMetrics(first).elidedText(shown.label, Qt::ElideMiddle, placed.first), first),
                         shaped(shown.reason, small, placed.reason), shaped(shown.checked, small)};
        });
        painter->setFont(first);
        painter->setPen(chrome.ink);
        painter->drawStaticText(QPoint(x, inside.top()), texts.label);
        x += placed.first + gap;
        const QFont chipText = chipFont(false);
        const int chipW = std::min(chipWidth, QFontMetrics(chipText).horizontalAdvance(shown.chip.text) + 12);
        paintChip(*painter, QRectF(x, inside.top(), chipW, chipHeight), shown.chip.text, chipText, chipLook(shown.chip.kind)());
        x += chipWidth + gap;
        painter->setFont(small);
        painter->setPen(chrome.ink2);
        if (placed.reasonUnder) {
            const int firstLine = std::max(QFontMetrics(first).height(), chipHeight);
            painter->drawStaticText(QPoint(inside.left(), inside.top() + firstLine + lineGap), texts.reason);
        } else {
            painter->drawStaticText(QPoint(x, inside.top()), texts.reason);
            x += placed.reason + gap;
        }
        painter->setPen(chrome.muted);
        painter->drawStaticText(QPoint(x, inside.top()), texts.checked);
        painter->restore();
    }

private:
    static QFont firstFont(bool mono) { return mono ? MireloFont::mono(12) : MireloFont::regular13(); }

    // The height of `reason` wrapped to `width`. A member's reasons repeat over the repositories they
    // read ("Through GitHub account @bob"), so each text is laid out once for a width, not once for each
    // of thousands of lines.
    int reasonHeight(const QString &reason, int width) const
    {
        const QFont &font = MireloFont::regular12();
        if (width != m_reasonWidth || font != m_reasonFont) {
            m_reasonHeights.clear();
            m_reasonWidth = width;
            m_reasonFont = font;
        }
        auto found = m_reasonHeights.constFind(reason);
        if (found == m_reasonHeights.cend())
            found = m_reasonHeights.insert(
                reason, QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, reason).height());
        return *found;
    }

    static const AccessDetailModel::Line &lineOf(const QModelIndex &index)
    {
        return static_cast<const AccessDetailModel *>(index.model())->line(index.row());
    }

    struct Texts
    {
        QStaticText label;
        QStaticText reason;
        QStaticText checked;
    };

    QListView *m_view;
    mutable ShapedRows<Texts> m_rows;
    mutable QHash<QString, int> m_reasonHeights;
    mutable int m_reasonWidth = -1;
    mutable QFont m_reasonFont;
};

// The headings over the detail's columns, placed where its rows place them at the rows' width. Its least
// width is that of the four columns, which the panes read to choose between side by side and stacked.
class AccessDetailHeader : public QWidget
{
public:
    AccessDetailHeader(const QString &first, QListView *rows)
        : m_rows(rows)
    {
        const QFont headingFont = MireloFont::ui(11, QFont::DemiBold);
        const auto cell = [&](const QString &text) {
            auto *label = plainThemedLabel(text, headingFont, &ChromeColors<QColor>::muted);
            label->setParent(this);
            return label;
        };
        m_first = cell(first);
        m_access = cell(QStringLiteral("Access"));
        m_reason = cell(QStringLiteral("Reason"));
        m_checked = cell(QStringLiteral("Checked"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        rows->viewport()->installEventFilter(this);
    }

    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override
    {
        using D = AccessDetailDelegate;
        return {2 * D::inset + D::firstWidth + D::chipWidth + m_reason->sizeHint().width() + D::checkedWidth + 3 * D::gap,
                m_first->sizeHint().height() + 2 * D::padding};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        using D = AccessDetailDelegate;
        const D::Columns placed = D::columns(m_rows->viewport()->width());
        const int height = m_first->sizeHint().height();
        int x = D::inset;
        const auto put = [&](QLabel *label, int width) {
            label->setGeometry(x, D::padding, width, height);
            x += width + D::gap;
        };
        put(m_first, placed.first);
        put(m_access, D::chipWidth);
        m_reason->setVisible(!placed.reasonUnder);
        if (!placed.reasonUnder)
            put(m_reason, placed.reason);
        put(m_checked, D::checkedWidth);
    }

    QListView *m_rows;
    QLabel *m_first;
    QLabel *m_access;
    QLabel *m_reason;
    QLabel *m_checked;
};

// The list of people or repositories as a screen reader reads it: row by row, the current row focused
// only while the list has the focus, since only then do the keys walk it; chosen all the same.
class AccessListView : public QListView, public AccessibleRows
{
public:
    AccessListView() { enableAccessibleRows(); }

    int accessibleRowCount() const override { return model() ? model()->rowCount() : 0; }
    QString accessibleRowName(int row) const override
    {
        return model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
    }
    QRect accessibleRowRect(int row) const override
    {
        const QRect box = visualRect(model()->index(row, 0)).intersected(viewport()->rect());
        return box.isEmpty() ? QRect() : box.translated(viewport()->pos());
    }
    int accessibleCurrentRow() const override { return currentIndex().isValid() ? currentIndex().row() : -1; }
};

// The list beside the detail where the page has room for both, else the list over the detail: a narrow
// page keeps to its width instead of scrolling sideways. Its least width is the stacked one, so that the
// page around it can get that narrow; side by side is chosen once the width allows it. Stacked, the two
// lists take the height of all their rows and the page scrolls as a whole: a list that scrolled by
// itself inside a page that scrolls would show two scroll bars, and the wheel would move one or the
// other by where the pointer is.
class AccessPanes : public QWidget
{
public:
    static constexpr int listWidth = 250;

    AccessPanes(QListView *list, QWidget *divider, QWidget *detail)
        : m_list(list)
        , m_divider(divider)
        , m_detail(detail)
        , m_detailRows(dynamic_cast<AccessDetailRows *>(detail->findChild<QListView *>(QStringLiteral("accessDetail"))))
        , m_row(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(0);
        m_row->addWidget(list);
        m_row->addWidget(divider);
        m_row->addWidget(detail, 1);
        followDetailRows();
        arrange(true);
    }

    // Shows `detail` in place of the one shown, as another member or repository is chosen: the list stays
    // as it is, where it was scrolled to and with the focus if it had it.
    void setDetail(QWidget *detail)
    {
        m_row->removeWidget(m_detail);
        // Out of the tree at once, so that nothing finds the old lines before they are deleted.
        m_detail->hide();
        m_detail->setParent(nullptr);
        m_detail->deleteLater();
        m_detail = detail;
        m_detailRows = dynamic_cast<AccessDetailRows *>(detail->findChild<QListView *>(QStringLiteral("accessDetail")));
        m_row->addWidget(detail, 1);
        followDetailRows();
        const QScopedValueRollback arranging(m_arranging, true);
        arrange(sideBySide());
        if (!sideBySide()) {
            m_row->activate();
            fitRows();
        }
        m_row->activate();
        // Side by side in a low area, the new lines too show whole.
        if (sideBySide())
            followRoom();
    }

    QSize minimumSizeHint() const override
    {
        const QSize detail = m_detail->minimumSizeHint();
        const int width = std::max(detail.width(), m_list->minimumSizeHint().width());
        // Side by side, the lists scroll by themselves, so the panes need only the taller of the two least
        // heights: asked for the stacked height there, a low page would scroll around lists that scroll.
        if (sideBySide())
            return {width, std::max({m_list->minimumHeight(), m_list->minimumSizeHint().height(), detail.height()})};
        return {width, m_list->minimumHeight() + 1 + detail.height()};
    }

    bool sideBySide() const { return m_row->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const bool fits = event->size().width() >= listWidth + 1 + m_detail->minimumSizeHint().width();
        if (fits == sideBySide() && fits) {
            followRoom();
            return;
        }
        const QScopedValueRollback arranging(m_arranging, true);
        if (fits != sideBySide())
            arrange(fits);
        // Laid out again now, not a turn later: the page never shows with its detail squeezed. Stacked,
        // the rows are measured once the lists have their new width.
        m_row->activate();
        if (!fits) {
            fitRows();
            m_row->activate();
        } else {
            followRoom();
        }
    }

    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // The area that shows the page grows and shrinks without the panes, once they are at their least.
        if (QWidget *view = shownView())
            view->installEventFilter(this);
        if (sideBySide())
            followRoom();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == shownView() && sideBySide())
            followRoom();
        return QWidget::eventFilter(watched, event);
    }

private:
    // The detail lays its lines out when it is first shown, and after a change of width that the panes
    // did not make themselves: where the lists show all their rows, the panes follow their height then.
    void followDetailRows()
    {
        if (!m_detailRows)
            return;
        m_detailRows->setHeightChanged([this] {
            if (m_arranging || (sideBySide() && !m_wholeBeside))
                return;
            if (sideBySide())
                fitRowsBeside();
            else
                fitRows();
            m_row->activate();
        });
    }

    void arrange(bool besideEachOther)
    {
        m_wholeBeside = false;
        m_row->setDirection(besideEachOther ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        for (QWidget *part : {static_cast<QWidget *>(m_list), m_divider}) {
            part->setMinimumSize(0, 0);
            part->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        if (m_detailRows) {
            m_detailRows->setMinimumHeight(0);
            m_detailRows->setMaximumHeight(QWIDGETSIZE_MAX);
            m_detailRows->setVerticalScrollBarPolicy(besideEachOther ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
        m_list->setVerticalScrollBarPolicy(besideEachOther ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (besideEachOther) {
            m_list->setFixedWidth(listWidth);
            m_divider->setFixedWidth(1);
        } else {
            m_divider->setFixedHeight(1);
        }
    }

    // The view of the scroll area that shows the page, if any.
    QWidget *shownView() const
    {
        const QAbstractScrollArea *area = enclosingScrollArea(this);
        return area ? area->viewport() : nullptr;
    }

    // Side by side, the lists scroll by themselves only while the page fits the area that shows it. In a
    // lower area, as at twice the scale under a notice, the page scrolls as a whole and the lists take the
    // height of all their rows, as stacked ones do: one scroll bar, never one inside another.
    void followRoom()
    {
        const QWidget *view = shownView();
        const QWidget *page = this;
        while (page && page->parentWidget() != view)
            page = page->parentWidget();
        if (!view || !page)
            return;
        const auto least = [](const QWidget *widget) { return widget->minimumHeight() > 0 ? widget->minimumHeight() : widget->minimumSizeHint().height(); };
        // The panes' least height with lists that scroll, whichever way they are held now.
        int detail = m_detail->minimumSizeHint().height();
        if (m_detailRows)
            detail += m_detailRows->minimumSizeHint().height() - least(m_detailRows);
        const int panes = std::max(m_list->minimumSizeHint().height(), detail);
        const bool whole = page->height() - height() + panes > view->height();
        if (whole == m_wholeBeside) {
            // Their rows wrap anew at another width.
            if (whole)
                fitRowsBeside();
            return;
        }
        m_wholeBeside = whole;
        m_list->setVerticalScrollBarPolicy(whole ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        if (m_detailRows)
            m_detailRows->setVerticalScrollBarPolicy(whole ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        if (whole) {
            fitRowsBeside();
        } else {
            for (QWidget *list : {static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_detailRows)}) {
                if (list) {
                    list->setMinimumHeight(0);
                    list->setMaximumHeight(QWIDGETSIZE_MAX);
                }
            }
        }
        updateGeometry();
    }

    // Beside the detail, the list at least as high as its rows, and as high as the detail where that is higher.
    void fitRowsBeside()
    {
        fitRows();
        m_list->setMaximumHeight(QWIDGETSIZE_MAX);
    }

    // Stacked, the lists as high as their rows at the width they have now: the detail's reasons wrap.
    // The people's or repositories' rows are all as high as the first.
    void fitRows()
    {
        const int rows = m_list->model()->rowCount();
        m_list->setFixedHeight(2 * m_list->frameWidth() + (rows > 0 ? rows * m_list->sizeHintForRow(0) : 0));
        if (m_detailRows)
            m_detailRows->setFixedHeight(m_detailRows->wholeHeight());
    }

    QListView *m_list;
    QWidget *m_divider;
    QWidget *m_detail;
    AccessDetailRows *m_detailRows;
    QBoxLayout *m_row;
    bool m_arranging = false;
    // Side by side in an area too low for the page: the lists at the height of all their rows.
    bool m_wholeBeside = false;
};

} // namespace

void AccessListModel::show(const AccessMatrix &matrix, bool byRepository)
{
    std::vector<Line> lines;
    const qsizetype repositories = qsizetype(matrix.repositories().size());
    const qsizetype people = qsizetype(matrix.people().size());
    if (byRepository) {
        for (const AccessRepository &repository : matrix.repositories()) {
            lines.push_back({repository.id, repository.name,
                             QStringLiteral("%1 · %2 of %3 %4 can read")
                                 .arg(ConnectionLabels::provider(repository.provider))
                                 .arg(matrix.readersOf(repository.id))
                                 .arg(people)
                                 .arg(people == 1 ? QStringLiteral("member") : QStringLiteral("members"))});
        }
    } else {
        for (const AccessPerson &person : matrix.people()) {
            lines.push_back({person.id, person.name + (person.isSelf ? QStringLiteral(" (you)") : QString()),
                             QStringLiteral("%1 · reads %2 of %3")
                                 .arg(MemberRules::roleLabel(MemberRules::roleText(person.role)))
                                 .arg(matrix.readsOf(person.id))
                                 .arg(repositories)});
        }
    }
    // Rows are replaced from the first that differs, so the selection and scroll position survive a reload.
    const auto same = [](const Line &a, const Line &b) { return a.id == b.id && a.title == b.title && a.detail == b.detail; };
    if (byRepository == m_byRepository && lines.size() == m_lines.size()
        && std::equal(lines.begin(), lines.end(), m_lines.begin(), same))
        return;
    if (byRepository != m_byRepository || lines.size() != m_lines.size()) {
        beginResetModel();
        m_lines = std::move(lines);
        m_byRepository = byRepository;
        endResetModel();
        return;
    }
    const int first = int(std::mismatch(lines.begin(), lines.end(), m_lines.begin(), same).first - lines.begin());
    m_lines = std::move(lines);
    emit dataChanged(index(first), index(int(m_lines.size()) - 1));
}

int AccessListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant AccessListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const Line &line = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return line.title;
    case Qt::AccessibleTextRole: return line.title + QStringLiteral(", ") + line.detail;
    case DetailRole: return line.detail;
    case IdRole: return line.id;
    case MonospacedRole: return m_byRepository;
    default: break;
    }
    return {};
}

int AccessListModel::rowOf(const QString &id) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].id == id)
            return int(i);
    }
    return -1;
}

AccessView::AccessView(MembersStore &members, ConnectionsStore *connections, AppStore *app, QWidget *parent)
    : QWidget(parent)
    , m_members(members)
    , m_connections(connections)
    , m_app(app)
    , m_column(new QVBoxLayout(this))
    , m_tick(new TimetableTimer(std::chrono::seconds(60), this))
{
    // No least width of its own: the panes' columns ask for theirs, and a narrower page scrolls sideways
    // rather than laying the detail's columns over each other.
    setObjectName(QStringLiteral("accessView"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    for (const auto changed : {&MembersStore::workspaceChanged, &MembersStore::errorChanged, &MembersStore::accessChanged,
                               &MembersStore::accessErrorChanged, &MembersStore::linksChanged, &MembersStore::linksFailedChanged})
        connect(&members, changed, this, &AccessView::storesChanged);
    connect(&members.account(), &AccountStore::stateChanged, this, &AccessView::followAccount);
    if (connections) {
        connect(connections, &ConnectionsStore::connectionsChanged, this, &AccessView::storesChanged);
        connect(connections, &ConnectionsStore::trackedChanged, this, &AccessView::storesChanged);
    }
    // The status line tells the time since the last check; it moves on at least once a minute while it
    // shows, and is built afresh each time the page comes back.
    connect(m_tick, &TimetableTimer::timeout, this, &AccessView::rebuild);
    runWhileShown(this, m_tick);
    followTheme(this);
    rebuild();
}

void AccessView::setAddRepositories(std::function<QWidget *()> build)
{
    m_addRepositories = std::move(build);
    rebuild();
}

bool AccessView::noCodeHostConnected(const ConnectionsStore *connections)
{
    if (!connections)
        return false;
    for (const v1::Provider provider : {v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB, v1::PROVIDER_BITBUCKET}) {
        const std::optional<v1::Connection> connection = connections->connection(provider);
        if (!connection
            || (connection->state() != v1::CONNECTION_STATE_UNAVAILABLE && connection->state() != v1::CONNECTION_STATE_NOT_CONNECTED))
            return false;
    }
    return true;
}

bool AccessView::showsAddRepositories() const
{
    const std::optional<v1::ListAccessResponse> &access = m_members.access();
    return access && access->rows().empty() && m_connections && m_connections->tracked().empty()
           && noCodeHostConnected(m_connections);
}

void AccessView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followAccount();
}

void AccessView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), currentChrome().surface);
}

void AccessView::storesChanged()
{
    m_matrixStale = true;
    rebuild();
}

void AccessView::followAccount()
{
    m_matrixStale = true;
    const std::optional<QString> workspace = accountWorkspace(m_members.account());
    if (isVisible() && m_loadedFor != workspace) {
        m_loadedFor = workspace;
        loadThenSelect(workspace);
    }
    rebuild();
}

QCoro::Task<> AccessView::loadThenSelect(std::optional<QString> workspace)
{
    const quint64 load = ++m_loads;
    const QPointer<AccessView> self(this);
    const QPointer<MembersStore> members(&m_members);
    auto loading = members->load();
    co_await std::move(loading);
    // A later load for another workspace owns the selection now.
    if (!self || !members || load != m_loads || accountWorkspace(members->account()) != workspace)
        co_return;
    if (m_app && m_app->selectionStore().accessMember()) {
        m_person = m_app->selectionStore().accessMember();
        m_byRepository = false;
        m_app->selectionStore().setAccessMember(std::nullopt);
    } else if (!m_person) {
        if (const std::optional<FullWorkspace::Member> me = members->me())
            m_person = me->userId;
    }
    rebuild();
}

void AccessView::setByRepository(bool byRepository)
{
    if (m_byRepository == byRepository)
        return;
    m_byRepository = byRepository;
    if (!m_repository && !m_matrix.repositories().empty())
        m_repository = m_matrix.repositories().front().id;
    rebuild();
}

void AccessView::selectPerson(const QString &id)
{
    if (m_person == id)
        return;
    m_person = id;
    showChoice(id, false);
}

void AccessView::selectRepository(const QString &id)
{
    if (m_repository == id)
        return;
    m_repository = id;
    showChoice(id, true);
}

void AccessView::showChoice(const QString &id, bool byRepository)
{
    // A choice in the list shown changes only the detail: the rest of the page reads as it did.
    if (m_panes && byRepository == m_byRepository) {
        // The list's own choice, or one made for it.
        if (const int row = m_list.rowOf(id); row >= 0 && m_listView->currentIndex().row() != row)
            m_listView->setCurrentIndex(m_list.index(row));
        static_cast<AccessPanes *>(m_panes.data())->setDetail(detailPane());
        return;
    }
    rebuild();
}

namespace {

QCoro::Task<> runCheck(QPointer<AccessView> view, QPointer<MembersStore> members, QPointer<ConnectionsStore> connections,
                       std::function<void(std::optional<QString>)> checked, std::function<void()> done)
{
    if (!members)
        co_return;
    auto checking = members->checkAccessNow();
    const std::expected<void, Error> checkedNow = co_await std::move(checking);
    if (view)
        checked(checkedNow ? std::nullopt : std::optional(checkedNow.error().message));
    // A member's own links on this page come from the connections store.
    if (members && !members->isManager() && connections) {
        auto refreshing = connections->refresh();
        co_await std::move(refreshing);
    }
    if (view)
        done();
}

} // namespace

void AccessView::checkNow()
{
    if (m_checking)
        return;
    m_checking = true;
    m_checkError.reset();
    rebuild();
    runCheck(this, &m_members, m_connections, [this](std::optional<QString> failure) { m_checkError = std::move(failure); },
             [this] {
                 m_checking = false;
                 rebuild();
             });
}

void AccessView::rebuild()
{
    const bool manager = m_members.isManager();
    const QString subtitle = m_members.workspace() ? m_members.workspace()->name : QString();
    m_heading.setTitle(PageTitle{manager ? QStringLiteral("Repository Access") : QStringLiteral("My Repository Access"), subtitle});
    const bool adding = accountWorkspace(m_members.account()) && m_members.workspace() && m_addRepositories
                        && showsAddRepositories();
    // The page for adding repositories keeps what it shows (a folder being added) while it stays.
    if (adding && m_face == Face::addRepositories && m_content)
        return;
    // The lists and counts follow every change of the stores; a change of the page's own choices (the
    // grouping, a selection, the clock) reads the same ones again.
    if (m_matrixStale) {
        m_matrix = AccessMatrix::build(m_members);
        m_matrixStale = false;
    }
    // The list is built anew with the page: the new one carries on where the old one was.
    const std::optional<ListPlace> listPlace = m_listView ? std::optional(ListPlace{m_listView->hasFocus(), m_listView->verticalScrollBar()->value(), m_listByRepository})
                                                          : std::nullopt;
    if (m_content) {
        m_column->removeWidget(m_content);
        // Out of the tree at once, so that nothing finds the old controls before they are deleted.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
        m_listView = nullptr;
        m_panes = nullptr;
    }
    m_detailModel = nullptr;

    if (!accountWorkspace(m_members.account())) {
        m_face = Face::noWorkspace;
        m_content = centredStateBox(new EmptyStateView(QStringLiteral("You are not in a workspace"),
                                               QStringLiteral("Choose a workspace, or create one, in the workspace menu at the top "
                                                              "left of the window.")));
    } else if (!m_members.workspace() && m_members.error()) {
        m_face = Face::failed;
        const QPointer<MembersStore> store(&m_members);
        m_content = centredStateBox(new ErrorBanner(QStringLiteral("Mirelo could not load the members"), *m_members.error(),
                                            QStringLiteral("Try Again"), [store] {
                                                if (store)
                                                    store->load();
                                            }));
    } else if (!m_members.workspace()) {
        m_face = Face::loading;
        m_content = centredStateBox(new LoadingPlaceholder({0.62, 0.88, 0.4}));
    } else if (adding && (m_content = m_addRepositories())) {
        m_face = Face::addRepositories;
    } else {
        m_content = body();
    }
    m_column->addWidget(m_content, 1);
    if (m_listView && listPlace)
        restoreList(*listPlace);
}

void AccessView::restoreList(const ListPlace &place)
{
    // Laid out now, so that the list has its rows' height and can scroll: the chosen row stays in sight
    // where it was, and a keyboard or screen reader user keeps their place in the list.
    if (isVisible()) {
        m_content->show();
        m_column->activate();
        if (place.byRepository == m_byRepository)
            m_listView->verticalScrollBar()->setValue(place.scrolled);
        m_listView->scrollTo(m_listView->currentIndex());
    }
    if (place.focused)
        m_listView->setFocus(Qt::OtherFocusReason);
}

QWidget *AccessView::body()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());

    const QDateTime now = m_members.account().now();
    for (const AccessLoss &loss : m_matrix.recentLosses(now)) {
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("recentChange"));
        auto *outer = new QHBoxLayout(card);
        outer->setContentsMargins(18, 0, 14, 10);
        auto *inside = new QWidget;
        auto *row = new QHBoxLayout(inside);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(plainThemedLabel(QStringLiteral("RECENT CHANGE"), MireloFont::ui(10.5, QFont::DemiBold), &ChromeColors<QColor>::muted));
        auto *sentence = plainThemedLabel(loss.sentenceStart + loss.repository + loss.sentenceEnd, MireloFont::ui(13), &ChromeColors<QColor>::ink, true);
        sentence->setObjectName(QStringLiteral("recentChangeText"));
        row->addWidget(sentence, 1);
        if (loss.manageUrl) {
            auto *manage = new LinkButton(QStringLiteral("Manage at ") + loss.provider);
            connect(manage, &QAbstractButton::clicked, this, [this, url = *loss.manageUrl] { openExternalUrl(url, this); });
            row->addWidget(manage);
        }
        outer->addWidget(new PanelBox(QMargins(12, 9, 12, 9), inside));
        column->addWidget(card);
    }

    const std::optional<v1::ListAccessResponse> &access = m_members.access();
    if (!access && m_members.accessError()) {
        m_face = Face::accessFailed;
        const QPointer<MembersStore> store(&m_members);
        column->addWidget(centredStateBox(new ErrorBanner(QStringLiteral("Mirelo could not load the repository access"),
                                                  *m_members.accessError(), QStringLiteral("Try Again"), [store] {
                                                      if (store)
                                                          store->loadAccess();
                                                  })),
                          1);
    } else if (!access) {
        m_face = Face::accessLoading;
        column->addWidget(centredStateBox(new LoadingPlaceholder({0.62, 0.88, 0.4})), 1);
    } else if (m_matrix.repositories().empty()) {
        m_face = Face::empty;
        auto *open = new StyledButton(QStringLiteral("Open Connections"), ButtonKind::secondary, 28);
        connect(open, &QAbstractButton::clicked, this, &AccessView::connectionsRequested);
        column->addWidget(centredStateBox(new EmptyStateView(QStringLiteral("No repositories to show"),
                                                     QStringLiteral("Mirelo lists only repositories that your own provider account can "
                                                                    "read. Link your account in Connections, then choose Check Now."),
                                                     {open})),
                          1);
    } else {
        m_face = Face::panes;
        column->addWidget(rule());
        m_list.show(m_matrix, m_byRepository);
        m_listView = new AccessListView;
        m_listByRepository = m_byRepository;
        m_listView->setObjectName(QStringLiteral("accessList"));
        m_listView->setModel(&m_list);
        m_listView->setItemDelegate(new AccessRowDelegate(m_listView));
        // Every row is as high as the next: the list need not measure 2,000 of them to scroll.
        m_listView->setUniformItemSizes(true);
        m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // The rows cut their texts to the list's width, which its scroll bar narrows: nothing to scroll sideways.
        m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_listView->setFrameShape(QFrame::NoFrame);
        m_listView->setMouseTracking(true);
        m_listView->setAccessibleName(m_byRepository ? QStringLiteral("Repositories") : QStringLiteral("Members"));
        QPalette palette = m_listView->palette();
        palette.setColor(QPalette::Base, currentChrome().rail);
        m_listView->setPalette(palette);
        const std::optional<QString> &selected = m_byRepository ? m_repository : m_person;
        if (selected && m_list.rowOf(*selected) >= 0)
            m_listView->setCurrentIndex(m_list.index(m_list.rowOf(*selected)));
        connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
            if (!current.isValid())
                return;
            const QString id = current.data(AccessListModel::IdRole).toString();
            // Queued: the selection belongs to the view that the rebuild replaces.
            QMetaObject::invokeMethod(this, [this, id, byRepository = m_byRepository] {
                if (byRepository)
                    selectRepository(id);
                else
                    selectPerson(id);
            }, Qt::QueuedConnection);
        });
        auto *divider = new QWidget;
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        dividerPalette.setColor(QPalette::Window, currentChrome().hairline);
        divider->setPalette(dividerPalette);
        m_panes = new AccessPanes(m_listView, divider, detailPane());
        m_panes->setObjectName(QStringLiteral("accessPanes"));
        column->addWidget(m_panes, 1);
    }
    if (access)
        column->addWidget(footer());
    return page;
}

QWidget *AccessView::header()
{
    const bool manager = m_members.isManager();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 14, 14, 10);
    column->setSpacing(10);
    column->addWidget(plainThemedLabel((manager ? QStringLiteral("Which member can read which repository, and why.")
                                                : QStringLiteral("The repositories you can read, and why."))
                                           + QStringLiteral(" Mirelo mirrors each provider and never grants access."),
                                       MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    if (manager) {
        // A screen reader reads the two as radio buttons, the chosen one checked.
        auto *group = new CapsuleSegments(QStringLiteral("Group by"), {{false, QStringLiteral("By Member"), {}},
                                                                       {true, QStringLiteral("By Repository"), {}}});
        group->setObjectName(QStringLiteral("groupBy"));
        group->setSelection(m_byRepository);
        group->segments().at(0)->setObjectName(QStringLiteral("byMember"));
        group->segments().at(1)->setObjectName(QStringLiteral("byRepository"));
        // The page is built again by the change, this picker with it: later, once its click has ended.
        connect(group, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
            QMetaObject::invokeMethod(this, [this, byRepository = value.toBool()] { setByRepository(byRepository); },
                                      Qt::QueuedConnection);
        });
        controls->addWidget(group);
    }
    const auto [line, tooltip] = AccessTexts::statusLine(m_members.access(), m_members.account().now());
    // The line wraps before the controls beside it give way.
    auto *status = plainThemedLabel(line, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    status->setObjectName(QStringLiteral("accessStatus"));
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (tooltip)
        status->setToolTip(*tooltip);
    controls->addWidget(status, 1);
    if (m_checking)
        controls->addWidget(new BusySpinner);
    auto *check = new StyledButton(QStringLiteral("Check Now"), ButtonKind::secondary, 26);
    check->setObjectName(QStringLiteral("checkNow"));
    check->setEnabled(!m_checking);
    connect(check, &QAbstractButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, &AccessView::checkNow, Qt::QueuedConnection);
    });
    controls->addWidget(check);
    column->addLayout(controls);
    if (m_checkError) {
        // The server's own words, of any size.
        QWidget *failure = BoundedText::wrapped(*m_checkError, MireloFont::ui(12), &ChromeColors<QColor>::danger);
        failure->setObjectName(QStringLiteral("checkError"));
        column->addWidget(failure);
    }
    return box;
}

QWidget *AccessView::detailPane()
{
    m_detailTitle.clear();
    m_detailChips.clear();
    m_detailModel = nullptr;
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::vector<AccessPerson> &people = m_matrix.people();
    const std::vector<AccessRepository> &repositories = m_matrix.repositories();

    const AccessRepository *repository = nullptr;
    const AccessPerson *person = nullptr;
    if (m_byRepository && !repositories.empty()) {
        repository = &repositories.front();
        for (const AccessRepository &candidate : repositories) {
            if (m_repository && candidate.id == *m_repository) {
                repository = &candidate;
                break;
            }
        }
    } else if (!people.empty()) {
        const auto find = [&people](auto test) -> const AccessPerson * {
            const auto found = std::find_if(people.begin(), people.end(), test);
            return found == people.end() ? nullptr : &*found;
        };
        person = find([this](const AccessPerson &p) { return m_person && p.id == *m_person; });
        if (!person)
            person = find([](const AccessPerson &p) { return p.isSelf; });
        if (!person)
            person = &people.front();
    } else {
        column->addStretch();
        return pane;
    }

    auto *head = new QWidget;
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(16, 16, 16, 12);
    headColumn->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    std::vector<AccessChipText> chips;
    if (repository) {
        m_detailTitle = repository->name;
        titleRow->addWidget(plainThemedLabel(repository->name, MireloFont::mono(16, QFont::DemiBold), &ChromeColors<QColor>::ink));
        chips.push_back({ConnectionLabels::provider(repository->provider), AccessChipKind::mechanical});
    } else {
        m_detailTitle = person->name;
        titleRow->addWidget(plainThemedLabel(person->name, MireloFont::ui(16, QFont::DemiBold), &ChromeColors<QColor>::ink));
        titleRow->addWidget(plainThemedLabel(MemberRules::roleLabel(MemberRules::roleText(person->role)), MireloFont::ui(12), &ChromeColors<QColor>::muted));
        const bool manager = m_members.isManager();
        const std::vector<v1::ProviderLink> links = manager ? m_members.links().value(person->id)
                                                            : (m_connections ? m_connections->connectedProviders() : std::vector<v1::ProviderLink>());
        chips = AccessTexts::linkChips(manager, m_members.linksFailed(), links, m_members.access());
    }
    titleRow->addStretch();
    headColumn->addLayout(titleRow);
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (const AccessChipText &chip : chips) {
        m_detailChips.append(chip.text);
        chipRow->addWidget(accessChip(chip));
    }
    chipRow->addStretch();
    headColumn->addLayout(chipRow);
    column->addWidget(head);
    column->addWidget(rule());

    DetailPhrases phrases(m_members.account().now());
    std::vector<AccessDetailModel::Line> lines;
    lines.reserve(repository ? people.size() : repositories.size());
    const auto entry = [&](const AccessPerson &who, const AccessRepository &what, const QString &label, bool mono) {
        const v1::AccessRow *cell = m_matrix.row(who.id, what.id);
        lines.push_back({label, mono, AccessTexts::stateChip(cell ? std::optional(int(cell->state())) : std::nullopt),
                         phrases.reason(cell, who), phrases.checked(cell)});
    };
    if (repository) {
        for (const AccessPerson &who : people)
            entry(who, *repository, who.name + QStringLiteral(" · ") + MemberRules::roleLabel(MemberRules::roleText(who.role)), false);
    } else {
        for (const AccessRepository &what : repositories)
            entry(*person, what, what.name, true);
    }
    // Only the rows in view are drawn, however many repositories the workspace has.
    auto *table = new AccessDetailRows;
    table->setObjectName(QStringLiteral("accessDetail"));
    // Before the model: a change of the mode lays the lines out to keep the top one in place.
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setAccessibleName(repository ? QStringLiteral("Members who can read ") + repository->name
                                        : QStringLiteral("Repositories ") + person->name + QStringLiteral(" can read"));
    auto *model = new AccessDetailModel(std::move(lines), table);
    m_detailModel = model;
    table->setModel(model);
    table->setItemDelegate(new AccessDetailDelegate(table));
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, currentChrome().surface);
    table->setPalette(palette);
    column->addWidget(new AccessDetailHeader(repository ? QStringLiteral("Member") : QStringLiteral("Repository"), table));
    column->addWidget(table, 1);
    return pane;
}

QWidget *AccessView::footer()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("accessFooter"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rule());
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(18, 14, 16, 14);
    lines->setSpacing(6);
    const std::optional<QString> workspace = m_members.workspace() ? std::optional(m_members.workspace()->name) : std::nullopt;
    for (const QString &hidden : AccessTexts::hiddenLines(m_members.access(), workspace))
        lines->addWidget(plainThemedLabel(hidden, MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    lines->addWidget(plainThemedLabel(QStringLiteral("Mirelo mirrors each provider exactly. Nobody changes repository access in Mirelo. To "
                                                     "give or remove access, change it at the provider, then choose Check Now."),
                                      MireloFont::ui(12), &ChromeColors<QColor>::ink2, true));
    lines->addWidget(plainThemedLabel(QStringLiteral("Local-folder reviews use no provider access. A member reads one only with a clone at "
                                                     "the same commit."),
                                      MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
    column->addLayout(lines);
    return box;
}

QString AccessView::detailTitle() const
{
    return m_detailTitle;
}

QStringList AccessView::detailChips() const
{
    return m_detailChips;
}

QStringList AccessView::detailLines() const
{
    QStringList lines;
    if (const auto *model = static_cast<const AccessDetailModel *>(m_detailModel.data())) {
        for (int row = 0; row < model->rowCount(); ++row)
            lines.append(model->summary(row));
    }
    return lines;
}

#include "moc_AccessView.cpp"
