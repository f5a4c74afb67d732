/*
 * Plays a web API for tests, keeping people, workspaces, invitations, notices and sessions in
 * memory and answering over the HTTP side of a FakeConnectServer. The constructor registers the
 * routes; tests then fill the state through the add and set methods, and handlers read and change
 * that same state. Sign-in runs in order: signInOnTheWeb names the browser's user, the authorize
 * page issues a code, and the token route trades it for a session. Routes registered through
 * serve() need that session's bearer token and receive its e-mail address, which is the key to
 * nearly everything stored per person. A single counter, m_serial, numbers workspaces, sessions,
 * codes and token ids.
 */
#include "support/FakeWebApi.h"

#include "support/RunTask.h"

#include <QCoro/QCoroSignal>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Routes are registered under this prefix, and requestsTo() and requestCount() use it to leave out
// the server's other traffic. Paths passed to serve() and requestsTo() omit it.
const QByteArray webPrefix = QByteArrayLiteral("/web/");

// A JSON document has an array or an object at its top, so a plain or null value would come out as
// an empty object.
HttpResponse jsonAnswer(const QJsonValue &value, int status = 200)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return HttpResponse::json(document.toJson(QJsonDocument::Compact), status);
}

// Without a message the key is left out altogether, so a client sees a missing field and not an
// empty string.
HttpResponse failure(int status, const char *error, const char *message = nullptr)
{
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(error)}};
    if (message)
        body.insert(QStringLiteral("message"), QString::fromUtf8(message));
    return jsonAnswer(body, status);
}

// The request path still carries its query. A path without a question mark gives an empty query,
// so lookups in it return empty strings instead of failing.
QUrlQuery queryOf(const HttpRequest &request)
{
    const qsizetype mark = request.path.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromUtf8(request.path.mid(mark + 1)));
}

// Members and roles stay out of this form; a client learns them from the member routes.
QJsonObject workspaceJson(const FakeWebApi::WorkspaceRecord &workspace)
{
    return {{QStringLiteral("id"), workspace.id}, {QStringLiteral("name"), workspace.name},
            {QStringLiteral("slug"), workspace.slug}};
}

} // namespace

// The handlers registered here capture this object, so it must outlive the last request the server
// passes to them.
FakeWebApi::FakeWebApi(FakeConnectServer &server)
    : m_server(server)
    , m_http(server.http())
{
    serveSignIn();
    serveWorkspaces();
    serveInvitations();
    serveNoticesAndOnboarding();
    serveMembers();
}

QString FakeWebApi::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_http.port());
}

void FakeWebApi::addPerson(Person person)
{
    // The key is copied first, because the move below may empty person.email. Adding the same
    // address again replaces the earlier person.
    const QString email = person.email;
    m_people.insert(email, std::move(person));
}

// The first address becomes the owner and the rest become members; an empty list makes a workspace
// nobody belongs to. The slug is just the name in lower case, so "Team Blue" gives "team blue"
// with its space kept.
QString FakeWebApi::addWorkspace(const QString &name, const QStringList &memberEmails)
{
    WorkspaceRecord record{QStringLiteral("ws-%1").arg(++m_serial), name, name.toLower(),
                           QSet<QString>(memberEmails.begin(), memberEmails.end()), {}};
    // The owner is whoever is inserted while roles is still empty. Each address should appear
    // once: a repeat of the first would overwrite "owner" with "member".
    for (const QString &email : memberEmails)
        record.roles.insert(email, record.roles.isEmpty() ? QStringLiteral("owner") : QStringLiteral("member"));
    // A person who already has an active workspace keeps it, so being put into a second one
    // switches nothing.
    for (const QString &email : memberEmails) {
        if (!m_active.contains(email))
            m_active.insert(email, record.id);
    }
    // Appending can move the stored records, so pointers obtained earlier from workspace() must
    // not be used after this.
    m_workspaces.append(record);
    return record.id;
}

// This changes the role alone and does not make anyone a member. An unknown workspace is ignored.
void FakeWebApi::setRole(const QString &workspaceID, const QString &email, const QString &role)
{
    if (WorkspaceRecord *record = workspace(workspaceID))
        record->roles.insert(email, role);
}

// The role and the active entry stay behind. Readers of the active workspace therefore check
// membership again, and a person who comes back without a new role finds the old one.
void FakeWebApi::removeMember(const QString &workspaceID, const QString &email)
{
    if (WorkspaceRecord *record = workspace(workspaceID))
        record->members.remove(email);
}

void FakeWebApi::addInvitation(Invitation invitation)
{
    // The route is registered before the move, while the invitation still holds its values. It
    // keeps its own copy and goes on answering after the invitation leaves the list.
    serveInvitation(invitation);
    m_invitations.append(std::move(invitation));
}

// Notices queue in the order they were added, and the notices route shows the one at the front.
void FakeWebApi::addNotice(const QString &email, Notice notice)
{
    m_notices[email].append(std::move(notice));
}

void FakeWebApi::addLinkedAccount(const QString &email, LinkedAccount account)
{
    m_linked[email].append(std::move(account));
}

// A stored null differs from never calling this: the onboarding answer then has the key with a
// null value, where otherwise the key is absent.
void FakeWebApi::setFirstCollapseSeenAt(const QString &email, QJsonValue value)
{
    m_onboarding.insert(email, std::move(value));
}

// This affects later visits to the authorize page. Codes already issued stay bound to the user
// they were made for.
void FakeWebApi::signInOnTheWeb(const QString &email)
{
    m_browserUser = email;
}

// One person can hold several sessions at once, since each call adds a token and replaces none.
QString FakeWebApi::openSession(const QString &email)
{
    const QString token = QStringLiteral("session-%1").arg(++m_serial);
    m_sessions.insert(token, email);
    writeSessions();
    return token;
}

// An unknown token changes nothing in memory, but the file is still written again.
void FakeWebApi::endSession(const QString &token)
{
    m_sessions.remove(token);
    writeSessions();
}

// Sessions already in the file are added to those in memory, so a new instance given the same file
// accepts the tokens of an earlier one. If the file cannot be read, the current sessions are
// simply written to the path.
void FakeWebApi::keepSessionsIn(const QString &path)
{
    m_sessionsFile = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            // A position of -1 means no space, as in the empty piece after the last newline, and 0
            // means an empty token; both are skipped.
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            // A line starting with "session-12 " gives the token session-12. The counter is then
            // raised to at least 12, so the next session becomes session-13 or higher and cannot
            // replace this one.
            const QString token = QString::fromUtf8(line.left(space));
            m_sessions.insert(token, QString::fromUtf8(line.mid(space + 1)));
            // Later sessions get tokens of their own.
            if (token.startsWith(QStringLiteral("session-")))
                m_serial = std::max(m_serial, token.mid(8).toInt());
        }
    }
    writeSessions();
}

// The whole file is rewritten at each change, one "token e-mail" line per session. Without a path,
// or when the file cannot be opened, sessions live in memory only.
void FakeWebApi::writeSessions() const
{
    if (m_sessionsFile.isEmpty())
        return;
    QSaveFile file(m_sessionsFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        file.write(it.key().toUtf8() + ' ' + it.value().toUtf8() + '\n');
    // QSaveFile writes to a temporary file and puts it in place here. Without the commit the old
    // contents would stay.
    file.commit();
}

// The id returned may name a workspace that was deleted or that the person has left, so callers
// must look it up or check membership before relying on it.
std::optional<QString> FakeWebApi::activeWorkspace(const QString &email) const
{
    if (!m_active.contains(email))
        return std::nullopt;
    return m_active.value(email);
}

// Give the path without /web/ and without a query. The method and path must match exactly, while
// requests that differ only in their query all count as matches.
QList<HttpRequest> FakeWebApi::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest &request : m_http.requests()) {
        // Without a question mark the index is -1, and the full length is taken instead.
        const QByteArray bare = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                                 : request.path.indexOf('?'));
        if (request.method == method && bare == webPrefix + path)
            matching.append(request);
    }
    return matching;
}

// Requests are counted whatever their method or query, as long as their path lies under /web/.
int FakeWebApi::requestCount() const
{
    int count = 0;
    for (const HttpRequest &request : m_http.requests())
        count += request.path.startsWith(webPrefix) ? 1 : 0;
    return count;
}

// The scheme must be spelled "Bearer " with that case and one space, seven characters in all. A
// token that was never opened, or whose session has ended, gives no address, which the routes turn
// into a 401.
std::optional<QString> FakeWebApi::emailOf(const HttpRequest &request) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromUtf8(authorization.mid(7));
    if (!m_sessions.contains(token))
        return std::nullopt;
    return m_sessions.value(token);
}

// The pointer leads into m_workspaces, so writes through it change the stored record. It holds
// only until a workspace is added or removed.
FakeWebApi::WorkspaceRecord *FakeWebApi::workspace(const QString &id)
{
    for (WorkspaceRecord &record : m_workspaces) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

// The records are copies in the order the workspaces were created; changing them does not change
// the stored ones.
QList<FakeWebApi::WorkspaceRecord> FakeWebApi::workspacesOf(const QString &email) const
{
    QList<WorkspaceRecord> mine;
    for (const WorkspaceRecord &record : m_workspaces) {
        if (record.members.contains(email))
            mine.append(record);
    }
    return mine;
}

// A workspace that does not exist gives the same false as one the person is not in, so routes
// using this answer both alike.
bool FakeWebApi::isMember(const QString &workspaceID, const QString &email) const
{
    for (const WorkspaceRecord &record : m_workspaces) {
        if (record.id == workspaceID)
            return record.members.contains(email);
    }
    return false;
}

// Wraps a handler in the checks shared by signed-in routes: session first, then origin, content
// type and body for a POST, then the test's answerInstead, and last the handler. The first check
// that fails decides the answer, so a POST with neither session nor origin gets 401.
void FakeWebApi::serve(const QByteArray &method, const QByteArray &path, Handler handler)
{
    m_http.handle(method, webPrefix + path, [this, method, path, handler](const HttpRequest &request) {
        const std::optional<QString> email = emailOf(request);
        if (!email)
            return failure(401, "unauthenticated", "Your session ended. Sign in again.");
        QJsonObject body;
        // Other methods skip these checks and hand the handler an empty body.
        if (method == "POST") {
            // As a browser-facing server does, refuse writes from any other origin.
            if (request.header("origin") != origin().toUtf8())
                return failure(403, "invalid_origin");
            // The comparison is exact, so "application/json; charset=utf-8" is refused with 415.
            if (request.header("content-type") != "application/json")
                return failure(415, "unsupported_media_type");
            // Malformed JSON and a top-level array both fail here with 400, while an empty object
            // passes. A missing field is left to the handler.
            const QJsonDocument document = QJsonDocument::fromJson(request.body);
            if (!document.isObject())
                return failure(400, "invalid_body");
            body = document.object();
        }
        // The hook is looked up at each request, so a test can set or clear it at any time. It
        // sees only requests that passed the checks above, gets the path without /web/, and lets
        // the real handler run by returning nothing.
        if (answerInstead) {
            if (std::optional<HttpResponse> instead = answerInstead(path, body))
                return *instead;
        }
        return handler(request, *email, body);
    });
}

// These routes go straight to m_http because the caller has no session yet, or, for the JWT route,
// checks it itself. The origin and body checks of serve() and the answerInstead hook do not apply
// to them.
void FakeWebApi::serveSignIn()
{
    m_http.handle("GET", webPrefix + "app/authorize", [this](const HttpRequest &request) {
        const QUrlQuery query = queryOf(request);
        // A missing redirect_uri gives an empty URL without a scheme, which is refused below like
        // a foreign one.
        const QUrl callback(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        if (callback.scheme() != QLatin1StringView("mirelo"))
            return failure(400, "invalid_redirect");
        // With nobody signed in the page has no Location header, so followToCallback() stops here
        // and returns nothing.
        if (!m_browserUser) {
            HttpResponse page;
            page.addHeader("Content-Type", "text/html");
            page.body = "<html><body><h1>Sign in to Mirelo</h1></body></html>";
            return page;
        }
        // The code is tied to the user of this moment; a later signInOnTheWeb() does not change
        // whom it signs in.
        const QString code = QStringLiteral("code-%1").arg(++m_serial);
        m_codes.insert(code, *m_browserUser);
        QUrl target = callback;
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), code);
        // The state goes back as it came, so that the app can match the callback to the request it
        // started.
        answer.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        // This replaces any query the callback address already had.
        target.setQuery(answer);
        HttpResponse redirect;
        redirect.status = 302;
        redirect.addHeader("Location", target.toEncoded());
        redirect.addHeader("Content-Type", "text/html");
        redirect.body = "<html><body><a href=\"" + target.toEncoded() + "\">Open Mirelo</a></body></html>";
        return redirect;
    });
    m_http.handle("GET", webPrefix + "sign-up", [](const HttpRequest &request) {
        const QString next = queryOf(request).queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
        // Only a path on this server is followed. A missing next or a full address with a scheme
        // gets 400.
        if (!next.startsWith(u'/'))
            return failure(400, "invalid_next");
        HttpResponse redirect;
        redirect.status = 302;
        redirect.addHeader("Location", next.toUtf8());
        return redirect;
    });
    m_http.handle("POST", webPrefix + "api/app/token", [this](const HttpRequest &request) {
        const QString code = QJsonDocument::fromJson(request.body).object().value(QLatin1StringView("code")).toString();
        if (!m_codes.contains(code))
            return failure(400, "invalid_code");
        // Taking the code out makes it work once; a second exchange of the same code gets 400.
        const QString email = m_codes.take(code);
        // A person never added through addPerson() can still sign in, with the address standing in
        // for the name.
        const Person person = m_people.value(email, Person{email, email});
        QJsonObject answer{{QStringLiteral("token"), openSession(email)},
                           {QStringLiteral("user"), QJsonObject{{QStringLiteral("name"), person.name},
                                                                {QStringLiteral("email"), person.email}}},
                           {QStringLiteral("workspace"), QJsonValue::Null}};
        if (const std::optional<QString> active = activeWorkspace(email)) {
            // Deleting a workspace leaves the active entries that name it. The lookup then finds
            // nothing and the answer keeps its null workspace.
            if (const WorkspaceRecord *record = workspace(*active))
                answer.insert(QStringLiteral("workspace"), workspaceJson(*record));
        }
        return jsonAnswer(answer);
    });
    m_http.handle("GET", webPrefix + "api/auth/token", [this](const HttpRequest &request) {
        const std::optional<QString> email = emailOf(request);
        if (!email)
            return failure(401, "unauthenticated");
        // The token expires an hour from now, 3600 seconds. The serial number makes two tokens
        // issued within the same second differ.
        QJsonObject claims{{QStringLiteral("sub"), *email},
                           {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600},
                           {QStringLiteral("jti"), ++m_serial}};
        // Only a workspace the person still belongs to goes into the token.
        if (const std::optional<QString> active = activeWorkspace(*email); active && isMember(*active, *email))
            claims.insert(QStringLiteral("workspaceId"), *active);
        return jsonAnswer(QJsonObject{{QStringLiteral("token"), FakeConnectServer::makeJwt(claims)}});
    });
}

// Handlers that name a workspace in their body check membership themselves, since serve() only
// establishes who is asking.
void FakeWebApi::serveWorkspaces()
{
    serve("GET", "api/auth/organization/list", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        QJsonArray list;
        for (const WorkspaceRecord &record : workspacesOf(email))
            list.append(workspaceJson(record));
        return jsonAnswer(list);
    });
    serve("POST", "api/auth/organization/set-active", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        // A missing or misspelled id becomes an empty or unknown string, which no workspace
        // matches, so it ends in the same 403 as a foreign workspace.
        const QString id = body.value(QLatin1StringView("organizationId")).toString();
        if (!isMember(id, email))
            return failure(403, "not_a_member", "You are not a member of this workspace.");
        m_active.insert(email, id);
        return jsonAnswer(QJsonObject{});
    });
    serve("POST", "api/auth/organization/create", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const QString name = body.value(QLatin1StringView("name")).toString();
        const QString slug = body.value(QLatin1StringView("slug")).toString();
        // The slug must be unused among all workspaces, including those the caller cannot see.
        for (const WorkspaceRecord &record : m_workspaces) {
            if (record.slug == slug)
                return failure(409, "slug_taken", "That address is taken. Try another name.");
        }
        // The caller becomes owner. The new workspace becomes active only if the caller had none;
        // otherwise the client has to call set-active.
        const QString id = addWorkspace(name, {email});
        // The requested slug replaces the one addWorkspace() derived from the name. The record is
        // looked up by id because it was copied into the list.
        workspace(id)->slug = slug;
        return jsonAnswer(workspaceJson(*workspace(id)));
    });
    serve("POST", "api/auth/organization/update", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        // The pointer reaches the stored record, so the new name shows in later answers. The slug
        // stays as it was.
        WorkspaceRecord *record = workspace(body.value(QLatin1StringView("organizationId")).toString());
        if (!record || !record->members.contains(email))
            return failure(403, "not_a_member", "You are not a member of this workspace.");
        record->name = body.value(QLatin1StringView("data")).toObject().value(QLatin1StringView("name")).toString();
        return jsonAnswer(workspaceJson(*record));
    });
    serve("POST", "api/auth/organization/delete", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const QString id = body.value(QLatin1StringView("organizationId")).toString();
        if (!isMember(id, email))
            return failure(403, "not_a_member", "You are not a member of this workspace.");
        // Active entries naming this workspace are not cleared; lookups treat them as having no
        // active workspace.
        m_workspaces.removeIf([&id](const WorkspaceRecord &record) { return record.id == id; });
        return jsonAnswer(QJsonObject{});
    });
    serve("GET", "api/auth/organization/get-active-member", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        const std::optional<QString> active = activeWorkspace(email);
        const WorkspaceRecord *record = active ? workspace(*active) : nullptr;
        // Three cases meet here: no active entry, an entry for a deleted workspace, and one for a
        // workspace the person has left.
        if (!record || !record->members.contains(email))
            return failure(400, "no_active_organization", "No active workspace.");
        return jsonAnswer(QJsonObject{{QStringLiteral("organizationId"), record->id},
                                      {QStringLiteral("role"), record->roles.value(email, QStringLiteral("member"))}});
    });
    serve("POST", "api/auth/organization/invite-member", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        return inviteMember(email, body);
    });
    serve("POST", "api/auth/sign-out", [this](const HttpRequest &request, const QString &, const QJsonObject &) {
        // A refusal leaves the session open and the count unchanged, so the same token keeps
        // working.
        if (refuseSignOut)
            return failure(500, "internal", "The server could not sign you out.");
        ++m_signOuts;
        // serve() has already accepted the header, so the text after its first seven characters is
        // the token. The person's other sessions stay open.
        endSession(QString::fromUtf8(request.header("authorization").mid(7)));
        return jsonAnswer(QJsonObject{{QStringLiteral("success"), true}});
    });
    serve("POST", "api/app/members/leave", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const QString id = body.value(QLatin1StringView("workspaceId")).toString();
        if (!isMember(id, email))
            return failure(403, "not_a_member", "You are not a member of this workspace.");
        // Membership ends before the remaining workspaces are listed, or the one just left could
        // be chosen as next.
        removeMember(id, email);
        const QList<WorkspaceRecord> left = workspacesOf(email);
        if (left.isEmpty()) {
            // Clearing the entry lets the next workspace the person is put into become the active
            // one.
            m_active.remove(email);
            return jsonAnswer(QJsonObject{{QStringLiteral("next"), QJsonValue::Null}});
        }
        // The oldest remaining workspace becomes active, even if the one left was not. Someone in
        // ws-1, ws-2 and ws-3 who leaves ws-1 gets ws-2.
        m_active.insert(email, left.first().id);
        return jsonAnswer(QJsonObject{{QStringLiteral("next"), left.first().id}});
    });
}

void FakeWebApi::serveInvitations()
{
    serve("GET", "api/auth/organization/list-user-invitations",
          [this](const HttpRequest &, const QString &email, const QJsonObject &) {
              QJsonArray list;
              for (const Invitation &invitation : std::as_const(m_invitations)) {
                  if (invitation.email != email)
                      continue;
                  // An invitation can outlast its workspace; it is still listed, with an empty
                  // name.
                  const WorkspaceRecord *record = workspace(invitation.workspaceID);
                  list.append(QJsonObject{{QStringLiteral("id"), invitation.id},
                                          {QStringLiteral("organizationId"), invitation.workspaceID},
                                          {QStringLiteral("organizationName"), record ? record->name : QString()},
                                          {QStringLiteral("role"), invitation.role},
                                          {QStringLiteral("email"), invitation.email},
                                          {QStringLiteral("expiresAt"), invitation.expiresAt}});
              }
              return jsonAnswer(list);
          });
    // Builds the handler for both answers, which differ only in whether membership follows. The
    // flag is captured by value because the handler outlives this call.
    const auto answering = [this](bool accept) {
        return [this, accept](const HttpRequest &, const QString &email, const QJsonObject &body) {
            const QString id = body.value(QLatin1StringView("invitationId")).toString();
            for (qsizetype i = 0; i < m_invitations.size(); ++i) {
                // A copy is needed, because the entry is removed before its workspace id is used.
                const Invitation invitation = m_invitations.at(i);
                // Someone else's invitation is passed over, so it ends in the same 404 as an
                // unknown id.
                if (invitation.id != id || invitation.email != email)
                    continue;
                // Either answer uses the invitation up, and a second attempt gets 404. The active
                // workspace does not change.
                m_invitations.removeAt(i);
                if (accept)
                    workspace(invitation.workspaceID)->members.insert(email);
                return jsonAnswer(QJsonObject{});
            }
            return failure(404, "not_found", "This invitation is no longer valid.");
        };
    };
    serve("POST", "api/auth/organization/accept-invitation", answering(true));
    serve("POST", "api/auth/organization/reject-invitation", answering(false));
}

void FakeWebApi::serveInvitation(const Invitation &invitation)
{
    // Encoding keeps an id within one path segment: "a/b" becomes "a%2Fb".
    const QByteArray segment = QUrl::toPercentEncoding(invitation.id);
    // The handler holds its own copy of the invitation and answers whoever is signed in, not just
    // the person invited.
    serve("GET", "api/app/invitations/" + segment, [invitation](const HttpRequest &, const QString &, const QJsonObject &) {
        return jsonAnswer(QJsonObject{{QStringLiteral("inviter"),
                                       QJsonObject{{QStringLiteral("name"), invitation.inviter.name},
                                                   {QStringLiteral("email"), invitation.inviter.email}}}});
    });
}

void FakeWebApi::serveNoticesAndOnboarding()
{
    // One notice is shown at a time. It stays in front until its id is posted to the seen route,
    // after which the next one appears.
    serve("GET", "api/app/notices", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        const QList<Notice> waiting = m_notices.value(email);
        if (waiting.isEmpty())
            return jsonAnswer(QJsonObject{{QStringLiteral("notice"), QJsonValue::Null}});
        const Notice &first = waiting.first();
        QJsonObject notice{{QStringLiteral("id"), first.id},
                           {QStringLiteral("workspaceName"), first.workspaceName},
                           {QStringLiteral("reason"), first.reason}};
        // The key is left out when no actor is known, so the client can tell that from an empty
        // name.
        if (first.actorName)
            notice.insert(QStringLiteral("actorName"), *first.actorName);
        return jsonAnswer(QJsonObject{{QStringLiteral("notice"), notice}});
    });
    serve("POST", "api/app/notices/seen", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        const QJsonValue id = body.value(QLatin1StringView("id"));
        // The id must be a JSON number; the same digits sent as a string get 400.
        if (!id.isDouble())
            return failure(400, "invalid_body");
        // An id that matches nothing still succeeds, so marking a notice twice does no harm.
        m_notices[email].removeIf([&id](const Notice &notice) { return notice.id == id.toInteger(); });
        return jsonAnswer(QJsonObject{});
    });
    serve("GET", "api/app/onboarding", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        QJsonObject record;
        // The client can meet three cases: no key when nothing was recorded, a null a test has
        // set, or a time.
        if (m_onboarding.contains(email))
            record.insert(QStringLiteral("first_collapse_seen_at"), m_onboarding.value(email));
        return jsonAnswer(record);
    });
    serve("POST", "api/app/onboarding", [this](const HttpRequest &, const QString &email, const QJsonObject &body) {
        if (body.value(QLatin1StringView("mark")) != QLatin1StringView("first_collapse_seen_at"))
            return failure(400, "invalid_mark");
        // Marking again overwrites the earlier value with the current time.
        m_onboarding.insert(email, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        return jsonAnswer(QJsonObject{});
    });
    serve("GET", "api/auth/list-accounts", [this](const HttpRequest &, const QString &email, const QJsonObject &) {
        QJsonArray rows;
        // Only the ids are listed. The address and name behind an account come from the
        // account-info route, one account per request.
        for (const LinkedAccount &linked : m_linked.value(email))
            rows.append(QJsonObject{{QStringLiteral("id"), linked.id}, {QStringLiteral("providerId"), linked.providerId}});
        return jsonAnswer(rows);
    });
    serve("GET", "api/auth/account-info", [this](const HttpRequest &request, const QString &email, const QJsonObject &) {
        const QString id = queryOf(request).queryItemValue(QStringLiteral("accountId"), QUrl::FullyDecoded);
        for (const LinkedAccount &linked : m_linked.value(email)) {
            // The search covers only the caller's own accounts, so another person's account id
            // gets 404.
            if (linked.id != id)
                continue;
            QJsonObject user;
            // Empty fields are left out, so an account with neither address nor name answers with
            // an empty user object.
            if (!linked.email.isEmpty())
                user.insert(QStringLiteral("email"), linked.email);
            if (!linked.name.isEmpty())
                user.insert(QStringLiteral("name"), linked.name);
            return jsonAnswer(QJsonObject{{QStringLiteral("user"), user}});
        }
        return failure(404, "not_found");
    });
}

// Walks the redirects from a page until one leads to the app's own scheme and returns that
// address, with its code and state, unopened.
std::optional<QUrl> FakeWebApi::followToCallback(const QUrl &page)
{
    QNetworkAccessManager browser;
    QUrl next = page;
    // A real browser follows the sign-up page to the authorisation page, which hands over to the app.
    for (int hop = 0; hop < 4; ++hop) {
        QNetworkRequest request(next);
        // Redirects are taken by hand because the last one points to a scheme the network manager
        // cannot fetch.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        // The coroutine reads reply through this lambda object, so the lambda needs a name that
        // lives until the task is done.
        const auto finished = [reply]() -> QCoro::Task<> {
            // A reply that has already finished will not emit the signal again, and waiting for it
            // would hang.
            if (!reply->isFinished())
                co_await qCoro(reply, &QNetworkReply::finished);
        };
        runTask(finished());
        const QByteArray location = reply->rawHeader("Location");
        reply->deleteLater();
        // A plain page, a refusal and a failed connection all lack the header and end here.
        if (location.isEmpty())
            return std::nullopt;
        // The sign-up page sends a bare path, which has to be resolved against the current
        // address.
        next = next.resolved(QUrl::fromEncoded(location));
        if (next.scheme() == QLatin1StringView("mirelo"))
            return next;
    }
    return std::nullopt;
}
