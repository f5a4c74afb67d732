// The views of a Prepare Worktrees run: the sidebar's summary with its repository rows, the panel's
// title, phases, Cancel and Try Again, and both on the ticket page while a real preparation of the
// agents store ends, is tried again and is cancelled.
#include "TicketPageFixture.h"

#include "git/WorktreeSetupStore.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "tickets/TicketWorktreeFacts.h"
#include "tickets/TicketWorktrees.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketSessionView.h"
#include "tickets/views/WorktreePreparationViews.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QLabel>

namespace v1 = mirelo::v1;
using Step = WorktreePreparation::Step;
using State = StepLabel::State;

namespace {

// The phase titles show only the last part of these paths, "web-app" and "billing", so renaming a
// folder here also changes the texts the phase test expects.
const QString web = QStringLiteral("/home/ada/src/web-app");
const QString billing = QStringLiteral("/home/ada/src/billing");

// Builds a preparation by hand, with no store, git or agent behind it. Both repositories are
// offered, and `chosen` is a separate list, so leaving it empty gives the state before the agent
// has made a choice. Failure text, setup flags, activities and the note keep their defaults; a
// test that needs them sets them on the returned value.
WorktreePreparation preparationAt(Step step, QStringList chosen = {}, AgentKind agent = AgentKind::claude)
{
    WorktreePreparation preparation;
    preparation.agent = agent;
    preparation.repositories = {web, billing};
    preparation.step = step;
    preparation.chosen = std::move(chosen);
    return preparation;
}

// Reads the rows in the order findChildren returns them, so the comparisons check order as well as
// text. A view without rows gives an empty list.
QStringList statusTexts(const QWidget &view)
{
    QStringList texts;
    for (const RepositoryProgressRow *row : view.findChildren<RepositoryProgressRow *>())
        texts.append(row->status().text);
    return texts;
}

// A missing label and a label without text both give an empty string. A comparison with QString()
// therefore says that nothing is shown, not which of the two is the case.
QString labelText(const QWidget &view, const char *name)
{
    const QLabel *label = view.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

// Checks both static title functions on the same preparation, without building a widget. The
// section's title changes with the step, while the panel's only tells preparing, prepared and not
// finished apart.
TEST(WorktreePreparationTextsTest, TitlesFollowTheStepTheAgentAndTheCount)
{
    struct Case {
        const char *name;
        WorktreePreparation preparation;
        QString section;
        QString view;
    };
    // The failure text is set to show that neither title repeats it: both expected titles speak
    // only of not finishing, even after a cancellation.
    WorktreePreparation failed = preparationAt(Step::failed);
    failed.failure = QStringLiteral("You cancelled the preparation.");
    // The count comes from the chosen repositories, not from the two offered. One chosen gives
    // "creates the worktree" while creating but "created 1 worktree" when finished; two give "2
    // worktrees" in both. During setup the section names Mirelo, while the panel still names the
    // agent.
    const Case cases[] = {
        {"choosing", preparationAt(Step::choosing, {}, AgentKind::gemini), QStringLiteral("Gemini CLI chooses the repositories"),
         QStringLiteral("Gemini CLI prepares the worktrees of MIR-42")},
        {"creating one", preparationAt(Step::creating, {web}), QStringLiteral("Claude Code creates the worktree"),
         QStringLiteral("Claude Code prepares the worktrees of MIR-42")},
        {"creating two", preparationAt(Step::creating, {web, billing}, AgentKind::codex),
         QStringLiteral("Codex creates 2 worktrees"), QStringLiteral("Codex prepares the worktrees of MIR-42")},
        {"setting up", preparationAt(Step::settingUp, {web}), QStringLiteral("Mirelo sets up the new worktrees"),
         QStringLiteral("Claude Code prepares the worktrees of MIR-42")},
        {"finished one", preparationAt(Step::finished, {web}), QStringLiteral("Claude Code created 1 worktree"),
         QStringLiteral("Claude Code prepared the worktrees of MIR-42")},
        {"finished two", preparationAt(Step::finished, {web, billing}, AgentKind::opencode),
         QStringLiteral("opencode created 2 worktrees"), QStringLiteral("opencode prepared the worktrees of MIR-42")},
        {"failed", failed, QStringLiteral("Claude Code did not finish"),
         QStringLiteral("Claude Code did not prepare all the worktrees of MIR-42")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreparationSection::title(c.preparation), c.section);
        EXPECT_EQ(PreparationView::title(c.preparation, QStringLiteral("MIR-42")), c.view);
    }
}

// A failed step does not say by itself where the run stopped, so the phases derive it from the
// choice and the setup results. Failed with nothing chosen marks phase 1 failed and leaves phase 2
// waiting; failed with two chosen marks phase 1 done and phase 2 failed.
TEST(WorktreePreparationTextsTest, PhasesFollowTheStepTheChoiceAndTheSetup)
{
    const QString create = QStringLiteral("2 · Create feature/MIR-42 and the worktrees");
    const QString choose = QStringLiteral("1 · Choose the repositories");
    const QString chosen = QStringLiteral("1 · Choose the repositories — web-app, billing");
    using Phases = QList<PreparationView::Phase>;
    // The third phase is expected only in the cases where setsUp is true, so it is set here
    // besides the step. The cases that leave it at its default have two phases.
    WorktreePreparation setUp = preparationAt(Step::settingUp, {web, billing});
    setUp.setsUp = true;
    // setupFailed holds folder names, which the third title joins with commas, while `chosen`
    // holds full paths. In this case the creating phase counts as failed too, not only the setup.
    WorktreePreparation setupFailed = preparationAt(Step::failed, {web, billing});
    setupFailed.setsUp = true;
    setupFailed.setupFailed = {QStringLiteral("web-app"), QStringLiteral("billing")};
    WorktreePreparation setUpDone = preparationAt(Step::finished, {web, billing});
    setUpDone.setsUp = true;
    struct Case {
        const char *name;
        WorktreePreparation preparation;
        Phases want;
    };
    const Case cases[] = {
        {"choosing", preparationAt(Step::choosing), Phases{{State::running, choose}, {State::waiting, create}}},
        {"creating", preparationAt(Step::creating, {web, billing}), Phases{{State::done, chosen}, {State::running, create}}},
        {"failed before a choice", preparationAt(Step::failed), Phases{{State::failed, choose}, {State::waiting, create}}},
        {"failed while creating", preparationAt(Step::failed, {web, billing}),
         Phases{{State::done, chosen}, {State::failed, create}}},
        {"setting up", setUp,
         Phases{{State::done, chosen}, {State::done, create}, {State::running, QStringLiteral("3 · Set up the worktrees")}}},
        {"setup failed in two", setupFailed,
         Phases{{State::done, chosen},
                {State::failed, create},
                {State::failed, QStringLiteral("3 · Set up the worktrees — failed in web-app, billing")}}},
        {"set up and finished", setUpDone,
         Phases{{State::done, chosen}, {State::done, create}, {State::done, QStringLiteral("3 · Set up the worktrees")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreparationView::phases(c.preparation, QStringLiteral("MIR-42")), c.want);
    }
}

// Each activity maps to a text and a chip style together, so a row's wording and its colour cannot
// be checked apart.
TEST(WorktreePreparationTextsTest, ActivitiesReadAsTheirStatus)
{
    using Chips = ChipStyles<QColor>;
    // The style is a pointer to a member of the chip styles, not a colour. The table so names
    // which style is meant and holds under any theme; nullopt means that the status has no chip
    // style.
    struct Case {
        v1::RepositoryActivity activity;
        QString text;
        std::optional<ChipStyle Chips::*> style;
    };
    // The last entry is a number that matches none of the activities above it. It must read as
    // "Waiting" without a style, just like the unspecified value, rather than give an empty
    // status.
    const Case cases[] = {
        {v1::REPOSITORY_ACTIVITY_READING_INSTRUCTIONS, QStringLiteral("Reading the instructions"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_SEARCHING_CODE, QStringLiteral("Searching the code"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_READING_CODE, QStringLiteral("Reading the code"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_LIKELY_CHANGE, QStringLiteral("Likely needs a change"), &Chips::ok},
        {v1::REPOSITORY_ACTIVITY_LIKELY_NO_CHANGE, QStringLiteral("Likely needs no change"), &Chips::mechanical},
        {v1::REPOSITORY_ACTIVITY_FETCHING, QStringLiteral("Fetching origin"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_FINDING_BASE, QStringLiteral("Finding the base branch"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_CREATING_WORKTREE, QStringLiteral("Creating the worktree"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_GIT_ERROR, QStringLiteral("Git reported an error"), &Chips::failed},
        {v1::REPOSITORY_ACTIVITY_CHECKING, QStringLiteral("Checking the worktree"), &Chips::business},
        {v1::REPOSITORY_ACTIVITY_UNSPECIFIED, QStringLiteral("Waiting"), std::nullopt},
        {v1::RepositoryActivity(42), QStringLiteral("Waiting"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const RepositoryProgressRow::Status status = RepositoryProgressRow::Status::forActivity(c.activity);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.style, c.style);
    }
}

// Builds one section for each of four moments of a run, each from its own preparation. Which
// repositories get a row, and what a row says without an activity, depends on the step.
TEST(WorktreePreparationViewsTest, TheSectionListsTheRepositoriesWhileTheRunGoesOn)
{
    // Choosing, nothing reported yet: every repository offered waits; the note says why.
    WorktreePreparation choosing = preparationAt(Step::choosing);
    choosing.activityNote = QStringLiteral("Mirelo shows what the agent does with each repository when you are signed in.");
    int clicks = 0;
    // The callback captures the counter by reference, so `clicks` is declared before the section
    // and outlives it.
    PreparationSection section(choosing, [&] { ++clicks; });
    section.resize(260, section.sizeHint().height());
    section.show();
    EXPECT_EQ(labelText(section, "preparationTitle"), QStringLiteral("Claude Code chooses the repositories"));
    EXPECT_EQ(statusTexts(section), (QStringList{QStringLiteral("Waiting"), QStringLiteral("Waiting")}));
    EXPECT_EQ(labelText(section, "activityNote"), *choosing.activityNote);
    savePicture(&section, QStringLiteral("preparation-section-choosing"));
    section.click();
    EXPECT_EQ(clicks, 1);

    // Creating: only the chosen ones, each with its last activity, in its style's colour.
    WorktreePreparation creating = preparationAt(Step::creating, {web, billing});
    // Activities are keyed by the repository's full path, the same string as in the chosen list. A
    // folder name as key would not match a row's repository.
    creating.activities.insert(web, v1::REPOSITORY_ACTIVITY_GIT_ERROR);
    creating.activities.insert(billing, v1::REPOSITORY_ACTIVITY_LIKELY_NO_CHANGE);
    PreparationSection rows(creating, {});
    rows.resize(260, rows.sizeHint().height());
    rows.show();
    EXPECT_EQ(labelText(rows, "preparationTitle"), QStringLiteral("Claude Code creates 2 worktrees"));
    // The rows are expected in the order of the chosen list: index 0 is web with the git error,
    // index 1 is billing.
    const QList<RepositoryProgressRow *> progress = rows.findChildren<RepositoryProgressRow *>();
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0]->status().text, QStringLiteral("Git reported an error"));
    EXPECT_EQ(progress[1]->status().text, QStringLiteral("Likely needs no change"));
    EXPECT_EQ(progress[1]->toolTip(), billing);
    const QLabel *status = progress[1]->findChild<QLabel *>(QStringLiteral("statusText"));
    // The expected colour is taken from the chrome in use, not written out, so the check follows
    // the theme. Mechanical is the style that the activity test expects for "Likely needs no
    // change".
    EXPECT_EQ(status->palette().color(QPalette::WindowText), currentChrome().chips.mechanical.foreground);
    savePicture(&rows, QStringLiteral("preparation-section-creating"));

    // Finished: the title alone; failed: the repositories show what they were last at.
    PreparationSection finished(preparationAt(Step::finished, {web}), {});
    // One repository is chosen here, so the missing rows come from the finished step and not from
    // an empty list.
    EXPECT_TRUE(finished.findChildren<RepositoryProgressRow *>().isEmpty());
    EXPECT_EQ(labelText(finished, "preparationTitle"), QStringLiteral("Claude Code created 1 worktree"));
    PreparationSection failed(preparationAt(Step::failed), {});
    // No activity was reported here, as in the choosing section above, but after a failure the row
    // says "No status" instead of "Waiting", since nothing is to come. With nothing chosen, both
    // offered repositories are listed.
    EXPECT_EQ(statusTexts(failed), (QStringList{QStringLiteral("No status"), QStringLiteral("No status")}));
    EXPECT_EQ(labelText(failed, "activityNote"), QString());
}

// Both panels count into the same two counters. The totals at the end so show that each button
// called its own callback and not the other one.
TEST(WorktreePreparationViewsTest, ThePanelCancelsWhileRunningAndTriesAgainAfterAFailure)
{
    int cancels = 0;
    int retries = 0;
    PreparationView running(preparationAt(Step::creating, {web}), QStringLiteral("MIR-42"), [&] { ++cancels; },
                            [&] { ++retries; });
    running.resize(720, running.sizeHint().height());
    running.show();
    // The tests find the parts by object name, so renaming one in the view breaks the lookup here,
    // not the build.
    auto *cancel = running.findChild<QAbstractButton *>(QStringLiteral("cancelPreparation"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(labelText(running, "preparationNote"),
              QStringLiteral("The agent's output shows below. The status of each repository shows under Repositories."));
    EXPECT_EQ(running.findChild<ErrorBanner *>(), nullptr);
    savePicture(&running, QStringLiteral("preparation-view-creating"));
    cancel->click();
    EXPECT_EQ(cancels, 1);

    WorktreePreparation failed = preparationAt(Step::failed);
    failed.failure = QStringLiteral("Claude Code did not name the repositories in the form that Mirelo reads.");
    PreparationView ended(failed, QStringLiteral("MIR-42"), [&] { ++cancels; }, [&] { ++retries; });
    ended.resize(720, ended.sizeHint().height());
    ended.show();
    // Once the run has failed there is nothing to cancel: the button and the note about the
    // agent's output go, and the banner brings the way to start again.
    EXPECT_EQ(ended.findChild<QAbstractButton *>(QStringLiteral("cancelPreparation")), nullptr);
    EXPECT_EQ(labelText(ended, "preparationNote"), QString());
    auto *banner = ended.findChild<ErrorBanner *>(QStringLiteral("preparationError"));
    ASSERT_NE(banner, nullptr);
    // Gathers the text of every label in the banner, because the title and the failure sit in
    // labels of their own. The contains checks below compare whole texts, not parts.
    QStringList texts;
    for (const QLabel *label : banner->findChildren<QLabel *>())
        texts.append(label->text());
    // The banner carries the short title of the sidebar's section, not the panel's longer "did not
    // prepare all the worktrees".
    EXPECT_TRUE(texts.contains(QStringLiteral("Claude Code did not finish")));
    EXPECT_TRUE(texts.contains(failed.failure));
    savePicture(&ended, QStringLiteral("preparation-view-failed"));
    EXPECT_EQ(banner->actionButton()->text(), QStringLiteral("Try Again"));
    banner->actionButton()->click();
    EXPECT_EQ(retries, 1);
    // Still 1 from the first panel: trying again did not cancel anything.
    EXPECT_EQ(cancels, 1);
}

// A preparation of the agents store on the page: its agent is a program that is not there, so each
// run fails at once, which is enough to see it shown, tried again and followed by both views.
class PreparationOnPageTest : public TicketPageFixture
{
protected:
    // Members are built before the constructor's body runs, so the workflow is handed a finished
    // `preparations`.
    PreparationOnPageTest() { workflow.setPreparations(&preparations, {}); }

    // `preparations` is built from `setups`, so this order of declaration matters: members are
    // built from top to bottom and destroyed in reverse.
    WorktreeSetupStore setups{&defaults};
    WorktreePreparations preparations{defaults, setups};
};

// Follows one preparation through the whole page: started on a tab, failed, shown in sidebar and
// panel, tried again, then cancelled when nothing runs any more.
TEST_F(PreparationOnPageTest, TheSidebarAndTheTabFollowThePreparationAndTryAgain)
{
    GitRepoBuilder repository;
    repository.write(QStringLiteral("README.md"), "web\n");
    repository.commit(QStringLiteral("First"));
    // The page offers the workspace's folders, as the user added them.
    app.folderStore().addFolders({LocalFolder::fromPath(repository.path())}, QStringLiteral("ws-1"));
    // The path has to be entered before discoverAgents runs, since that is what finds the agents
    // for the page.
    installed.insert(AgentKind::claude, QStringLiteral("/nonexistent/claude"));
    runTask(agents.discoverAgents());
    TicketSession *tab = addTab(AgentKind::claude);

    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    // The page reads its ticket asynchronously. Waiting for both parts first gives the two checks
    // below a loaded page, where the missing views mean that there is no preparation.
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value() && page.state().found().has_value(); }));
    EXPECT_EQ(page.findChild<PreparationSection *>(), nullptr);
    EXPECT_EQ(page.findChild<PreparationView *>(), nullptr);

    // Moves the page away from the sessions first; otherwise the selection check after
    // prepareWorktrees would pass even if the call did not change it.
    page.state().setSelection(TicketSelection::repository({}));
    page.state().prepareWorktrees(tab);
    // The sessions show, where the agent reports.
    EXPECT_EQ(page.state().current(), TicketSelection::session());
    // The preparation must be there as soon as the call returns, without waiting. Without this
    // check, the wait for the run to end could pass on a run that never began.
    ASSERT_TRUE(workflow.preparation(ref()).has_value());
    ASSERT_TRUE(eventually([&] { return !preparations.isRunning(ref()); }));
    // Keeps a copy of the first result, so that its failure can be compared after the second run.
    const std::optional<WorktreePreparation> ended = workflow.preparation(ref());
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->step, Step::failed);

    // The store can be done before the page has drawn the result, so this waits for the widgets
    // themselves. They are looked up anew on every try, because the page may add or replace them
    // meanwhile.
    ASSERT_TRUE(eventually([&] {
        const auto *section = page.findChild<PreparationSection *>();
        const auto *panel = page.findChild<PreparationView *>();
        return section && panel && panel->findChild<ErrorBanner *>();
    }));
    const PreparationSection &section = *page.findChild<PreparationSection *>();
    EXPECT_EQ(labelText(section, "preparationTitle"), QStringLiteral("Claude Code did not finish"));
    // One row, because the workspace offers a single folder.
    EXPECT_EQ(statusTexts(section), QStringList{QStringLiteral("No status")});
    EXPECT_TRUE(page.findChild<PreparationView *>()->isVisible());
    // The failure of a program that is not there runs to two lines, all of them shown.
    const ErrorBanner *banner = page.findChild<PreparationView *>()->findChild<ErrorBanner *>();
    // heightForWidth gives the height that the wrapped text needs at the present width; a banner
    // lower than that would cut off its second line.
    EXPECT_GE(banner->height(), banner->heightForWidth(banner->width()));
    savePicture(&page, QStringLiteral("ticket-page-preparation-failed"));

    // "Try Again" starts the next run in the same tab.
    const int before = int(tab->conversation().messages().size());
    page.findChild<PreparationView *>()->findChild<ErrorBanner *>()->actionButton()->click();
    // Both conditions are needed. Right after the click, "not running" could still describe the
    // first run, so the growing conversation proves that a new one began.
    ASSERT_TRUE(eventually([&] { return int(tab->conversation().messages().size()) > before && !preparations.isRunning(ref()); }));

    // Cancelling without a run changes nothing; the section's click shows the sessions.
    workflow.cancelPreparation(ref());
    // The second run failed for the same reason as the first, so the texts match. A cancel that
    // took effect here would have put its own failure text in place of this one.
    EXPECT_EQ(workflow.preparation(ref())->failure, ended->failure);
    // Leaves the sessions once more, so that the click on the section has a selection to change.
    page.state().setSelection(TicketSelection::repository({}));
    ASSERT_TRUE(eventually([&] { return page.findChild<PreparationSection *>() != nullptr; }));
    page.findChild<PreparationSection *>()->click();
    EXPECT_EQ(page.state().current(), TicketSelection::session());
}

// An agent that chooses the listed repository and names no base for it, as the two turns ask; its
// answers are the last stream-json lines of Claude Code.
const QByteArray choosingAndCreatingAgent = R"(prompt="$2"
case "$prompt" in
*'Find the base branch'*)
  printf '%s\n' '{"type":"result","result":"{\"worktrees\": []}"}'
  ;;
*)
  repo=$(printf '%s\n' "$prompt" | sed -n 's/^- [^:]*: \(\/.*\)$/\1/p' | head -n 1)
  printf '{"type":"result","result":"{\\"repositories\\": [\\"%s\\"]}"}\n' "$repo"
  ;;
esac
)";

// The counterpart of the failing run: the agent's two turns succeed and real git makes the
// worktree, which then has to reach the page and its steps.
TEST_F(PreparationOnPageTest, ThePageShowsTheWorktreesThatAPreparationMade)
{
    GitRepoBuilder repository;
    repository.write(QStringLiteral("README.md"), "web\n");
    repository.commit(QStringLiteral("First"));
    app.folderStore().addFolders({LocalFolder::fromPath(repository.path())}, QStringLiteral("ws-1"));
    FakePrograms programs;
    // The script tells the turns apart by the words "Find the base branch" in the prompt. In the
    // other turn it takes the first line of the form "- name: /path", so "- web: /src/web" gives
    // /src/web. Rewording either part of the prompts leaves the script without its answer.
    installed.insert(AgentKind::claude, programs.add(QStringLiteral("claude"), choosingAndCreatingAgent));
    runTask(agents.discoverAgents());
    TicketSession *tab = addTab(AgentKind::claude);

    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.show();
    // Waits for the worktrees as well, since they are optional until read. The empty list checked
    // next then means "read, and none there" rather than "not read yet".
    ASSERT_TRUE(eventually([&] {
        return page.state().details().has_value() && page.state().found().has_value() && page.state().worktrees().has_value();
    }));
    EXPECT_TRUE(page.state().worktrees()->isEmpty());

    page.state().prepareWorktrees(tab);
    ASSERT_TRUE(workflow.preparation(ref()).has_value());
    ASSERT_TRUE(eventually([&] { return !preparations.isRunning(ref()); }));
    // Prints the failure text when the step is not the finished one, which tells why the run
    // stopped.
    EXPECT_EQ(workflow.preparation(ref())->step, Step::finished) << workflow.preparation(ref())->failure.toStdString();
    // Without a look again by the person: the page knows the worktree, and so do its steps.
    ASSERT_TRUE(eventually([&] { return page.state().worktrees() && page.state().worktrees()->size() == 1; }));
    // The expected path is computed from the repository and the ticket's key, because the
    // repository lies in a folder that differs from run to run.
    EXPECT_EQ(page.state().worktrees()->first().path,
              TicketWorktrees::folder(repository.path(), QString::fromLatin1(key)));
    // The facts are read for the worktrees the page has found, so they can arrive later than the
    // list and need a wait of their own.
    ASSERT_TRUE(eventually([&] {
        const std::optional<QList<TicketWorktreeFacts>> &facts = page.steps().advisor().facts();
        return facts && facts->size() == 1;
    }));
}
