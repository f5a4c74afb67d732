/*
 * Plays the phone and the server side of device sync, with a web page as the phone's screen. Each
 * sync from the computer replaces the device that the page shows, records command results and
 * returns the commands still open. The page's stop button only queues a command; the computer
 * receives it with its next sync, and it stays queued until a sync brings its result. The sync,
 * page and stop handlers share one Phone, which lives as long as they do.
 */
#include "support/DemoPhone.h"

#include "api/RemoteMethods.h"
#include "support/FakeConnectServer.h"

#include "mirelo/v1/devices.pb.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace v1 = mirelo::v1;

namespace {

// One instance stands for the whole phone. The device is empty until the first sync, which the
// page shows as a message of its own.
struct Phone {
    std::optional<v1::Device> device;
    QDateTime syncedAt;
    // Session id to the version of the transcript the phone holds.
    QHash<QString, QString> transcripts;
    // Listed in every answer until the computer's result for it comes back, as the real service does.
    QList<v1::DeviceCommand> pending;
    // Results are only ever added, so the page lists them from the first one on.
    QList<v1::DeviceCommandResult> results;
    // Counts the commands ever made and not those pending, so an id is not used again once its
    // command is answered.
    int made = 0;
};

// Escapes double quotes as well as angle brackets and ampersands, so the result can also stand in
// a quoted attribute, as the session id does in the stop form.
QString escaped(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// The session the phone shows: the one whose chain runs, else the first one shared.
const v1::DeviceSession *followed(const v1::Device &device)
{
    // The result points into the given device and is valid only as long as that message. It is
    // null when no session is shared.
    for (const v1::DeviceSession &session : device.sessions()) {
        if (session.has_chain() && session.chain().running())
            return &session;
    }
    return device.sessions().empty() ? nullptr : &device.sessions(0);
}

QString stateText(v1::DeviceStepState state)
{
    switch (state) {
    case v1::DEVICE_STEP_STATE_RUNNING:
        return QStringLiteral("running");
    case v1::DEVICE_STEP_STATE_DONE:
        return QStringLiteral("done");
    case v1::DEVICE_STEP_STATE_STOPPED:
        return QStringLiteral("stopped");
    case v1::DEVICE_STEP_STATE_SKIPPED:
        return QStringLiteral("skipped");
    case v1::DEVICE_STEP_STATE_FAILED:
        return QStringLiteral("failed");
    case v1::DEVICE_STEP_STATE_INTERRUPTED:
        return QStringLiteral("interrupted");
    // A state without a case of its own, an unset one included, reads as waiting.
    default:
        return QStringLiteral("waiting");
    }
}

QString activityText(v1::DeviceActivity activity)
{
    switch (activity) {
    case v1::DEVICE_ACTIVITY_STARTING:
        return QStringLiteral("Starting");
    case v1::DEVICE_ACTIVITY_IDLE:
        return QStringLiteral("Idle");
    case v1::DEVICE_ACTIVITY_WORKING:
        return QStringLiteral("Working");
    case v1::DEVICE_ACTIVITY_WAITING:
        return QStringLiteral("Waiting for you");
    case v1::DEVICE_ACTIVITY_ENDED:
        return QStringLiteral("Ended");
    default:
        return QString();
    }
}

QString sessionHtml(const v1::DeviceSession &session)
{
    // The heading is the title, else the ticket key, else the folder on the next line.
    const QString heading = session.title().empty() ? escaped(session.ticket_key()) : escaped(session.title());
    QString html = QStringLiteral("<section><h2>%1</h2><p>").arg(heading.isEmpty() ? escaped(session.folder()) : heading);
    QStringList facts;
    if (!session.ticket_key().empty())
        facts.append(escaped(session.ticket_key()));
    facts.append(escaped(session.agent()));
    facts.append(activityText(session.activity()));
    html += facts.join(QStringLiteral(" · "));
    if (!session.step().empty())
        html += QStringLiteral("<br>Step: ") + escaped(session.step());
    html += QStringLiteral("</p>");
    if (session.has_chain()) {
        const v1::DeviceChain &chain = session.chain();
        html += chain.name().empty() ? QStringLiteral("<h3>Chain</h3><ol>")
                                     : QStringLiteral("<h3>Chain %1</h3><ol>").arg(escaped(chain.name()));
        for (const v1::DeviceChainStep &step : chain.steps()) {
            // Slots count from 0 and are shown from 1. Name and state go into one arg() call,
            // which replaces both at once; in separate calls a "%3" inside a step's name would be
            // filled with the state.
            html += QStringLiteral("<li>Slot %1: %2, %3").arg(step.slot() + 1).arg(escaped(step.name()), stateText(step.state()));
            if (!step.failure().empty())
                html += QStringLiteral(" (") + escaped(step.failure()) + QStringLiteral(")");
            html += QStringLiteral("</li>");
        }
        html += QStringLiteral("</ol>");
        // A running chain shows either the note or the button: once the computer reports that the
        // chain will stop, there is nothing left to ask for. A chain that isn't running shows
        // neither.
        if (chain.running() && chain.stops_after_current())
            html += QStringLiteral("<p>The chain stops after this step.</p>");
        else if (chain.running())
            html += QStringLiteral("<form method=\"post\" action=\"%1\"><input type=\"hidden\" name=\"session\" value=\"%2\">"
                                   "<button>Stop After This Step</button></form>")
                        .arg(QString::fromLatin1(DemoPhone::stopPath), escaped(session.id()));
    }
    return html + QStringLiteral("</section>");
}

QByteArray pageHtml(const Phone &phone)
{
    // The page reloads at the interval at which the computer is told to sync, as new device data
    // comes only with a sync.
    QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                                  "content=\"%1\"><title>Ada's phone</title></head><body><h1>Ada's phone</h1>")
                       .arg(DemoPhone::syncSeconds);
    if (!phone.device) {
        html += QStringLiteral("<p>Mirelo has not synced with the server yet.</p>");
    } else {
        html += QStringLiteral("<p>%1, updated %2.</p>")
                    .arg(escaped(phone.device->name()), phone.syncedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        // Only a hint; the sessions and their stop buttons are still shown below it.
        if (!phone.device->remote_control())
            html += QStringLiteral("<p>Remote control is off on the computer: switch it on in Settings › Devices.</p>");
        if (phone.device->sessions().empty())
            html += QStringLiteral("<p>No session is shared now.</p>");
        for (const v1::DeviceSession &session : phone.device->sessions())
            html += sessionHtml(session);
    }
    if (!phone.results.isEmpty()) {
        html += QStringLiteral("<h2>What the computer did</h2><ul>");
        // A failed command shows the computer's own reason in place of "done".
        for (const v1::DeviceCommandResult &result : phone.results)
            html += QStringLiteral("<li>%1: %2</li>")
                        .arg(escaped(result.command_id()), result.ok() ? QStringLiteral("done") : escaped(result.failure()));
        html += QStringLiteral("</ul>");
    }
    return (html + QStringLiteral("</body></html>")).toUtf8();
}

// The order matters: what the request brings is stored first, and the answer is then built from
// the updated state.
v1::SyncDeviceResponse synced(Phone &phone, const v1::SyncDeviceRequest &request)
{
    // The device is replaced as a whole, so a session that is no longer shared disappears from the
    // page.
    phone.device = request.device();
    phone.syncedAt = QDateTime::currentDateTime();
    // Only the version is kept, not the transcript's content.
    for (const v1::DeviceTranscript &transcript : request.transcripts())
        phone.transcripts.insert(QString::fromStdString(transcript.session_id()), QString::fromStdString(transcript.version()));
    for (const v1::DeviceCommandResult &result : request.results()) {
        phone.results.append(result);
        // Done before the answer is filled, or the computer would be handed a command it has just
        // reported on. A result with an unknown id removes nothing but is still listed.
        phone.pending.removeIf([&result](const v1::DeviceCommand &command) { return command.id() == result.command_id(); });
    }
    v1::SyncDeviceResponse answer;
    answer.set_next_sync_seconds(DemoPhone::syncSeconds);
    if (const v1::DeviceSession *shown = followed(request.device())) {
        v1::WatchedSession *watched = answer.add_watched();
        watched->set_session_id(shown->id());
        // Tells the computer which version the phone has, one that came with this very request
        // included. For a session without a transcript so far the version is empty.
        watched->set_version(phone.transcripts.value(QString::fromStdString(shown->id())).toStdString());
    }
    // Commands are copied and not taken out, so the same one goes out with each sync until its
    // result arrives; the computer can tell repeats by their id.
    for (const v1::DeviceCommand &command : std::as_const(phone.pending))
        *answer.add_commands() = command;
    return answer;
}

HttpResponse page(const Phone &phone)
{
    HttpResponse response;
    response.addHeader("Content-Type", "text/html; charset=utf-8");
    response.body = pageHtml(phone);
    return response;
}

} // namespace

namespace DemoPhone {

void serve(FakeConnectServer &server)
{
    // Owned by the three handlers together through their captured copies, so it outlives this
    // function.
    const auto phone = std::make_shared<Phone>();
    server.handle(Rpc::DeviceService::SyncDevice, [phone](const v1::SyncDeviceRequest &request) {
        return FakeConnectServer::Reply<v1::SyncDeviceResponse>(synced(*phone, request));
    });
    server.http().handle("GET", pagePath, [phone](const HttpRequest &) { return page(*phone); });
    server.http().handle("POST", stopPath, [phone](const HttpRequest &request) {
        // The form arrives as URL-encoded text; full decoding turns percent sequences back into
        // the characters of the session id.
        const QString session = QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("session"),
                                                                                          QUrl::FullyDecoded);
        // Without a session no command is made, but the browser is still sent back to the page.
        if (!session.isEmpty()) {
            v1::DeviceCommand command;
            // The counter goes up before it is used, so the first id is "stop-chain-1".
            command.set_id(QStringLiteral("stop-chain-%1").arg(++phone->made).toStdString());
            command.set_session_id(session.toStdString());
            command.set_kind(v1::DEVICE_COMMAND_KIND_STOP_CHAIN);
            phone->pending.append(command);
        }
        // Back to the screen, as the phone goes back to the session it showed.
        HttpResponse back;
        // A 303 makes the browser fetch the page with GET, so the page's regular reload does not
        // send the form again and queue a second stop.
        back.status = 303;
        // Built from the request's own Host header, so the browser returns to the same host and
        // port it used.
        back.addHeader("Location", "http://" + request.header("host") + pagePath);
        return back;
    });
}

} // namespace DemoPhone
