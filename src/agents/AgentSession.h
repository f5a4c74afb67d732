// One run of an agent program in a folder of this computer: its transcript and whether it still
// runs. Whatever launches the agent registers the session with the agents store and finishes it
// when the program exits.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentKind.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// Set on a session that joined an agent already running elsewhere instead of starting one.
struct AgentJoin {
    enum class Kind {
        codex,
        opencode,
    };
    Kind kind = Kind::codex;
    // Codex's thread identifier; opencode's server address, a blank and its session identifier.
    QString label;

    bool operator==(const AgentJoin &) const = default;
};

class AgentSession : public QObject
{
    Q_OBJECT
public:
    struct State {
        bool running = true;
        // The program's status when it exited by itself; none when stopped or killed by a signal.
        std::optional<int> exitStatus;

        bool operator==(const State &) const = default;
    };

    // `folder` is the working folder as the file system's bytes.
    AgentSession(AgentKind kind, QByteArray folder, std::optional<AgentJoin> joined = std::nullopt,
                 QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    AgentKind kind() const { return m_kind; }
    const QByteArray &folder() const { return m_folder; }
    // The folder's last component, for showing.
    QString folderName() const;
    const std::optional<AgentJoin> &joined() const { return m_joined; }
    const State &state() const { return m_state; }
    bool isRunning() const { return m_state.running; }
    AgentConversation &conversation() { return *m_conversation; }
    const AgentConversation &conversation() const { return *m_conversation; }
    // What the terminal's program last named itself; empty when it never did.
    const QString &title() const { return m_title; }
    void setTitle(QString title);

    // Ends a running session without an exit status; an ended one stays as it is.
    void stop();
    // The agent's program exited by itself. Nothing leaves the ended state, so a report after a stop
    // changes nothing.
    void finish(std::optional<int> exitStatus);

signals:
    void stateChanged();
    void titleChanged();

private:
    void end(std::optional<int> exitStatus);

    QUuid m_id;
    AgentKind m_kind;
    QByteArray m_folder;
    std::optional<AgentJoin> m_joined;
    AgentConversation *m_conversation;
    State m_state;
    QString m_title;
};
