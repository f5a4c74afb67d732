// The view carries out what the emulator asks for; the emulator itself never touches the GUI.
#include "terminal/views/TerminalView.h"

#include "terminal/ProgramTerminal.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Nothing here waits for an event loop: feed and writeClipboard have taken effect when they
// return, so each check can follow its request directly.
TEST(TerminalViewRequests, ProgramClipboardWritesLandAsPlainText)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    // The payload travels as base64, so the two bytes of the é and any control characters cannot
    // end the sequence early.
    view.emulator().feed("\x1b]52;c;" + QByteArray("héllo from vim").toBase64() + "\x07");
    EXPECT_EQ(clipboard->text(), QStringLiteral("héllo from vim"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    clipboard->setText(QStringLiteral("secret"));
    view.emulator().feed("\x1b]52;c;?\x07");
    EXPECT_EQ(clipboard->text(), QStringLiteral("secret")) << "a read request leaves the clipboard alone";

    // A direct call shows the result code that feed hides: 2 for clipboard 1, 0 for the accepted
    // write to clipboard 0 below.
    EXPECT_EQ(view.emulator().writeClipboard({1, {{"text/plain", "primary"}}}), 2);
    EXPECT_EQ(clipboard->text(), QStringLiteral("secret")) << "other clipboards are refused";

    EXPECT_EQ(view.emulator().writeClipboard({0, {}}), 0);
    EXPECT_TRUE(clipboard->text().isEmpty()) << "a write without entries clears it";
}

TEST(TerminalViewRequests, TitleIsAnnounced)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    QStringList titles;
    QObject::connect(&view, &TerminalView::titleChanged, [&](const QString &title) { titles.push_back(title); });
    // The first title ends with BEL and the second with ESC backslash; one feed must announce
    // both, in order.
    view.emulator().feed("\x1b]2;build\x07\x1b]0;tests\x1b\\");
    EXPECT_EQ(titles, (QStringList{QStringLiteral("build"), QStringLiteral("tests")}));
}

} // namespace
