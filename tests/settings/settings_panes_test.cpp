/*
 * Checks the parts of the settings that need no window: which panes a filter leaves, how the
 * chosen pane is stored and read back, and the sentences and web addresses the pages use. The text
 * functions get what they depend on as arguments, the current time included, so their cases are
 * plain pairs of input and result without waits. The stored pane is the exception, as it goes
 * through UserDefaults, where separate objects read the same settings.
 */
#include "settings/SettingsPanes.h"
#include "settings/SettingsTexts.h"

#include "core/UserDefaults.h"
#include "support/QtPrinters.h"
#include "ui/BoardChoices.h"
#include "ui/ColorTheme.h"

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;

// Turns panes into their titles in the same order, so a failed comparison prints words and shows a
// wrong order too.
QStringList titles(const QList<SettingsPane> &panes)
{
    QStringList shown;
    for (SettingsPane pane : panes)
        shown.append(SettingsPanes::title(pane));
    return shown;
}

} // namespace

TEST(SettingsPanes, TheFilterKeepsListOrderAndReadsTheTrimmedTextAsOnePiece)
{
    const QStringList all{"General", "Notifications", "Account", "Repositories", "Agents",
                          "Devices", "Workspace", "Folders", "Privacy"};
    // Blank text, tabs included, counts as no filter, and case is ignored. "dark light" finds
    // General but "light dark" finds nothing, since the words are searched for as one run of text
    // and not one by one. Some entries, such as "phone" for Devices, match words outside the
    // title.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", all},
        {" \t ", all},
        {"  DARK  ", {"General"}},
        {"ac", {"Account", "Repositories", "Workspace", "Privacy"}},
        {"folder", {"Agents", "Folders"}},
        {"light dark", {}},
        {"dark light", {"General"}},
        {"phone", {"Devices"}},
        {"git", {"Repositories"}},
        {"don't", {"Agents"}},
        {"clone", {"Folders"}},
        {"classifier", {"Privacy"}},
    };
    for (const auto &[filter, expected] : cases)
        EXPECT_EQ(titles(SettingsPanes::shown(filter)), expected) << "filter \"" << filter.toStdString() << '"';
}

TEST(SettingsPanes, TheStoredPaneSurvivesAndAnUnknownOneGivesGeneralUntilARowIsChosen)
{
    UserDefaults defaults;
    // With nothing stored yet the answer is General, the same as for an unknown value below.
    EXPECT_EQ(SettingsPanes::stored(defaults), SettingsPane::general);
    defaults.setValue(QStringLiteral("settingsPane"), QStringLiteral("billing"));
    EXPECT_EQ(SettingsPanes::stored(defaults), SettingsPane::general);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("settingsPane")), "billing") << "reading does not repair it";
    SettingsPanes::store(defaults, SettingsPane::devices);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("settingsPane")), "devices");
    EXPECT_EQ(SettingsPanes::stored(UserDefaults()), SettingsPane::devices) << "another reader of the same settings";
    EXPECT_EQ(SettingsPanes::fromRaw(QStringLiteral("Devices")), std::nullopt) << "raw values are exact";
}

TEST(DeviceStatus, TheLineFollowsSharingTheWorkspaceTheFailureAndTheLastSync)
{
    using SettingsTexts::DeviceState;
    using SettingsTexts::StatusLine;
    // Taken once and passed on, so every case is measured from the same moment however long the
    // test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime minuteAgo = now.addSecs(-60);
    const QString ago = relativeTime(minuteAgo, now);
    const QString failure = QStringLiteral("The server could not be reached.");
    const QString off = QStringLiteral("This computer does not show its sessions on other devices.");
    // A state holds sharing, being in a workspace, the failure, the last sync and the number of
    // sessions shown elsewhere. The line is settled in that order: sharing off hides a failure's
    // text, and a failure hides the last sync. The flag beside the text follows the failure alone.
    // A count of 0 adds no sentence, 1 reads "one session" and 3 is written as a number.
    const std::vector<std::pair<DeviceState, StatusLine>> cases{
        {{false, false, {}, {}, 0}, {off, false}},
        {{true, false, {}, {}, 0}, {"Sign in to a workspace to show this computer's sessions.", false}},
        {{true, true, {}, {}, 0}, {"Connecting…", false}},
        {{true, true, {}, minuteAgo, 0}, {"Updated " + ago + ".", false}},
        {{true, true, {}, minuteAgo, 1}, {"Updated " + ago + ". Another device shows one session now.", false}},
        {{true, true, {}, minuteAgo, 3}, {"Updated " + ago + ". Another device shows 3 sessions now.", false}},
        {{true, true, failure, minuteAgo, 3}, {failure, true}},
        // Turned off while the relay still holds its failure: the line changes, the colour stays.
        {{false, true, failure, minuteAgo, 0}, {off, true}},
        // A clock set back never makes the last sync read as one to come.
        {{true, true, {}, now.addSecs(3600), 0}, {"Updated " + relativeTime(now, now) + ".", false}},
    };
    for (const auto &[state, expected] : cases)
        EXPECT_EQ(SettingsTexts::deviceStatus(state, now), expected) << expected.text.toStdString();
    EXPECT_EQ(ago, relativeTime(now.addSecs(-61), now)) << "a whole minute, in words";
    // Shows that a time to come does read differently from now. Without this the case of the clock
    // set back would pass even if nothing held the time to now.
    EXPECT_NE(relativeTime(now, now), relativeTime(now.addSecs(3600), now));
}

TEST(ThemeExplanation, AThemeWithOneVariantSaysTheAppStaysInIt)
{
    const QString first = QStringLiteral("The theme sets the colors of the whole app and of its code.");
    EXPECT_EQ(SettingsTexts::themeExplanation(ColorTheme::islands()), first);
    const ColorTheme &oneDark = ColorTheme::named(QStringLiteral("one-dark-pro"));
    // Makes sure the lookup gave the theme meant, so a failure below is about the sentence and not
    // about the id.
    ASSERT_EQ(oneDark.name, "One Dark Pro");
    EXPECT_EQ(SettingsTexts::themeExplanation(oneDark), first + " One Dark Pro has only a dark variant, so the app stays dark.");
}

TEST(WorkspaceTexts, TheRoleLineAndTheDeletionsConfirmation)
{
    EXPECT_EQ(SettingsTexts::roleLine(WorkspaceRole::owner, QStringLiteral("Acme")), "You are the owner of Acme.");
    EXPECT_EQ(SettingsTexts::roleLine(WorkspaceRole::admin, QStringLiteral("Acme")), "You are an administrator of Acme.");
    // With neither role nor name known the line still reads as a sentence, and claims no more than
    // membership.
    EXPECT_EQ(SettingsTexts::roleLine(std::nullopt, std::nullopt), "You are a member of this workspace.");
    // A role this application does not know is taken as member, which on the workspace page gives
    // neither renaming nor deleting.
    EXPECT_EQ(SettingsTexts::roleFromText(QStringLiteral("billing")), WorkspaceRole::member);

    const std::optional<QString> acme = QStringLiteral("Acme");
    // Spaces and tabs around the name are forgiven, but a line break is not: " Acme\t" confirms
    // and "Acme\n" does not. Case and length must match exactly.
    for (const auto &[typed, confirmed] : std::vector<std::pair<QString, bool>>{
             {"Acme", true}, {" Acme\t", true}, {"acme", false}, {"Acm", false}, {"", false}, {"Acme\n", false}})
        EXPECT_EQ(SettingsTexts::deletionConfirmed(typed, acme), confirmed) << typed.toStdString();
    // Without a name the user types a word, never nothing.
    for (const std::optional<QString> &unnamed : {std::optional<QString>(), std::optional(QString())}) {
        // An empty name is treated like no name. Compared as it is, it would equal an empty field,
        // and the deletion would be confirmed with nothing typed.
        EXPECT_FALSE(SettingsTexts::deletionConfirmed(QString(), unnamed));
        EXPECT_FALSE(SettingsTexts::deletionConfirmed(QStringLiteral("  "), unnamed));
        EXPECT_TRUE(SettingsTexts::deletionConfirmed(QStringLiteral("delete"), unnamed));
    }

    v1::Connection github;
    github.set_provider(v1::PROVIDER_GITHUB);
    github.set_state(v1::CONNECTION_STATE_CONNECTED);
    v1::Connection jira;
    jira.set_provider(v1::PROVIDER_JIRA);
    jira.set_state(v1::CONNECTION_STATE_ACTION_REQUIRED);
    v1::Connection gitlab;
    gitlab.set_provider(v1::PROVIDER_GITLAB);
    gitlab.set_state(v1::CONNECTION_STATE_NOT_CONNECTED);
    // Jira is named although it needs action, while GitLab is left out as not connected. The order
    // is that of the list given.
    EXPECT_EQ(SettingsTexts::providersNamed({github, gitlab, jira}), "GitHub, Jira");
    // With no connected provider in the list, the text names the code hosts one could connect
    // instead.
    EXPECT_EQ(SettingsTexts::providersNamed({gitlab}), "GitHub, GitLab or Bitbucket");
}

TEST(WebPages, TheAccountPageTakesTheAnchorAsItsFragment)
{
    EXPECT_EQ(SettingsTexts::accountPage(QUrl(QStringLiteral("https://mirelo.app")), QStringLiteral("sessions")).toString(),
              "https://mirelo.app/settings/account#sessions");
    // A base address with a path of its own keeps it: "web/" stays in front of the page's path,
    // and its closing slash is not doubled.
    EXPECT_EQ(SettingsTexts::accountPage(QUrl(QStringLiteral("http://127.0.0.1:8765/web/")), QStringLiteral("sign-in-methods"))
                  .toString(),
              "http://127.0.0.1:8765/web/settings/account#sign-in-methods");
    // Checks just that the addresses can be opened, so the pages may move without changing this
    // test.
    for (const QUrl &page : {SettingsTexts::privacyPage(), SettingsTexts::termsPage()}) {
        EXPECT_TRUE(page.isValid());
        EXPECT_FALSE(page.host().isEmpty());
    }
}
