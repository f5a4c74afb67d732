// A ticket with a 200 KB HTML description and 300 comments in the details panel. Opening is timed
// from the panel's creation to its first screen converted, laid out and painted, with the cache of
// conversions empty as on the first visit; resizing is timed per step of a drag that narrows and
// widens the column, from the new width to the screen painted again. The largest and the 95th
// percentile step are reported beside the mean (goals: open under 150 ms, no step over one 16 ms
// frame).
#include "FrameTimes.h"
#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/MemorySecretStore.h"
#include "work/widgets/RenderedHtml.h"
#include "work/widgets/TicketDetailsPanel.h"
#include "work/WorkStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// About 200 KB of the markup trackers send: paragraphs with emphasis, code and links, lists,
// headings and an image now and then.
std::string longDescription()
{
    std::string html;
    int section = 0;
    while (html.size() < 200 * 1024) {
        const std::string n = std::to_string(++section);
        html += "<h3>Finding " + n + "</h3>";
        html += "<p>When the checkout submits a card from a <b>Brazilian issuer</b>, the provider answers "
                "<code>issuer_not_supported</code> and the order stays <i>pending</i> for up to ten minutes. "
                "See <a href=\"https://docs.example.com/errors#" + n + "\">the provider's notes</a> and the "
                "<a href=\"http://wiki.internal/runbook\">old runbook</a> before changing the routing.</p>";
        html += "<ul><li>Reproduced with Elo and Hipercard test cards.</li><li>Not seen with Visa or Mastercard.</li>"
                "<li>Started after the release of <code>payments-4." + n + "</code>.</li></ul>";
        html += "<p><img src=\"https://acme.example/attachment/" + n + ".png\" width=640></p>";
    }
    return html;
}

struct LongTicket
{
    LongTicket()
    {
        v1::Ticket *ticket = details.mutable_ticket();
        ticket->set_key("ACME-142");
        ticket->set_summary("Card payments fail for customers in Brazil");
        ticket->set_status("In Progress");
        ticket->set_status_category("indeterminate");
        ticket->set_type("Bug");
        ticket->set_priority("High");
        ticket->mutable_assignee()->set_name("Ada Lovelace");
        ticket->mutable_updated_at()->set_seconds(QDateTime::currentSecsSinceEpoch());
        details.mutable_reporter()->set_name("Grace Hopper");
        details.add_labels("payments");
        details.set_description_html(longDescription());
        details.set_url("https://acme.atlassian.net/browse/ACME-142");
        for (int i = 0; i < 300; ++i) {
            v1::TicketComment *comment = details.add_comments();
            comment->mutable_author()->set_name(i % 2 ? "Alan Turing" : "Grace Hopper");
            comment->mutable_created_at()->set_seconds(QDateTime::currentSecsSinceEpoch() - i * 3600);
            comment->set_body_html("<p>Checked again on build " + std::to_string(i) +
                                   ": the <b>Elo</b> path still declines, see <code>trace-" + std::to_string(i) +
                                   ".har</code>.</p>");
        }
    }

    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.conf"))};
    MemorySecretStore keyring;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};
    ConnectionsStore connections{account};
    WorkStore work{account, connections, defaults};
    v1::TicketDetails details;
};

void report(benchmark::State &state, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    state.counters["max_ms"] = times.back();
    state.counters["p95_ms"] = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.95))];
}

void BM_OpenATicketWithA200KBDescriptionAnd300Comments(benchmark::State &state)
{
    LongTicket ticket;
    std::vector<double> times;
    for (auto _ : state) {
        RenderedHtml::clearCache();
        QElapsedTimer timer;
        timer.start();
        TicketDetailsPanel panel(ticket.work, ticket.connections, QStringLiteral("jira-1"));
        panel.resize(340, 880);
        panel.setTicket(QStringLiteral("ACME-142"), ticket.details, std::nullopt);
        panel.show();
        auto *description = panel.findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription"));
        while (!description || description->shown().runs.empty()) {
            nextFrame();
            description = panel.findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription"));
        }
        nextFrame();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    report(state, times);
}
BENCHMARK(BM_OpenATicketWithA200KBDescriptionAnd300Comments)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResizeTheDetailsOfThatTicket(benchmark::State &state)
{
    LongTicket ticket;
    // The column lives in a window that keeps its size, as the details column of a page does.
    QWidget window;
    window.resize(1000, 880);
    auto *panel = new TicketDetailsPanel(ticket.work, ticket.connections, QStringLiteral("jira-1"), &window);
    panel->setGeometry(0, 0, 340, 880);
    panel->setTicket(QStringLiteral("ACME-142"), ticket.details, std::nullopt);
    window.show();
    for (int i = 0; i < 20; ++i)
        nextFrame();
    // A drag from 260 to 720 points and back, 4 points a step.
    std::vector<int> widths;
    for (int width = 260; width <= 720; width += 4)
        widths.push_back(width);
    for (int width = 716; width > 260; width -= 4)
        widths.push_back(width);
    std::vector<double> times;
    std::size_t step = 0;
    PaintCount paints(panel->findChild<RenderedHtmlView *>(QStringLiteral("ticketDescription")));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        panel->setGeometry(0, 0, widths[step++ % widths.size()], 880);
        nextFrame();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (paints.take() == 0) {
            state.SkipWithError("a step did not paint the description");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    report(state, times);
}
BENCHMARK(BM_ResizeTheDetailsOfThatTicket)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The parts of opening, apart: the conversion of the description, and its layout at one width.
void BM_ConvertThe200KBDescription(benchmark::State &state)
{
    const QString html = QString::fromStdString(longDescription());
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderedHtml::convert(html));
}
BENCHMARK(BM_ConvertThe200KBDescription)->Unit(benchmark::kMillisecond);

void BM_LayOutThe200KBDescription(benchmark::State &state)
{
    const QString html = QString::fromStdString(longDescription());
    RenderedHtml::clearCache();
    RenderedHtml::render(html);
    RenderedHtmlView view(html);
    int width = 300;
    for (auto _ : state) {
        // A new width each time: a known one is answered from the view's own record.
        width = width >= 700 ? 300 : width + 1;
        benchmark::DoNotOptimize(view.heightForWidth(width));
    }
    RenderedHtml::clearCache();
}
BENCHMARK(BM_LayOutThe200KBDescription)->Unit(benchmark::kMillisecond);

} // namespace
