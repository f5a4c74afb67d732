/*
 * Keeps the state of one agent run beside its conversation. A session is running from
 * construction, and both stop and finish go through end, which leaves that state once and for
 * good.
 */
#include "agents/AgentSession.h"

#include <QFile>

AgentSession::AgentSession(AgentKind kind, QByteArray folder, std::optional<AgentJoin> joined, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_kind(kind)
    , m_folder(std::move(folder))
    , m_joined(std::move(joined))
    , m_conversation(new AgentConversation(this))
{
}

QString AgentSession::folderName() const
{
    // "/work/src//" gives "src" and a bare "src" stays as it is. The size check keeps "/" from
    // being cut to nothing.
    QByteArrayView path(m_folder);
    // A trailing slash names the same folder.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView last = slash < 0 || path.size() == 1 ? path : path.sliced(slash + 1);
    return QFile::decodeName(last.toByteArray());
}

void AgentSession::setTitle(QString title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    emit titleChanged();
}

void AgentSession::stop()
{
    end(std::nullopt);
}

void AgentSession::finish(std::optional<int> exitStatus)
{
    end(exitStatus);
}

void AgentSession::end(std::optional<int> exitStatus)
{
    // The first end wins: after stop, a finish with status 0 leaves the exit status unset.
    if (!m_state.running)
        return;
    m_state = State{.running = false, .exitStatus = exitStatus};
    // A turn that was under way ends with the session, so its end-of-turn work and notice still run.
    m_conversation->setActivity(AgentConversation::Activity::ended);
    m_conversation->setRequests({});
    // Emitted last, so listeners find the state and the conversation already updated.
    emit stateChanged();
}

#include "moc_AgentSession.cpp"
