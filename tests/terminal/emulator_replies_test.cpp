/*
 * Feeds escape sequences to a terminal emulator and checks what comes back: bytes for the child,
 * signals for the view, the text on the screen and the modes it reports. One struct owns the
 * emulator, collects its replies, titles, bells and clipboard writes through callbacks, and
 * supplies the clock and the dark setting. A table of queries runs as a parameterized test; the
 * other tests cover input cut into pieces, resizing, the clipboard, synchronized output and modes.
 * Since the clock is a plain value, the one-second limit on held updates is tested without
 * waiting.
 */
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// An emulator of 80 by 24 cells with 10 by 20 pixel cells that records what it says to the child
// and what it asks of the view, on a clock that moves only when the test moves it.
struct ReplyingEmulator
{
    ReplyingEmulator()
    {
        emulator.resize(80, 24, 10, 20);
        emulator.reply = [this](const QByteArray &bytes) { replies += bytes; };
        // This callback and the clock read their members anew at every call, so a test may change
        // dark or now after construction.
        emulator.isDark = [this] { return dark; };
        emulator.setClock([this] { return now; });
        QObject::connect(&emulator, &TerminalEmulator::titleChanged,
                         [this](const QString &title) { titles.push_back(title); });
        QObject::connect(&emulator, &TerminalEmulator::bellRequested, [this] { ++bells; });
        QObject::connect(&emulator, &TerminalEmulator::clipboardWriteRequested,
                         [this](const QString &text) { clipboardWrites.push_back(text); });
    }

    QString screenLine(int row)
    {
        const auto frame = emulator.frame(true);
        QString text;
        for (const auto &cell : frame.rows.at(static_cast<size_t>(row)).cells)
            text += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    TerminalEmulator emulator{80, 24};
    QByteArray replies;
    QStringList titles;
    QStringList clipboardWrites;
    int bells = 0;
    bool dark = false;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

// An empty reply means that the child must be told nothing. The name serves twice, in the failure
// message and, with its punctuation replaced, as the test's name.
struct ModeReplyCase
{
    const char *name;
    QByteArray input;
    QByteArray reply;
    bool dark = false;
};

class EmulatorReplies : public testing::TestWithParam<ModeReplyCase>
{
};

TEST_P(EmulatorReplies, AnswerTheChild)
{
    ReplyingEmulator terminal;
    terminal.dark = GetParam().dark;
    terminal.emulator.feed(GetParam().input);
    EXPECT_EQ(terminal.replies, GetParam().reply) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EmulatorReplies,
    testing::Values(
        ModeReplyCase{"primary device attributes: a VT220 with 132 columns and colour", "\x1b[c", "\x1b[?62;1;22c"},
        ModeReplyCase{"primary device attributes asked with 0", "\x1b[0c", "\x1b[?62;1;22c"},
        ModeReplyCase{"primary device attributes asked with another number", "\x1b[1c", ""},
        ModeReplyCase{"cursor position after text", "ab\r\nc\x1b[6n", "\x1b[2;2R"},
        ModeReplyCase{"status report", "\x1b[5n", "\x1b[0n"},
        ModeReplyCase{"text area in pixels", "\x1b[14t", "\x1b[4;480;800t"},
        ModeReplyCase{"cell size in pixels", "\x1b[16t", "\x1b[6;20;10t"},
        ModeReplyCase{"grid size in cells", "\x1b[18t", "\x1b[8;24;80t"},
        ModeReplyCase{"colour scheme, light", "\x1b[?996n", "\x1b[?997;2n", false},
        ModeReplyCase{"colour scheme, dark", "\x1b[?996n", "\x1b[?997;1n", true},
        ModeReplyCase{"synchronized output off", "\x1b[?2026$p", "\x1b[?2026;2$y"},
        ModeReplyCase{"synchronized output on", "\x1b[?2026h\x1b[?2026$p", "\x1b[?2026;1$y"},
        ModeReplyCase{"grapheme clustering on from the start", "\x1b[?2027$p", "\x1b[?2027;1$y"},
        ModeReplyCase{"bracketed paste set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        ModeReplyCase{"unknown mode", "\x1b[?31337$p", "\x1b[?31337;0$y"},
        ModeReplyCase{"alternate screen", "\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
        ModeReplyCase{"default background", "\x1b]11;?\x1b\\", "\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\"},
        ModeReplyCase{"default foreground, bell-terminated", "\x1b]10;?\x07", "\x1b]10;rgb:dddd/dddd/dddd\x07"},
        ModeReplyCase{"clipboard read is never answered", "\x1b]52;c;?\x07", ""},
        ModeReplyCase{"title sets no reply", "\x1b]2;hello\x07", ""},
        ModeReplyCase{"cursor style status string", "\x1bP$q q\x1b\\\x1b[?2026$p", "\x1bP1$r1 q\x1b\\\x1b[?2026;2$y"},
        ModeReplyCase{"unfinished query answers nothing", "\x1b[?99", ""}),
    [](const testing::TestParamInfo<ModeReplyCase> &info) {
        // GoogleTest wants only letters, digits and underscores here: "colour scheme, light"
        // becomes "colour_scheme__light". Two names that differ only in punctuation would clash.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

TEST(EmulatorReplies, SequencesSplitAcrossChunksAreStillRecognised)
{
    ReplyingEmulator terminal;
    // Plain letters stand between the sequences, so the screen line shows whether a byte of a
    // sequence leaked into the text or a letter was swallowed.
    const QByteArray input = "x\x1b[?2026$py\x1b[?996nz\x1b]2;split title\x1b\\w";
    for (char byte : input)
        terminal.emulator.feed(QByteArray(1, byte));
    EXPECT_EQ(terminal.replies, "\x1b[?2026;2$y\x1b[?997;2n");
    EXPECT_EQ(terminal.titles, QStringList{QStringLiteral("split title")});
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("xyzw"));
}

TEST(EmulatorReplies, EndlessSequenceIsNotHeldBack)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b[?");
    const QByteArray digits(4096, '1');
    for (int i = 0; i < 256; ++i) // a megabyte of one parameter
        terminal.emulator.feed(digits);
    // After 256 times 4,096 digits, 1,048,576 in all, the query ends at last, and none of it may
    // be printed. Whether it is answered is left open: only the end of replies is compared below.
    terminal.emulator.feed("$pafter");
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("after"));
    terminal.emulator.feed("\x1b[?2026$p");
    EXPECT_TRUE(terminal.replies.endsWith("\x1b[?2026;2$y")) << "the next query is answered as usual";
}

TEST(EmulatorReplies, CellSizeAnswerFollowsTheLastResize)
{
    ReplyingEmulator terminal;
    terminal.emulator.resize(100, 30, 17, 35);
    // Drops anything said during the resize, so that the two answers can be compared exactly.
    terminal.replies.clear();
    terminal.emulator.feed("\x1b[16t\x1b[18t");
    EXPECT_EQ(terminal.replies, "\x1b[6;35;17t\x1b[8;30;100t");
    // The report puts rows before columns, the reverse of resize(). Both give the cell's width
    // before its height, the reverse of the answer 6;35;17.
    EXPECT_EQ(terminal.emulator.cellSize(), (TerminalSizeReport{30, 100, 17, 35}));
}

TEST(EmulatorReplies, TitleIsDecodedWithInvalidBytesReplaced)
{
    ReplyingEmulator terminal;
    // The bytes c3 a9 are a whole UTF-8 sequence and become é; the lone ff becomes one U+FFFD, and
    // the text after it is kept.
    terminal.emulator.feed("\x1b]0;caf\xc3\xa9 \xff!\x07");
    ASSERT_EQ(terminal.titles.size(), 1);
    EXPECT_EQ(terminal.titles.front(), QStringLiteral(u"café \uFFFD!"));
    EXPECT_EQ(terminal.emulator.title(), terminal.titles.front());
}

TEST(EmulatorReplies, LongTitleIsKeptWhole)
{
    ReplyingEmulator terminal;
    const QByteArray title(300, 't');
    terminal.emulator.feed("\x1b]2;" + title + "\x1b\\");
    EXPECT_EQ(terminal.emulator.title(), QString::fromLatin1(title));
}

TEST(EmulatorReplies, BellRings)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("a\x07" "b\x07");
    EXPECT_EQ(terminal.bells, 2);
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("ab"));
}

TEST(EmulatorReplies, EmptyFeedChangesNothing)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("abc");
    // Taking a full frame first uses up the changes made by "abc". A frame(false) after that holds
    // only rows changed since, so it must be empty.
    terminal.emulator.frame(true);
    terminal.emulator.feed(QByteArray());
    EXPECT_TRUE(terminal.emulator.frame(false).rows.empty());
    EXPECT_TRUE(terminal.replies.isEmpty());
}

TEST(EmulatorReplies, InBandResizeReportWhenAsked)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b[?2048h");
    // The report gives rows and columns, then pixels, height first: 30 times 20 is 600 and 90
    // times 10 is 900.
    terminal.emulator.resize(90, 30, 10, 20);
    EXPECT_EQ(terminal.replies, "\x1b[48;30;90;600;900t");
}

// ---- Clipboard ---------------------------------------------------------------------------------

TEST(EmulatorClipboard, ProgramWritesTextThroughOsc52)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b]52;c;" + QByteArray("héllo from vim").toBase64() + "\x07");
    EXPECT_EQ(terminal.clipboardWrites, QStringList{QStringLiteral("héllo from vim")});
}

TEST(EmulatorClipboard, LargeOsc52PayloadArrivesWhole)
{
    ReplyingEmulator terminal;
    const QByteArray text(100000, 'x');
    const QByteArray encoded = "\x1b]52;c;" + text.toBase64() + "\x1b\\";
    // The 100,000 bytes become 133,336 in base64; with the sequence's start and end that is
    // 133,345, fed in 33 pieces, so the payload has to be gathered across calls.
    for (qsizetype at = 0; at < encoded.size(); at += 4096)
        terminal.emulator.feed(encoded.mid(at, 4096));
    ASSERT_EQ(terminal.clipboardWrites.size(), 1);
    EXPECT_EQ(terminal.clipboardWrites.front().size(), text.size());
}

TEST(EmulatorClipboard, ReadRequestAsksNothingAndAnswersNothing)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b]52;c;?\x07");
    EXPECT_TRUE(terminal.clipboardWrites.isEmpty());
    EXPECT_TRUE(terminal.replies.isEmpty());
}

TEST(EmulatorClipboard, WriteRequestsByKind)
{
    ReplyingEmulator terminal;
    // A request that is taken returns 0. Plain text wins over the image listed before it, even
    // with a charset in its type; with HTML alone, the markup is passed on as it stands. The
    // request that starts with 1 is refused with 2.
    EXPECT_EQ(terminal.emulator.writeClipboard({0, {{"image/png", "png"}, {"text/plain;charset=utf-8", "plain"}}}), 0);
    EXPECT_EQ(terminal.emulator.writeClipboard({0, {{"text/html", "<b>first</b>"}}}), 0);
    EXPECT_EQ(terminal.emulator.writeClipboard({1, {{"text/plain", "primary"}}}), 2);
    EXPECT_EQ(terminal.emulator.writeClipboard({0, {}}), 0);
    // The refused request asks nothing; the one without entries asks for an empty clipboard.
    EXPECT_EQ(terminal.clipboardWrites,
              (QStringList{QStringLiteral("plain"), QStringLiteral("<b>first</b>"), QString()}));
}

// ---- Synchronized output -----------------------------------------------------------------------

TEST(EmulatorSynchronizedOutput, FramesShowTheScreenFromBeforeTheUpdate)
{
    ReplyingEmulator terminal;
    terminal.emulator.feed("before");
    terminal.emulator.frame(true);
    // The update erases "before" and writes in its place, yet even a full frame must go on showing
    // the old row.
    terminal.emulator.feed("\x1b[?2026h\r\x1b[Kduring");
    EXPECT_TRUE(terminal.emulator.isHeld());
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("before"));

    terminal.emulator.feed("\x1b[?2026l");
    EXPECT_FALSE(terminal.emulator.heldSince().has_value());
    EXPECT_FALSE(terminal.emulator.isHeld());
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("during"));
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::synchronizedOutputMode), false);
}

TEST(EmulatorSynchronizedOutput, AnUnendedUpdateIsCutAfterOneSecond)
{
    using namespace std::chrono_literals;
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b[?2026hstuck");
    // The limit is met exactly: at 999 ms the update is still held, at 1,000 ms it is over.
    // Nothing is fed in between, so time alone ends it, and the mode reads as off though the child
    // never reset it.
    terminal.now += 999ms;
    EXPECT_TRUE(terminal.emulator.isHeld());
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::synchronizedOutputMode), true);
    terminal.now += 1ms;
    EXPECT_FALSE(terminal.emulator.isHeld());
    EXPECT_FALSE(terminal.emulator.heldSince().has_value());
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::synchronizedOutputMode), false);
    EXPECT_EQ(terminal.screenLine(0), QStringLiteral("stuck"));
}

TEST(EmulatorSynchronizedOutput, AnUpdateEndedInTimeLeavesTheModeToTheChild)
{
    using namespace std::chrono_literals;
    ReplyingEmulator terminal;
    terminal.emulator.feed("\x1b[?2026h");
    terminal.now += 200ms;
    terminal.emulator.feed("\x1b[?2026l");
    // Well over a second after the first update began: if its start were still remembered, the new
    // update would be over at once.
    terminal.now += 5s;
    EXPECT_FALSE(terminal.emulator.isHeld());
    terminal.emulator.feed("\x1b[?2026h");
    EXPECT_TRUE(terminal.emulator.isHeld()) << "a new update is held from its own start";
    EXPECT_EQ(terminal.emulator.heldSince(), terminal.now);
}

TEST(EmulatorModes, TrackedModesFollowTheChild)
{
    ReplyingEmulator terminal;
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::graphemeClusterMode), true);
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::focusEventsMode), false);
    terminal.emulator.feed("\x1b[?1004;2004h");
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::focusEventsMode), true);
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::bracketedPasteMode), true);
    terminal.emulator.feed("\x1b[?2004l");
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::bracketedPasteMode), false);
    // ESC c is a full reset and turns the mode off again. The literal is split because c would be
    // read as one more hex digit.
    terminal.emulator.feed("\x1b[?1004h\x1b" "c");
    EXPECT_EQ(terminal.emulator.mode(TerminalEmulator::focusEventsMode), false);
    // An unknown number gives an error, not false, which is kept for a known mode that is off.
    EXPECT_EQ(terminal.emulator.mode(31337), std::unexpected(VtStatus::InvalidValue));
}

TEST(EmulatorModes, AlternateScreenAndMouseTracking)
{
    ReplyingEmulator terminal;
    EXPECT_FALSE(terminal.emulator.isAlternateScreen());
    // The screen and the mouse tracking are switched by separate modes, and each must be seen to
    // go on and off.
    terminal.emulator.feed("\x1b[?1049h\x1b[?1002h");
    EXPECT_TRUE(terminal.emulator.isAlternateScreen());
    EXPECT_TRUE(terminal.emulator.tracksMouse());
    terminal.emulator.feed("\x1b[?1002l\x1b[?1049l");
    EXPECT_FALSE(terminal.emulator.isAlternateScreen());
    EXPECT_FALSE(terminal.emulator.tracksMouse());
}

} // namespace
