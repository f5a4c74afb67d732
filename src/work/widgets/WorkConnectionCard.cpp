/*
 * Shows one provider connection as a card with a header, a grid of details, a message and the
 * buttons that the rules allow. rebuild() empties the body and lays it out again from
 * m_connection, keeping just the label field, and runs at construction, for a changed connection,
 * for a new rename factory and when the right to manage changes. followBusy() is the light path:
 * it switches the button row on or off without a rebuild. Buttons call the store directly, emit a
 * browse request or open a sheet over the window, and the unlink and disconnect sheets then call
 * the store without going through the card.
 */
#include "work/widgets/WorkConnectionCard.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionTitle.h"
#include "connections/ConnectionsStore.h"
#include "connections/FlowStep.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Sheet.h"
#include "ui/SmallControls.h"
#include "ui/StackingRow.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/widgets/LabelField.h"
#include "work/widgets/WorkConnectionRules.h"
#include "work/WorkPins.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;
namespace Rules = WorkConnectionRules;

namespace {

// The tick of the "Connected" badge, in the theme's colour for good news.
class ConnectedMark : public QWidget
{
public:
    ConnectedMark()
    {
        setFixedSize(12, 12);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(rect()), currentChrome().good);
    }
};

// Returns a widget without a parent, which the header's layout takes over, or null when no badge
// is due. The switch has no default, so a compiler can warn when a badge is added; the return
// after it serves values outside the enumeration.
QWidget *badgeOf(const v1::Connection &connection)
{
    // A callable and not a colour, so that it gives the colours of the theme in force whenever it
    // is called.
    const auto context = [] { return currentChrome().chips.context; };
    switch (Rules::badge(connection)) {
    case Rules::Badge::none: return nullptr;
    case Rules::Badge::actionRequired: return new ActionBadge(QStringLiteral("Action required"));
    case Rules::Badge::notLinked: return new Chip(QStringLiteral("Not linked"), context, false);
    case Rules::Badge::unavailable: return new Chip(QStringLiteral("Unavailable"), context, false);
    case Rules::Badge::connected: {
        auto *connected = new QWidget;
        // rebuild() keeps this name and gives "cardBadge" to a badge that comes without one.
        connected->setObjectName(QStringLiteral("connectedBadge"));
        auto *row = new QHBoxLayout(connected);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new ConnectedMark);
        row->addWidget(new ThemedLabel(QStringLiteral("Connected"), MireloFont::ui(12), &ChromeColors<QColor>::good, false));
        return connected;
    }
    }
    return nullptr;
}

} // namespace

WorkConnectionCard::WorkConnectionCard(AccountStore &account, ConnectionsStore &connections, WorkPinsStore *pins,
                                       v1::Connection connection, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_pins(pins)
    , m_connection(std::move(connection))
    , m_body(new QWidget)
{
    setObjectName(QStringLiteral("workConnectionCard"));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(new PanelBox(QMargins(18, 16, 18, 16), m_body));
    // rebuild() casts m_body->layout() without a check, so the layout has to exist before the
    // first call.
    new QVBoxLayout(m_body);
    rebuild();
    // The right to manage decides which rows and buttons there are, so it needs a rebuild. A flow
    // that starts or ends changes just whether the buttons are enabled.
    connect(&m_connections, &ConnectionsStore::canManageChanged, this, &WorkConnectionCard::rebuild);
    connect(&m_connections, &ConnectionsStore::startingChanged, this, &WorkConnectionCard::followBusy);
    connect(&m_connections, &ConnectionsStore::flowChanged, this, &WorkConnectionCard::followBusy);
}

void WorkConnectionCard::setConnection(v1::Connection connection)
{
    // Compared as serialized bytes, since generated protobuf messages have no operator==. An equal
    // copy leaves the card and its focus alone; if equal messages ever serialized differently, the
    // cost would be one needless rebuild.
    if (connection.SerializeAsString() == m_connection.SerializeAsString())
        return;
    m_connection = std::move(connection);
    rebuild();
}

void WorkConnectionCard::setRenameSheet(RenameSheet make)
{
    m_makeRenameSheet = std::move(make);
    // The rename button is left out while there is no factory, so the card has to be built again
    // when one arrives.
    rebuild();
}

bool WorkConnectionCard::canManage() const
{
    // Knowledge providers take the permission from their own answer. A missing answer, or one that
    // is no longer current, counts as no, so the rows and buttons for managing stay away until a
    // current answer allows them.
    if (!Rules::isKnowledge(m_connection.provider()))
        return m_connections.canManage();
    const auto &answer = m_connections.knowledgeResponse();
    return m_connections.knowledgeIsCurrent() && answer && answer->can_manage();
}

void WorkConnectionCard::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    // The label field keeps what the user is typing across a newer copy of the connection.
    LabelField *keptField = m_labelField;
    // Taking the field out of the card takes the keyboard from it; it gets it back once it is in again.
    const bool typing = keptField && keptField->edit()->hasFocus();
    if (keptField) {
        // Taken out first, so that the clearing below cannot delete it. Without a parent nothing
        // else frees the field, so this method must either add it again or delete it. Losing the
        // parent also hides it, which the show() at the end undoes.
        keptField->setParent(nullptr);
        keptField->setConnection(m_connection);
    }
    // Goes one level deep, which is enough for the header and the grid; the button rows sit inside
    // a StackingRow widget and go with it. deleteLater() keeps a widget alive for the rest of the
    // event being handled.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *innerItem = inner->takeAt(0)) {
                if (QWidget *widget = innerItem->widget(); widget && widget != keptField)
                    widget->deleteLater();
                delete innerItem;
            }
        }
        if (QWidget *widget = item->widget(); widget && widget != keptField)
            widget->deleteLater();
        // For the header and the grid the item is the layout itself, emptied just above, so this
        // deletes the layout.
        delete item;
    }
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const v1::Provider provider = m_connection.provider();
    const bool manage = canManage();
    const bool knowledge = Rules::isKnowledge(provider);
    setAccessibleName(connectionTitle(m_connection));

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(providerMark(provider, 20));
    auto *title = new ElidedLabel(connectionTitle(m_connection), MireloFont::ui(14, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, Qt::ElideRight);
    title->setObjectName(QStringLiteral("cardTitle"));
    header->addWidget(title, 1);
    header->addSpacing(8);
    if (QWidget *badge = badgeOf(m_connection)) {
        badge->setObjectName(badge->objectName().isEmpty() ? QStringLiteral("cardBadge") : badge->objectName());
        header->addWidget(badge);
    }
    column->addLayout(header);

    auto *details = new QGridLayout;
    details->setHorizontalSpacing(12);
    details->setVerticalSpacing(8);
    details->setColumnMinimumWidth(0, 112);
    // Column 2 holds nothing and takes the spare width, so the values stay next to their keys.
    details->setColumnStretch(2, 1);
    // Counts the rows really added, so leaving out "Label" or "Connected by" makes no gap.
    int line = 0;
    // A key stands at the top of a value that may wrap, and beside the middle of a field.
    const auto addDetail = [&](const QString &key, QWidget *value, Qt::Alignment keyPlace = Qt::AlignTop) {
        details->addWidget(new ThemedLabel(key, MireloFont::ui(13), &ChromeColors<QColor>::muted, false), line, 0,
                           Qt::AlignLeft | keyPlace);
        details->addWidget(value, line, 1, Qt::AlignLeft | Qt::AlignTop);
        ++line;
    };
    m_labelField = nullptr;
    if (manage && !knowledge) {
        // Reusing the field is what carries half-typed text over; a new one is made just when the
        // card had none.
        m_labelField = keptField ? keptField : new LabelField(m_connections, m_connection);
        addDetail(QStringLiteral("Label"), m_labelField, Qt::AlignVCenter);
    } else {
        // The row is not shown, for instance because the user may no longer manage the connection.
        // Deleting null does nothing when there was no field.
        delete keptField;
    }
    const bool siteAddress = provider == v1::PROVIDER_JIRA || provider == v1::PROVIDER_CONFLUENCE;
    auto *account = new ThemedLabel(QString::fromStdString(m_connection.account()),
                                    siteAddress ? MireloFont::mono(12) : MireloFont::ui(13), &ChromeColors<QColor>::ink, false);
    account->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addDetail(Rules::accountKey(provider), account);
    if (manage)
        addDetail(QStringLiteral("Connected by"), new ThemedLabel(QString::fromStdString(m_connection.connected_by()),
                                                                  MireloFont::ui(13), &ChromeColors<QColor>::ink, false));
    addDetail(QStringLiteral("Your account"),
              new ThemedLabel(Rules::yourAccount(m_connection), MireloFont::ui(13),
                              m_connection.link_state() == v1::LINK_STATE_NOT_LINKED ? &ChromeColors<QColor>::muted
                                                                                     : &ChromeColors<QColor>::ink,
                              false));
    column->addLayout(details);

    if (const std::optional<Rules::Message> message = Rules::message(m_connection)) {
        QWidget *shown = nullptr;
        if (message->look == Rules::Message::Look::note)
            shown = new NoteBox(message->text);
        else
            shown = new ThemedLabel(message->text, MireloFont::ui(13),
                                    message->look == Rules::Message::Look::muted ? &ChromeColors<QColor>::muted
                                                                                 : &ChromeColors<QColor>::ink2,
                                    true);
        shown->setObjectName(QStringLiteral("cardMessage"));
        column->addWidget(shown);
    }

    // The buttons that use the connection lead; those that manage it trail at the far end, and go under
    // the others where the card is too narrow for all of them in one row.
    auto *useRow = new QWidget;
    auto *actions = new QHBoxLayout(useRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    auto *manageRow = new QWidget;
    auto *managed = new QHBoxLayout(manageRow);
    managed->setContentsMargins(0, 0, 0, 0);
    managed->setSpacing(8);
    // Pushes the buttons to the far end. It also counts as an item of the layout, which the test
    // for an empty row below relies on.
    managed->addStretch(1);
    for (const Rules::Action action : Rules::actions(m_connection, manage)) {
        const QString text = Rules::actionTitle(action, m_connection);
        // This one is advice and not a button, so it becomes a plain label and skips the rest of
        // the loop. Its case in the switch below is there to keep the switch complete.
        if (action == Rules::Action::askToReconnect) {
            actions->addWidget(new ThemedLabel(text, MireloFont::ui(12), &ChromeColors<QColor>::muted, false));
            continue;
        }
        if (action == Rules::Action::rename && !m_makeRenameSheet)
            continue;
        const bool managing = action == Rules::Action::rename || action == Rules::Action::disconnect;
        // The first match wins. Disconnect is tested before managing, because it is one of the
        // managing actions and would otherwise get the plain quiet look.
        const ButtonKind kind = Rules::isPrimary(action)        ? ButtonKind::primary
            : action == Rules::Action::disconnect               ? ButtonKind::quietDestructive
            : managing                                          ? ButtonKind::quiet
                                                                : ButtonKind::secondary;
        auto *button = new StyledButton(text, kind, 28);
        (managing ? managed : actions)->addWidget(button);
        // The handlers below take copies, so a click does not read m_connection, which
        // setConnection() can replace.
        const v1::Provider clickedProvider = provider;
        const QString id = QString::fromStdString(m_connection.id());
        ConnectionsStore *store = &m_connections;
        switch (action) {
        case Rules::Action::reconnectAtVendor:
            connect(button, &QAbstractButton::clicked, this,
                    [store, clickedProvider, id] { store->connectProvider(clickedProvider, QString(), id); });
            break;
        // These three differ in title but share one call to link(); reconnecting at the vendor
        // goes through connectProvider() instead.
        case Rules::Action::renewAccess:
        case Rules::Action::reconnectMyAccount:
        case Rules::Action::linkAccount:
            connect(button, &QAbstractButton::clicked, this, [store, clickedProvider, id] { store->link(clickedProvider, id); });
            break;
        case Rules::Action::browse:
            connect(button, &QAbstractButton::clicked, this, [this, id] { Q_EMIT browseRequested(id); });
            break;
        case Rules::Action::unlink:
            connect(button, &QAbstractButton::clicked, this, &WorkConnectionCard::confirmUnlink);
            break;
        case Rules::Action::rename:
            connect(button, &QAbstractButton::clicked, this, &WorkConnectionCard::openRename);
            break;
        case Rules::Action::disconnect:
            connect(button, &QAbstractButton::clicked, this, &WorkConnectionCard::confirmDisconnect);
            break;
        case Rules::Action::askToReconnect:
            break;
        }
    }
    actions->addStretch(1);
    // A count of 1 is the stretch alone; with both rename and disconnect it would be 3. The empty
    // row is hidden so that it takes no room.
    if (managed->count() == 1)
        manageRow->hide();
    m_actions = new StackingRow(useRow, manageRow, 8);
    m_actions->setObjectName(QStringLiteral("cardActions"));
    column->addWidget(m_actions);
    // The new row starts enabled even while a flow is under way, so its state has to be set anew
    // after each rebuild.
    followBusy();
    // The focus returns if the field is still on the card. It is shown first, as a hidden widget
    // cannot take the keyboard.
    if (typing && m_labelField) {
        m_labelField->show();
        m_labelField->edit()->setFocus(Qt::OtherFocusReason);
    }
}

void WorkConnectionCard::followBusy()
{
    // A second flow cannot start from any card while one starts or waits for the provider's page.
    const std::optional<FlowStep> &flow = m_connections.flow();
    // Without a flow, or at any other step of one, the buttons stay enabled unless a start is
    // under way.
    const bool waiting = flow && std::holds_alternative<FlowSteps::Waiting>(*flow);
    if (m_actions)
        m_actions->setEnabled(!m_connections.starting() && !waiting);
}

void WorkConnectionCard::confirmUnlink()
{
    const v1::Provider provider = m_connection.provider();
    const QString name = ConnectionLabels::provider(provider);
    const QString id = QString::fromStdString(m_connection.id());
    // The sheet's task captures the store and copies of the values, not the card: the sheet
    // belongs to the window and can outlast the card. The store has to outlive the sheet.
    ConnectionsStore *store = &m_connections;
    ConfirmRequest request;
    request.title = QStringLiteral("Unlink your %1 account?").arg(name);
    // This form of arg() fills the four values in one pass, so a login or title that itself
    // contains "%1" is not expanded again.
    request.message = QStringLiteral("Mirelo stops reading %1 as %2. You no longer see the %3 of %4 until you link an account again.")
                          .arg(name, QString::fromStdString(m_connection.linked_login()), FlowRules::itemsNoun(provider),
                               connectionTitle(m_connection));
    request.note = Rules::unlinkNote(m_connection, m_connections.work());
    request.confirm = QStringLiteral("Unlink");
    request.destructive = true;
    request.perform = [store, provider, id] { return store->unlink(provider, id); };
    m_sheet = new ConfirmSheet(std::move(request), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void WorkConnectionCard::confirmDisconnect()
{
    const v1::Provider provider = m_connection.provider();
    const QString id = QString::fromStdString(m_connection.id());
    const Account *signedIn = m_account.account();
    const bool knowledge = Rules::isKnowledge(provider);
    // Knowledge sources keep their pins elsewhere; this card counts the work pins it knows of.
    const qsizetype pins = !knowledge && m_pins ? m_pins->pinsOfConnection(id).size() : 0;
    ConnectionsStore *store = &m_connections;
    ConfirmRequest request;
    // With nobody signed in the title gets no workspace name, just as for an account without one.
    request.title = Rules::disconnectTitle(m_connection, signedIn ? signedIn->workspaceName : std::nullopt);
    // The rules get the list that this connection belongs to: the knowledge sources for a
    // knowledge provider, else the work connections.
    request.changes = Rules::disconnectChanges(m_connection, pins,
                                               knowledge ? m_connections.knowledgeConnections() : m_connections.work());
    request.note = Rules::disconnectNote(provider);
    request.confirm = QStringLiteral("Disconnect");
    request.destructive = true;
    request.perform = [store, provider, id] { return store->disconnectProvider(provider, id); };
    m_sheet = new ConfirmSheet(std::move(request), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void WorkConnectionCard::openRename()
{
    // Without a factory there is nothing to open, and a rename sheet that is still known is not
    // joined by a second one.
    if (!m_makeRenameSheet || m_renameSheet)
        return;
    // Over the window: a rebuilt card or a page that goes must not take the sheet with it.
    m_renameSheet = m_makeRenameSheet(m_connection, window());
    // The factory may return null, and then no sheet opens.
    if (!m_renameSheet)
        return;
    m_renameSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_renameSheet->open();
}

#include "moc_WorkConnectionCard.cpp"
