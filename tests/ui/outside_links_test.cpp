// Folders and web pages handed to the desktop from a widget: what fails shows over its window.
#include "ui/ExternalLinks.h"
#include "ui/FailureSheet.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/PrivateBus.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The sentence shown over `window`, once a failure sheet is up there.
QString shownFailure(QWidget &window)
{
    FailureSheet *sheet = nullptr;
    const bool shown = eventually([&] {
        sheet = window.findChild<FailureSheet *>();
        return sheet && sheet->isVisible();
    });
    return shown ? sheet->findChild<QLabel *>(QStringLiteral("failureMessage"))->text() : QString();
}

class OutsideLinks : public testing::Test
{
protected:
    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(button);
        window.show();
        environment.insert(QStringLiteral("PATH"), programs.binDir());
    }

    QWidget window;
    QPushButton *button = new QPushButton(QStringLiteral("Open"));
    FakePrograms programs;
    QProcessEnvironment environment;
};

// A private bus on which no file manager answers, and an xdg-open that finds no program for folders.
TEST_F(OutsideLinks, AFolderThatNothingCanShowSaysSoOverTheWindow)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is missing";
    ScratchDir place;
    programs.add(QStringLiteral("xdg-open"), "exit 3\n");
    showFolderOutside(place.path(), button, DesktopOpener(bus.connect(QStringLiteral("app")), environment));
    EXPECT_EQ(shownFailure(window), QStringLiteral("Mirelo could not open the folder: no file manager is installed."));
}

TEST_F(OutsideLinks, AnAddressThatIsNoWebPageSaysSoOverTheWindow)
{
    EXPECT_FALSE(openExternalUrl(QStringLiteral("file:///etc/passwd"), button,
                                 DesktopOpener(QDBusConnection(QStringLiteral("none")), environment)));
    EXPECT_EQ(shownFailure(window), QStringLiteral("Mirelo could not open the page: only web addresses open in the browser."));
}

} // namespace
