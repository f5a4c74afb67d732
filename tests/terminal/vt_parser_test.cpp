// The parser on its own: what a stream of bytes is split into, however it is cut into chunks.
#include "terminal/VtParser.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Writes down every event as a short line, so a case reads as what the parser saw.
class Recorder final : public VtParser::Handler
{
public:
    // In order of arrival. Tests that care where text is cut read this list directly; the others
    // pass it through `joinText`.
    QStringList events;

    // Labelled apart from `print`, so that a test can tell which of the two callbacks the parser
    // chose.
    void printAscii(const char *text, qsizetype length) override
    {
        events.push_back("ascii " + QString::fromLatin1(text, length));
    }
    void print(const char32_t *text, qsizetype length) override
    {
        events.push_back("text " + QString::fromUcs4(text, length));
    }
    void execute(uint8_t control) override { events.push_back("exec " + QString::number(control)); }
    void escape(char intermediate, char final) override
    {
        events.push_back("esc " + (intermediate ? QString(QLatin1Char(intermediate)) : QString()) + QLatin1Char(final));
    }
    void controlSequence(const VtParser::Sequence &sequence) override
    {
        events.push_back("csi " + describe(sequence));
    }
    void operatingSystemCommand(QByteArrayView payload, bool bellTerminated) override
    {
        events.push_back(QStringLiteral("osc%1 ").arg(bellTerminated ? "(bel)" : "") + QString::fromLatin1(payload));
    }
    void deviceControlString(const VtParser::Sequence &header, QByteArrayView body) override
    {
        events.push_back("dcs " + describe(header) + ' ' + QString::fromLatin1(body));
    }

private:
    // Rebuilds the sequence much as it was written: leader, parameters, intermediate, final byte.
    // The separator before a parameter is a colon if that parameter is a sub-parameter, otherwise
    // a semicolon.
    static QString describe(const VtParser::Sequence &sequence)
    {
        QString text;
        if (sequence.leader)
            text += QLatin1Char(sequence.leader);
        for (int i = 0; i < sequence.count; ++i) {
            if (i > 0)
                text += sequence.isSubParam(i) ? ':' : ';';
            // A negative value marks a parameter left out and is written as nothing, which keeps
            // it distinct from an explicit 0: `[;5H` comes back as ";5H".
            if (sequence.params[static_cast<size_t>(i)] >= 0)
                text += QString::number(sequence.params[static_cast<size_t>(i)]);
        }
        if (sequence.intermediate)
            text += QLatin1Char(sequence.intermediate);
        return text + QLatin1Char(sequence.final);
    }
};

// Neighbouring text events joined, since where text is cut depends on the chunks.
QStringList joinText(const QStringList &events)
{
    QStringList joined;
    for (const QString &event : events) {
        const bool text = event.startsWith(QLatin1String("ascii ")) || event.startsWith(QLatin1String("text "));
        const QString body = event.mid(event.indexOf(QLatin1Char(' ')) + 1);
        // Both kinds of text are stored under "text ", so one prefix is enough to find a neighbour
        // to extend. "ascii a", "ascii b", "exec 13" becomes "text ab", "exec 13"; an event of
        // another kind in between keeps two texts apart.
        if (text && !joined.isEmpty() && joined.back().startsWith(QLatin1String("text ")))
            joined.back() += body;
        else
            joined.push_back(text ? "text " + body : event);
    }
    return joined;
}

// One row of the table below. The expected events are written as `joinText` leaves them, so plain
// ASCII appears as "text" and never as "ascii".
struct ParseCase
{
    const char *name;
    QByteArray input;
    QStringList events;
};

class ParserSplits : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParserSplits, TheStreamIntoItsParts)
{
    Recorder whole;
    VtParser parser(whole);
    parser.feed(GetParam().input);
    EXPECT_EQ(joinText(whole.events), GetParam().events) << GetParam().name;

    // Cut at every byte, the stream means the same.
    Recorder bytewise;
    VtParser cut(bytewise);
    // The view covers a loop variable that is gone after the call, so whatever the parser needs
    // later, such as half a UTF-8 character or an open sequence, must be in its own state.
    for (const char byte : GetParam().input)
        cut.feed(QByteArrayView(&byte, 1));
    EXPECT_EQ(joinText(bytewise.events), GetParam().events) << GetParam().name << ", byte by byte";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ParserSplits,
    testing::Values(
        ParseCase{"text and controls", "ab\r\ncd", {"text ab", "exec 13", "exec 10", "text cd"}},
        ParseCase{"parameters, leader and intermediate", "\x1b[?1;2$p\x1b[;5H", {"csi ?1;2$p", "csi ;5H"}},
        ParseCase{"colon sub-parameters", "\x1b[38:2::1:2:3m", {"csi 38:2::1:2:3m"}},
        ParseCase{"a control inside a sequence is carried out", "\x1b[2\r;5H", {"exec 13", "csi 2;5H"}},
        ParseCase{"cancel drops the sequence", "\x1b[31\x18x", {"text x"}},
        ParseCase{"escape restarts a sequence", "\x1b[3\x1b[4m", {"csi 4m"}},
        ParseCase{"escape with an intermediate", "\x1b(0\x1b#8", {"esc (0", "esc #8"}},
        ParseCase{"three intermediates are too many", "\x1b[1 !\"p\x1b !\"F", {}},
        ParseCase{"a private marker after a parameter spoils it", "\x1b[1?hx", {"text x"}},
        ParseCase{"parameter values stop at the largest", "\x1b[99999999999999999999C", {"csi 65535C"}},
        ParseCase{"bell ends an OSC", "\x1b]0;title\x07", {"osc(bel) 0;title"}},
        ParseCase{"string terminator ends an OSC", "\x1b]2;t\x1b\\x", {"osc 2;t", "esc \\", "text x"}},
        ParseCase{"escape ends an OSC and begins the next sequence", "\x1b]2;t\x1b[1m", {"osc 2;t", "csi 1m"}},
        ParseCase{"a cancelled OSC is dropped", "\x1b]2;t\x1a" "x", {"text x"}},
        ParseCase{"a device control string needs its terminator", "\x1bP$qm\x1b\\\x1bP$qr\x1b[1m",
                  {"dcs $q m", "csi 1m"}},
        ParseCase{"SOS, PM and APC strings are dropped", "\x1bXa\x1b\\\x1b^b\x1b\\\x1b_c\xff\x1b\\d",
                  {"esc \\", "esc \\", "esc \\", "text d"}},
        ParseCase{"UTF-8 is decoded", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", {QStringLiteral(u"text café 中 😀")}},
        ParseCase{"broken UTF-8 becomes replacement characters", "\xe2\x82x\xff\xc0\xaf",
                  {QStringLiteral(u"text \uFFFDx\uFFFD\uFFFD\uFFFD")}},
        ParseCase{"a control breaks UTF-8", "\xe2\n", {QStringLiteral(u"text \uFFFD"), "exec 10"}},
        ParseCase{"C1 controls written in UTF-8 are dropped", "a\xc2\x9b" "b", {"text ab"}},
        ParseCase{"delete is ignored", "a\x7f" "b", {"text ab"}}),
    [](const testing::TestParamInfo<ParseCase> &info) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, so two case names must not differ in punctuation alone. "parameters, leader"
        // turns into "parameters__leader".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

TEST(ParserBounds, ParametersPastTheLimitAreIgnored)
{
    Recorder recorder;
    VtParser parser(recorder);
    // Forty ones and a final 7 make 41 parameters, which must stay more than `kMaxParams` for this
    // test to reach the limit.
    parser.feed("\x1b[" + QByteArray("1;").repeated(40) + "7m");
    ASSERT_EQ(recorder.events.size(), 1);
    // A full list of n parameters is written with n - 1 semicolons.
    EXPECT_EQ(recorder.events.front().count(QLatin1Char(';')), VtParser::Sequence::kMaxParams - 1);
    EXPECT_FALSE(recorder.events.front().contains(QLatin1Char('7'))) << "the digits after the limit join nothing";
}

TEST(ParserBounds, AnOverlongOscIsDroppedWhole)
{
    Recorder recorder;
    VtParser parser(recorder);
    parser.feed("\x1b]52;c;");
    const QByteArray chunk(1024 * 1024, 'A');
    // The loop ends only once the bytes sent exceed the limit: a limit of exactly two chunks would
    // take three. The payload is therefore too long whatever the limit is.
    for (qsizetype sent = 0; sent <= VtParser::kMaxOscSize; sent += chunk.size())
        parser.feed(chunk);
    // The bell must still end the string being dropped, without showing up as a control, or
    // "after" would be swallowed too.
    parser.feed("\x07" "after");
    EXPECT_EQ(recorder.events, QStringList{"ascii after"});
}

TEST(ParserBounds, ADeviceControlStringBodyIsCut)
{
    Recorder recorder;
    VtParser parser(recorder);
    parser.feed("\x1bP$q" + QByteArray(10000, 'x') + "\x1b\\");
    ASSERT_EQ(recorder.events.size(), 1);
    // Unlike an overlong OSC, the string is still reported, with its body shortened. Latin-1 gives
    // one character per byte, so the text's length measures the bytes kept.
    EXPECT_EQ(recorder.events.front().size(), QStringLiteral("dcs $q ").size() + VtParser::kMaxDcsBody);
}

TEST(ParserText, PlainTextArrivesInOneRun)
{
    Recorder recorder;
    VtParser parser(recorder);
    const QByteArray line(4000, 'a');
    parser.feed(line + "\r\n");
    // Compared without `joinText`, which would hide a line delivered in several pieces.
    EXPECT_EQ(recorder.events, (QStringList{"ascii " + QString::fromLatin1(line), "exec 13", "exec 10"}));
}

} // namespace
