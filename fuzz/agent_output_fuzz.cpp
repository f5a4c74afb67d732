// Reads any bytes as what an agent prints: its JSON lines whole and in two deliveries for every kind
// of agent, its usage reports and the discovery shell's lines. Checks that nothing is lost or made up
// between deliveries, that texts shown stay short, and that usage windows are readable times.
#include "FuzzCheck.h"
#include "agents/AgentConversation.h"
#include "agents/AgentDiscovery.h"
#include "agents/AgentOutput.h"
#include "agents/AgentUsage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void checkParsed(const AgentCommand::ParsedOutput &parsed)
{
    require(parsed.texts.size() == parsed.lines.size(), "one text for every event");
}

void checkDeliveries(const QString &output, qsizetype cut)
{
    for (const AgentKind kind : allAgentKinds) {
        AgentCommand::Held held;
        QStringList shown;
        const auto progress = [&shown](const QStringList &texts, const QList<AgentCommand::Line> &) {
            shown += texts;
        };
        AgentCommand::handleProgress(output.first(cut), kind, QStringLiteral("/work"), held, progress);
        AgentCommand::handleProgress(output.sliced(cut), kind, QStringLiteral("/work"), held, progress);
        for (const QString &text : shown)
            require(text.size() <= 400, "a text shown while the agent runs stays short");
        if (kind == AgentKind::hermes)
            require(shown.isEmpty(), "nothing is shown for Hermes");
        require(held.text.size() <= output.size(), "what is held back comes from the output");
    }

    // An unfinished last line is read with a line feed added.
    const AgentCommand::GeminiChunk chunk = AgentCommand::splitGeminiChunk(output);
    require((output.startsWith(chunk.readNow) && chunk.readNow + chunk.holdBack == output)
                || (chunk.readNow == output + u'\n' && chunk.holdBack.isEmpty()),
            "a Gemini chunk is read now or held back, all of it");
    require(chunk.readNow.isEmpty() || chunk.readNow.endsWith(u'\n'), "only whole lines are read now");
}

void checkUsage(const QJsonObject &object)
{
    for (const QList<AgentUsage::Window> &windows : {AgentUsage::parseClaude(object), AgentUsage::parseCodex(object)}) {
        for (const AgentUsage::Window &window : windows)
            require(window.resetsAt.isValid(), "a window resets at a readable time");
    }
    const QJsonObject merged = AgentUsage::mergeCodex(object, object);
    static_cast<void>(AgentUsage::parseCodex(merged));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString output = QString::fromUtf8(fuzzBytes(data + 1, size - 1));
    checkParsed(AgentCommand::parse(output));
    // The runner delivers whole lines while the agent runs, and the unfinished rest at its end.
    const qsizetype lineEnd = output.indexOf(u'\n', output.isEmpty() ? 0 : data[0] % output.size());
    checkDeliveries(output, lineEnd < 0 ? output.size() : lineEnd + 1);

    for (const QStringView line : QStringView(output).split(u'\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (document.isObject())
            checkUsage(document.object());
        if (document.isArray()) {
            const QList<AgentConversation::Message> messages = AgentConversation::decodeMessages(document.array());
            require(messages.size() <= document.array().size(), "no message is made up");
        }
    }

    if (const auto paths = parseDiscoveryOutput(output)) {
        for (const QString &path : *paths)
            require(!path.isEmpty(), "a program found has a path");
    }
    return 0;
}
