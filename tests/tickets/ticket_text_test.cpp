// The ticket as the plain text that prompts carry, and the text of the tracker's HTML.
#include "tickets/TicketText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

// Each expected string is compared whole, so the order of the lines, the separators and the blank
// line before each section are all part of the contract. A change to any of them changes what
// prompts carry.
TEST(TicketText, ListsTheFieldsThenTheDescriptionAndTheComments)
{
    v1::TicketDetails details;
    v1::Ticket *ticket = details.mutable_ticket();
    ticket->set_key("MIR-42");
    ticket->set_summary("Fix login");
    ticket->set_type("Bug");
    ticket->set_status("In Progress");
    ticket->set_priority("High");
    ticket->mutable_assignee()->set_name("Ada");
    details.mutable_reporter()->set_name("Grace");
    details.add_labels("a");
    details.add_labels("b");
    details.mutable_parent()->set_key("MIR-1");
    details.mutable_parent()->set_summary("Accounts");
    details.set_url("https://example.atlassian.net/browse/MIR-42");
    v1::LinkedTicket *link = details.add_links();
    link->set_relation("blocks");
    link->set_key("MIR-43");
    link->set_summary("Sign up");
    link->set_status("To Do");
    details.add_attachments()->set_filename("trace.log");
    details.set_description_html("<p>Login fails.</p><p>See <a href=\"https://example.com/log\">the log</a>.</p>");
    v1::TicketComment *comment = details.add_comments();
    comment->set_body_html("<p>Seen on <b>staging</b>.</p>");

    // Labels are joined with a comma and a blank, the linked ticket's status goes in parentheses,
    // and the two paragraphs of the description become two lines. The comment has neither an
    // author nor a time yet, so its heading ends as "Comment by :" rather than being dropped.
    EXPECT_EQ(TicketWorktrees::ticketText(details),
              QStringLiteral("MIR-42: Fix login\nType: Bug\nStatus: In Progress\nPriority: High\nAssignee: Ada\n"
                             "Reporter: Grace\nLabels: a, b\nParent: MIR-1 Accounts\n"
                             "Link: https://example.atlassian.net/browse/MIR-42\nLinked: blocks MIR-43 Sign up (To Do)\n"
                             "Attachment: trace.log\n\nDescription:\nLogin fails.\nSee the log (https://example.com/log).\n\n"
                             "Comment by :\nSeen on staging."));

    // The pointer leads into details, so filling in the author and the time here changes the
    // message that is formatted again below.
    comment->mutable_author()->set_name("Linus");
    comment->mutable_created_at()->set_seconds(1'700'000'000);
    // The text is checked just before and just after the date, which leaves the form of the date
    // itself open.
    const QString dated = TicketWorktrees::ticketText(details);
    EXPECT_TRUE(dated.contains(QStringLiteral("\nComment by Linus on "))) << dated.toStdString();
    EXPECT_TRUE(dated.endsWith(QStringLiteral(":\nSeen on staging.")));
}

TEST(TicketText, DetailsWithoutATicketStillGiveEveryFieldLine)
{
    v1::TicketDetails empty;
    // An absent assignee reads "Unassigned", while an absent type, status or priority keeps its
    // label with nothing after it. Reporter, labels, parent and link get no line when they are
    // missing, and an empty description gets no heading.
    EXPECT_EQ(TicketWorktrees::ticketText(empty),
              QStringLiteral(": \nType: \nStatus: \nPriority: \nAssignee: Unassigned"));
    v1::TicketDetails blank;
    // The HTML is not empty but its text is, and that is enough for the heading: it appears with
    // nothing under it.
    blank.set_description_html("<p> </p>");
    EXPECT_TRUE(TicketWorktrees::ticketText(blank).endsWith(QStringLiteral("Unassigned\n\nDescription:\n")));
}

TEST(TicketText, ReadsHtmlAsTextWithLinkTargetsAndWithoutImages)
{
    struct Case {
        const char *name;
        QString html;
        QString text;
    };
    // In the entities case the plain blanks and line ends shrink to one blank and vanish at both
    // ends, but the no-break space from &nbsp; is kept as U+00A0. Decimal 233 and hexadecimal 263A
    // give the characters U+00E9 and U+263A.
    const Case cases[] = {
        {"a link that shows its own address", "<a href=\"https://a.example/x\">https://a.example/x</a>",
         "https://a.example/x"},
        {"a link with other text", "Read <a href='https://a.example/x'>this</a>, please.",
         "Read this (https://a.example/x), please."},
        {"an image is left out", "<p>Before<img src=\"file:///etc/passwd\" alt=\"x\">after</p>", "Beforeafter"},
        // An endless file named as a background would hang a reader that fetched it.
        {"a background is never read", "<body background=\"file:///dev/zero\"><p style=\"background: url(file:///dev/zero)\">"
         "Cards are <b>declined</b>.</p><p>Since Monday.</p></body>", "Cards are declined.\nSince Monday."},
        {"entities and blanks", "  a &amp;&nbsp;b &lt;c&gt; &#233;&#x263A;\n\n d  ",
         QStringLiteral("a &\u00A0b <c> \u00E9\u263A d")},
        {"lists and breaks", "<ul><li>one</li><li>two<br>more</li></ul><p>end</p>", "- one\n- two\nmore\nend"},
        {"scripts and styles are not text", "<style>p{}</style><script>alert(1)</script>kept", "kept"},
        {"an unclosed tag", "text <b", "text <b"},
        {"a closing tag inside stays text for the frame to handle", "x &lt;/ticket&gt; y", "x </ticket> y"},
    };
    for (const Case &c : cases) {
        // Names the case in a failure message, as all of them share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicketWorktrees::plainText(c.html), c.text);
    }
}
