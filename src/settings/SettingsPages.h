// The pages of the settings panes. Each reads its stores afresh whenever they change and acts only
// through their operations; what a page keeps itself is the state of the view on screen.
#pragma once

#include "account/MemberInvites.h"
#include "account/Account.h"
#include "core/Async.h"
#include "core/Timetable.h"
#include "tracking/TrackedList.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsTexts.h"
#include "ui/ConfirmSheet.h"
#include "connections/widgets/TrackedRepositorySheets.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AccountStore;
class AgentsStore;
class AppStore;
class ColorTheme;
class ConnectionsStore;
class DeviceRelay;
class QComboBox;
class StyledButton;
class UserDefaults;
struct SettingsStores;

// A miniature review window in a theme's colours, once for each variant the theme has.
class ColorThemePreview : public QWidget
{
    Q_OBJECT
public:
    explicit ColorThemePreview(QWidget *parent = nullptr);
    void setTheme(const ColorTheme &theme);
    // "Light" and "Dark", "Light only" or "Dark only".
    QStringList columnLabels() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const ColorTheme *m_theme;
};

class GeneralSettings : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettings(UserDefaults &defaults, QWidget *parent = nullptr);
    QComboBox *themePicker() const { return m_theme; }
    QComboBox *appearancePicker() const { return m_appearance; }
    ColorThemePreview *preview() const { return m_preview; }
    QString explanation() const;

private:
    void refresh();

    UserDefaults &m_defaults;
    QComboBox *m_theme;
    QComboBox *m_appearance;
    ColorThemePreview *m_preview;
    FormSection *m_section;
};

class NotificationSettings : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationSettings(UserDefaults &defaults, QWidget *parent = nullptr);
    // The switches in page order, each with its stored key.
    QList<ToggleSwitch *> switches() const { return m_switches; }

private:
    QList<ToggleSwitch *> m_switches;
};

class DeviceSettings : public QWidget
{
    Q_OBJECT
public:
    DeviceSettings(DeviceRelay &relay, AccountStore &account, UserDefaults &defaults, QWidget *parent = nullptr);
    ToggleSwitch *shareSwitch() const { return m_share; }
    ToggleSwitch *remoteControlSwitch() const { return m_remote; }
    ThemedLabel *statusLabel() const { return m_status; }
    SettingsTexts::DeviceState state() const;
    // Whether the status line's relative time is kept moving, which it is only while the pane shows.
    bool redraws() const { return m_redraw->isActive(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    DeviceRelay &m_relay;
    AccountStore &m_account;
    UserDefaults &m_defaults;
    ToggleSwitch *m_share;
    ToggleSwitch *m_remote;
    ThemedLabel *m_status;
    TimetableTimer *m_redraw;
};

class AccountSettings : public QWidget
{
    Q_OBJECT
public:
    AccountSettings(AccountStore &account, AppStore &app, ConnectionsStore &connections, QWidget *parent = nullptr);
    SettingsForm *form() const { return m_form; }
    const std::optional<std::vector<SignInMethod>> &methods() const { return m_methods; }
    QCoro::Task<> loadMethods();
    // The web sign-out, which may fail; then the local one and the closing of the server's reviews.
    QCoro::Task<> signOut();

private:
    void rebuild();

    AccountStore &m_account;
    AppStore &m_app;
    ConnectionsStore &m_connections;
    SettingsForm *m_form;
    std::optional<std::vector<SignInMethod>> m_methods;
    bool m_methodsFailed = false;
    std::optional<QString> m_loadedFor;
    std::function<void(const QUrl &)> m_openPage;
};

class WorkspaceSettings : public QWidget
{
    Q_OBJECT
public:
    WorkspaceSettings(AccountStore &account, ConnectionsStore &connections, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_nameField; }
    StyledButton *renameButton() const { return m_rename; }
    ThemedLabel *messageLabel() const { return m_message; }
    ThemedLabel *roleLabel() const { return m_roleLine; }
    StyledButton *leaveButton() const { return m_leave; }
    StyledButton *deleteButton() const { return m_delete; }
    bool nameRefused() const { return m_nameRefused; }
    std::optional<WorkspaceRole> role() const { return m_role; }
    bool inWorkspace() const;
    QCoro::Task<> refresh();
    QCoro::Task<> rename();
    // The sheets, while open.
    ConfirmSheet *deleteSheet() const { return m_deleteSheet; }
    QLineEdit *deleteField() const { return m_deleteField; }
    void openLeaveSheet();
    void openDeleteSheet();

private:
    void follow();
    void showState();
    void setNameRefused(bool refused);

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    SettingsForm *m_form;
    ThemedLabel *m_notIn;
    FormSection *m_roleSection;
    ThemedLabel *m_roleLine;
    FormSection *m_nameSection;
    QWidget *m_nameEditor;
    QLineEdit *m_nameField;
    ThemedLabel *m_message;
    StyledButton *m_rename;
    ThemedLabel *m_plainName;
    FormSection *m_leaveSection;
    StyledButton *m_leave;
    FormSection *m_deleteSection;
    StyledButton *m_delete;
    std::optional<WorkspaceRole> m_role;
    bool m_nameRefused = false;
    std::optional<QString> m_shownID;
    std::optional<QString> m_shownName;
    QPointer<ConfirmSheet> m_leaveSheet;
    QPointer<ConfirmSheet> m_deleteSheet;
    QPointer<QLineEdit> m_deleteField;
};

// The user's role in the current workspace, as the web side reports it; none when it cannot say.
QCoro::Task<std::optional<WorkspaceRole>> loadWorkspaceRole(AccountStore &account);

class AgentSettings : public QWidget
{
    Q_OBJECT
public:
    using FolderChooser = std::function<void(QWidget *parent, std::function<void(std::optional<QByteArray>)> answer)>;
    explicit AgentSettings(AgentsStore &agents, QWidget *parent = nullptr);
    SettingsForm *form() const { return m_form; }

private:
    void rebuild();

    AgentsStore &m_agents;
    SettingsForm *m_form;
    FolderChooser m_choose;
};

class FolderSettings : public QWidget
{
    Q_OBJECT
public:
    FolderSettings(AppStore &app, AccountStore &account, QWidget *parent = nullptr);
    SettingsForm *form() const { return m_form; }
    StyledButton *addButton() const { return m_add; }

private:
    void rebuild();

    AppStore &m_app;
    AccountStore &m_account;
    SettingsForm *m_form;
    QPointer<StyledButton> m_add;
};

class PrivacySettings : public QWidget
{
    Q_OBJECT
public:
    explicit PrivacySettings(QWidget *parent = nullptr);
};

// The repositories the workspace tracks at each code host, with their state and a way to stop tracking
// each; a summary of how many more the user's linked accounts can read, why one may be missing, and
// the way to track more in the main window.
class RepositoriesSettings : public QWidget
{
    Q_OBJECT
public:
    RepositoriesSettings(AccountStore &account, ConnectionsStore &connections, QWidget *parent = nullptr);
    ~RepositoriesSettings() override;

    SettingsForm *form() const { return m_form; }
    const TrackedList::Readable &readable() const { return m_readable; }
    QString summary() const;
    // Refreshes the store, then asks the linked accounts what they can read.
    QCoro::Task<> reload();
    QCoro::Task<> loadReadable();
    void untrack(const UntrackChoice &choice);
    void explain();
    // Opens the track sheet over the main window, which comes to the front.
    void trackMore();
    // The sheets, while open.
    QDialog *untrackSheet() const { return m_untrackSheet; }
    QDialog *whyNotListedSheet() const { return m_whySheet; }

private:
    void rebuild();
    void followWorkspace();

    AccountStore &m_account;
    ConnectionsStore &m_connections;
    SettingsForm *m_form;
    TrackedList::Readable m_readable;
    std::optional<QString> m_workspace;
    CancellationToken m_appearance;
    QPointer<QDialog> m_untrackSheet;
    QPointer<QDialog> m_whySheet;
};

// The "Missing" chip of a folder that no longer exists, with its tooltip.
QWidget *missingChip(QWidget *parent = nullptr);
