// The last characters a child writes on its standard error, read through a pipe of our own
// rather than the process class's: a failure drains the pipe at once, so its sentence carries
// everything the child wrote before the output that made us fail, whichever pipe woke us first.
#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>

class QSocketNotifier;

class ErrorTail : public QObject
{
    Q_OBJECT
public:
    explicit ErrorTail(qsizetype keptCharacters, QObject *parent = nullptr);
    ~ErrorTail() override;
    ErrorTail(const ErrorTail &) = delete;
    ErrorTail &operator=(const ErrorTail &) = delete;

    // Whether the pipe exists; false when the system refused one.
    bool isOpen() const;
    // The end the child writes to, for dup2() onto its descriptor 2 between fork and exec.
    int childEnd() const { return m_childEnd; }
    // Called once the child has started, so only the child holds the writing end.
    void closeChildEnd();
    // Reads whatever the pipe holds now, without waiting.
    void drain();
    // The kept tail, decoded as UTF-8 with invalid sequences replaced.
    const QString &text() const { return m_text; }

private:
    qsizetype m_keptCharacters;
    int m_ourEnd = -1;
    int m_childEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_text;
};
