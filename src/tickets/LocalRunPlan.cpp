#include "tickets/LocalRunPlan.h"

#include "core/Blanks.h"
#include "core/DirectionControls.h"
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

QString runsMessage()
{
    return QStringLiteral("Give 1 to %1 runs, each with a worktree and its commands.").arg(LocalRunPlan::maxRuns);
}

QString commandsMessage()
{
    return QStringLiteral("Give each worktree 1 to %1 commands, each on one line.").arg(LocalRunPlan::maxCommands);
}

QString directionMessage()
{
    return QStringLiteral("Write the commands without Unicode direction controls (U+202A to U+202E, U+2066 to U+2069, "
                          "U+200E, U+200F and U+061C): they make the approval show a different command than the one "
                          "that runs.");
}

QString worktreesMessage(const QList<TicketWorktree> &worktrees)
{
    QStringList paths;
    for (const TicketWorktree &worktree : worktrees)
        paths.append(worktree.path);
    return QStringLiteral("Name worktrees of the ticket by their absolute paths: ")
           + (paths.isEmpty() ? QStringLiteral("the ticket has none yet.") : paths.join(QStringLiteral(", ")));
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// A command the shell gets as one line: every control that would end the line, or the C string
// that carries it, is refused rather than removed, so the agent learns what it sent.
bool isOneLine(const QString &command)
{
    if (command.isEmpty() || graphemeCount(command) > LocalRunPlan::maxCommandLength)
        return false;
    // Every line break is one UTF-16 unit, and so is U+0000.
    for (const QChar c : command) {
        if (c.isNull() || isLineBreak(c))
            return false;
    }
    return true;
}

std::optional<QStringList> commandsOf(const QJsonValue &value)
{
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray();
    if (list.isEmpty() || list.size() > LocalRunPlan::maxCommands)
        return std::nullopt;
    QStringList commands;
    for (const QJsonValue &item : list) {
        const QString command = trimmedOfHorizontalSpace(item.isString() ? item.toString() : QString());
        if (!isOneLine(command))
            return std::nullopt;
        commands.append(command);
    }
    return commands;
}

} // namespace

std::expected<QList<LocalRunPlan>, LocalRunPlan::InputError> LocalRunPlan::plans(const QJsonValue &runs,
                                                                                 const QList<TicketWorktree> &worktrees)
{
    const QJsonArray entries = runs.isArray() ? runs.toArray() : QJsonArray();
    if (entries.isEmpty() || entries.size() > maxRuns)
        return std::unexpected(InputError{runsMessage()});
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            return std::unexpected(InputError{runsMessage()});
    }

    QList<LocalRunPlan> plans;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // Taken as written: a path with a blank before it or a "~" names no worktree, so the agent
        // is told the real paths rather than having its text guessed at.
        const QJsonValue named = entry.value(QStringLiteral("worktree"));
        const QString wanted = TicketWorktrees::standardized(named.isString() ? named.toString() : QString());
        const TicketWorktree *match = nullptr;
        for (const TicketWorktree &worktree : worktrees) {
            if (TicketWorktrees::standardized(worktree.path) == wanted) {
                match = &worktree;
                break;
            }
        }
        if (!match)
            return std::unexpected(InputError{worktreesMessage(worktrees)});
        for (const LocalRunPlan &earlier : std::as_const(plans)) {
            if (earlier.worktree == match->path)
                return std::unexpected(InputError{QStringLiteral("Name each worktree once.")});
        }

        const std::optional<QStringList> commands = commandsOf(entry.value(QStringLiteral("commands")));
        if (!commands)
            return std::unexpected(InputError{commandsMessage()});
        // The developer approves what the card shows; a direction control would show them another command.
        if (std::ranges::any_of(*commands, [](const QString &command) { return hasDirectionControl(command); })
            || hasDirectionControl(match->path))
            return std::unexpected(InputError{directionMessage()});

        std::optional<QUrl> url;
        const QJsonValue address = entry.value(QStringLiteral("url"));
        if (address.isString() && !trimmedOfHorizontalSpace(address.toString()).isEmpty()) {
            url = localAddress(address.toString());
            if (!url)
                return std::unexpected(InputError{
                    QStringLiteral("Give the address on this computer, such as http://localhost:5173, or leave it out.")});
        }

        plans.append(LocalRunPlan{QFileInfo(TicketWorktrees::standardized(match->repository)).fileName(), match->path,
                                  *commands, url});
    }
    return plans;
}

std::optional<QUrl> LocalRunPlan::localAddress(const QString &text)
{
    const QUrl url(trimmedOfHorizontalSpace(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // An IPv6 host comes without its brackets.
    const QString host = url.host().toLower();
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1"))
        return std::nullopt;
    // A user name would show in the link and reach the server; a local run has no use for one.
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

QString LocalRunPlan::summary() const
{
    QStringList lines{repository, Paths::abbreviatedPath(worktree)};
    for (const QString &command : commands)
        lines.append(QStringLiteral("$ ") + command);
    if (url)
        lines.append(QStringLiteral("Opens ") + url->toString());
    return lines.join(QLatin1Char('\n'));
}
