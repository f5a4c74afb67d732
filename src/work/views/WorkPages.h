// The work area's pages in the window: the work connections, a connection's ticket list or issues, a
// pinned Linear issue, and a connection's ticket list settings.
#pragma once

#include <functional>

class ConnectionsStore;
class PageRegistry;
class UserDefaults;
class WorkPinsStore;
class WorkStore;
class QWidget;
struct ListToAutomate;
struct PageContext;

// The stores the work pages read; each may be null, and a page whose store is missing is not built. All
// outlive the pages.
struct WorkPageStores
{
    ConnectionsStore *connections = nullptr;
    WorkStore *work = nullptr;
    WorkPinsStore *pins = nullptr;
    UserDefaults *defaults = nullptr;
    // Opens the sheet that makes an automation of a Jira list, over the page that asked; none leaves
    // "Automate…" without effect.
    std::function<void(const ListToAutomate &list, const PageContext &context, QWidget *page)> automate;
};

void registerWorkPages(PageRegistry &pages, WorkPageStores stores);
