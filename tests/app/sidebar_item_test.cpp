/*
 * Checks that equality, qHash and std::hash of SidebarItem agree on which items are the same page.
 * A table holds pairs that must differ and a list holds pairs that must match; two hash sets then
 * confirm that distinct items stay apart and repeated ones merge. Many cases share their IDs, URLs
 * or keys, so a comparison of payloads alone would fail.
 */
#include "app/SidebarItem.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace {

// One ID serves agents, remote agents and reviews alike, so only the kind of item can separate
// them.
const QUuid someID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
const QUrl someFolder = QUrl::fromLocalFile(QStringLiteral("/home/me/src/app"));

KnowledgeSource vault()
{
    return {KnowledgeSource::Vault{someFolder}};
}

// Two ids, as in k and l, give sources of one kind, so pages that are both called p differ in the
// source's id alone.
KnowledgeSource cloud(const char *id)
{
    return {KnowledgeSource::Connection{QString::fromLatin1(id)}};
}

struct Pair {
    const char *name;
    SidebarItem first;
    SidebarItem second;
};

// Items that share a payload, or differ in one field only, must stay distinct pages.
const Pair distinctPairs[] = {
    {"folder and vault with one URL", {SidebarItem::Folder{someFolder}}, {SidebarItem::KnowledgeVault{someFolder}}},
    {"agent and remote agent", {SidebarItem::Agent{someID}}, {SidebarItem::RemoteAgent{someID}}},
    {"agent and review", {SidebarItem::Agent{someID}}, {SidebarItem::Review{someID}}},
    {"remote agent and review", {SidebarItem::RemoteAgent{someID}}, {SidebarItem::Review{someID}}},
    {"work connection and its settings", {SidebarItem::WorkConnection{"c1"}}, {SidebarItem::WorkSettings{"c1"}}},
    {"page without and with an empty anchor",
     {SidebarItem::KnowledgePage{vault(), "p", std::nullopt}},
     {SidebarItem::KnowledgePage{vault(), "p", QString()}}},
    {"page with two anchors",
     {SidebarItem::KnowledgePage{vault(), "p", QString("a")}},
     {SidebarItem::KnowledgePage{vault(), "p", QString("b")}}},
    {"page in two sources",
     {SidebarItem::KnowledgePage{cloud("k"), "p", std::nullopt}},
     {SidebarItem::KnowledgePage{cloud("l"), "p", std::nullopt}}},
    {"containers differing in title",
     {SidebarItem::KnowledgeContainer{cloud("k"), "c", "Team"}},
     {SidebarItem::KnowledgeContainer{cloud("k"), "c", "Team space"}}},
    {"tickets differing in connection", {SidebarItem::Ticket{"c1", "ABC-1"}}, {SidebarItem::Ticket{"c2", "ABC-1"}}},
    {"tickets differing in key", {SidebarItem::Ticket{"c1", "ABC-1"}}, {SidebarItem::Ticket{"c1", "ABC-2"}}},
    {"repositories on two hosts",
     {SidebarItem::Repository{{mirelo::v1::PROVIDER_GITHUB, "r"}}},
     {SidebarItem::Repository{{mirelo::v1::PROVIDER_GITLAB, "r"}}}},
    {"two installed agents",
     {SidebarItem::InstalledAgent{AgentKind::claude}},
     {SidebarItem::InstalledAgent{AgentKind::codex}}},
    {"agent settings and adding an agent", {SidebarItem::AgentSettings{}}, {SidebarItem::AddAgent{}}},
};

TEST(SidebarItem, ItemsThatOnlyLookAlikeAreDifferent)
{
    for (const Pair &pair : distinctPairs) {
        SCOPED_TRACE(pair.name);
        EXPECT_NE(pair.first, pair.second);
        // Should the two hashes collide, the set still keeps both items, because it then compares
        // them for equality. A size of 1 would mean that they count as one page.
        EXPECT_EQ(QSet<SidebarItem>({pair.first, pair.second}).size(), 2);
    }
}

TEST(SidebarItem, EqualItemsAreEqualAndHashAlike)
{
    // The second folder URL and review ID are rebuilt from strings, so they must match by value.
    // The {} in an anchor's place is an empty optional, like std::nullopt, and not an empty
    // string.
    const QList<std::pair<SidebarItem, SidebarItem>> equal = {
        {{SidebarItem::Folder{someFolder}}, {SidebarItem::Folder{QUrl(someFolder.toString())}}},
        {{SidebarItem::KnowledgePage{vault(), "p", QString("a")}},
         {SidebarItem::KnowledgePage{vault(), "p", QString("a")}}},
        {{SidebarItem::KnowledgePage{vault(), "p", std::nullopt}}, {SidebarItem::KnowledgePage{vault(), "p", {}}}},
        {{SidebarItem::Ticket{"c1", "ABC-1"}}, {SidebarItem::Ticket{"c1", "ABC-1"}}},
        {{SidebarItem::Review{someID}}, {SidebarItem::Review{QUuid(someID.toString())}}},
        {{SidebarItem::Members{}}, {SidebarItem::Members{}}},
    };
    for (const auto &[first, second] : equal) {
        EXPECT_EQ(first, second);
        // A hash set looks under the hash first, so equal items with different hashes could be
        // stored twice. Each hash function is compared with itself, as the two need not agree.
        EXPECT_EQ(qHash(first), qHash(second));
        EXPECT_EQ(std::hash<SidebarItem>()(first), std::hash<SidebarItem>()(second));
    }
}

// Every payload-less case differs from every other: the case number takes part in hashing and equality.
TEST(SidebarItem, ASetHoldsOneEntryPerDistinctItem)
{
    // LinearTicket and KnowledgeConnection carry the same string, so they too differ by their case
    // alone.
    const QList<SidebarItem> items = {
        {SidebarItem::Connections{}},  {SidebarItem::AllReviews{}},      {SidebarItem::NewReview{}},
        {SidebarItem::Members{}},      {SidebarItem::Access{}},          {SidebarItem::WorkConnections{}},
        {SidebarItem::Automations{}},  {SidebarItem::Knowledge{}},       {SidebarItem::AddKnowledge{}},
        {SidebarItem::AddRepositories{}}, {SidebarItem::Repositories{}}, {SidebarItem::AgentSettings{}},
        {SidebarItem::AddAgent{}},     {SidebarItem::LinearTicket{"c1"}}, {SidebarItem::KnowledgeConnection{"c1"}},
    };
    std::unordered_set<SidebarItem> standard;
    QSet<SidebarItem> qt;
    for (const SidebarItem &item : items) {
        // Each item goes into each set twice. The 15 items must leave 15 entries: more would mean
        // that repeats fail to match, fewer that two cases count as equal.
        standard.insert(item);
        standard.insert(item);
        qt.insert(item);
        qt.insert(SidebarItem(item));
    }
    EXPECT_EQ(standard.size(), size_t(items.size()));
    EXPECT_EQ(qt.size(), items.size());
}

TEST(SidebarItem, NoSelectionEqualsOnlyNoSelection)
{
    const std::optional<SidebarItem> none;
    const std::optional<SidebarItem> members = SidebarItem{SidebarItem::Members{}};
    EXPECT_EQ(none, std::optional<SidebarItem>());
    // Compared in both orders, since the empty optional may stand on either side.
    EXPECT_NE(none, members);
    EXPECT_NE(members, none);
    EXPECT_EQ(members, std::optional<SidebarItem>(SidebarItem{SidebarItem::Members{}}));
}

}
