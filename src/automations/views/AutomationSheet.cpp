/*
 * Builds the sheet that makes a new automation or edits a stored one, and writes the result to the
 * automations store. The mode holds either the list to start from or a copy of the automation, and
 * the choices made in the sheet live in members until Save. The fill methods rebuild the parts
 * that depend on the stores and run again on the stores' signals while the sheet is open. After a
 * change that matters to it, follow() sets which parts are visible and whether Save is enabled.
 * Save validates once more, then updates the stored automation or adds one, and closes the sheet.
 */
#include "automations/views/AutomationSheet.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"
#include "automations/AutomationsStore.h"
#include "automations/views/AutomationParts.h"
#include "automations/views/AutomationTexts.h"
#include "connections/ConnectionsStore.h"
#include "tickets/TicketChain.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

constexpr int labelWidth = 64;
const QString sheetNote = QStringLiteral(
    "Comment, Notify and Run Locally wait for your approval. Implement and Fix change files in the worktrees. "
    "Prepare Worktrees runs each repository's worktree setup command. No step commits or pushes. Automations run "
    "only while Mirelo runs on this computer.");

ThemedLabel *text(const QString &words, ChromeRole colour, bool wraps, QWidget *parent)
{
    return new ThemedLabel(words, MireloFont::ui(12), colour, wraps, parent);
}

// The name as the warning counts it: without spaces and tabs at its ends.
qsizetype typedLength(const QString &name)
{
    // Narrows a range from both ends without copying the text. A space, "ab" and a tab give from =
    // 1 and to = 3, so 2; a name of blanks only gives 0, because the first loop stops at `to`.
    qsizetype from = 0;
    qsizetype to = name.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(name.at(from)))
        ++from;
    while (to > from && blank(name.at(to - 1)))
        --to;
    return to - from;
}

} // namespace

// The order matters. The stored choices are read first, because the pickers are set from them; the
// pickers are set before their signals are connected, so that does not count as a change by the
// user. The button row comes before the first fill, because the fills end the tab order with the
// buttons and follow() uses the Save button.
AutomationSheet::AutomationSheet(AutomationEnvironment environment, Mode mode, QWidget *parent)
    : Sheet(600, parent)
    , m_environment(std::move(environment))
    , m_mode(std::move(mode))
    , m_name(new SheetField(QStringLiteral("Investigate new bugs"), this))
    , m_nameWarning(text(QStringLiteral("Use %1 characters at most.").arg(Automation::longestName),
                         &ChromeColors<QColor>::danger, false, this))
    , m_schedules(new CapsuleSegments(QStringLiteral("Starts"),
                                      {{false, QStringLiteral("When a ticket enters the list"), {}},
                                       {true, QStringLiteral("On a schedule"), {}}},
                                      this))
    , m_scheduleRow(new QWidget(this))
    , m_days(new CapsuleSegments(QStringLiteral("Days"),
                                 {{true, QStringLiteral("Weekdays"), {}}, {false, QStringLiteral("Every day"), {}}}, this))
    , m_time(new QTimeEdit(this))
    , m_chainColumn(new QVBoxLayout)
    , m_chainLabel(text(QStringLiteral("Chain"), &ChromeColors<QColor>::ink2, false, this))
    , m_agentColumn(new QVBoxLayout)
    , m_agentNote(text({}, &ChromeColors<QColor>::muted, true, this))
{
    setObjectName(QStringLiteral("automationSheet"));
    // The time offered for a new automation, and for one without a schedule when it is switched to
    // one.
    QTime time(9, 0);
    if (const auto *editing = std::get_if<Automation>(&m_mode)) {
        m_name->edit()->setText(editing->name);
        if (const auto *schedule = std::get_if<Automation::Schedule>(&editing->trigger)) {
            m_schedulesOn = true;
            m_weekdaysOnly = schedule->weekdaysOnly;
            // A schedule stores its time as minutes since midnight: 570 gives 570 / 60 = 9 and 570
            // % 60 = 30, so 09:30. trigger() does the reverse.
            time = QTime(schedule->minute / 60, schedule->minute % 60);
        }
        // Only the id of the chain is kept. The chain may have been deleted since, which
        // chosenChain() finds out by looking it up.
        m_chain = editing->chain;
        m_agent = editing->agent;
    }
    setWindowTitle(isNew() ? QStringLiteral("New Automation") : QStringLiteral("Edit Automation"));

    stack()->setContentsMargins(22, 20, 22, 18);
    stack()->setSpacing(16);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto *title = new ThemedLabel(windowTitle(), MireloFont::ui(15, QFont::DemiBold), &ChromeColors<QColor>::ink, false, this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setAccessibleName(windowTitle());
    heading->addWidget(title);
    heading->addWidget(text(QStringLiteral("Mirelo runs the chain on the tickets of the list, one ticket at a time."),
                            &ChromeColors<QColor>::muted, true, this));
    stack()->addLayout(heading);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    grid->setColumnMinimumWidth(0, labelWidth);
    grid->setColumnStretch(1, 1);
    // Makes the right-aligned label of a grid row; `top` lowers it to the level of the control
    // beside it. The chain's label is the member made above and not a new one, because
    // fillChains() changes its margin later.
    const auto rowLabel = [&](const QString &words, int row, int top) {
        ThemedLabel *label = words == QStringLiteral("Chain") ? m_chainLabel : text(words, &ChromeColors<QColor>::ink2, false, this);
        label->setFixedWidth(labelWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setContentsMargins(0, top, 0, 0);
        grid->addWidget(label, row, 0, Qt::AlignTop);
    };

    // Name.
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    m_name->setObjectName(QStringLiteral("automationName"));
    m_name->edit()->setAccessibleName(QStringLiteral("Name of the automation"));
    nameColumn->addWidget(m_name);
    m_nameWarning->setObjectName(QStringLiteral("nameWarning"));
    nameColumn->addWidget(m_nameWarning);
    rowLabel(QStringLiteral("Name"), 0, 6);
    grid->addLayout(nameColumn, 0, 1);

    // Starts.
    auto *starts = new QVBoxLayout;
    starts->setSpacing(10);
    m_schedules->setObjectName(QStringLiteral("triggerPicker"));
    m_schedules->setSelection(m_schedulesOn);
    starts->addWidget(m_schedules, 0, Qt::AlignLeft);
    auto *listBox = new FilledPanel(&ChromeColors<QColor>::strip, 7, this);
    listBox->setObjectName(QStringLiteral("listBox"));
    auto *listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(10, 10, 10, 10);
    listColumn->setSpacing(8);
    // Left empty here; fillStarts() writes the text, and again when the connections change.
    m_listLine = text({}, &ChromeColors<QColor>::ink2, true, listBox);
    m_listLine->setObjectName(QStringLiteral("listLine"));
    listColumn->addWidget(m_listLine);
    auto *chips = new QWidget(listBox);
    auto *chipFlow = new WrapLayout(6, chips);
    // Filled once: the list is fixed for the life of the sheet, so no signal has to rebuild these
    // chips.
    for (const QString &label : list().labels)
        chipFlow->addWidget(new ListChip(label, std::nullopt, chips));
    listColumn->addWidget(chips);
    // Null while editing. A new automation says what the list matches now, while a stored one
    // keeps its list and only says how to get another.
    const auto *fresh = std::get_if<NewAutomation>(&m_mode);
    auto *listNote = text(fresh ? fresh->matches + QStringLiteral(" now. A later change of the page's filters does not change the automation.")
                                : QStringLiteral("To use another list, make a new automation from its page."),
                          &ChromeColors<QColor>::muted, true, listBox);
    listNote->setObjectName(QStringLiteral("listNote"));
    listColumn->addWidget(listNote);
    starts->addWidget(listBox);

    auto *scheduleColumn = new QVBoxLayout(m_scheduleRow);
    scheduleColumn->setContentsMargins(0, 0, 0, 0);
    scheduleColumn->setSpacing(10);
    auto *scheduleLine = new QHBoxLayout;
    scheduleLine->setSpacing(10);
    m_days->setObjectName(QStringLiteral("daysPicker"));
    m_days->setSelection(m_weekdaysOnly);
    scheduleLine->addWidget(m_days, 0, Qt::AlignVCenter);
    scheduleLine->addWidget(text(QStringLiteral("at"), &ChromeColors<QColor>::ink2, false, m_scheduleRow), 0, Qt::AlignVCenter);
    m_time->setObjectName(QStringLiteral("timePicker"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    // Set also when the schedule is not chosen, so the field holds a sensible time as soon as its
    // row appears.
    m_time->setTime(time);
    m_time->setAccessibleName(QStringLiteral("Time"));
    scheduleLine->addWidget(m_time, 0, Qt::AlignVCenter);
    scheduleLine->addStretch(1);
    scheduleColumn->addLayout(scheduleLine);
    scheduleColumn->addWidget(text(QStringLiteral("Mirelo runs the chain on each ticket of the list, at most %1. When Mirelo is "
                                                  "not open at that time, the run starts when it opens on the same day.")
                                       .arg(Automation::runsPerReading),
                                   &ChromeColors<QColor>::muted, true, m_scheduleRow));
    starts->addWidget(m_scheduleRow);
    // Only a new automation has this choice. While editing, the block and its box do not exist, so
    // follow() and save() test the pointers first.
    if (isNew()) {
        m_runsNowBlock = new QWidget(this);
        auto *block = new QVBoxLayout(m_runsNowBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(2);
        m_runsNow = new QCheckBox(QStringLiteral("Also run on the tickets that the list holds now"), m_runsNowBlock);
        m_runsNow->setObjectName(QStringLiteral("runsNow"));
        block->addWidget(m_runsNow);
        auto *off = text(QStringLiteral("Off: only a ticket that enters the list later starts the chain. At most %1 tickets.")
                             .arg(Automation::runsPerReading),
                         &ChromeColors<QColor>::muted, true, m_runsNowBlock);
        off->setContentsMargins(22, 0, 0, 0);
        block->addWidget(off);
        starts->addWidget(m_runsNowBlock);
    }
    rowLabel(QStringLiteral("Starts"), 1, 4);
    grid->addLayout(starts, 1, 1);

    // Chain.
    m_chainColumn->setSpacing(4);
    rowLabel(QStringLiteral("Chain"), 2, 0);
    grid->addLayout(m_chainColumn, 2, 1);

    // Agent.
    m_agentColumn->setSpacing(4);
    m_agentNote->setObjectName(QStringLiteral("agentNote"));
    m_agentColumn->addWidget(m_agentNote);
    rowLabel(QStringLiteral("Agent"), 3, 4);
    grid->addLayout(m_agentColumn, 3, 1);
    stack()->addLayout(grid);

    auto *note = new NoteBox(sheetNote, this);
    note->setObjectName(QStringLiteral("sheetNote"));
    stack()->addWidget(note);

    QHBoxLayout *buttons = addButtonRow();
    StyledButton *cancel = addCancelButton(buttons, QStringLiteral("Cancel"));
    m_save = addDefaultButton(buttons, isNew() ? QStringLiteral("Create Automation") : QStringLiteral("Save"));
    m_save->setObjectName(QStringLiteral("saveAutomation"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // The button and save() check the same two things, the name and the chain, so an enabled
    // button normally means that save() gets past its first test.
    connect(m_save, &QAbstractButton::clicked, this, &AutomationSheet::save);

    connect(m_name->edit(), &QLineEdit::textChanged, this, &AutomationSheet::follow);
    // The trigger decides which rows are visible, so this handler calls follow(). The handler of
    // the days does not: they change neither a row nor whether the sheet can be saved.
    connect(m_schedules, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) {
        m_schedulesOn = value.toBool();
        follow();
    });
    connect(m_days, &CapsuleSegments::selectionChanged, this, [this](const QVariant &value) { m_weekdaysOnly = value.toBool(); });
    AgentsStore &agents = m_environment.workflow.agents();
    // Chains, agents and connections can change while the sheet is open. Passing `this` as the
    // receiver ends each connection together with the sheet.
    connect(&m_environment.workflow, &TicketWorkflow::savedChainsChanged, this, &AutomationSheet::fillChains);
    connect(&agents, &AgentsStore::discoveryChanged, this, &AutomationSheet::fillAgents);
    connect(&agents, &AgentsStore::remotesChanged, this, &AutomationSheet::fillAgents);
    connect(&agents, &AgentsStore::settingsChanged, this, &AutomationSheet::fillAgents);
    // The connections are optional; without them the list line keeps its fallback title.
    if (m_environment.connections)
        connect(m_environment.connections, &ConnectionsStore::workChanged, this, &AutomationSheet::fillStarts);
    fillStarts();
    fillChains();
    fillAgents();
    // Sets the first state of the warning, the rows and the Save button, after everything it reads
    // has been filled.
    follow();
}

const Automation::TicketList &AutomationSheet::list() const
{
    // Both branches return a reference into `m_mode`, so it holds for as long as the sheet does
    // and the caller need not copy it.
    if (const auto *fresh = std::get_if<NewAutomation>(&m_mode))
        return fresh->list;
    return std::get<Automation>(m_mode).list;
}

void AutomationSheet::fillStarts()
{
    // A connection that is gone has no title, so the sentence falls back to a general word and
    // still reads well.
    const QString title = m_environment.connectionTitle(list().connection).value_or(QStringLiteral("Jira"));
    m_listLine->setText(isNew() ? QStringLiteral("The list of the %1 page, as it shows now").arg(title)
                                : QStringLiteral("The list of the %1 page, as it showed for the automation").arg(title));
}

QList<MenuRow *> AutomationSheet::chainRows() const
{
    // The search goes through all levels of children, so it finds the rows also when their box
    // sits inside the scroll area. It relies on the object name that fillChains() gives each row.
    return findChildren<MenuRow *>(QStringLiteral("chainRow"));
}

void AutomationSheet::fillChains()
{
    // The column is rebuilt from nothing each time, so a renamed, added or deleted chain and a new
    // choice all take the same path.
    clearLayout(m_chainColumn);
    const QList<SavedChain> chains = m_environment.workflow.sortedSavedChains();
    // The rows sit inside the margins of the box and their own, so the label moves down towards
    // the first title; the plain sentence shown without chains starts at the top.
    m_chainLabel->setContentsMargins(0, chains.isEmpty() ? 0 : 11, 0, 0);
    if (chains.isEmpty()) {
        auto *none = text(QStringLiteral("No saved chain yet. Open a ticket, put steps in its chain, and choose Chains › Save Chain."),
                          &ChromeColors<QColor>::danger, true, this);
        none->setObjectName(QStringLiteral("noChain"));
        m_chainColumn->addWidget(none);
        // This early return needs the same two closing calls as the full path: the tab order has
        // changed, and without a chain Save must be disabled.
        endTabOrderWithButtons();
        follow();
        return;
    }
    auto *box = new FilledPanel(&ChromeColors<QColor>::raised, 7, this);
    box->setObjectName(QStringLiteral("chainList"));
    box->setAccessibleName(QStringLiteral("Saved chains"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(1);
    for (const SavedChain &chain : chains) {
        // `m_chain` is optional; while it is empty it equals no id, so no row is checked.
        auto *row = new MenuRow(chain.name, chainStepLine(chain.chainSlots), m_chain == chain.id, false, box);
        row->setObjectName(QStringLiteral("chainRow"));
        // The id is captured by value, because `chain` refers to an element of a list that ends
        // with this method.
        connect(row, &QAbstractButton::clicked, this, [this, id = chain.id] {
            m_chain = id;
            // Drawn again after the click has been handled: the row that was clicked goes.
            QMetaObject::invokeMethod(this, &AutomationSheet::fillChains, Qt::QueuedConnection);
        });
        rows->addWidget(row);
    }
    // Up to four chains are shown in full. From five on the box scrolls within a fixed height, so
    // a long list does not push the buttons off the screen.
    if (chains.size() >= 5) {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("chainScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The box follows the viewport's width, so the step lines wrap and need no horizontal
        // scrolling.
        scroll->setWidgetResizable(true);
        scroll->setWidget(box);
        scroll->setFixedHeight(184);
        scroll->viewport()->setAutoFillBackground(false);
        m_chainColumn->addWidget(scroll);
    } else {
        m_chainColumn->addWidget(box);
    }
    // Reached only when there are other chains to choose from. `m_chain` still holds the deleted
    // id, so no row is checked and Save stays disabled until a row is clicked. In a new sheet a
    // missing choice is the normal start and gets no message.
    if (!isNew() && !chosenChain()) {
        auto *deleted = text(QStringLiteral("The saved chain of the automation was deleted. Choose another one."),
                             &ChromeColors<QColor>::danger, true, this);
        deleted->setObjectName(QStringLiteral("chainDeleted"));
        m_chainColumn->addWidget(deleted);
    }
    endTabOrderWithButtons();
    // The chosen chain may just have appeared or gone, which decides whether Save is enabled.
    follow();
}

void AutomationSheet::fillAgents()
{
    // There is no picker yet on the first call. Later the old one leaves the layout at once but is
    // deleted only from the event loop.
    if (m_agentPicker) {
        m_agentColumn->removeWidget(m_agentPicker);
        m_agentPicker->deleteLater();
    }
    // The first segment stands for no agent of its own. Its value is the null string that
    // setSelection gets below when `m_agent` is empty.
    QList<SegmentOption> options{{QString(), QStringLiteral("Default"), {}}};
    for (const AgentKind kind : AutomationTexts::offeredAgents(m_environment.workflow.agents().installedKinds()))
        options.append({agentKindRawValue(kind), agentKindDisplayName(kind), {}});
    m_agentPicker = new CapsuleSegments(QStringLiteral("Agent"), options, this);
    m_agentPicker->setObjectName(QStringLiteral("agentPicker"));
    m_agentPicker->setSelection(m_agent ? agentKindRawValue(*m_agent) : QString());
    // Connected after the selection is set, so filling the picker does not write to `m_agent`. The
    // agent has no part in canSave(), so follow() is not needed.
    connect(m_agentPicker, &CapsuleSegments::selectionChanged, this,
            [this](const QVariant &value) { m_agent = agentKindFromRawValue(value.toString()); });
    // Position 0 keeps the picker above the note, which stays in the column through every refill.
    m_agentColumn->insertWidget(0, m_agentPicker, 0, Qt::AlignLeft);
    m_agentNote->setText(AutomationTexts::agentNote(m_environment.defaultAgentName()));
    endTabOrderWithButtons();
}

void AutomationSheet::follow()
{
    // The warning speaks only of the length; whether the name is accepted is left to validName()
    // through canSave().
    m_nameWarning->setVisible(typedLength(m_name->edit()->text()) > Automation::longestName);
    m_scheduleRow->setVisible(m_schedulesOn);
    // The choice about the tickets already in the list belongs to the other trigger, so it and the
    // schedule row never show together.
    if (m_runsNowBlock)
        m_runsNowBlock->setVisible(!m_schedulesOn);
    m_save->setEnabled(canSave());
}

Automation::Trigger AutomationSheet::trigger() const
{
    if (!m_schedulesOn)
        return Automation::Enters{};
    const QTime time = m_time->time();
    // Hours and minutes become minutes since midnight: 09:30 gives 9 * 60 + 30 = 570. An invalid
    // time counts as 09:00, which is 540.
    return Automation::Schedule{m_weekdaysOnly, time.isValid() ? time.hour() * 60 + time.minute() : 9 * 60};
}

std::optional<SavedChain> AutomationSheet::chosenChain() const
{
    if (!m_chain)
        return std::nullopt;
    // Looked up on each call and not remembered, so a chain that is deleted while the sheet is
    // open stops counting as chosen.
    return m_environment.savedChain(*m_chain);
}

bool AutomationSheet::canSave() const
{
    return Automation::validName(m_name->edit()->text()) && chosenChain();
}

// Checks the input again and takes the cleared name and the chain from that check, since the
// stores may have changed after the button was enabled. On a failed check it returns without
// writing, and the sheet stays open.
void AutomationSheet::save()
{
    const std::optional<QString> name = Automation::validName(m_name->edit()->text());
    const std::optional<SavedChain> chain = chosenChain();
    if (!name || !chain)
        return;
    const Automation::Trigger newTrigger = trigger();
    const QDateTime now = m_environment.now();
    if (const auto *editing = std::get_if<Automation>(&m_mode)) {
        // The change is made to the stored value and not to the sheet's copy, so fields that the
        // sheet does not show keep what the store holds now.
        m_environment.automations.updateAutomation(editing->id, [&](Automation &stored) {
            stored.name = *name;
            stored.chain = chain->id;
            stored.agent = m_agent;
            // Name, chain and agent are already written at this point. With the same trigger the
            // reading state is left alone, so renaming an automation does not restart its
            // schedule. This return leaves only the function passed to the store; the sheet still
            // closes below.
            if (stored.trigger == newTrigger)
                return;
            stored.trigger = newTrigger;
            // A different trigger starts over: the next reading is marked quiet and the schedule
            // counts from now, not from a time that belonged to the old trigger.
            stored.quietRead = true;
            stored.scheduledAt = now;
        });
        accept();
        return;
    }
    // An automation belongs to a workspace. Without one, as when signed out, nothing is added and
    // the sheet stays open.
    const std::optional<QString> workspace = m_environment.workspace();
    if (!workspace)
        return;
    Automation automation;
    automation.id = QUuid::createUuid();
    automation.workspace = *workspace;
    automation.name = *name;
    automation.isOn = true;
    automation.trigger = newTrigger;
    automation.list = list();
    automation.chain = chain->id;
    automation.agent = m_agent;
    // Ticking the box gives false, so the tickets already in the list count; leaving it unticked
    // gives true, and only later ones do.
    automation.quietRead = !(m_runsNow && m_runsNow->isChecked());
    const bool enters = std::holds_alternative<Automation::Enters>(newTrigger);
    // The moment from which a schedule counts; the other trigger leaves it unset.
    if (!enters)
        automation.scheduledAt = now;
    // Copied first, because the automation is moved into the store on the next line and the
    // reading below still needs its id.
    const QUuid id = automation.id;
    m_environment.automations.addAutomation(std::move(automation));
    // After the automation has been added, because the reader gets only its id. A schedule waits
    // for its time and is not read here.
    if (enters && m_environment.readNow)
        m_environment.readNow(id);
    if (m_environment.select)
        m_environment.select(SidebarItem{SidebarItem::Automations{}});
    accept();
}

void AutomationSheet::showEvent(QShowEvent *event)
{
    Sheet::showEvent(event);
    // A new automation starts with typing its name; when editing, the focus stays where the base
    // class leaves it.
    if (isNew())
        m_name->edit()->setFocus();
}

AutomationSheet *openAutomationSheet(const AutomationEnvironment &environment, AutomationSheet::Mode mode, QWidget *over)
{
    // The sheet deletes itself when it closes, so the returned pointer must not be used after
    // that. open() returns at once and does not wait for the user.
    auto *sheet = new AutomationSheet(environment, std::move(mode), over);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

#include "moc_AutomationSheet.cpp"
