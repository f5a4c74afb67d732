// What a screen reader reads of a transcript, whose messages are painted rather than widgets: a list
// with one item per message, read as who said it and then what, and a text of the messages one a
// line, at whose end what arrives is announced as inserted text, as a log's new lines are.
#pragma once

#include <QString>

class TranscriptRows;

namespace TranscriptAccessible {

// Makes the factory known to Qt's accessibility; called by every transcript, it installs once.
void install();

// Tells the reader that the transcript's text changed from `position` on, where `before` stood and
// `after` stands now: new text at the end is announced as inserted.
void announceChange(TranscriptRows *rows, int position, const QString &before, const QString &after);

// Tells the reader that the transcript's messages were added or removed.
void announceMessagesChanged(TranscriptRows *rows);

} // namespace TranscriptAccessible
