/*
 * Shows one pinned Linear issue from its saved copy and lets the user change its status, open it
 * in the browser or unpin it. The page draws from m_pin, which follow refreshes from the pins
 * store whenever the saved pins or the work connections change. The status control calls back into
 * readStates for the choices and into move to apply one. Both write what the server answers to the
 * pins store, not to the widgets, so the page learns of it through savedChanged. The rules that
 * need no widget stand apart in PinnedLinearRules.
 */
#include "work/views/PinnedLinearTicketView.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "core/ExternalUrl.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace PinnedLinearRules {

// Gives "Core · Unassigned · High" for a pin without an assignee. The status is left out because
// follow hands it to the status control separately. The three values go into one arg call, so a
// "%2" inside a team name is not taken for a placeholder.
QString detailLine(const WorkPin &pin)
{
    const QString assignee = pin.assignee.isEmpty() ? QStringLiteral("Unassigned") : pin.assignee;
    return QStringLiteral("%1 \u00B7 %2 \u00B7 %3").arg(pin.team, assignee, pin.priority);
}

bool opensInLinear(const QString &url)
{
    // Only encrypted pages: the pin's address came from the tracker. The check of outside addresses
    // still has the last word when it opens.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == u"https" && isOpenableExternalUrl(parsed);
}

QString connectionText(const ConnectionsStore &connections, const WorkPin &pin)
{
    if (const std::optional<v1::Connection> connection = connections.workConnection(pin.connection))
        return connectionTitle(*connection);
    // The store may not hold the pin's connection, so the heading needs a name that does not
    // depend on it. follow asks again on workChanged.
    return QStringLiteral("Linear");
}

StatesRead statesRead(const WorkPin &pin, const v1::ListIssueStatesResponse &response)
{
    StatesRead read;
    const QString current = QString::fromStdString(response.current_state_id());
    for (const v1::LinearState &state : response.states()) {
        const QString id = QString::fromStdString(state.id());
        read.options.push_back({id, QString::fromStdString(state.name()), QString::fromStdString(state.type()),
                                id == current});
    }
    // The first current state decides; a change of its type alone is no news for the pin.
    const auto now = std::find_if(read.options.begin(), read.options.end(),
                                  [](const StatusOption &option) { return option.isCurrent; });
    if (now != read.options.end() && now->name != pin.status) {
        WorkPin updated = pin;
        updated.status = now->name;
        updated.statusKind = now->kind;
        read.updated = updated;
    }
    return read;
}

} // namespace PinnedLinearRules

// The status control is built from m_pin, as the parameter has been moved from by then, so m_pin
// must be declared before m_status in the class. Its key and connection are fixed here, whereas
// the two callbacks read m_pin each time they run.
PinnedLinearTicketView::PinnedLinearTicketView(AccountStore &account, ConnectionsStore &connections,
                                               WorkPinsStore &pins, WorkPin pin, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_pins(pins)
    , m_pin(std::move(pin))
    // The tracker's title, of any size.
    , m_title(new BoundedText(QString(), MireloFont::semibold22(), &ChromeColors<QColor>::ink, BoundedText::longPreview))
    , m_status(new StatusControl(
          connections, m_pin.key, v1::PROVIDER_LINEAR, m_pin.connection, [this] { return readStates(); },
          [this](StatusOption option) { return move(std::move(option)); }))
    , m_open(new StyledButton(QStringLiteral("Open in Linear \u2197"), ButtonKind::primary, 28))
{
    setObjectName(QStringLiteral("pinnedLinearTicketView"));
    setMinimumWidth(600);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new SurfacePage;
    auto *leading = new QHBoxLayout(content);
    leading->setContentsMargins(32, 32, 32, 32);
    auto *holder = new QWidget;
    holder->setMaximumWidth(900);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);
    leading->addWidget(holder, 1, Qt::AlignTop);
    scroll->setWidget(content);
    frame->addWidget(scroll);

    m_title->setObjectName(QStringLiteral("pinTitle"));
    column->addWidget(m_title);
    column->addWidget(m_status, 0, Qt::AlignLeft);
    auto *note = new ThemedLabel(QStringLiteral("Last saved from Linear. Open the issue in Linear for the latest details "
                                                "and discussion."),
                                 MireloFont::regular13(), &ChromeColors<QColor>::muted, true);
    column->addWidget(note);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_open->setObjectName(QStringLiteral("openInLinear"));
    // The address is read at the click, so a pin refreshed by follow opens its newest one.
    connect(m_open, &QAbstractButton::clicked, this, [this] { openExternalUrl(m_pin.url, this); });
    actions->addWidget(m_open);
    auto *unpinButton = new StyledButton(QStringLiteral("Unpin"), ButtonKind::secondary, 28);
    unpinButton->setObjectName(QStringLiteral("unpin"));
    connect(unpinButton, &QAbstractButton::clicked, this, &PinnedLinearTicketView::unpin);
    actions->addWidget(unpinButton);
    auto *browse = new StyledButton(QStringLiteral("Browse Issues"), ButtonKind::secondary, 28);
    browse->setObjectName(QStringLiteral("browseIssues"));
    connect(browse, &QAbstractButton::clicked, this, [this] { emit connectionRequested(m_pin.connection); });
    actions->addWidget(browse);
    actions->addStretch(1);
    column->addLayout(actions);

    connect(&m_pins, &WorkPinsStore::savedChanged, this, &PinnedLinearTicketView::follow);
    connect(&m_connections, &ConnectionsStore::workChanged, this, &PinnedLinearTicketView::follow);
    // The title was created empty; this first call fills the heading, title, status and open
    // button.
    follow();
}

void PinnedLinearTicketView::follow()
{
    const QString id = m_pin.id();
    // When no stored pin has this id, as after unpinning, m_pin keeps its last copy and the page
    // goes on showing it.
    for (const WorkPin &stored : m_pins.pins()) {
        if (stored.id() == id) {
            m_pin = stored;
            break;
        }
    }
    m_heading.setTitle(PageTitle{m_pin.key, PinnedLinearRules::connectionText(m_connections, m_pin)});
    m_title->setText(m_pin.title);
    m_status->setStatus(m_pin.status, m_pin.statusKind, PinnedLinearRules::detailLine(m_pin));
    m_open->setVisible(PinnedLinearRules::opensInLinear(m_pin.url));
}

QCoro::Task<std::expected<std::vector<StatusOption>, StatusError>> PinnedLinearTicketView::readStates()
{
    // The pins outlive the page; the answer still belongs in them when the page has gone.
    const QPointer<WorkPinsStore> pins(&m_pins);
    // Copied before the await: meanwhile follow may replace m_pin, or the page may be destroyed.
    // After the await only locals are used, and the answer is matched to the pin it was asked for.
    const WorkPin pin = m_pin;
    v1::ListIssueStatesRequest request;
    request.set_issue_id(pin.identifier.toStdString());
    request.set_connection_id(pin.connection.toStdString());
    auto calling = m_account.call(Rpc::LinearService::ListIssueStates, std::move(request));
    const auto answer = co_await std::move(calling);
    if (!answer)
        co_return std::unexpected(StatusError{answer.error().message, answer.error().code});
    PinnedLinearRules::StatesRead read = PinnedLinearRules::statesRead(pin, *answer);
    // The pointer is null if the store has gone. An unchanged status writes nothing, so merely
    // reading the choices does not disturb the saved pins.
    if (pins && read.updated)
        pins->update({*read.updated});
    co_return std::move(read.options);
}

// Takes the option by value because the coroutine goes on after the caller's argument is gone. The
// name hides the standard function inside this class, so std::move must be written in full here.
QCoro::Task<std::expected<void, StatusError>> PinnedLinearTicketView::move(StatusOption option)
{
    const QPointer<WorkPinsStore> pins(&m_pins);
    const WorkPin pin = m_pin;
    v1::UpdateIssueStateRequest request;
    request.set_issue_id(pin.identifier.toStdString());
    request.set_state_id(option.id.toStdString());
    request.set_connection_id(pin.connection.toStdString());
    auto calling = m_account.call(Rpc::LinearService::UpdateIssueState, std::move(request));
    const auto answer = co_await std::move(calling);
    // On failure the stored pin is left as it was, and the message and code go back to the status
    // control.
    if (!answer)
        co_return std::unexpected(StatusError{answer.error().message, answer.error().code});
    // An answer without the issue makes a pin that matches none stored, so nothing changes.
    if (pins)
        pins->update({WorkPin::fromIssue(answer->issue(), pin.connection)});
    co_return {};
}

void PinnedLinearTicketView::unpin()
{
    // If the store signals savedChanged during the toggle, follow finds no match and leaves m_pin
    // alone, so its connection can still be read for the signal that leads back to the list.
    m_pins.toggle(m_pin);
    emit connectionRequested(m_pin.connection);
}

#include "moc_PinnedLinearTicketView.cpp"
