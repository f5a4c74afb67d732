/*
 * Keeps the server's picture of this computer's shared sessions current and carries out the
 * commands that come back. One loop runs a pass, then sleeps for as long as the pass asks, or
 * waits for a change of settings or account when there is nothing to share. A pass sends the
 * device record, the watched transcripts that differ from the server's version and the results of
 * earlier commands. The answer then replaces the list of watched sessions and starts the new
 * commands. Their results queue up for the next pass, so a command and its result travel in
 * different requests.
 */
#include "agents/servers/DeviceRelay.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/DeviceLimits.h"
#include "core/Error.h"
#include "core/Timetable.h"
#include "core/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <expected>

namespace v1 = mirelo::v1;
using DeviceLimits::limitUtf8;

namespace {

// Device and transcript identifiers keep the first 12 bytes of the digest: short enough for a
// phone's lists, long enough never to meet by chance among one user's sessions.
QString shortDigest(QByteArrayView bytes)
{
    // Twelve bytes become 24 hexadecimal characters.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).first(12).toHex());
}

// The limit counts bytes of UTF-8 rather than characters, so text outside ASCII reaches it with
// fewer characters.
std::string text(const QString &value, qsizetype maxBytes)
{
    return limitUtf8(value, maxBytes).toStdString();
}

// For strings that already sit in a protobuf record: they pass through QString because the cutting
// works on that type.
std::string limited(const std::string &value, qsizetype maxBytes)
{
    return text(QString::fromStdString(value), maxBytes);
}

v1::DeviceMessageRole messageRole(AgentConversation::Message::Role role)
{
    switch (role) {
    case AgentConversation::Message::Role::person:
        return v1::DEVICE_MESSAGE_ROLE_PERSON;
    case AgentConversation::Message::Role::agent:
        return v1::DEVICE_MESSAGE_ROLE_AGENT;
    case AgentConversation::Message::Role::action:
        return v1::DEVICE_MESSAGE_ROLE_ACTION;
    case AgentConversation::Message::Role::step:
        return v1::DEVICE_MESSAGE_ROLE_STEP;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new role is not handled.
    return v1::DEVICE_MESSAGE_ROLE_UNSPECIFIED;
}

// On the shared timetable: a sync may come up to half its wait sooner, with the window's other upkeep,
// rather than wake the computer on its own.
QCoro::Task<bool> sleepSeconds(std::chrono::seconds wait, CancellationToken lifetime)
{
    // The result goes to the relay's loop, which ends when it is false.
    auto sleeping = sleepOnTimetable(wait, std::move(lifetime));
    co_return co_await std::move(sleeping);
}

} // namespace

namespace DeviceSessionIDs {

// The same connection, key and tab give the same identifier on every call. The separators, their
// order and the upper case of the tab are part of the hashed text, so changing one of them gives
// existing sessions new identifiers. The result has 26 characters: the prefix and 24 of digest.
QString ticketSession(const QString &connection, const QString &key, const QUuid &tab)
{
    const QString source = connection + QLatin1Char('|') + key + QLatin1Char('|')
                           + tab.toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("t-") + shortDigest(source.toUtf8());
}

// The session's UUID is used as it is, without a digest; the prefix keeps these identifiers apart
// from those of ticket sessions.
QString agentSession(const QUuid &session)
{
    return QStringLiteral("a-") + session.toString(QUuid::WithoutBraces).toLower();
}

} // namespace DeviceSessionIDs

// The account and the defaults are used for as long as the relay lives and are not owned by it.
// Time and sleep are reached through m_clock and m_sleep, which start out as the real ones.
DeviceRelay::DeviceRelay(AccountStore &account, const DeviceSessions &sessions, UserDefaults &defaults, QString name,
                         QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_sessions(sessions)
    , m_defaults(defaults)
    , m_name(std::move(name))
    , m_clock(&QDateTime::currentDateTimeUtc)
    , m_sleep(&sleepSeconds)
{
}

DeviceRelay::~DeviceRelay()
{
    // The loop's sleep, its pause and the running server call share this token, so cancelling
    // reaches whichever of them is waiting.
    m_lifetime.cancel();
}

void DeviceRelay::start()
{
    // A second call must not start a second loop, which would sync alongside the first.
    if (m_started)
        return;
    m_started = true;
    // Nobody keeps the returned task, so the coroutine runs on by itself. It gets a guarded
    // pointer and its own token because it can outlast the relay.
    loop(QPointer<DeviceRelay>(this), m_lifetime);
}

QCoro::Task<> DeviceRelay::loop(QPointer<DeviceRelay> relay, CancellationToken lifetime)
{
    while (relay && !lifetime.isCancelled()) {
        auto passing = relay->tick();
        const Pass pass = co_await std::move(passing);
        // The relay may have been deleted during the pass, so nothing of it is used before this
        // test.
        if (!relay)
            co_return;
        if (pass.outcome == Pass::Outcome::paused) {
            // Nothing is sent until sharing is on in a workspace again, so only a change of either ends
            // the pause: a computer with sharing off wakes for nothing.
            auto resuming = relay->resumed(lifetime);
            // There is no sleep after a pause: the next pass reads the settings afresh and pauses
            // again if the change did not bring sharing back.
            co_await std::move(resuming);
            continue;
        }
        // Applied, failed and dropped passes all wait here, each for its own time. After the sleep
        // the relay is not used until the loop's condition has tested it again.
        auto sleeping = relay->m_sleep(std::chrono::seconds(pass.wait), lifetime);
        if (!co_await std::move(sleeping))
            co_return;
    }
}

QCoro::Task<> DeviceRelay::resumed(CancellationToken lifetime)
{
    // The handlers share ownership of the latch, while the local watcher limits their life: when
    // this coroutine ends, the watcher goes and its connections with it.
    const auto woken = std::make_shared<Latch>();
    QObject watcher;
    connect(&m_defaults, &UserDefaults::changed, &watcher, [woken](const QString &key) {
        if (key == shareKey)
            woken->release();
    });
    connect(&m_account, &AccountStore::stateChanged, &watcher, [woken] { woken->release(); });
    // Without this the wait would never end when the relay goes while sharing is off.
    lifetime.onCancel(&watcher, [woken] { woken->release(); });
    co_await woken->wait();
}

bool DeviceRelay::sharing() const
{
    // Absent or unreadable counts as on: sharing is what a new user gets.
    const QVariant stored = m_defaults.value(shareKey);
    // Only a stored false, as a Bool or as exactly that text, turns sharing off. A stored text
    // such as "0" still counts as on.
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file gives back a stored Bool as its text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1StringView("false"))
        return false;
    return true;
}

bool DeviceRelay::remoteControl() const
{
    // The default is the opposite of the one for sharing: without a stored value, commands from
    // other devices are refused.
    return m_defaults.boolValue(remoteControlKey, false);
}

QString DeviceRelay::deviceID()
{
    QString id = m_defaults.stringValue(deviceIDKey);
    // Made on first use and stored at once, so that later passes and later launches report the
    // same device. Clearing the setting makes the computer appear as a new one.
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        m_defaults.setValue(deviceIDKey, id);
    }
    return id;
}

std::optional<QString> DeviceRelay::workspace() const
{
    // Every account state other than signed in gives no workspace, which pauses the loop just as
    // switched-off sharing does.
    if (const auto *signedIn = std::get_if<AccountStore::SignedIn>(&m_account.state()))
        return signedIn->account.workspaceID;
    return std::nullopt;
}

QCoro::Task<DeviceRelay::Pass> DeviceRelay::tick()
{
    if (sharing() && workspace()) {
        const QPointer<DeviceRelay> self(this);
        auto syncing = sync();
        const std::expected<Pass, ServerError> synced = co_await std::move(syncing);
        // A successful sync has already updated the last sync time and the failure, so its pass is
        // handed on unchanged.
        if (synced)
            co_return *synced;
        if (self)
            self->setFailure(synced.error().message);
        // The watched sessions and the unsent results stay as they are after a failure, and the
        // next pass tries again with them.
        co_return Pass{Pass::Outcome::failed, failureWait};
    }
    // After a pause the first sync carries no transcripts; the server has to name the watched
    // sessions again.
    m_held.clear();
    setWatchedCount(0);
    co_return Pass{Pass::Outcome::paused, pausedWait};
}

QCoro::Task<std::expected<DeviceRelay::Pass, ServerError>> DeviceRelay::sync()
{
    const std::optional<QString> workspace = this->workspace();
    // The held versions describe what another workspace's server copy contained. Dropping them
    // keeps this pass from sending transcripts on the strength of that workspace's list.
    if (workspace != m_heldWorkspace) {
        m_held.clear();
        m_heldWorkspace = workspace;
    }

    v1::SyncDeviceRequest request;
    *request.mutable_device() = device();
    // Only the sessions another device shows, and only when the server's copy is out of date: a
    // computer nobody watches sends no conversation text.
    const QList<SharedSession> shared = targets();
    // m_held maps each watched session to the version the server has. If the server has version A
    // and the local messages hash to A, nothing is added; if they hash to B, the whole cut
    // transcript goes out. A watched session that is no longer shared is skipped.
    for (auto held = m_held.cbegin(); held != m_held.cend(); ++held) {
        const auto found = std::find_if(shared.cbegin(), shared.cend(),
                                        [&](const SharedSession &session) { return session.id == held.key(); });
        if (found == shared.cend())
            continue;
        v1::DeviceTranscript transcript = DeviceRelay::transcript(*found);
        if (QString::fromStdString(transcript.version()) != held.value())
            *request.add_transcripts() = std::move(transcript);
    }
    // Results stay queued until the call succeeds, so a failed call sends them again. If two were
    // sent and a third arrived meanwhile, the first two are removed afterwards and the third
    // stays.
    const qsizetype sent = m_results.size();
    for (const v1::DeviceCommandResult &result : std::as_const(m_results))
        *request.add_results() = result;

    const QPointer<DeviceRelay> self(this);
    auto calling = m_account.call(Rpc::DeviceService::SyncDevice, std::move(request), m_lifetime);
    const std::expected<v1::SyncDeviceResponse, ServerError> answer = co_await std::move(calling);
    // The error is returned without touching a member, since the relay may be gone by now.
    if (!answer)
        co_return std::unexpected(answer.error());
    if (!self)
        co_return Pass{Pass::Outcome::dropped, droppedWait};

    // Results that came in during the call were not in this request and wait for the next.
    m_results.remove(0, std::min(sent, m_results.size()));

    // The user may have switched sharing off or changed workspace during the call. The answer then
    // belongs to a state that has passed, so neither its watched sessions nor its commands are
    // used.
    if (!sharing() || this->workspace() != workspace) {
        m_held.clear();
        setWatchedCount(0);
        co_return Pass{Pass::Outcome::dropped, droppedWait};
    }

    // The answer replaces the list completely: a session it does not name is no longer watched. If
    // it names one twice, the first version counts.
    m_held.clear();
    for (const v1::WatchedSession &watched : answer->watched()) {
        const QString id = QString::fromStdString(watched.session_id());
        if (!m_held.contains(id))
            m_held.insert(id, QString::fromStdString(watched.version()));
    }
    setWatchedCount(int(m_held.size()));
    setLastSync(m_clock());
    setFailure(std::nullopt);

    // A command that arrives again is not run again as long as its identifier is remembered.
    for (const v1::DeviceCommand &command : answer->commands()) {
        const QString id = QString::fromStdString(command.id());
        if (m_taken.contains(id))
            continue;
        // Remembered before it starts, so a repeat is skipped even while the first run is still
        // going.
        take(id);
        // Each command runs on its own; the sync does not wait for any of them.
        run(command, workspace);
    }
    // The server proposes the wait and the clamp bounds it, so a zero or negative number becomes
    // shortestWait and cannot make the loop spin.
    co_return Pass{Pass::Outcome::applied, std::clamp(int(answer->next_sync_seconds()), shortestWait, longestWait)};
}

void DeviceRelay::take(const QString &commandID)
{
    // Makes room for one more, dropping the oldest first. With a limit of 3 and a full list, 3 - 3
    // + 1 = 1 entry goes, and the append below brings the list back to 3.
    if (m_taken.size() >= takenLimit)
        m_taken.remove(0, m_taken.size() - takenLimit + 1);
    m_taken.append(commandID);
}

QList<SharedSession> DeviceRelay::targets() const
{
    QList<SharedSession> shared;
    // Sessions without a conversation are left out and do not use up the limit. Beyond the limit,
    // the order of sharedSessions() decides which ones are dropped. The device record, the
    // transcripts and the commands all rely on this list, so a command can reach only a session
    // that may also be reported, and later code can dereference the conversation.
    for (SharedSession &session : m_sessions.sharedSessions()) {
        if (shared.size() == DeviceLimits::sessions)
            break;
        if (session.conversation)
            shared.append(std::move(session));
    }
    return shared;
}

v1::Device DeviceRelay::device()
{
    v1::Device record;
    record.set_id(deviceID().toStdString());
    record.set_name(text(m_name, DeviceLimits::shortTextBytes));
    record.set_platform("linux");
    record.set_app_version(QCoreApplication::applicationVersion().toStdString());
    // Only tells other devices what to offer; execute() reads the setting again before it acts.
    record.set_remote_control(remoteControl());
    for (const SharedSession &session : targets())
        *record.add_sessions() = deviceSession(session);
    // Automations and local runs come from an optional source. Without it the record ends with the
    // sessions.
    if (!m_work)
        return record;
    // Another workspace's automations are not this one's to show.
    if (const std::optional<QString> space = workspace()) {
        const QList<v1::DeviceAutomation> automations = m_work->automations(*space);
        for (const v1::DeviceAutomation &automation : automations.first(std::min<qsizetype>(automations.size(), DeviceLimits::automations)))
            *record.add_automations() = deviceAutomation(automation);
    }
    // Unlike automations, local runs are not asked for by workspace. The count is bounded by the
    // list's size because first() must not be asked for more elements than there are.
    const QList<v1::DeviceLocalRun> runs = m_work->localRuns();
    for (const v1::DeviceLocalRun &run : runs.first(std::min<qsizetype>(runs.size(), DeviceLimits::localRuns)))
        *record.add_local_runs() = deviceLocalRun(run);
    return record;
}

// Works on its own copy, so the source keeps the full texts. Fields not named here pass through
// unchanged.
v1::DeviceAutomation DeviceRelay::deviceAutomation(v1::DeviceAutomation automation)
{
    automation.set_name(limited(automation.name(), DeviceLimits::shortTextBytes));
    automation.set_summary(limited(automation.summary(), DeviceLimits::shortTextBytes));
    automation.set_failure(limited(automation.failure(), DeviceLimits::shortTextBytes));
    automation.set_last_run_ticket(limited(automation.last_run_ticket(), DeviceLimits::keyBytes));
    return automation;
}

v1::DeviceLocalRun DeviceRelay::deviceLocalRun(v1::DeviceLocalRun run)
{
    run.set_ticket_key(limited(run.ticket_key(), DeviceLimits::keyBytes));
    run.set_repository(limited(run.repository(), DeviceLimits::shortTextBytes));
    run.set_command(limited(run.command(), DeviceLimits::shortTextBytes));
    return run;
}

v1::DeviceSession DeviceRelay::deviceSession(const SharedSession &session)
{
    // Starts from the record the session supplies and overwrites what the relay decides itself:
    // identifier, kind, requests, error and transcript version. The other texts are only cut to
    // their limits.
    v1::DeviceSession record = session.record;
    record.set_id(session.id.toStdString());
    record.set_kind(session.kind == SharedSession::Kind::ticket ? v1::DEVICE_SESSION_KIND_TICKET
                                                                 : v1::DEVICE_SESSION_KIND_AGENT);
    record.set_title(limited(record.title(), DeviceLimits::shortTextBytes));
    record.set_agent(limited(record.agent(), DeviceLimits::shortTextBytes));
    record.set_folder(limited(record.folder(), DeviceLimits::folderBytes));
    record.set_connection_id(limited(record.connection_id(), DeviceLimits::keyBytes));
    record.set_ticket_key(limited(record.ticket_key(), DeviceLimits::keyBytes));
    if (record.has_chain()) {
        v1::DeviceChain *chain = record.mutable_chain();
        chain->set_name(limited(chain->name(), DeviceLimits::shortTextBytes));
        // Steps are removed from the end, so the first ones survive: two steps over the limit cost
        // the last two.
        while (chain->steps_size() > DeviceLimits::chainSteps)
            chain->mutable_steps()->RemoveLast();
        for (v1::DeviceChainStep &step : *chain->mutable_steps())
            step.set_failure(limited(step.failure(), DeviceLimits::shortTextBytes));
    }

    const AgentConversation &conversation = *session.conversation;
    // The open requests are taken from the conversation alone; any that came with the supplied
    // record are discarded.
    record.clear_requests();
    for (const AgentConversation::Request &card : conversation.requests().first(
             std::min<qsizetype>(conversation.requests().size(), DeviceLimits::requestsPerSession)))
        *record.add_requests() = deviceRequest(card);
    record.set_error(text(conversation.error().value_or(QString()), DeviceLimits::longTextBytes));
    // Hashed over the same cut messages that transcript() sends. Both places must use the same
    // selection, or the version in the device record would not match that of the transcript.
    record.set_transcript_version(transcriptVersion(transcriptMessages(conversation.messages())).toStdString());
    return record;
}

v1::DeviceRequest DeviceRelay::deviceRequest(const AgentConversation::Request &card)
{
    v1::DeviceRequest request;
    request.set_id(text(card.id, DeviceLimits::identifierBytes));
    request.set_title(text(card.title, DeviceLimits::requestTitleBytes));
    request.set_detail(text(card.detail, DeviceLimits::longTextBytes));
    // A phone shows at most the cut detail; accepting what the user could not read stays on the computer.
    request.set_can_accept(card.canAccept && card.detail.toUtf8().size() <= acceptableDetailBytes);
    return request;
}

v1::DeviceActivity DeviceRelay::activity(const AgentConversation &conversation)
{
    // An open request outranks the agent's own state: a conversation that is working but has a
    // card to answer is reported as waiting.
    if (!conversation.requests().isEmpty())
        return v1::DEVICE_ACTIVITY_WAITING;
    switch (conversation.activity()) {
    case AgentConversation::Activity::starting:
        return v1::DEVICE_ACTIVITY_STARTING;
    case AgentConversation::Activity::idle:
        return v1::DEVICE_ACTIVITY_IDLE;
    case AgentConversation::Activity::working:
        return v1::DEVICE_ACTIVITY_WORKING;
    case AgentConversation::Activity::ended:
        return v1::DEVICE_ACTIVITY_ENDED;
    }
    return v1::DEVICE_ACTIVITY_UNSPECIFIED;
}

QList<AgentConversation::Message> DeviceRelay::transcriptMessages(const QList<AgentConversation::Message> &messages)
{
    QList<AgentConversation::Message> taken;
    qsizetype bytes = 0;
    // Walks from the newest message back and stops at the first one that does not fit. If the
    // limit were 100 bytes and the newest messages had 60, 50 and 10, only the first would be
    // taken: 60 + 50 is too much, and the 10 is not tried. The result therefore has no gaps.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (taken.size() == DeviceLimits::transcriptMessages)
            break;
        AgentConversation::Message cut = *message;
        // Cut before it is measured, so one huge message counts only with the part that is sent.
        cut.text = limitUtf8(cut.text, DeviceLimits::longTextBytes);
        const qsizetype size = cut.text.toUtf8().size();
        if (bytes + size > DeviceLimits::transcriptTextBytes)
            break;
        bytes += size;
        taken.append(std::move(cut));
    }
    // Collected newest first; readers and the version hash expect the conversation's own order.
    std::reverse(taken.begin(), taken.end());
    return taken;
}

QString DeviceRelay::transcriptVersion(const QList<AgentConversation::Message> &messages)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Identifier and text both count, so a message that grows while it is streamed changes the
    // version. The zero byte after each part keeps the boundaries apart: "ab" with "c" hashes
    // differently from "a" with "bc".
    for (const AgentConversation::Message &message : messages) {
        hash.addData(message.id.toUtf8());
        // The length is given because a view made from the literal alone would end at the zero
        // byte and add nothing.
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(message.text.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().first(12).toHex());
}

v1::DeviceTranscript DeviceRelay::transcript(const SharedSession &session)
{
    const QList<AgentConversation::Message> &all = session.conversation->messages();
    const QList<AgentConversation::Message> taken = transcriptMessages(all);
    v1::DeviceTranscript transcript;
    transcript.set_session_id(session.id.toStdString());
    transcript.set_version(transcriptVersion(taken).toStdString());
    for (const AgentConversation::Message &message : taken) {
        v1::DeviceMessage *entry = transcript.add_messages();
        entry->set_id(text(message.id, DeviceLimits::identifierBytes));
        entry->set_role(messageRole(message.role));
        // Already cut by transcriptMessages(), and so identical to the text that was hashed.
        entry->set_text(message.text.toStdString());
        entry->set_aside(message.aside);
    }
    // Tells the reader how many older messages were left out by either limit: with 120 messages
    // and 50 taken, it is 70.
    transcript.set_earlier(qint32(all.size() - taken.size()));
    return transcript;
}

// Takes the command and the workspace by value because it can still be running after the sync that
// started it has finished.
QCoro::Task<> DeviceRelay::run(v1::DeviceCommand command, std::optional<QString> workspace)
{
    const QPointer<DeviceRelay> self(this);
    v1::DeviceCommandResult result;
    // Copied before the command is moved into execute().
    result.set_command_id(command.id());
    auto executing = execute(std::move(command), std::move(workspace));
    const std::expected<void, Error> executed = co_await std::move(executing);
    // With the relay gone there is no later sync to carry the result, so it is dropped.
    if (!self)
        co_return;
    result.set_ok(executed.has_value());
    result.set_failure(executed ? std::string() : executed.error().message.toStdString());
    // Success and failure are both queued, so the server hears of each command that finished while
    // the relay lived.
    self->m_results.append(std::move(result));
}

QCoro::Task<std::expected<void, Error>> DeviceRelay::execute(v1::DeviceCommand command, std::optional<QString> workspace)
{
    // Every check reads the state of the moment the command runs, not of the answer that brought it.
    if (!sharing() || !remoteControl())
        co_return std::unexpected(Error{QStringLiteral("Remote control is off on this computer.")});
    // The workspace is the one the command's sync was made for, so a command cannot act on
    // sessions after a switch.
    if (this->workspace() != workspace)
        co_return std::unexpected(Error{QStringLiteral("Mirelo on the computer switched workspaces.")});
    const QString sessionID = QString::fromStdString(command.session_id());
    const QList<SharedSession> shared = targets();
    const auto found = std::find_if(shared.cbegin(), shared.cend(),
                                    [&](const SharedSession &session) { return session.id == sessionID; });
    if (found == shared.cend())
        co_return std::unexpected(Error{QStringLiteral("This session is not open on the computer any more.")});
    const SharedSession target = *found;
    const bool ticket = target.kind == SharedSession::Kind::ticket;

    switch (command.kind()) {
    case v1::DEVICE_COMMAND_KIND_SEND_MESSAGE: {
        // A message of nothing but white space becomes empty here and is refused. The length test
        // further down measures the text as it arrived, in bytes and before trimming.
        const QString message = QString::fromStdString(command.text()).trimmed();
        if (message.isEmpty())
            co_return std::unexpected(Error{QStringLiteral("The message is empty.")});
        // A phone's message is a few lines; the agent is given no more than a record of it carries.
        if (command.text().size() > size_t(DeviceLimits::longTextBytes))
            co_return std::unexpected(Error{QStringLiteral("This message is too long for the agent. Send it on the computer.")});
        // A session without a send action is treated like one whose agent did not take the
        // message.
        bool sent = false;
        if (target.send) {
            auto sending = target.send(message);
            sent = co_await std::move(sending);
        }
        if (!sent)
            co_return std::unexpected(Error{ticket ? QStringLiteral("The agent did not get the message.") : QStringLiteral("The agent is not running.")});
        // Success means that the message was handed over, not that the agent has answered it.
        co_return {};
    }
    case v1::DEVICE_COMMAND_KIND_ANSWER_REQUEST: {
        const QString requestID = QString::fromStdString(command.request_id());
        const QList<AgentConversation::Request> &cards = target.conversation->requests();
        // The card may have been answered on the computer in the meantime, so it is looked up
        // among those open now.
        const auto card = std::find_if(cards.cbegin(), cards.cend(),
                                       [&](const AgentConversation::Request &request) { return request.id == requestID; });
        if (card == cards.cend())
            co_return std::unexpected(Error{QStringLiteral("This request is no longer open.")});
        // Both limits below apply to accepting only. A request can be declined even when its
        // detail is too long or only the terminal could accept it.
        const bool accept = command.accept();
        if (accept && !card->canAccept)
            co_return std::unexpected(Error{QStringLiteral("Only the terminal on the computer can accept this request.")});
        // The same bound as in deviceRequest(), measured on the full detail. It is tested again
        // because the card may have changed since the phone was shown it.
        if (accept && card->detail.toUtf8().size() > acceptableDetailBytes)
            co_return std::unexpected(Error{QStringLiteral("This request is too long for your phone. Accept it on the computer.")});
        bool answered = false;
        if (target.answer) {
            auto answering = target.answer(*card, accept);
            answered = co_await std::move(answering);
        }
        if (!answered)
            co_return std::unexpected(Error{QStringLiteral("The agent did not get the answer.")});
        co_return {};
    }
    case v1::DEVICE_COMMAND_KIND_END_SESSION:
        // Ending reports success even when the session offers no action for it.
        if (target.end)
            target.end();
        co_return {};
    case v1::DEVICE_COMMAND_KIND_STOP_CHAIN:
        // The tests run from left to right, so the stop is attempted only for a ticket session
        // that has the action. When it returns false, the failure below is reported.
        if (ticket && target.stopChainAfterCurrent && target.stopChainAfterCurrent())
            co_return {};
        co_return std::unexpected(Error{QStringLiteral("No chain runs in this session.")});
    // A kind this program does not handle is answered with a failure, so the sender does not wait
    // in vain.
    default:
        co_return std::unexpected(Error{QStringLiteral("This version of Mirelo does not know the command.")});
    }
}

void DeviceRelay::setLastSync(std::optional<QDateTime> value)
{
    // An equal value sends no signal. In this and the next two setters the member is assigned
    // before the signal, so a handler that reads it back gets the new value.
    if (m_lastSync == value)
        return;
    m_lastSync = std::move(value);
    emit lastSyncChanged();
}

void DeviceRelay::setFailure(std::optional<QString> value)
{
    if (m_failure == value)
        return;
    m_failure = std::move(value);
    emit failureChanged();
}

void DeviceRelay::setWatchedCount(int value)
{
    // Paused passes set zero again and again; only the first of them is announced.
    if (m_watchedCount == value)
        return;
    m_watchedCount = value;
    emit watchedCountChanged();
}

#include "moc_DeviceRelay.cpp"
