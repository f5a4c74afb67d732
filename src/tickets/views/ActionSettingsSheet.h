// The sheet in which the user chooses, for each step that may run in an agent of its own, which
// agent runs it. Every choice takes effect in the agents store at once; the sheet keeps nothing.
#pragma once

#include "agents/AgentKind.h"
#include "tickets/TicketStep.h"
#include "ui/Sheet.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>

#include <optional>

class AgentsStore;
class QMenu;
class StyledButton;

// The label of a step's agent and the menu that changes it. The menu is filled each time it opens,
// so it lists the agents found at that moment.
class ActionAgentButton : public QAbstractButton
{
    Q_OBJECT
public:
    ActionAgentButton(AgentsStore &agents, TicketStep step, QWidget *parent = nullptr);

    // "Default agent" or the chosen agent's name.
    QString shownName() const;
    // Fills and returns the menu the button opens.
    QMenu *filledMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    AgentsStore &m_agents;
    TicketStep m_step;
    QMenu *m_menu;
};

class ActionSettingsSheet : public Sheet
{
    Q_OBJECT
public:
    explicit ActionSettingsSheet(AgentsStore &agents, QWidget *parent = nullptr);

    // The nine steps as the sheet lists them: own-agent steps, then the session's.
    static QList<TicketStep> ownAgentSteps();
    static QList<TicketStep> sessionSteps();
    static QString description(TicketStep step);

    ActionAgentButton *agentButton(TicketStep step) const;
    StyledButton *resetButton() const { return m_reset; }
    StyledButton *doneButton() const { return m_done; }

private:
    QWidget *section(const QString &heading, const QList<TicketStep> &steps, QWidget *parent);
    QWidget *stepRow(TicketStep step, QWidget *parent);
    void useDefaultEverywhere();

    AgentsStore &m_agents;
    QMap<TicketStep, ActionAgentButton *> m_buttons;
    StyledButton *m_reset = nullptr;
    StyledButton *m_done = nullptr;
};
