// Reading back what Claude Code wrote of an earlier session, so a restored ticket session shows
// its conversation again. Both functions read the disk and run off the main thread.
#pragma once

#include "agents/AgentConversation.h"

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The newest "<session>.jsonl" in the project folders of ~/.claude and of $CLAUDE_CONFIG_DIR
// (looked up in `environment`), or none. A session identifier that is not 1 to 64 letters, digits
// and hyphens reads nothing: it must never lead the search out of those folders.
std::optional<QString> findClaudeTranscript(const QString &session, const QMap<QString, QString> &environment);

// The person's and the agent's messages of a transcript, in the file's order. Lines are read one
// by one: a damaged, side-chain or meta line is skipped and never costs the others.
QList<AgentConversation::Message> readClaudeTranscript(QByteArrayView bytes);
