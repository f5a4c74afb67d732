// The tool strip and the sidebar panel: choosing areas, hiding and showing the panel, its width within
// the handle's bounds, the three settings across a restart, and the rows and buttons of the panel.
#include "NavigationFixture.h"

#include "navigation/AccountButton.h"
#include "navigation/SidebarPanel.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolStrip.h"
#include "navigation/WorkspaceMenuButton.h"
#include "shell/Popover.h"
#include "shell/SidebarRow.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

using I = SidebarItem;

namespace {

// Drags the handle's grip by `dx` points, as the pointer would.
void drag(ResizeHandle *handle, double dx)
{
    // Events go straight to the grip by sendEvent, which runs the handler before it returns. So
    // the events can live on the stack, and the layout can be read as soon as drag() is done.
    QWidget *grip = handle->grip();
    const QPointF at(grip->width() / 2.0, 10);
    const QPointF global(500, 300);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &press);
    // The steps are offsets from the press, not increments: for `dx` 500 the moves land at 250 and
    // then 500. A handle that summed the moves would end at 750.
    for (const double step : {dx / 2, dx}) {
        // The local and global points shift together, so the distance is the same from whichever
        // one the grip reads. As in Qt's own move events, no button caused the event and the left
        // one is reported as held.
        QMouseEvent move(QEvent::MouseMove, at + QPointF(step, 0), global + QPointF(step, 0), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
    }
    // The release names the left button as its cause but no longer lists it as held, the reverse
    // of a move.
    QMouseEvent release(QEvent::MouseButtonRelease, at + QPointF(dx, 0), global + QPointF(dx, 0), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &release);
}

} // namespace

// Signs in and shows the root view before each test body. The helpers look the widgets up through
// `root` on each call instead of keeping pointers, because hiding the panel, signing out or
// resetting the root takes widgets away.
class ToolStripAndPanel : public NavigationFixture
{
protected:
    ToolStripAndPanel()
    {
        startSignedInAcme();
        showRoot();
    }

    // Needs the working view: after a sign-out working() is null, so this must not be called then.
    ToolStrip *strip() const { return root->working()->strip(); }
    // Null while the panel is hidden. Tests assert on it before they read through it.
    SidebarPanel *panel() const { return root->working()->panel(); }
    // Clicking an area that is already chosen and shown hides the panel, so the outcome depends on
    // the state left by earlier clicks.
    void click(SidebarArea area) { strip()->button(area)->click(); }
    // Gathers the lit buttons in the order of allSidebarAreas. Comparing the whole list with one
    // area also catches a second button left on, and a hidden panel gives an empty list.
    QList<SidebarArea> areasOn() const
    {
        QList<SidebarArea> on;
        for (const SidebarArea area : allSidebarAreas) {
            if (strip()->button(area)->isOn())
                on.append(area);
        }
        return on;
    }
};

TEST_F(ToolStripAndPanel, AFirstRunShowsTheWorkPanelThreeHundredWide)
{
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->area(), SidebarArea::work);
    // The width is read from the panel's parent, the widget that takes the stored width, and not
    // from the panel itself.
    EXPECT_EQ(panel()->parentWidget()->width(), 300);
    EXPECT_EQ(areasOn(), QList<SidebarArea>{SidebarArea::work});
}

TEST_F(ToolStripAndPanel, TheChosenAreaTogglesThePanelAndAnotherAreaShowsIt)
{
    // A first run already shows the work area, so this first click hides the panel instead of
    // choosing anything.
    click(SidebarArea::work);
    EXPECT_FALSE(layout.panelShown());
    EXPECT_EQ(layout.area(), SidebarArea::work);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(areasOn().isEmpty());
    // The area is still `work` here, yet its button is drawn as off: the look depends on the panel
    // being shown as well as on the chosen area.
    EXPECT_EQ(strip()->button(SidebarArea::work)->backgroundNow(), QColor(Qt::transparent));
    EXPECT_EQ(strip()->button(SidebarArea::work)->symbolColorNow(), currentChrome().ink2);

    click(SidebarArea::work);
    EXPECT_TRUE(layout.panelShown());
    ASSERT_NE(panel(), nullptr);

    // Hides the panel again, so that the click on agents has to change the area and bring the
    // panel back in one go.
    click(SidebarArea::work);
    click(SidebarArea::agents);
    EXPECT_TRUE(layout.panelShown());
    EXPECT_EQ(layout.area(), SidebarArea::agents);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->area(), SidebarArea::agents);
    EXPECT_EQ(areasOn(), QList<SidebarArea>{SidebarArea::agents});
    EXPECT_EQ(strip()->button(SidebarArea::agents)->backgroundNow(), currentChrome().toolOn);
}

// A screen reader turns an area's button through the one action its interface offers, without a
// click: that chooses areas and hides the panel as a click does, and the button reads as on or off.
TEST_F(ToolStripAndPanel, AScreenReadersActionOnAnAreaWorksAsAClick)
{
    // The lambda returns nothing because ASSERT macros need a void function. A failed ASSERT
    // leaves the lambda only; the test body goes on with the expectations after it.
    const auto act = [this](SidebarArea area) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(strip()->button(area));
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->actionInterface(), nullptr);
        const QStringList actions = read->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        read->actionInterface()->doAction(actions.first());
    };
    // Asks for the interface afresh and does not check it for null, so it is called after act()
    // has checked the same kind of button.
    const auto readsOn = [this](SidebarArea area) {
        return QAccessible::queryAccessibleInterface(strip()->button(area))->state().checked;
    };

    // Three actions from the first-run state: another area is chosen, the same area hides the
    // panel, and the same area once more shows it.
    act(SidebarArea::agents);
    EXPECT_TRUE(layout.panelShown());
    EXPECT_EQ(layout.area(), SidebarArea::agents);
    EXPECT_EQ(areasOn(), QList<SidebarArea>{SidebarArea::agents});
    EXPECT_TRUE(readsOn(SidebarArea::agents));
    EXPECT_FALSE(readsOn(SidebarArea::work));

    act(SidebarArea::agents);
    EXPECT_FALSE(layout.panelShown());
    EXPECT_TRUE(areasOn().isEmpty());
    EXPECT_FALSE(readsOn(SidebarArea::agents));

    act(SidebarArea::agents);
    EXPECT_TRUE(layout.panelShown());
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->area(), SidebarArea::agents);
    EXPECT_TRUE(readsOn(SidebarArea::agents));
}

TEST_F(ToolStripAndPanel, TheHandleDragsWithinItsBoundsAndTheSettingsSurviveARestart)
{
    // The cast is unchecked, so it holds only while the working view really hands out a
    // ResizeHandle here.
    auto *handle = static_cast<ResizeHandle *>(root->working()->resizeHandle());
    // Each drag starts from the width the last one left: 300 + 500 stops at 460, 460 - 500 stops
    // at 240, and 240 + 37 gives 277, which lies inside the bounds and is kept as it is.
    drag(handle, 500);
    EXPECT_EQ(layout.panelWidth(), 460);
    drag(handle, -500);
    EXPECT_EQ(layout.panelWidth(), 240);
    drag(handle, 37);
    EXPECT_EQ(layout.panelWidth(), 277);
    EXPECT_EQ(panel()->parentWidget()->width(), 277);
    // The first click chooses knowledge and the second hides the panel. Area, visibility and width
    // then all differ from a first run, so defaults could not pass for restored settings.
    click(SidebarArea::knowledge);
    click(SidebarArea::knowledge);
    root.reset();

    // A second UserDefaults and a second LayoutSettings stand for the next start: they can know
    // the three values only from what was stored, not from the `layout` object used so far.
    UserDefaults reopened;
    LayoutSettings restarted(reopened);
    EXPECT_EQ(restarted.area(), SidebarArea::knowledge);
    EXPECT_FALSE(restarted.panelShown());
    EXPECT_EQ(restarted.panelWidth(), 277);
}

TEST_F(ToolStripAndPanel, AStoredWidthOutsideTheRangeIsUsedAndTheFirstDragStartsFromItsClamp)
{
    // The view goes first, so that the new one is built with the stored width already in place.
    root.reset();
    layout.setPanelWidth(600);
    showRoot();
    EXPECT_EQ(panel()->parentWidget()->width(), 600);
    // The drag takes 600 as 460 and then subtracts 10, which gives 450. Starting from the raw 600
    // would reach 590 and be cut to 460, so the expected number tells the two apart.
    drag(static_cast<ResizeHandle *>(root->working()->resizeHandle()), -10);
    EXPECT_EQ(layout.panelWidth(), 450);
}

TEST_F(ToolStripAndPanel, TheInProgressBadgeCountsTheSessionsThatWait)
{
    StripButton *now = strip()->button(SidebarArea::now);
    EXPECT_EQ(now->badge(), 0);
    EXPECT_EQ(now->accessibleName(), QStringLiteral("In progress"));
    // The first two values of a session are whether it runs and whether it has requests. Only the
    // first of the three has both: the second waits for nothing, and the third has ended, so its
    // request does not count.
    root->setSessions({{true, true}, {true, false}, {false, true}});
    EXPECT_EQ(now->badge(), 1);
    EXPECT_EQ(now->accessibleName(), QStringLiteral("In progress, 1 waiting for you"));
    EXPECT_EQ(root->working()->statusBar()->sessionsButton()->findChild<QLabel *>()->text(),
              QStringLiteral("1 session waits for you"));
    // Twelve waiting sessions give the badge two digits, which tests that it may grow wider than
    // its height of 14.
    root->setSessions({{true, true}, {true, true}, {true, true}, {true, true}, {true, true}, {true, true},
                       {true, true}, {true, true}, {true, true}, {true, true}, {true, true}, {true, true}});
    EXPECT_EQ(now->badge(), 12);
    // The badge reaches past the button's corner, 3 to the right and 2 up, and is drawn whole.
    const QWidget *badge = strip()->badgeView();
    // isVisibleTo asks whether the badge would show if the strip did, so the result does not hang
    // on the window being on screen.
    EXPECT_TRUE(badge->isVisibleTo(strip()));
    // Both rectangles are in the coordinates of their parents, so the comparison needs the badge
    // and the button to have the same one. right() counts the last pixel inside on both sides, so
    // the difference is a plain 3.
    EXPECT_EQ(badge->geometry().right(), now->geometry().right() + 3);
    EXPECT_EQ(badge->y(), now->y() - 2);
    EXPECT_EQ(badge->height(), 14);
    EXPECT_GE(badge->width(), 14);
    // A child widget is clipped to its parent, so a badge reaching past the strip's edge would be
    // cut off.
    EXPECT_TRUE(strip()->rect().contains(badge->geometry()));
    savePicture(strip(), QStringLiteral("navigation-strip-badge"));
    // The badge pointer from above is used again after the count falls to zero: the widget is
    // hidden, not deleted.
    root->setSessions({});
    EXPECT_FALSE(badge->isVisibleTo(strip()));
}

TEST_F(ToolStripAndPanel, TheAccountButtonShowsOnlyWhileSignedIn)
{
    ASSERT_NE(strip()->accountButton(), nullptr);
    EXPECT_EQ(strip()->accountButton()->initials(), QStringLiteral("AL"));
    EXPECT_EQ(strip()->accountButton()->toolTip(), QStringLiteral("Ada Lovelace · ada@example.com"));
    // Signing out swaps the working view for the gate at once, without a turn of the event loop.
    // From here on strip() has nothing to return.
    account.signOut();
    EXPECT_EQ(root->working(), nullptr);
    EXPECT_NE(root->gate(), nullptr);

    // The strip itself, signed out and then waiting for the browser: the areas and the workspace menu only.
    for (const bool waiting : {false, true}) {
        if (waiting)
            account.signInFlow().signIn(false);
        // With no working view left in the root, the strip is built by itself from the same
        // layout, account and navigation, once in each signed-out state.
        ToolStrip alone(layout, account, navigation, services);
        EXPECT_EQ(alone.accountButton(), nullptr) << waiting;
        EXPECT_NE(alone.workspaceMenuButton(), nullptr);
        EXPECT_EQ(alone.findChildren<StripButton *>().size(), 6);
    }
}

TEST_F(ToolStripAndPanel, HeaderButtonsSelectTheirPagesAndMinusHidesThePanel)
{
    click(SidebarArea::repositories);
    // These pointers are used again after the first click changes the selection, so the test also
    // needs the header buttons to survive such a change.
    const QList<SidebarIconButton *> buttons = panel()->headerButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Add Repositories"));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Repositories Settings"));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("Hide the panel"));

    buttons[0]->click();
    EXPECT_EQ(navigation.selection(), I{I::AddRepositories{}});
    // The click has moved the selection, and the button of the selected page now reads as on while
    // the two others stay off.
    EXPECT_TRUE(buttons[0]->isOn());
    EXPECT_FALSE(buttons[1]->isOn());
    EXPECT_FALSE(buttons[2]->isOn());
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Add Repositories"));

    buttons[2]->click();
    EXPECT_FALSE(layout.panelShown());
    // Hiding keeps the chosen area, so that area's button in the strip can bring the same panel
    // back.
    EXPECT_EQ(layout.area(), SidebarArea::repositories);
}

TEST_F(ToolStripAndPanel, EveryAreaHasItsTitleAndButtonsAndAnEmptyListSaysWhatWouldShow)
{
    // An empty `note` stands for a panel that has no note at all, as in the row for reviews.
    const struct
    {
        SidebarArea area;
        QStringList buttons;
        QString note;
    } cases[] = {
        {SidebarArea::now, {QStringLiteral("Hide the panel")},
         QStringLiteral("Nothing runs now. The sessions of tickets and agents, and the open reviews, show here.")},
        {SidebarArea::repositories,
         {QStringLiteral("Add Repositories"), QStringLiteral("Repositories Settings"), QStringLiteral("Hide the panel")},
         QStringLiteral("No repositories yet. Click + to add the repositories of this computer.")},
        {SidebarArea::reviews, {QStringLiteral("New Review"), QStringLiteral("Hide the panel")}, QString()},
        {SidebarArea::knowledge,
         {QStringLiteral("Add a Knowledge Base"), QStringLiteral("Knowledge Base Settings"),
          QStringLiteral("Hide the panel")},
         QStringLiteral("The knowledge bases and pinned pages show here.")},
    };
    for (const auto &c : cases) {
        strip()->select(c.area);
        // Selecting the area that is already shown hides the panel. A second call then shows it
        // again, so each case reaches its panel whatever state the one before left.
        if (!layout.panelShown())
            strip()->select(c.area);
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->area(), c.area);
        QStringList helps;
        for (SidebarIconButton *button : panel()->headerButtons())
            helps.append(button->toolTip());
        EXPECT_EQ(helps, c.buttons);
        const QList<SidebarNote *> notes = panel()->findChildren<SidebarNote *>();
        EXPECT_EQ(notes.isEmpty() ? QString() : notes.first()->text(), c.note) << rawValue(c.area).toStdString();
    }
}

TEST_F(ToolStripAndPanel, RowsSelectTheirItemRunTheirActionOrClearTheSelection)
{
    int actions = 0;
    // The three rows differ in what a click has to work with: an item, an item with an action, or
    // neither. The last argument turns the highlight on.
    SidebarRow selecting(navigation, I{I::AllReviews{}}, 28, 0, false);
    SidebarRow acting(navigation, I{I::Members{}}, 28, 0, false, [&actions] { ++actions; });
    SidebarRow neither(navigation, std::nullopt, 28, 0, true);

    selecting.click();
    EXPECT_EQ(navigation.selection(), I{I::AllReviews{}});
    EXPECT_TRUE(selecting.isSelectedRow());
    EXPECT_TRUE(selecting.isChecked());
    EXPECT_EQ(selecting.backgroundNow(), currentChrome().selection);

    acting.click();
    EXPECT_EQ(actions, 1);
    // The action runs in place of the selection, which stays where the first row put it. The row
    // still shows as selected once something else selects its item.
    EXPECT_EQ(navigation.selection(), I{I::AllReviews{}});
    navigation.setSelection(I{I::Members{}});
    EXPECT_TRUE(acting.isSelectedRow());
    EXPECT_FALSE(selecting.isSelectedRow());

    EXPECT_EQ(neither.backgroundNow(), currentChrome().chips.ok.background);
    EXPECT_TRUE(neither.outlinedNow());
    neither.click();
    EXPECT_EQ(navigation.selection(), std::nullopt);
    // The selection and the row's item are both empty now, yet the row is not selected: two empty
    // values do not count as a match.
    EXPECT_FALSE(neither.isSelectedRow());

    // The row exists before its item is selected, so its look has to follow the change. Selection
    // then wins over the highlight, and the outline goes with it.
    SidebarRow selectedAndHighlighted(navigation, I{I::Access{}}, 28, 0, true);
    navigation.setSelection(I{I::Access{}});
    EXPECT_EQ(selectedAndHighlighted.backgroundNow(), currentChrome().selection);
    EXPECT_FALSE(selectedAndHighlighted.outlinedNow());
}

TEST_F(ToolStripAndPanel, ScreenReadersMeetEachRowAsANamedItemOrButton)
{
    // Counts the rows checked, since the loops would also pass if no panel had a single visible
    // row.
    int rows = 0;
    for (const SidebarArea area : allSidebarAreas) {
        SCOPED_TRACE(rawValue(area).toStdString());
        strip()->select(area);
        if (!layout.panelShown())
            strip()->select(area);
        ASSERT_NE(panel(), nullptr);
        for (SidebarRow *row : panel()->findChildren<SidebarRow *>()) {
            if (!row->isVisibleTo(panel()))
                continue;
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(row);
            ASSERT_NE(read, nullptr);
            const QString name = read->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << row->contentText().toStdString();
            // A row with an item reads as a list entry, and one without reads as a button.
            EXPECT_EQ(read->role(), row->hasItem() ? QAccessible::ListItem : QAccessible::Button) << name.toStdString();
            EXPECT_EQ(read->state().selected, row->isSelectedRow()) << name.toStdString();
            EXPECT_EQ(read->childCount(), 0) << "the labels are the row's name, not stops of their own";
            ++rows;
        }
    }
    EXPECT_GT(rows, 0);

    SidebarRow reviews(navigation, I{I::AllReviews{}}, 28, 0, false);
    reviews.addContent(new QLabel(QStringLiteral("All Reviews")));
    reviews.addContent(new QLabel(QStringLiteral("3")));
    // The interface is fetched once and read again after the action and the renaming, so it must
    // report the row's present state and not a copy from the time of the query.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(&reviews);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("All Reviews, 3"));
    EXPECT_EQ(read->role(), QAccessible::ListItem);
    EXPECT_FALSE(read->state().selected);
    read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(navigation.selection(), I{I::AllReviews{}});
    EXPECT_TRUE(read->state().selected);
    // A name set by hand replaces the one joined from the labels, "All Reviews, 3".
    reviews.setAccessibleName(QStringLiteral("Every review"));
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Every review"));
}

TEST(PopoverShape, EveryPixelInsideTheRoundedShapeIsOpaque)
{
    Popover popover(220, nullptr);
    popover.content()->addWidget(new QLabel(QStringLiteral("Acme")));
    popover.adjustSize();
    popover.show();
    const QImage picture = popover.grab().toImage();
    // The mask is read after adjustSize() and show(), when the popover has its final size. It is
    // tested for being empty because an empty region would leave the loops nothing to check.
    const QRegion shape = popover.mask();
    ASSERT_FALSE(shape.isEmpty());
    int seeThrough = 0;
    for (const QRect &band : shape) {
        // bottom() and right() of a QRect are the last pixels inside it, hence the `<=`. Mask and
        // picture share coordinates as long as one point is one pixel.
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x)
                seeThrough += picture.pixelColor(x, y).alpha() < 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(seeThrough, 0);
}

TEST_F(ToolStripAndPanel, RowsKeepTheirHeightIndentAndTheColoursOfTheirContent)
{
    SidebarRow row(navigation, std::nullopt, 46, 16, false);
    auto *plain = new QLabel(QStringLiteral("x"));
    // The colour is given as a pointer to a member of the chrome colours, so the label names which
    // colour it wants and not a fixed value.
    auto *quiet = new ThemedLabel(QStringLiteral("3"), MireloFont::ui(13), &ChromeColors<QColor>::muted, false);
    row.addContent(plain);
    row.addContent(quiet);
    EXPECT_EQ(row.sizeHint().height(), 46);
    // The left margin is the indent of 16 and 8 more.
    EXPECT_EQ(row.content()->contentsMargins().left(), 24);
    // What a label draws with: its own colour when it sets one, else the row's ink.
    EXPECT_EQ(quiet->palette().color(quiet->foregroundRole()), currentChrome().muted);
    EXPECT_EQ(plain->palette().color(plain->foregroundRole()), currentChrome().ink);
}

TEST_F(ToolStripAndPanel, TheWorkspaceMenuLeadsToTheWorkspacePages)
{
    WorkspaceMenuButton *menu = strip()->workspaceMenuButton();
    EXPECT_FALSE(menu->isOn());
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Workspace"));
    menu->click();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_TRUE(menu->isOn());
    QStringList rows;
    // The texts of a row are joined by a space, so a row with several labels still gives one entry
    // in the list.
    for (SidebarRow *row : menu->rows())
        rows.append(texts(row).join(QLatin1Char(' ')));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Members"), QStringLiteral("Repository Access"),
                                 QStringLiteral("Connections")}));

    menu->rows().at(0)->click();
    EXPECT_EQ(navigation.selection(), I{I::Members{}});
    EXPECT_FALSE(menu->isOpen());
    QCoreApplication::processEvents();
    // With the menu closed, the button stays on because the selected page belongs to the
    // workspace. Being open and holding the current page each turn it on, and the selection of
    // another page below turns it off.
    EXPECT_TRUE(menu->isOn());
    // The members page names no area: the toolbar and the status bar say "Workspace", the panel keeps its area.
    EXPECT_EQ(root->currentArea(), std::nullopt);
    EXPECT_EQ(root->working()->statusBar()->crumbs(),
              (QStringList{QStringLiteral("Acme"), QStringLiteral("Workspace"), QStringLiteral("Members")}));
    EXPECT_EQ(panel()->area(), SidebarArea::work);

    navigation.setSelection(I{I::AllReviews{}});
    EXPECT_FALSE(menu->isOn());

    // A connection that needs action while the menu is open shows the dot, the label and the badge together.
    menu->click();
    QCoreApplication::processEvents();
    ASSERT_NE(menu->actionBadge(), nullptr);
    // The badge is already there but hidden, so the change below has to reach a menu that is open.
    // isVisible() is true only when the popover itself is on screen.
    EXPECT_FALSE(menu->actionBadge()->isVisible());
    menu->setActionRequired(true);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Workspace, a connection needs action"));
    EXPECT_TRUE(menu->actionBadge()->isVisible());
    EXPECT_EQ(menu->popover()->width(), 280);
    savePicture(menu->popover(), QStringLiteral("navigation-workspace-menu-action-required"));
    menu->setActionRequired(false);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Workspace"));
    EXPECT_FALSE(menu->actionBadge()->isVisible());
}
