/*
 * Shows one ticket in a scrolling column, or a loading or failure page in its place. setTicket()
 * stores the data and rebuild() picks the page; buildItems() then lists one builder function per
 * section or comment, and fill() runs them in order as scrolling or resizing brings their place
 * near. The builders read m_details when they run, so the list has to be made anew with each
 * change of the data. The status control alone survives a rebuild for the same ticket: it is taken
 * out before the column is cleared, and summary() puts it back. Its callbacks are coroutines that
 * can outlast the panel, which is why they guard their access to it.
 */
#include "work/widgets/TicketDetailsPanel.h"

#include "api/ServerError.h"
#include "core/ExternalUrl.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"
#include "work/widgets/RenderedHtml.h"
#include "work/widgets/TicketComments.h"
#include "work/WorkStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <google/protobuf/timestamp.pb.h>

namespace v1 = mirelo::v1;

namespace {

constexpr int itemSpacing = 18;
// Used for the column's side margins and again in fill(), which subtracts it twice from the
// viewport to get the width that items are measured at.
constexpr int sidePadding = 20;

QString detailText(const std::string &value)
{
    return QString::fromStdString(value);
}

StatusError statusError(const WorkError &error)
{
    // Just a server error carries a code; other kinds pass their message with an empty one.
    return {error.message(), error.kind == WorkError::Kind::server ? error.server.code : QString()};
}

StatusError statusError(const ServerError &error)
{
    return {error.message, error.code};
}

// The stretch keeps the inner widget at its own height at the top of the page. Adding it to the
// layout makes the holder its parent, so deleting the holder deletes both.
QWidget *padded(QWidget *inner, int padding, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(padding, padding, padding, padding);
    column->addWidget(inner);
    column->addStretch(1);
    return holder;
}

// Hands the label back so that it can wrap a construction inside a larger expression.
ThemedLabel *selectable(ThemedLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// A label of a ticket: outlined, never filled.
class LabelChip : public QWidget
{
public:
    LabelChip(const QString &label, QWidget *parent)
        : QWidget(parent)
        , m_label(label)
    {
        setObjectName(QStringLiteral("labelChip"));
        setAccessibleName(label);
        const QFontMetrics metrics(MireloFont::ui(11, QFont::Medium));
        // The text with 6 at each side and 1 above and below: 40 by 14 gives a chip of 52 by 16.
        // The font has to be the one paintEvent() sets, or the text no longer fits its outline.
        setFixedSize(6 + metrics.horizontalAdvance(label) + 6, 1 + metrics.height() + 1);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        painter.setFont(MireloFont::ui(11, QFont::Medium));
        painter.setPen(chrome.muted);
        // A label longer than the whole column is shortened rather than cut.
        painter.drawText(rect(), Qt::AlignCenter,
                         width() < minimumWidth() ? painter.fontMetrics().elidedText(m_label, Qt::ElideRight, width() - 12)
                                                  : m_label);
        paintBox(painter, QRectF(rect()), 4, {Qt::transparent, chrome.control});
    }

private:
    QString m_label;
};

class HairlineSoft : public QWidget
{
public:
    explicit HairlineSoft(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), currentChrome().hairlineSoft); }
};

// A person: the initials badge and the name; "Unassigned" has no badge.
QWidget *person(const QString &name, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    // The test is on the shown text, so this literal has to stay equal to the one fields() passes
    // for a ticket without an assignee.
    if (name != u"Unassigned")
        row->addWidget(new InitialsBadge(name, 20, holder), 0, Qt::AlignVCenter);
    row->addWidget(selectable(new ThemedLabel(name, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, holder)),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    return holder;
}

// An empty holder with a vertical layout, which callers reach through layout(). fields() casts
// that layout to QVBoxLayout, so its type must not change without changing the cast.
QWidget *column(QWidget *parent, int spacing)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

} // namespace

TicketDetailsPanel::TicketDetailsPanel(WorkStore &work, ConnectionsStore &connections, QString connectionID,
                                       QWidget *parent)
    : QWidget(parent)
    , m_work(work)
    , m_connections(connections)
    , m_connectionID(std::move(connectionID))
    , m_stack(new QStackedLayout(this))
    , m_scroll(new YieldingScrollArea(this))
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("ticketDetails"));
    m_scroll->setObjectName(QStringLiteral("ticketDetailsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->setContentsMargins(sidePadding, 18, sidePadding, 18);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_content);
    // The scroll area fills what it holds with the window colour; the column stands on its host's ground.
    m_content->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    // Each of these can bring the end of the built items within reach: scrolling, a changed
    // content height, and a change of the part that can be seen. Items added by fill() change the
    // range themselves, so it can be called again because of its own work.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &TicketDetailsPanel::fill);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TicketDetailsPanel::fill);
    connect(m_scroll, &YieldingScrollArea::partInSightChanged, this, &TicketDetailsPanel::fill);
    // There are no details and no error yet, so this puts up the loading placeholder.
    rebuild();
}

// The two optionals together choose the view: neither means loading, an error alone the failure
// page, details alone the ticket, and both the ticket under a banner saying that it can be out of
// date.
void TicketDetailsPanel::setTicket(const QString &key, const std::optional<v1::TicketDetails> &details,
                                   const std::optional<QString> &error)
{
    m_key = key;
    m_details = details;
    m_error = error;
    rebuild();
}

void TicketDetailsPanel::rebuild()
{
    if (m_state) {
        m_stack->removeWidget(m_state);
        // The banner may be the sender: its own "Try Again" gets here.
        m_state->hide();
        m_state->deleteLater();
        m_state = nullptr;
    }
    if (!m_details) {
        // The control is first moved out of its section, which buildItems() deletes below, and
        // only then deleted itself. Clearing the pointer makes summary() create a new one when
        // details arrive.
        takeStatusControl();
        if (m_status) {
            m_status->deleteLater();
            m_status = nullptr;
        }
        if (m_error) {
            m_state = padded(new ErrorBanner(QStringLiteral("Mirelo could not load %1").arg(m_key), *m_error,
                                             QStringLiteral("Try Again"), [this] { emit reloadRequested(); }),
                             16, this);
            m_state->setObjectName(QStringLiteral("ticketLoadFailed"));
        } else {
            m_state = padded(new LoadingPlaceholder({0.62, 0.88, 0.4}), 16, this);
            m_state->setObjectName(QStringLiteral("ticketLoading"));
        }
        m_stack->addWidget(m_state);
        m_stack->setCurrentWidget(m_state);
        // Without details this just empties the column and the list, so that no builder is left to
        // read details that are gone.
        buildItems();
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    buildItems();
}

void TicketDetailsPanel::takeStatusControl()
{
    // The status control outlives a rebuild: a move under way or its failure stays on screen.
    if (!m_status)
        return;
    m_status->hide();
    // A widget deletes its children, and the control's section is about to be deleted. Under the
    // panel the control lives on, hidden, until summary() gives it a new section.
    m_status->setParent(this);
}

void TicketDetailsPanel::buildItems()
{
    takeStatusControl();
    // takeAt() hands over the layout item but not the widget in it, so both are disposed of here;
    // spacings and the stretch have no widget. The widget is deleted later because a button inside
    // it may have started this rebuild, and hidden now so that it does not stand among the new
    // items until then.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Items stand at the top. A stretch below them, not a top alignment of the column: an aligned
    // layout places its items by their size hints and would cut a description that wraps onto more
    // lines than its hint.
    m_column->addStretch(1);
    m_items.clear();
    m_built = 0;
    if (!m_details)
        return;
    const v1::TicketDetails &details = *m_details;
    if (m_error) {
        // The builders capture `this` and not copies of the data. Reading m_error or m_details in
        // them is valid because setTicket() rebuilds after changing either, and that empties this
        // list.
        m_items.push_back([this] {
            auto *banner = new ErrorBanner(QStringLiteral("Mirelo could not load %1 again").arg(m_key),
                                           QStringLiteral("What follows can be out of date. ") + *m_error,
                                           QStringLiteral("Try Again"), [this] { emit reloadRequested(); });
            banner->setObjectName(QStringLiteral("ticketStale"));
            return banner;
        });
    }
    m_items.push_back([this] { return header(); });
    m_items.push_back([this] { return summary(); });
    m_items.push_back([this] { return fields(); });
    m_items.push_back([] { return new HairlineSoft(nullptr); });
    // A section without content gets no builder at all, so neither its heading nor the gap before
    // it appears.
    if (!details.description_html().empty())
        m_items.push_back([this] { return description(); });
    if (!details.links().empty())
        m_items.push_back([this] { return links(); });
    if (!details.attachments().empty())
        m_items.push_back([this] { return attachments(); });
    const int comments = details.comments_size();
    if (comments > 0) {
        m_items.push_back([comments] {
            auto *label = new SectionLabel(QStringLiteral("Comments \u00B7 %1").arg(comments));
            label->setObjectName(QStringLiteral("commentsLabel"));
            return label;
        });
        // Each comment is an item of its own, so a long thread is built piece by piece as it is
        // scrolled to. The last one is told so, as it has no line and no gap below: with 3
        // comments that is i = 2.
        for (int i = 0; i < comments; ++i) {
            m_items.push_back([this, i, comments]() -> QWidget * {
                auto *comment = new CommentView(m_details->comments(i), i + 1 == comments);
                return comment;
            });
        }
    }
    fill();
}

void TicketDetailsPanel::fill()
{
    // Calls come with each scroll step and resize; once the whole list is built they end here.
    if (!m_details || m_built >= qsizetype(m_items.size()))
        return;
    // Items are built while what is built ends less than a screen below the part in sight, the
    // page's when the page scrolls as a whole.
    const QRect sight = m_scroll->partInSight();
    // One more screen below the part in sight, but at least 400, so that a panel still without a
    // height builds something. A part in sight from 0 to 599 is 600 high and gives 599 + 600 =
    // 1199.
    const int wanted = sight.bottom() + std::max(sight.height(), 400);
    // Before the first layout the viewport can be very narrow; the floor of 200 keeps wrapped text
    // from being measured as absurdly tall. A viewport of 360 gives 320.
    const int width = std::max(m_scroll->viewport()->width() - 2 * sidePadding, 200);
    // Heights are asked of the items and not read from their geometry, because an item just
    // inserted has not been laid out. Those that wrap are asked for their height at the column's
    // width, since their plain hint can be too low.
    auto heightOf = [width](QLayoutItem *item) {
        if (QWidget *widget = item->widget())
            return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        return item->sizeHint().height();
    };
    // Starts at the column's top margin. The sum is taken afresh in each call, as a new width
    // changes the heights of wrapped items.
    int bottom = 18;
    QWidget *last = nullptr;
    // The pass also finds the last widget built so far, which decides the gap before the next one.
    // The stretch at the end has no widget and leaves `last` alone.
    for (int i = 0; i < m_column->count(); ++i) {
        bottom += heightOf(m_column->itemAt(i));
        if (QWidget *widget = m_column->itemAt(i)->widget())
            last = widget;
    }
    while (m_built < qsizetype(m_items.size()) && bottom < wanted) {
        // The index moves on before the builder runs, so each builder runs once per rebuild. The
        // widget it returns mostly has no parent yet, and m_content becomes its owner.
        QWidget *item = m_items[std::size_t(m_built++)]();
        item->setParent(m_content);
        // Items stand 18 apart; a comment carries the gap to the next one itself, and the first
        // comment sits 8 under its label.
        int gap = itemSpacing;
        // Traced for a ticket with comments: the first item has nothing above it and gets 0, the
        // comments label gets 18, the first comment 8 and the second 0, because the comment above
        // it already ends in its own margin of 18.
        if (!last || qobject_cast<CommentView *>(last))
            gap = 0;
        else if (qobject_cast<CommentView *>(item))
            gap = 8;
        if (gap > 0) {
            // Index count() - 1 is that of the stretch, so both inserts land just before it and it
            // stays last. The new widget then stands at count() - 2: a column holding just the
            // stretch has count 1, the item goes in at 0, and count is 2.
            m_column->insertSpacing(m_column->count() - 1, gap);
            bottom += gap;
        }
        m_column->insertWidget(m_column->count() - 1, item);
        // Changing the parent hides a widget, so it has to be shown explicitly.
        item->show();
        bottom += heightOf(m_column->itemAt(m_column->count() - 2));
        last = item;
    }
}

void TicketDetailsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A taller panel has room for more items, and a wider one makes wrapped items lower; either
    // can leave space to fill.
    fill();
}

QWidget *TicketDetailsPanel::header()
{
    const v1::Ticket &ticket = m_details->ticket();
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("ticketHeader"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *key = selectable(new ThemedLabel(detailText(ticket.key()), MireloFont::mono(12), &ChromeColors<QColor>::muted, false));
    key->setObjectName(QStringLiteral("ticketKey"));
    row->addWidget(key, 0, Qt::AlignVCenter);
    if (!ticket.type().empty()) {
        auto *type = new ThemedLabel(QStringLiteral("\u00B7 ") + detailText(ticket.type()), MireloFont::regular12(),
                                     &ChromeColors<QColor>::faint, false);
        type->setObjectName(QStringLiteral("ticketType"));
        row->addWidget(type, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    auto *reload = new StyledButton(QStringLiteral("Load the ticket again"), ButtonKind::toolbar, 28);
    reload->setObjectName(QStringLiteral("reloadTicket"));
    reload->setSymbol(QStringLiteral("arrow.clockwise"));
    reload->setToolTip(QStringLiteral("Load the ticket again"));
    // The click is passed on as a signal and changes nothing here; fresh details come back in
    // through setTicket().
    connect(reload, &QAbstractButton::clicked, this, &TicketDetailsPanel::reloadRequested);
    row->addWidget(reload, 0, Qt::AlignVCenter);
    // Only a web page of the tracker opens; any other address shows no link.
    const QUrl url = openableExternalUrl(detailText(m_details->url()));
    if (!url.isEmpty()) {
        auto *open = new LinkButton(QStringLiteral("Open in Jira \u2197"));
        open->setObjectName(QStringLiteral("openInJira"));
        open->setFont(MireloFont::regular12());
        // Qt shows a tool tip that looks like markup as rich text, so the address goes through
        // plainToolTip() first.
        open->setToolTip(plainToolTip(url.toString()));
        // The address is copied into the handler, which therefore does not depend on m_details at
        // the time of the click.
        connect(open, &QAbstractButton::clicked, this, [this, url] { openExternalUrl(url.toString(), this); });
        row->addWidget(open, 0, Qt::AlignVCenter);
    }
    return holder;
}

QWidget *TicketDetailsPanel::summary()
{
    const v1::Ticket &ticket = m_details->ticket();
    QWidget *holder = column(nullptr, 12);
    holder->setObjectName(QStringLiteral("summarySection"));
    // The tracker's summary, of any size.
    QWidget *title = BoundedText::wrapped(detailText(ticket.summary()), MireloFont::ui(16, QFont::DemiBold),
                                          &ChromeColors<QColor>::ink, holder);
    // The title is not taken for granted to be a ThemedLabel: the cast gives null for another kind
    // of widget, which then stays as it is.
    if (auto *label = qobject_cast<ThemedLabel *>(title))
        selectable(label);
    title->setObjectName(QStringLiteral("ticketSummary"));
    holder->layout()->addWidget(title);

    const QString key = detailText(ticket.key());
    // The control carries the key it was made for as a property. The same key keeps it, with a
    // move in progress; another key drops it, so that one ticket's move or failure does not show
    // on the next.
    if (m_status && m_status->property("ticketKey").toString() != key) {
        m_status->deleteLater();
        m_status = nullptr;
    }
    if (!m_status) {
        // The callbacks may be called when the panel is gone. The QPointer turns null at that
        // moment, where a captured `this` would dangle.
        const QPointer<TicketDetailsPanel> panel(this);
        m_status = new StatusControl(
            m_connections, key, v1::PROVIDER_JIRA, m_connectionID,
            [panel]() -> QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> {
                // The outer lambda is no coroutine; it returns a task made by one. The inner
                // lambda captures nothing for a reason: captures live in the lambda object, which
                // ends with this statement, while the coroutine may still run.
                if (!panel)
                    return []() -> QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> {
                        co_return std::unexpected(StatusError{QStringLiteral("The ticket is no longer shown."), {}});
                    }();
                return panel->loadStatusOptions();
            },
            [panel](StatusOption option) -> QCoro::Task<std::expected<void, StatusError>> {
                // The same guard as for the options; here the chosen option is moved on into the
                // coroutine's own parameter.
                if (!panel)
                    return []() -> QCoro::Task<std::expected<void, StatusError>> {
                        co_return std::unexpected(StatusError{QStringLiteral("The ticket is no longer shown."), {}});
                    }();
                return panel->moveStatus(std::move(option));
            });
        m_status->setProperty("ticketKey", key);
    }
    // Runs for a kept control as well, which is how it learns the status of newly loaded details.
    m_status->setStatus(detailText(ticket.status()), detailText(ticket.status_category()),
                        ticket.has_updated_at() ? QStringLiteral("Updated ") + ticketTime(ticket.updated_at()) : QString());
    // Moves the control from the panel into the new section; that hides it, hence the show()
    // below.
    m_status->setParent(holder);
    holder->layout()->addWidget(m_status);
    m_status->show();
    return holder;
}

QWidget *TicketDetailsPanel::fields()
{
    const v1::TicketDetails &details = *m_details;
    const v1::Ticket &ticket = details.ticket();
    QWidget *holder = column(nullptr, 9);
    holder->setObjectName(QStringLiteral("ticketFields"));
    auto add = [holder](const QString &label, QWidget *value) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *name = new ThemedLabel(label, MireloFont::regular12(), &ChromeColors<QColor>::faint, false, holder);
        // One fixed width for the names lines the values up in a column.
        name->setFixedWidth(84);
        row->addWidget(name, 0, Qt::AlignTop);
        value->setParent(holder);
        // The object name is built from the shown label, as in "fieldAssignee", so rewording a
        // label also renames its widget.
        value->setObjectName(QStringLiteral("field") + label);
        row->addWidget(value, 1, Qt::AlignTop);
        // The cast holds because column() made the layout; QLayout itself has no addLayout().
        static_cast<QVBoxLayout *>(holder->layout())->addLayout(row);
    };
    const QString assignee = ticket.has_assignee() ? detailText(ticket.assignee().name()) : QStringLiteral("Unassigned");
    add(QStringLiteral("Assignee"), person(assignee, nullptr));
    if (details.has_reporter())
        add(QStringLiteral("Reporter"), person(detailText(details.reporter().name()), nullptr));
    if (!ticket.priority().empty())
        add(QStringLiteral("Priority"), selectable(new ThemedLabel(detailText(ticket.priority()), MireloFont::regular13(),
                                                                   &ChromeColors<QColor>::ink, false)));
    if (!details.labels().empty()) {
        auto *labels = new QWidget;
        auto *row = new WrapLayout(5, labels);
        for (const std::string &label : details.labels())
            row->addWidget(new LabelChip(detailText(label), labels));
        // As many lines as the column needs: no label is cut at its end.
        QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
        wrapping.setHeightForWidth(true);
        labels->setSizePolicy(wrapping);
        add(QStringLiteral("Labels"), labels);
    }
    if (details.has_parent()) {
        auto *parent = new QWidget;
        auto *row = new QHBoxLayout(parent);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new ThemedLabel(detailText(details.parent().key()), MireloFont::mono(12), &ChromeColors<QColor>::muted,
                                       false, parent), 0, Qt::AlignVCenter);
        row->addWidget(new ElidedLabel(detailText(details.parent().summary()), MireloFont::regular13(),
                                       &ChromeColors<QColor>::ink, Qt::ElideRight, parent), 1, Qt::AlignVCenter);
        add(QStringLiteral("Parent"), parent);
    }
    if (details.has_created_at())
        add(QStringLiteral("Created"), selectable(new ThemedLabel(ticketTime(details.created_at()), MireloFont::regular13(),
                                                                  &ChromeColors<QColor>::ink, false)));
    return holder;
}

QWidget *TicketDetailsPanel::description()
{
    QWidget *holder = column(nullptr, 8);
    holder->setObjectName(QStringLiteral("descriptionSection"));
    holder->layout()->addWidget(new SectionLabel(QStringLiteral("Description"), holder));
    auto *body = new RenderedHtmlView(detailText(m_details->description_html()), holder);
    body->setObjectName(QStringLiteral("ticketDescription"));
    holder->layout()->addWidget(body);
    return holder;
}

QWidget *TicketDetailsPanel::links()
{
    QWidget *holder = column(nullptr, 8);
    holder->setObjectName(QStringLiteral("linksSection"));
    holder->layout()->addWidget(new SectionLabel(QStringLiteral("Linked tickets"), holder));
    for (const v1::LinkedTicket &link : m_details->links()) {
        auto *line = new QWidget(holder);
        line->setObjectName(QStringLiteral("linkedTicket"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *relation = new ElidedLabel(detailText(link.relation()), MireloFont::ui(11, QFont::Medium),
                                         &ChromeColors<QColor>::faint, Qt::ElideRight, line);
        // Fixed so that the ticket keys of all lines start at the same place; a longer relation is
        // elided.
        relation->setFixedWidth(72);
        row->addWidget(relation, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(detailText(link.key()), MireloFont::mono(12), &ChromeColors<QColor>::muted, false, line),
                       0, Qt::AlignVCenter);
        row->addWidget(new ElidedLabel(detailText(link.summary()), MireloFont::regular13(), &ChromeColors<QColor>::ink,
                                       Qt::ElideRight, line), 1, Qt::AlignVCenter);
        row->addSpacing(4);
        // A copy for the lambda: `link` belongs to m_details, which setTicket() replaces while the
        // chip may still ask for its colours.
        const QString kind = detailText(link.status_category());
        row->addWidget(new Chip(detailText(link.status()), [kind] { return TicketStatus::categoryColor(kind); }, false, line), 0,
                       Qt::AlignVCenter);
        holder->layout()->addWidget(line);
    }
    return holder;
}

QWidget *TicketDetailsPanel::attachments()
{
    QWidget *holder = column(nullptr, 8);
    holder->setObjectName(QStringLiteral("attachmentsSection"));
    holder->layout()->addWidget(new SectionLabel(QStringLiteral("Attachments"), holder));
    for (const v1::TicketAttachment &attachment : m_details->attachments()) {
        auto *line = new QWidget(holder);
        line->setObjectName(QStringLiteral("attachment"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new SymbolMark(QStringLiteral("paperclip"), 13, &ChromeColors<QColor>::muted, line), 0, Qt::AlignVCenter);
        // Cut in the middle, so that a long file name keeps both its beginning and its extension.
        row->addWidget(new ElidedLabel(detailText(attachment.filename()), MireloFont::regular12(), &ChromeColors<QColor>::ink,
                                       Qt::ElideMiddle, line), 1, Qt::AlignVCenter);
        auto *size = new ThemedLabel(fileSize(attachment.size()), MireloFont::ui(11, QFont::Medium),
                                     &ChromeColors<QColor>::muted, false, line);
        size->setObjectName(QStringLiteral("attachmentSize"));
        row->addWidget(size, 0, Qt::AlignVCenter);
        holder->layout()->addWidget(line);
    }
    return holder;
}

// Reads the ticket again and fetches the moves it allows, then marks the option that matches the
// status just read. A failure of either request becomes the error of the whole call.
QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> TicketDetailsPanel::loadStatusOptions()
{
    // The panel can be deleted, or given another ticket, while this coroutine waits. What is
    // needed later is therefore copied or referenced in locals before the first co_await, and
    // `self` is tested before the signal is emitted.
    const QPointer<TicketDetailsPanel> self(this);
    const v1::Ticket shown = m_details ? m_details->ticket() : v1::Ticket();
    const QString key = detailText(shown.key());
    const QString connection = m_connectionID;
    WorkStore &work = m_work;
    // The listing runs while the ticket is read afresh.
    auto listing = work.transitions(key, connection);
    const auto reread = co_await work.ticket(key, connection, true);
    // Returns before the listing is awaited, so its result goes unused.
    if (!reread)
        co_return std::unexpected(statusError(reread.error()));
    const v1::Ticket fresh = reread->ticket();
    // The status can have changed since the panel was filled. If it shows "To Do" and the fresh
    // ticket says "In Progress", moved() carries the fresh ticket out, and "In Progress" is the
    // option marked below.
    if (fresh.status() != shown.status() && self)
        emit self->moved(fresh);
    auto options = co_await std::move(listing);
    if (!options)
        co_return std::unexpected(statusError(options.error()));
    // Options are matched by name and not by id, letter for letter; if no name equals the status,
    // none is marked as current.
    for (StatusOption &option : *options)
        option.isCurrent = option.name == detailText(fresh.status());
    co_return *options;
}

// Asks the store for the move and reports just success or an error. Members are read before the
// co_await and not after it, so the panel may disappear meanwhile; `option` is taken by value so
// that it lives as long as the coroutine.
QCoro::Task<std::expected<void, StatusError>> TicketDetailsPanel::moveStatus(StatusOption option)
{
    // The key of the loaded details comes first; without details the one last given to setTicket()
    // is used.
    const QString key = m_details ? detailText(m_details->ticket().key()) : m_key;
    const auto moved = co_await m_work.transition(key, option.id, m_connectionID);
    if (!moved)
        co_return std::unexpected(statusError(moved.error()));
    co_return {};
}

#include "moc_TicketDetailsPanel.cpp"
