// The plain rules behind the window's chrome: areas and their settings, the colour of a workspace,
// how published titles fold, and the texts the strip, the toolbar, the status bar and the sheets make.
#include "app/SidebarItem.h"
#include "core/UserDefaults.h"
#include "navigation/AccountButton.h"
#include "navigation/AccountSheets.h"
#include "navigation/MainToolbar.h"
#include "navigation/NewWorkspaceSheet.h"
#include "navigation/StatusBar.h"
#include "shell/LayoutSettings.h"
#include "shell/PageChrome.h"
#include "shell/SidebarArea.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using I = SidebarItem;

// Each area is written and read back, so an area whose raw value cannot be read fails here. The
// two rejected texts show that neither a capital letter nor a trailing space is forgiven.
TEST(SidebarAreas, ReadOnlyTheirExactRawValues)
{
    for (const SidebarArea area : allSidebarAreas)
        EXPECT_EQ(sidebarAreaFromRaw(rawValue(area)), area);
    EXPECT_EQ(sidebarAreaFromRaw(QStringLiteral("Work")), std::nullopt);
    EXPECT_EQ(sidebarAreaFromRaw(QStringLiteral("knowledge ")), std::nullopt);
    // The title is a text for people and differs from the raw value, so it must not be used to
    // store an area.
    EXPECT_EQ(title(SidebarArea::knowledge), QStringLiteral("Knowledge base"));
    EXPECT_EQ(title(SidebarArea::now), QStringLiteral("In progress"));
}

// The ids and paths in the table are made up and nothing is looked up for them, so the area has to
// follow from the kind of item. Items such as members and access belong to no area and give an
// empty result.
TEST(SidebarAreas, EveryItemBelongsToItsAreaByCaseAlone)
{
    const KnowledgeSource vault{KnowledgeSource::Vault{QUrl::fromLocalFile(QStringLiteral("/notes"))}};
    const struct
    {
        SidebarItem item;
        std::optional<SidebarArea> area;
    } cases[] = {
        {I{I::Review{QUuid::createUuid()}}, SidebarArea::now},
        {I{I::Agent{QUuid::createUuid()}}, SidebarArea::now},
        {I{I::WorkConnection{QStringLiteral("c")}}, SidebarArea::work},
        {I{I::LinearTicket{QStringLiteral("p")}}, SidebarArea::work},
        {I{I::WorkSettings{QStringLiteral("c")}}, SidebarArea::work},
        {I{I::Ticket{QStringLiteral("c"), QStringLiteral("ENG-1")}}, SidebarArea::work},
        {I{I::WorkConnections{}}, SidebarArea::work},
        {I{I::Automations{}}, SidebarArea::work},
        {I{I::Folder{QUrl::fromLocalFile(QStringLiteral("/src"))}}, SidebarArea::repositories},
        {I{I::Repositories{}}, SidebarArea::repositories},
        {I{I::AddRepositories{}}, SidebarArea::repositories},
        {I{I::InstalledAgent{AgentKind::codex}}, SidebarArea::agents},
        {I{I::RemoteAgent{QUuid::createUuid()}}, SidebarArea::agents},
        {I{I::AgentSettings{}}, SidebarArea::agents},
        {I{I::AddAgent{}}, SidebarArea::agents},
        {I{I::KnowledgeConnection{QStringLiteral("k")}}, SidebarArea::knowledge},
        {I{I::KnowledgeVault{QUrl::fromLocalFile(QStringLiteral("/notes"))}}, SidebarArea::knowledge},
        {I{I::KnowledgeContainer{vault, QStringLiteral("d"), QStringLiteral("Docs")}}, SidebarArea::knowledge},
        {I{I::KnowledgePage{vault, QStringLiteral("p"), std::nullopt}}, SidebarArea::knowledge},
        {I{I::Knowledge{}}, SidebarArea::knowledge},
        {I{I::AddKnowledge{}}, SidebarArea::knowledge},
        {I{I::AllReviews{}}, SidebarArea::reviews},
        {I{I::NewReview{}}, SidebarArea::reviews},
        {I{I::Repository{}}, std::nullopt},
        {I{I::Connections{}}, std::nullopt},
        {I{I::Members{}}, std::nullopt},
        {I{I::Access{}}, std::nullopt},
    };
    // The items have no printed form here, so the index of the variant's alternative is shown to
    // tell which case failed.
    for (const auto &c : cases)
        EXPECT_EQ(areaOf(c.item), c.area) << c.item.value.index();
}

// The first pair of objects is destroyed before the second is made, so the values read afterwards
// must come from the stored defaults and not from memory.
TEST(LayoutSettingsTest, StartAtWorkShownAndThreeHundredAndSurviveARestart)
{
    {
        UserDefaults defaults;
        LayoutSettings first(defaults);
        EXPECT_EQ(first.area(), SidebarArea::work);
        EXPECT_TRUE(first.panelShown());
        EXPECT_EQ(first.panelWidth(), 300);
        first.setArea(SidebarArea::knowledge);
        first.setPanelShown(false);
        // The fraction would be lost if the width were stored as a whole number.
        first.setPanelWidth(352.5);
    }
    UserDefaults reopened;
    LayoutSettings second(reopened);
    EXPECT_EQ(second.area(), SidebarArea::knowledge);
    EXPECT_FALSE(second.panelShown());
    EXPECT_EQ(second.panelWidth(), 352.5);
}

// Both values are written past `LayoutSettings`, as settings from elsewhere might be. They are
// treated differently: the area falls back to work, while the width of 600 is returned unchanged.
TEST(LayoutSettingsTest, AnUnknownAreaReadsAsWorkAndAWidthOutsideTheRangeIsKept)
{
    UserDefaults defaults;
    // The capital letter makes this an unknown area, since raw values are compared exactly.
    defaults.setValue(QStringLiteral("sidebarArea"), QStringLiteral("Reviews"));
    defaults.setValue(QStringLiteral("panelWidth"), 600);
    LayoutSettings layout(defaults);
    EXPECT_EQ(layout.area(), SidebarArea::work);
    EXPECT_EQ(layout.panelWidth(), 600);
}

// The colour depends on the identifier alone, so a workspace keeps it from one start to the next.
// The expected values are fixed here, and a change to the hash or to the order of the colours
// would recolour existing workspaces.
TEST(WorkspaceColor, HashesTheIdentifierIntoEightColours)
{
    const struct
    {
        std::optional<QString> id;
        // A missing identifier and an empty one share the same colour, so neither needs special
        // handling by the caller.
        quint32 rgb;
    } cases[] = {
        {std::nullopt, 0x3871E1},
        {QString(), 0x3871E1},
        {QStringLiteral("abc"), 0xCF7659},
        {QStringLiteral("a"), 0x338555},
        {QStringLiteral("x"), 0xB5509F},
    };
    for (const auto &c : cases) {
        // The fallback text serves the failure message, where a missing identifier could otherwise
        // not be told from an empty one.
        EXPECT_EQ(workspaceColor(c.id), QColor::fromRgb(c.rgb)) << c.id.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(workspaceColor(c.id).alphaF(), 1.0);
    }
}

// Setting an equal value again must stay silent, so listeners are not made to redraw for nothing.
TEST(PagePublishing, AHeadingSignalsOnlyRealChanges)
{
    PageHeading heading;
    QSignalSpy titles(&heading, &PageHeading::titleChanged);
    QSignalSpy statuses(&heading, &PageHeading::statusChanged);
    EXPECT_EQ(heading.title(), std::nullopt);
    EXPECT_EQ(heading.status(), std::nullopt);

    heading.setTitle(PageTitle{QStringLiteral("Ticket"), QStringLiteral("ENG-1")});
    heading.setTitle(PageTitle{QStringLiteral("Ticket"), QStringLiteral("ENG-1")});
    heading.setTitle(PageTitle{QStringLiteral("Ticket"), QStringLiteral("ENG-2")});
    heading.setStatus(PageStatus{});
    heading.setStatus(PageStatus{});
    heading.setStatus(std::nullopt);
    // Of the three titles the second repeats the first, which leaves two signals. The status goes
    // from none to an empty status, stays there once, and returns to none, which is two as well.
    // An empty status is thus a different value from no status.
    EXPECT_EQ(titles.count(), 2);
    EXPECT_EQ(statuses.count(), 2);
    EXPECT_EQ(heading.title(), (PageTitle{QStringLiteral("Ticket"), QStringLiteral("ENG-2")}));
    EXPECT_EQ(heading.status(), std::nullopt);

    QWidget plain;
    // Both a widget that has no heading and a null widget give null, so the caller can pass
    // whatever page it has without checking it first.
    EXPECT_EQ(pageHeadingOf(&plain), nullptr) << "a page without a heading leaves the area's title";
    EXPECT_EQ(pageHeadingOf(nullptr), nullptr);
}

// Equality decides whether a heading signals a change, so a difference in the order of the items
// or in the meter must count as one.
TEST(PagePublishing, StatusesCompareInOrderAndWithTheirMeter)
{
    const PageStatus::Item a{QStringLiteral("3"), QStringLiteral("files"), QStringLiteral("Files")};
    const PageStatus::Item b{QStringLiteral("2"), {}, QStringLiteral("Blocks")};
    const PageStatus status{{a, b}, std::nullopt};
    EXPECT_NE(status, (PageStatus{{b, a}, std::nullopt}));
    // The items are the same as in `status`; the added meter alone makes the two differ.
    EXPECT_NE(status, (PageStatus{{a, b}, PageStatus::Meter{QStringLiteral("Read"), 1, 2}}));
    EXPECT_EQ(status, (PageStatus{{a, b}, std::nullopt}));
}

// The third word is ignored, so "ada lovelace byron" gives AL. One word gives one letter, and an
// empty name gives an empty text.
TEST(ChromeTexts, InitialsTakeTheFirstTwoWords)
{
    EXPECT_EQ(accountInitials(QStringLiteral("ada lovelace byron")), QStringLiteral("AL"));
    // Leading, trailing and repeated spaces must not count as empty words, which would otherwise
    // take the place of a letter.
    EXPECT_EQ(accountInitials(QStringLiteral("  grace   hopper ")), QStringLiteral("GH"));
    EXPECT_EQ(accountInitials(QStringLiteral("Linus")), QStringLiteral("L"));
    EXPECT_EQ(accountInitials(QString()), QString());
    // A letter with a combining accent, and an emoji made of several code points, stay whole.
    EXPECT_EQ(accountInitials(QStringLiteral("e\u0301mile zola")), QStringLiteral("E\u0301Z"));
    // Cutting after the first code unit or code point would tear this emoji apart; it has no upper
    // case and is kept as it is.
    EXPECT_EQ(accountInitials(QStringLiteral("👩‍💻 ada")), QStringLiteral("👩‍💻A"));
}

// The letter is taken by what the reader sees as one character. The accented letter is tested in
// both of its forms, as one code point and as a letter with a combining mark, and each keeps its
// form when it is upper-cased.
TEST(ChromeTexts, WorkspaceLetterIsOneWholeCharacterUpperCased)
{
    EXPECT_EQ(workspaceLetter(QStringLiteral("acme")), QStringLiteral("A"));
    EXPECT_EQ(workspaceLetter(QStringLiteral("école")), QStringLiteral("É"));
    EXPECT_EQ(workspaceLetter(QStringLiteral("e\u0301cole")), QStringLiteral("E\u0301"));
    EXPECT_EQ(workspaceLetter(QStringLiteral("🚀 Launch")), QStringLiteral("🚀"));
    EXPECT_EQ(workspaceLetter(QString()), QString());
    // A missing name gives an empty text, the same as an empty name.
    EXPECT_EQ(workspaceLetter(std::nullopt), QString());
}

// The area and the page are left out when they are missing, while a missing workspace name is
// replaced by "Workspace" under the name of the app. Of the page's title the first part is used,
// so "x" does not appear.
TEST(ChromeTexts, CrumbsNameWorkspaceAreaAndPage)
{
    EXPECT_EQ(statusCrumbs(std::nullopt, std::nullopt, std::nullopt),
              (QStringList{QStringLiteral("Mirelo"), QStringLiteral("Workspace")}));
    EXPECT_EQ(statusCrumbs(QStringLiteral("Acme"), SidebarArea::knowledge, std::nullopt),
              (QStringList{QStringLiteral("Acme"), QStringLiteral("Knowledge base")}));
    EXPECT_EQ(statusCrumbs(QStringLiteral("Acme"), SidebarArea::work, PageTitle{QStringLiteral("ENG-1"), QStringLiteral("x")}),
              (QStringList{QStringLiteral("Acme"), QStringLiteral("Work"), QStringLiteral("ENG-1")}));
}

// One waiting session hides the number of running ones: with one waiting and three running the
// text speaks of the one. Sessions that have ended count for neither, even with a request still
// open.
TEST(ChromeTexts, SessionsTextPrefersWaitingOverRunning)
{
    const SessionActivity waits{true, true};
    const SessionActivity runs{true, false};
    // Not running but with a request left over, which is the state of a session that stopped
    // before the user answered.
    const SessionActivity endedWithRequests{false, true};
    EXPECT_EQ(sessionsText({}), QString());
    EXPECT_EQ(sessionsText({endedWithRequests}), QString());
    EXPECT_EQ(sessionsText({runs}), QStringLiteral("1 session runs"));
    EXPECT_EQ(sessionsText({runs, runs, runs}), QStringLiteral("3 sessions run"));
    // A session that waits also runs, yet it is counted among the waiting, and the verb follows
    // the number as well.
    EXPECT_EQ(sessionsText({waits, runs, runs, runs}), QStringLiteral("1 session waits for you"));
    EXPECT_EQ(sessionsText({waits, waits, waits}), QStringLiteral("3 sessions wait for you"));
}

// The explanation depends on the kind of the notice and on whether it names the person who acted.
// The sentence about the reviews closes every variant and stands alone when there is no notice or
// its kind is not known.
TEST(ChromeTexts, RemovalNamesTheWorkspaceAndWhoDidIt)
{
    const MembershipNotice removed{1, QStringLiteral("Acme"), QStringLiteral("removed"), std::nullopt};
    const MembershipNotice deleted{2, QStringLiteral("Acme"), QStringLiteral("deleted"), QStringLiteral("Dana")};
    const MembershipNotice other{3, QStringLiteral("Acme"), QStringLiteral("left"), QStringLiteral("Dana")};
    const QString closed = QStringLiteral("Its reviews are closed on this computer.");

    // The name in the notice comes first, then the name known before, then a general phrase, so
    // there is always something to show.
    EXPECT_EQ(removedWorkspaceName(std::nullopt, std::nullopt), QStringLiteral("the workspace"));
    EXPECT_EQ(removedWorkspaceName(std::nullopt, QStringLiteral("Globex")), QStringLiteral("Globex"));
    EXPECT_EQ(removedWorkspaceName(removed, QStringLiteral("Globex")), QStringLiteral("Acme"));

    EXPECT_EQ(removedExplanation(std::nullopt, QStringLiteral("Acme")), closed);
    EXPECT_EQ(removedExplanation(removed, QStringLiteral("Acme")),
              QStringLiteral("The owner or an administrator removed you from Acme. ") + closed);
    EXPECT_EQ(removedExplanation(deleted, QStringLiteral("Acme")), QStringLiteral("Dana deleted Acme. ") + closed);
    // The notice names a person, but its kind is neither "removed" nor "deleted", so the name is
    // left out.
    EXPECT_EQ(removedExplanation(other, QStringLiteral("Acme")), closed);
    // Without a name the owner is given as the one who deleted the workspace, whereas a removal
    // speaks of the owner or an administrator.
    EXPECT_EQ(removedExplanation(MembershipNotice{4, QStringLiteral("Acme"), QStringLiteral("deleted"), std::nullopt},
                                 QStringLiteral("Acme")),
              QStringLiteral("The owner deleted Acme. ") + closed);
}

TEST(ChromeTexts, ANameOfSpacesAndTabsIsBlankButLineBreaksAreNot)
{
    EXPECT_TRUE(NewWorkspaceSheet::nameIsBlank(QString()));
    EXPECT_TRUE(NewWorkspaceSheet::nameIsBlank(QStringLiteral(" \t ")));
    // A line break counts as content, so this check differs from trimming all white space, which
    // would make the name blank.
    EXPECT_FALSE(NewWorkspaceSheet::nameIsBlank(QStringLiteral("\n")));
    EXPECT_FALSE(NewWorkspaceSheet::nameIsBlank(QStringLiteral(" Acme ")));
}
