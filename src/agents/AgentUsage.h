// How much of the user's rate limits with Claude Code and Codex is used: windows of a
// limit over a period with the share used and when it resets, read from the agents' reports.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct AgentUsage {
    struct Window {
        // The window's key in the report: "five_hour", "seven_day", "primary" or "secondary".
        QString id;
        qint64 minutes = 0;
        // Whole percent, not clamped: a limit can be overrun.
        qint64 percent = 0;
        QDateTime resetsAt;

        bool operator==(const Window &) const = default;
    };

    // One report on its way from an agent driver to the agents store.
    struct Report {
        enum class Kind {
            // `windows` already read from a Claude Code message.
            claude,
            // `rateLimits` from Codex's answer to a rate-limits read; replaces what was kept.
            codexRead,
            // `rateLimits` from a Codex update notification; merged into what was kept.
            codexUpdate,
        };

        Kind kind = Kind::claude;
        QList<Window> windows;
        QJsonObject rateLimits;
    };

    QList<Window> windows;
    QDateTime updated;

    bool operator==(const AgentUsage &) const = default;

    // The windows of one Claude Code "rate_limit_event" message: five hours, then seven days.
    static QList<Window> parseClaude(const QJsonObject &message);
    // The windows of a Codex rate-limits object: primary, then secondary.
    static QList<Window> parseCodex(const QJsonObject &rateLimits);
    // Codex updates carry only what changed; null members keep the cached value.
    static QJsonObject mergeCodex(const QJsonObject &cached, const QJsonObject &update);
    // The fullest window that has not reset by `now`; the first one on a tie.
    static std::optional<Window> currentWindow(const AgentUsage &usage, const QDateTime &now);
};
