// Small views of an agent session at a glance: the dot that tells whether the agent waits for the
// user, is idle or works, and the sidebar line of one agent session.
#pragma once

#include "agents/AgentKind.h"
#include "ui/ColorTheme.h"
#include "ui/Theming.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AgentConversation;
class QHBoxLayout;
class AgentSession;
class ElidedLabel;

class AgentStatusDot : public QWidget
{
    Q_OBJECT
public:
    struct Status {
        QString label;
        ChromeRole dot;
        ChromeRole text;
        bool operator==(const Status &) const = default;
    };

    // A pending request wins over the activity; none while the agent is starting or has ended.
    static std::optional<Status> status(const AgentConversation &conversation);

    AgentStatusDot(const AgentConversation &conversation, bool showsLabel, QWidget *parent = nullptr);

    const std::optional<Status> &shownStatus() const { return m_status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<const AgentConversation> m_conversation;
    bool m_showsLabel;
    std::optional<Status> m_status;
};

// Lays out `row` as the agent's mark beside two lines, the second being `second`, and returns the
// first line for the caller to fill. The row keeps its lines' height, so a sidebar row centres it.
QHBoxLayout *layOutAgentLines(QWidget *row, AgentKind kind, QWidget *second);

// The folder's name with the session's state beside it, above the title or the agent's name.
class AgentRow : public QWidget
{
    Q_OBJECT
public:
    explicit AgentRow(AgentSession &session, QWidget *parent = nullptr);

    QString folderText() const;
    QString titleText() const;
    bool endedChipShown() const;
    AgentStatusDot *statusDot() const { return m_dot; }

private:
    void follow();

    QPointer<AgentSession> m_session;
    ElidedLabel *m_folder;
    ElidedLabel *m_title;
    QWidget *m_ended;
    AgentStatusDot *m_dot;
};
