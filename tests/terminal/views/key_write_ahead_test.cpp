// Keys typed through a real X server into a terminal view: whether a key goes to the program as
// soon as the server sends it or through Qt's delivery, the program reads each key once, in the
// order typed, as Qt's delivery alone would have sent it, and the application sees each key
// delivered once, in that order. Run under Xvfb by with_xvfb.sh.
#include "terminal/views/TerminalView.h"

#include "terminal/ProgramTerminal.h"

#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// X names an event as Qt does.
#undef KeyPress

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

// The keys that Qt delivers to a widget, as the application's own key watchers see them.
class DeliveredKeys : public QObject
{
public:
    explicit DeliveredKeys(const QWidget &widget)
        : m_widget(widget)
    {
        qApp->installEventFilter(this);
    }
    ~DeliveredKeys() override { qApp->removeEventFilter(this); }

    QList<int> keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_widget && event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent *>(event)->key());
        return false;
    }

private:
    const QWidget &m_widget;
};

// A shown, focused view of a program that writes what it reads, raw, to a file, and echoes it
// when m_echoes is set.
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
        const QString echo = m_echoes ? QStringLiteral("echo") : QStringLiteral("-echo");
        const QString script = QStringLiteral("printf '%1'; stty raw %2; printf ready; exec cat > '%3'")
                                   .arg(m_preamble, echo, m_read);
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

    bool deliversEventually(const QList<int> &expected)
    {
        if (eventually([&] { return delivered.keys.size() >= expected.size(); }) && delivered.keys == expected)
            return true;
        ADD_FAILURE() << "delivered " << QDebug::toString(delivered.keys).toStdString() << ", expected "
                      << QDebug::toString(expected).toStdString();
        return false;
    }

    // Typed as a person types, each key after the last one's answer: text, keys that are more than
    // text, and text again right after them; then as fast as keys can come, ahead of their delivery.
    void typeEachKeyOnceInOrder()
    {
        const struct
        {
            KeySym symbol;
            std::initializer_list<KeySym> held;
            QByteArray read;
            QList<int> delivered;
        } steps[] = {
            {XK_a, {}, "a", {Qt::Key_A}},
            {XK_b, {XK_Shift_L}, "B", {Qt::Key_Shift, Qt::Key_B}},
            {XK_c, {}, "c", {Qt::Key_C}},
            {XK_BackSpace, {}, "\x7f", {Qt::Key_Backspace}},
            {XK_d, {}, "d", {Qt::Key_D}},
            {XK_c, {XK_Control_L}, "\x03", {Qt::Key_Control, Qt::Key_C}},
            {XK_e, {}, "e", {Qt::Key_E}},
            {XK_Return, {}, "\r", {Qt::Key_Return}},
            {XK_f, {}, "f", {Qt::Key_F}},
            {XK_Left, {}, "\x1b[D", {Qt::Key_Left}},
            {XK_g, {}, "g", {Qt::Key_G}},
            {XK_h, {}, "h", {Qt::Key_H}},
        };
        QByteArray typed;
        QList<int> keys;
        for (const auto &step : steps) {
            keyboard.tap(step.symbol, step.held);
            typed += step.read;
            keys += step.delivered;
            ASSERT_TRUE(readsEventually(typed));
            ASSERT_TRUE(deliversEventually(keys));
        }
        for (const KeySym symbol : {XK_i, XK_j, XK_BackSpace, XK_k, XK_l})
            keyboard.tap(symbol);
        EXPECT_TRUE(readsEventually(typed + "ij\x7fkl"));
        keys += {Qt::Key_I, Qt::Key_J, Qt::Key_Backspace, Qt::Key_K, Qt::Key_L};
        EXPECT_TRUE(deliversEventually(keys));
    }

    ScratchDir scratch;
    QString m_read = QDir(scratch.path()).filePath(QStringLiteral("read"));
    QString m_preamble; // what the program writes to the terminal first
    bool m_echoes = false;
    Keyboard keyboard;
    ProgramTerminal program;
    TerminalView view{program};
    DeliveredKeys delivered{view};
};

TEST_F(KeyWriteAheadTest, EachKeyReachesTheProgramAndTheApplicationOnceInTheOrderTyped)
{
    typeEachKeyOnceInOrder();
}

// The program's echo comes while the keys are still on their way through Qt.
class KeyWriteAheadEchoTest : public KeyWriteAheadTest
{
protected:
    void SetUp() override
    {
        m_echoes = true;
        KeyWriteAheadTest::SetUp();
    }
};

TEST_F(KeyWriteAheadEchoTest, EachKeyReachesTheProgramAndTheApplicationOnceInTheOrderTyped)
{
    typeEachKeyOnceInOrder();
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
