// The window chrome: the main window and its sheets take the theme's colours and follow a change of
// theme, and the page island rounds the page that stands on it.
#include "NavigationFixture.h"

#include "shell/WindowChrome.h"
#include "support/QtPrinters.h"
#include "ui/ColorTheme.h"
#include "ui/ConfirmSheet.h"
#include "ui/KitStyle.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A page that paints every pixel it has, as a list or a full-width picture would.
class OpaquePage : public QWidget
{
public:
    OpaquePage()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::red);
        setPalette(palette);
        setAutoFillBackground(true);
    }
};

// The island in a stand-in for the working layout, which shows the window's ground around it.
struct IslandOnGround
{
    explicit IslandOnGround(QWidget *page)
    {
        QPalette palette;
        palette.setColor(QPalette::Window, currentChrome().ground);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(island);
        auto *inside = new QVBoxLayout(island);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(page);
        host.resize(200, 120);
        host.show();
    }

    QImage picture() { return host.grab().toImage(); }

    QWidget host;
    PageIsland *island = new PageIsland;
};

} // namespace

TEST(PageIslandTest, RoundsAPageThatPaintsToItsEdgesOnlyWhileOn)
{
    IslandOnGround stage(new OpaquePage);
    const QColor ground = currentChrome().ground;
    const int r = PageIsland::cornerRadius;
    const QList<QPoint> corners{{0, 0}, {199, 0}, {0, 119}, {199, 119}};
    // Inside the curve, where the page itself shows.
    const QList<QPoint> inside{{r, r}, {199 - r, r}, {r, 119 - r}, {199 - r, 119 - r}, {100, 0}, {0, 60}};

    QImage picture = stage.picture();
    for (const QPoint &corner : corners)
        EXPECT_EQ(picture.pixelColor(corner), ground) << corner.x() << "," << corner.y();
    for (const QPoint &point : inside)
        EXPECT_EQ(picture.pixelColor(point), QColor(Qt::red)) << point.x() << "," << point.y();
    savePicture(&stage.host, QStringLiteral("navigation-page-island-rounded"));

    // The island follows its page's size, corners and all.
    stage.host.resize(260, 160);
    picture = stage.picture();
    EXPECT_EQ(picture.pixelColor(259, 159), ground);
    EXPECT_EQ(picture.pixelColor(259 - r, 159 - r), QColor(Qt::red));

    stage.island->setOn(false);
    picture = stage.picture();
    for (const QPoint &corner : {QPoint(0, 0), QPoint(259, 0), QPoint(0, 159), QPoint(259, 159)})
        EXPECT_EQ(picture.pixelColor(corner), QColor(Qt::red)) << corner.x() << "," << corner.y();
}

TEST(PageIslandTest, IsTheSurfaceWhileOnAndLetsTheGroundShowWhileOff)
{
    IslandOnGround stage(new QWidget);
    EXPECT_EQ(stage.picture().pixelColor(100, 60), currentChrome().surface);
    EXPECT_EQ(stage.picture().pixelColor(0, 0), currentChrome().ground);
    stage.island->setOn(false);
    EXPECT_EQ(stage.picture().pixelColor(100, 60), currentChrome().ground);
}

class WindowChromeTest : public NavigationFixture
{
protected:
    void TearDown() override
    {
        ThemeChoice::shared().setTheme(m_original);
        ThemeChoice::shared().setSystemScheme(ColorScheme::light);
    }

    // Chooses a built-in theme whose window ground differs from the current one's.
    static void chooseAnotherGround()
    {
        const QColor before = currentChrome().ground;
        for (const ColorTheme *theme : ColorTheme::all()) {
            ThemeChoice::shared().setTheme(*theme);
            if (currentChrome().ground != before)
                return;
        }
        FAIL() << "every theme has the same ground";
    }

private:
    const ColorTheme &m_original = ThemeChoice::shared().theme();
};

TEST_F(WindowChromeTest, TheMainWindowAndItsSheetsFollowAChangeOfTheme)
{
    startSignedInAcme();
    showRoot();
    QDialog sheet(root.get());
    sheet.show();
    QDialog freeWindow;
    freeWindow.show();
    const QColor freeBackground = freeWindow.palette().color(QPalette::Window);

    chooseAnotherGround();
    const ChromeColors<QColor> &chrome = currentChrome();
    ASSERT_NE(chrome.ground, chrome.surface);
    EXPECT_EQ(root->palette().color(QPalette::Window), chrome.ground);
    EXPECT_EQ(sheet.palette().color(QPalette::Window), chrome.surface);
    // A window that is no sheet of another keeps what it had.
    EXPECT_EQ(freeWindow.palette().color(QPalette::Window), freeBackground);
    EXPECT_EQ(mainWindow(), root.get());
    savePicture(root.get(), QStringLiteral("navigation-window-another-theme"));
}

// Every role a sheet's own drawing and Qt's drawing of its controls read, as the theme in force gives them.
QStringList wrongColours(const QWidget &sheet, ChromeRole window = &ChromeColors<QColor>::surface)
{
    const ChromeColors<QColor> &c = currentChrome();
    const QPalette palette = sheet.palette();
    QStringList wrong;
    const auto expect = [&](const char *role, QPalette::ColorRole which, const QColor &colour) {
        if (palette.color(which) != colour)
            wrong.append(QStringLiteral("%1 %2 not %3").arg(QLatin1String(role), palette.color(which).name(), colour.name()));
    };
    expect("window", QPalette::Window, c.*window);
    expect("text", QPalette::WindowText, c.ink);
    expect("field", QPalette::Base, c.field);
    expect("field text", QPalette::Text, c.ink);
    expect("button", QPalette::Button, c.control);
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == QLatin1String("Disconnect GitHub?") && label->palette().color(QPalette::WindowText) != c.ink)
            wrong.append(QStringLiteral("title ") + label->palette().color(QPalette::WindowText).name());
    return wrong;
}

// A confirmation sheet is drawn in the theme in force when it shows, whenever it was made (before the
// theme changed or after) and whatever it was made on: the window, a page inside it, or nothing.
TEST_F(WindowChromeTest, AConfirmationSheetTakesTheThemeWhateverItsOrderAndParent)
{
    installKitLook();
    startSignedInAcme();
    showRoot();
    auto *page = new QWidget(root.get());
    enum class Parent { window, page, none };
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const bool madeBefore : {true, false}) {
            for (const Parent parent : {Parent::window, Parent::page, Parent::none}) {
                SCOPED_TRACE(testing::Message() << (scheme == ColorScheme::dark ? "dark" : "light")
                                                << (madeBefore ? ", made before the change" : ", made after it")
                                                << ", parent " << int(parent));
                ThemeChoice::shared().setSystemScheme(scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
                ConfirmRequest request;
                request.title = QStringLiteral("Disconnect GitHub?");
                request.message = QStringLiteral("New reviews stop.");
                request.confirm = QStringLiteral("Disconnect");
                QWidget *on = parent == Parent::window ? root.get() : parent == Parent::page ? page : nullptr;
                std::unique_ptr<ConfirmSheet> sheet;
                if (madeBefore)
                    sheet = std::make_unique<ConfirmSheet>(request, on);
                ThemeChoice::shared().setSystemScheme(scheme);
                ASSERT_EQ(ThemeChoice::shared().scheme(), scheme);
                if (!madeBefore)
                    sheet = std::make_unique<ConfirmSheet>(request, on);
                sheet->show();
                QCoreApplication::processEvents();
                EXPECT_EQ(wrongColours(*sheet), QStringList());
                // And the next change, while it is open.
                ThemeChoice::shared().setSystemScheme(scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
                QCoreApplication::processEvents();
                EXPECT_EQ(wrongColours(*sheet), QStringList()) << "after the next change";
                EXPECT_EQ(wrongColours(*root, &ChromeColors<QColor>::ground), QStringList()) << "the window";
            }
        }
    }
}

TEST_F(WindowChromeTest, TheWindowShownLastIsTheMainWindowUntilItIsGone)
{
    startSignedInAcme();
    showRoot();
    auto second = std::make_unique<RootView>(account, navigation, layout, services, applicationPages(services, pages),
                                             sleeper.sleep());
    second->show();
    EXPECT_EQ(mainWindow(), second.get());

    root->hide();
    root->show();
    EXPECT_EQ(mainWindow(), root.get());
    root.reset();
    EXPECT_EQ(mainWindow(), nullptr);
    // Nothing clears it but the window's end: the other window takes it only by coming on screen again.
    second->hide();
    second->show();
    EXPECT_EQ(mainWindow(), second.get());
}
