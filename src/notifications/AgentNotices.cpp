/*
 * Turns the state of a conversation or chain into the words of a notice and hands them to
 * Notifications. The announce functions choose target and title; a request becomes a waiting
 * notice at once, and otherwise the newest agent text goes through turnEndBody, which may decide
 * that nothing is due. Chains take their own path through chainEndBody. Nothing is kept between
 * calls, so each result depends on the arguments alone.
 */
#include "notifications/AgentNotices.h"

#include "core/Blanks.h"
#include "notifications/Notifications.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace AgentNotices {

namespace {

// Counted in graphemes, with the ellipsis included.
constexpr qsizetype longestLine = 160;

// The result is a view into the caller's text, so that text must outlive it. A line of spaces
// counts as non-empty.
QStringView firstNonEmptyLine(QStringView text)
{
    qsizetype start = 0;
    // The index runs one past the end so that a last line without a break is closed too. For
    // "\n\nDone", start moves to 2 and the step at index 6 returns the four characters from there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            return text.sliced(start, i - start);
        start = i + 1;
    }
    return {};
}

// Counts user-perceived characters, so an emoji or an accented letter is never cut in half.
QString shortened(QStringView line)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.toString());
    qsizetype count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        // The cut is remembered one grapheme early to leave room for the ellipsis, but used only
        // once the line proves too long: 160 graphemes come back whole, while 161 become 159 plus
        // the ellipsis.
        if (count == longestLine - 1)
            cut = graphemes.position();
        if (count > longestLine)
            return line.first(cut).toString() + QChar(0x2026);
    }
    return line.toString();
}

QString requestBody(const AgentConversation::Request &request)
{
    return QStringLiteral("Waits for you: ") + request.title;
}

} // namespace

QString lastAgentText(const QList<AgentConversation::Message> &messages, Asides asides)
{
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (message->role != AgentConversation::Message::Role::agent)
            continue;
        if (message->aside && asides == Asides::skip)
            continue;
        // The search stops here even when this text is empty; turnEndBody then falls back to its
        // plain sentence.
        return message->text;
    }
    return {};
}

std::optional<QString> turnEndBody(const AgentConversation &conversation, const QString &agentName,
                                   const QString &lastAgentText)
{
    // Tested before the activity, because a pending request is announced as a waiting notice and
    // the turn must not count as finished too.
    if (!conversation.requests().isEmpty())
        return std::nullopt;
    switch (conversation.activity()) {
    case AgentConversation::Activity::ended:
        if (const auto &error = conversation.error())
            return agentName + QStringLiteral(" stopped: ") + *error;
        return std::nullopt;
    case AgentConversation::Activity::idle: {
        const QStringView line = firstNonEmptyLine(lastAgentText);
        if (line.isEmpty())
            return agentName + QStringLiteral(" finished its turn.");
        return QStringLiteral("Finished: ") + shortened(line);
    }
    case AgentConversation::Activity::starting:
    case AgentConversation::Activity::working:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

void announceAgentNotice(Notifications *notifications, const AgentSession &session,
                         const AgentConversation &conversation,
                         const std::optional<AgentConversation::Request> &request)
{
    if (!notifications)
        return;
    const NoticeTarget target = NoticeTarget::agent(session.id);
    const QString agentName = agentKindDisplayName(session.kind);
    // cleanPath drops a trailing slash, without which fileName would be empty: "/work/app/" gives
    // "app".
    const QString title = agentName + QStringLiteral(" in ") + QFileInfo(QDir::cleanPath(session.folder)).fileName();
    if (request) {
        notifications->post(NoticeKind::waiting, target, title, requestBody(*request));
        return;
    }
    const QString text = lastAgentText(conversation.messages(), Asides::count);
    if (const auto body = turnEndBody(conversation, agentName, text))
        notifications->post(NoticeKind::turnEnded, target, title, *body);
}

void announceTicketNotice(Notifications *notifications, const TicketSession &session,
                          const AgentConversation &conversation,
                          const std::optional<AgentConversation::Request> &request)
{
    if (!notifications)
        return;
    const NoticeTarget target = NoticeTarget::ticket(session.connection, session.key);
    const QString title = session.key + QStringLiteral(" · ") + session.title;
    if (request) {
        notifications->post(NoticeKind::waiting, target, title, requestBody(*request));
        return;
    }
    // Placed after the request branch, so a running chain silences the ends of turns but not a
    // question to the user.
    if (session.chainRunning)
        return;
    const QString text = lastAgentText(conversation.messages(), Asides::skip);
    if (const auto body = turnEndBody(conversation, session.agentName, text))
        notifications->post(NoticeKind::turnEnded, target, title, *body);
}

std::optional<QString> chainEndBody(const QStringList &stepTitles, const QList<StepStatus> &statuses)
{
    // Titles and statuses are matched by index, and the shorter list bounds the loop so that
    // neither is read past its end.
    const qsizetype paired = std::min(stepTitles.size(), statuses.size());
    for (qsizetype i = 0; i < paired; ++i) {
        // The first failure in slot order decides the body, whatever the other steps did: done,
        // failed, skipped reports the second step.
        if (statuses[i].state == StepStatus::State::failed)
            return stepTitles[i] + QStringLiteral(" failed: ") + statuses[i].reason;
    }
    const bool allDone = std::ranges::all_of(
        statuses, [](const StepStatus &status) { return status.state == StepStatus::State::done; });
    if (!allDone)
        return std::nullopt;
    return QStringLiteral("All %1 steps ran.").arg(stepTitles.size());
}

void announceChainEnd(Notifications *notifications, const QString &connection, const QString &key,
                      const QStringList &stepTitles, const QList<StepStatus> &statuses)
{
    if (!notifications)
        return;
    if (const auto body = chainEndBody(stepTitles, statuses))
        notifications->post(NoticeKind::chainEnded, NoticeTarget::ticket(connection, key),
                            key + QStringLiteral(" · The chain ended"), *body);
}

} // namespace AgentNotices
