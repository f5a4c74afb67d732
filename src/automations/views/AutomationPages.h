// The automations area in the window: the automations page, and the sheet that makes an automation
// of a Jira list, which the list's page opens.
#pragma once

#include "automations/Automation.h"

#include <QUuid>

#include <functional>

class AutomationSheet;
class AutomationsStore;
class ConnectionsStore;
class PageRegistry;
class QWidget;
class TicketWorkflow;
struct PageContext;

// The stores the automation views read; a page whose store is missing is not built. All outlive the pages.
struct AutomationPageStores
{
    AutomationsStore *automations = nullptr;
    TicketWorkflow *workflow = nullptr;
    ConnectionsStore *connections = nullptr;
    // Has the runner read an automation's list now; none reads nothing until the upkeep does.
    std::function<void(const QUuid &)> readNow;
};

void registerAutomationPages(PageRegistry &pages, AutomationPageStores stores);
// The sheet of a new automation of `list` over `page`; none when a store is missing.
AutomationSheet *openNewAutomation(const AutomationPageStores &stores, const PageContext &context,
                                   Automation::TicketList list, QString matches, QWidget *page);
