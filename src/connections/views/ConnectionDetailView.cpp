/*
 * Shows one provider's connection as a page that is laid out anew whenever something it shows may
 * have changed. `load` asks the store and files the answer as a detail, an error or a missing
 * connection; `rebuild` then draws from those fields, so no widget holds state that a rebuild
 * could lose. The methods that build the sections read `m_detail` without a check and run only
 * below the branch of `rebuild` that has tested it. The connection cached in the store is not
 * drawn: `followConnection` compares it with the copy in `m_identity` and loads again when they
 * differ.
 */
#include "connections/views/ConnectionDetailView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "connections/ProviderCopy.h"
#include "connections/views/ConnectionWidgets.h"
#include "members/MembersStore.h"
#include "core/ExternalUrl.h"
#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/ScrollingColumn.h"
#include "connections/widgets/ConnectionSheets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;
namespace W = ConnectionWidgets;

namespace {

// Whole milliseconds, the rest of the nanoseconds cut off: 5 seconds and 250,900,000 nanoseconds
// give 5,250. The result is in UTC; `longTime` turns it into local time.
QDateTime timeOf(const google::protobuf::Timestamp &at)
{
    return QDateTime::fromMSecsSinceEpoch(at.seconds() * 1000 + at.nanos() / 1'000'000, QTimeZone::utc());
}

QString longTime(const QDateTime &at)
{
    const QLocale locale;
    // Converted before the date and the time are taken apart, since the date can change with the
    // zone: 23:30 UTC is 00:30 on the next day at UTC+1.
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// What the member calls the changes a connection brings: "merge requests", "issues", "pull requests".
QString changeNoun(v1::Provider provider)
{
    // A provider without a case of its own, also a value this build does not know, reads as "pull
    // requests".
    switch (int(provider)) {
    case v1::PROVIDER_GITLAB: return QStringLiteral("merge requests");
    case v1::PROVIDER_LINEAR: return QStringLiteral("issues");
    default: return QStringLiteral("pull requests");
    }
}

// The row has no parent yet: it has to go into another layout or through `wrap`, which then owns
// it.
QHBoxLayout *detailRow(int spacing)
{
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

// Turns a row into a widget, which is what the details grid takes as a value. The holder owns the
// layout and is itself without a parent until it is placed.
QWidget *wrap(QLayout *layout)
{
    auto *holder = new QWidget;
    holder->setLayout(layout);
    return holder;
}

// The list of readable repositories: rows on the raised colour, a rule between two rows.
class RepositoryList : public QWidget
{
public:
    // `repositories` fills the list from outside and casts its layout to QVBoxLayout without a
    // check, so the layout made here has to stay of that type.
    RepositoryList()
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours are read at each paint, so after a change of theme a repaint is enough. The
        // rows are child widgets and draw above this box.
        paintBox(painter, QRectF(rect()), 8, {.fill = currentChrome().raised, .border = currentChrome().hairline});
    }
};

// "· Bob Stone, administrator": the first member, in the workspace's order, who connected the provider.
std::optional<QString> connectedByMember(const MembersStore *members, const v1::Connection &connection)
{
    // The members may not be read yet, or there may be no store for them; the row then goes
    // without the name until a rebuild finds it.
    if (!members || !members->workspace() || connection.connected_by_user_id().empty())
        return std::nullopt;
    const QString userId = QString::fromStdString(connection.connected_by_user_id());
    for (const FullWorkspace::Member &member : members->workspace()->members) {
        if (member.userId != userId)
            continue;
        // Any role other than owner and administrator reads as "member".
        const WorkspaceRole role = MemberRules::roleOf(member.role);
        const QString word = role == WorkspaceRole::owner   ? QStringLiteral("owner")
                             : role == WorkspaceRole::admin ? QStringLiteral("administrator")
                                                            : QStringLiteral("member");
        // Both values go in with one `arg` call, so a member's name that itself contains "%2" is
        // shown as it is and not filled in.
        return QStringLiteral("· %1, %2").arg(member.user.name, word);
    }
    // The provider may have been connected by someone who is not among the members of the
    // workspace.
    return std::nullopt;
}

} // namespace

// `m_place` is built from `m_scroll`, and members are initialised in the order of their
// declaration, so `m_scroll` has to be declared first.
ConnectionDetailView::ConnectionDetailView(AccountStore &account, ConnectionsStore &connections, v1::Provider provider,
                                           MembersStore *members, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_members(members)
    , m_provider(provider)
    , m_column(new QVBoxLayout)
    , m_scroll(new QScrollArea)
    , m_place(m_scroll)
{
    setObjectName(QStringLiteral("connectionDetailView"));
    const QString title = ConnectionLabels::provider(provider) + QStringLiteral(" · Connections");
    m_heading.setTitle(PageTitle{title, QString()});
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    frame->addWidget(centredScrollingColumn(m_column, 760, QMargins(32, 32, 32, 32), m_scroll));

    // These signals change what is drawn around the server's answer, not the answer, so the page
    // is redrawn from what it holds without a new request. The loop needs both signals to have the
    // same signature.
    for (const auto changed : {&ConnectionsStore::messageChanged, &ConnectionsStore::startingChanged})
        connect(&connections, changed, this, &ConnectionDetailView::rebuild);
    // The texts name the workspace, which is read from the account at each rebuild.
    connect(&account, &AccountStore::stateChanged, this, &ConnectionDetailView::rebuild);
    // The member who connected the provider is named once the members are read.
    if (members)
        connect(members, &MembersStore::workspaceChanged, this, &ConnectionDetailView::rebuild);
    // Here the answer itself may be out of date, so these go to the comparison that decides about
    // a new load.
    for (const auto changed : {&ConnectionsStore::connectionsChanged, &ConnectionsStore::slackChanged})
        connect(&connections, changed, this, &ConnectionDetailView::followConnection);
    followTheme(this);
    // Noted before the first load, so a later signal that brings the same connection does not load
    // it a second time. The rebuild puts the placeholder on the page while the answer is on its
    // way.
    m_identity = connections.connection(provider);
    rebuild();
    load();
}

// The workspace may have changed while the page was hidden, so the members are checked again each
// time it is shown.
void ConnectionDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadMembersIfStale();
}

void ConnectionDetailView::loadMembersIfStale()
{
    // A read already under way is left to finish; its end redraws the page through
    // workspaceChanged.
    if (!m_members || m_members->loading())
        return;
    const std::optional<FullWorkspace> &loaded = m_members->workspace();
    // The members are stale when they belong to another workspace than the account's. Loaded "a"
    // with "b" signed in loads, nothing loaded with "b" signed in loads, "b" with "b" does not,
    // and neither does nothing with nothing.
    if ((loaded ? std::optional(loaded->id) : std::nullopt) != W::workspaceID(m_account))
        m_members->load();
}

void ConnectionDetailView::followConnection()
{
    // A refresh that changed the connection in any field (a reconnect, a link, an unlink) reads it again.
    std::optional<v1::Connection> now = m_connections.connection(m_provider);
    // Two absent connections are the same, one absent and one present are not. The second line is
    // reached only when both sides agree, so `m_identity` holds a value whenever `now` does.
    // Generated messages have no equality operator, hence the comparison of their bytes.
    const bool same = now.has_value() == m_identity.has_value()
        && (!now || now->SerializeAsString() == m_identity->SerializeAsString());
    if (same)
        return;
    // Replaced before the answer is in, also when the load then fails: the same connection
    // signalled again does not repeat the request, and "Try Again" is the way to do so.
    m_identity = std::move(now);
    load();
}

// Callers drop the task; the coroutine starts at once and runs to its end without them. It can
// therefore outlive the page, so after the wait `self` is tested before any member is touched.
QCoro::Task<> ConnectionDetailView::load()
{
    const QPointer<ConnectionDetailView> self(this);
    // Only the newest load writes: an older answer would show a connection that has changed since.
    const quint64 load = ++m_loads;
    auto loading = m_connections.loadConnection(m_provider);
    const auto answer = co_await std::move(loading);
    if (!self || load != m_loads)
        co_return;
    if (answer) {
        const bool first = !m_detail;
        // A success also clears what an earlier failure left, which would otherwise hide the new
        // detail, as `rebuild` asks for the detail last.
        m_detail = *answer;
        m_error.reset();
        m_missing = false;
        // The first detail on a visible page checks the members too, since the name of who
        // connected can now be shown. A hidden page leaves that to `showEvent`.
        if (first && isVisible())
            loadMembersIfStale();
    } else if (answer.error().code == QLatin1StringView("not_found")) {
        // A detail from an earlier load stays in its field but is no longer drawn.
        m_missing = true;
    } else {
        m_error = answer.error().message;
    }
    rebuild();
}

// Empties the column and fills it again from the fields, so pointers to widgets of the page must
// not be kept from one call to the next. It sends no request itself and may be called at any time.
void ConnectionDetailView::rebuild()
{
    // A load, a link or an unlink changes the page under the reader: it keeps its place.
    const ScrollPlace::Hold kept = m_place.hold();
    W::clear(m_column);
    const QString name = ConnectionLabels::provider(m_provider);
    auto *back = new LinkButton(QStringLiteral("← Connections"));
    back->setObjectName(QStringLiteral("backToConnections"));
    connect(back, &QAbstractButton::clicked, this, &ConnectionDetailView::backRequested);
    m_column->addWidget(back, 0, Qt::AlignLeft);
    m_column->addWidget(W::title(name, 20));

    // The order matters: a detail from an earlier load is drawn only when the connection is
    // neither missing nor in error, so a failed reload does not pass old facts off as current.
    if (m_missing) {
        m_column->addWidget(W::text(QStringLiteral("%1 is not connected to %2.")
                                        .arg(name, W::workspaceName(m_account, QStringLiteral("this workspace"))),
                                    13));
    } else if (m_error) {
        m_column->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not load the %1 connection").arg(name), *m_error,
                                            QStringLiteral("Try Again"), [this] { load(); }));
    } else if (m_detail) {
        showDetail(m_column);
    } else {
        m_column->addWidget(new LoadingPlaceholder({0.62, 0.88, 0.4}));
    }
    // Takes the height left over, so a short page stays at the top.
    m_column->addStretch(1);
}

// Needs `m_detail`. The server's `can_manage` decides about the row of actions and the disconnect
// row; the details and the repositories are there for any member.
void ConnectionDetailView::showDetail(QVBoxLayout *column)
{
    const v1::Connection &connection = m_detail->connection();
    const bool mayManage = m_detail->can_manage();
    const int state = int(connection.state());
    const QString name = ConnectionLabels::provider(m_provider);
    column->addWidget(statusNotice(mayManage));

    if (mayManage) {
        auto *actions = detailRow(14);
        // When action is required, the card from `statusNotice` has its own reconnect button, and
        // a second one here would repeat it. A server without a configuration for the provider has
        // nothing to reconnect with.
        if (state != v1::CONNECTION_STATE_UNAVAILABLE && state != v1::CONNECTION_STATE_ACTION_REQUIRED) {
            auto *reconnect = new StyledButton(QStringLiteral("Reconnect…"), ButtonKind::secondary);
            connect(reconnect, &QAbstractButton::clicked, this, [this] { m_connections.beginConnect(m_provider); });
            actions->addWidget(reconnect);
        }
        const QString manage = QString::fromStdString(connection.manage_url());
        // The address comes from the server and is parsed strictly, so a malformed one is not
        // repaired. One that fails the check leaves the link out instead of offering a button that
        // cannot open it.
        if (isOpenableExternalUrl(QUrl(manage, QUrl::StrictMode))) {
            auto *link = new LinkButton(ConnectionLabels::manageAccess(m_provider));
            // The address is captured as a copy: `connection` refers into `m_detail`, which a
            // later load replaces.
            connect(link, &QAbstractButton::clicked, this, [this, manage] { openExternalUrl(manage, this); });
            actions->addWidget(link);
        }
        actions->addStretch(1);
        column->addLayout(actions);
    }
    // The message belongs to the store, so it outlasts a rebuild and goes when the store drops it.
    if (const std::optional<ConnectionsStore::Message> &message = m_connections.message()) {
        auto *banner = W::text(message->text, 13, message->isError ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2);
        banner->setObjectName(QStringLiteral("connectionBanner"));
        column->addWidget(banner);
    }
    column->addWidget(detailsCard());
    column->addWidget(repositories());

    if (mayManage) {
        column->addWidget(new Rule(Qt::Horizontal));
        auto *line = detailRow(8);
        // The text takes the spare width and wraps in it; the button keeps its own.
        line->addWidget(W::text(QStringLiteral("Disconnect stops new reviews from %1. The next step explains what happens "
                                               "to existing reviews.")
                                    .arg(name),
                                12, &ChromeColors<QColor>::muted),
                        1);
        auto *disconnect = new StyledButton(QStringLiteral("Disconnect…"), ButtonKind::destructive);
        disconnect->setObjectName(QStringLiteral("disconnectButton"));
        // Nothing is disconnected here: the page only asks, and whoever listens shows the next
        // step.
        connect(disconnect, &QAbstractButton::clicked, this, [this] { emit disconnectRequested(m_provider); });
        line->addWidget(disconnect);
        column->addLayout(line);
    }
}

// Needs `m_detail`. Returns a new widget without a parent, for the caller's column to take. A
// state without a case reads as connected, as it does for the chip in `detailsCard`; a new state
// needs a case in both.
QWidget *ConnectionDetailView::statusNotice(bool mayManage)
{
    const v1::Connection &connection = m_detail->connection();
    const QString name = ConnectionLabels::provider(m_provider);
    switch (int(connection.state())) {
    case v1::CONNECTION_STATE_ACTION_REQUIRED: {
        auto *card = new ConnectionCard(8, QMargins(14, 14, 14, 14));
        card->setAccentBar(true);
        card->column()->setSpacing(8);
        auto *heading = detailRow(8);
        heading->addWidget(W::chip(QStringLiteral("Action required"), &ChipStyles<QColor>::action));
        heading->addWidget(W::title(QStringLiteral("Reconnect ") + name, 15), 1);
        card->column()->addLayout(heading);
        // For PROVIDER_GITLAB the second sentence reads "New merge requests do not appear."
        card->column()->addWidget(W::text(QStringLiteral("%1 no longer accepts Mirelo's authorization. New %2 do not appear.")
                                              .arg(name, changeNoun(m_provider)),
                                          13));
        card->column()->addWidget(
            W::text(QStringLiteral("Existing reviews and their classifications stay readable."), 13, &ChromeColors<QColor>::ink2));
        if (mayManage) {
            auto *reconnect = new StyledButton(QStringLiteral("Reconnect at ") + name, ButtonKind::primary);
            reconnect->setObjectName(QStringLiteral("reconnectAt"));
            // Set once, when the card is built; a start that begins or ends signals
            // startingChanged, which builds the card again. The handler asks once more, for a
            // click that arrives before that.
            reconnect->setEnabled(!m_connections.starting());
            connect(reconnect, &QAbstractButton::clicked, this, [this] {
                if (!m_connections.starting())
                    m_connections.connectProvider(m_provider, QString(), QString());
            });
            card->column()->addWidget(reconnect, 0, Qt::AlignLeft);
        } else {
            card->column()->addWidget(W::text(QStringLiteral("Only an administrator or the owner of %1 can reconnect it.")
                                                  .arg(W::workspaceName(m_account, QStringLiteral("this workspace"))),
                                              12, &ChromeColors<QColor>::muted));
        }
        return card;
    }
    case v1::CONNECTION_STATE_UNAVAILABLE:
        // One `arg` fills both places marked %1.
        return W::text(QStringLiteral("This Mirelo server has no %1 configuration, so Mirelo cannot reach %1. Existing "
                                      "reviews stay readable.")
                           .arg(name),
                       13, &ChromeColors<QColor>::ink2);
    default:
        return W::text(
            QStringLiteral("Connected to %1.").arg(W::workspaceName(m_account, QStringLiteral("this workspace"))), 13,
            &ChromeColors<QColor>::ink2);
    }
}

// Needs `m_detail`. Rows whose value is a single label take it directly; those made of several
// parts build a row layout first and pass it through `wrap`.
QWidget *ConnectionDetailView::detailsCard()
{
    const v1::Connection &connection = m_detail->connection();
    const QString name = ConnectionLabels::provider(m_provider);
    // Read once, so both relative times on the card are measured from the same moment. They are
    // worked out at a rebuild and do not advance between two.
    const QDateTime now = m_account.now();
    auto *card = new ConnectionCard(8, QMargins(16, 16, 16, 16));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    int rowIndex = 0;
    const auto addRow = [&](const QString &label, QWidget *value) {
        grid->addWidget(W::text(label, 13, &ChromeColors<QColor>::muted, false), rowIndex, 0, Qt::AlignLeft | Qt::AlignTop);
        // The index moves on only with the value, so label and value share a row: the first call
        // puts both in row 0, the second in row 1.
        grid->addWidget(value, rowIndex++, 1, Qt::AlignLeft | Qt::AlignTop);
    };
    const auto mono = [](const QString &text) {
        return new ThemedLabel(text, MireloFont::mono(12), &ChromeColors<QColor>::ink, false);
    };

    QString chipText = QStringLiteral("Connected");
    // A pointer to a member names the style without fixing the colours of one theme.
    ChipStyle ChipStyles<QColor>::*chipStyle = &ChipStyles<QColor>::ok;
    if (int(connection.state()) == v1::CONNECTION_STATE_UNAVAILABLE) {
        chipText = QStringLiteral("Not available on this Mirelo server");
        chipStyle = &ChipStyles<QColor>::context;
    } else if (int(connection.state()) == v1::CONNECTION_STATE_ACTION_REQUIRED) {
        chipText = QStringLiteral("Action required");
        chipStyle = &ChipStyles<QColor>::action;
    }
    addRow(QStringLiteral("Status"), W::chip(chipText, chipStyle));
    // Without an account the row is left out, while the host has its row in any case.
    if (!connection.account().empty())
        addRow(choiceNounTitle(m_provider), mono(QString::fromStdString(connection.account())));
    addRow(QStringLiteral("Host"), mono(QString::fromStdString(connection.host())));

    // Up to three parts, the login at the provider, the workspace member and the time, and any of
    // them can be missing without the others. The member often comes last, with the rebuild after
    // the members are read.
    auto *connectedBy = detailRow(4);
    if (!connection.connected_by().empty())
        connectedBy->addWidget(mono(QStringLiteral("@") + QString::fromStdString(connection.connected_by())));
    if (const std::optional<QString> who = connectedByMember(m_members, connection)) {
        auto *member = W::text(*who, 13, &ChromeColors<QColor>::ink, false);
        member->setObjectName(QStringLiteral("connectedByMember"));
        connectedBy->addWidget(member);
    }
    // An unset timestamp reads as zero and would show as a time in 1970, so its presence is asked
    // first.
    if (connection.has_connected_at()) {
        const QDateTime at = timeOf(connection.connected_at());
        auto *when = W::text(QStringLiteral("· ") + relativeTime(at, now), 13, &ChromeColors<QColor>::muted, false);
        when->setToolTip(longTime(at));
        connectedBy->addWidget(when);
    }
    connectedBy->addStretch(1);
    addRow(QStringLiteral("Connected by"), wrap(connectedBy));

    auto *sync = detailRow(4);
    if (connection.has_last_checked_at()) {
        const QDateTime at = timeOf(connection.last_checked_at());
        auto *when = W::text(relativeTime(at, now), 13, &ChromeColors<QColor>::ink, false);
        when->setToolTip(longTime(at));
        sync->addWidget(when);
    } else {
        sync->addWidget(W::text(QStringLiteral("Not yet"), 13, &ChromeColors<QColor>::ink, false));
    }
    sync->addWidget(W::text(QStringLiteral("· the last successful call to ") + name, 13, &ChromeColors<QColor>::muted, false));
    sync->addStretch(1);
    addRow(QStringLiteral("Last sync"), wrap(sync));

    auto *own = detailRow(8);
    const QString login = QString::fromStdString(connection.linked_login());
    // A link that needs renewing still names its login, so the member sees which account to link
    // again.
    switch (int(connection.link_state())) {
    case v1::LINK_STATE_LINKED:
    case v1::LINK_STATE_ACTION_REQUIRED: {
        // The login in the monospaced face, what became of the link in the body's.
        auto *linked = detailRow(0);
        linked->addWidget(mono(QStringLiteral("@") + login));
        linked->addWidget(W::text(int(connection.link_state()) == v1::LINK_STATE_LINKED ? QStringLiteral(" · linked")
                                                                                       : QStringLiteral(" · link it again"),
                                  13, &ChromeColors<QColor>::ink, false));
        own->addLayout(linked);
        break;
    }
    default:
        own->addWidget(W::text(QStringLiteral("Not linked"), 13, &ChromeColors<QColor>::ink, false));
        break;
    }
    // Asked of the login and not of the link's state, so a link that no longer works can be
    // removed as well.
    if (!login.isEmpty()) {
        auto *unlink = new StyledButton(QStringLiteral("Unlink…"), ButtonKind::secondary);
        unlink->setObjectName(QStringLiteral("unlinkButton"));
        connect(unlink, &QAbstractButton::clicked, this, &ConnectionDetailView::openUnlink);
        own->addWidget(unlink);
    }
    // Keeps the parts together at the left.
    own->addStretch(1);
    addRow(QStringLiteral("Your %1 account").arg(name), wrap(own));
    card->column()->addLayout(grid);
    return card;
}

// Needs `m_detail`. The cases go from the outer obstacle to the inner one: no configuration on the
// server, no link, a link to renew, a failed read, nothing readable, and last the list. Asked in
// another order, the page could offer a link that would not help.
QWidget *ConnectionDetailView::repositories()
{
    const v1::Connection &connection = m_detail->connection();
    const QString name = ConnectionLabels::provider(m_provider);
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionLabel(QStringLiteral("Repositories that you can read")));
    const int link = int(connection.link_state());
    // Makes a button only when called, so a branch that shows none leaves no widget without a
    // parent behind.
    const auto linkButton = [this](const QString &title) {
        auto *button = new StyledButton(title, ButtonKind::primary);
        connect(button, &QAbstractButton::clicked, this, [this] { m_connections.link(m_provider, QString()); });
        return button;
    };
    if (int(connection.state()) == v1::CONNECTION_STATE_UNAVAILABLE) {
        column->addWidget(W::text(
            QStringLiteral("Mirelo cannot read repositories while %1 is not available on this server.").arg(name), 13,
            &ChromeColors<QColor>::muted));
    } else if (link != v1::LINK_STATE_LINKED && link != v1::LINK_STATE_ACTION_REQUIRED) {
        column->addWidget(new EmptyStateView(
            QStringLiteral("Link your %1 account").arg(name),
            QStringLiteral("Mirelo lists the repositories that your own %1 account can read. Link it to see them.").arg(name),
            {linkButton(QStringLiteral("Link at %1…").arg(name))}));
    } else if (link == v1::LINK_STATE_ACTION_REQUIRED) {
        column->addWidget(new EmptyStateView(
            QStringLiteral("Link your %1 account again").arg(name),
            QStringLiteral("Mirelo lists the repositories that your own %1 account can read. Link it to see them.").arg(name),
            {linkButton(QStringLiteral("Link Again…"))}));
    } else if (!m_detail->repositories_error().empty()) {
        // The connection itself was read and only its repositories failed, so the error stays
        // within this section. Trying again loads the whole detail, as both come in one answer.
        column->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not read the repositories"),
                                          QString::fromStdString(m_detail->repositories_error()),
                                          QStringLiteral("Try Again"), [this] { load(); }));
    } else if (m_detail->repositories().empty()) {
        column->addWidget(W::text(QStringLiteral("Your %1 account can read no repository through this connection.").arg(name),
                                  13, &ChromeColors<QColor>::muted));
    } else {
        auto *list = new RepositoryList;
        auto *rows = static_cast<QVBoxLayout *>(list->layout());
        const auto &all = m_detail->repositories();
        for (int i = 0; i < all.size(); ++i) {
            const v1::Repository &repository = all.Get(i).repository();
            auto *line = new QWidget;
            auto *cells = new QHBoxLayout(line);
            cells->setContentsMargins(13, 11, 13, 11);
            cells->addWidget(new ThemedLabel(QString::fromStdString(repository.full_name()),
                                             MireloFont::mono(12.5, QFont::Medium), &ChromeColors<QColor>::ink, false));
            cells->addStretch(1);
            // The generated accessor ends in an underscore because `private` is a C++ keyword. The
            // facts join up as "private · ", the text for the number who track it, then " · you
            // track it" if the member does.
            QString facts = repository.private_() ? QStringLiteral("private") : QStringLiteral("public");
            facts += QStringLiteral(" · ") + ConnectionLabels::trackedBy(all.Get(i).tracked_by());
            if (repository.tracked())
                facts += QStringLiteral(" · you track it");
            cells->addWidget(W::text(facts, 12, &ChromeColors<QColor>::muted, false));
            rows->addWidget(line);
            // The last row is told by its identifier and gets no rule: three repositories have two
            // rules between them, a single one has none.
            if (repository.id() != all.Get(all.size() - 1).repository().id())
                rows->addWidget(new Rule(Qt::Horizontal));
        }
        column->addWidget(list);
    }
    return section;
}

// The login is read when the button is clicked, so the sheet keeps naming that account if a load
// changes the detail meanwhile. Its parent is the window and not the page's column, so a rebuild
// behind it does not take it away; it deletes itself on closing.
void ConnectionDetailView::openUnlink()
{
    const QString login = m_detail ? QString::fromStdString(m_detail->connection().linked_login()) : QString();
    auto *sheet = new ConfirmSheet(unlinkConfirmation(m_connections, m_provider, login), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_unlinkSheet = sheet;
    sheet->open();
}

#include "moc_ConnectionDetailView.cpp"
