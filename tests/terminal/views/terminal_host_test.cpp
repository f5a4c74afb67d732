// The host that shows a terminal its owner keeps: the view draws the owner's emulator and types
// into the owner's program, takes the theme's colours, and leaves the program when it goes.
#include "terminal/views/TerminalHost.h"
#include "terminal/views/TerminalView.h"
#include "core/UserDefaults.h"
#include "ui/ThemeChoice.h"

#include "support/Eventually.h"
#include "support/PrintedChannel.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

QColor fromRgb(TerminalRgb rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

} // namespace

TEST(TerminalHost, TheViewDrawsTheChannelsScreenAndTypesIntoItsProgramUntilItStops)
{
    PrintedChannel channel;
    channel.print("before the page\r\n");
    auto host = std::make_unique<TerminalHost>(channel);
    host->resize(640, 360);
    host->show();
    TerminalView *view = host->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->channel(), &channel);
    EXPECT_EQ(&view->emulator(), &channel.emulator());
    // The program learns the size the view gives the screen.
    ASSERT_TRUE(eventually([&] { return !channel.sizes.isEmpty(); }));
    EXPECT_EQ(channel.sizes.last(), (QPair<int, int>{channel.emulator().columns(), channel.emulator().rows()}));

    QTest::keyClicks(view, QStringLiteral("ls"));
    EXPECT_EQ(channel.written, QByteArray("ls"));
    channel.running = false;
    emit channel.runningChanged();
    QTest::keyClicks(view, QStringLiteral("x"));
    EXPECT_EQ(channel.written, QByteArray("ls"));

    // The page goes; the screen and what the program printed stay with the channel.
    host.reset();
    EXPECT_TRUE(channel.emulator().copyText(std::nullopt).contains(QStringLiteral("before the page")));
}

TEST(TerminalHost, ANewHostGivesTheKeyboardToItsTerminalOnceShown)
{
    PrintedChannel channel;
    TerminalHost host(channel);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, int(eventLimit.count())));
    EXPECT_TRUE(eventually([&] { return host.view()->hasFocus(); }));

    // A host placed on a page that is on screen already, as a terminal that starts after its page
    // opened is, takes the keyboard once the page shows it.
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, int(eventLimit.count())));
    auto *placed = new TerminalHost(channel);
    column->addWidget(placed);
    EXPECT_TRUE(eventually([&] { return placed->view()->hasFocus(); }));
    page.close();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, int(eventLimit.count())));

        // A host that is not shown when its turn comes leaves the focus alone, without complaint.
    TerminalHost hidden(channel);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hidden.view()->hasFocus());
    EXPECT_TRUE(host.view()->hasFocus());
}

// Pages change by building the next page before the last one goes: the terminal then answers a
// program's question about the appearance for the page that shows it, not for the one that went.
TEST(TerminalHost, TheAppearanceTheProgramLearnsIsThatOfThePageShownLast)
{
    PrintedChannel channel;
    auto leaving = std::make_unique<TerminalHost>(channel);
    TerminalHost shown(channel);
    QPalette dark = shown.view()->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    shown.view()->setPalette(dark);
    ASSERT_TRUE(channel.emulator().isDark());
    leaving.reset();
    EXPECT_TRUE(channel.emulator().isDark());
}

TEST(TerminalHost, AChannelThatGoesTakesItsViewAlong)
{
    auto channel = std::make_unique<PrintedChannel>();
    TerminalHost host(*channel);
    host.show();
    const QPointer<TerminalView> view(host.view());
    channel.reset();
    EXPECT_TRUE(view.isNull() || view->isHidden());
    EXPECT_TRUE(eventually([&] { return view.isNull(); }));
    EXPECT_EQ(host.view(), nullptr);
}

TEST(TerminalHost, TheTerminalTakesTheThemesColoursAndFollowsAChangeOfTheme)
{
    UserDefaults defaults(QDir::home().filePath(QStringLiteral("settings.conf")));
    ThemeChoice choice(&defaults);
    ThemeChoice::install(&choice);
    choice.setTheme(ColorTheme::islands());
    PrintedChannel channel;
    TerminalHost host(channel);
    const auto expected = [&choice] { return TerminalHost::terminalColors(choice.theme(), choice.scheme()); };
    EXPECT_EQ(fromRgb(channel.emulator().defaultForeground()), expected().first);
    EXPECT_EQ(fromRgb(channel.emulator().defaultBackground()), expected().second);
    EXPECT_EQ(expected().first, codeIn(ColorTheme::islands().code, choice.scheme()).plain);
    EXPECT_EQ(expected().second, chromeIn(ColorTheme::islands().chrome, choice.scheme()).surface);

    // The application's own theme writes ink on paper in the appearance of the moment.
    choice.setTheme(ColorTheme::mirelo());
    EXPECT_EQ(fromRgb(channel.emulator().defaultForeground()), expected().first);
    EXPECT_EQ(fromRgb(channel.emulator().defaultBackground()), expected().second);
    EXPECT_NE(TerminalHost::terminalColors(ColorTheme::mirelo(), ColorScheme::light).second,
              TerminalHost::terminalColors(ColorTheme::mirelo(), ColorScheme::dark).second);
    ThemeChoice::install(nullptr);
}
