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

    // What Claude Code's "result" message says the session used. With an API key Claude Code
    // reports no rate-limit windows, and this is all there is to show.
    struct Spend {
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
        // Tokens read from and written to the prompt cache, on top of `inputTokens`.
        qint64 cacheReadTokens = 0;
        qint64 cacheWriteTokens = 0;
        std::optional<double> costUSD = std::nullopt;

        bool operator==(const Spend &) const = default;
    };

    // One report on its way from an agent driver to the agents store.
    struct Report {
        enum class Kind {
            // `windows` already read from a Claude Code message.
            claude,
            // `spend` read from a Claude Code result; the windows kept stay.
            claudeSpend,
            // `rateLimits` from Codex's answer to a rate-limits read; replaces what was kept.
            codexRead,
            // `rateLimits` from a Codex update notification; merged into what was kept.
            codexUpdate,
        };

        Kind kind = Kind::claude;
        QList<Window> windows;
        QJsonObject rateLimits;
        Spend spend = {};
    };

    QList<Window> windows;
    QDateTime updated;
    // The last spend reported, when one was.
    std::optional<Spend> spend = std::nullopt;

    bool operator==(const AgentUsage &) const = default;

    // The windows of one Claude Code "rate_limit_event" message: five hours, then seven days.
    static QList<Window> parseClaude(const QJsonObject &message);
    // The spend of a Claude Code "result" message: its "usage" and "total_cost_usd"; none when
    // it carries neither.
    static std::optional<Spend> parseClaudeResult(const QJsonObject &message);
    // The windows of a Codex rate-limits object: primary, then secondary.
    static QList<Window> parseCodex(const QJsonObject &rateLimits);
    // Codex updates carry only what changed; null members keep the cached value.
    static QJsonObject mergeCodex(const QJsonObject &cached, const QJsonObject &update);
    // The fullest window that has not reset by `now`; the first one on a tie.
    static std::optional<Window> currentWindow(const AgentUsage &usage, const QDateTime &now);
};
