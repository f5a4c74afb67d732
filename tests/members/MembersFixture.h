// A members store in front of the fake web side and the fake member service: Ada owns Acme, where Bob
// administers and Cleo is a member; Ada also belongs to Globex.
#pragma once

#include "account/WebAccountFixture.h"
#include "api/RemoteMethods.h"
#include "members/MembersStore.h"
#include "support/Eventually.h"

#include <QJsonDocument>

class MembersFixture : public WebAccountFixture
{
protected:
    static inline const QString bob = QStringLiteral("bob@example.com");
    static inline const QString cleo = QStringLiteral("cleo@example.com");

    MembersFixture()
    {
        web.addPerson({QStringLiteral("Bob Stone"), bob});
        web.addPerson({QStringLiteral("Cleo Park"), cleo});
        web.addMember(acme, bob, QStringLiteral("admin"));
        web.addMember(acme, cleo, QStringLiteral("member"));
        server.respond(Rpc::MemberService::ListMemberLinks, mirelo::v1::ListMemberLinksResponse());
        server.respond(Rpc::MemberService::ListAccess, mirelo::v1::ListAccessResponse());
        server.respond(Rpc::MemberService::CheckAccessNow, mirelo::v1::CheckAccessNowResponse());
    }

    // Signs Ada in with Acme and loads it.
    void loadAcme()
    {
        startSignedInAcme();
        runTask(members.load());
        ASSERT_TRUE(members.workspace().has_value()) << members.error().value_or(QString()).toStdString();
    }

    // Answers `path` with `response` in place of the fake's own answer, for every request to it.
    void answerInstead(const QByteArray &path, HttpResponse response)
    {
        web.answerInstead = [path, response](const QByteArray &asked, const QJsonObject &) -> std::optional<HttpResponse> {
            if (asked == path)
                return response;
            return std::nullopt;
        };
    }

    static HttpResponse json(const QByteArray &body, int status = 200) { return HttpResponse::json(body, status); }

    FullWorkspace::Member memberOf(const QString &email) const
    {
        for (const FullWorkspace::Member &member : members.members()) {
            if (member.user.email == email)
                return member;
        }
        throw std::runtime_error("no such member");
    }

    QList<QJsonObject> bodiesTo(const QByteArray &path) const
    {
        QList<QJsonObject> bodies;
        for (const HttpRequest &request : web.requestsTo("POST", path))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    MembersStore members{account};
};
