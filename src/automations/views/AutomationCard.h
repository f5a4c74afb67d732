// One automation on the automations page: its name with a status chip while it is on (a one-line
// summary while it is off), the switch and a menu with Edit… and Delete…; while on, when it acts and
// what it runs, a bar with the last reading of the list and a button that reads it now, and the
// newest runs. Everything shown is worked out again from the automation and the stores.
#pragma once

#include "automations/Automation.h"
#include "automations/views/AutomationEnvironment.h"
#include "automations/views/AutomationTexts.h"

#include <QPointer>
#include <QWidget>

class AutomationSheet;
class Chip;
class ConfirmSheet;
class LinkButton;
class OnSwitch;
class Popover;
class RunRow;
class StyledButton;
class QVBoxLayout;

class AutomationCard : public QWidget
{
    Q_OBJECT
public:
    AutomationCard(AutomationEnvironment environment, Automation automation, QWidget *parent = nullptr);
    ~AutomationCard() override;

    const Automation &automation() const { return m_automation; }
    // The page hands the stored value again whenever the automations change.
    void setAutomation(Automation automation);

    // What the card shows now.
    AutomationTexts::Status status() const;
    QString runsLine() const;
    bool showsAll() const { return m_showsAll; }
    Chip *statusChip() const { return m_chip; }
    OnSwitch *onSwitch() const { return m_switch; }
    StyledButton *moreButton() const { return m_more; }
    LinkButton *readButton() const { return m_read; }
    LinkButton *showAllButton() const { return m_showAll; }
    QList<RunRow *> runRows() const;

    // The switch: writes `isOn`, and when it turns the automation on, counts from now.
    void setOn(bool on);
    // "Check Now" and "Run Now": the runner reads the list.
    void readNow();
    void openMenu();
    AutomationSheet *edit();
    ConfirmSheet *confirmDelete();

private:
    void refresh();
    QWidget *header();
    QWidget *details();
    QWidget *runsBar();
    AutomationTexts::LiveChain liveChain(const Automation::Run &run);
    bool checking() const;

    AutomationEnvironment m_environment;
    Automation m_automation;
    bool m_showsAll = false;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    Chip *m_chip = nullptr;
    OnSwitch *m_switch = nullptr;
    StyledButton *m_more = nullptr;
    LinkButton *m_read = nullptr;
    LinkButton *m_showAll = nullptr;
    QPointer<Popover> m_menu;
};
