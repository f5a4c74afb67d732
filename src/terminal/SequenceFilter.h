#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// Walks the child's output ahead of libvterm. It finds the sequences that the emulator answers
// itself: mode changes it must see, mode and colour-scheme queries, status-string requests, and
// every OSC string (libvterm keeps only the first 64 bytes of a string, too few for a clipboard
// write). It also keeps from libvterm what libvterm mishandles: malformed UTF-8 and C1 controls
// (its decoder overruns its buffer on some broken sequences), control sequences with more
// parameters or longer numbers than it can hold, and strings other than status requests.
// Everything else goes to libvterm unchanged and in order, in as few calls as possible.
class SequenceFilter
{
public:
    struct Csi
    {
        static constexpr int kMaxParams = 32;
        static constexpr int kMaxIntermediates = 4;
        char leader = 0;       // one of < = > ?, or 0
        char intermediate = 0; // the last intermediate byte, or 0
        char final = 0;
        int count = 0;
        std::array<int, kMaxParams> params{};
        uint32_t subParams = 0; // bit i: params[i] followed a colon, as part of the one before
        int intermediateCount = 0;
        std::array<char, kMaxIntermediates> intermediates{};

        bool isSubParam(int index) const { return (subParams >> index) & 1; }

        int param(int index, int fallback) const
        {
            return index < count && params[index] >= 0 ? params[index] : fallback;
        }

        // The sequence written out again with the parameters [first, last).
        QByteArray toBytes(int first, int last) const;
    };

    enum class Verdict {
        Forward,           // libvterm handles it
        ForwardThenNotify, // libvterm handles it, and the emulator looks at it afterwards
        Swallow,           // the emulator answers it; libvterm never sees it
    };

    class Handler
    {
    public:
        virtual void passThrough(QByteArrayView bytes) = 0;
        virtual Verdict classifyCsi(const Csi &csi) = 0;
        virtual void csiDispatched(const Csi &csi) = 0;
        virtual bool wantsEscape(char final) = 0;
        virtual void escapeDispatched(char final) = 0;
        virtual void oscDispatched(QByteArrayView payload, bool bellTerminated) = 0;
        // A DECRQSS request (DCS $ q ... ST); longer ones arrive cut after kMaxStatusRequest bytes.
        virtual void statusStringRequested(QByteArrayView request) = 0;

    protected:
        ~Handler() = default;
    };

    // An OSC string longer than this is dropped whole.
    static constexpr qsizetype kMaxOscSize = 8 * 1024 * 1024;
    // A control sequence longer than this is no longer kept as it came: libvterm gets it rewritten.
    static constexpr qsizetype kMaxHeldSequence = 4096;
    // libvterm keeps 16 parameters in a fixed array and writes past it when given more.
    static constexpr int kMaxForwardedParams = 16;
    // Larger numbers are read as this one; libvterm's own reading overflows at 19 digits.
    static constexpr int kMaxParamValue = 65535;
    static constexpr qsizetype kMaxStatusRequest = 64;

    explicit SequenceFilter(Handler &handler) : m_handler(handler) {}

    void feed(QByteArrayView bytes);

private:
    enum class State {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        Osc,
        OscEscape,
        DcsHeader,
        StatusString, // the body of a DECRQSS request
        String,       // any other string, dropped
        StringEscape,
    };

    qsizetype ground(const char *data, qsizetype size, qsizetype i);
    qsizetype utf8Sequence(const char *data, qsizetype size, qsizetype i);
    qsizetype finishHeldUtf8(const char *data, qsizetype size);
    void replaceBytes(const char *data, qsizetype from, qsizetype to, QByteArrayView replacement);
    void flushBefore(const char *data, qsizetype end);
    void finishSequence(const char *data, qsizetype end, Verdict verdict);
    void startSequence(qsizetype at);
    void excludeSequence(const char *data, qsizetype next);
    void abandonSequence(const char *data, qsizetype at);
    void csiByte(const char *data, qsizetype i, unsigned char byte);
    void csiFinal(const char *data, qsizetype i);
    void forwardRewritten(const Csi &csi);
    void escapeByte(const char *data, qsizetype i, unsigned char byte);
    void dcsHeaderByte(qsizetype i, unsigned char byte);
    void oscDone(qsizetype next, bool bellTerminated);

    Handler &m_handler;
    State m_state = State::Ground;
    qsizetype m_passStart = 0;  // start of the bytes of this chunk not yet handed on
    qsizetype m_seqStart = -1;  // where the open sequence began in this chunk; -1: in an earlier chunk
    QByteArray m_held;          // bytes of an open sequence from earlier chunks, not yet handed on
    // The open sequence's bytes are no longer handed on as they came: a control sequence is
    // written out again from what was read, an escape sequence is dropped.
    bool m_seqExcluded = false;
    Csi m_csi;
    int m_csiDigits = 0;        // digits of the parameter being read
    bool m_csiDropped = false;  // more intermediates than any sequence has: dropped whole
    int m_escapeIntermediates = 0;
    QByteArray m_osc;
    bool m_oscTooLong = false;
    QByteArray m_dcsHeader;
    bool m_statusRequestOpen = false; // the open string is a DECRQSS request
    QByteArray m_statusRequest;

    // A UTF-8 sequence cut by the end of a chunk, and what its next byte may be.
    QByteArray m_utf8;
    int m_utf8Needed = 0;
    uint32_t m_utf8Code = 0;
    unsigned char m_utf8Low = 0x80;
    unsigned char m_utf8High = 0xbf;
};
