// A ticket's chain: slots of ticket steps that run one after another, the steps of one slot side by
// side, with one status per step during and after a run. The chain never runs a step itself: its
// caller hands `start` the operation that runs one slot and reports each step's outcome. Its stored
// form (`Record`) rides with the ticket's first session record, so a run the application quit in
// the middle of shows where it stopped after the next start. Main thread only.
#pragma once

#include "core/Async.h"
#include "tickets/TicketStep.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

using ChainSlots = QList<QList<TicketStep>>;

// "Review + Overengineer → Fix": the titles of each slot joined with " + ", the slots with " → ".
QString chainStepLine(const ChainSlots &plan);

class TicketChain : public QObject
{
    Q_OBJECT
public:
    // A chain holds at most this many steps in all its slots.
    static constexpr qsizetype mostSteps = 8;

    struct Status {
        enum class Kind {
            waiting,
            running,
            done,
            // The run was stopped while the step ran.
            stopped,
            // The run ended before the step's slot started.
            skipped,
            failed,
            // The step ran when the application quit.
            interrupted,
        };
        Kind kind = Kind::waiting;
        // Why a failed step failed, as the user reads it.
        QString failure;

        static Status of(Kind kind) { return Status{kind, {}}; }
        static Status failedWith(QString failure) { return Status{Kind::failed, std::move(failure)}; }
        bool operator==(const Status &) const = default;

        // An object with one member named after the kind; a failure carries its text under "_0".
        QJsonObject toJson() const;
        // Exactly one known member, else the sentence of what is wrong; unknown members are not counted.
        static std::expected<Status, QString> fromJson(const QJsonValue &value);
    };

    struct Record {
        // Named so because "slots" is a word of Qt's own.
        ChainSlots chainSlots;
        QList<Status> statuses;
        std::optional<QUuid> savedID;
        bool isOpen = false;

        bool operator==(const Record &) const = default;
        QJsonObject toJson() const;
        // Older records list their steps flat under "steps"; each then becomes a slot of its own.
        static std::expected<Record, QString> fromJson(const QJsonValue &value);
    };

    // Reports the outcome of the step at an index of the slot: none when it is done, else why it failed.
    using Report = std::function<void(int index, std::optional<QString> failure)>;
    // Runs the steps of one slot; gives every step's outcome through the report, and is handed the
    // run's cancellation so that it stops the work it started.
    using SlotRun = std::function<QCoro::Task<>(QList<TicketStep> steps, Report report, CancellationToken cancellation)>;

    // What a step still running at the end of its slot becomes: its slot never said how it ended.
    static inline const QString unreportedText =
        QStringLiteral("The step ended without saying whether it worked.");

    explicit TicketChain(QObject *parent = nullptr);
    explicit TicketChain(const Record &record, QObject *parent = nullptr);
    ~TicketChain() override;

    const ChainSlots &chainSlots() const { return m_slots; }
    const std::optional<QUuid> &savedID() const { return m_savedID; }
    const QList<Status> &statuses() const { return m_statuses; }
    bool isRunning() const { return m_running; }
    // Runs for an automation, with no one watching.
    bool runsUnattended() const { return m_running && m_attendance == Attendance::unattended; }
    bool stopsAfterCurrent() const { return m_stopsAfterCurrent; }
    bool isOpen() const { return m_open; }

    // Each of these stores the value and then tells the owner, also when it did not change.
    void setChainSlots(ChainSlots plan);
    void setSavedID(std::optional<QUuid> id);
    void setStatuses(QList<Status> statuses);
    void setOpen(bool open);
    void setStopsAfterCurrent(bool stops);

    // Called after every change the owner must store, and once when a run ends.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    void setOnEnd(std::function<void()> onEnd) { m_onEnd = std::move(onEnd); }

    // All steps, slot after slot.
    QList<TicketStep> steps() const;
    std::optional<int> runningIndex() const;

    // The edits do nothing while a run is under way, and each clears the statuses.
    void insertSlot(TicketStep step, qsizetype at);
    // Only investigate, review and overengineer share a slot, and a slot holds a step once.
    bool canAdd(TicketStep step, qsizetype slot) const;
    void add(TicketStep step, qsizetype slot);
    void moveSlot(qsizetype from, qsizetype to);
    void removeSlot(qsizetype at);
    // Takes a saved chain's slots, unless a run is under way.
    void load(const ChainSlots &plan, const QUuid &savedID);
    // Empties the chain and its link to a saved chain, unless a run is under way.
    void clear();

    // Whether a person watches a run: an automation's runs alone go unwatched.
    enum class Attendance {
        attended,
        unattended,
    };
    // Runs the slots with `run`, unless a run is under way or there is no step.
    void start(SlotRun run, Attendance attendance = Attendance::attended);
    // Ends the run once the slot that runs now has ended.
    void stopAfterCurrent();
    // Stops the run now: the slot's running steps become stopped and nothing later starts.
    void cancel();
    // Records one outcome by the step's index in `steps`; ignored out of range or after a cancel.
    void report(int index, std::optional<QString> failure);

    // None for a chain without steps; a running step is kept as interrupted, a waiting one as skipped.
    std::optional<Record> record() const;
    // At most eight steps, no step twice in a slot, no empty slot.
    static ChainSlots normalized(const ChainSlots &plan);

signals:
    void slotsChanged();
    void savedIDChanged();
    void statusesChanged();
    void runningChanged();
    void stopsAfterCurrentChanged();
    void openChanged();

private:
    QCoro::Task<> runSlots(ChainSlots plan, SlotRun run, CancellationToken cancellation);
    void setStatus(qsizetype index, Status status);
    void changed();
    void edited();

    ChainSlots m_slots;
    std::optional<QUuid> m_savedID;
    QList<Status> m_statuses;
    bool m_running = false;
    Attendance m_attendance = Attendance::attended;
    bool m_stopsAfterCurrent = false;
    bool m_open = false;
    std::function<void()> m_onChange;
    std::function<void()> m_onEnd;
    // The run under way; cancelled to stop it, and when the chain goes.
    std::optional<CancellationToken> m_task;
};

// What a drag onto the chain strip carries: a step of the steps bar ("mirelo-step:<stored number>")
// or a slot of the chain itself ("mirelo-chain:<index>").
struct ChainDrag {
    enum class Kind {
        step,
        slot,
    };
    Kind kind = Kind::step;
    TicketStep step = TicketStep::prepare;
    qint64 slot = 0;

    bool operator==(const ChainDrag &) const = default;

    static QString stepPayload(TicketStep step);
    static QString slotPayload(qsizetype slot);
    // What the dropped text names, or none for any other text.
    static std::optional<ChainDrag> parse(const QString &text);
};
