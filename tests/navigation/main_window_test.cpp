/*
 * Checks the main window's title and its opening size on a small screen, the saving of its
 * picture, which an environment variable switches on, and that labels for outside text show markup
 * as typed.
 */
#include "navigation/MainWindow.h"
#include "ui/PlainLabel.h"

#include "support/Pictures.h"
#include "support/ScratchDir.h"

#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledMireloAtItsDefaultSizeOrAsMuchAsTheScreenHolds)
{
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mirelo"));
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    // The test screen is smaller than the default size, as a large scale factor makes a real one.
    const QRect room = window.screen()->availableGeometry();
    ASSERT_TRUE(room.width() < 1400 || room.height() < 880);
    EXPECT_TRUE(room.contains(window.geometry())) << room.width() << "x" << room.height();
    // On an 800 x 600 screen this expects min(1400, 800 - 16) = 784 wide, and the next line
    // min(880, 600 - 48) = 552 high.
    EXPECT_EQ(window.width(), std::min(1400, room.width() - 16));
    EXPECT_EQ(window.height(), std::min(880, room.height() - 48));
}

TEST(MainWindow, PictureOfTheWindowIsSavedWhenAsked)
{
    ScratchDir pictures;
    MainWindow window;
    window.show();

    // Cleared first, so that a value set for the whole run does not make this call save a picture.
    qunsetenv("MIRELO_TEST_PICTURES");
    EXPECT_TRUE(savePicture(&window, QStringLiteral("main-window")).isEmpty());

    qputenv("MIRELO_TEST_PICTURES", QFile::encodeName(pictures.path()));
    const QString path = savePicture(&window, QStringLiteral("main-window"));
    // Unset before the assertions, since a failing ASSERT returns at once and would leave the
    // variable set for later tests in the process.
    qunsetenv("MIRELO_TEST_PICTURES");
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    EXPECT_EQ(image.size(), window.size() * window.devicePixelRatio());
}

TEST(PlainLabel, ShowsOutsideTextLiterally)
{
    const QString outside = QStringLiteral("<b>Fix</b> <a href=\"file:///etc\">login</a>");
    std::unique_ptr<QLabel> label(plainLabel(outside));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), outside);
    EXPECT_FALSE(label->openExternalLinks());

    QLabel reused;
    reused.setText(QStringLiteral("<i>rich</i>"));
    // QLabel's default format detects rich text by its tags, so the format has to change along
    // with the text.
    setPlainText(&reused, outside);
    EXPECT_EQ(reused.textFormat(), Qt::PlainText);
}
