#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

class QSocketNotifier;

// Reads a pseudo-terminal's master and hands the output to the thread that made it, in batches.
// While output comes now and then (an echo, a prompt, a slow stream), the owner's thread reads it
// as it comes, so a key's echo reaches the owner without waking another thread first. Once output
// keeps coming (kStreamBytes within kStreamWindow), a thread of its own reads it: each read waits
// for the kernel to move the child's output over, and on that thread the wait overlaps the parsing
// and drawing of what came before, so the child goes on writing while a frame is drawn. The thread
// hands the reading back once a window passes with less than that. Up to kPendingLimit bytes wait
// to be taken: past that the reader stops reading, and the terminal holds the child back, as it
// does while the owner's thread reads and is busy.
// A key's echo comes behind everything read before it. For kTypingWindow after input went to the
// terminal, the reader reads ahead much less (kTypingPendingLimit) and hands over smaller batches
// (kTypingBatchLimit), so that the echo is parsed and drawn a few milliseconds after it came
// instead of behind tens of milliseconds of a stream's parsing.
class PtyReader : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kPendingLimit = 4 * 1024 * 1024;
    // The most that one take hands over, so that parsing it leaves the event loop free soon.
    static constexpr qsizetype kBatchLimit = 256 * 1024;
    // Output this large within one window is a stream, read on the reader's own thread.
    static constexpr qsizetype kStreamBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kStreamWindow{50};
    static constexpr qsizetype kTypingPendingLimit = 64 * 1024;
    static constexpr qsizetype kTypingBatchLimit = 16 * 1024;
    static constexpr std::chrono::milliseconds kTypingWindow{1000};

    struct Batch
    {
        QByteArray bytes;
        bool ended = false; // the terminal's other side was closed and all it sent is in this batch or before
        // Asked for with watchCaughtUp: all that the terminal gave so far is in this batch or before.
        bool caughtUp = false;
    };

    // Will read `descriptor`, which must be non-blocking and stay open until this is destroyed; the
    // reader does not close it.
    explicit PtyReader(int descriptor, QObject *parent = nullptr);
    // Stops the reading thread, if it runs, and waits for it, which takes at most one read.
    ~PtyReader() override;

    // Starts reading; connect to readyRead first.
    void start();
    // The oldest output not taken yet, kBatchLimit bytes at most (kTypingBatchLimit while typing),
    // or one read, when that is more.
    Batch take();
    // Input went to the terminal: its answer is awaited for a while.
    void inputSent();
    // From now on takes tell whether they caught up with the terminal, and the reader announces
    // when it finds the terminal empty with nothing left to take, so the owner hears of it.
    void watchCaughtUp();
    // Whether the reader's own thread reads the terminal now, the output being a stream.
    bool isStreaming() const;

Q_SIGNALS:
    // Output (or the end) waits to be taken: sent once until the next take, and again on the next
    // turn of the event loop after a take that left output behind. Sent from the owner's thread
    // when it read the output itself, and from the reading thread while the output streams, so
    // receivers belong to the owner's thread and may destroy the reader.
    void readyRead();

private:
    // The owner's thread reads what the terminal has, one batch at most.
    void readHere();
    void startStreaming();
    void run();
    // Reads until the stream slows down; false once the reader is to stop.
    bool stream(char *buffer, size_t size);
    // Adds what was read; false once the reader is to stop.
    bool hand(QByteArray bytes, bool ended);
    // With m_mutex held: whether input went to the terminal within the typing window.
    bool typing(std::chrono::steady_clock::time_point now) const;
    qsizetype pendingLimit(std::chrono::steady_clock::time_point now) const;
    // How much one read of the terminal takes: less while typing, so that pieces stay small.
    size_t readSize() const;

    int m_descriptor;
    int m_wake; // an eventfd that ends the thread's wait for output
    QSocketNotifier *m_notifier = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<QByteArray> m_pending; // one entry per read
    qsizetype m_pendingBytes = 0;
    bool m_ended = false;
    bool m_announced = false;
    bool m_stopping = false;
    bool m_streaming = false; // the reading thread reads, not the owner's
    bool m_idle = true; // nothing read is held outside m_pending, and no read is under way
    bool m_watchCaughtUp = false;
    std::optional<std::chrono::steady_clock::time_point> m_inputSent;
    // What the owner's thread read in the current window.
    std::chrono::steady_clock::time_point m_windowStart;
    qsizetype m_windowBytes = 0;
    std::thread m_thread;
};
