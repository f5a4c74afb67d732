// What the sources of search everywhere read and act through: the application's stores, and the
// window's few operations that are not a store's. Plain references; the stores outlive the palette.
#pragma once

#include <functional>

class AccountStore;
class AgentsStore;
class TicketTabs;
class AppNavigation;
class AppStore;
class ConnectionsStore;
class KnowledgePinsStore;
class UserDefaults;
class VaultStore;
class WorkPinsStore;
class WorkStore;

struct SearchStores
{
    AppNavigation &navigation;
    AppStore &app;
    AccountStore &account;
    ConnectionsStore &connections;
    AgentsStore &agents;
    TicketTabs &tabs;
    WorkStore &work;
    WorkPinsStore &pins;
    // The layout, theme and appearance settings that the actions change.
    UserDefaults &defaults;
    // Brings the settings window forward; without it there is no "Settings…" action.
    std::function<void()> openSettings;
    // The pinned knowledge pages and the vaults on this computer; none gives no such results.
    KnowledgePinsStore *knowledgePins = nullptr;
    VaultStore *vaults = nullptr;
};
