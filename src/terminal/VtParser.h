#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// Splits a program's output into text and the sequences of the DEC/ANSI state machine (ground,
// escape, control sequences, OSC, DCS, and SOS/PM/APC strings, which are dropped), with bounded
// parameters and strings, so no output can make it hold more than a few megabytes. Printable text
// goes to the handler in runs: ASCII as bytes, anything else decoded from UTF-8 with U+FFFD for
// each broken sequence. State is kept between calls, so a sequence may be split anywhere.
class VtParser
{
public:
    // A control sequence, or the header of a device control string.
    struct Sequence
    {
        static constexpr int kMaxParams = 32;
        static constexpr int kMaxParamValue = 65535;
        char leader = 0;       // one of < = > ?, or 0
        char intermediate = 0; // the last intermediate byte, or 0
        int intermediateCount = 0;
        char final = 0;
        int count = 0;
        std::array<int, kMaxParams> params{}; // -1: left out
        uint32_t subParams = 0; // bit i: params[i] followed a colon, as part of the one before

        // Ready for the next sequence. Parameters past `count` are never read, so the array
        // is left as it is: clearing it would cost more than the rest of a short sequence.
        void clear()
        {
            leader = 0;
            intermediate = 0;
            intermediateCount = 0;
            final = 0;
            count = 0;
            subParams = 0;
        }
        bool isSubParam(int index) const { return index < 32 && ((subParams >> index) & 1); }
        int param(int index, int fallback) const
        {
            return index < count && params[static_cast<size_t>(index)] >= 0 ? params[static_cast<size_t>(index)]
                                                                             : fallback;
        }
    };

    class Handler
    {
    public:
        // Printable ASCII, 0x20 to 0x7e.
        virtual void printAscii(const char *text, qsizetype length) = 0;
        // Decoded text; never a control.
        virtual void print(const char32_t *text, qsizetype length) = 0;
        virtual void execute(uint8_t control) = 0;
        virtual void escape(char intermediate, char final) = 0;
        virtual void controlSequence(const Sequence &sequence) = 0;
        virtual void operatingSystemCommand(QByteArrayView payload, bool bellTerminated) = 0;
        // A device control string and its body; longer bodies arrive cut at kMaxDcsBody bytes.
        virtual void deviceControlString(const Sequence &header, QByteArrayView body) = 0;

    protected:
        ~Handler() = default;
    };

    // An OSC string longer than this is dropped whole.
    static constexpr qsizetype kMaxOscSize = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxDcsBody = 256;

    explicit VtParser(Handler &handler) : m_handler(handler) {}

    void feed(QByteArrayView bytes);
    void reset();

    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        IgnoredString, // SOS, PM and APC
        Count,
    };

    enum class Action : uint8_t {
        None,
        Execute,
        Clear,       // a new sequence begins
        Collect,     // an intermediate or a leader
        Param,
        EscDispatch,
        CsiDispatch,
        Hook,        // a device control string's header ended
        Put,         // a byte of a device control string
        OscStart,
        OscPut,
        OscEnd,      // ended by BEL
        StringEnd,   // ESC ends a string: it is kept for the ST that should follow
        Cancel,      // CAN or SUB: the sequence or string is dropped
    };

private:
    const uint8_t *ground(const uint8_t *at, const uint8_t *end);
    const uint8_t *controlSequenceParameters(const uint8_t *at, const uint8_t *end);
    const uint8_t *decodeText(const uint8_t *at, const uint8_t *end);
    void startSequence()
    {
        m_sequence.clear();
        m_sequenceIgnored = false;
        m_paramsFull = false;
    }
    void step(uint8_t byte);
    void param(uint8_t byte);
    void collect(uint8_t byte);
    void flushText();
    void finishOsc(bool bellTerminated);

    Handler &m_handler;
    State m_state = State::Ground;
    Sequence m_sequence;
    bool m_sequenceIgnored = false; // too many intermediates: dropped when it ends
    bool m_paramsFull = false;
    Sequence m_dcsHeader;
    QByteArray m_osc;
    bool m_oscTooLong = false;
    QByteArray m_dcs;
    // A string ended by ESC, dispatched when the ST's backslash follows.
    enum class Ending : uint8_t { None, Dcs } m_ending = Ending::None;

    // UTF-8 being decoded: what is still needed and the range of the next byte.
    int m_utf8Needed = 0;
    char32_t m_utf8Code = 0;
    uint8_t m_utf8Low = 0x80;
    uint8_t m_utf8High = 0xbf;
    std::array<char32_t, 512> m_text{};
    qsizetype m_textLength = 0;
};
