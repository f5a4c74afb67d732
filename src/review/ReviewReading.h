#pragma once

#include "account/AccountStore.h"
#include "review/ReadingSync.h"
#include "review/ReviewSleep.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class ReviewSession;

// What the reader changed on this machine, so that a reading state arriving later never undoes it.
struct TouchedMarks {
    QSet<QString> blocks;
    QSet<QString> files;
    bool position = false;

    bool operator==(const TouchedMarks &) const = default;
};

// Read marks the server carried over from an earlier revision.
struct CarriedMarks {
    QString fromSHA;
    int count = 0;
    QStringList needsSecondRead;

    bool operator==(const CarriedMarks &) const = default;
};

// (server minus touched) united with (touched and local): what the reader touched keeps its local state.
QSet<QString> mergeMarks(const QSet<QString> &server, const QSet<QString> &local, const QSet<QString> &touched);

// The reader's reading state of one review on the server: each move and mark of the reader goes to
// the sync, and the state the server kept is merged under what the reader changed on this machine.
// The marks themselves are the session's.
class ReviewReading : public QObject
{
    Q_OBJECT

public:
    // A part of `session`, which outlives it. Without an account, and for the example, the reading
    // state stays on this machine.
    ReviewReading(ReviewSession &session, AccountStore *account, const ReviewSleep &sleep);

    // None for the example and without an account.
    ReadingSync *sync() const { return m_sync; }
    const TouchedMarks &touched() const { return m_touched; }
    const std::optional<CarriedMarks> &carried() const { return m_carried; }

    // The reader moved to a block, changed a block's marks or marked a file; the session's marks
    // already hold the change.
    void recordPosition(const QString &blockID);
    void recordBlock(const QString &blockID);
    void recordFile(const QString &path);

    // Loads the reader's saved state and merges it under what the reader changed meanwhile.
    QCoro::Task<> load();

signals:
    void carriedChanged();

private:
    ReviewSession &m_session;
    ReadingSync *m_sync = nullptr;
    TouchedMarks m_touched;
    std::optional<CarriedMarks> m_carried;
};
