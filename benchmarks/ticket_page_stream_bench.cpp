// An agent's answer streamed into a ticket page's tab, as a fast model writes it: the ticket page
// follows its tab's last message for its steps (the gates, the advisor and the steps bar read it),
// so each piece may cost the page work beside the conversation's own. Measured twice: at 50 pieces
// a second with the page on screen, as the share of a core it takes, and as fast as pieces come,
// as the processor time of one piece with the event loop's turn after it. Both report how often the
// page's steps changed per piece.
#include "FrameTimes.h"
#include "StreamedWork.h"
#include "support/FakeClaude.h"
#include "tickets/views/TicketPageFixture.h"
#include "tickets/views/TicketPageSteps.h"
#include "ui/KitStyle.h"

#include <QApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// The stores of a ticket page over the fake server, with one Claude Code tab of the ticket whose
// agent runs, and the page on screen with its steps read. An agent that failed to start would leave
// its error under the answer, which no answer streams above.
class StreamedTicketPage : public TicketPageFixture
{
public:
    StreamedTicketPage()
    {
        // Drawn as the application draws it.
        installKitLook();
        installed = {{AgentKind::claude, claude.program(QJsonObject{{"echo", true}})}};
        runTask(agents.discoverAgents());
        session = addTab(AgentKind::claude);
        view = std::make_unique<TicketView>(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
        view->resize(1400, 900);
        view->show();
        spinUntil([this] {
            return view->steps().steps().has_value() && session->isRunning() && !session->conversation().error();
        });
        QObject::connect(&view->steps(), &TicketPageSteps::stepsChanged, [this] { ++stepsChanges; });
    }
    ~StreamedTicketPage() override
    {
        view.reset();
        QCoreApplication::processEvents();
    }

    void TestBody() override {}

    FakeClaude claude;
    TicketSession *session = nullptr;
    std::unique_ptr<TicketView> view;
    int stepsChanges = 0;
};

void StreamAtFiftyPiecesASecond(benchmark::State &state)
{
    StreamedTicketPage page;
    StreamedAnswerCost cost;
    int pieces = 0;
    const int changesBefore = page.stepsChanges;
    for (auto _ : state) {
        const QString id = QStringLiteral("streamed-%1").arg(state.iterations());
        const double before = processorSeconds();
        cost = streamAnswer([&](const QString &piece) { page.session->conversation().appendText(piece, id); });
        pieces += cost.pieces;
        state.SetIterationTime(processorSeconds() - before);
    }
    state.counters["core share"] = cost.share;
    state.counters["core share last fifth"] = cost.lastFifthShare;
    state.counters["longest piece ms"] = cost.longestPieceMs;
    state.counters["steps changes per piece"] = double(page.stepsChanges - changesBefore) / double(pieces);
}
BENCHMARK(StreamAtFiftyPiecesASecond)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void OnePiece(benchmark::State &state)
{
    StreamedTicketPage page;
    constexpr int kPieces = 2'000;
    const int changesBefore = page.stepsChanges;
    double used = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("fast-%1").arg(state.iterations());
        const double before = processorSeconds();
        for (int piece = 0; piece < kPieces; ++piece) {
            page.session->conversation().appendText(streamedPiece(piece), id);
            nextFrame();
        }
        used = processorSeconds() - before;
        state.SetIterationTime(used);
    }
    state.counters["processor us per piece"] = 1e6 * used / kPieces;
    state.counters["steps changes per piece"] = double(page.stepsChanges - changesBefore) / double(kPieces * state.iterations());
}
BENCHMARK(OnePiece)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
