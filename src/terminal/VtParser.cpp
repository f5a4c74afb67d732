/*
 * Turns terminal output into handler calls by two routes that share m_state and m_sequence: a
 * table built at compile time, which step() consults for one byte, and loops that take long runs
 * without it. feed() picks the route from m_state; ground() passes text on and goes straight into
 * controlSequenceParameters() when ESC and [ arrive together, while decodeText() handles whatever
 * is not ASCII. The loops hand bytes they do not cover to step(), so they and the table must agree
 * on every transition. A sequence cut by the end of the input stays in the members, and the next
 * feed() goes on from there.
 */
#include "terminal/VtParser.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using State = VtParser::State;
using Action = VtParser::Action;

constexpr char32_t kReplacement = 0xfffd;

// One entry per state and byte: the action in the high nibble, the next state in the low one.
using Table = std::array<std::array<uint8_t, 256>, static_cast<size_t>(State::Count)>;

// Each half must fit in four bits, so neither enum can have more than 16 values in use. Clear (2)
// with CsiEntry (3) packs to 0x23, which step() splits again.
constexpr uint8_t pack(Action action, State next)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(action) << 4 | static_cast<uint8_t>(next));
}

constexpr Table buildTable()
{
    // Later calls overwrite earlier ones, so the order below matters: first defaults for every
    // state, then the exceptions of each.
    Table table{};
    auto set = [&table](State state, int first, int last, Action action, State next) {
        // The counter is an int because a uint8_t could never pass a `last` of 0xff and the loop
        // would not end.
        for (int byte = first; byte <= last; ++byte)
            table[static_cast<size_t>(state)][static_cast<size_t>(byte)] = pack(action, next);
    };
    // C0 controls other than CAN, SUB and ESC.
    auto controls = [&set](State state, Action action) {
        set(state, 0x00, 0x17, action, state);
        set(state, 0x19, 0x19, action, state);
        set(state, 0x1c, 0x1f, action, state);
    };
    // By default a byte does nothing and keeps the state, which is how DEL and bytes from 0x80 are
    // skipped inside a control sequence. CAN, SUB and ESC lead out of every state.
    for (int s = 0; s < static_cast<int>(State::Count); ++s) {
        const auto state = static_cast<State>(s);
        set(state, 0x00, 0xff, Action::None, state);
        controls(state, Action::Execute);
        set(state, 0x18, 0x18, Action::Cancel, State::Ground);
        set(state, 0x1a, 0x1a, Action::Cancel, State::Ground);
        set(state, 0x1b, 0x1b, Action::Clear, State::Escape);
    }

    set(State::Escape, 0x20, 0x2f, Action::Collect, State::EscapeIntermediate);
    set(State::Escape, 0x30, 0x7e, Action::EscDispatch, State::Ground);
    set(State::Escape, '[', '[', Action::Clear, State::CsiEntry);
    set(State::Escape, ']', ']', Action::OscStart, State::OscString);
    set(State::Escape, 'P', 'P', Action::Clear, State::DcsEntry);
    set(State::Escape, 'X', 'X', Action::None, State::IgnoredString);
    set(State::Escape, '^', '^', Action::None, State::IgnoredString);
    set(State::Escape, '_', '_', Action::None, State::IgnoredString);

    set(State::EscapeIntermediate, 0x20, 0x2f, Action::Collect, State::EscapeIntermediate);
    set(State::EscapeIntermediate, 0x30, 0x7e, Action::EscDispatch, State::Ground);

    set(State::CsiEntry, 0x20, 0x2f, Action::Collect, State::CsiIntermediate);
    set(State::CsiEntry, 0x30, 0x3b, Action::Param, State::CsiParam);
    set(State::CsiEntry, 0x3c, 0x3f, Action::Collect, State::CsiParam);
    set(State::CsiEntry, 0x40, 0x7e, Action::CsiDispatch, State::Ground);

    set(State::CsiParam, 0x20, 0x2f, Action::Collect, State::CsiIntermediate);
    set(State::CsiParam, 0x30, 0x3b, Action::Param, State::CsiParam);
    set(State::CsiParam, 0x3c, 0x3f, Action::None, State::CsiIgnore);
    set(State::CsiParam, 0x40, 0x7e, Action::CsiDispatch, State::Ground);

    set(State::CsiIntermediate, 0x20, 0x2f, Action::Collect, State::CsiIntermediate);
    set(State::CsiIntermediate, 0x30, 0x3f, Action::None, State::CsiIgnore);
    set(State::CsiIntermediate, 0x40, 0x7e, Action::CsiDispatch, State::Ground);

    set(State::CsiIgnore, 0x40, 0x7e, Action::None, State::Ground);

    // Controls inside a device control string's header are swallowed instead of executed. The
    // ranges in `controls` leave out 0x18, 0x1a and 0x1b, so the ways out set above survive this.
    for (const State dcs : {State::DcsEntry, State::DcsParam, State::DcsIntermediate, State::DcsIgnore})
        controls(dcs, Action::None);
    set(State::DcsEntry, 0x20, 0x2f, Action::Collect, State::DcsIntermediate);
    set(State::DcsEntry, 0x30, 0x3b, Action::Param, State::DcsParam);
    set(State::DcsEntry, 0x3c, 0x3f, Action::Collect, State::DcsParam);
    set(State::DcsEntry, 0x40, 0x7e, Action::Hook, State::DcsPassthrough);
    set(State::DcsParam, 0x20, 0x2f, Action::Collect, State::DcsIntermediate);
    set(State::DcsParam, 0x30, 0x3b, Action::Param, State::DcsParam);
    set(State::DcsParam, 0x3c, 0x3f, Action::None, State::DcsIgnore);
    set(State::DcsParam, 0x40, 0x7e, Action::Hook, State::DcsPassthrough);
    set(State::DcsIntermediate, 0x20, 0x2f, Action::Collect, State::DcsIntermediate);
    set(State::DcsIntermediate, 0x30, 0x3f, Action::None, State::DcsIgnore);
    set(State::DcsIntermediate, 0x40, 0x7e, Action::Hook, State::DcsPassthrough);

    controls(State::DcsPassthrough, Action::Put);
    set(State::DcsPassthrough, 0x20, 0x7e, Action::Put, State::DcsPassthrough);
    set(State::DcsPassthrough, 0x80, 0xff, Action::Put, State::DcsPassthrough);
    set(State::DcsPassthrough, 0x1b, 0x1b, Action::StringEnd, State::Escape);

    // This has to come before the BEL entry, since 0x07 lies in the range it overwrites.
    controls(State::OscString, Action::None);
    set(State::OscString, 0x07, 0x07, Action::OscEnd, State::Ground);
    set(State::OscString, 0x20, 0xff, Action::OscPut, State::OscString);
    set(State::OscString, 0x1b, 0x1b, Action::StringEnd, State::Escape);

    controls(State::IgnoredString, Action::None);
    return table;
}

constexpr Table kTable = buildTable();

// For bytes below 0x80 this must be the exact opposite of what skipPrintableAscii() accepts:
// decodeText() relies on it to get a run of at least one byte.
bool isControl(uint8_t byte)
{
    return byte < 0x20 || byte == 0x7f;
}

// The first byte at or after `at` that is not printable ASCII.
const uint8_t *skipPrintableAscii(const uint8_t *at, const uint8_t *end)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x1f);
    const __m128i high = _mm_set1_epi8(0x7f);
    // Only full blocks of 16 are loaded, so nothing is read past `end`; the loop after this one
    // takes the rest.
    while (end - at >= 16) {
        // Signed compares: bytes from 0x80 are negative and fail the first one.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, low), _mm_cmplt_epi8(bytes, high));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        // One bit per byte, set where it is printable. If only the byte at index 3 is not, the
        // mask is 0xfff7 and the lowest set bit of its complement is bit 3. The complement is
        // never zero here, as __builtin_ctz requires.
        if (mask != 0xffff)
            return at + __builtin_ctz(~mask);
        at += 16;
    }
#endif
    while (at < end && *at >= 0x20 && *at < 0x7f)
        ++at;
    return at;
}

} // namespace

// Drops whatever is half received without telling the handler. m_oscTooLong, m_sequenceIgnored and
// m_paramsFull can stay as they are, because the start of the next string or sequence sets them
// again.
void VtParser::reset()
{
    m_state = State::Ground;
    m_sequence = Sequence{};
    m_osc.clear();
    m_dcs.clear();
    m_ending = Ending::None;
    m_utf8Needed = 0;
    m_textLength = 0;
}

void VtParser::feed(QByteArrayView bytes)
{
    const auto *at = reinterpret_cast<const uint8_t *>(bytes.data());
    const uint8_t *const end = at + bytes.size();
    // Every branch consumes at least one byte, which is what ends this loop. A branch returns
    // early when the state changes to one that another branch handles.
    while (at < end) {
        switch (m_state) {
        case State::Ground:
            at = ground(at, end);
            break;
        case State::OscString: {
            // The body of a string goes in one piece up to the next control.
            const uint8_t *stop = at;
            while (stop < end && *stop >= 0x20)
                ++stop;
            if (stop > at && !m_oscTooLong) {
                // Checked before appending, so the buffer never grows past the limit. Once the
                // flag is set, the rest of the string is still skipped up to its end, but none of
                // it is stored.
                if (m_osc.size() + (stop - at) > kMaxOscSize) {
                    m_oscTooLong = true;
                    m_osc = QByteArray();
                } else {
                    m_osc.append(reinterpret_cast<const char *>(at), stop - at);
                }
            }
            at = stop;
            if (at < end)
                step(*at++);
            break;
        }
        case State::CsiEntry:
        case State::CsiParam:
            at = controlSequenceParameters(at, end);
            break;
        case State::IgnoredString:
            // BEL does not end these strings; only ESC, CAN and SUB lead out.
            while (at < end && *at != 0x1b && *at != 0x18 && *at != 0x1a)
                ++at;
            if (at < end)
                step(*at++);
            break;
        default:
            step(*at++);
            break;
        }
    }
}

// Text and controls, and the control sequences that follow, without a step through the table
// for the bytes that need none.
const uint8_t *VtParser::ground(const uint8_t *at, const uint8_t *end)
{
    while (at < end) {
        // A character cut by the end of the previous input has to be finished, or replaced, before
        // anything else is read.
        if (m_utf8Needed > 0) {
            at = decodeText(at, end);
            continue;
        }
        const uint8_t *run = skipPrintableAscii(at, end);
        if (run != at) {
            // Text that goes on with non-ASCII is decoded as one run.
            if (run < end && *run >= 0x80) {
                // Starts again from `at`, not from `run`: decodeText() prints the ASCII part
                // itself and then goes on with the rest.
                at = decodeText(at, end);
                continue;
            }
            m_handler.printAscii(reinterpret_cast<const char *>(at), run - at);
            at = run;
            if (at == end)
                break;
        }
        const uint8_t byte = *at;
        if (byte >= 0x80) {
            at = decodeText(at, end);
            continue;
        }
        switch (byte) {
        case 0x1b:
            // Does what the table would do for these two bytes. If the [ is not in this input yet,
            // ESC goes through step() and the Escape state waits for it.
            if (end - at >= 2 && at[1] == '[') {
                startSequence();
                m_state = State::CsiEntry;
                at = controlSequenceParameters(at + 2, end);
                // Not back in Ground means that the input ran out or the sequence goes on in a way
                // feed() must route. Otherwise it is finished or cancelled and text may follow at
                // once.
                if (m_state != State::Ground)
                    return at;
                continue;
            }
            step(byte);
            return at + 1;
        case 0x18:
        case 0x1a:
            step(byte);
            break;
        case 0x7f:
            break;
        default:
            m_handler.execute(byte);
            break;
        }
        ++at;
    }
    return at;
}

// Parameters are most of a control sequence's bytes: they are read in one loop that keeps the
// parameter being built at hand, and the final byte is dispatched here.
const uint8_t *VtParser::controlSequenceParameters(const uint8_t *at, const uint8_t *end)
{
    Sequence &sequence = m_sequence;
    // A leader counts only as the very first byte. Moving to CsiParam right away makes a second
    // one, even in the next input, go to the table, which ignores the sequence.
    if (m_state == State::CsiEntry && at < end && *at >= 0x3c && *at <= 0x3f) {
        sequence.leader = static_cast<char>(*at++);
        m_state = State::CsiParam;
    }
    int count = sequence.count;
    // Picks up a parameter that was cut: with "3" in one input and "8m" in the next, value starts
    // at 3 and becomes 3 * 10 + 8 = 38. A value of -1 means no digit has been seen.
    int value = count > 0 ? sequence.params[static_cast<size_t>(count - 1)] : -1;
    uint32_t subParams = sequence.subParams;
    bool full = m_paramsFull;
    const uint8_t *const start = at;
    while (at < end) {
        // Unsigned, so bytes below '0' wrap to large numbers and one comparison is enough.
        unsigned digit = *at - unsigned('0');
        if (digit <= 9) {
            count = std::max(count, 1);
            int number = value < 0 ? 0 : value;
            do {
                // Clamping at each digit keeps the product small enough for an int: 70000 goes 7,
                // 70, 700, 7000 and then stops at 65535, and further digits leave it there.
                number = std::min(number * 10 + static_cast<int>(digit), Sequence::kMaxParamValue);
            } while (++at < end && (digit = *at - unsigned('0')) <= 9);
            // Once the parameters are full, the digits after them join nothing.
            if (!full)
                value = number;
            if (at == end)
                break;
        }
        if (*at != ';' && *at != ':')
            break;
        // A separator with nothing before it still closes a parameter: ";5" gives count 2 with
        // params -1 and 5.
        count = std::max(count, 1);
        // The separator after the 32nd parameter only sets `full`. The loop keeps consuming digits
        // and separators so that the final byte is still found, and `value` keeps the 32nd
        // parameter.
        if (count == Sequence::kMaxParams) {
            full = true;
            ++at;
            continue;
        }
        sequence.params[static_cast<size_t>(count - 1)] = value;
        // Marks the parameter about to begin, whose index is the current count: in "38:2" the
        // colon sets bit 1, for params[1]. The count is below 32 here, so the shift is valid.
        if (*at == ':')
            subParams |= 1u << count;
        ++count;
        value = -1;
        ++at;
    }
    // The last parameter has no separator after it to store it. With no parameter bytes at all,
    // count stays 0.
    if (count > 0)
        sequence.params[static_cast<size_t>(count - 1)] = value;
    sequence.count = count;
    sequence.subParams = subParams;
    m_paramsFull = full;
    // Must happen before step() below, which looks the byte up under the current state.
    if (at != start)
        m_state = State::CsiParam;
    if (at == end)
        return at;
    const uint8_t byte = *at;
    if (byte >= 0x40 && byte <= 0x7e) {
        // m_sequenceIgnored needs no check here: an intermediate byte moves on to CsiIntermediate,
        // so a sequence that ends in this function has none.
        m_state = State::Ground;
        sequence.final = static_cast<char>(byte);
        m_handler.controlSequence(sequence);
    } else {
        // An intermediate byte, a control inside the sequence or a stray byte: the table knows.
        step(byte);
    }
    // After a control such as a line feed the state and m_sequence are kept, so "3", line feed,
    // "8m" executes the control and still yields 38.
    return at + 1;
}

// Stops at the first control, which it leaves unread for ground(), or at the end of the input.
const uint8_t *VtParser::decodeText(const uint8_t *at, const uint8_t *end)
{
    auto put = [this](char32_t codePoint) {
        // The buffer is flushed as soon as it is full, so there is always room for this write.
        m_text[static_cast<size_t>(m_textLength++)] = codePoint;
        if (m_textLength == static_cast<qsizetype>(m_text.size()))
            flushText();
    };
    while (at < end) {
        const uint8_t byte = *at;
        if (m_utf8Needed > 0) {
            // `at` stays put, but with m_utf8Needed at 0 the next round takes the byte as a fresh
            // one. E2 82 41 gives one U+FFFD and then "A".
            if (byte < m_utf8Low || byte > m_utf8High) {
                // A broken sequence is one U+FFFD; the byte that broke it is read again.
                m_utf8Needed = 0;
                put(kReplacement);
                continue;
            }
            // Six bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20ac.
            m_utf8Code = (m_utf8Code << 6) | (byte & 0x3f);
            m_utf8Low = 0x80;
            m_utf8High = 0xbf;
            ++at;
            // C1 controls written in UTF-8 have no meaning here and no glyph.
            if (--m_utf8Needed == 0 && m_utf8Code > 0x9f)
                put(m_utf8Code);
            continue;
        }
        if (byte < 0x80) {
            if (isControl(byte))
                break;
            // ASCII between other text still goes in runs.
            flushText();
            // The decoded text has just been flushed, so the handler gets both in their original
            // order.
            const uint8_t *run = skipPrintableAscii(at, end);
            m_handler.printAscii(reinterpret_cast<const char *>(at), run - at);
            at = run;
            continue;
        }
        // Whole sequences of two and three bytes, most of what is not ASCII, in one go.
        if (byte >= 0xc2 && byte <= 0xdf && end - at >= 2 && (at[1] & 0xc0) == 0x80) {
            // C3 A9 gives 3 << 6 | 0x29 = 0xe9. C2 80 to C2 9F give the C1 controls, which are
            // dropped without a replacement, as in the byte by byte path.
            const char32_t codePoint = (byte & 0x1fu) << 6 | (at[1] & 0x3fu);
            at += 2;
            if (codePoint > 0x9f)
                put(codePoint);
            continue;
        }
        // The limits on the second byte keep out overlong forms, as E0 A0 80 is U+0800, and
        // surrogates, as ED 9F BF is U+D7FF. A sequence that is broken or cut by the end of the
        // input fails here and is taken byte by byte below.
        if (byte >= 0xe0 && byte <= 0xef && end - at >= 3 && at[1] >= (byte == 0xe0 ? 0xa0 : 0x80)
            && at[1] <= (byte == 0xed ? 0x9f : 0xbf) && (at[2] & 0xc0) == 0x80) {
            put((byte & 0x0fu) << 12 | (at[1] & 0x3fu) << 6 | (at[2] & 0x3fu));
            at += 3;
            continue;
        }
        ++at;
        if (byte >= 0xc2 && byte <= 0xdf) {
            m_utf8Needed = 1;
            m_utf8Code = byte & 0x1f;
        } else if (byte >= 0xe0 && byte <= 0xef) {
            m_utf8Needed = 2;
            m_utf8Code = byte & 0x0f;
            m_utf8Low = byte == 0xe0 ? 0xa0 : 0x80;  // overlong
            m_utf8High = byte == 0xed ? 0x9f : 0xbf; // surrogates
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            m_utf8Needed = 3;
            m_utf8Code = byte & 0x07;
            // F0 90 80 80 is U+10000; a smaller second byte would encode something that fits in
            // three bytes.
            m_utf8Low = byte == 0xf0 ? 0x90 : 0x80;
            m_utf8High = byte == 0xf4 ? 0x8f : 0xbf; // above U+10FFFF
        } else {
            // Stray continuation bytes, and leads that no valid sequence has (C0, C1 and F5
            // upwards), give one U+FFFD each.
            put(kReplacement);
        }
    }
    // No decoded text outlives the call; only an unfinished character does, in the m_utf8 members.
    flushText();
    return at;
}

void VtParser::flushText()
{
    if (m_textLength == 0)
        return;
    const qsizetype length = m_textLength;
    m_textLength = 0;
    m_handler.print(m_text.data(), length);
}

// Inlined into the parameter loop: a colour escape is mostly digits.
[[gnu::always_inline]] inline void VtParser::param(uint8_t byte)
{
    // Takes the parameters of device control strings a byte at a time. The rules are those of
    // controlSequenceParameters(), so the two have to change together.
    Sequence &sequence = m_sequence;
    if (sequence.count == 0) {
        sequence.count = 1;
        sequence.params[0] = -1;
    }
    if (byte >= '0' && byte <= '9') {
        if (m_paramsFull)
            return;
        int &value = sequence.params[static_cast<size_t>(sequence.count - 1)];
        value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), Sequence::kMaxParamValue);
        return;
    }
    // Parameters past the last one kept are ignored.
    if (sequence.count == Sequence::kMaxParams) {
        m_paramsFull = true;
        return;
    }
    if (byte == ':')
        sequence.subParams |= 1u << sequence.count;
    // The new slot needs its -1 because Sequence::clear() leaves old values in the array.
    sequence.params[static_cast<size_t>(sequence.count++)] = -1;
}

void VtParser::collect(uint8_t byte)
{
    Sequence &sequence = m_sequence;
    // The table sends only 0x20 to 0x2f and 0x3c to 0x3f here, so this one comparison tells
    // leaders from intermediates.
    if (byte >= 0x3c) {
        sequence.leader = static_cast<char>(byte);
        return;
    }
    if (++sequence.intermediateCount > 2)
        m_sequenceIgnored = true;
    sequence.intermediate = static_cast<char>(byte);
}

void VtParser::step(uint8_t byte)
{
    // The note of an ended string lasts for exactly one byte: if anything but a backslash follows
    // the ESC, the device control string is never delivered.
    const Ending ending = m_ending;
    m_ending = Ending::None;
    if (m_state == State::Escape && byte == '\\' && ending == Ending::Dcs) {
        m_state = State::Ground;
        m_handler.deviceControlString(m_dcsHeader, m_dcs);
        return;
    }
    const uint8_t entry = kTable[static_cast<size_t>(m_state)][byte];
    const auto action = static_cast<Action>(entry >> 4);
    // StringEnd serves both OSC and device control strings, and m_state is overwritten before the
    // action runs.
    const State from = m_state;
    m_state = static_cast<State>(entry & 0xf);
    switch (action) {
    case Action::None:
        break;
    case Action::Execute:
        m_handler.execute(byte);
        break;
    case Action::Clear:
        startSequence();
        break;
    case Action::Collect:
        collect(byte);
        break;
    case Action::Param:
        param(byte);
        break;
    case Action::EscDispatch:
        if (!m_sequenceIgnored)
            m_handler.escape(m_sequence.intermediate, static_cast<char>(byte));
        break;
    case Action::CsiDispatch:
        m_sequence.final = static_cast<char>(byte);
        if (!m_sequenceIgnored)
            m_handler.controlSequence(m_sequence);
        break;
    case Action::Hook:
        m_sequence.final = static_cast<char>(byte);
        // The header needs its own copy, because the ESC that ends the string clears m_sequence
        // before the handler is called.
        m_dcsHeader = m_sequence;
        m_dcs.clear();
        break;
    case Action::Put:
        if (m_dcs.size() < kMaxDcsBody)
            m_dcs.append(static_cast<char>(byte));
        break;
    case Action::OscStart:
        m_osc.clear();
        m_oscTooLong = false;
        break;
    case Action::OscPut:
        break; // the body is taken in runs by feed()
    case Action::OscEnd:
        finishOsc(true);
        break;
    case Action::StringEnd:
        // An OSC string is delivered at the ESC itself, and the backslash after it then arrives as
        // an ordinary escape(). A device control string waits for the backslash.
        if (from == State::OscString)
            finishOsc(false);
        else
            m_ending = Ending::Dcs;
        startSequence();
        break;
    case Action::Cancel:
        m_osc = QByteArray();
        m_dcs.clear();
        break;
    }
}

void VtParser::finishOsc(bool bellTerminated)
{
    // The payload is a view of m_osc, which is emptied right after, so a handler that needs it
    // longer must copy it.
    if (!m_oscTooLong)
        m_handler.operatingSystemCommand(m_osc, bellTerminated);
    m_osc.clear();
    if (m_osc.capacity() > 4096)
        m_osc.squeeze();
}
