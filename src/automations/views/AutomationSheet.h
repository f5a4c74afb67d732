// The sheet that makes an automation from a Jira list, or changes one: its name, what starts it (a
// ticket that enters the list, or a schedule), the saved chain, the agent and, for a new one that
// the list starts, whether the tickets the list holds now run too. The list itself is shown, never
// changed: an automation keeps the list its page showed when it was made.
#pragma once

#include "automations/Automation.h"
#include "automations/views/AutomationEnvironment.h"
#include "ui/Sheet.h"

#include <QTime>

#include <optional>
#include <variant>

class CapsuleSegments;
class MenuRow;
class QCheckBox;
class QGridLayout;
class QLabel;
class QTimeEdit;
class QVBoxLayout;
class SheetField;
class ThemedLabel;

class AutomationSheet : public Sheet
{
    Q_OBJECT
public:
    // A new automation of a list, with the page's words for how many tickets it matches now.
    struct NewAutomation
    {
        Automation::TicketList list;
        QString matches;
    };
    // New, or the automation to change as it was when the sheet opened.
    using Mode = std::variant<NewAutomation, Automation>;

    AutomationSheet(AutomationEnvironment environment, Mode mode, QWidget *parent);

    bool isNew() const { return std::holds_alternative<NewAutomation>(m_mode); }
    // The trigger the form describes now.
    Automation::Trigger trigger() const;
    std::optional<SavedChain> chosenChain() const;
    bool canSave() const;
    // "Create Automation" or "Save": stores the automation when the form allows it.
    void save();

    SheetField *nameField() const { return m_name; }
    CapsuleSegments *triggerPicker() const { return m_schedules; }
    CapsuleSegments *daysPicker() const { return m_days; }
    QTimeEdit *timeEdit() const { return m_time; }
    QCheckBox *runsNowBox() const { return m_runsNow; }
    CapsuleSegments *agentPicker() const { return m_agentPicker; }
    QList<MenuRow *> chainRows() const;
    StyledButton *saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    const Automation::TicketList &list() const;
    void fillStarts();
    void fillChains();
    void fillAgents();
    void follow();

    AutomationEnvironment m_environment;
    Mode m_mode;
    bool m_schedulesOn = false;
    bool m_weekdaysOnly = true;
    std::optional<QUuid> m_chain;
    std::optional<AgentKind> m_agent;

    SheetField *m_name;
    ThemedLabel *m_nameWarning;
    CapsuleSegments *m_schedules;
    ThemedLabel *m_listLine = nullptr;
    QWidget *m_scheduleRow;
    CapsuleSegments *m_days;
    QTimeEdit *m_time;
    QWidget *m_runsNowBlock = nullptr;
    QCheckBox *m_runsNow = nullptr;
    QVBoxLayout *m_chainColumn;
    ThemedLabel *m_chainLabel;
    CapsuleSegments *m_agentPicker = nullptr;
    QVBoxLayout *m_agentColumn;
    ThemedLabel *m_agentNote;
    StyledButton *m_save;
};

// Opens the sheet over `over`; it closes and goes by itself.
AutomationSheet *openAutomationSheet(const AutomationEnvironment &environment, AutomationSheet::Mode mode, QWidget *over);
