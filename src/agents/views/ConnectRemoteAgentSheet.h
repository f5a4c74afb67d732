// The sheet that adds a remote agent: the user describes a machine reachable over SSH, asks it
// which agent programs it has, picks one and connects. Nothing is stored before Connect succeeds;
// the agents store checks and saves the record, and the window then shows the agent's page.
#pragma once

#include "agents/AgentDiscovery.h"
#include "agents/RemoteAgent.h"
#include "core/Async.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

class AgentsStore;
class BusySpinner;
class QComboBox;
class QLineEdit;
class QWidget;
class StyledButton;
class ThemedLabel;

class ConnectRemoteAgentSheet : public Sheet
{
    Q_OBJECT
public:
    // Asks the machine of a record which agents it has; replaceable so tests choose the ssh client.
    using Discover = std::function<QCoro::Task<std::expected<AgentPaths, AgentServerError>>(RemoteAgent, CancellationToken)>;

    static constexpr auto noAgentSentence =
        "No supported agent was found on this machine. Install Claude Code, Codex, opencode, Gemini CLI, Hermes, or "
        "Droid, then search again.";

    explicit ConnectRemoteAgentSheet(AgentsStore &agents, QWidget *parent = nullptr, Discover discover = {});
    // Cancels a lookup that still runs.
    ~ConnectRemoteAgentSheet() override;

    const RemoteAgent &draft() const { return m_draft; }
    const std::optional<AgentPaths> &found() const { return m_found; }
    bool looking() const { return m_looking; }
    const std::optional<QString> &error() const { return m_error; }

    QLineEdit *hostField() const { return m_host; }
    QLineEdit *userField() const { return m_user; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *identityField() const { return m_identity; }
    QLineEdit *folderField() const { return m_folder; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *agentPicker() const { return m_picker; }
    StyledButton *findButton() const { return m_findButton; }
    StyledButton *connectButton() const { return m_connectButton; }
    ThemedLabel *errorLabel() const { return m_errorLabel; }

    // Trims the host, user and port in their fields, then asks the machine for its agents.
    QCoro::Task<> find();
    // Saves the record with the chosen agent's program and asks for its page; the sheet stays
    // open with the store's sentence when saving fails.
    void connectAgent();
    // However the sheet closes, its lookup is cancelled and its outcome reaches nothing.
    void done(int result) override;

signals:
    // The agent was saved; the window shows its page.
    void connected(const QUuid &id);

private:
    QLineEdit *addField(const QString &label, const QString &placeholder, const QString &text);
    void addressEdited();
    void refresh();

    AgentsStore &m_agents;
    Discover m_discover;
    RemoteAgent m_draft;
    std::optional<AgentPaths> m_found;
    bool m_looking = false;
    std::optional<QString> m_error;
    // The running lookup's; cancelled when another starts or the sheet goes.
    CancellationToken m_lookup;

    QWidget *m_form;
    class QFormLayout *m_fields;
    QLineEdit *m_host;
    QLineEdit *m_user;
    QLineEdit *m_port;
    QLineEdit *m_identity;
    QLineEdit *m_folder;
    QLineEdit *m_name;
    StyledButton *m_findButton;
    BusySpinner *m_spinner;
    QWidget *m_pickerRow;
    QComboBox *m_picker;
    ThemedLabel *m_nothingFound;
    ThemedLabel *m_errorLabel;
    StyledButton *m_cancelButton;
    StyledButton *m_connectButton;
};
