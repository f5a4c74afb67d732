// The sheet that makes or changes an automation: what each way of saving stores and starts, the
// chains in the order people sort names, the agents with the default first, the name's limit and
// the warnings of a deleted chain or of none saved.
#include "AutomationViewsFixture.h"

#include "automations/views/AutomationParts.h"
#include "automations/views/AutomationSheet.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/Buttons.h"
#include "ui/Sheet.h"
#include "ui/SmallControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

// Works the real sheet over the fixture's stores and checks what a save leaves behind. A test
// opens the sheet through open or openNew, sets its controls by their visible labels with choose
// and chooseChain, clicks the save button and then looks at automations, readings and selected.
// The one sheet is held here and replaced at the next open, so a pointer to one of its controls
// must not be kept across that call. The stores are not emptied between the passes of a loop
// inside a test, which is why the tests compare with a count taken before or look at the last
// automation.
class AutomationSheetTest : public AutomationViewsFixture
{
protected:
    AutomationSheetTest()
    {
        // Gemini is found here too although the sheet does not offer it, so the tests can tell the
        // agents found from the agents offered.
        discover({AgentKind::claude, AgentKind::codex, AgentKind::gemini});
        // The chains are saved in another order than the sheet must show them in. Saved as "chain
        // 10", "Alpha", "Chain 2", they have to come out as Alpha, Chain 2, chain 10.
        tenth = saveChain(QStringLiteral("chain 10"));
        alpha = saveChain(QStringLiteral("Alpha"), {{TicketStep::investigate, TicketStep::review}, {TicketStep::comment}});
        second = saveChain(QStringLiteral("Chain 2"));
        // This list has settings and a third label that the fixture's automation() does not set,
        // so a new automation must have taken it from the mode passed to the sheet.
        list.connection = QString::fromLatin1(jiraID);
        list.settings.boardID = 7;
        list.settings.sprintID = -1;
        list.labels = {QStringLiteral("ABC · Checkout"), QStringLiteral("The active sprint"), QStringLiteral("Bug")};
    }

    AutomationSheet &open(AutomationSheet::Mode mode)
    {
        // The sheet gets no parent, so the unique_ptr is its sole owner. The new sheet is built
        // before the assignment destroys the old one, so both exist for a moment.
        sheet = std::make_unique<AutomationSheet>(environment(), std::move(mode), nullptr);
        sheet->show();
        // Lets the events posted by building and showing the sheet run, so that the tests look at
        // a settled one.
        QCoreApplication::processEvents();
        return *sheet;
    }

    // The count text is passed without a full stop, because the sheet builds its note from it: "12
    // tickets match" shows as "12 tickets match now." with a further sentence after it.
    AutomationSheet &openNew() { return open(AutomationSheet::NewAutomation{list, QStringLiteral("12 tickets match")}); }

    // Clicks the first segment whose text or accessible name is the label. Both are compared
    // because a segment can have an empty text and carry its name for accessibility alone. A label
    // that is not found fails the test but does not stop it.
    void choose(CapsuleSegments *picker, const QString &label)
    {
        for (QAbstractButton *segment : picker->segments()) {
            if (segment->text() == label || segment->accessibleName() == label) {
                segment->click();
                return;
            }
        }
        ADD_FAILURE() << "no segment " << label.toStdString();
    }

    void chooseChain(const QString &name)
    {
        // The rows are asked for again at every call, since a click replaces them and a row kept
        // from before would be gone.
        for (MenuRow *row : sheet->chainRows()) {
            if (row->text() == name) {
                row->click();
                // The list is made again on a queued call, and its new rows show on the one after.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                // Leaves the loop at once, because the rows it goes through may have been replaced
                // while the events ran.
                return;
            }
        }
        ADD_FAILURE() << "no chain " << name.toStdString();
    }

    // Gives an empty string for a label that does not exist as well as for a hidden one, so
    // comparing with QString() checks that nothing is shown. Visibility is asked relative to the
    // sheet, which leaves out whether the sheet itself is open.
    QString shownText(const char *name) const
    {
        const auto *label = sheet->findChild<QLabel *>(QLatin1StringView(name));
        return label && label->isVisibleTo(sheet.get()) ? label->text() : QString();
    }

    // A stored automation with a reading, runs and known tickets that an edit must keep.
    Automation stored(Automation::Trigger trigger)
    {
        // Fills the fields that the sheet does not edit with values unlike the defaults, so an
        // edit that rebuilt the automation from scratch would show. The copy returned is what the
        // tests compare the stored one with later.
        Automation made = automation(QStringLiteral("Triage"), alpha, trigger);
        made.known = {QStringLiteral("ABC-1")};
        made.checkedAt = now.addSecs(-600);
        made.failure = QStringLiteral("The server did not answer.");
        // A day before the clock, so that a time kept by an edit can be told from one set to now.
        made.scheduledAt = now.addDays(-1);
        made.runs = {run(QStringLiteral("ABC-1"), Automation::Run::Outcome::done(), now.addSecs(-900))};
        automations.addAutomation(made);
        return made;
    }

    SavedChain tenth;
    SavedChain alpha;
    SavedChain second;
    Automation::TicketList list;
    std::unique_ptr<AutomationSheet> sheet;
};

TEST_F(AutomationSheetTest, ANewAutomationOfTheListIsStoredShownAndReadAtOnceUnlessItRunsOnASchedule)
{
    const struct
    {
        const char *name;
        // Tells the loop which controls to use: with a schedule the days and the time, otherwise
        // the box for the tickets held now.
        bool schedule;
        bool runsNow;
        Automation::Trigger trigger;
        // The opposite of runsNow in all three rows: the first reading is quiet unless the user
        // asked to run the tickets already in the list.
        bool quietRead;
    } cases[] = {
        {"entering, only later tickets", false, false, Automation::Enters{}, true},
        {"entering, the tickets held now too", false, true, Automation::Enters{}, false},
        {"every day at 07:30", true, false, Automation::Schedule{false, 7 * 60 + 30}, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The fixture's lists live on through the loop. Without clearing them the second pass
        // would find two ids in readings where it expects one.
        readings.clear();
        selected.clear();
        openNew();
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        sheet->nameField()->edit()->setText(QStringLiteral("  Investigate new bugs \t"));
        // A name alone is not enough: the button comes on once a chain is chosen as well. The
        // spaces and the tab around the name must be gone from the stored one.
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        chooseChain(QStringLiteral("Alpha"));
        ASSERT_TRUE(sheet->saveButton()->isEnabled());
        if (each.schedule) {
            choose(sheet->triggerPicker(), QStringLiteral("On a schedule"));
            EXPECT_FALSE(sheet->runsNowBox()->isVisibleTo(sheet.get()));
            // "Every day" gives a schedule whose first value, weekdays only, is false. With the
            // time below, 07:30, the minute is 7 * 60 + 30 = 450.
            choose(sheet->daysPicker(), QStringLiteral("Every day"));
            sheet->timeEdit()->setTime(QTime(7, 30));
        } else {
            sheet->runsNowBox()->setChecked(each.runsNow);
        }
        choose(sheet->agentPicker(), QStringLiteral("Codex"));
        const qsizetype before = qsizetype(automations.automations().size());
        sheet->saveButton()->click();

        // Stops the test here if nothing was added, since back() on an empty list in the first
        // pass would be undefined.
        ASSERT_EQ(qsizetype(automations.automations().size()), before + 1);
        const Automation &made = automations.automations().back();
        EXPECT_EQ(made.workspace, QStringLiteral("ws-1"));
        EXPECT_EQ(made.name, QStringLiteral("Investigate new bugs"));
        EXPECT_TRUE(made.isOn);
        EXPECT_EQ(made.trigger, each.trigger);
        EXPECT_EQ(made.list, list);
        EXPECT_EQ(made.chain, alpha.id);
        EXPECT_EQ(made.agent, AgentKind::codex);
        EXPECT_TRUE(made.known.isEmpty());
        EXPECT_TRUE(made.runs.empty());
        EXPECT_EQ(made.quietRead, each.quietRead);
        EXPECT_EQ(made.checkedAt, std::nullopt);
        // A schedule counts from the moment of saving, which is the fixture's clock at 10:00. An
        // automation that waits for tickets to enter has no such time.
        EXPECT_EQ(made.scheduledAt, each.schedule ? std::optional(now) : std::nullopt);
        // Both entering cases ask for a reading at once, the quiet one too. A schedule asks for
        // none and waits for its time.
        EXPECT_EQ(readings, each.schedule ? QList<QUuid>{} : QList<QUuid>{made.id});
        EXPECT_EQ(selected, QList<SidebarItem>{SidebarItem{SidebarItem::Automations{}}});
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST_F(AutomationSheetTest, SavingWithoutAWorkspaceStoresNothingAndLeavesTheSheetOpen)
{
    // First signed out, then signed in with a name and an address but no workspace. Both must end
    // the same way, with the sheet still open so that the input is not lost.
    for (const bool withoutWorkspace : {false, true}) {
        if (withoutWorkspace)
            account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt, std::nullopt}});
        else
            account.setState(AccountStore::SignedOut{});
        openNew();
        sheet->nameField()->edit()->setText(QStringLiteral("Nightly"));
        chooseChain(QStringLiteral("Chain 2"));
        sheet->saveButton()->click();
        EXPECT_TRUE(automations.automations().empty());
        EXPECT_TRUE(readings.isEmpty());
        EXPECT_TRUE(selected.isEmpty());
        EXPECT_TRUE(sheet->isVisible());
    }
}

TEST_F(AutomationSheetTest, AnEditWritesNameChainAndAgentAndCountsFromNowOnlyWhenTheTriggerChanged)
{
    // Weekdays at 09:00, minute 540. It serves twice: as a stored schedule, and as what the sheet
    // shows when a schedule is picked and its days and time are left alone.
    const Automation::Schedule nine{true, 9 * 60};
    const struct
    {
        const char *name;
        Automation::Trigger before;
        // Runs on the open sheet after the name, chain and agent have been changed, so every case
        // also carries those three edits.
        std::function<void(AutomationSheet &)> change;
        Automation::Trigger after;
    } cases[] = {
        {"only the name, chain and agent", nine, [](AutomationSheet &) {}, nine},
        {"the time from 09:00 to 09:30", nine, [](AutomationSheet &edit) { edit.timeEdit()->setTime(QTime(9, 30)); },
         Automation::Schedule{true, 9 * 60 + 30}},
        {"from entering to a schedule left as it shows", Automation::Enters{},
         [this](AutomationSheet &) { choose(sheet->triggerPicker(), QStringLiteral("On a schedule")); }, nine},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Each pass stores one more automation, so the last in the store is the one being edited.
        const Automation before = stored(each.before);
        open(before);
        EXPECT_EQ(sheet->nameField()->edit()->text(), QStringLiteral("Triage"));
        // Holds in the entering case too: the time field starts at 09:00 when the automation has
        // no schedule to take it from.
        EXPECT_EQ(sheet->timeEdit()->time(), QTime(9, 0));
        // The box does not exist at all in an edit, so the pointer is null. For a new automation
        // on a schedule it exists but is hidden.
        EXPECT_FALSE(sheet->runsNowBox());
        sheet->nameField()->edit()->setText(QStringLiteral(" Triage bugs "));
        chooseChain(QStringLiteral("chain 10"));
        choose(sheet->agentPicker(), QStringLiteral("Claude Code"));
        each.change(*sheet);
        sheet->saveButton()->click();

        const Automation &after = automations.automations().back();
        EXPECT_EQ(after.name, QStringLiteral("Triage bugs"));
        EXPECT_EQ(after.chain, tenth.id);
        EXPECT_EQ(after.agent, AgentKind::claude);
        EXPECT_EQ(after.trigger, each.after);
        // False in the first case, true in the others: 540 became 570, or the kind of trigger
        // changed.
        const bool changed = !(each.before == each.after);
        EXPECT_EQ(after.quietRead, changed);
        // An unchanged trigger keeps yesterday's time, so renaming an automation does not move its
        // schedule. A changed one starts again from now.
        EXPECT_EQ(after.scheduledAt, changed ? std::optional(now) : before.scheduledAt);
        EXPECT_EQ(after.known, before.known);
        EXPECT_EQ(after.checkedAt, before.checkedAt);
        EXPECT_EQ(after.failure, before.failure);
        EXPECT_EQ(after.runs, before.runs);
        EXPECT_EQ(after.isOn, before.isOn);
        EXPECT_TRUE(readings.isEmpty());
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST_F(AutomationSheetTest, AnAgentTheSheetNoLongerOffersStaysUnlessAnotherIsPicked)
{
    Automation before = stored(Automation::Enters{});
    // The store and the local copy are changed alike, because the sheet is opened from the copy
    // and saves into the store.
    automations.updateAutomation(before.id, [](Automation &automation) { automation.agent = AgentKind::gemini; });
    before.agent = AgentKind::gemini;
    open(before);
    // The picker still holds the raw value of Gemini although no segment offers it, and saving
    // untouched keeps that agent.
    EXPECT_EQ(sheet->agentPicker()->selection(), QVariant(agentKindRawValue(AgentKind::gemini)));
    sheet->saveButton()->click();
    EXPECT_EQ(automations.automations().back().agent, AgentKind::gemini);

    open(automations.automations().back());
    choose(sheet->agentPicker(), QStringLiteral("Default"));
    sheet->saveButton()->click();
    // "Default" is stored as no agent, not as the agent that is the default today.
    EXPECT_EQ(automations.automations().back().agent, std::nullopt);
}

TEST_F(AutomationSheetTest, ChainsAreSortedAsPeopleSortNamesAndAgentsStartWithTheDefault)
{
    agents.setDefaultAgent(AgentKind::codex);
    openNew();
    QStringList names;
    for (const MenuRow *row : sheet->chainRows())
        names.append(row->text());
    // The digits count as a number: 2 comes before 10, where a comparison by characters that
    // ignores case would put "chain 10" first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Chain 2"), QStringLiteral("chain 10")}));
    // Steps of one group are joined with a plus and the groups with an arrow. Alpha has two
    // groups, the first with two steps.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("menuDetail"))->text(), QStringLiteral("Investigate + Review → Comment"));
    QStringList offered;
    for (const QAbstractButton *segment : sheet->agentPicker()->segments())
        offered.append(segment->text().isEmpty() ? segment->accessibleName() : segment->text());
    // Codex comes before Claude Code because it was made the default above, and Gemini is left out
    // although it was found.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Default"), QStringLiteral("Codex"), QStringLiteral("Claude Code")}));
    EXPECT_EQ(shownText("agentNote"), QStringLiteral("Default is Codex, the agent that a new ticket session starts on. A ticket "
                                                     "session that runs already keeps its own agent."));
    EXPECT_EQ(shownText("listLine"), QStringLiteral("The list of the Jira acme page, as it shows now"));
    EXPECT_EQ(shownText("listNote"),
              QStringLiteral("12 tickets match now. A later change of the page's filters does not change the automation."));
    savePicture(sheet.get(), QStringLiteral("automation-sheet-new"));
    EXPECT_EQ(cutTexts(sheet.get()), QStringList{});
}

TEST_F(AutomationSheetTest, TabReachesTheChainsAndTheAgentsBeforeTheButtons)
{
    openNew();
    // The agents come again from the store once the sheet shows; Tab still ends with the buttons.
    discover({AgentKind::claude, AgentKind::codex});
    QCoreApplication::processEvents();
    QList<QWidget *> order;
    // The focus chain is a ring, so the walk ends when it is back at the sheet. It also passes
    // hidden widgets and ones that Tab skips, which the condition leaves out.
    for (QWidget *stop = sheet->nextInFocusChain(); stop != sheet.get(); stop = stop->nextInFocusChain()) {
        if (stop->focusPolicy() & Qt::TabFocus && stop->isVisibleTo(sheet.get()))
            order.append(stop);
    }
    const auto at = [&](QWidget *widget) { return order.indexOf(widget); };
    const qsizetype runsNow = at(sheet->findChild<QCheckBox *>(QStringLiteral("runsNow")));
    const qsizetype firstChain = at(sheet->chainRows().first());
    const qsizetype firstAgent = at(sheet->agentPicker()->segments().first());
    const qsizetype cancel = at(sheet->cancelButton());
    const qsizetype save = at(sheet->defaultButton());
    // indexOf gives -1 for a widget that Tab does not reach, and -1 would pass the comparisons
    // below, so the positions are checked first.
    ASSERT_GE(runsNow, 0);
    ASSERT_GE(firstChain, 0);
    ASSERT_GE(firstAgent, 0);
    EXPECT_LT(runsNow, firstChain);
    EXPECT_LT(firstChain, firstAgent);
    EXPECT_LT(firstAgent, cancel);
    EXPECT_EQ(save, cancel + 1);
    EXPECT_EQ(save, order.size() - 1);
}

TEST_F(AutomationSheetTest, TheNameTakesSixtyCharactersAndAnEmptyOneIsRefusedWithoutAWarning)
{
    openNew();
    // With a chain chosen first, the name alone decides whether the button is on.
    chooseChain(QStringLiteral("Alpha"));
    QLineEdit *name = sheet->nameField()->edit();
    // 62 characters are typed, but the limit counts the 60 left after the space and the tab are
    // cut off.
    name->setText(QStringLiteral(" ") + QString(60, QLatin1Char('n')) + QStringLiteral("\t"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("nameWarning"), QString());
    name->setText(QString(61, QLatin1Char('n')));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("nameWarning"), QStringLiteral("Use 60 characters at most."));
    name->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("nameWarning"), QString());
}

TEST_F(AutomationSheetTest, ADeletedChainOrNoneSavedKeepsTheSaveButtonOffAndSaysWhy)
{
    const Automation before = stored(Automation::Enters{});
    // The automation keeps the id of the chain, which now leads nowhere. The sheet must open all
    // the same, with its save button off.
    workflow.deleteSavedChain(alpha.id);
    open(before);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("chainDeleted"), QStringLiteral("The saved chain of the automation was deleted. Choose another one."));
    EXPECT_EQ(shownText("listLine"), QStringLiteral("The list of the Jira acme page, as it showed for the automation"));
    EXPECT_EQ(shownText("listNote"), QStringLiteral("To use another list, make a new automation from its page."));
    chooseChain(QStringLiteral("Chain 2"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("chainDeleted"), QString());
    savePicture(sheet.get(), QStringLiteral("automation-sheet-edit"));

    // Goes through a copy, because each deletion changes the list that the store holds.
    for (const SavedChain &chain : QList<SavedChain>(workflow.savedChains()))
        workflow.deleteSavedChain(chain.id);
    // The sheet is still open and hears of the deletions from the store, Chain 2 that was just
    // chosen among them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(shownText("noChain"),
              QStringLiteral("No saved chain yet. Open a ticket, put steps in its chain, and choose Chains › Save Chain."));
}
