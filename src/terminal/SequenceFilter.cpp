/*
 * Reads terminal output that arrives in chunks cut anywhere, and passes on to libvterm only whole
 * characters and the sequences it should see. A state machine in feed walks each chunk; text and
 * forwarded sequences stay in a pending range that starts at m_passStart, so one call can pass on
 * a long stretch, while OSC, DCS and similar strings are collected or dropped. For the sequence
 * being read, m_seqStart is its index in this chunk (-1 if it began before), m_held its bytes from
 * before, and m_seqExcluded says its raw bytes must not go on. Handler calls follow input order,
 * so pending text has to be flushed before m_passStart moves past it.
 */
#include "terminal/SequenceFilter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1a;
constexpr unsigned char kDel = 0x7f;
constexpr QByteArrayView kReplacementCharacter("\xef\xbf\xbd");
// A parameter written with more digits than this, leading zeros too, reaches libvterm rewritten.
constexpr int kMaxForwardedDigits = 5;
constexpr int kMaxEscapeIntermediates = 4;
constexpr qsizetype kMaxDcsHeader = 16;

// CAN and SUB break off a sequence or string: what was read of it is dropped, and reading goes on
// as text after the byte.
bool cancels(unsigned char byte)
{
    return byte == kCan || byte == kSub;
}

} // namespace

// Writes the parameters from `first` up to but not including `last`, between the same leader,
// intermediates and final byte. An omitted parameter, kept as -1, stays empty: 1, -1, 3 gives
// `1;;3`. The separator belongs to the parameter after it, so a range starting at a sub-parameter
// would lose its colon.
QByteArray SequenceFilter::Csi::toBytes(int first, int last) const
{
    QByteArray bytes("\x1b[");
    if (leader)
        bytes += leader;
    for (int i = first; i < last; ++i) {
        if (i > first)
            bytes += isSubParam(i) ? ':' : ';';
        if (params[static_cast<size_t>(i)] >= 0)
            bytes += QByteArray::number(params[static_cast<size_t>(i)]);
    }
    bytes.append(intermediates.data(), intermediateCount);
    bytes += final;
    return bytes;
}

// The state, the held bytes and a half-read character live on between calls, but m_passStart and
// m_seqStart are indexes into this chunk alone: one is reset here, the other at the end. The views
// given to passThrough point into the caller's bytes.
void SequenceFilter::feed(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    m_passStart = 0;
    // A character cut by the previous chunk's end is finished first, so that its bytes go out
    // before anything from this chunk.
    qsizetype i = m_utf8Needed > 0 ? finishHeldUtf8(data, size) : 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Ground:
            i = ground(data, size, i);
            break;
        case State::Escape:
        case State::EscapeIntermediate:
            escapeByte(data, i, byte);
            // A byte that cannot be part of the sequence ended it unread: it is read again as text.
            if (m_state != State::Ground || byte < kDel)
                ++i;
            break;
        case State::Csi:
            csiByte(data, i, byte);
            ++i;
            break;
        case State::Osc: {
            qsizetype end = i;
            while (end < size) {
                const auto c = static_cast<unsigned char>(data[end]);
                // The byte 0x9c is no terminator here, since it can also be the last byte of a
                // UTF-8 character in a title.
                if (c == kBel || c == kEsc || cancels(c))
                    break;
                ++end;
            }
            if (!m_oscTooLong) {
                // Once over the limit, the collected text is freed and the rest is skipped, but
                // the string is still read to its end so that none of it shows as text.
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
                oscDone(i, true);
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
                oscDone(i, false);
            } else {
                // ESC ends the string too, and begins the next sequence.
                oscDone(i, false);
                // The ESC was consumed already, perhaps in the previous chunk, so a copy is held
                // in its place and m_seqStart is -1. `i` does not move: the same byte is read
                // again in the Escape state.
                m_held = QByteArray(1, char(kEsc));
                m_seqStart = -1;
                m_seqExcluded = false;
                m_escapeIntermediates = 0;
                m_state = State::Escape;
            }
            break;
        case State::DcsHeader:
            dcsHeaderByte(i, byte);
            ++i;
            break;
        case State::StatusString:
        case State::String: {
            qsizetype end = i;
            while (end < size) {
                const auto c = static_cast<unsigned char>(data[end]);
                if (c == kEsc || cancels(c))
                    break;
                ++end;
            }
            // At most one byte beyond kMaxStatusRequest is stored, so a longer request is cut
            // there, however much follows.
            if (m_state == State::StatusString && m_statusRequest.size() <= kMaxStatusRequest)
                m_statusRequest.append(data + i, std::min(end - i, kMaxStatusRequest + 1 - m_statusRequest.size()));
            i = end;
            if (i == size)
                break;
            ++i;
            if (static_cast<unsigned char>(data[end]) == kEsc) {
                m_state = State::StringEscape;
            } else { // cancelled: dropped
                m_passStart = i;
                m_state = State::Ground;
            }
            break;
        }
        case State::StringEscape:
            if (byte == '\\') {
                ++i;
                m_passStart = i;
                m_state = State::Ground;
                // The flag was set when the string opened, so the strings of other kinds that
                // share this state end here without a call.
                if (m_statusRequestOpen)
                    m_handler.statusStringRequested(m_statusRequest);
            } else {
                // An unfinished string is dropped; the ESC begins the next sequence.
                m_passStart = i;
                m_held = QByteArray(1, char(kEsc));
                m_seqStart = -1;
                m_seqExcluded = false;
                m_escapeIntermediates = 0;
                m_state = State::Escape;
            }
            break;
        }
        // Whatever an excluded sequence has consumed leaves the pending range at once, so neither
        // the next flush nor the end of the chunk can pass it on.
        if (m_seqExcluded)
            m_passStart = std::max(m_passStart, i);
    }

    switch (m_state) {
    case State::Escape:
    case State::EscapeIntermediate:
    case State::Csi: {
        // The sequence may still be one that libvterm must not see: hold it until it ends.
        if (m_seqExcluded)
            break;
        // When the sequence began in this chunk its length counts from its ESC. Otherwise it is
        // the held bytes plus everything from m_passStart on, as no text can lie between them.
        const qsizetype length = m_seqStart >= 0 ? size - m_seqStart : m_held.size() + size - m_passStart;
        if (length > kMaxHeldSequence) {
            // Past the limit the raw bytes are given up but parsing goes on: a CSI can still be
            // written anew from its parsed parameters, while a plain escape is dropped at its
            // final byte.
            excludeSequence(data, size);
        } else if (m_seqStart >= 0) {
            flushBefore(data, m_seqStart);
            m_held = QByteArray(data + m_seqStart, size - m_seqStart);
        } else {
            m_held.append(data + m_passStart, size - m_passStart);
        }
        break;
    }
    // Nothing is pending in these states: the text before the string was flushed when it opened,
    // and its content is not passed on.
    case State::Osc:
    case State::OscEscape:
    case State::DcsHeader:
    case State::StatusString:
    case State::String:
    case State::StringEscape:
        break;
    case State::Ground:
        if (size > m_passStart)
            m_handler.passThrough(QByteArrayView(data + m_passStart, size - m_passStart));
        break;
    }
    m_seqStart = -1;
}

// ---- Text ----------------------------------------------------------------------------------

qsizetype SequenceFilter::ground(const char *data, qsizetype size, qsizetype i)
{
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x80) {
            if (byte == kEsc) {
                startSequence(i);
                return i + 1;
            }
            ++i;
            continue;
        }
        i = utf8Sequence(data, size, i);
    }
    return i;
}

// libvterm is handed only whole, valid sequences: each broken one becomes U+FFFD, and C1 controls,
// which it would print with a negative width, are dropped.
qsizetype SequenceFilter::utf8Sequence(const char *data, qsizetype size, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(data[i]);
    int needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    uint32_t code = 0;
    // `low` and `high` bound the next byte only; the lead narrows them for the second byte, and
    // the loop widens them again to 0x80..0xbf. A lead of 0xc0 or 0xc1 could only begin an
    // overlong form, so it falls to the last branch.
    if (lead >= 0xc2 && lead <= 0xdf) {
        needed = 1;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        needed = 2;
        code = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80; // overlong
        high = lead == 0xed ? 0x9f : 0xbf; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        needed = 3;
        code = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf; // above U+10FFFF
    } else {
        replaceBytes(data, i, i + 1, kReplacementCharacter);
        return i + 1;
    }
    qsizetype next = i + 1;
    for (; needed > 0 && next < size; --needed, ++next) {
        const auto byte = static_cast<unsigned char>(data[next]);
        // The bytes so far become a single U+FFFD, and the offending one is left to be read again,
        // as it may be a letter, an ESC or a new lead: e2 82 41 gives U+FFFD, then `A`.
        if (byte < low || byte > high) {
            replaceBytes(data, i, next, kReplacementCharacter);
            return next;
        }
        code = (code << 6) | (byte & 0x3f);
        low = 0x80;
        high = 0xbf;
    }
    // The text before the cut goes out now, and the cut bytes are copied, since the chunk is gone
    // by the next call. The bounds are kept too, so a second byte in the next chunk is checked as
    // strictly.
    if (needed > 0) {
        // Cut by the end of the chunk: the rest comes with the next one.
        replaceBytes(data, i, size, {});
        m_utf8 = QByteArray(data + i, size - i);
        m_utf8Needed = needed;
        m_utf8Code = code;
        m_utf8Low = low;
        m_utf8High = high;
        return size;
    }
    // Only two-byte forms get this low: c2 85 gives (2 << 6) | 5 = 0x85, a C1 control.
    if (code <= 0x9f)
        replaceBytes(data, i, next, {});
    return next;
}

// Goes on where utf8Sequence stopped, with the same checks. The held bytes are not in this chunk,
// so they are passed on from m_utf8, and m_passStart is set just after the bytes used here. If the
// chunk runs out first, it is used up whole and the wait goes on.
qsizetype SequenceFilter::finishHeldUtf8(const char *data, qsizetype size)
{
    qsizetype i = 0;
    for (; m_utf8Needed > 0 && i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < m_utf8Low || byte > m_utf8High) {
            m_utf8Needed = 0;
            m_utf8.clear();
            m_handler.passThrough(kReplacementCharacter);
            m_passStart = i; // the bytes before were the held sequence's
            return i;
        }
        m_utf8 += static_cast<char>(byte);
        m_utf8Code = (m_utf8Code << 6) | (byte & 0x3f);
        m_utf8Low = 0x80;
        m_utf8High = 0xbf;
        --m_utf8Needed;
    }
    m_passStart = i;
    if (m_utf8Needed == 0) {
        if (m_utf8Code > 0x9f)
            m_handler.passThrough(m_utf8);
        m_utf8.clear();
    }
    return i;
}

// Passes on the pending text, then the replacement, and resumes the pending range at `to`. An
// empty replacement just removes the bytes.
void SequenceFilter::replaceBytes(const char *data, qsizetype from, qsizetype to, QByteArrayView replacement)
{
    if (from > m_passStart)
        m_handler.passThrough(QByteArrayView(data + m_passStart, from - m_passStart));
    if (!replacement.isEmpty())
        m_handler.passThrough(replacement);
    m_passStart = to;
}

// ---- Sequences -----------------------------------------------------------------------------

void SequenceFilter::startSequence(qsizetype at)
{
    m_seqStart = at;
    m_seqExcluded = false;
    m_escapeIntermediates = 0;
    m_held.clear();
    m_state = State::Escape;
}

// With `end` at -1, for a sequence begun in an earlier chunk, there is no text to pass on, and
// only the held bytes are forgotten.
void SequenceFilter::flushBefore(const char *data, qsizetype end)
{
    if (end > m_passStart) {
        m_handler.passThrough(QByteArrayView(data + m_passStart, end - m_passStart));
        m_passStart = end;
    }
    m_held.clear();
}

// The first call flushes the text before the sequence and forgets its held bytes; later ones only
// move the pending range on. It does not end the sequence, whose state goes on being parsed.
void SequenceFilter::excludeSequence(const char *data, qsizetype next)
{
    if (!m_seqExcluded) {
        if (m_seqStart >= 0)
            flushBefore(data, m_seqStart);
        m_held.clear();
        m_seqExcluded = true;
    }
    m_passStart = std::max(m_passStart, next);
}

void SequenceFilter::abandonSequence(const char *data, qsizetype at)
{
    // libvterm would drop an interrupted sequence too; it never sees it.
    excludeSequence(data, at);
    m_seqExcluded = false;
    m_state = State::Ground;
}

// Ends a sequence whose raw bytes are still at hand, held or pending; an excluded one must not
// come here.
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
    // The sequence and all before it must be passed on before the caller notifies the handler, so
    // here the pending range is emptied rather than left to grow.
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

void SequenceFilter::escapeByte(const char *data, qsizetype i, unsigned char byte)
{
    // These bytes open a string or a CSI only directly after ESC; after an intermediate, as in
    // `ESC ( X`, they are plain final bytes.
    if (m_state == State::Escape) {
        switch (byte) {
        case '[':
            m_csi = Csi{};
            m_csiDigits = 0;
            m_csiDropped = false;
            m_state = State::Csi;
            return;
        case ']':
            flushBefore(data, m_seqStart);
            m_osc.clear();
            m_oscTooLong = false;
            m_state = State::Osc;
            return;
        case 'P':
            // Device control strings: only status requests are read, every other one is dropped.
            flushBefore(data, m_seqStart);
            m_dcsHeader.clear();
            m_state = State::DcsHeader;
            return;
        case 'X':
        case '^':
        case '_':
            flushBefore(data, m_seqStart);
            m_statusRequestOpen = false;
            m_state = State::String;
            return;
        default:
            break;
        }
    }
    if (byte >= 0x20 && byte <= 0x2f) {
        m_state = State::EscapeIntermediate;
        if (++m_escapeIntermediates > kMaxEscapeIntermediates)
            excludeSequence(data, i + 1);
    } else if (byte >= 0x30 && byte <= 0x7e) {
        if (m_seqExcluded) { // too long to mean anything: dropped
            m_seqExcluded = false;
            m_passStart = i + 1;
            m_state = State::Ground;
            return;
        }
        // Only an escape without intermediates is offered to the handler: `ESC 7` is, `ESC ( B`
        // goes on without asking.
        const bool notify = m_state == State::Escape && m_handler.wantsEscape(static_cast<char>(byte));
        finishSequence(data, i + 1, notify ? Verdict::ForwardThenNotify : Verdict::Forward);
        if (notify)
            m_handler.escapeDispatched(static_cast<char>(byte));
    } else if (byte == kEsc) {
        abandonSequence(data, i);
        startSequence(i);
    } else if (cancels(byte)) {
        abandonSequence(data, i + 1);
    } else if (byte >= kDel) {
        abandonSequence(data, i);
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
        int &value = csi.params[static_cast<size_t>(csi.count - 1)];
        value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), kMaxParamValue);
        // Digits are counted rather than the value checked, as leading zeros leave the value
        // small: 000038 has six digits and is rewritten as 38.
        if (++m_csiDigits > kMaxForwardedDigits)
            excludeSequence(data, i + 1);
    } else if (byte == ';' || byte == ':') {
        if (csi.count == 0) {
            csi.count = 1;
            csi.params[0] = -1;
        }
        m_csiDigits = 0;
        if (csi.count == Csi::kMaxParams) {
            // Parameters past the last one kept are read as part of it: the sequence goes rewritten.
            excludeSequence(data, i + 1);
            return;
        }
        // The bit is that of the parameter the colon opens, so it is set before the count grows:
        // in `4:3` the count is 1 here, and bit 1 marks the 3.
        if (byte == ':')
            csi.subParams |= 1u << csi.count;
        csi.params[static_cast<size_t>(csi.count++)] = -1;
        if (csi.count > kMaxForwardedParams)
            excludeSequence(data, i + 1);
    } else if (byte >= 0x3c && byte <= 0x3f) {
        if (csi.count == 0 && csi.leader == 0)
            csi.leader = static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x2f) {
        if (csi.intermediateCount == Csi::kMaxIntermediates) {
            // With an intermediate lost the sequence would mean something else, so it is not
            // rewritten but dropped whole, without asking the handler.
            m_csiDropped = true;
            excludeSequence(data, i + 1);
            return;
        }
        csi.intermediates[static_cast<size_t>(csi.intermediateCount++)] = static_cast<char>(byte);
        csi.intermediate = static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7e) {
        csiFinal(data, i);
    } else if (byte == kEsc) {
        abandonSequence(data, i);
        startSequence(i);
    } else if (cancels(byte)) {
        abandonSequence(data, i + 1);
    } else if (byte >= kDel) {
        // Not part of any sequence; libvterm would end the sequence here and print what follows.
        excludeSequence(data, i + 1);
    }
}

void SequenceFilter::csiFinal(const char *data, qsizetype i)
{
    Csi &csi = m_csi;
    csi.final = data[i];
    // Read before the flag is cleared, as it decides how the sequence goes on: raw through
    // finishSequence, or written anew. In both cases the handler classifies it first and is
    // notified last, after the bytes have gone out.
    const bool rewritten = m_seqExcluded;
    if (rewritten) {
        m_seqExcluded = false;
        m_passStart = i + 1;
        m_state = State::Ground;
        if (m_csiDropped)
            return;
    }
    const Verdict verdict = m_handler.classifyCsi(csi);
    if (!rewritten)
        finishSequence(data, i + 1, verdict);
    else if (verdict != Verdict::Swallow)
        forwardRewritten(csi);
    if (verdict != Verdict::Forward)
        m_handler.csiDispatched(csi);
}

void SequenceFilter::forwardRewritten(const Csi &csi)
{
    if (csi.count <= kMaxForwardedParams) {
        m_handler.passThrough(csi.toBytes(0, csi.count));
        return;
    }
    if (csi.final != 'm' || csi.leader != 0 || csi.intermediateCount != 0) {
        m_handler.passThrough(csi.toBytes(0, kMaxForwardedParams));
        return;
    }
    // Renditions go as several sequences, each attribute whole with its colour numbers.
    int start = 0;
    for (int i = 0; i < csi.count;) {
        int end = i + 1;
        const int value = csi.params[static_cast<size_t>(i)];
        // A colour written with semicolons takes the parameters after it: `38;5;n` is three,
        // `38;2;r;g;b` five. Split apart, its numbers would be read as attributes of their own.
        // The colon form is gathered by the loop below.
        if ((value == 38 || value == 48 || value == 58) && end < csi.count && !csi.isSubParam(end)) {
            const int kind = csi.params[static_cast<size_t>(end)];
            end = std::min(csi.count, i + (kind == 5 ? 3 : kind == 2 ? 5 : 2));
        }
        while (end < csi.count && csi.isSubParam(end))
            ++end;
        if (end - start > kMaxForwardedParams) {
            if (i > start)
                m_handler.passThrough(csi.toBytes(start, i));
            start = i;
            // A single attribute with more sub-parameters than fit cannot be split, so only its
            // first kMaxForwardedParams go.
            if (end - start > kMaxForwardedParams) {
                m_handler.passThrough(csi.toBytes(start, start + kMaxForwardedParams));
                start = end;
            }
        }
        i = end;
    }
    // Without this check an empty rest would be written as a bare `ESC [ m`, which resets all
    // renditions.
    if (start < csi.count)
        m_handler.passThrough(csi.toBytes(start, csi.count));
}

void SequenceFilter::dcsHeaderByte(qsizetype i, unsigned char byte)
{
    // An overlong header stops growing one byte past kMaxDcsHeader, so it can never equal the lone
    // `$` looked for below.
    if (byte >= 0x20 && byte <= 0x3f) {
        if (m_dcsHeader.size() <= kMaxDcsHeader)
            m_dcsHeader += static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7e) {
        m_statusRequestOpen = m_dcsHeader == "$" && byte == 'q';
        m_statusRequest.clear();
        m_state = m_statusRequestOpen ? State::StatusString : State::String;
    } else if (byte == kEsc) {
        m_passStart = i;
        startSequence(i);
    } else if (cancels(byte)) {
        m_passStart = i + 1;
        m_state = State::Ground;
    }
}

// An ESC followed by something other than a backslash also comes here, so such an OSC is still
// handed over, unlike other strings, which are dropped.
void SequenceFilter::oscDone(qsizetype next, bool bellTerminated)
{
    m_passStart = next;
    m_state = State::Ground;
    if (!m_oscTooLong)
        m_handler.oscDispatched(m_osc, bellTerminated);
    m_osc.clear();
    if (m_osc.capacity() > 4096)
        m_osc.squeeze();
}
