// The kit's style over the controls that Qt draws itself: here, a disabled menu item in the dark
// appearance, which must be drawn flat in the theme's faint ink and never etched with a light shadow.
#include "ThemedTest.h"

#include "ui/KitStyle.h"
#include "ui/Menus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>

#include <algorithm>

namespace {

class KitStyleTest : public ThemedTest
{
protected:
    KitStyleTest()
        : m_previousStyle(QApplication::style()->name())
    {
        installKitLook();
    }
    ~KitStyleTest() override
    {
        QApplication::setStyle(m_previousStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

private:
    QString m_previousStyle;
};

TEST_F(KitStyleTest, ADisabledMenuItemIsDrawnFlatInTheFaintInkInEveryAppearance)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        useTheme(ColorTheme::islands().id, scheme);
        ASSERT_EQ(choice.scheme(), scheme);
        QMenu menu;
        menu.addAction(QStringLiteral("Open"));
        QAction *off = menu.addAction(QStringLiteral("Disabled Command"));
        off->setEnabled(false);
        styleMenu(&menu);
        menu.ensurePolished();
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QRect item = menu.actionGeometry(off);
        const QColor ground = image.pixelColor(item.right() - 2, item.center().y());
        const QColor faint = chrome().faint;
        // Every pixel of the item lies between its ground and the faint ink: an etched shadow is lighter
        // (in dark) or darker (in light) than both.
        const int lightest = std::max(ground.lightness(), faint.lightness());
        const int darkest = std::min(ground.lightness(), faint.lightness());
        int inkPixels = 0;
        for (int y = item.top(); y <= item.bottom(); ++y) {
            for (int x = item.left(); x <= item.right(); ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                EXPECT_LE(lightness, lightest + 6) << "at " << x << "," << y;
                EXPECT_GE(lightness, darkest - 6) << "at " << x << "," << y;
                inkPixels += std::abs(lightness - ground.lightness()) > 20 ? 1 : 0;
                if (::testing::Test::HasFailure())
                    return;
            }
        }
        EXPECT_GT(inkPixels, 20) << "the item's text is not drawn";
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_EtchDisabledText), 0);
    }
}

} // namespace
