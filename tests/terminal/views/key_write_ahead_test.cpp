// Keys typed through a real X server into a terminal view: whether a key goes to the program as
// soon as the server sends it or through Qt's delivery, the program reads each key once, in the
// order typed, as Qt's delivery alone would have sent it. Run under Xvfb by with_xvfb.sh.
#include "terminal/views/TerminalView.h"

#include "terminal/ProgramTerminal.h"

#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// Types through XTest on a connection of the test's own, as a keyboard would.
class Keyboard
{
public:
    Keyboard()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    void tap(KeySym symbol, std::initializer_list<KeySym> held = {})
    {
        for (const KeySym modifier : held)
            send(modifier, true);
        send(symbol, true);
        send(symbol, false);
        for (const KeySym modifier : held)
            send(modifier, false);
    }

    // Puts `symbol` on a key the map leaves empty, for keys the server's map has none of.
    void addKey(KeySym symbol)
    {
        int first = 0;
        int last = 0;
        XDisplayKeycodes(m_display, &first, &last);
        for (int code = last; code >= first; --code) {
            if (XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0) == NoSymbol) {
                XChangeKeyboardMapping(m_display, code, 1, &symbol, 1);
                XSync(m_display, False);
                return;
            }
        }
        ADD_FAILURE() << "no free key code";
    }

private:
    void send(KeySym symbol, bool down)
    {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        ASSERT_NE(code, 0) << "no key types " << symbol;
        XTestFakeKeyEvent(m_display, code, down, CurrentTime);
        XSync(m_display, False);
    }

    Display *m_display;
};

// A shown, focused view of a program that writes what it reads, raw, to a file.
class KeyWriteAheadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(keyboard.isOpen());
        view.show();
        view.activateWindow();
        view.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, int(eventLimit.count())));
        view.fitTerminal();
        const QString script = QStringLiteral("printf '%1'; stty raw -echo; printf ready; exec cat > '%2'")
                                   .arg(m_preamble, m_read);
        ASSERT_TRUE(program
                        .start({QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-c"), script},
                                {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, QDir::tempPath(),
                                view.windowSize()})
                        .has_value());
        ASSERT_TRUE(eventually([&] { return view.emulator().copyText(std::nullopt).contains("ready"); }));
    }

    QByteArray read() const
    {
        QFile file(m_read);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool readsEventually(const QByteArray &expected)
    {
        if (eventually([&] { return read().size() >= expected.size(); }) && read() == expected)
            return true;
        ADD_FAILURE() << "read " << read().toHex(' ').toStdString() << ", expected "
                      << expected.toHex(' ').toStdString();
        return false;
    }

    ScratchDir scratch;
    QString m_read = QDir(scratch.path()).filePath(QStringLiteral("read"));
    QString m_preamble; // what the program writes to the terminal first
    Keyboard keyboard;
    ProgramTerminal program;
    TerminalView view{program};
};

TEST_F(KeyWriteAheadTest, EachKeyReachesTheProgramOnceInTheOrderTyped)
{
    // Typed as a person types, each key after the last one's answer: text, keys that are more than
    // text, and text again right after them.
    const struct
    {
        KeySym symbol;
        std::initializer_list<KeySym> held;
        QByteArray read;
    } steps[] = {
        {XK_a, {}, "a"},         {XK_b, {XK_Shift_L}, "B"}, {XK_c, {}, "c"},      {XK_BackSpace, {}, "\x7f"},
        {XK_d, {}, "d"},         {XK_c, {XK_Control_L}, "\x03"}, {XK_e, {}, "e"}, {XK_Return, {}, "\r"},
        {XK_f, {}, "f"},         {XK_Left, {}, "\x1b[D"},   {XK_g, {}, "g"},      {XK_h, {}, "h"},
    };
    QByteArray typed;
    for (const auto &step : steps) {
        keyboard.tap(step.symbol, step.held);
        typed += step.read;
        ASSERT_TRUE(readsEventually(typed));
    }
    // And as fast as keys can come, ahead of their delivery.
    for (const KeySym symbol : {XK_i, XK_j, XK_BackSpace, XK_k, XK_l})
        keyboard.tap(symbol);
    EXPECT_TRUE(readsEventually(typed + "ij\x7fkl"));
}

TEST_F(KeyWriteAheadTest, AComposedCharacterIsTypedOnceWithoutItsParts)
{
    // The key after a dead key belongs to the sequence: nothing of it may go ahead on its own.
    keyboard.addKey(XK_dead_acute);
    keyboard.tap(XK_a);
    ASSERT_TRUE(readsEventually("a"));
    keyboard.tap(XK_b);
    ASSERT_TRUE(readsEventually("ab"));
    keyboard.tap(XK_dead_acute);
    keyboard.tap(XK_e);
    ASSERT_TRUE(readsEventually("ab\xc3\xa9"));
    keyboard.tap(XK_c);
    EXPECT_TRUE(readsEventually("ab\xc3\xa9" "c"));
}

class KeyWriteAheadKeyboardProtocolTest : public KeyWriteAheadTest
{
protected:
    void SetUp() override
    {
        // The program asks for every key as an escape sequence.
        m_preamble = QStringLiteral("\\033[>8u");
        KeyWriteAheadTest::SetUp();
    }
};

TEST_F(KeyWriteAheadKeyboardProtocolTest, AProgramThatAsksForSequencesReadsSequences)
{
    keyboard.tap(XK_a);
    keyboard.tap(XK_a);
    EXPECT_TRUE(readsEventually("\x1b[97u\x1b[97u"));
}

} // namespace
