#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// Walks the child's output ahead of libvterm and finds the sequences that the emulator answers
// itself: mode changes it must see, mode and colour-scheme queries, and every OSC string (libvterm
// keeps only the first 64 bytes of a string, too few for a clipboard write). Everything else goes
// to libvterm unchanged and in order, in as few calls as possible.
class SequenceFilter
{
public:
    struct Csi
    {
        static constexpr int kMaxParams = 16;
        char leader = 0;       // one of < = > ?, or 0
        char intermediate = 0; // the last intermediate byte, or 0
        char final = 0;
        int count = 0;
        std::array<int, kMaxParams> params{};
        uint32_t subParams = 0; // bit i: params[i] followed a colon, as part of the one before

        bool isSubParam(int index) const { return (subParams >> index) & 1; }

        int param(int index, int fallback) const
        {
            return index < count && params[index] >= 0 ? params[index] : fallback;
        }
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

    protected:
        ~Handler() = default;
    };

    // An OSC string longer than this is dropped whole.
    static constexpr qsizetype kMaxOscSize = 8 * 1024 * 1024;
    // A control sequence still open after this many bytes is no query: it goes on to libvterm.
    static constexpr qsizetype kMaxHeldSequence = 4096;

    explicit SequenceFilter(Handler &handler) : m_handler(handler) {}

    void feed(QByteArrayView bytes);

private:
    enum class State { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape, String, StringEscape };

    void flushBefore(const char *data, qsizetype end);
    void finishSequence(const char *data, qsizetype end, Verdict verdict);
    void startSequence(qsizetype at);
    void csiByte(const char *data, qsizetype i, unsigned char byte);
    void oscDone(const char *data, qsizetype next, bool bellTerminated);

    Handler &m_handler;
    State m_state = State::Ground;
    qsizetype m_passStart = 0;  // start of the bytes of this chunk not yet handed on
    qsizetype m_seqStart = -1;  // where the open sequence began in this chunk; -1: in an earlier chunk
    QByteArray m_held;          // bytes of an open sequence from earlier chunks, not yet handed on
    bool m_seqPassed = false;   // the open sequence grew too long and went on to libvterm unread
    Csi m_csi;
    bool m_csiHasDigit = false;
    QByteArray m_osc;
    bool m_oscTooLong = false;
};
