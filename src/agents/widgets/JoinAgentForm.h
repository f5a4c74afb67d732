// The form that attaches the application to an agent session already running outside it: a Codex
// thread the user started in a terminal, or a session of an `opencode serve` at an address. It
// lists the sessions that can be joined and joins the chosen one through the agents store.
#pragma once

#include "agents/AgentKind.h"
#include "agents/servers/AgentServer.h"
#include "agents/store/AgentsStore.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <expected>
#include <functional>
#include <optional>

class BusySpinner;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class StyledButton;
class ThemedLabel;

class JoinAgentForm : public Sheet
{
    Q_OBJECT
public:
    using Sessions = std::expected<QList<RunningSession>, AgentServerError>;
    // The joinable Codex threads of the user's running daemon; replaceable so tests need no Codex.
    using CodexSessions = std::function<QCoro::Task<Sessions>()>;

    static constexpr auto addressSentence = "Enter the address that `opencode serve` printed, such as http://127.0.0.1:4096.";

    // `kind` is where the form starts; it moves to a joinable agent when that one cannot join.
    JoinAgentForm(AgentsStore &agents, AgentKind kind, QWidget *parent = nullptr, CodexSessions codexSessions = {});

    // Codex then opencode, each only when discovery found it.
    static QList<AgentKind> joinableKinds(const AgentsStore &agents);
    // The address of an opencode server as typed: http or https with a host, nothing else. Blanks
    // and tabs around it are forgiven; a user name or password inside it is not, since the address
    // is shown and kept as the joined session's label.
    static std::optional<QUrl> serverAddress(const QString &typed);

    AgentKind kind() const { return m_kind; }
    void setKind(AgentKind kind);
    const std::optional<QList<RunningSession>> &found() const { return m_found; }
    bool looking() const { return m_looking; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &chosen() const { return m_chosen; }
    void choose(const QString &label);
    std::optional<RunningSession> chosenSession() const;

    // Searches for sessions unless a search runs; a result whose agent, address or password no
    // longer stands is dropped.
    QCoro::Task<> find();
    void join();

    StyledButton *joinButton() const { return m_joinButton; }
    StyledButton *findButton() const { return m_findButton; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *passwordField() const { return m_password; }
    // The feedback under the search row as written, backticks and all: the failure or the note that
    // nothing runs; empty when none shows.
    QString feedbackText() const;
    QListWidget *sessionList() const { return m_list; }

signals:
    // A session was joined; the opener shows its page.
    void joined(const QUuid &sessionID);

private:
    void resetForKind();
    void installedChanged();
    void fieldsEdited();
    void refresh();
    void fillList();
    QCoro::Task<Sessions> opencodeSessions(QUrl address, QString password);

    AgentsStore &m_agents;
    CodexSessions m_codexSessions;
    QNetworkAccessManager m_network;
    AgentKind m_kind;
    std::optional<QList<RunningSession>> m_found;
    bool m_looking = false;
    std::optional<QString> m_error;
    std::optional<QString> m_chosen;
    std::optional<qsizetype> m_installedCount;

    QWidget *m_waiting;
    QLabel *m_noAgent;
    QWidget *m_form;
    QComboBox *m_kindBox;
    QWidget *m_addressLabel;
    QLineEdit *m_address;
    QWidget *m_passwordLabel;
    QLineEdit *m_password;
    QLabel *m_description;
    BusySpinner *m_spinner;
    StyledButton *m_findButton;
    ThemedLabel *m_feedback;
    QString m_feedbackText;
    QListWidget *m_list;
    StyledButton *m_joinButton;
};
