// How the client reads the tracker's free-text status categories and words ticket settings.
#include "api/schema/SlackLabels.h"
#include "api/schema/TicketLabels.h"

#include <gtest/gtest.h>

using namespace mirelo::v1;
using TicketLabels::StatusCategory;
using TicketLabels::StatusTone;

namespace {

TEST(TicketLabelsTest, StatusCategoriesCompareExactly)
{
    struct Case
    {
        const char *text;
        StatusCategory category;
        const char *label;
        StatusTone tone;
    };
    const Case cases[] = {
        {"indeterminate", StatusCategory::InProgress, "In progress", StatusTone::InProgress},
        {"started", StatusCategory::InProgress, "In progress", StatusTone::InProgress},
        {"done", StatusCategory::Done, "Done", StatusTone::Done},
        {"completed", StatusCategory::Done, "Done", StatusTone::Done},
        {"canceled", StatusCategory::Canceled, "Canceled", StatusTone::Canceled},
        {"duplicate", StatusCategory::Canceled, "Canceled", StatusTone::Canceled},
        {"triage", StatusCategory::Triage, "Triage", StatusTone::Triage},
        {"backlog", StatusCategory::Backlog, "Backlog", StatusTone::ToDo},
        {"new", StatusCategory::ToDo, "To do", StatusTone::ToDo},
        {"", StatusCategory::ToDo, "To do", StatusTone::ToDo},
        {"Done", StatusCategory::ToDo, "To do", StatusTone::ToDo},
        {" done", StatusCategory::ToDo, "To do", StatusTone::ToDo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Label and tone are looked up from the category just read, not from the one expected, so
        // a misread word shows up in the later checks as well.
        const StatusCategory category = TicketLabels::readStatusCategory(QString::fromUtf8(c.text));
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(TicketLabels::statusCategory(category), QString::fromUtf8(c.label));
        EXPECT_EQ(TicketLabels::statusTone(category), c.tone);
    }
}

TEST(TicketLabelsTest, OnlyTheClosedClassCloses)
{
    EXPECT_TRUE(TicketLabels::isClosed(STATUS_CLASS_CLOSED));
    EXPECT_FALSE(TicketLabels::isClosed(STATUS_CLASS_IN_PROGRESS));
    EXPECT_FALSE(TicketLabels::isClosed(STATUS_CLASS_UNSPECIFIED));
    // The number 4 stands for a class this client has no name for; it counts as open, like the
    // unspecified class.
    EXPECT_FALSE(TicketLabels::isClosed(StatusClass(4)));
}

TEST(TicketLabelsTest, OrderAndTimeChoices)
{
    QStringList orders;
    // Joining the words in the order ticketOrders() returns them checks the sequence of the
    // choices together with their wording.
    for (TicketOrder order : TicketLabels::ticketOrders())
        orders << TicketLabels::ticketOrder(order);
    EXPECT_EQ(orders, QStringList({"Board rank", "Recently updated", "Recently created", "Priority", "Key", "Status",
                                   "Status, reversed"}));
    // An order without a name gives an empty string rather than the words of some default order.
    EXPECT_EQ(TicketLabels::ticketOrder(TicketOrder(9)), QString());

    QStringList times;
    // The words depend on the number of days: one day reads "In the last day" without a figure,
    // while 7 days reads "In the last 7 days".
    for (int days : TicketLabels::updatedWithinChoices())
        times << TicketLabels::updatedWithin(days);
    EXPECT_EQ(times, QStringList({"Any time", "In the last day", "In the last 7 days", "In the last 14 days",
                                  "In the last 30 days"}));
}

TEST(TicketLabelsTest, SlackDestinationKindsDefaultToChannel)
{
    EXPECT_EQ(SlackLabels::destinationKind(SLACK_DESTINATION_KIND_THREAD), u"thread");
    EXPECT_EQ(SlackLabels::destinationKind(SLACK_DESTINATION_KIND_PERSON), u"person");
    EXPECT_EQ(SlackLabels::destinationKind(SLACK_DESTINATION_KIND_CHANNEL), u"channel");
    EXPECT_EQ(SlackLabels::destinationKind(SLACK_DESTINATION_KIND_UNSPECIFIED), u"channel");
    // A kind with an unknown number, here 7, reads as a channel just like the unspecified kind, so
    // a caller gets a usable word in both cases.
    EXPECT_EQ(SlackLabels::destinationKind(SlackDestinationKind(7)), u"channel");
}

} // namespace
