// Shows this computer's agent sessions on the user's other devices and carries out what those
// devices send back. The computer never talks to them: every few seconds it syncs with the
// server's device service, which holds the other side of the conversation and sets the pace.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/servers/DeviceSessions.h"
#include "api/ServerError.h"
#include "core/Async.h"
#include "core/Error.h"
#include "mirelo/v1/devices.pb.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class AccountStore;
class UserDefaults;

class DeviceRelay : public QObject
{
    Q_OBJECT
public:
    static inline const QString shareKey = QStringLiteral("devices.share");
    static inline const QString remoteControlKey = QStringLiteral("devices.remoteControl");
    static inline const QString deviceIDKey = QStringLiteral("devices.id");

    static constexpr int failureWait = 15;
    // The wait a paused pass gives; the loop itself waits for a change of the switch or the account.
    static constexpr int pausedWait = 5;
    static constexpr int droppedWait = 1;
    static constexpr int shortestWait = 1;
    static constexpr int longestWait = 60;
    // Command ids remembered, so that a command listed again is carried out once.
    static constexpr qsizetype takenLimit = 200;
    // A request card whose detail is longer than this is accepted on this computer only.
    static constexpr qsizetype acceptableDetailBytes = 32768;

    // What one pass did and how long the loop waits before the next. The loop reads the outcome,
    // never the wait: every wait from 1 to 60 seconds is also an interval the server may ask for.
    struct Pass {
        enum class Outcome {
            // The answer was applied; the server set the wait.
            applied,
            failed,
            // Sharing went off or the workspace changed while the call ran.
            dropped,
            // Sharing is off or no workspace is signed in: nothing was sent, and the loop waits
            // for a change of either instead of a time.
            paused,
        };
        Outcome outcome = Outcome::applied;
        int wait = 0;

        bool operator==(const Pass &) const = default;
    };

    using Clock = std::function<QDateTime()>;
    // Waits between passes; returns false when the relay's lifetime ended first.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::seconds, CancellationToken)>;

    // `name` is this computer's name as the other devices show it.
    DeviceRelay(AccountStore &account, const DeviceSessions &sessions, UserDefaults &defaults, QString name,
                QObject *parent = nullptr);
    // Ends the loop and leaves the commands still running to finish without reporting.
    ~DeviceRelay() override;

    // The automations and local runs that the record lists; without it the record lists none.
    void setWork(std::unique_ptr<DeviceWork> work) { m_work = std::move(work); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

    // Runs the loop until the relay goes: a pass at once, then one after each pass's wait. Once only.
    void start();
    // One pass: a sync when sharing is on and a workspace is signed in.
    QCoro::Task<Pass> tick();
    // One exchange with the server: an applied or a dropped answer, or the failed call's error.
    QCoro::Task<std::expected<Pass, ServerError>> sync();

    // When the last answer was applied; none before the first.
    const std::optional<QDateTime> &lastSync() const { return m_lastSync; }
    // The last failed sync's sentence; cleared by the next applied answer.
    const std::optional<QString> &failure() const { return m_failure; }
    // How many of this computer's sessions another device shows now.
    int watchedCount() const { return m_watchedCount; }

    // The sharing switch: on unless the user turned it off.
    bool sharing() const;
    bool remoteControl() const;
    // Made and stored on first use, the same ever after.
    QString deviceID();
    // The signed-in account's workspace; none while signed out or without one.
    std::optional<QString> workspace() const;

    // The shared sessions as the server sees them: at most the first fifty.
    QList<SharedSession> targets() const;
    // This computer's record.
    mirelo::v1::Device device();
    static mirelo::v1::DeviceSession deviceSession(const SharedSession &session);
    static mirelo::v1::DeviceRequest deviceRequest(const AgentConversation::Request &card);
    static mirelo::v1::DeviceAutomation deviceAutomation(mirelo::v1::DeviceAutomation automation);
    static mirelo::v1::DeviceLocalRun deviceLocalRun(mirelo::v1::DeviceLocalRun run);
    // What the other devices show for a conversation's state; waiting cards come first.
    static mirelo::v1::DeviceActivity activity(const AgentConversation &conversation);

    // The newest messages that fit a phone's budget, each text within its own limit, oldest first.
    static QList<AgentConversation::Message> transcriptMessages(const QList<AgentConversation::Message> &messages);
    // Changes whenever an id or a text of those messages changes.
    static QString transcriptVersion(const QList<AgentConversation::Message> &messages);
    static mirelo::v1::DeviceTranscript transcript(const SharedSession &session);

    // Carries out one command and keeps its result for the next sync. `workspace` is the one the
    // command arrived in.
    QCoro::Task<> run(mirelo::v1::DeviceCommand command, std::optional<QString> workspace);
    // None when the command succeeded, else the sentence the other device shows.
    QCoro::Task<std::expected<void, Error>> execute(mirelo::v1::DeviceCommand command, std::optional<QString> workspace);

    // Results not yet delivered, in the order their commands finished.
    const QList<mirelo::v1::DeviceCommandResult> &results() const { return m_results; }

signals:
    void lastSyncChanged();
    void failureChanged();
    void watchedCountChanged();

private:
    static QCoro::Task<> loop(QPointer<DeviceRelay> relay, CancellationToken lifetime);
    // Ends at the next change of the sharing switch or of the account, or with `lifetime`.
    QCoro::Task<> resumed(CancellationToken lifetime);
    void setLastSync(std::optional<QDateTime> value);
    void setFailure(std::optional<QString> value);
    void setWatchedCount(int value);
    void take(const QString &commandID);

    AccountStore &m_account;
    const DeviceSessions &m_sessions;
    std::unique_ptr<DeviceWork> m_work;
    UserDefaults &m_defaults;
    const QString m_name;
    Clock m_clock;
    Sleep m_sleep;
    CancellationToken m_lifetime;
    bool m_started = false;

    std::optional<QDateTime> m_lastSync;
    std::optional<QString> m_failure;
    int m_watchedCount = 0;
    // Session id to the transcript version the server holds, for the sessions another device shows.
    QHash<QString, QString> m_held;
    std::optional<QString> m_heldWorkspace;
    // Oldest first.
    QStringList m_taken;
    QList<mirelo::v1::DeviceCommandResult> m_results;
};
