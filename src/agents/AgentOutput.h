// Reading what a headless agent prints: its messages and tool uses as progress, and its
// final answer. Each agent program has a JSON line format of its own; Hermes prints text.
#pragma once

#include "agents/AgentKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace AgentCommand {

struct Line {
    enum class Kind {
        message,
        tool,
    };

    Kind kind = Kind::message;
    QString text;

    bool operator==(const Line &) const = default;
};

struct ParsedOutput {
    // One flattened text per event, for display.
    QStringList texts;
    // The same events, in the same order, with their text whole.
    QList<Line> lines;
    std::optional<QString> answer;

    bool operator==(const ParsedOutput &) const = default;
};

// Reads any number of output lines; what is not a JSON object it understands is skipped.
ParsedOutput parse(QStringView output);

struct GeminiChunk {
    QString readNow;
    QString holdBack;

    bool operator==(const GeminiChunk &) const = default;
};

// Gemini CLI streams one answer as many "message" events; the trailing ones are held
// back until something else follows, so that one answer becomes one message.
GeminiChunk splitGeminiChunk(const QString &text);

// The texts shown while the agent runs: none for Hermes, Codex commands with the folder
// they ran in, and long texts shortened in the middle.
QStringList progressTexts(AgentKind kind, const QStringList &texts, const QString &folder);

// The output that one run keeps back from one delivery to the next.
struct Held {
    QString text;
};

using ProgressCallback = std::function<void(const QStringList &texts, const QList<Line> &lines)>;

// Reads one delivery of the runner and reports its progress, when there is any.
void handleProgress(const QString &delivery, AgentKind kind, const QString &folder, Held &held,
                    const ProgressCallback &progress);

} // namespace AgentCommand
