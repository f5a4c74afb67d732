// The Account pane: who is signed in, the ways the account signs in, the user's own provider accounts,
// the account pages of the web site, and signing out; the browser sign-in for someone signed out.
#include "settings/SettingsPages.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "connections/FlowStep.h"
#include "shell/ServerReviews.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "connections/widgets/ConnectionSheets.h"
#include "account/views/SignInViews.h"

#include <QApplication>
#include <QJsonObject>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Signed out is nullopt, so comparing two of these values notices signing in, signing out and a
// change of account in one test.
std::optional<QString> signedInEmail(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? std::optional(signedIn->email) : std::nullopt;
}

// A connection that needs action counts as well, so that its account can still be linked again or
// unlinked. Those in other states get no row in the pane.
bool qualifies(const v1::Connection &connection)
{
    return connection.state() == v1::CONNECTION_STATE_CONNECTED || connection.state() == v1::CONNECTION_STATE_ACTION_REQUIRED;
}

// Comes without a parent, so each caller has to place it in a row.
StyledButton *smallButton(const QString &title)
{
    return new StyledButton(title, ButtonKind::secondary, 24);
}

} // namespace

// Draws the pane once at the start and then again after each change of the stores. The form is
// never patched: rebuild throws it away and makes it anew from the stores, m_methods and
// m_methodsFailed. Those two members are filled by loadMethods and are the only part of the
// content that the pane holds itself.
AccountSettings::AccountSettings(AccountStore &account, AppStore &app, ConnectionsStore &connections, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_app(app)
    , m_connections(connections)
    , m_openPage([this](const QUrl &page) { openExternalUrl(page.toString(), this); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    // Queued: a button of the form may be what changed the store.
    const auto later = [this] { QMetaObject::invokeMethod(this, &AccountSettings::rebuild, Qt::QueuedConnection); };
    connect(&m_account, &AccountStore::stateChanged, this, [this, later] {
        // A new e-mail address loads its own methods; the old list goes at once.
        if (signedInEmail(m_account) != m_loadedFor) {
            // Noted before loading, so that further state changes of the same account only redraw
            // the form. After signing out it is nullopt and loadMethods returns at once.
            m_loadedFor = signedInEmail(m_account);
            m_methods.reset();
            loadMethods();
        }
        later();
    });
    connect(&m_connections, &ConnectionsStore::connectionsChanged, this, later);
    connect(&m_connections, &ConnectionsStore::flowChanged, this, later);
    connect(&m_connections, &ConnectionsStore::messageChanged, this, later);
    // Back in the application, the list is read again; the loaded one stays on screen meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            loadMethods();
    });
    // Set before the first load, or the next state change would take the present account for a new
    // one and load a second time.
    m_loadedFor = signedInEmail(m_account);
    // Drawn before the methods are asked for, so that the rest of the pane does not wait for the
    // server; the methods section shows a spinner until then.
    rebuild();
    loadMethods();
}

QCoro::Task<> AccountSettings::loadMethods()
{
    // Kept as a copy across the wait, to tell whose answer arrives. If the account changes from
    // one address to another meanwhile, the first answer no longer matches and is dropped, and the
    // load started by the state change fills the list.
    const std::optional<QString> email = signedInEmail(m_account);
    if (!email)
        co_return;
    m_methodsFailed = false;
    // The pane can be destroyed while the answer is awaited, so self has to be tested before a
    // member is touched. The condition after the wait relies on its order for that.
    const QPointer<AccountSettings> self(this);
    auto loading = m_account.signInFlow().loadSignInMethods();
    std::expected<std::vector<SignInMethod>, ServerError> loaded = co_await std::move(loading);
    // An answer for another account, or after signing out, is dropped.
    if (!self || signedInEmail(m_account) != email)
        co_return;
    // A failed reload leaves a list that is already on screen as it is. The failure is shown only
    // when there is no list at all.
    if (loaded)
        m_methods = std::move(*loaded);
    else
        m_methodsFailed = !m_methods.has_value();
    rebuild();
}

QCoro::Task<> AccountSettings::signOut()
{
    // The pane may be gone after either wait, so everything needed later is taken into locals
    // here, and no member is used past the first co_await. The store and the application are
    // watched separately, as each is needed at a different step.
    AccountStore *account = &m_account;
    AppStore *app = &m_app;
    const QPointer<AccountStore> accountAlive(account);
    const QPointer<AppStore> appAlive(app);
    // The server forgets the session when it can; this computer forgets it whatever the server said.
    auto telling = account->webRequest(QStringLiteral("sign-out"), QStringLiteral("api/auth"), {}, QJsonObject{});
    // The answer is not looked at, so a failed request does not stop the sign-out on this
    // computer. The request has to come first, while the session it ends is still held here.
    co_await std::move(telling);
    if (!accountAlive)
        co_return;
    auto forgetting = account->signOut();
    co_await std::move(forgetting);
    // Server reviews are closed only once the account has finished signing out.
    if (appAlive)
        closeServerReviews(*app);
}

void AccountSettings::rebuild()
{
    // Discards the rows along with their buttons, so a click handler in the form must queue the
    // rebuild and not call it, or its own button would go while it is still in the click. For the
    // same reason the handlers below capture values and stores, not widgets of the form.
    m_form->clear();
    const Account *signedIn = m_account.account();
    // Signed out, the sign-in panel is the whole pane. Past this block signedIn is not null.
    if (!signedIn) {
        FormSection *section = m_form->addSection();
        section->addRow(new SignInPanel(m_account));
        return;
    }
    // Makes a click handler for one anchor of the account page. The anchor is copied into the
    // handler, while the web address is read at the click.
    const auto openAt = [this](const QString &anchor) {
        return [this, anchor] { m_openPage(SettingsTexts::accountPage(m_account.urls().web, anchor)); };
    };

    FormSection *who = m_form->addSection(QStringLiteral("Signed in"));
    who->addValueRow(QStringLiteral("Name"), signedIn->name);
    who->addValueRow(QStringLiteral("Email"), signedIn->email);
    who->addValueRow(QStringLiteral("Workspace"), signedIn->workspaceName.value_or(QStringLiteral("None")));

    FormSection *methods = m_form->addSection(QStringLiteral("Sign in to Mirelo"),
                                              QStringLiteral("Each method signs you in to the same account. None of "
                                                             "them gives Mirelo access to your repositories."));
    // The list is tested first, so it stays visible while it is read again. An empty list counts
    // as loaded and gives no rows; with neither a list nor a failure the load is still under way,
    // and a spinner shows.
    if (m_methods) {
        for (const SignInMethod &method : *m_methods)
            methods->addValueRow(SignInMethod::providerName(method.provider), method.label);
    } else if (m_methodsFailed) {
        auto *failed = new ThemedLabel(QStringLiteral("Mirelo could not load your sign-in methods."), MireloFont::regular13(),
                                       &ChromeColors<QColor>::danger, true);
        StyledButton *again = smallButton(QStringLiteral("Try Again"));
        connect(again, &QAbstractButton::clicked, this, [this] {
            // Clearing the flag makes the queued rebuild show the spinner in place of the message.
            // If this try fails too, loadMethods sets the flag again and the message comes back.
            m_methodsFailed = false;
            QMetaObject::invokeMethod(this, &AccountSettings::rebuild, Qt::QueuedConnection);
            loadMethods();
        });
        methods->addRow(rowOf({failed, nullptr, again}));
    } else {
        methods->addRow(rowOf({new BusySpinner, nullptr}));
    }
    StyledButton *manage = smallButton(QStringLiteral("Manage on the Web…"));
    connect(manage, &QAbstractButton::clicked, this, openAt(QStringLiteral("sign-in-methods")));
    methods->addRow(rowOf({manage, nullptr}));

    FormSection *providers = m_form->addSection(
        QStringLiteral("Provider accounts for repository access"),
        QStringLiteral("These are separate from sign-in. A linked account lets Mirelo read the repositories that the "
                       "account can read; unlinking it never signs you out."));
    bool any = false;
    // Stays empty when there is no flow or the flow is at another step, and an empty value equals
    // no provider in the comparison below.
    std::optional<v1::Provider> waitingFor;
    if (const auto *waiting = m_connections.flow() ? std::get_if<FlowSteps::Waiting>(&*m_connections.flow()) : nullptr)
        waitingFor = waiting->provider;
    for (const v1::Connection &connection : m_connections.connections()) {
        if (!qualifies(connection))
            continue;
        any = true;
        const v1::Provider provider = connection.provider();
        const QString login = QString::fromStdString(connection.linked_login());
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        line->addWidget(providerMark(provider, 14, row));
        line->addWidget(new ThemedLabel(ConnectionLabels::provider(provider), MireloFont::regular13(), &ChromeColors<QColor>::ink, false, row));
        QLabel *status = nullptr;
        // The login is shown only for a working link. An account that has to be linked again shows
        // that state in its place, though its login may still be known.
        if (connection.link_state() == v1::LINK_STATE_LINKED) {
            status = new ThemedLabel(u'@' + login, MireloFont::mono(12), &ChromeColors<QColor>::muted, false, row);
        } else if (connection.link_state() == v1::LINK_STATE_ACTION_REQUIRED) {
            status = new ThemedLabel(QStringLiteral("link again"), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, row);
        } else {
            status = new ThemedLabel(QStringLiteral("not linked"), MireloFont::regular12(), &ChromeColors<QColor>::muted, false, row);
        }
        // A QLabel guesses by default whether its text is rich text. The login comes from the
        // server, so it is fixed to plain text and any markup in it shows as typed.
        status->setTextFormat(Qt::PlainText);
        line->addWidget(status);
        line->addStretch(1);
        // Takes the provider by value, since the handler runs long after the loop's connection is
        // gone.
        const auto linking = [connections = QPointer<ConnectionsStore>(&m_connections), provider] {
            if (connections)
                connections->link(provider, QString());
        };
        // While the browser flow for this provider is waiting, the spinner replaces the link
        // button, so the row cannot start a second one. The match is by provider, not by
        // connection.
        if (waitingFor == provider) {
            line->addWidget(new BusySpinner(row));
        } else if (connection.link_state() != v1::LINK_STATE_LINKED) {
            StyledButton *link = smallButton(connection.link_state() == v1::LINK_STATE_ACTION_REQUIRED
                                                 ? QStringLiteral("Link Again…")
                                                 : QStringLiteral("Link…"));
            connect(link, &QAbstractButton::clicked, this, linking);
            line->addWidget(link);
        }
        // Depends on the login and not on the link state, so an account that needs linking again
        // can have both buttons, "Link Again…" and "Unlink…".
        if (!login.isEmpty()) {
            StyledButton *unlink = smallButton(QStringLiteral("Unlink…"));
            connect(unlink, &QAbstractButton::clicked, this, [this, provider] {
                // Looked up again at the click, so that the sheet names the login of that moment.
                // When the connection is gone by then, the login passed on is empty.
                const std::optional<v1::Connection> found = m_connections.connection(provider);
                const QString shownLogin = found ? QString::fromStdString(found->linked_login()) : QString();
                // Its parent is the window and not a row of the form, so a rebuild while the sheet
                // is open does not take it away. It deletes itself on closing, as nothing here
                // keeps a pointer to it.
                auto *sheet = new ConfirmSheet(unlinkConfirmation(m_connections, provider, shownLogin), window());
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                sheet->open();
            });
            line->addWidget(unlink);
        }
        providers->addRow(row);
    }
    // Also reached when connections exist but none of them qualifies.
    if (!any)
        providers->addTextRow(QStringLiteral("No provider is connected to %1.")
                                  .arg(signedIn->workspaceName.value_or(QStringLiteral("this workspace"))),
                              &ChromeColors<QColor>::muted);
    // The store's latest message goes below the provider rows, and its change signal rebuilds the
    // form, so it appears and disappears with the store's value.
    if (const std::optional<ConnectionsStore::Message> &message = m_connections.message())
        providers->addTextRow(message->text, message->isError ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2);

    FormSection *web = m_form->addSection(QStringLiteral("On the web"));
    const std::array<std::pair<const char *, const char *>, 3> pages{{
        {"Change Password…", "sign-in-methods"},
        {"Second Email Address…", "email-addresses"},
        {"Sessions…", "sessions"},
    }};
    for (const auto &[title, anchor] : pages) {
        // The titles hold an ellipsis, which is not ASCII, so they are read as UTF-8; the anchors
        // are plain ASCII, for which Latin-1 is enough.
        StyledButton *button = smallButton(QString::fromUtf8(title));
        connect(button, &QAbstractButton::clicked, this, openAt(QString::fromLatin1(anchor)));
        web->addRow(rowOf({button, nullptr}));
    }
    web->addTextRow(QStringLiteral("This computer shows as Mirelo for Linux in the list of sessions. A session lasts 30 "
                                   "days, and each day of use extends it."),
                    &ChromeColors<QColor>::muted);
    StyledButton *deleteAccount = smallButton(QStringLiteral("Delete Account…"));
    // Only opens the page on the web; nothing is deleted from here.
    connect(deleteAccount, &QAbstractButton::clicked, this, openAt(QStringLiteral("delete-account")));
    web->addRow(rowOf({deleteAccount, nullptr}));

    FormSection *leaving = m_form->addSection();
    StyledButton *signOutButton = smallButton(QStringLiteral("Sign Out"));
    // The returned task is dropped on purpose: a QCoro::Task starts at once and runs on without
    // being awaited.
    connect(signOutButton, &QAbstractButton::clicked, this, [this] { signOut(); });
    leaving->addRow(rowOf({signOutButton, nullptr}));
    leaving->addTextRow(QStringLiteral("To use another workspace, choose it in the workspace menu at the top left of the "
                                       "window."),
                        &ChromeColors<QColor>::muted);
}
