#pragma once

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Reads a pseudo-terminal's master on a thread of its own and hands the output to the thread that
// made it, in batches. Each read of a terminal waits for the kernel to move the child's output
// over; on the reader's thread that wait overlaps the parsing and drawing of what came before, so
// the child goes on writing while a frame is drawn. Up to kPendingLimit bytes wait to be taken:
// past that the reader stops reading, and the terminal holds the child back.
class PtyReader : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kPendingLimit = 4 * 1024 * 1024;
    // The most that one take hands over, so that parsing it leaves the event loop free soon.
    static constexpr qsizetype kBatchLimit = 256 * 1024;

    struct Batch
    {
        QByteArray bytes;
        bool ended = false; // the terminal's other side was closed and all it sent is in this batch or before
        // Asked for with watchCaughtUp: all that the terminal gave so far is in this batch or before.
        bool caughtUp = false;
    };

    // Will read `descriptor`, which must stay open until this is destroyed; the reader does not close it.
    explicit PtyReader(int descriptor, QObject *parent = nullptr);
    // Stops the reading thread and waits for it, which takes at most one read.
    ~PtyReader() override;

    // Starts reading; connect to readyRead first.
    void start();
    // The oldest output not taken yet, kBatchLimit bytes at most (or one read, when that is more).
    Batch take();
    // From now on takes tell whether they caught up with the terminal, and the reader announces
    // when it finds the terminal empty with nothing left to take, so the owner hears of it.
    void watchCaughtUp();

Q_SIGNALS:
    // Output (or the end) waits to be taken: sent once until the next take, and again on the next
    // turn of the event loop after a take that left output behind. Sent from the reading thread
    // otherwise, so receivers belong to the owner's thread.
    void readyRead();

private:
    void run();
    // Adds what was read; false once the reader is to stop.
    bool hand(QByteArray bytes, bool ended);

    int m_descriptor;
    int m_wake; // an eventfd that ends the thread's wait for output
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<QByteArray> m_pending; // one entry per read
    qsizetype m_pendingBytes = 0;
    bool m_ended = false;
    bool m_announced = false;
    bool m_stopping = false;
    bool m_idle = false; // the reading thread holds nothing and waits for the terminal
    bool m_watchCaughtUp = false;
    std::thread m_thread;
};
