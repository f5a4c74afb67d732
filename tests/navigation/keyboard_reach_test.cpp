// The window from the keyboard alone: Tab reaches every control, region by region as they are drawn,
// and the control that has the focus shows it with a ring in every theme.
#include "NavigationFixture.h"

#include "account/views/WelcomeView.h"
#include "navigation/AccountButton.h"
#include "navigation/MainToolbar.h"
#include "navigation/SidebarPanel.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolStrip.h"
#include "navigation/WorkspaceMenuButton.h"
#include "review/views/FileListView.h"
#include "review/views/ReviewView.h"
#include "shell/SidebarRow.h"
#include "support/Eventually.h"
#include "support/FocusRings.h"
#include "ui/Buttons.h"
#include "ui/FocusRing.h"
#include "ui/KitStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Sends real key presses to the shown window and watches where QApplication::focusWidget() goes.
// tabTo() and tabRound() start from the workspace button in the toolbar, which serves as the fixed
// first stop, while walkOut() starts from a control inside a page and checks that the focus can
// get out again. regionOf() turns a widget into a position in the drawn order, and nameOf() makes
// the failure messages readable. The helpers move the focus and do not put it back, so a test sets
// it again before it relies on it.
class KeyboardReach : public StoreWindowFixture
{
protected:
    // The look is installed and the panel is switched on before the window is shown, so its first
    // layout already has both. The constructor then waits for the window to become active, because
    // focusWidget() stays null while no window of the application is active, and every key press
    // here is sent to that widget.
    KeyboardReach()
    {
        // The window in the kit's look, whose fields and drop-downs draw the ring.
        installKitLook();
        startSignedInAcme();
        layout.setPanelShown(true);
        showRoot();
        root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get(), int(eventLimit.count())));
    }

    // Presses Tab from the window's first control until `control` has the focus.
    bool tabTo(const QWidget *control)
    {
        // The walk begins at the same control each time, so the result does not depend on where an
        // earlier step left the focus. If that control is the one asked for, no key is pressed.
        QWidget *first = root->working()->toolbar()->workspaceWidget()->button();
        first->setFocus(Qt::TabFocusReason);
        // The limit of 200 presses makes an unreachable control end in false and not in an endless
        // loop.
        for (int presses = 0; presses < 200 && QApplication::focusWidget() != control; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == control;
    }

    // The controls in the order Tab visits them, once round, from the first control of the window.
    QList<QWidget *> tabRound()
    {
        QWidget *first = root->working()->toolbar()->workspaceWidget()->button();
        first->setFocus(Qt::TabFocusReason);
        // The first control is entered before any key press, so the list is never empty and a
        // round that closes at once has one entry.
        QList<QWidget *> visited{first};
        for (int presses = 0; presses < 200; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            // Coming back to the first control closes the round without listing it twice. If the
            // focus circled among other controls and never came back, the press limit would end
            // the loop and the list would hold repeats.
            if (now == first || !now)
                break;
            visited.append(now);
        }
        return visited;
    }

    // Which region of the window holds `widget`, in the order they are drawn; -1 for none.
    int regionOf(const QWidget *widget) const
    {
        const WorkingLayout *working = root->working();
        // The positions in this array are the region numbers the tests compare with: 0 toolbar, 1
        // tool strip, 2 sidebar panel, 3 island, 4 status bar. Changing the order changes the
        // meaning of those checks.
        const QWidget *regions[] = {working->toolbar(), working->strip(), working->panelSlot(), working->island(),
                                    working->statusBar()};
        for (int i = 0; i < int(std::size(regions)); ++i) {
            // isAncestorOf() is false for the widget itself, so a region's own container gives -1,
            // as does a widget in another window.
            if (regions[i]->isAncestorOf(widget))
                return i;
        }
        return -1;
    }

    static QString nameOf(const QWidget *widget)
    {
        // The class name comes first, followed by the best label there is: a button's text, else
        // the accessible name, else the object name after a hash sign. A line edit with only an
        // object name reads like QLineEdit #fileNameEdit.
        QString name = QString::fromLatin1(widget->metaObject()->className());
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
            name += QStringLiteral(" \"%1\"").arg(button->text());
        else if (!widget->accessibleName().isEmpty())
            name += QStringLiteral(" \"%1\"").arg(widget->accessibleName());
        else if (!widget->objectName().isEmpty())
            name += QStringLiteral(" #") + widget->objectName();
        return name;
    }

    // Presses `key` from `start` until the focus has been in the toolbar and in the sidebar again, at
    // most `limit` times; each stop on the way must show the ring, which goes when the focus moves on.
    // Returns what went wrong.
    QStringList walkOut(QWidget *start, Qt::Key key, int limit = 120)
    {
        QStringList faults;
        // The first press leaves the start control before anything is recorded, so that control is
        // judged only if the walk comes back to it.
        QTest::keyClick(start, key);
        bool toolbar = false;
        bool sidebar = false;
        QStringList stops;
        // Ends once both regions have been seen, in whichever order the direction brings them. The
        // stop that completes the pair is still checked for its ring.
        for (int presses = 0; presses < limit && !(toolbar && sidebar); ++presses) {
            QWidget *now = QApplication::focusWidget();
            if (!now) {
                faults << QStringLiteral("the focus left the window");
                return faults;
            }
            stops << nameOf(now);
            // The flags stay set once a region was visited, so the two visits need not follow each
            // other.
            toolbar = toolbar || regionOf(now) == 0;
            sidebar = sidebar || regionOf(now) == 2;
            // A field's ring may be drawn by the frame it sits in.
            QWidget *frame = now->parentWidget();
            // The ring is counted before the key press and again after it, in the control and in
            // its parent. Only the difference matters, so pixels of the ring's colour that belong
            // to the control's normal drawing cancel out.
            const int focused = focusRingPixels(now);
            const int framed = focusRingPixels(frame);
            QTest::keyClick(now, key);
            // The number of pixels that must vanish grows with the width up to 160: a control 40
            // wide needs more than 40, one 600 wide needs more than 160. A one-pixel ring round a
            // 40 by 24 control has 124 pixels and passes.
            const int least = std::min(now->width(), 160);
            // A fault needs both differences to be too small, so a ring on either the control or
            // its frame is enough. When the key did not move the focus there is nothing to
            // compare, and the stop is not judged. A control that keeps the key shows up as a trap
            // below.
            if (QApplication::focusWidget() != now && focused - focusRingPixels(now) <= least
                && framed - focusRingPixels(frame) <= least)
                faults << nameOf(now) + QStringLiteral(" shows no focus ring");
        }
        // Names the first twelve stops, which is enough to see the loop the focus was caught in.
        if (!toolbar || !sidebar)
            faults << QStringLiteral("trapped: ") + stops.mid(0, 12).join(QStringLiteral(", "));
        // A walk can pass the same control several times, and each pass would report it again.
        faults.removeDuplicates();
        return faults;
    }

    // The widgets on `page` that can take the focus, by Tab or by a click, and that a screen reader
    // reads no name for: a container that takes the focus says nothing of where the focus went.
    static QStringList unnamedStops(QWidget *page)
    {
        QStringList unnamed;
        QList<QWidget *> widgets = page->findChildren<QWidget *>();
        // findChildren() leaves out the page itself, which may take the focus too.
        widgets.prepend(page);
        for (QWidget *widget : std::as_const(widgets)) {
            // A widget with a focus proxy hands the focus on, so the proxy is the real stop and is
            // judged in its own right if it belongs to the page. Hidden and disabled widgets
            // cannot take the focus.
            if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisible() || !widget->isEnabled() || widget->focusProxy())
                continue;
            const QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(widget);
            // A widget without an accessibility interface counts as unnamed, and so does a name
            // made of spaces.
            if (!reader || reader->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << nameOf(widget) + QStringLiteral(" in ")
                               + (widget->parentWidget() ? nameOf(widget->parentWidget()) : QStringLiteral("the window"));
        }
        return unnamed;
    }

    static QWidget *byText(const QList<QWidget *> &widgets, const QString &text)
    {
        for (QWidget *widget : widgets) {
            // Only buttons are compared, and the first match in the given order wins. No match
            // gives null.
            if (const auto *button = qobject_cast<QAbstractButton *>(widget); button && button->text() == text)
                return widget;
        }
        return nullptr;
    }
};

TEST_F(KeyboardReach, TabVisitsEveryControlRegionByRegionInTheOrderTheyAreDrawn)
{
    const QList<QWidget *> visited = tabRound();
    const WorkingLayout *working = root->working();
    MainToolbar *toolbar = working->toolbar();
    ToolStrip *strip = working->strip();
    // The panel and the account button are used without further checks below, so the test stops
    // here if either is missing.
    ASSERT_NE(working->panel(), nullptr);
    ASSERT_NE(strip->accountButton(), nullptr);

    // The four toolbar controls must stay at the front of this list, because the toolbar check
    // further down takes them back out with mid(0, 4).
    QList<QWidget *> expected{toolbar->workspaceWidget()->button(), toolbar->pageWidget()->button(),
                              toolbar->searchButton(), toolbar->settingsButton()};
    expected += strip->tabOrder();
    EXPECT_EQ(strip->tabOrder().last(), strip->accountButton());
    // Fixes the end of the strip: the workspace menu button comes second to last, right before the
    // account button. The Shift+Tab step at the end of the test relies on this pair.
    EXPECT_EQ(strip->tabOrder()[strip->tabOrder().size() - 2], strip->workspaceMenuButton());
    for (SidebarIconButton *button : working->panel()->headerButtons())
        expected.append(button);
    for (const QWidget *control : std::as_const(expected)) {
        // Tab skips disabled controls, so they are not expected among the visited ones.
        if (!control->isEnabled())
            continue;
        EXPECT_TRUE(visited.contains(control)) << control->metaObject()->className() << " "
                                               << control->accessibleName().toStdString();
    }
    EXPECT_NE(byText(visited, QStringLiteral("Choose Folder…")), nullptr) << "the welcome page";
    EXPECT_NE(byText(visited, QStringLiteral("GitHub")), nullptr) << "the welcome page's providers";
    // Every control that Tab stops at shows that it has the focus.
    for (QWidget *control : visited) {
        // The round has moved the focus on, so each control gets it back before its picture is
        // taken. The Tab reason is given because a ring can depend on how the focus arrived.
        control->setFocus(Qt::TabFocusReason);
        const QImage picture = control->grab().toImage();
        int ring = 0;
        for (int y = 0; y < picture.height(); ++y) {
            // Counts exact matches of the ring's colour. Pixels blended at rounded corners are not
            // counted.
            for (int x = 0; x < picture.width(); ++x)
                ring += picture.pixelColor(x, y) == focusRingColor() ? 1 : 0;
        }
        // The top and bottom edges of a ring alone give nearly twice the width, so more than one
        // width leaves room for corners and blending, while a single coloured line across the
        // control is not enough.
        EXPECT_GT(ring, control->width()) << control->metaObject()->className() << " "
                                          << control->accessibleName().toStdString() << " shows no focus ring";
    }
    for (StatusBarButton *button : working->statusBar()->findChildren<StatusBarButton *>()) {
        // Asks for visibility relative to the root view, so buttons hidden in the current state of
        // the status bar are left out.
        if (button->isVisibleTo(root.get())) {
            EXPECT_TRUE(visited.contains(button)) << button->accessibleName().toStdString();
        }
    }

    // Region by region, and the toolbar's and the strip's controls in their drawn order.
    int region = 0;
    for (const QWidget *widget : visited) {
        const int now = regionOf(widget);
        ASSERT_GE(now, 0) << widget->metaObject()->className();
        // The region number may stay or grow but not fall: 0, 0, 1, 3, 4 passes, while 0, 2, 1
        // fails at the last step.
        EXPECT_GE(now, region) << widget->metaObject()->className() << " "
                               << widget->accessibleName().toStdString() << " comes back to an earlier region";
        region = now;
    }
    QList<QWidget *> stripVisited;
    for (QWidget *widget : visited) {
        if (regionOf(widget) == 1)
            stripVisited.append(widget);
    }
    // Compares the whole lists, so a missing stop, an extra one and a changed order all fail.
    EXPECT_EQ(stripVisited, strip->tabOrder());
    QList<QWidget *> toolbarVisited;
    for (QWidget *widget : visited) {
        if (regionOf(widget) == 0)
            toolbarVisited.append(widget);
    }
    QList<QWidget *> toolbarEnabled = expected.mid(0, 4);
    // Disabled controls are removed first, since the visited list cannot contain them.
    toolbarEnabled.removeIf([](const QWidget *control) { return !control->isEnabled(); });
    EXPECT_EQ(toolbarVisited, toolbarEnabled);

    // Shift+Tab goes back the same way.
    QWidget *account = strip->accountButton();
    account->setFocus(Qt::TabFocusReason);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    QTest::keyClick(account, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), strip->workspaceMenuButton());
}

TEST_F(KeyboardReach, TheControlThatTabFocusedShowsARing)
{
    MainToolbar *toolbar = root->working()->toolbar();
    ToolStrip *strip = root->working()->strip();
    QWidget *controls[] = {toolbar->pageWidget()->button(), toolbar->searchButton(),
                           strip->button(SidebarArea::repositories), strip->accountButton(),
                           root->working()->panel()->headerButtons().first()};
    const auto ringPixels = [](QWidget *control) {
        const QImage image = control->grab().toImage();
        const QColor ring = focusRingColor();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Adds up the differences of the three colour channels and accepts a sum of up to
                // 12, which admits slightly blended pixels. Differences of 4, 4 and 3 make 11 and
                // count, while 5, 5 and 5 make 15 and do not.
                count += std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                                 + std::abs(pixel.blue() - ring.blue()) <= 12
                    ? 1
                    : 0;
            }
        }
        return count;
    };
    for (QWidget *control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        ASSERT_TRUE(tabTo(control));
        // The two limits lie apart on purpose of a clear verdict: a control 30 wide needs more
        // than 60 ring pixels with the focus and fewer than 30 without it.
        EXPECT_GT(ringPixels(control), 2 * control->width()) << "a ring around the control";
        // The ring moves on with the focus.
        QTest::keyClick(control, Qt::Key_Tab);
        // If Tab had not moved the focus, the next check would measure a control that is still
        // focused.
        ASSERT_NE(QApplication::focusWidget(), control);
        EXPECT_LT(ringPixels(control), control->width());
    }
}

TEST_F(KeyboardReach, TabReachesTheSidebarsRowsTheArrowsWalkThemAndReturnOpensOne)
{
    layout.setArea(SidebarArea::reviews);
    // The new panel's rows appear at the next turn of the event loop.
    QCoreApplication::processEvents();
    QList<SidebarRow *> rows;
    for (SidebarRow *row : root->working()->panel()->findChildren<SidebarRow *>()) {
        if (row->isVisible() && row->isEnabled())
            rows.append(row);
    }
    ASSERT_EQ(rows.size(), 2) << "All reviews and the example review";
    // findChildren() follows the object tree and not the screen, so the rows are sorted by their
    // top edge, mapped into the root view's coordinates to make rows of different parents
    // comparable.
    std::ranges::sort(rows, {}, [this](const SidebarRow *row) { return row->mapTo(root.get(), QPoint()).y(); });

    ASSERT_TRUE(tabTo(rows[0]));
    const QImage focused = rows[0]->grab().toImage();
    int ring = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x)
            ring += focused.pixelColor(x, y) == focusRingColor() ? 1 : 0;
    }
    EXPECT_GT(ring, rows[0]->width()) << "the focused row shows a ring";
    // tabRound() ends with the focus back in the toolbar, which is why the first row is focused
    // again before the arrow keys are tried.
    EXPECT_TRUE(tabRound().contains(rows[1]));
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_Down);
    // Down on the last row neither wraps to the first row nor leaves the list.
    EXPECT_EQ(QApplication::focusWidget(), rows[1]) << "the last row keeps the focus";
    QTest::keyClick(rows[1], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Return);
    // Return acts on the focused row, here the upper one, which opens the page of all reviews.
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::AllReviews{}}));
}

TEST_F(KeyboardReach, AfterAClickInTheReviewsFileListTabGoesOnThroughTheWindow)
{
    store.reviewStore().openExample();
    QCoreApplication::processEvents();
    auto *review = qobject_cast<ReviewView *>(root->working()->pages()->page());
    ASSERT_NE(review, nullptr);
    auto *rows = review->findChild<FileRowsView *>();
    ASSERT_NE(rows, nullptr);
    // The view receives mouse events through its viewport, but the focus goes to the view itself,
    // as the next check confirms.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_EQ(QApplication::focusWidget(), rows);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        // Repeated for each direction, because the walk before it has left the focus somewhere
        // else in the window.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(60, 20));
        const QStringList faults = walkOut(rows, key);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
    savePicture(root.get(), QStringLiteral("keyboard-review-page"));
}

// The first control of `page` that Tab stops at, in the window's focus chain; none when it has none.
QWidget *firstStopIn(QWidget *page)
{
    QWidget *start = page->window();
    // Qt links the widgets of a window into a ring, so starting after the window and stopping when
    // it comes round again visits each one once.
    for (QWidget *widget = start->nextInFocusChain(); widget != start; widget = widget->nextInFocusChain()) {
        // Tests the Tab bit of the policy, so StrongFocus and WheelFocus qualify and ClickFocus
        // does not. The page itself is not returned, because isAncestorOf() excludes it.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()
            && page->isAncestorOf(widget))
            return widget;
    }
    return nullptr;
}

TEST_F(KeyboardReach, TabLeavesEveryPageBothWaysAndEveryStopOnTheWayShowsARing)
{
    using I = SidebarItem;
    store.reviewStore().openExample();
    QCoreApplication::processEvents();
    // Opening the example selects it, so the selection is kept here to return to that page from
    // the table below.
    const std::optional<SidebarItem> review = navigation.selection();
    const struct {
        const char *name;
        std::optional<SidebarItem> item;
    } pages[] = {
        {"the example review", review},
        {"New Review", I{I::NewReview{}}},
        {"All Reviews", I{I::AllReviews{}}},
        {"Work Connections", I{I::WorkConnections{}}},
        {"Automations", I{I::Automations{}}},
        {"Knowledge", I{I::Knowledge{}}},
        {"Repositories", I{I::Repositories{}}},
        {"Members", I{I::Members{}}},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        navigation.setSelection(page.item);
        // Lets the router put up the new page before it is read. The pointer is fetched again in
        // every round, since the page changes with the selection.
        QCoreApplication::processEvents();
        QWidget *shown = root->working()->pages()->page();
        ASSERT_NE(shown, nullptr);
        // Compared with an empty list, and not just tested for emptiness, so a failure prints the
        // unnamed widgets.
        EXPECT_EQ(unnamedStops(shown), QStringList()) << "every stop has a name";
        QWidget *first = firstStopIn(shown);
        // A page without a Tab stop has nothing to walk out of. Its names have been checked by
        // then.
        if (!first)
            continue;
        // A Tab press first, so the window knows the keyboard moves the focus and draws the rings.
        root->working()->toolbar()->workspaceWidget()->button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            // Both directions start at the same control, wherever the first walk ended.
            first->setFocus(Qt::TabFocusReason);
            const QStringList faults = walkOut(first, key);
            EXPECT_TRUE(faults.isEmpty()) << (key == Qt::Key_Tab ? "Tab: " : "Shift+Tab: ")
                                          << faults.join(u'\n').toStdString();
        }
        // Spaces become hyphens in the picture's name: "All Reviews" gives
        // keyboard-page-All-Reviews.
        savePicture(root.get(), QStringLiteral("keyboard-page-") + QString::fromLatin1(page.name).replace(u' ', u'-'));
    }
}

TEST_F(KeyboardReach, TabGoesRoundEverySheetThroughEachControlAndEveryStopShowsARing)
{
    const struct {
        const char *name;
        // Each sheet is opened and closed through the navigation state, by setting a value and
        // then clearing it.
        std::function<void()> show;
        std::function<void()> close;
    } sheets[] = {
        {"plan limit", [this] { navigation.setLimitReached(QStringLiteral("Your plan allows 3 reviews a day.")); },
         [this] { navigation.setLimitReached(std::nullopt); }},
        {"failure", [this] { navigation.setErrorMessage(QStringLiteral("The server did not answer.")); },
         [this] { navigation.setErrorMessage(std::nullopt); }},
        {"missing review", [this] { navigation.setReviewNotFound(ReviewNotFound{QStringLiteral("rv-9"), std::nullopt}); },
         [this] { navigation.setReviewNotFound(std::nullopt); }},
    };
    for (const auto &sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.show();
        QCoreApplication::processEvents();
        // Being modal, the sheet is what QApplication names here. This also shows that setting the
        // state really opened one.
        QWidget *shown = QApplication::activeModalWidget();
        ASSERT_NE(shown, nullptr);
        // The sheet itself, not the window it shares its activation with: on a real display the window
        // manager activates it a moment after it shows.
        ASSERT_TRUE(eventually([shown] { return QApplication::activeWindow() == shown; }));
        QList<QWidget *> controls;
        for (QWidget *widget : shown->findChildren<QWidget *>()) {
            // Collects what Tab should reach, with the same conditions as a real stop. Widgets
            // that pass the focus to a proxy are left out, since they would never hold it
            // themselves.
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()
                && !widget->focusProxy())
                controls.append(widget);
        }
        ASSERT_FALSE(controls.isEmpty());
        // Starts where the sheet put the focus when it opened, or at its first control if it put
        // it nowhere.
        QWidget *first = QApplication::focusWidget() ? QApplication::focusWidget() : controls.first();
        first->setFocus(Qt::OtherFocusReason);
        QList<QWidget *> visited;
        // The loop normally ends at the first repeated stop. The limit is a margin of about three
        // rounds, so four controls allow 14 presses.
        for (int presses = 0; presses < 3 * controls.size() + 2; ++presses) {
            QWidget *from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            // A modal sheet must keep the focus to itself, so each stop has to belong to it and
            // not to the window behind.
            EXPECT_EQ(now->window(), shown) << "Tab stays in the sheet while it is open";
            // The starting control is not entered at first, so it is recorded and checked when Tab
            // comes back to it, one press before the loop ends.
            if (visited.contains(now))
                break;
            visited.append(now);
            const int focused = focusRingPixels(now);
            // Takes the focus away for a moment to count the control's ordinary pixels, then gives
            // it back so the next Tab continues from the same place. The difference is the ring
            // alone.
            now->clearFocus();
            const int plain = focusRingPixels(now);
            now->setFocus(Qt::TabFocusReason);
            EXPECT_GT(focused - plain, std::min(now->width(), 160)) << nameOf(now).toStdString() << " shows no focus ring";
        }
        for (QWidget *control : std::as_const(controls))
            EXPECT_TRUE(visited.contains(control)) << nameOf(control).toStdString() << " is never reached";
        savePicture(shown, QStringLiteral("keyboard-sheet-") + QString::fromLatin1(sheet.name).replace(u' ', u'-'));
        // The sheet must be gone before the next round, which would otherwise find it as the
        // active modal widget.
        sheet.close();
        QCoreApplication::processEvents();
    }
}

} // namespace

// The Workspace menu from the keyboard and through a screen reader: Space or Return opens it on its
// first item, the arrows move among its items, Return chooses one and Escape closes it, and the
// menu hangs in the accessibility tree under its button, each item read as a menu item.
TEST_F(KeyboardReach, TheWorkspaceMenuOpensMovesChoosesAndClosesFromTheKeyboard)
{
    using I = SidebarItem;
    WorkspaceMenuButton *button = root->working()->strip()->workspaceMenuButton();
    const std::optional<SidebarItem> before = navigation.selection();
    // Asked for once and kept, so the later checks see the same interface change as the menu opens
    // and closes.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(reader->state().hasPopup);
    EXPECT_EQ(reader->childCount(), 0) << "a closed menu has no items to read";

    const auto focusedText = [] {
        auto *row = qobject_cast<SidebarRow *>(QApplication::focusWidget());
        // Gives an empty string when the focus is not on a menu row, so a comparison fails with a
        // readable message and no null pointer is used.
        return row ? row->contentText() : QString();
    };
    const struct
    {
        const char *name;
        Qt::Key key;
    } openings[] = {{"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}};
    for (const auto &[name, opening] : openings) {
        SCOPED_TRACE(name);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, opening);
        // The focus and the accessibility tree are read only after the menu reports itself open.
        ASSERT_TRUE(eventually([&] { return button->isOpen(); }));
        EXPECT_EQ(focusedText(), QStringLiteral("Members"));
        EXPECT_TRUE(reader->state().expanded);

        // The menu is the button's single child while it is open, and the count falls back to 0
        // once it has closed.
        ASSERT_EQ(reader->childCount(), 1);
        QAccessibleInterface *menu = reader->child(0);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
        EXPECT_EQ(menu->parent()->object(), button) << "the menu hangs from its button in the tree";
        QStringList items;
        for (int i = 0; i < menu->childCount(); ++i) {
            EXPECT_EQ(menu->child(i)->role(), QAccessible::MenuItem) << i;
            items.append(menu->child(i)->text(QAccessible::Name));
        }
        // Checks the names and their order together. The arrow steps below count on this order.
        EXPECT_EQ(items, (QStringList{QStringLiteral("Members"), QStringLiteral("Repository Access"), QStringLiteral("Connections")}));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focusedText(), QStringLiteral("Repository Access"));
        // Goes down to Connections and up again, so landing on Repository Access proves that both
        // keys moved.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(focusedText(), QStringLiteral("Repository Access"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return !button->isOpen(); }));
        EXPECT_EQ(navigation.selection(), before) << "Escape chooses nothing";
        // The next round and the final part both start from the button, so the focus has to return
        // there.
        EXPECT_EQ(QApplication::focusWidget(), button) << "the focus goes back to the button";
        EXPECT_EQ(reader->childCount(), 0);
    }

    QTest::keyClick(button, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return button->isOpen(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One step down from Members is Repository Access, so Return selects that page. The selection
    // is expected at once, while the menu is given time to close.
    EXPECT_EQ(navigation.selection(), I{I::Access{}});
    EXPECT_TRUE(eventually([&] { return !button->isOpen(); }));
}
