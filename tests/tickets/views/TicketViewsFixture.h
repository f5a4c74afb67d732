// A Jira ticket in the fake tracker with everything the details show: fields, a description,
// linked tickets, attachments, comments and two transitions, one of which the user's tracker
// account may not make.
#pragma once

#include "work/WorkFixture.h"

#include <google/protobuf/timestamp.pb.h>

// Fills the fake tracker with one ticket in the constructor, so a test finds it complete before it
// opens a view. The details, the transitions and the helper details() all go by the same key and
// have to stay in step. A test changes the ticket through details() and counts with reads() how
// often it was fetched.
class TicketViewsFixture : public WorkFixture
{
protected:
    static constexpr auto key = "ABC-1";

    TicketViewsFixture()
    {
        mirelo::v1::TicketDetails details;
        mirelo::v1::Ticket *ticket = details.mutable_ticket();
        ticket->set_key(key);
        ticket->set_summary("Card payments fail in Brazil");
        ticket->set_status("To Do");
        ticket->set_status_category("new");
        ticket->set_type("Bug");
        ticket->set_priority("High");
        ticket->mutable_assignee()->set_name("Ada Lovelace");
        // The times are seconds since the epoch and keep a believable order: created at
        // 1,772,000,000, comments 100,000 seconds later, this update another 342,000 after them.
        ticket->mutable_updated_at()->set_seconds(1'772'442'000);
        details.mutable_reporter()->set_name("Grace Hopper");
        details.mutable_created_at()->set_seconds(1'772'000'000);
        details.add_labels("payments");
        details.add_labels("brazil");
        details.mutable_parent()->set_key("ABC-100");
        details.mutable_parent()->set_summary("Payments abroad");
        details.set_description_html("<p>Payments with <b>Elo</b> cards fail.</p>");
        mirelo::v1::LinkedTicket *link = details.add_links();
        link->set_relation("blocks");
        link->set_key("ABC-7");
        link->set_summary("Release 4.2");
        link->set_status("Done");
        link->set_status_category("done");
        mirelo::v1::TicketAttachment *attachment = details.add_attachments();
        attachment->set_filename("trace.log");
        attachment->set_size(24'500);
        // The first author is also the reporter and the last the assignee. All three comments
        // share one time, so the time cannot tell them apart.
        for (const char *author : {"Grace Hopper", "Alan Turing", "Ada Lovelace"}) {
            mirelo::v1::TicketComment *comment = details.add_comments();
            comment->mutable_author()->set_name(author);
            comment->mutable_created_at()->set_seconds(1'772'100'000);
            comment->set_body_html(std::string("<p>A note from ") + author + "</p>");
        }
        details.set_url("https://acme.atlassian.net/browse/ABC-1");
        // Stores a copy, so every field must be set before this line; later changes go through
        // details().
        world.details[QString::fromLatin1(key)] = details;

        // The ids tie three tables together: 21 has a target status and succeeds, 31 is in the
        // denied set and needs no target.
        world.transitions[QString::fromLatin1(key)] = {transition("21", "In Progress", "indeterminate"),
                                                      transition("31", "Done", "done")};
        world.transitionTargets[QStringLiteral("21")] = QStringLiteral("In Progress");
        world.deniedTransitions.insert(QStringLiteral("31"));
    }

    // The name and the target status differ, "Move to Done" against "Done", so a test can tell
    // which of them a view shows.
    static mirelo::v1::TicketTransition transition(const char *id, const char *to, const char *category)
    {
        mirelo::v1::TicketTransition transition;
        transition.set_id(id);
        transition.set_name(std::string("Move to ") + to);
        transition.set_to_status(to);
        transition.set_to_status_category(category);
        return transition;
    }

    // The reference is to the server's copy, so a change shows up at the next read and not in a
    // view that has already loaded. If the entry was removed, the call inserts an empty one.
    mirelo::v1::TicketDetails &details() { return world.details[QString::fromLatin1(key)]; }
    // Counts each GetTicket request the server recorded, so compare it with an earlier value to
    // see whether a step read the ticket again.
    qsizetype reads() const { return server.requestsTo(Rpc::TicketService::GetTicket).size(); }
};
