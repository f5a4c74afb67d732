#pragma once

#include "app/AppRecords.h"
#include "app/SidebarItem.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class AccountStore;
class AgentStarter;

// Where the main window is: the selected page, the page the work settings were opened from, the latest click
// on an agent program, the member whose access is shown, each folder's chosen comparison, and the failure the
// window shows. Created once by the application store and kept for the run. Main thread only.
class SelectionStore : public QObject
{
    Q_OBJECT

public:
    explicit SelectionStore(AccountStore &account, QObject *parent = nullptr);
    ~SelectionStore() override;

    const std::optional<SidebarItem> &selection() const { return m_selection; }
    void setSelection(std::optional<SidebarItem> item);
    const std::optional<SidebarItem> &beforeWorkSettings() const { return m_beforeWorkSettings; }
    void showWorkSettings(const QString &connection);
    // Leaves the work settings page for the selection it was opened from, which may be none.
    void closeWorkSettings();
    // Starts the agent program through `agents`, which answers the page to show; only the latest click that
    // is still current when the answer comes can change the selection.
    QCoro::Task<> clickAgent(AgentKind kind, AgentStarter *agents);

    const std::optional<QString> &accessMember() const { return m_accessMember; }
    void setAccessMember(std::optional<QString> member);
    const QMap<QUrl, FolderComparison> &comparisons() const { return m_comparisons; }
    void setComparison(const QUrl &folder, FolderComparison comparison);

    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

signals:
    // Every setting of the selection, changed or not, before selectionChanged.
    void selectionSet();
    void selectionChanged();
    void beforeWorkSettingsChanged();
    void accessMemberChanged();
    void comparisonsChanged();
    void errorMessageChanged();

private:
    void setBeforeWorkSettings(std::optional<SidebarItem> item);

    AccountStore &m_account;
    std::optional<SidebarItem> m_selection;
    std::optional<SidebarItem> m_beforeWorkSettings;
    QUuid m_agentClick = QUuid::createUuid();
    std::optional<QString> m_accessMember;
    QMap<QUrl, FolderComparison> m_comparisons;
    std::optional<QString> m_errorMessage;
};
