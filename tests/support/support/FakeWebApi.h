// The product's web side on loopback, beside the fake Connect server: the sign-in pages, the code exchange,
// the API token and the web JSON API of the account (workspaces, the member's role, invitations, notices,
// onboarding, sign-in methods, signing out), speaking the real JSON. It keeps its own small world of people, sessions and workspaces, so a
// test seeds it and then reads what the store did to it:
//
//     FakeConnectServer server;
//     FakeWebApi web(server);
//     web.addPerson({"Ada", "ada@example.com"});
//     const QString acme = web.addWorkspace("Acme", {"ada@example.com"});
//     web.signInOnTheWeb("ada@example.com");         // who the authorisation page signs in
//     ... account.signInFlow().signIn(false); the browser follows the page to the callback ...
#pragma once

#include "support/FakeConnectServer.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class FakeWebApi
{
public:
    struct Person
    {
        QString name;
        QString email;
    };
    struct WorkspaceRecord
    {
        QString id;
        QString name;
        QString slug;
        QSet<QString> members; // e-mails
        QMap<QString, QString> roles; // e-mail -> "owner", "admin" or "member"; the first member owns it
    };
    struct Invitation
    {
        QString id;
        QString workspaceID;
        QString email;
        QString role = QStringLiteral("member");
        QString expiresAt = QStringLiteral("2099-01-01T00:00:00.000Z");
        Person inviter = {};
    };
    struct Notice
    {
        qint64 id = 0;
        QString workspaceName;
        QString reason;
        std::optional<QString> actorName;
    };
    struct LinkedAccount
    {
        QString id;
        QString providerId;
        QString email;
        QString name;
    };

    // Serves below the server's web base URL and takes over its token endpoint.
    explicit FakeWebApi(FakeConnectServer &server);

    ServerURLs urls() const { return m_server.urls(); }
    QString origin() const;

    void addPerson(Person person);
    // Adds a workspace with these members and answers its id; the first workspace of a person is active.
    QString addWorkspace(const QString &name, const QStringList &memberEmails);
    void removeMember(const QString &workspaceID, const QString &email);
    void setRole(const QString &workspaceID, const QString &email, const QString &role);
    void addInvitation(Invitation invitation);
    void addNotice(const QString &email, Notice notice);
    void addLinkedAccount(const QString &email, LinkedAccount account);
    void setFirstCollapseSeenAt(const QString &email, QJsonValue value);

    // Who the authorisation page signs in; nobody at first, and then the page only asks to sign in.
    void signInOnTheWeb(const QString &email);
    // A session token as the code exchange would have issued it, for tests that start signed in.
    QString openSession(const QString &email);
    void endSession(const QString &token);
    // Keeps the open sessions in the file at `path`, a line "<token> <e-mail>" each, and takes back the ones
    // it already holds: a server started after another then still knows the token a person signed in with.
    void keepSessionsIn(const QString &path);

    // The sign-in callback that the authorisation page at `page` (or the sign-up page leading to it)
    // sends the browser to; nothing when the page does not redirect to it.
    static std::optional<QUrl> followToCallback(const QUrl &page);

    std::optional<QString> activeWorkspace(const QString &email) const;
    QList<WorkspaceRecord> workspaces() const { return m_workspaces; }
    QList<Invitation> invitations() const { return m_invitations; }
    QJsonValue firstCollapseSeenAt(const QString &email) const { return m_onboarding.value(email); }

    // How many sign-outs were answered; set `refuseSignOut` to have the sign-out fail with a server error.
    int signOuts() const { return m_signOuts; }
    bool refuseSignOut = false;

    // The members pages' side (FakeWebApiMembers.cpp): the full workspace with member and user ids, the
    // invitation's cancel and renewal, role changes, removal and the transfer of ownership, answered with
    // the server's own error codes. Ids are stable: a person's user id is "user-" and the e-mail.
    static QString userIdOf(const QString &email);
    // Like addWorkspace, makes the workspace active for a person who had none.
    void addMember(const QString &workspaceID, const QString &email, const QString &role);
    static QString memberIdOf(const QString &workspaceID, const QString &email);
    // When it gives an answer for a request (path below the web base URL, e.g.
    // "api/auth/organization/invite-member", and the JSON body), that answer is sent in place of the
    // world's own: a held answer, a refusal with a code, a 429, a malformed body.
    std::function<std::optional<HttpResponse>(const QByteArray &path, const QJsonObject &body)> answerInstead;
    // A renewal keeps the invitation's id instead of issuing a new one.
    bool renewalKeepsId = false;

    // Requests that reached the web side, by method and path below the web base URL (query ignored).
    QList<HttpRequest> requestsTo(const QByteArray &method, const QByteArray &path) const;
    int requestCount() const;

private:
    using Handler = std::function<HttpResponse(const HttpRequest &, const QString &email, const QJsonObject &body)>;

    // An endpoint of the JSON API that needs the session token; POSTs also need the right "Origin".
    void serve(const QByteArray &method, const QByteArray &path, Handler handler);
    void serveInvitation(const Invitation &invitation);
    std::optional<QString> emailOf(const HttpRequest &request) const;
    void writeSessions() const;
    WorkspaceRecord *workspace(const QString &id);
    QList<WorkspaceRecord> workspacesOf(const QString &email) const;
    bool isMember(const QString &workspaceID, const QString &email) const;
    void serveSignIn();
    void serveWorkspaces();
    void serveInvitations();
    void serveNoticesAndOnboarding();
    void serveMembers();
    HttpResponse inviteMember(const QString &email, const QJsonObject &body);
    const WorkspaceRecord *memberOf(const QString &email, const QString &workspaceID) const;
    QJsonObject invitationJson(const Invitation &invitation) const;
    static HttpResponse failure403();

    FakeConnectServer &m_server;
    LoopbackHttpServer &m_http;
    QMap<QString, Person> m_people;
    QMap<QString, QString> m_sessions; // token -> e-mail
    QMap<QString, QString> m_codes; // one-time sign-in code -> e-mail
    QMap<QString, QString> m_active; // e-mail -> workspace id
    QList<WorkspaceRecord> m_workspaces;
    QList<Invitation> m_invitations;
    QMap<QString, QList<Notice>> m_notices;
    QMap<QString, QList<LinkedAccount>> m_linked;
    QMap<QString, QJsonValue> m_onboarding;
    std::optional<QString> m_browserUser;
    int m_serial = 0;
    QString m_sessionsFile;
    int m_signOuts = 0;
};
