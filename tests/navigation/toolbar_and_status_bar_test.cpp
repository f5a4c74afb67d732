// The band at the top and the strip at the foot of the window: what the page widget names, how the
// toolbar buttons tint under the pointer, and what the status bar shows of the sessions and the
// connections, with pictures of both.
#include "NavigationFixture.h"

#include "navigation/AccountButton.h"
#include "navigation/MainToolbar.h"
#include "navigation/StatusBar.h"
#include "navigation/ToolButtons.h"
#include "shell/PageChrome.h"
#include "shell/SidebarRow.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/PlainLabel.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QTest>

namespace {

// Drives a button as the pointer would: in, down, dragged out and away, up outside.
class PointerOnButton
{
public:
    // Keeps a plain pointer and does not own the button, which has to outlive this object.
    explicit PointerOnButton(QWidget *button)
        : m_button(button)
    {
    }

    void enter()
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), m_button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(m_button, &event);
    }
    void press() { send(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton); }
    // An event sent straight to a widget does not make Qt work out that the pointer left, so the
    // Leave is sent by hand after the move. The left button stays held throughout.
    void dragOff()
    {
        send(QEvent::MouseMove, QPointF(-40, -40), Qt::NoButton, Qt::LeftButton);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_button, &leave);
    }
    // The point lies outside the button, so a QAbstractButton does not count this release as a
    // click.
    void releaseOutside() { send(QEvent::MouseButtonRelease, QPointF(-40, -40), Qt::LeftButton, Qt::NoButton); }

private:
    // `button` is the one that caused the event and `held` the ones down after it: a press has the
    // left one in both, a move only in `held`, a release only in `button`.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, m_button->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(m_button, &event);
    }

    QWidget *m_button;
};

} // namespace

// Signs in and shows the root for each test. The helpers publish a title or sessions and then let
// the event loop turn once, so that the expectations see the rebuilt children and not the ones
// being replaced.
class ToolbarAndStatusBar : public NavigationFixture
{
protected:
    void SetUp() override
    {
        startSignedInAcme();
        showRoot();
    }

    PageWidget *pageWidget() const { return root->working()->toolbar()->pageWidget(); }
    StatusBarView *bar() const { return root->working()->statusBar(); }
    // New children of a shown widget appear at the next turn of the event loop.
    static void settle() { QCoreApplication::processEvents(); }
    // The title is set on the current page's heading and reaches the toolbar from there, the way a
    // page would do it. nullopt withdraws the title.
    void publish(std::optional<PageTitle> title)
    {
        pageHeadingOf(root->working()->pages()->page())->setTitle(std::move(title));
        settle();
    }
    void setSessions(const std::vector<SessionActivity> &sessions)
    {
        root->setSessions(sessions);
        settle();
    }
    // What the page widget draws: the labels and symbols it shows, in order.
    QStringList pageWidgetParts() const
    {
        QStringList parts;
        // Symbols are put in brackets so that they cannot be mistaken for text, and children of
        // other kinds are passed over. For an ElidedLabel this is the full text, not the shortened
        // one on screen.
        for (QWidget *child : visible<QWidget>(pageWidget()->button())) {
            if (auto *symbol = qobject_cast<SymbolView *>(child))
                parts.append(QLatin1Char('[') + symbol->symbol() + QLatin1Char(']'));
            else if (auto *label = qobject_cast<QLabel *>(child))
                parts.append(label->text());
            else if (auto *elided = qobject_cast<ElidedLabel *>(child))
                parts.append(elided->text());
        }
        return parts;
    }
};

TEST_F(ToolbarAndStatusBar, ThePageWidgetNamesThePageAndItsSubtitleAndNeverGrowsPast520)
{
    // With an empty subtitle neither the slash nor a second label is drawn.
    publish(PageTitle{QStringLiteral("ENG-1"), QString()});
    EXPECT_EQ(pageWidgetParts(), (QStringList{QStringLiteral("[ticket]"), QStringLiteral("ENG-1"),
                                              QStringLiteral("[chevron.down]")}));

    // The run of 200 letters makes the subtitle far wider than the limit, and the distinct " end"
    // shows below which part survives the cut.
    const QString longSubtitle = QStringLiteral("The login form forgets the e-mail address after a failed attempt ") +
                                 QString(200, QLatin1Char('x')) + QStringLiteral(" end");
    publish(PageTitle{QStringLiteral("ENG-1"), longSubtitle});
    // Only the newest label is drawn: the one it replaced is gone from the screen at once.
    EXPECT_EQ(pageWidgetParts(), (QStringList{QStringLiteral("[ticket]"), QStringLiteral("ENG-1"), QStringLiteral("/"),
                                              longSubtitle, QStringLiteral("[chevron.down]")}));
    // The content stops at 520 and the button adds 8 on each side, 536 in all.
    EXPECT_EQ(pageWidget()->button()->width(), 520 + 2 * 8);
    auto *subtitle = pageWidget()->button()->findChild<ElidedLabel *>(QStringLiteral("pageSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    // The start and the end both survive with an ellipsis, U+2026, between them: the text is cut
    // in the middle.
    EXPECT_TRUE(subtitle->shownText().startsWith(QStringLiteral("The login")));
    EXPECT_TRUE(subtitle->shownText().endsWith(QStringLiteral(" end")));
    EXPECT_TRUE(subtitle->shownText().contains(QChar(0x2026)));
    savePicture(root.get(), QStringLiteral("navigation-toolbar-long-subtitle"));

    // The same title again rebuilds nothing.
    QLabel *title = pageWidget()->button()->findChild<QLabel *>(QStringLiteral("pageTitle"));
    // Comparing the label's address before and after tells an untouched widget from one rebuilt
    // with the same text, which the texts alone could not show.
    root->working()->toolbar()->show(SidebarArea::work, PageTitle{QStringLiteral("ENG-1"), longSubtitle});
    EXPECT_EQ(pageWidget()->button()->findChild<QLabel *>(QStringLiteral("pageTitle")), title);

    // Without a title the widget falls back to the name and symbol of the place; the members page
    // belongs to no area, so that is the workspace.
    navigation.setSelection(SidebarItem{SidebarItem::Members{}});
    publish(std::nullopt);
    EXPECT_EQ(pageWidgetParts(), (QStringList{QStringLiteral("[person.2]"), QStringLiteral("Workspace"),
                                              QStringLiteral("[chevron.down]")}));
    EXPECT_EQ(pageWidget()->button()->toolTip(), QStringLiteral("Search Everywhere (Shift Shift)"));
}

TEST_F(ToolbarAndStatusBar, TheSearchAndSettingsButtonsSayWhatTheyDo)
{
    MainToolbar *toolbar = root->working()->toolbar();
    // The keys this build binds, as a Linux desktop writes them.
    EXPECT_EQ(toolbar->searchButton()->toolTip(), QStringLiteral("Search Everywhere (Shift Shift or Ctrl+K)"));
    EXPECT_EQ(toolbar->searchButton()->accessibleName(), QStringLiteral("Search Everywhere"));
    EXPECT_EQ(toolbar->settingsButton()->toolTip(), QStringLiteral("Settings (Ctrl+,)"));
    // Looks through all widgets under the root, so a Mac key symbol in any tooltip or description
    // there fails the test, not just one in the toolbar.
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        for (const QString &help : {widget->toolTip(), widget->accessibleDescription()}) {
            EXPECT_FALSE(help.contains(QRegularExpression(QStringLiteral("[⌘⇧⌥⌃⇥]"))))
                << widget->objectName().toStdString() << ": " << help.toStdString();
        }
    }
    EXPECT_EQ(toolbar->settingsButton()->accessibleName(), QStringLiteral("Settings"));
    // Leading: the workspace and the page; trailing: search, then settings.
    EXPECT_LT(toolbar->workspaceWidget()->geometry().right(), toolbar->pageWidget()->geometry().left());
    EXPECT_LT(toolbar->searchButton()->geometry().right(), toolbar->settingsButton()->geometry().left());
    // right() is the last pixel inside the rectangle, hence the 1 besides the margin of 10: in a
    // toolbar 900 wide the button would end at 889.
    EXPECT_EQ(toolbar->settingsButton()->geometry().right(), toolbar->width() - 1 - 10);
    toolbar->searchButton()->click();
    EXPECT_EQ(navigation.searching(), SearchScope::all);
}

TEST_F(ToolbarAndStatusBar, AWidePressKeepsItsTintWhenDraggedOffAndAnIconPressDropsIt)
{
    ToolbarWidgetButton *wide = root->working()->toolbar()->pageWidget()->button();
    int wideClicks = 0;
    QObject::connect(wide, &QAbstractButton::clicked, [&wideClicks] { ++wideClicks; });
    PointerOnButton onWide(wide);
    onWide.enter();
    EXPECT_EQ(wide->backgroundNow(), hoverTint());
    onWide.press();
    EXPECT_EQ(wide->backgroundNow(), hoverTint(true));
    onWide.dragOff();
    // The pointer has left, yet the pressed tint stays: a wide button's tint follows the press
    // until the release.
    EXPECT_FALSE(wide->hovering());
    EXPECT_EQ(wide->backgroundNow(), hoverTint(true));
    onWide.releaseOutside();
    // The release falls straight to transparent and not to the hover tint, since the hover had
    // already ended with the drag.
    EXPECT_EQ(wide->backgroundNow(), QColor(Qt::transparent));
    EXPECT_EQ(wideClicks, 0);

    ToolbarIconButton *icon = root->working()->toolbar()->searchButton();
    PointerOnButton onIcon(icon);
    onIcon.enter();
    onIcon.press();
    EXPECT_EQ(icon->backgroundNow(), hoverTint(true));
    onIcon.dragOff();
    // Here the tint goes while the button is still held, so an icon button needs both the press
    // and the pointer over it.
    EXPECT_EQ(icon->backgroundNow(), QColor(Qt::transparent));
    onIcon.releaseOutside();
    // The search button would have opened the search on a click, so an empty scope proves that the
    // release outside was not one.
    EXPECT_EQ(navigation.searching(), std::nullopt);
}

TEST_F(ToolbarAndStatusBar, TheSessionsSpinnerTurnsOnlyWhileAnAgentWorks)
{
    // Gives null both for a missing button and for a button without a spinner. The button is
    // therefore asserted first where null has to mean that nothing turns.
    const auto spinner = [&] {
        StatusBarButton *sessions = bar()->sessionsButton();
        return sessions ? sessions->findChild<BusySpinner *>() : nullptr;
    };
    // Fields left out of the braces take their defaults. One working session among two is enough
    // for the spinner.
    setSessions({{.running = true, .hasRequests = false, .working = true}, {.running = true}});
    ASSERT_NE(bar()->sessionsButton(), nullptr);
    EXPECT_NE(spinner(), nullptr);
    // Every agent idle: the count stays, and nothing animates.
    setSessions({{.running = true}, {.running = true}});
    ASSERT_NE(bar()->sessionsButton(), nullptr);
    EXPECT_EQ(texts(bar()->sessionsButton()), QStringList{QStringLiteral("2 sessions run")});
    EXPECT_EQ(spinner(), nullptr);
    // An ended session that still says it works turns nothing either.
    setSessions({{.running = true}, {.running = false, .hasRequests = false, .working = true}});
    // One session runs without working and the other works without running. Testing the two
    // conditions over the whole list separately would turn the spinner; both must hold for the
    // same session.
    EXPECT_EQ(spinner(), nullptr);
}

TEST_F(ToolbarAndStatusBar, TheStatusBarShowsTheSessionsAndTheConnectionButtonsTogether)
{
    EXPECT_EQ(bar()->sessionsButton(), nullptr);
    EXPECT_EQ(bar()->connectionButton(), nullptr);

    setSessions({{true, false}, {true, false}});
    StatusBarButton *sessions = bar()->sessionsButton();
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(texts(sessions), QStringList{QStringLiteral("2 sessions run")});
    EXPECT_EQ(sessions->toolTip(), QStringLiteral("Show In progress"));
    // Activity that leaves both counts as they were keeps the button, and its spinner, as it is.
    setSessions({{true, false}, {true, false}, {false, true}});
    // The added session has ended, so there are still two running and none waiting. The same
    // address proves the button was kept, where a rebuilt one would start its spinner over.
    EXPECT_EQ(bar()->sessionsButton(), sessions);

    setSessions({{true, true}, {true, false}});
    ASSERT_NE(bar()->sessionsButton(), nullptr);
    // Two sessions run and one of them waits. The text then speaks of the waiting one alone.
    EXPECT_EQ(texts(bar()->sessionsButton()), QStringList{QStringLiteral("1 session waits for you")});
    bar()->setActionRequired(true);
    settle();
    ASSERT_NE(bar()->connectionButton(), nullptr);
    ASSERT_NE(bar()->sessionsButton(), nullptr);
    EXPECT_TRUE(bar()->connectionButton()->toolTip().isEmpty());
    EXPECT_EQ(texts(bar()->connectionButton()), QStringList{QStringLiteral("A connection needs action")});
    // The block count and the meter at 3 of 8 fill the rest of the bar for the picture below; no
    // expectation reads them.
    pageHeadingOf(root->working()->pages()->page())->setStatus(PageStatus{{{QStringLiteral("12"), QStringLiteral("blocks"), QStringLiteral("Visible blocks")}},
                                 PageStatus::Meter{QStringLiteral("Read"), 3, 8}});
    settle();
    savePicture(root.get(), QStringLiteral("navigation-status-bar-busy"));

    // The panel is hidden first, so the click on the sessions has to show it as well as choose its
    // area.
    layout.setPanelShown(false);
    bar()->sessionsButton()->click();
    EXPECT_EQ(layout.area(), SidebarArea::now);
    EXPECT_TRUE(layout.panelShown());
    bar()->connectionButton()->click();
    EXPECT_EQ(navigation.selection(), SidebarItem{SidebarItem::Connections{}});

    setSessions({});
    bar()->setActionRequired(false);
    // The connection button is gone right after the call, with no turn of the event loop in
    // between. Only the appearance of new children needs settle().
    EXPECT_EQ(bar()->sessionsButton(), nullptr);
    EXPECT_EQ(bar()->connectionButton(), nullptr);
}

TEST_F(ToolbarAndStatusBar, ANarrowBarTruncatesTheCrumbsDownTo120BeforeTheButtonsGiveWay)
{
    // The bar alone, on the window's ground, narrower than the window's own layout allows.
    QWidget ground;
    // A plain child-less ground paints its palette's Window colour only with this flag set, and
    // the picture should show the bar on the window's own colour.
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, currentChrome().ground);
    ground.setPalette(palette);
    auto *column = new QVBoxLayout(&ground);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback for choosing an area does nothing, as no button is clicked here. The layout
    // hands the bar to `ground`, which deletes it at the end of the test.
    auto *narrow = new StatusBarView(account, navigation, [](SidebarArea) {});
    column->addWidget(narrow);
    narrow->setArea(SidebarArea::knowledge);
    narrow->setPage(PageTitle{QStringLiteral("A rather long page title that cannot fit"), QString()});
    narrow->setActionRequired(true);
    narrow->setSessions({{true, true}});
    ground.resize(510, 28);
    ground.show();
    settle();
    // The bars replaced on the way are hidden and wait for their deletion.
    QWidget *location = nullptr;
    // Looking only through visible widgets matters, because a search by name alone could find the
    // location of a replaced bar that is not deleted yet.
    for (QWidget *shown : visible<QWidget>(narrow)) {
        if (shown->objectName() == QLatin1String("statusLocation"))
            location = shown;
    }
    ASSERT_NE(location, nullptr);
    // At 510 wide the crumbs are down to their least width, while the loop below checks that both
    // buttons still have the room they ask for.
    EXPECT_EQ(location->width(), 120);
    for (StatusBarButton *button : {narrow->sessionsButton(), narrow->connectionButton()})
        EXPECT_GE(button->width(), button->sizeHint().width());
    savePicture(&ground, QStringLiteral("navigation-status-bar-narrow"));
}

TEST_F(ToolbarAndStatusBar, NamesFromOutsideShowAsTypedInMenusAndTooltips)
{
    const QString name = QStringLiteral("Tom & <b>Jerry</b>");
    AccountButton avatar(Account{name, QStringLiteral("tom@example.com"), acme, QStringLiteral("Acme")}, account,
                         defaults, services);
    // The initials come from the first two words, here "Tom" and "&". The third word plays no
    // part.
    EXPECT_EQ(avatar.initials(), QStringLiteral("T&"));
    // "&" would mark a shortcut letter and vanish from the item.
    EXPECT_EQ(avatar.menu()->actions().at(0)->text(), QStringLiteral("Tom && <b>Jerry</b>"));

    WorkspaceWidget widget(Account{QStringLiteral("Ada"), ada, acme, QStringLiteral("<i>Acme</i>")}, account, navigation);
    const struct
    {
        const char *name;
        QString toolTip;
        QString shown;
    } cases[] = {
        {"account", avatar.toolTip(), name + QStringLiteral(" · tom@example.com")},
        {"workspace", widget.button()->toolTip(), QStringLiteral("<i>Acme</i> · Switch workspace")},
        {"plain", plainToolTip(QStringLiteral("Acme · Switch workspace")), QStringLiteral("Acme · Switch workspace")},
    };
    // Does what a Qt tooltip does with its text: what looks like rich text is read as HTML, the
    // rest as plain text. The result is what a user would read, so a name's tags must come out as
    // typed.
    for (const auto &c : cases) {
        QTextDocument drawn;
        if (Qt::mightBeRichText(c.toolTip))
            drawn.setHtml(c.toolTip);
        else
            drawn.setPlainText(c.toolTip);
        EXPECT_EQ(drawn.toPlainText(), c.shown) << c.name;
    }
    // The loop would also accept this text wrapped in harmless markup. This compares the raw
    // strings: a text without markup passes through unchanged.
    EXPECT_EQ(plainToolTip(QStringLiteral("Acme · Switch workspace")), QStringLiteral("Acme · Switch workspace"));
}

namespace {

QImage groundPicture(const std::optional<QString> &workspaceID)
{
    QImage picture(900, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Filling it first gives any spot that paintWindowGround
    // leaves out a known colour.
    picture.fill(Qt::black);
    QPainter painter(&picture);
    paintWindowGround(painter, QRectF(picture.rect()), workspaceID);
    return picture;
}

// How far `seen` lies from the ground towards `tint`, channel by channel, averaged.
double glowShare(QColor seen, QColor ground, QColor tint)
{
    double share = 0;
    int channels = 0;
    for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
        // The span keeps its sign, so the share comes out positive whether the tint is lighter or
        // darker than the ground in this channel.
        const int span = (tint.*channel)() - (ground.*channel)();
        // Where tint and ground are close, rounding to whole steps weighs too much. With a span of
        // 40 one step is already 0.025 of the share; with a span of 10 it would be 0.1.
        if (std::abs(span) < 40)
            continue;
        share += double((seen.*channel)() - (ground.*channel)()) / span;
        ++channels;
    }
    // If no channel is far enough apart the share is 0, which also avoids dividing by zero.
    return channels ? share / channels : 0;
}

} // namespace

TEST(WindowGround, GlowsInTheWorkspacesColourInTheTopLeftCornerStrongerOnADarkGround)
{
    // At the top edge, 240 from the left, the point lies 44.4 of the 300 of the squeezed gradient from
    // its centre (the glow's centre stands 20 above the window, squeezed to 0.45 of its height).
    const double atTopEdge = 1 - (20 / 0.45) / 300;
    const struct
    {
        const char *name;
        ColorScheme scheme;
        std::optional<QString> workspaceID;
        QColor tint;
        double opacity;
    } cases[] = {
        {"light, abc", ColorScheme::light, QStringLiteral("abc"), QColor(0xCF, 0x76, 0x59), 0.22},
        {"light, no workspace", ColorScheme::light, std::nullopt, QColor(0x38, 0x71, 0xE1), 0.22},
        {"dark, x", ColorScheme::dark, QStringLiteral("x"), QColor(0xB5, 0x50, 0x9F), 0.34},
    };
    for (const auto &c : cases) {
        // The scheme has to be set before the picture is painted and the ground colour is read,
        // since both depend on it.
        ThemeChoice::shared().setSystemScheme(c.scheme);
        if (ThemeChoice::shared().scheme() != c.scheme)
            GTEST_SKIP() << "the stored appearance overrides the desktop's";
        const QImage picture = groundPicture(c.workspaceID);
        const QColor ground = currentChrome().ground;
        // The factor at the top edge is 1 - 44.4 / 300, about 0.852. The expected share is thus
        // about 0.187 on a light ground and 0.290 on a dark one, give or take 0.02.
        EXPECT_NEAR(glowShare(picture.pixelColor(240, 0), ground, c.tint), c.opacity * atTopEdge, 0.02) << c.name;
        // Outside the glow's frame and below its reach: the plain ground.
        EXPECT_EQ(picture.pixelColor(700, 10), ground) << c.name;
        EXPECT_EQ(picture.pixelColor(240, 150), ground) << c.name;
    }
    // The choice is shared by the whole process, so the dark scheme of the last case would
    // otherwise stay on for the tests that follow.
    ThemeChoice::shared().setSystemScheme(ColorScheme::light);
}

TEST(WorkspaceTileLook, ALetterOnTheWorkspaceColourOrTheLogoKeepsItsProportions)
{
    for (const qreal size : {22.0, 18.0}) {
        WorkspaceTile tile(QStringLiteral("acme"), QStringLiteral("abc"), size);
        EXPECT_EQ(tile.size(), QSizeF(size, size).toSize());
        EXPECT_EQ(tile.letter(), QStringLiteral("A"));
        EXPECT_EQ(tile.findChild<LogoMark *>(), nullptr);
        QImage picture(tile.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the cut
        // corners and make the alpha test fail.
        tile.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // The corner is cut by a radius of 0.27 of the side; the edge's middle is the workspace's colour.
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << size;
        // The middle of the top edge, one pixel down, is clear of the corners: for 22 the radius
        // is 5.94 and the point is x = 11. The colour is the one the glow has for the same id,
        // "abc".
        EXPECT_EQ(picture.pixelColor(int(size / 2), 1), QColor(0xCF, 0x76, 0x59)) << size;
    }
    // A missing name and an empty one both have no first letter to show, so the tile has to fall
    // back to the logo in either case.
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional<QString>(QString())}) {
        WorkspaceTile logo(name, QStringLiteral("abc"), 22);
        EXPECT_TRUE(logo.showsLogo());
        EXPECT_NE(logo.findChild<LogoMark *>(), nullptr);
    }
}
