/*
 * Keeps the end of a child's error output by draining a non-blocking pipe into a string. The
 * notifier and direct callers share one drain(), so a read wakes up on its own or can be forced at
 * once.
 */
#include "agents/servers/ErrorTail.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ErrorTail::ErrorTail(qsizetype keptCharacters, QObject *parent)
    : QObject(parent)
    , m_keptCharacters(keptCharacters)
{
    std::array<int, 2> ends{-1, -1};
    // Both ends close on exec: the child gets its end only through dup2(), which clears the flag.
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_ourEnd = ends[0];
    m_childEnd = ends[1];
    m_notifier = new QSocketNotifier(m_ourEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ErrorTail::drain);
}

ErrorTail::~ErrorTail()
{
    closeChildEnd();
    if (m_ourEnd >= 0)
        ::close(m_ourEnd);
}

bool ErrorTail::isOpen() const
{
    return m_ourEnd >= 0;
}

void ErrorTail::closeChildEnd()
{
    if (m_childEnd < 0)
        return;
    ::close(m_childEnd);
    // Forgetting the number makes a second call harmless. While this process holds a writing end,
    // drain() can't see the end of the stream.
    m_childEnd = -1;
}

void ErrorTail::drain()
{
    if (m_ourEnd < 0)
        return;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(m_ourEnd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // At the end of the stream the notifier would fire for ever.
            if (got == 0 || errno != EAGAIN)
                m_notifier->setEnabled(false);
            break;
        }
        // The decoder keeps its state between reads, so a character split across two chunks still
        // decodes whole. With 4000 characters kept, 4096 ASCII bytes lose their first 96.
        m_text += m_decoder.decode(QByteArrayView(chunk.data(), got));
        if (m_text.size() > m_keptCharacters)
            m_text.remove(0, m_text.size() - m_keptCharacters);
    }
}

#include "moc_ErrorTail.cpp"
