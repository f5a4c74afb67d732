/*
 * Shows one ticket at a time: setTicket empties the state, builds a new header, keeps or replaces
 * the details panel and starts a read, which waits for showEvent while the widget is hidden. load
 * stores either details or an error, and follow passes both to the panel. A status move reported
 * by the work store or by the panel enters through moved, which shows the new ticket and then
 * reads again. Answers arrive after a wait, so load first checks that they still fit what is
 * shown.
 */
#include "work/views/TicketPreview.h"

#include "account/AccountStore.h"
#include "ui/Buttons.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"
#include "work/widgets/TicketDetailsPanel.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Returns a copy, because load compares the account from before its wait with the one after it,
// and a pointer could not show a change made in place.
std::optional<Account> previewAccount(const AccountStore &account)
{
    const Account *current = account.account();
    return current ? std::optional<Account>(*current) : std::nullopt;
}

} // namespace

TicketPreview::TicketPreview(AccountStore &account, WorkStore &work, WorkPinsStore &pins,
                             ConnectionsStore &connections, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_work(work)
    , m_pins(pins)
    , m_connections(connections)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ticketPreview"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    followTheme(this);
    connect(&m_work, &WorkStore::ticketMoved, this,
            [this](const QString &connectionID, const QString &key, const std::optional<v1::Ticket> &ticket) {
                if (connectionID == m_connectionID && key == m_key)
                    moved(ticket);
            });
}

TicketPreview::~TicketPreview()
{
    if (m_keyLoad)
        m_keyLoad->cancel();
}

void TicketPreview::setTicket(const QString &key, const QString &connectionID)
{
    // The same ticket again keeps what is shown. The test of m_panel lets the first call through
    // even if both strings are still empty.
    if (key == m_key && connectionID == m_connectionID && m_panel)
        return;
    const bool connectionChanged = connectionID != m_connectionID || !m_panel;
    m_key = key;
    m_connectionID = connectionID;
    m_details.reset();
    m_error.reset();

    if (m_header) {
        m_column->removeWidget(m_header);
        m_header->hide();
        // deleteLater waits for the event loop, so a click on a button of the old header can lead
        // here without its sender being destroyed under it.
        m_header->deleteLater();
    }
    auto *accessory = new QWidget;
    auto *buttons = new QHBoxLayout(accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    auto *open = new StyledButton(QStringLiteral("Open Ticket"), ButtonKind::primary, 26, accessory);
    open->setObjectName(QStringLiteral("openTicket"));
    open->setToolTip(QStringLiteral("Open %1 with its repositories and its session (Return)").arg(m_key));
    connect(open, &QAbstractButton::clicked, this, &TicketPreview::openRequested);
    buttons->addWidget(open);
    auto *close = new StyledButton(QStringLiteral("Close the preview (Escape)"), ButtonKind::quiet, 24, accessory);
    close->setObjectName(QStringLiteral("closePreview"));
    close->setSymbol(QStringLiteral("xmark"));
    connect(close, &QAbstractButton::clicked, this, &TicketPreview::closeRequested);
    buttons->addWidget(close);
    m_header = new IslandHeader(QStringLiteral("Preview"), m_key, accessory, this);
    m_header->setObjectName(QStringLiteral("previewHeader"));
    m_column->insertWidget(0, m_header);

    // The panel takes its connection in the constructor, so another connection needs a new panel;
    // another key of the same connection reuses the old one.
    if (connectionChanged) {
        if (m_panel) {
            m_column->removeWidget(m_panel);
            m_panel->hide();
            m_panel->deleteLater();
        }
        m_panel = new TicketDetailsPanel(m_work, m_connections, m_connectionID, this);
        connect(m_panel, &TicketDetailsPanel::reloadRequested, this, &TicketPreview::reload);
        connect(m_panel, &TicketDetailsPanel::moved, this, &TicketPreview::moved);
        m_column->addWidget(m_panel, 1);
    }
    follow();
    if (isVisible())
        startKeyLoad();
    else
        m_loadsOnShow = true;
}

void TicketPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadsOnShow)
        startKeyLoad();
}

void TicketPreview::startKeyLoad()
{
    m_loadsOnShow = false;
    if (m_keyLoad)
        m_keyLoad->cancel();
    // Each key gets a fresh token: the old one stays cancelled, and the read that holds it ends at
    // the check after its wait.
    m_keyLoad = CancellationToken();
    load(false, *m_keyLoad);
}

void TicketPreview::follow()
{
    if (m_panel)
        m_panel->setTicket(m_key, m_details, m_error);
}

QCoro::Task<> TicketPreview::load(bool refresh, CancellationToken cancel)
{
    const QPointer<TicketPreview> self(this);
    const std::optional<Account> before = previewAccount(m_account);
    // Copies, as setTicket can change the members during the wait. If A-1 was asked for and A-2 is
    // shown when the answer comes, the comparison below drops the answer. Reloads depend on this,
    // because their default token is never cancelled.
    const QString key = m_key;
    const QString connectionID = m_connectionID;
    const auto read = co_await m_work.ticket(key, connectionID, refresh);
    if (!self || cancel.isCancelled())
        co_return;
    // A reload started for a ticket the preview no longer shows brings nothing to show.
    if (key != m_key || connectionID != m_connectionID)
        co_return;
    if (!read) {
        if (read.error().kind == WorkError::Kind::cancelled)
            co_return;
        // The details stay, so the panel can get older details together with the error of a later
        // read.
        m_error = read.error().message();
        follow();
        co_return;
    }
    if (previewAccount(m_account) != before)
        co_return;
    m_details = *read;
    refreshPin(read->ticket());
    m_error.reset();
    follow();
}

void TicketPreview::reload()
{
    load(true);
}

void TicketPreview::moved(const std::optional<v1::Ticket> &ticket)
{
    if (ticket) {
        // Only the ticket part is replaced; the other details stay until the read below answers. A
        // report without a ticket relies on that read alone.
        if (m_details)
            *m_details->mutable_ticket() = *ticket;
        refreshPin(*ticket);
        m_work.replaceTicket(*ticket);
        follow();
    }
    load(true);
}

void TicketPreview::refreshPin(const v1::Ticket &ticket)
{
    // Changes a pin the user has; never adds one.
    m_pins.update({WorkPin::fromTicket(ticket, m_connectionID)});
}

void TicketPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, m_header ? m_header->geometry().bottom() : 0, width(), 1), currentChrome().hairline);
}

#include "moc_TicketPreview.cpp"
