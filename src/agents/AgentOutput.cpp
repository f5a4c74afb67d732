/*
 * Turns what an agent prints into progress texts, typed lines and a final answer. handleProgress
 * strips control sequences, puts held-back text in front of the new delivery and hands the result
 * to parse, which feeds each line that is a JSON object to a Reader. The Reader lives for one
 * parse call and settles the answer in finish, so Held is the only state carried between
 * deliveries. For Gemini, splitGeminiChunk first decides how much may be read now.
 */
#include "agents/AgentOutput.h"

#include "core/Blanks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace AgentCommand {

namespace {

constexpr qsizetype longestShownText = 300;
constexpr qsizetype shownHead = 200;
constexpr qsizetype shownTail = 100;

// JSON numbers arrive as doubles: 3.0 gives 3, while 3.5 or a string gives none. The bound lies
// just under 2^53, up to which a double holds every integer exactly, and it also keeps the cast
// within range.
std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString exitMarker(qint64 status)
{
    return QStringLiteral(" [exit ") + QString::number(status) + QLatin1Char(']');
}

// Reader::read and splitGeminiChunk share this test, so both agree on which events belong to one
// streamed answer.
bool isGeminiAnswerPiece(const QJsonObject &object)
{
    return object.value(QLatin1String("type")).toString() == QLatin1String("message")
           && object.value(QLatin1String("role")).toString() == QLatin1String("assistant")
           && object.value(QLatin1String("content")).isString();
}

// Plain text, a cut-off object and a valid JSON array all give none, which is how parse passes
// over lines that are no events.
std::optional<QJsonObject> jsonObjectLine(QStringView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Codex reports each command wrapped in the user's shell; the wrapper says nothing.
QString codexCommandText(const QJsonObject &item)
{
    // Anchored at the start, so a shell call later in the command stays. "/bin/zsh -lc 'ls -l'"
    // becomes "'ls -l'", with its quotes kept.
    static const QRegularExpression shellWrapper(QStringLiteral("^/bin/(z|ba)?sh -lc "));
    QString command = item.value(QLatin1String("command")).toString();
    command.remove(shellWrapper);
    return command;
}

// Collects the events of one output in order. Each event shown adds one entry to both texts and
// lines, and the two must grow together because appendToLast changes the last entry of each.
class Reader
{
public:
    void read(const QJsonObject &event);
    ParsedOutput finish();

private:
    void addMessage(const QString &text);
    void addToolUse(const QJsonValue &name, const QJsonValue &input);
    void appendToLast(const QString &marker);
    void flushPendingAnswer();
    void readOpencodeTool(const QJsonObject &part);
    void readCodexCompleted(const QJsonObject &item);

    ParsedOutput m_parsed;
    // Gemini pieces not yet shown as a message; emptied by every flush.
    QString m_pendingAnswer;
    // The same pieces over the whole output, never emptied, since a tool use between them flushes
    // the pending text but does not end the answer.
    QString m_wholeAnswer;
    QStringList m_textParts;
    // An answer the agent stated outright; a later one replaces it.
    std::optional<QString> m_answer;
};

void Reader::addMessage(const QString &text)
{
    // The display text becomes a single line: runs of line breaks turn into one blank and those at
    // the ends vanish, so "a\n\nb" is shown as "a b".
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    // A text of nothing but line breaks leaves both lists untouched.
    if (pieces.isEmpty())
        return;
    m_parsed.texts.append(pieces.join(QLatin1Char(' ')));
    // The typed line keeps its inner line breaks and loses only those at either end.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isLineBreak(text.at(start)))
        ++start;
    while (end > start && isLineBreak(text.at(end - 1)))
        --end;
    m_parsed.lines.append(Line{Line::Kind::message, text.mid(start, end - start)});
}

void Reader::addToolUse(const QJsonValue &name, const QJsonValue &input)
{
    QStringList parts{name.isString() ? name.toString() : QStringLiteral("Tool")};
    const QJsonObject arguments = input.toObject();
    // Arguments follow the order of this list, not that of the JSON, and those that are missing or
    // not strings are skipped. "Grep" with a path "src" and a pattern "foo" reads "Grep foo src".
    for (const char *key : {"command", "file_path", "filePath", "pattern", "path", "dir_path", "glob"}) {
        const QJsonValue value = arguments.value(QLatin1String(key));
        if (value.isString())
            parts.append(value.toString());
    }
    const QString text = parts.join(QLatin1Char(' '));
    m_parsed.texts.append(text);
    m_parsed.lines.append(Line{Line::Kind::tool, text});
}

// Needs at least one entry in both lists. readOpencodeTool meets this by calling addToolUse first,
// which always appends.
void Reader::appendToLast(const QString &marker)
{
    m_parsed.texts.last().append(marker);
    m_parsed.lines.last().text.append(marker);
}

void Reader::flushPendingAnswer()
{
    if (!m_pendingAnswer.isEmpty())
        addMessage(std::exchange(m_pendingAnswer, QString()));
}

void Reader::readOpencodeTool(const QJsonObject &part)
{
    const QJsonObject state = part.value(QLatin1String("state")).toObject();
    addToolUse(part.value(QLatin1String("tool")), state.value(QLatin1String("input")));
    const std::optional<qint64> exit =
        integerValue(state.value(QLatin1String("metadata")).toObject().value(QLatin1String("exit")));
    // An error shows its exit status when there is one, even 0, and " [error]" otherwise. Without
    // an error only a status other than 0 is marked, so a command that completed with 1 ends in "
    // [exit 1]".
    if (state.value(QLatin1String("status")).toString() == QLatin1String("error"))
        appendToLast(exit ? exitMarker(*exit) : QStringLiteral(" [error]"));
    else if (exit && *exit != 0)
        appendToLast(exitMarker(*exit));
}

void Reader::readCodexCompleted(const QJsonObject &item)
{
    const QString itemType = item.value(QLatin1String("type")).toString();
    if (itemType == QLatin1String("command_execution")) {
        const std::optional<qint64> exit = integerValue(item.value(QLatin1String("exit_code")));
        // The command was already shown by its "item.started" event, so success adds nothing here.
        // A failure adds a second entry such as "$ make [exit 2]".
        if (exit && *exit != 0) {
            const QString text = QStringLiteral("$ ") + codexCommandText(item) + exitMarker(*exit);
            m_parsed.texts.append(text);
            m_parsed.lines.append(Line{Line::Kind::tool, text});
        }
    } else if (itemType == QLatin1String("agent_message")) {
        const QJsonValue text = item.value(QLatin1String("text"));
        if (text.isString()) {
            addMessage(text.toString());
            // Every completed message overwrites the one before, which leaves the last as the
            // answer.
            m_answer = text.toString();
        }
    }
}

void Reader::read(const QJsonObject &event)
{
    // Anything but another piece ends the streamed message, even an event without a type. Flushing
    // before the event is handled keeps the answer text ahead of the tool use that followed it.
    if (!isGeminiAnswerPiece(event))
        flushPendingAnswer();
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    if (!typeValue.isString())
        return;
    const QString type = typeValue.toString();

    if (type == QLatin1String("assistant")) {
        const QJsonArray content = event.value(QLatin1String("message")).toObject().value(QLatin1String("content")).toArray();
        for (const QJsonValue &element : content) {
            const QJsonObject object = element.toObject();
            const QJsonValue text = object.value(QLatin1String("text"));
            // A string text takes precedence over a name; an element with neither is skipped.
            if (text.isString())
                addMessage(text.toString());
            else if (object.contains(QLatin1String("name")))
                addToolUse(object.value(QLatin1String("name")), object.value(QLatin1String("input")));
        }
    } else if (type == QLatin1String("result")) {
        const QJsonValue result = event.value(QLatin1String("result"));
        // Sets the answer without adding a progress entry. A result that is not a string leaves an
        // earlier answer in place, unlike "completion" below, which clears it.
        if (result.isString())
            m_answer = result.toString();
    } else if (type == QLatin1String("message")) {
        if (event.value(QLatin1String("role")).toString() != QLatin1String("assistant"))
            return;
        const QJsonValue content = event.value(QLatin1String("content"));
        const QJsonValue text = event.value(QLatin1String("text"));
        if (content.isString()) {
            // Pieces are joined without a separator, as they may break in the middle of a word.
            m_pendingAnswer += content.toString();
            m_wholeAnswer += content.toString();
        } else if (text.isString()) {
            addMessage(text.toString());
        }
    } else if (type == QLatin1String("tool_use")) {
        // The "part" member tells opencode's form of this event from the one that carries
        // "tool_name" and "parameters" at the top level.
        if (event.contains(QLatin1String("part")))
            readOpencodeTool(event.value(QLatin1String("part")).toObject());
        else
            addToolUse(event.value(QLatin1String("tool_name")), event.value(QLatin1String("parameters")));
    } else if (type == QLatin1String("text")) {
        const QJsonValue text = event.value(QLatin1String("part")).toObject().value(QLatin1String("text"));
        if (text.isString()) {
            addMessage(text.toString());
            // Kept apart from the progress entries because finish joins these parts, with their
            // line breaks, into the answer.
            m_textParts.append(text.toString());
        }
    } else if (type == QLatin1String("tool_call")) {
        addToolUse(event.value(QLatin1String("toolName")), event.value(QLatin1String("parameters")));
    } else if (type == QLatin1String("completion")) {
        const QJsonValue finalText = event.value(QLatin1String("finalText"));
        m_answer = finalText.isString() ? std::optional<QString>(finalText.toString()) : std::nullopt;
    } else if (type == QLatin1String("item.started")) {
        const QJsonObject item = event.value(QLatin1String("item")).toObject();
        if (item.value(QLatin1String("type")).toString() == QLatin1String("command_execution")) {
            const QString text = QStringLiteral("$ ") + codexCommandText(item);
            m_parsed.texts.append(text);
            m_parsed.lines.append(Line{Line::Kind::tool, text});
        }
    } else if (type == QLatin1String("item.completed")) {
        readCodexCompleted(event.value(QLatin1String("item")).toObject());
    } else if (type == QLatin1String("error")) {
        const QJsonValue message = event.value(QLatin1String("message"));
        const QJsonValue error = event.value(QLatin1String("error"));
        addMessage(message.isString() ? message.toString()
                   : error.isString() ? error.toString()
                                      : QStringLiteral("The agent reported an error."));
    }
}

ParsedOutput Reader::finish()
{
    // The output may end on answer pieces with no later event to flush them.
    flushPendingAnswer();
    // A stated answer wins, then the joined Gemini pieces, then the opencode parts. With none of
    // these the answer stays unset, which differs from an empty one.
    if (m_answer)
        m_parsed.answer = m_answer;
    else if (!m_wholeAnswer.isEmpty())
        m_parsed.answer = m_wholeAnswer;
    else if (!m_textParts.isEmpty())
        m_parsed.answer = m_textParts.join(QLatin1Char('\n'));
    // Moves the result out, so the Reader must not be used afterwards.
    return std::move(m_parsed);
}

QString shortened(const QString &text)
{
    if (text.size() <= longestShownText)
        return text;
    // 200 + 3 + 100 characters, so every shortened text is 303 long, while one of exactly 300 is
    // returned untouched.
    return text.left(shownHead) + QStringLiteral(" \u2026 ") + text.right(shownTail);
}

} // namespace

ParsedOutput parse(QStringView output)
{
    Reader reader;
    for (const QStringView line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const std::optional<QJsonObject> event = jsonObjectLine(line))
            reader.read(*event);
    }
    return reader.finish();
}

GeminiChunk splitGeminiChunk(const QString &text)
{
    // Walks back from the end over answer pieces. A tool line followed by two pieces, each ended
    // by a line feed, splits into four parts; the empty last part and both pieces are passed over,
    // so the tool line is read now and the pieces are held back.
    const QStringList pieces = text.split(QLatin1Char('\n'));
    qsizetype kept = pieces.size();
    while (kept > 0) {
        const QString &piece = pieces.at(kept - 1);
        // Only the empty part after a final line feed is passed over; an empty line further up
        // ends the walk.
        const bool lastAndEmpty = kept == pieces.size() && piece.isEmpty();
        const std::optional<QJsonObject> event = jsonObjectLine(piece);
        if (!lastAndEmpty && !(event && isGeminiAnswerPiece(*event)))
            break;
        --kept;
    }
    QString readNow;
    for (qsizetype i = 0; i < kept; ++i)
        readNow += pieces.at(i) + QLatin1Char('\n');
    // When nothing is held back, readNow has gained a closing line feed and is one character
    // longer than text; mid then starts past the end and gives an empty string.
    return GeminiChunk{readNow, text.mid(readNow.size())};
}

QStringList progressTexts(AgentKind kind, const QStringList &texts, const QString &folder)
{
    if (kind == AgentKind::hermes)
        return {};
    QStringList shown;
    shown.reserve(texts.size());
    for (const QString &text : texts) {
        // The folder is added before shortening, so it falls in the part kept from the end. "$
        // make" run in /src is shown as "$ make in /src".
        if (kind == AgentKind::codex && text.startsWith(QLatin1String("$ ")))
            shown.append(shortened(text + QStringLiteral(" in ") + folder));
        else
            shown.append(shortened(text));
    }
    return shown;
}

void handleProgress(const QString &delivery, AgentKind kind, const QString &folder, Held &held,
                    const ProgressCallback &progress)
{
    // Agents colour their output and move the cursor even when nobody watches.
    static const QRegularExpression controlSequence(QStringLiteral("\\x1B\\[[0-9;?]*[A-Za-z]"));
    QString cleaned = delivery;
    cleaned.remove(controlSequence);
    // Held text came first and must stay in front. The exchange also empties it, so the same
    // pieces are not read twice.
    QString text = std::exchange(held.text, QString()) + cleaned;
    if (kind == AgentKind::gemini) {
        GeminiChunk chunk = splitGeminiChunk(text);
        held.text = std::move(chunk.holdBack);
        text = std::move(chunk.readNow);
    }
    const ParsedOutput parsed = parse(text);
    const QStringList shown = progressTexts(kind, parsed.texts, folder);
    // Lines are reported even when no texts are to be shown; a delivery that yields neither makes
    // no call.
    if (progress && (!shown.isEmpty() || !parsed.lines.isEmpty()))
        progress(shown, parsed.lines);
}

} // namespace AgentCommand
