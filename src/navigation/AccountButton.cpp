/*
 * Draws the user's initials on a disc and turns a click into a menu of account actions. The
 * account is a copy taken at construction, so the name, e-mail, workspace and initials stay as
 * they were then. The store, the defaults and the window's services are held by reference and must
 * outlive the button. The menu's items act through those three: the appearance goes into the
 * defaults, inviting and settings use the services' functions, and signing out runs through the
 * store.
 */
#include "navigation/AccountButton.h"

#include "account/AccountStore.h"
#include "account/views/InviteSheet.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "shell/WindowServices.h"
#include "ui/FocusRing.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>

QString accountInitials(const QString &name)
{
    // "maria  del mar" splits into "maria", "del" and "mar", and the first two give "MD". One word
    // gives one initial; an empty name gives an empty text, which leaves the disc blank.
    QString initials;
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        // A whole character as the user sees it: an accent or an emoji's parts stay together.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, words[i]);
        initials += words[i].left(graphemes.toNextBoundary());
    }
    return initials.toUpper();
}

namespace {

// A name as a menu item: a "&" would otherwise mark a shortcut letter and vanish.
QString accountMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

AccountButton::AccountButton(Account account, AccountStore &store, UserDefaults &defaults,
                             const WindowServices &services, QWidget *parent)
    : QAbstractButton(parent)
    , m_account(std::move(account))
    , m_store(store)
    , m_defaults(defaults)
    , m_services(services)
{
    setObjectName(QStringLiteral("accountButton"));
    setFixedSize(26, 26);
    setFocusPolicy(Qt::TabFocus);
    // Both texts go into one arg() call, which fills the markers in a single pass. With chained
    // calls a "%2" inside the name would be replaced by the e-mail.
    setToolTip(plainToolTip(QStringLiteral("%1 · %2").arg(m_account.name, m_account.email)));
    setAccessibleName(QStringLiteral("Account: %1").arg(m_account.name));
    connect(this, &QAbstractButton::clicked, this, &AccountButton::showMenu);
    followTheme(this);
}

// Whether inviting and settings are enabled is decided once, while the menu is built; showing it
// again refreshes only the appearance mark.
QMenu *AccountButton::menu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("accountMenu"));
    m_menu->addAction(accountMenuText(m_account.name))->setEnabled(false);
    m_menu->addAction(accountMenuText(m_account.email))->setEnabled(false);
    m_menu->addSeparator();

    QMenu *appearance = m_menu->addMenu(QStringLiteral("Appearance"));
    auto *choices = new QActionGroup(appearance);
    const std::array<std::pair<QString, QString>, 3> settings{{
        {QStringLiteral("system"), QStringLiteral("Follow the system")},
        {QStringLiteral("light"), QStringLiteral("Light")},
        {QStringLiteral("dark"), QStringLiteral("Dark")},
    }};
    for (const auto &[value, text] : settings) {
        QAction *choice = appearance->addAction(text);
        choice->setCheckable(true);
        choice->setData(value);
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, value] {
            m_defaults.setValue(QStringLiteral("appearance"), value);
        });
    }
    // The mark follows the setting, also when something else changes it.
    connect(appearance, &QMenu::aboutToShow, appearance, [this, choices] {
        QString current = m_defaults.stringValue(QStringLiteral("appearance"), QStringLiteral("system"));
        if (current != QLatin1String("light") && current != QLatin1String("dark"))
            current = QStringLiteral("system");
        // setChecked() emits toggled but not triggered, so moving the mark does not write the
        // setting back. A stored value outside the three choices marks "system".
        for (QAction *choice : choices->actions())
            choice->setChecked(choice->data().toString() == current);
    });

    // Inviting needs a workspace to invite to.
    QAction *inviteItem = m_menu->addAction(QStringLiteral("Invite Members…"));
    inviteItem->setEnabled(m_account.workspaceID.has_value() && bool(m_services.inviteMembers));
    connect(inviteItem, &QAction::triggered, this, &AccountButton::openInviteSheet);
    QAction *settingsItem = m_menu->addAction(QStringLiteral("Settings…"));
    // Calling an empty std::function throws, so the item can be chosen only when there is
    // something to call.
    settingsItem->setEnabled(bool(m_services.openSettings));
    connect(settingsItem, &QAction::triggered, this, [this] { m_services.openSettings(); });
    m_menu->addSeparator();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_menu->addAction(QStringLiteral("Sign Out")), &QAction::triggered, this, [this] { signOut(); });
    styleMenu(m_menu);
    return m_menu;
}

QCoro::Task<> AccountButton::signOut()
{
    // The button goes away with the signed-in state, so the task keeps what it needs by value.
    AccountStore *store = &m_store;
    const QPointer<AccountStore> storeAlive(store);
    const std::function<void()> closeServerReviews = m_services.closeServerReviews;
    auto telling = store->webRequest(QStringLiteral("sign-out"), QStringLiteral("api/auth"), {}, QJsonObject{});
    co_await std::move(telling);
    // During the wait the event loop runs and the store may be destroyed. From here on only locals
    // are used, as the button may be gone too.
    if (!storeAlive)
        co_return;
    store->signOut();
    if (closeServerReviews)
        closeServerReviews();
}

InviteSheet *AccountButton::openInviteSheet()
{
    if (!m_services.inviteMembers)
        return nullptr;
    // A copy: the sheet may outlive the button, which goes with the signed-in state.
    auto *sheet = new InviteSheet(m_services.inviteMembers, window());
    // The sheet deletes itself when it closes, so callers must not keep the returned pointer
    // beyond that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWorkspaceName(m_account.workspaceName);
    if (m_services.connections)
        sheet->setConnections(m_services.connections->connections());
    sheet->open();
    return sheet;
}

void AccountButton::showMenu()
{
    // popup() returns at once, unlike exec(). With a width of 26 the menu starts 32 pixels right
    // of the button's left edge, level with its top.
    menu()->popup(mapToGlobal(QPoint(width() + 6, 0)));
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentChrome().avatar);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(currentChrome().onInk);
    painter.setFont(MireloFont::ui(10, QFont::DemiBold));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, initials());
    paintFocusRing(painter, this, QRectF(rect()), width() / 2.0);
}

#include "moc_AccountButton.cpp"
