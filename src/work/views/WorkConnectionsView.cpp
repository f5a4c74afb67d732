/*
 * Lists the work connections of the workspace as cards, with a menu for adding one where the user
 * may. Changes to the account, the connections, the right to manage them or the message run
 * rebuild(), which empties the column and fills it from the stores' current state. Cards are
 * carried over by connection id, so a connection that stays keeps its widget. Starting or moving
 * through a connection flow runs only followBusy(), which enables or disables the add button;
 * rebuild() ends with it too, because it has made a new button.
 */
#include "work/views/WorkConnectionsView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"
#include "work/widgets/WorkConnectionCard.h"
#include "work/WorkPins.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// The page's paragraphs: 13 points with lines 19 high.
ThemedLabel *paragraph(const QString &text)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    label->setMinimumHeight(19);
    return label;
}

std::optional<QString> workspaceOf(const AccountStore &account)
{
    // With nobody signed in there is no workspace either, and rebuild() answers that with its
    // empty state.
    if (const Account *signedIn = account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

} // namespace

WorkConnectionsView::WorkConnectionsView(AccountStore &account, ConnectionsStore &connections, WorkPinsStore *pins,
                                         QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_pins(pins)
    , m_column(new QVBoxLayout)
{
    setObjectName(QStringLiteral("workConnectionsView"));
    setMinimumWidth(600);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    frame->addWidget(centredScrollingColumn(m_column, 640, QMargins(32, 32, 32, 48)));

    connect(&m_account, &AccountStore::stateChanged, this, &WorkConnectionsView::rebuild);
    // The list needs all three signals to be of one type, so a signal with other parameters has to
    // be connected separately.
    for (const auto changed : {&ConnectionsStore::workChanged, &ConnectionsStore::canManageChanged,
                               &ConnectionsStore::messageChanged})
        connect(&m_connections, changed, this, &WorkConnectionsView::rebuild);
    // On this page these two affect nothing but the add button, so the column is left standing.
    connect(&m_connections, &ConnectionsStore::startingChanged, this, &WorkConnectionsView::followBusy);
    connect(&m_connections, &ConnectionsStore::flowChanged, this, &WorkConnectionsView::followBusy);
    followTheme(this);
    rebuild();
}

QList<WorkConnectionCard *> WorkConnectionsView::cards() const
{
    // Read from the layout rather than from m_cards, because a hash keeps no order and the layout
    // gives the cards as they are shown. The header row and the stretch have no widget, and the
    // cast turns that into null.
    QList<WorkConnectionCard *> shown;
    for (int i = 0; i < m_column->count(); ++i) {
        if (auto *card = qobject_cast<WorkConnectionCard *>(m_column->itemAt(i)->widget()))
            shown.append(card);
    }
    return shown;
}

void WorkConnectionsView::rebuild()
{
    const Account *signedIn = m_account.account();
    const QString subtitle = signedIn ? signedIn->workspaceName.value_or(QString()) : QString();
    m_heading.setTitle(PageTitle{QStringLiteral("Work Connections"), subtitle});

    // Taking an item out of the layout does not delete its widget, so both are dealt with here.
    // The header is a nested layout without a widget of its own, and its labels and button have to
    // be removed one by one.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        QWidget *widget = item->widget();
        if (!widget && item->layout()) {
            while (QLayoutItem *inner = item->layout()->takeAt(0)) {
                if (inner->widget())
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        // Cards are spared because m_cards still lists them; further down each is either used
        // again or deleted.
        if (widget && !qobject_cast<WorkConnectionCard *>(widget))
            widget->deleteLater();
        delete item;
    }
    // The old button is only scheduled for deletion and takes its menu, which is its child, with
    // it. Clearing both pointers keeps followBusy() from reaching the old button when no new one
    // is made.
    m_addButton = nullptr;
    m_addMenu = nullptr;

    const std::optional<QString> workspace = workspaceOf(m_account);
    // m_cards starts empty and is filled again by the loop over the connections. What is still in
    // previous after that loop has lost its connection; without a workspace that goes for all of
    // them.
    QHash<QString, WorkConnectionCard *> previous = std::exchange(m_cards, {});
    if (!workspace) {
        for (WorkConnectionCard *card : std::as_const(previous))
            card->deleteLater();
        m_column->addWidget(new EmptyStateView(
            QStringLiteral("You are not in a workspace"),
            QStringLiteral("Choose a workspace, or create one, in the workspace menu at the top left of the window.")));
        m_column->addStretch(1);
        return;
    }

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ThemedLabel(QStringLiteral("Connect your work"), MireloFont::ui(20, QFont::DemiBold),
                                      &ChromeColors<QColor>::ink, false));
    header->addStretch(1);
    const std::vector<v1::Provider> &available = m_connections.workAvailable();
    if (m_connections.canManage() && !available.empty()) {
        m_addButton = new StyledButton(QStringLiteral("Add Connection"), ButtonKind::secondary, 28);
        m_addButton->setObjectName(QStringLiteral("addWorkConnection"));
        m_addButton->setToolTip(QStringLiteral("Add a Jira site or a Linear workspace"));
        m_addButton->setAccessibleName(QStringLiteral("Add Connection"));
        m_addMenu = new QMenu(m_addButton);
        for (const v1::Provider provider : available) {
            QAction *item = m_addMenu->addAction(ConnectionLabels::provider(provider) + QStringLiteral("…"));
            // The provider is captured by value, since the loop is long over when the item is
            // chosen.
            connect(item, &QAction::triggered, this, [this, provider] { m_connections.beginAddConnection(provider); });
        }
        styleMenu(m_addMenu);
        // The menu is a child of the button and the context of the connection, so the two captured
        // pointers are valid whenever the click arrives. The point below is the button's lower
        // left corner, and the menu opens from there.
        QMenu *menu = m_addMenu;
        StyledButton *button = m_addButton;
        connect(m_addButton, &QAbstractButton::clicked, menu,
                [menu, button] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
        header->addWidget(m_addButton);
    }
    m_column->addLayout(header);
    m_column->addWidget(paragraph(QStringLiteral(
        "Connect Jira or Linear to read the tickets and issues your account can see. You can add more than one "
        "connection of each type. The label names a connection in the sidebar.")));

    // The banners' callbacks capture the store alone. If a call in them signals a change,
    // rebuild() runs inside the callback, and the banner outlives it because it is removed with
    // deleteLater().
    ConnectionsStore *store = &m_connections;
    if (const std::optional<ConnectionsStore::Message> &message = m_connections.message()) {
        if (message->isError) {
            m_column->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not finish"), message->text,
                                                QStringLiteral("Try Again"), [store] {
                                                    store->clearMessage();
                                                    store->refresh();
                                                }));
        } else {
            m_column->addWidget(new NoteBox(message->text));
        }
    }

    const std::vector<v1::Connection> &work = m_connections.work();
    // An empty list alone does not tell whether it was read and found empty or not read yet; the
    // presence of the work workspace does.
    const bool read = m_connections.workWorkspace().has_value();
    // A refresh that failed before it reached the work list said why in the banner above, and nothing
    // is on its way until Try Again.
    const bool refreshFailed = m_connections.message() && m_connections.message()->isError;
    // The load error is shown only while nothing has been read. After a list was read, its cards
    // or the empty box stay on the page instead.
    if (const std::optional<QString> &error = m_connections.workError(); error && !read) {
        m_column->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not load the work connections"), *error,
                                            QStringLiteral("Try Again"), [store] { store->refresh(); }));
    } else if (!read) {
        if (!refreshFailed)
            m_column->addWidget(new LoadingPlaceholder({0.62, 0.88, 0.4}));
    } else if (work.empty()) {
        auto *empty = new QWidget;
        auto *lines = new QVBoxLayout(empty);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(12);
        lines->addWidget(new ThemedLabel(QStringLiteral("No work connections"), MireloFont::ui(14, QFont::DemiBold),
                                         &ChromeColors<QColor>::ink, false));
        // Tested before the right to manage: with no provider on offer, asking an administrator to
        // add a connection would not help.
        if (available.empty()) {
            lines->addWidget(paragraph(QStringLiteral("This Mirelo server cannot connect Jira or Linear.")));
        } else if (!m_connections.canManage()) {
            lines->addWidget(paragraph(QStringLiteral(
                "Only an owner or an administrator can connect Jira or Linear. Ask one of them to add a connection.")));
        } else {
            lines->addWidget(
                paragraph(QStringLiteral("Add a Jira site or a Linear workspace. Each member then links their own account.")));
            auto *buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            for (const v1::Provider provider : available) {
                auto *connectButton = new StyledButton(
                    QStringLiteral("Connect %1…").arg(ConnectionLabels::provider(provider)), ButtonKind::secondary, 28);
                connect(connectButton, &QAbstractButton::clicked, this,
                        [this, provider] { m_connections.beginAddConnection(provider); });
                buttons->addWidget(connectButton);
            }
            buttons->addStretch(1);
            lines->addLayout(buttons);
        }
        auto *card = new PanelBox(QMargins(18, 16, 18, 16), empty);
        card->setObjectName(QStringLiteral("noWorkConnections"));
        m_column->addWidget(card);
    }

    for (const v1::Connection &connection : work) {
        const QString id = QString::fromStdString(connection.id());
        // take() also removes the card from previous, which leaves only the outdated ones there.
        // With cards for A and B and a new list of B and C, B is updated, C is created and A is
        // deleted after the loop.
        WorkConnectionCard *card = previous.take(id);
        if (card) {
            card->setConnection(connection);
        } else {
            card = new WorkConnectionCard(m_account, m_connections, m_pins, connection);
            // Connected only when the card is made. A card used again still has this connection,
            // and a second one would send each request twice.
            connect(card, &WorkConnectionCard::browseRequested, this, &WorkConnectionsView::connectionRequested);
        }
        m_cards.insert(id, card);
        m_column->addWidget(card);
    }
    for (WorkConnectionCard *card : std::as_const(previous))
        card->deleteLater();
    m_column->addStretch(1);
    followBusy();
}

void WorkConnectionsView::followBusy()
{
    // There is no button without a workspace, the right to manage or a provider to add.
    if (!m_addButton)
        return;
    const std::optional<FlowStep> &flow = m_connections.flow();
    // No flow, or a flow at a step other than Waiting, does not hold the button back; only
    // starting() can then disable it.
    const bool waiting = flow && std::holds_alternative<FlowSteps::Waiting>(*flow);
    m_addButton->setEnabled(!m_connections.starting() && !waiting);
}

#include "moc_WorkConnectionsView.cpp"
