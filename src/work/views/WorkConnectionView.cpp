/*
 * Shows one work connection as a column with its content and, for Jira, a preview pane beside or
 * under it. follow() reduces the store's current answer to a shape string, build() replaces the
 * column's content only when that string changes, and showPreview() then settles the pane. The
 * shared state is the ticket key in m_previewed: the table, the arrow keys, Escape and the pane's
 * close request change it and then call showPreview(), which hands it to both pane and table.
 * build() clears its pointers to the list's widgets before it fills them again, so the other
 * methods test them for null.
 */
#include "work/views/WorkConnectionView.h"

#include "account/AccountStore.h"
#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/views/TicketPreview.h"
#include "work/widgets/WorkConnectionCard.h"
#include "work/TicketSearch.h"
#include "work/WorkStore.h"
#include "work/views/JiraTicketsView.h"
#include "work/views/LinearIssuesView.h"
#include "work/views/TicketTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// The key carries no connection id, so pages given the same defaults share one preview width.
const QString previewWidthKey = QStringLiteral("ticketPreviewWidth");
// A double because std::clamp needs all its arguments of one type, and the widths it is used with
// are doubles.
constexpr double leastPreviewWidth = 300;
constexpr int leastListWidth = 520;
// Between the table and the preview under it.
constexpr int underGap = 8;

QString pageText(const std::string &value)
{
    return QString::fromStdString(value);
}

// The connection can be connected while the user's own account is not linked to it, so both must
// hold before a list is built.
bool usable(const v1::Connection &connection)
{
    return connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() == v1::LINK_STATE_LINKED;
}

// A column at most `maxWidth` wide, centred in the pane, with the given padding.
QWidget *centred(QWidget *content, int maxWidth, QMargins padding, QWidget *parent)
{
    // Only the content has a stretch factor, so it takes the width first; once it is at its
    // maximum, the rest is shared by the two sides. In a pane 1000 wide with a maximum of 640 and
    // side padding of 32, 936 remain and each side gets 148.
    auto *frame = new QWidget(parent);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(padding);
    content->setMaximumWidth(maxWidth);
    row->addStretch(0);
    row->addWidget(content, 1);
    row->addStretch(0);
    return frame;
}

} // namespace

// The stores are held by reference and must outlive the page. Members are initialised in the order
// of their declaration, so m_listPane must stay declared before m_listColumn, which is built on
// it.
WorkConnectionView::WorkConnectionView(AccountStore &account, ConnectionsStore &connections, WorkStore &work,
                                       WorkPinsStore &pins, UserDefaults &defaults, QString id, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_work(work)
    , m_pins(pins)
    , m_defaults(defaults)
    , m_id(std::move(id))
    , m_row(new QHBoxLayout(this))
    , m_listPane(new QWidget(this))
    , m_listColumn(new QVBoxLayout(m_listPane))
    , m_handle(new ResizeHandle([this] { return previewWidth(); },
                                [this](double width) {
                                    // The handle knows the widest a page can allow; this page may allow less.
                                    m_defaults.setValue(previewWidthKey,
                                                        std::clamp(width, leastPreviewWidth, largestPreviewWidth(this->width())));
                                    // Comes after the width is stored, because showPreview() reads
                                    // it back from the defaults through previewWidth().
                                    showPreview();
                                },
                                leastPreviewWidth, 1440, false, this))
    , m_preview(new TicketPreview(account, work, pins, connections, this))
{
    setObjectName(QStringLiteral("workConnectionPage"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_listPane->setObjectName(QStringLiteral("listPane"));
    m_listPane->setMinimumWidth(leastListWidth);
    // The page asks for the table's least width only: narrower than the table and the preview side by
    // side, it puts the preview under the table, which it could not do if the row's least width held
    // the page wider than the room it is given.
    setMinimumWidth(leastListWidth);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_listPane, 1);
    m_row->addWidget(m_handle);
    m_row->addWidget(m_preview);
    m_handle->hide();
    m_preview->hide();
    // The key is taken from m_previewed when the request arrives, so it is the ticket shown at
    // that moment.
    connect(m_preview, &TicketPreview::openRequested, this, [this] {
        if (m_previewed)
            open(*m_previewed);
    });
    connect(m_preview, &TicketPreview::closeRequested, this, [this] {
        m_previewed.reset();
        showPreview();
    });
    connect(&m_connections, &ConnectionsStore::workChanged, this, &WorkConnectionView::follow);
    // An account change renews the heading only; the column follows the connections store.
    connect(&m_account, &AccountStore::stateChanged, this, &WorkConnectionView::followTitle);
    // build() replaces the button, and only a Jira list has one, so it is looked up at each signal
    // rather than captured.
    connect(&m_work, &WorkStore::loadingChanged, this, [this] {
        if (m_refresh)
            m_refresh->setEnabled(!m_work.loading());
    });
    // Comes last, when the layout, the handle and the pane exist: it builds the first body and
    // decides whether the pane shows.
    follow();
}

double WorkConnectionView::largestPreviewWidth(double pageWidth)
{
    // A page 1200 wide allows 514. One 900 wide would allow 214 and is raised to the least width
    // of 300, so there the list gets less than 680.
    return std::clamp(pageWidth - 680 - 6, leastPreviewWidth, 1440.0);
}

double WorkConnectionView::previewWidth() const
{
    // The stored width is left as it is when the page is too narrow for it. A stored 500 gives 314
    // on a page 1000 wide and 500 again at 1200.
    const double stored = m_defaults.value(previewWidthKey, defaultPreviewWidth).toDouble();
    return std::min(largestPreviewWidth(width()), stored);
}

void WorkConnectionView::followTitle()
{
    // Until the store knows the connection the title is plain Work, and without an account or a
    // workspace name the subtitle is empty.
    const std::optional<v1::Connection> connection = m_connections.workConnection(m_id);
    const Account *account = m_account.account();
    m_heading.setTitle(PageTitle{connection ? connectionTitle(*connection) : QStringLiteral("Work"),
                                 account ? account->workspaceName.value_or(QString()) : QString()});
}

void WorkConnectionView::follow()
{
    followTitle();
    const std::optional<v1::Connection> connection = m_connections.workConnection(m_id);
    // A missing connection counts as gone only when the store already has a work workspace; before
    // that the page waits. The shape of a list starts with the provider's number and holds line
    // breaks, so it cannot equal one of the three words that build() compares with.
    QString shape;
    if (!connection)
        shape = m_connections.workWorkspace() ? QStringLiteral("gone") : QStringLiteral("waiting");
    else if (!usable(*connection))
        shape = QStringLiteral("unlinked");
    else
        // The header shows the title, the site and the login: a change of any builds the list again.
        shape = QStringList{QString::number(int(connection->provider())), connectionTitle(*connection),
                            pageText(connection->account()), pageText(connection->linked_login())}
                    .join(u'\n');
    // m_shape starts empty and none of the shapes is, so the first call builds. Later calls with
    // the same shape leave the list alone, with its scroll position and its query.
    if (shape != m_shape) {
        m_shape = shape;
        build();
    }
    // Needed even when nothing was rebuilt, since the connection decides whether a preview is
    // allowed. After a rebuild it also gives the new list the previewed key.
    showPreview();
}

// The widget has no parent when it is returned; adding it to the column in build() gives it one.
QWidget *WorkConnectionView::header(const v1::Connection &connection)
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(6);
    stack->addWidget(new ThemedLabel(connectionTitle(connection), MireloFont::semibold20(), &ChromeColors<QColor>::ink,
                                     false, header));
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    const bool jira = connection.provider() == v1::PROVIDER_JIRA;
    const QString site = pageText(connection.account());
    const QString login = pageText(connection.linked_login());
    if (!site.isEmpty())
        line->addWidget(new ThemedLabel(site, jira ? MireloFont::mono(12) : MireloFont::regular13(),
                                        &ChromeColors<QColor>::ink2, false, header));
    // The dot stands only between two parts that are both there: a login without a site begins the
    // line by itself.
    if (!site.isEmpty() && !login.isEmpty())
        line->addWidget(new ThemedLabel(QStringLiteral("\u00B7"), MireloFont::regular12(), &ChromeColors<QColor>::muted,
                                        false, header));
    if (!login.isEmpty())
        line->addWidget(new ThemedLabel(QStringLiteral("You read it as %1").arg(login), MireloFont::regular12(),
                                        &ChromeColors<QColor>::muted, false, header));
    line->addStretch(1);
    stack->addLayout(line);
    row->addLayout(stack, 1);
    if (jira) {
        auto *refresh = new StyledButton(QStringLiteral("Refresh"), ButtonKind::secondary, 28, header);
        refresh->setObjectName(QStringLiteral("refreshButton"));
        // The loadingChanged signal reports later changes only, so a button made during a load
        // must take the current state here.
        refresh->setEnabled(!m_work.loading());
        // build() calls header() before it creates the list, so m_tickets is still null here and
        // has to be looked up at the click.
        connect(refresh, &QAbstractButton::clicked, this, [this] {
            if (m_tickets)
                m_tickets->read(true);
        });
        row->addWidget(refresh, 0, Qt::AlignTop);
        m_refresh = refresh;
    }
    return header;
}

void WorkConnectionView::build()
{
    // Read before m_tickets is cleared below, so that the search text survives when one Jira list
    // replaces another, for instance after a change of title.
    const QString query = m_tickets ? m_tickets->query() : QString();
    // The old body lives until control returns to the event loop, since a signal from one of its
    // own widgets may have led here. Until then it must be out of the layout and hidden, or it
    // would show along with the new one.
    if (m_body) {
        m_listColumn->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // Unlike the two QPointer members after it, this plain pointer does not clear itself when the
    // scroll area is deleted.
    m_scroll = nullptr;
    m_tickets = nullptr;
    m_refresh = nullptr;
    // The last branch dereferences this without a test. That holds because follow() has just asked
    // the store for the same connection and picks waiting or gone when there is none.
    const std::optional<v1::Connection> connection = m_connections.workConnection(m_id);
    if (m_shape == u"waiting") {
        auto *frame = new QWidget(m_listPane);
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new BusySpinner(frame), 0, Qt::AlignCenter);
        m_body = frame;
    } else if (m_shape == u"gone") {
        auto *frame = new QWidget(m_listPane);
        auto *column = new QVBoxLayout(frame);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new EmptyStateView(QStringLiteral("This connection no longer exists"),
                                             QStringLiteral("An administrator disconnected it. Work Connections lists the "
                                                            "connections of this workspace."),
                                             {}, frame),
                          0, Qt::AlignCenter);
        m_body = frame;
    } else {
        auto *scroll = new QScrollArea(m_listPane);
        scroll->setObjectName(QStringLiteral("listScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::StrongFocus);
        // preview() gives the focus to the scroll area, so the list's keys arrive there; the
        // filter sees them before the scroll area does.
        scroll->installEventFilter(this);
        scroll->viewport()->setAutoFillBackground(false);
        auto *stack = new QWidget;
        stack->setAutoFillBackground(false);
        auto *column = new QVBoxLayout(stack);
        column->setContentsMargins(0, 0, 0, 0);
        column->setAlignment(Qt::AlignTop);
        if (m_shape == u"unlinked") {
            column->setSpacing(16);
            column->addWidget(new ThemedLabel(connectionTitle(*connection), MireloFont::semibold20(),
                                              &ChromeColors<QColor>::ink, false, stack));
            // The connection's card says why nothing is listed and offers to link the user's account.
            auto *card = new WorkConnectionCard(m_account, m_connections, &m_pins, *connection, stack);
            card->setObjectName(QStringLiteral("unlinkedCard"));
            column->addWidget(card);
            column->addStretch(1);
            scroll->setWidget(centred(stack, 640, {32, 32, 32, 48}, scroll));
        } else {
            column->setSpacing(24);
            column->addWidget(header(*connection));
            const bool jira = connection->provider() == v1::PROVIDER_JIRA;
            if (jira) {
                m_tickets = new JiraTicketsView(m_work, m_pins, *connection, stack);
                m_tickets->setQuery(query);
                connect(m_tickets, &JiraTicketsView::previewRequested, this, &WorkConnectionView::preview);
                connect(m_tickets, &JiraTicketsView::openRequested, this, &WorkConnectionView::open);
                connect(m_tickets, &JiraTicketsView::workSettingsRequested, this, &WorkConnectionView::workSettingsRequested);
                connect(m_tickets, &JiraTicketsView::automateRequested, this, &WorkConnectionView::automateRequested);
                // The focus stays on the scroll area rather than on the rows, so the rows are told
                // which widget has the keyboard for them.
                m_tickets->table()->rows()->setKeyboardOwner(scroll);
                column->addWidget(m_tickets);
            } else {
                // m_tickets stays null for this list, so listKey() takes no keys and the arrows
                // scroll as usual.
                auto *issues = new LinearIssuesView(m_account, m_pins, *connection, stack);
                connect(issues, &LinearIssuesView::openRequested, this, &WorkConnectionView::open);
                column->addWidget(issues);
            }
            auto *hint = new QWidget(stack);
            auto *hintRow = new QHBoxLayout(hint);
            hintRow->setContentsMargins(0, 0, 0, 0);
            hintRow->setSpacing(6);
            auto *pin = new QLabel(hint);
            // The picture has 26 by 26 pixels at a ratio of 2, so the painter still works in 13 by
            // 13 units and the pin stays sharp on a double density screen.
            pin->setPixmap([] {
                QPixmap picture(QSize(13, 13) * 2);
                picture.setDevicePixelRatio(2);
                picture.fill(Qt::transparent);
                QPainter painter(&picture);
                paintSymbol(painter, QStringLiteral("pin"), QRectF(0, 0, 13, 13), currentChrome().muted);
                return picture;
            }());
            hintRow->addWidget(pin);
            hintRow->addWidget(new ThemedLabel(QStringLiteral("Pin %1 to keep it under %2 in Work.")
                                                   .arg(jira ? QStringLiteral("a ticket") : QStringLiteral("an issue"),
                                                        connectionTitle(*connection)),
                                               MireloFont::regular13(), &ChromeColors<QColor>::muted, false, hint));
            hintRow->addStretch(1);
            column->addWidget(hint);
            // A short list stands at the top of a tall pane rather than spreading over it.
            column->addStretch(1);
            scroll->setWidget(centred(stack, 900, {32, 40, 32, 56}, scroll));
        }
        // The scroll area fills its page with the window colour; the pane's surface shows through.
        scroll->widget()->setAutoFillBackground(false);
        m_scroll = scroll;
        m_body = scroll;
    }
    m_listColumn->addWidget(m_body);
    m_body->show();
}

// This only hides the pane: m_previewed keeps its key while the connection is unlinked or missing,
// and the preview returns once it is usable again.
bool WorkConnectionView::previewAllowed() const
{
    const std::optional<v1::Connection> connection = m_connections.workConnection(m_id);
    return connection && usable(*connection) && connection->provider() == v1::PROVIDER_JIRA && m_previewed;
}

void WorkConnectionView::showPreview()
{
    const bool shown = previewAllowed();
    // A page too narrow for the table and the least preview beside it puts the preview under the
    // table, each at the page's whole width, rather than cut either off at the right.
    const bool under = width() < leastListWidth + m_handle->minimumWidth() + int(leastPreviewWidth);
    // The limit is 820 plus the handle's least width. Stacked panes have no handle between them,
    // so the row's spacing makes the gap instead.
    m_row->setDirection(under ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_row->setSpacing(under ? underGap : 0);
    m_handle->setVisible(shown && !under);
    m_preview->setVisible(shown);
    if (shown) {
        if (under) {
            // Each branch lifts the fixed size that the other one set. A width fixed while side by
            // side would otherwise keep the pane from taking the whole width under the table.
            m_preview->setMinimumWidth(0);
            m_preview->setMaximumWidth(QWIDGETSIZE_MAX);
            // On a page 708 high the preview gets 350, and 350 are left for the table.
            m_preview->setFixedHeight((height() - underGap) / 2);
        } else {
            m_preview->setMinimumHeight(0);
            m_preview->setMaximumHeight(QWIDGETSIZE_MAX);
            m_preview->setFixedWidth(int(previewWidth()));
        }
        // previewAllowed() is true only with a key present, so the dereference holds.
        m_preview->setTicket(*m_previewed, m_id);
    }
    // Passed on even when the pane is hidden, so that closing the preview reaches the table as an
    // empty key.
    if (m_tickets)
        m_tickets->setPreviewed(m_previewed);
}

// May be called before the connection is known. The key is then kept, and the follow() that finds
// a usable Jira connection shows the pane, without scrolling to the row.
void WorkConnectionView::preview(const QString &key)
{
    m_previewed = key;
    showPreview();
    // The preview may have just taken the lower half of the page: the scroll to the row reads the
    // table's height as it is once laid out so.
    m_row->activate();
    // Takes the focus from the search field if it was there, because listKey() leaves the keys
    // alone while a line edit has it. The arrows can then go on from the chosen ticket.
    if (m_scroll)
        m_scroll->setFocus(Qt::OtherFocusReason);
    scrollToPreview();
}

void WorkConnectionView::scrollToPreview()
{
    if (!m_scroll || !m_tickets || !m_previewed)
        return;
    const std::optional<QRect> row = m_tickets->rowRect(*m_previewed);
    if (!row)
        return;
    // Only as far as needed, as a short ease-out.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The row's rectangle is in the list's own coordinates; mapped to the scrolled content it can
    // be compared with the bar's value.
    const int top = m_tickets->mapTo(m_scroll->widget(), row->topLeft()).y();
    const int viewport = m_scroll->viewport()->height();
    // With the bar at 200 and a viewport 400 high, a row at 150 moves the bar to 150. A row 40
    // high at 580 ends at 620, past the lower edge at 600, and moves it to 220. A row at 300 moves
    // nothing.
    int target = bar->value();
    if (top < target)
        target = top;
    else if (top + row->height() > target + viewport)
        target = top + row->height() - viewport;
    if (target == bar->value())
        return;
    // Without a start value the animation begins at the bar's current value. The bar owns it, and
    // it deletes itself at the end, so no pointer is kept.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WorkConnectionView::open(const QString &key)
{
    emit openTicketRequested(m_id, key);
}

bool WorkConnectionView::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area would take the arrow keys for scrolling; they walk the preview first.
    if (watched == m_scroll && event->type() == QEvent::KeyPress && listKey(static_cast<QKeyEvent *>(event)))
        return true;
    // Keys that listKey() declines go on to the scroll area, so the arrows scroll when there is no
    // ticket to step to.
    return QWidget::eventFilter(watched, event);
}

bool WorkConnectionView::listKey(QKeyEvent *event)
{
    // The search field has keys of its own; these belong to the list around it.
    if (!m_tickets || qobject_cast<QLineEdit *>(QApplication::focusWidget()))
        return false;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // The work store has one current connection. While that is another one, the arrows do not
        // walk this list.
        if (m_work.connectionID() != m_id)
            return false;
        const std::optional<QString> next =
            steppedPreview(m_tickets->shownKeys(), m_previewed, event->key() == Qt::Key_Down ? 1 : -1);
        if (!next)
            return false;
        preview(*next);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a preview, Return and Escape are not consumed and stay free for the widgets
        // around the list.
        if (!m_previewed)
            return false;
        open(*m_previewed);
        return true;
    case Qt::Key_Escape:
        if (!m_previewed)
            return false;
        m_previewed.reset();
        showPreview();
        return true;
    default:
        return false;
    }
}

void WorkConnectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page's size decides the pane's place, its greatest width and, when stacked, its height,
    // so each resize works them out again.
    showPreview();
}

void WorkConnectionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor surface = currentChrome().surface;
    // The page paints the surfaces behind its children, which works because the scroll area leaves
    // its own background unfilled. The handle's strip gets no surface.
    paintBox(painter, m_listPane->geometry(), 10, {surface, Qt::transparent, 0, false});
    if (m_preview->isVisible())
        paintBox(painter, m_preview->geometry(), 10, {surface, Qt::transparent, 0, false});
}


#include "moc_WorkConnectionView.cpp"
