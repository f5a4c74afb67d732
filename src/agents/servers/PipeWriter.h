// Writes an agent's input into a pipe from the event loop. What the pipe cannot take at once
// waits until the reader drains it, so a brief larger than the pipe's buffer never stalls the
// window; a reader that went away or stopped reading is a failure with a sentence, never a signal.
#pragma once

#include "core/Async.h"

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

class PipeWriter : public QObject
{
    Q_OBJECT
public:
    // Takes `descriptor`, the write end of a pipe, and makes it non-blocking. A write that the
    // reader leaves unread for `patience` fails, and so do all after it.
    PipeWriter(int descriptor, std::chrono::milliseconds patience, QObject *parent = nullptr);
    // Closes the pipe; writes still waiting fail.
    ~PipeWriter() override;

    // Completes once every byte is in the pipe, in the order of the calls, or with the sentence
    // of why they cannot be.
    QCoro::Task<std::expected<void, QString>> write(QByteArray bytes);
    // Closes the pipe at once; writes still waiting fail with "Claude Code is not running."
    void close();

private:
    struct Completion {
        std::optional<std::expected<void, QString>> result;
        Latch done;
    };
    struct Pending {
        QByteArray bytes;
        qsizetype written = 0;
        std::shared_ptr<Completion> completion;
    };

    void flush();
    void failAll(const QString &sentence);

    int m_descriptor;
    QSocketNotifier *m_writable;
    QTimer *m_patience;
    QQueue<Pending> m_queue;
    std::optional<QString> m_failure;
};
