// An automation runs one saved chain of ticket steps on the tickets of one filtered Jira list: on
// every ticket that enters the list, or on every ticket of the list at a time of day. This is the
// plain value with the rules that record a reading of the list and the life of its runs, the texts
// and times derived from it, and its stored JSON form. No store, no event loop.
#pragma once

#include "agents/AgentKind.h"
#include "work/WorkSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

struct Automation
{
    struct Schedule
    {
        // Skips the days that the locale does not count as working days.
        bool weekdaysOnly = false;
        // Minutes after midnight, 0 to 1439.
        int minute = 0;

        bool operator==(const Schedule &) const = default;
        // "Weekdays at 09:05", "Every day at 00:00".
        QString summary() const;
        // The next moment strictly after `after`, in its time zone, at which the schedule fires;
        // none when the next eight days hold no such moment.
        std::optional<QDateTime> nextRun(const QDateTime &after, const QLocale &locale = QLocale()) const;
        // The moment of the schedule's time on `day` in `zone`: a time that a clock change skips
        // gives the first time that exists after it, a time that comes twice its first coming.
        std::optional<QDateTime> momentOn(QDate day, const QTimeZone &zone) const;
    };

    // Queues every ticket when it is first seen in the list.
    struct Enters
    {
        bool operator==(const Enters &) const = default;
    };
    using Trigger = std::variant<Enters, Schedule>;

    struct TicketList
    {
        QString connection;
        WorkSettings settings;
        // How the list read when the automation was made (board, sprint, filters); the first names
        // the connection.
        QStringList labels;
        bool operator==(const TicketList &) const = default;
    };

    // One ticket of a reading of the list.
    struct Listed
    {
        QString key;
        QString title;
        bool operator==(const Listed &) const = default;
    };

    struct Run
    {
        struct Outcome
        {
            enum class Kind { waiting, running, done, failed, stopped, skipped };
            Kind kind = Kind::waiting;
            // Why, for failed and skipped: the sentence for the user.
            QString text;

            static Outcome waiting() { return {Kind::waiting, {}}; }
            static Outcome running() { return {Kind::running, {}}; }
            static Outcome done() { return {Kind::done, {}}; }
            static Outcome failed(QString text) { return {Kind::failed, std::move(text)}; }
            static Outcome stopped() { return {Kind::stopped, {}}; }
            static Outcome skipped(QString text) { return {Kind::skipped, std::move(text)}; }
            bool isFinished() const { return kind != Kind::waiting && kind != Kind::running; }
            bool operator==(const Outcome &) const = default;
        };

        QUuid id;
        QString key;
        // The ticket's title when the run was queued.
        QString title;
        // When the outcome last changed.
        QDateTime at;
        Outcome outcome;

        // A waiting run of a listed ticket, with a fresh id.
        static Run queued(const Listed &ticket, const QDateTime &at);
        bool operator==(const Run &) const = default;
    };

    // The most finished runs an automation keeps; waiting and running runs always stay.
    static constexpr qsizetype keptFinishedRuns = 20;
    // The most runs one reading queues.
    static constexpr qsizetype runsPerReading = 10;
    static constexpr qsizetype longestName = 60;
    static inline const QString interruptedText = QStringLiteral("Mirelo quit during the chain.");

    QUuid id;
    // The workspace the automation was made in; lists show only those of the current workspace.
    QString workspace;
    QString name;
    bool isOn = true;
    Trigger trigger = Enters{};
    TicketList list;
    // The saved chain every run starts.
    QUuid chain;
    // None: the runner chooses.
    std::optional<AgentKind> agent;
    // Keys seen in the list, in order of first sight; only ever grows.
    QStringList known;
    // The next successful reading records what it finds as known and queues nothing.
    bool quietRead = false;
    std::optional<QDateTime> checkedAt;
    // Why the last reading failed; a successful reading clears it.
    std::optional<QString> failure;
    std::optional<QDateTime> scheduledAt;
    // Newest first.
    std::vector<Run> runs;

    bool operator==(const Automation &) const = default;

    // The trimmed name, or none when it is empty or longer than 60 characters as a reader counts them.
    static std::optional<QString> validName(const QString &name);

    qsizetype waitingRuns() const;
    // The waiting run nearest the end of the list: the one queued longest ago.
    std::optional<Run> nextWaitingRun() const;
    std::optional<Run> runningRun() const;

    // Records a successful reading at `at` and queues the runs it calls for.
    void recordRead(const std::vector<Listed> &listed, const QDateTime &at);
    // Queues a waiting run, at the front, for each listed ticket without a waiting or running one.
    void queueRuns(const std::vector<Listed> &listed, const QDateTime &at);
    // Sets the outcome of the run with `run` as its id; nothing when there is none.
    void setOutcome(const QUuid &run, Run::Outcome outcome, const QDateTime &at);

    // At start: a run still running was cut off when the application quit.
    static std::vector<Automation> markInterrupted(std::vector<Automation> automations);

    QJsonObject toJson() const;
    // None when a required key is missing or a value has the wrong type; unknown keys are ignored.
    static std::optional<Automation> fromJson(const QJsonValue &json);

private:
    void trimRuns();
};
