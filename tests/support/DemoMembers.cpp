/*
 * Fills the two fake servers with the demo's members, an invitation, their GitHub links and a
 * table of who can read which repository. Members and the invitation go to the web side, the rest
 * to the RPC server, and both sides are tied together by the user id derived from a person's
 * email. The access table stays alive after seed() returns, shared by the handler that lists it
 * and the one that checks it again, so a check shows in the next listing.
 */
#include "support/DemoMembers.h"

#include "api/RemoteMethods.h"
#include "support/DemoPeople.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"

#include <QDateTime>

#include <memory>

namespace v1 = mirelo::v1;

namespace {

// Counts back from the moment of the call, so stamps made while seeding keep ageing as the demo
// runs.
google::protobuf::Timestamp secondsAgo(qint64 seconds)
{
    google::protobuf::Timestamp stamp;
    stamp.set_seconds(QDateTime::currentSecsSinceEpoch() - seconds);
    return stamp;
}

// The login is set only for a linked person; otherwise the field stays unset.
v1::ProviderLink githubLink(const DemoPeople::Person &person)
{
    v1::ProviderLink link;
    link.set_provider(v1::PROVIDER_GITHUB);
    link.set_state(person.linked ? v1::LINK_STATE_LINKED : v1::LINK_STATE_NOT_LINKED);
    if (person.linked)
        link.set_login(person.github);
    return link;
}

} // namespace

namespace DemoMembers {

void seed(FakeConnectServer &server, FakeWebApi &web, const QString &workspaceID, QList<Repository> repositories)
{
    const DemoPeople::Person &owner = DemoPeople::people[0];
    for (const DemoPeople::Person &person : DemoPeople::people) {
        // Compares addresses, which works because the loop takes references into the same array.
        // With copies no person would equal the owner, and the owner would be added as well.
        if (&person != &owner)
            web.addMember(workspaceID, QString::fromLatin1(person.email), QString::fromLatin1(person.role));
    }
    // The expiry is written as UTC text, five days after seeding.
    web.addInvitation({QStringLiteral("inv-demo"), workspaceID, QStringLiteral("marie@example.com"), QStringLiteral("member"),
                       QDateTime::currentDateTimeUtc().addDays(5).toString(Qt::ISODateWithMs),
                       {QString::fromLatin1(owner.name), QString::fromLatin1(owner.email)}});

    v1::ListMemberLinksResponse links;
    for (const DemoPeople::Person &person : DemoPeople::people) {
        v1::MemberLinks *entry = links.add_members();
        entry->set_user_id(FakeWebApi::userIdOf(QString::fromLatin1(person.email)).toStdString());
        *entry->add_links() = githubLink(person);
    }
    // One fixed message, which unlike the access answers below does not depend on the caller's
    // workspace.
    server.respond(Rpc::MemberService::ListMemberLinks, links);

    // Both handlers capture this pointer by value, which keeps the table alive and makes them work
    // on the same one.
    auto access = std::make_shared<v1::ListAccessResponse>();
    for (const Repository &repository : repositories) {
        // One row for each pair of repository and person: two repositories and four people make
        // eight rows.
        for (const DemoPeople::Person &person : DemoPeople::people) {
            v1::AccessRow *row = access->add_rows();
            row->set_user_id(FakeWebApi::userIdOf(QString::fromLatin1(person.email)).toStdString());
            row->set_provider(v1::PROVIDER_GITHUB);
            row->set_repository_id(repository.id.toStdString());
            row->set_full_name(repository.fullName.toStdString());
            *row->mutable_checked_at() = secondsAgo(900);
            // Without a linked account there is no login and no access to report, so the row ends
            // here with only its state and the time of the check.
            if (!person.linked) {
                row->set_state(v1::ACCESS_STATE_NOT_LINKED);
                continue;
            }
            row->set_login(person.github);
            // Lost access is told apart by the extra flag and the time of the change, two days
            // before seeding.
            if (DemoPeople::lostAccess(person, repository.fullName)) {
                row->set_state(v1::ACCESS_STATE_NONE);
                row->set_lost(true);
                row->set_reviews(1);
                *row->mutable_changed_at() = secondsAgo(2 * 86400);
            } else {
                row->set_state(v1::ACCESS_STATE_READ);
            }
        }
    }
    v1::ProviderManage *manage = access->add_providers();
    manage->set_provider(v1::PROVIDER_GITHUB);
    manage->set_manage_url("https://github.com/orgs/acme/people");
    *access->mutable_checked_at() = secondsAgo(900);
    // The rows are Acme's; a workspace made in the demo has no repositories, so nothing to check yet. A
    // call without a token is taken as Acme's.
    const auto answers = [workspaceID](const QJsonObject &claims) {
        const QJsonValue asked = claims.value(QStringLiteral("workspaceId"));
        return asked.isUndefined() || asked.toString() == workspaceID;
    };
    // The table is copied into the reply at the time of the call, so it carries the times of the
    // last check.
    server.handleAs(Rpc::MemberService::ListAccess, [access, answers](const v1::ListAccessRequest &, const QJsonObject &claims) {
        if (answers(claims))
            return FakeConnectServer::Reply<v1::ListAccessResponse>(*access);
        // Another workspace gets no rows and no providers, only the time of the check.
        v1::ListAccessResponse empty;
        *empty.mutable_checked_at() = access->checked_at();
        return FakeConnectServer::Reply<v1::ListAccessResponse>(empty);
    });
    server.handleAs(Rpc::MemberService::CheckAccessNow, [access, answers](const v1::CheckAccessNowRequest &, const QJsonObject &claims) {
        v1::CheckAccessNowResponse response;
        // A check from another workspace reports the current time but leaves the shared table
        // alone.
        if (!answers(claims)) {
            *response.mutable_checked_at() = secondsAgo(0);
            return FakeConnectServer::Reply<v1::CheckAccessNowResponse>(response);
        }
        // A check looks at every row again.
        *access->mutable_checked_at() = secondsAgo(0);
        // Only the times move; states and lost flags stay as seeded, so a check never changes who
        // has access.
        for (v1::AccessRow &row : *access->mutable_rows())
            *row.mutable_checked_at() = access->checked_at();
        *response.mutable_checked_at() = access->checked_at();
        return FakeConnectServer::Reply<v1::CheckAccessNowResponse>(response);
    });
}

} // namespace DemoMembers
