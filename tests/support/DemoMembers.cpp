#include "support/DemoMembers.h"

#include "api/RemoteMethods.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"

#include <QDateTime>

#include <memory>

namespace v1 = mirelo::v1;

namespace {

struct DemoPerson
{
    const char *name;
    const char *email;
    const char *role;
    const char *github; // empty: not linked
};

const DemoPerson demoPeople[] = {
    {"Grace Hopper", "grace@example.com", "admin", "ghopper"},
    {"Alan Turing", "alan@example.com", "member", "aturing"},
    {"Katherine Johnson", "katherine@example.com", "member", ""},
};

const char *const accessRepositories[][2] = {{"101", "acme/web"}, {"102", "acme/api"}, {"103", "acme/billing"}, {"104", "acme/infra"}};

google::protobuf::Timestamp secondsAgo(qint64 seconds)
{
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(QDateTime::currentSecsSinceEpoch() - seconds);
    return stamp;
}

v1::ProviderLink githubLink(const char *login)
{
    v1::ProviderLink link;
    link.set_provider(v1::PROVIDER_GITHUB);
    link.set_state(*login ? v1::LINK_STATE_LINKED : v1::LINK_STATE_NOT_LINKED);
    link.set_login(login);
    return link;
}

} // namespace

namespace DemoMembers {

void seed(FakeConnectServer &server, FakeWebApi &web, const QString &workspaceID, const QString &ownerEmail)
{
    for (const DemoPerson &person : demoPeople) {
        web.addPerson({QString::fromLatin1(person.name), QString::fromLatin1(person.email)});
        web.addMember(workspaceID, QString::fromLatin1(person.email), QString::fromLatin1(person.role));
    }
    web.addInvitation({QStringLiteral("inv-demo"), workspaceID, QStringLiteral("marie@example.com"), QStringLiteral("member"),
                       QDateTime::currentDateTimeUtc().addDays(5).toString(Qt::ISODateWithMs),
                       {QStringLiteral("Ada Lovelace"), ownerEmail}});

    v1::ListMemberLinksResponse links;
    v1::MemberLinks *owner = links.add_members();
    owner->set_user_id(FakeWebApi::userIdOf(ownerEmail).toStdString());
    *owner->add_links() = githubLink("ada");
    for (const DemoPerson &person : demoPeople) {
        v1::MemberLinks *entry = links.add_members();
        entry->set_user_id(FakeWebApi::userIdOf(QString::fromLatin1(person.email)).toStdString());
        *entry->add_links() = githubLink(person.github);
    }
    server.respond(Rpc::MemberService::ListMemberLinks, links);

    auto access = std::make_shared<v1::ListAccessResponse>();
    QStringList everyone{ownerEmail};
    for (const DemoPerson &person : demoPeople)
        everyone.append(QString::fromLatin1(person.email));
    for (const auto &[id, name] : accessRepositories) {
        for (const QString &email : everyone) {
            v1::AccessRow *row = access->add_rows();
            row->set_user_id(FakeWebApi::userIdOf(email).toStdString());
            row->set_provider(v1::PROVIDER_GITHUB);
            row->set_repository_id(id);
            row->set_full_name(name);
            row->set_login(email.section(u'@', 0, 0).toStdString());
            *row->mutable_checked_at() = secondsAgo(900);
            if (email == QLatin1StringView("katherine@example.com")) {
                row->set_state(v1::ACCESS_STATE_NOT_LINKED);
                row->clear_login();
            } else if (email == QLatin1StringView("alan@example.com") && std::string(name) == "acme/billing") {
                row->set_state(v1::ACCESS_STATE_NONE);
                row->set_lost(true);
                row->set_reviews(2);
                *row->mutable_changed_at() = secondsAgo(2 * 86400);
            } else {
                row->set_state(v1::ACCESS_STATE_READ);
            }
        }
    }
    v1::ProviderManage *manage = access->add_providers();
    manage->set_provider(v1::PROVIDER_GITHUB);
    manage->set_manage_url("https://github.com/orgs/acme/people");
    v1::HiddenRepositories *hidden = access->add_hidden();
    hidden->set_provider(v1::PROVIDER_GITHUB);
    hidden->set_count(3);
    *access->mutable_checked_at() = secondsAgo(900);
    server.handle(Rpc::MemberService::ListAccess, [access](const v1::ListAccessRequest &) {
        return FakeConnectServer::Reply<v1::ListAccessResponse>(*access);
    });
    server.handle(Rpc::MemberService::CheckAccessNow, [access](const v1::CheckAccessNowRequest &) {
        *access->mutable_checked_at() = secondsAgo(0);
        v1::CheckAccessNowResponse response;
        *response.mutable_checked_at() = access->checked_at();
        return FakeConnectServer::Reply<v1::CheckAccessNowResponse>(response);
    });
}

} // namespace DemoMembers
