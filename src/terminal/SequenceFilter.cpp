#include "terminal/SequenceFilter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr int kMaxParamValue = 1'000'000;

bool cancels(unsigned char byte)
{
    return byte == kCan || byte == kSub;
}

} // namespace

void SequenceFilter::feed(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    m_passStart = 0;
    qsizetype i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Ground: {
            const void *escape = std::memchr(data + i, kEsc, static_cast<size_t>(size - i));
            if (!escape) {
                i = size;
                break;
            }
            i = static_cast<const char *>(escape) - data;
            startSequence(i);
            ++i;
            break;
        }
        case State::Escape:
            ++i;
            if (byte == '[') {
                m_csi = Csi{};
                m_state = State::Csi;
            } else if (byte == ']') {
                flushBefore(data, m_seqStart);
                m_osc.clear();
                m_oscTooLong = false;
                m_state = State::Osc;
            } else if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
                // Device control and application strings are libvterm's; they pass as they come.
                finishSequence(data, i, Verdict::Forward);
                m_state = State::String;
            } else if (byte >= 0x20 && byte <= 0x2f) {
                m_state = State::EscapeIntermediate;
            } else if (byte >= 0x30 && byte <= 0x7e) {
                const bool notify = !m_seqPassed && m_handler.wantsEscape(static_cast<char>(byte));
                finishSequence(data, i, notify ? Verdict::ForwardThenNotify : Verdict::Forward);
                if (notify)
                    m_handler.escapeDispatched(static_cast<char>(byte));
            } else if (byte == kEsc) {
                finishSequence(data, i - 1, Verdict::Forward);
                startSequence(i - 1);
            } else if (cancels(byte)) {
                finishSequence(data, i, Verdict::Forward);
            }
            break;
        case State::EscapeIntermediate:
            ++i;
            if (byte >= 0x30 && byte <= 0x7e)
                finishSequence(data, i, Verdict::Forward);
            else if (byte == kEsc) {
                finishSequence(data, i - 1, Verdict::Forward);
                startSequence(i - 1);
            } else if (cancels(byte))
                finishSequence(data, i, Verdict::Forward);
            break;
        case State::Csi:
            csiByte(data, i, byte);
            ++i;
            break;
        case State::Osc: {
            qsizetype end = i;
            while (end < size) {
                const auto c = static_cast<unsigned char>(data[end]);
                if (c == kBel || c == kEsc || cancels(c))
                    break;
                ++end;
            }
            if (!m_oscTooLong) {
                if (m_osc.size() + (end - i) > kMaxOscSize) {
                    m_oscTooLong = true;
                    m_osc.clear();
                    m_osc.squeeze();
                } else {
                    m_osc.append(data + i, end - i);
                }
            }
            i = end;
            if (i == size)
                break;
            const auto terminator = static_cast<unsigned char>(data[i]);
            ++i;
            if (terminator == kBel)
                oscDone(data, i, true);
            else if (terminator == kEsc)
                m_state = State::OscEscape;
            else { // cancelled: dropped
                m_passStart = i;
                m_state = State::Ground;
            }
            break;
        }
        case State::OscEscape:
            if (byte == '\\') {
                ++i;
                oscDone(data, i, false);
            } else {
                // ESC ends the string too, and begins the next sequence.
                oscDone(data, i, false);
                m_held = QByteArray(1, char(kEsc));
                m_seqStart = -1;
                m_state = State::Escape;
            }
            break;
        case State::String: {
            const void *escape = std::memchr(data + i, kEsc, static_cast<size_t>(size - i));
            if (!escape) {
                i = size;
                break;
            }
            i = static_cast<const char *>(escape) - data + 1;
            m_state = State::StringEscape;
            break;
        }
        case State::StringEscape:
            if (byte == '\\') {
                ++i;
                m_state = State::Ground;
            } else {
                m_seqStart = i > m_passStart ? i - 1 : -1;
                m_held.clear();
                m_state = State::Escape;
            }
            break;
        }
    }

    switch (m_state) {
    case State::Escape:
    case State::EscapeIntermediate:
    case State::Csi:
        // The sequence may still be one that libvterm must not see: hold it until it ends.
        if (m_seqPassed || (m_seqStart >= 0 ? size - m_seqStart : m_held.size() + size - m_passStart) > kMaxHeldSequence) {
            if (!m_held.isEmpty())
                m_handler.passThrough(m_held);
            m_held.clear();
            if (size > m_passStart)
                m_handler.passThrough(QByteArrayView(data + m_passStart, size - m_passStart));
            m_seqPassed = true;
        } else if (m_seqStart >= 0) {
            flushBefore(data, m_seqStart);
            m_held = QByteArray(data + m_seqStart, size - m_seqStart);
        } else {
            m_held.append(data + m_passStart, size - m_passStart);
        }
        m_seqStart = -1;
        break;
    case State::Osc:
    case State::OscEscape:
        break;
    case State::Ground:
    case State::String:
    case State::StringEscape:
        if (size > m_passStart)
            m_handler.passThrough(QByteArrayView(data + m_passStart, size - m_passStart));
        break;
    }
}

void SequenceFilter::startSequence(qsizetype at)
{
    m_seqStart = at;
    m_seqPassed = false;
    m_held.clear();
    m_state = State::Escape;
}

void SequenceFilter::flushBefore(const char *data, qsizetype end)
{
    if (end > m_passStart)
        m_handler.passThrough(QByteArrayView(data + m_passStart, end - m_passStart));
    m_held.clear();
}

void SequenceFilter::finishSequence(const char *data, qsizetype end, Verdict verdict)
{
    m_state = State::Ground;
    switch (verdict) {
    case Verdict::Forward:
        // The sequence's bytes in this chunk stay in the pending range; only earlier ones go now.
        if (!m_held.isEmpty()) {
            m_handler.passThrough(m_held);
            m_held.clear();
        }
        break;
    case Verdict::ForwardThenNotify:
        if (!m_held.isEmpty()) {
            m_handler.passThrough(m_held);
            m_held.clear();
        }
        if (end > m_passStart)
            m_handler.passThrough(QByteArrayView(data + m_passStart, end - m_passStart));
        m_passStart = end;
        break;
    case Verdict::Swallow:
        if (m_seqStart >= 0)
            flushBefore(data, m_seqStart);
        m_held.clear();
        m_passStart = end;
        break;
    }
}

void SequenceFilter::csiByte(const char *data, qsizetype i, unsigned char byte)
{
    Csi &csi = m_csi;
    if (byte >= '0' && byte <= '9') {
        if (csi.count == 0) {
            csi.count = 1;
            csi.params[0] = -1;
        }
        int &value = csi.params[csi.count - 1];
        value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), kMaxParamValue);
    } else if (byte == ';' || byte == ':') {
        if (csi.count == 0) {
            csi.count = 1;
            csi.params[0] = -1;
        }
        if (csi.count < Csi::kMaxParams) {
            if (byte == ':')
                csi.subParams |= 1u << csi.count;
            csi.params[csi.count++] = -1;
        }
    } else if (byte >= 0x3c && byte <= 0x3f) {
        if (csi.count == 0 && csi.leader == 0)
            csi.leader = static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x2f) {
        csi.intermediate = static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7e) {
        csi.final = static_cast<char>(byte);
        const Verdict verdict = m_seqPassed ? Verdict::Forward : m_handler.classifyCsi(csi);
        finishSequence(data, i + 1, verdict);
        if (verdict != Verdict::Forward)
            m_handler.csiDispatched(csi);
    } else if (byte == kEsc) {
        finishSequence(data, i, Verdict::Forward);
        startSequence(i);
    } else if (cancels(byte)) {
        finishSequence(data, i + 1, Verdict::Forward);
    }
}

void SequenceFilter::oscDone(const char *data, qsizetype next, bool bellTerminated)
{
    Q_UNUSED(data);
    m_passStart = next;
    m_state = State::Ground;
    if (!m_oscTooLong)
        m_handler.oscDispatched(m_osc, bellTerminated);
    m_osc.clear();
    if (m_osc.capacity() > 4096)
        m_osc.squeeze();
}
