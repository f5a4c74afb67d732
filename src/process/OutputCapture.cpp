#include "process/OutputCapture.h"

#include <algorithm>

#include <cerrno>
#include <unistd.h>

void TailBuffer::append(QByteArrayView data)
{
    if (data.size() >= m_limit) {
        m_cut = m_cut || !m_bytes.isEmpty() || data.size() > m_limit;
        m_bytes = data.last(m_limit).toByteArray();
        return;
    }
    m_bytes.append(data);
    if (m_bytes.size() - m_limit > m_limit)
        trimTo(m_limit);
}

void readAvailableInto(QByteArray &bytes, QIODevice &device)
{
    for (qint64 available = device.bytesAvailable(); available > 0; available = device.bytesAvailable()) {
        const qsizetype held = bytes.size();
        if (bytes.capacity() - held < available)
            bytes.reserve(std::max(held + qsizetype(available), 2 * bytes.capacity()));
        // Within the capacity: nothing moves, and the new bytes are not cleared first.
        bytes.resize(held + qsizetype(available));
        const qint64 count = device.read(bytes.data() + held, available);
        bytes.resize(held + qsizetype(std::max<qint64>(count, 0)));
        if (count <= 0)
            break;
    }
}

OutputPipe::~OutputPipe()
{
    ::close(m_descriptor);
}

qsizetype OutputPipe::read(char *into, qsizetype size)
{
    while (!m_atEnd) {
        const ssize_t count = ::read(m_descriptor, into, size_t(size));
        if (count > 0)
            return count;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return 0;
        // Closed by the child, or unreadable: either way nothing more comes.
        m_atEnd = true;
    }
    return 0;
}

void readAvailableInto(QByteArray &bytes, OutputPipe &pipe)
{
    // A pipe holds up to 1 MiB: with this much room most of it comes in one read.
    constexpr qsizetype leastRoom = 256 * 1024;
    for (;;) {
        const qsizetype held = bytes.size();
        if (bytes.capacity() - held < leastRoom)
            bytes.reserve(std::max(held + leastRoom, 2 * bytes.capacity()));
        const qsizetype room = bytes.capacity() - held;
        bytes.resize(held + room);
        const qsizetype count = pipe.read(bytes.data() + held, room);
        bytes.resize(held + count);
        // A short read emptied the pipe.
        if (count < room)
            return;
    }
}

void TailBuffer::readAvailable(QIODevice &device)
{
    readAvailableInto(m_bytes, device);
    if (m_bytes.size() - m_limit > m_limit)
        trimTo(m_limit);
}

CapturedOutput TailBuffer::take()
{
    if (m_bytes.size() > m_limit)
        trimTo(m_limit);
    // Growing by appending leaves up to half the capacity unused, and a large output (a diff of
    // 100,000 files) is kept for as long as its review lives. Shrinking in place moves nothing.
    m_bytes.squeeze();
    return CapturedOutput{std::exchange(m_bytes, {}), std::exchange(m_cut, false)};
}

void TailBuffer::trimTo(qsizetype size)
{
    m_bytes.remove(0, m_bytes.size() - size);
    m_cut = true;
}

QByteArray LineSplitter::take(QByteArrayView data)
{
    const qsizetype lastLineFeed = data.lastIndexOf('\n');
    if (lastLineFeed < 0) {
        m_pending.append(data);
        if (m_pending.size() > m_longestLine)
            return std::exchange(m_pending, {});
        return {};
    }
    QByteArray lines = std::exchange(m_pending, {});
    lines.append(data.first(lastLineFeed + 1));
    m_pending = data.sliced(lastLineFeed + 1).toByteArray();
    return lines;
}

QByteArray LineSplitter::rest()
{
    return std::exchange(m_pending, {});
}
