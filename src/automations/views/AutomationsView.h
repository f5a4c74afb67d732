// The automations page: what automations do and never do, one card per automation of the current
// workspace, and how to make one. An automation is made from a Jira connection's list, so "New
// Automation" and the empty state only explain that and lead to the readable Jira connections.
#pragma once

#include "automations/views/AutomationEnvironment.h"
#include "ui/PageHeading.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class AutomationCard;
class NoteBox;
class Popover;
class StyledButton;
class QVBoxLayout;

class AutomationsView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    explicit AutomationsView(AutomationEnvironment environment, QWidget *parent = nullptr);
    ~AutomationsView() override;

    PageHeading *pageHeading() override { return &m_heading; }
    QList<AutomationCard *> cards() const;
    Popover *startPopover() const;
    // The start popover under "New Automation", or closes it when it is open.
    void toggleStart();

private:
    void follow();
    // One button per readable Jira connection, or the sentence that there is none.
    QList<QWidget *> connectionLinks(QWidget *parent);

    AutomationEnvironment m_environment;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    StyledButton *m_new;
    NoteBox *m_waiting;
    QVBoxLayout *m_cardColumn;
    QWidget *m_lock;
    QWidget *m_empty = nullptr;
    QMap<QUuid, AutomationCard *> m_cards;
    QPointer<Popover> m_start;
};
