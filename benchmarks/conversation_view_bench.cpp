// A long agent conversation must open at once and stay smooth: this measures opening a transcript
// of 5,000 messages (Markdown, code fences, actions), scrolling it from the newest message to the
// first one (pressing "Show Earlier Messages" at the top, as a reader does), and messages arriving
// at 100 a second. A frame is one change with its layout and the paint of what it changed, as the
// application's own loop makes it; the goals are an open under 100 ms and no frame over 16 ms. And
// an agent's answer streamed in pieces at 50 a second, as a fast model writes, growing to 50,000
// characters with the view on screen: the share of a core it takes (goal: under a tenth throughout,
// and no piece taking 16 ms of the main thread). And a message of 4 MiB, as a tool's output may be,
// arriving whole or streamed past the point where a row stops laying it out: the frame that shows
// it, and the frames of the pieces after it (goal: 16 ms each).
#include "FrameTimes.h"
#include "StreamedWork.h"
#include "agents/AgentConversation.h"
#include "ui/KitStyle.h"
#include "agents/widgets/ConversationView.h"
#include "agents/widgets/TranscriptRows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kMessages = 5'000;
constexpr QSize kSize(900, 1000);

AgentConversation::Message nthMessage(int i)
{
    using Role = AgentConversation::Message::Role;
    const QString id = QStringLiteral("m%1").arg(i);
    switch (i % 5) {
    case 0: return {id, Role::person, QStringLiteral("Please look at item %1 and tell me what breaks when it is empty.").arg(i), false};
    case 1:
        return {id, Role::agent,
                QStringLiteral("## Step %1\nThe loader reads `items[%1]` *before* it checks the **length**, see "
                               "[the notes](https://example.com/notes/%1).\n\n- first\n- second\n\nThat is the fault.")
                    .arg(i),
                false};
    case 2: return {id, Role::action, QStringLiteral("Read src/loader/items_%1.cpp").arg(i), false};
    case 3:
        return {id, Role::agent,
                QStringLiteral("```cpp\nfor (int k = 0; k < %1; ++k) {\n    if (items.empty())\n        return;\n"
                               "    total += items[k].size();\n}\n```\nThe guard goes first.")
                    .arg(i),
                false};
    default: return {id, Role::action, QStringLiteral("Edited src/loader/items_%1.cpp").arg(i), i % 10 == 9};
    }
}

QList<AgentConversation::Message> longConversation()
{
    QList<AgentConversation::Message> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i)
        messages.append(nthMessage(i));
    return messages;
}

QAbstractButton *showEarlierButton(const ConversationView &view)
{
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        if (button->text() == QStringLiteral("Show Earlier Messages"))
            return button;
    }
    return nullptr;
}

void Open(benchmark::State &state)
{
    AgentConversation conversation;
    conversation.setMessages(longConversation());
    for (auto _ : state) {
        ConversationView view(conversation, QStringLiteral("Codex"), {});
        view.resize(kSize);
        view.show();
        nextFrame();
        state.counters["rows built"] = view.transcript()->rowCount();
    }
}
BENCHMARK(Open)->Unit(benchmark::kMillisecond);

void ScrollEndToEnd(benchmark::State &state)
{
    std::vector<double> frames;
    std::vector<double> presses;
    for (auto _ : state) {
        state.PauseTiming();
        AgentConversation conversation;
        conversation.setMessages(longConversation());
        ConversationView view(conversation, QStringLiteral("Codex"), {});
        view.resize(kSize);
        view.show();
        nextFrame();
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        state.ResumeTiming();

        QElapsedTimer clock;
        while (true) {
            clock.start();
            bool pressed = false;
            if (bar->value() > bar->minimum()) {
                // One notch of a mouse wheel.
                bar->setValue(std::max(bar->minimum(), bar->value() - 60));
            } else if (QAbstractButton *earlier = showEarlierButton(view); earlier && earlier->isVisible()) {
                earlier->click();
                pressed = true;
            } else {
                break;
            }
            nextFrame();
            const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
            frames.push_back(milliseconds);
            if (pressed)
                presses.push_back(milliseconds);
        }
    }
    reportFrames(state, frames);
    state.counters["presses"] = double(presses.size());
    state.counters["p95 press ms"] = percentile(presses, 0.95);
}
BENCHMARK(ScrollEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

void AppendAtHundredASecond(benchmark::State &state)
{
    AgentConversation conversation;
    conversation.setMessages(longConversation());
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(kSize);
    view.show();
    nextFrame();
    // The reader went all the way up first, so every message is in the window and it only grows.
    while (QAbstractButton *earlier = showEarlierButton(view)) {
        if (!earlier->isVisible())
            break;
        earlier->click();
        QCoreApplication::processEvents();
    }
    int next = kMessages;
    std::vector<double> frames;
    QElapsedTimer clock;
    const int layoutsBefore = view.transcript()->layoutsMade();
    for (auto _ : state) {
        // A second's worth: each message is its own frame, 10 ms apart in real life.
        for (int i = 0; i < 100; ++i) {
            clock.start();
            conversation.upsert(nthMessage(next++));
            nextFrame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["messages"] = double(conversation.messages().size());
    state.counters["layouts per message"] = double(view.transcript()->layoutsMade() - layoutsBefore) / double(frames.size());
    reportFrames(state, frames);
}
BENCHMARK(AppendAtHundredASecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// One answer streamed at 50 pieces a second until it holds 50,000 characters, with lists and code
// blocks, into a view on screen, painted as the window system asks; the time is the processor's,
// and "core share" what a person's computer pays, over the whole answer and where it is longest.
void StreamAtFiftyPiecesASecond(benchmark::State &state)
{
    // Drawn as the application draws it: its style paints a slim scroll bar, which the stream moves
    // with every line.
    installKitLook();
    AgentConversation conversation;
    QList<AgentConversation::Message> messages = longConversation();
    conversation.setMessages(messages.mid(0, 200));
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(kSize);
    view.show();
    QCoreApplication::processEvents();
    StreamedAnswerCost cost;
    int pieces = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("streamed-%1").arg(conversation.messages().size());
        const double before = processorSeconds();
        cost = streamAnswer([&](const QString &piece) { conversation.appendText(piece, id); });
        pieces += cost.pieces;
        state.SetIterationTime(processorSeconds() - before);
    }
    state.counters["core share"] = cost.share;
    state.counters["core share last fifth"] = cost.lastFifthShare;
    state.counters["longest piece ms"] = cost.longestPieceMs;
    state.counters["characters laid out per piece"] = double(view.transcript()->charactersLaidOut()) / double(pieces);
}
BENCHMARK(StreamAtFiftyPiecesASecond)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A tool's output of 4 MiB: short lines with a little Markdown, as a build log quoted by an agent.
QString hugeMessageText()
{
    constexpr qsizetype kBytes = 4 * 1024 * 1024;
    QString text;
    text.reserve(kBytes + 100);
    for (int line = 0; text.size() < kBytes; ++line)
        text += QStringLiteral("Line %1 of the log: `src/loader/items_%1.cpp` compiled with **no** warnings.\n").arg(line);
    return text;
}

// Two hundred messages on screen, drawn once, where the huge message arrives.
struct ShownConversation
{
    ShownConversation()
    {
        conversation.setMessages(longConversation().mid(0, 200));
        view.resize(kSize);
        view.show();
        nextFrame();
    }

    AgentConversation conversation;
    ConversationView view{conversation, QStringLiteral("Codex"), {}};
};

// The message arrives in pieces of `piece` characters, each piece its own frame: whole in one frame
// (0), or streamed as an agent writes it.
void HugeMessage(benchmark::State &state, qsizetype piece)
{
    const QString huge = hugeMessageText();
    const qsizetype size = piece == 0 ? huge.size() : piece;
    std::vector<double> frames;
    qsizetype laidOut = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ShownConversation shown;
        const qsizetype before = shown.view.transcript()->charactersLaidOut();
        state.ResumeTiming();

        QElapsedTimer clock;
        for (qsizetype at = 0; at < huge.size(); at += size) {
            clock.start();
            shown.conversation.appendText(huge.mid(at, size), QStringLiteral("huge"));
            nextFrame();
            frames.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        laidOut = shown.view.transcript()->charactersLaidOut() - before;
    }
    reportFrames(state, frames);
    state.counters["characters laid out"] = double(laidOut);
}
BENCHMARK_CAPTURE(HugeMessage, whole, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(HugeMessage, inPiecesOf40KiB, 40 * 1024)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
