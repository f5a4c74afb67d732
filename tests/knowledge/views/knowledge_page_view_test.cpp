// Reading one knowledge page: what a vault note and a cloud page show, the states of a load, what
// every kind of link does, the pin and "Open in" buttons, and scrolling to a heading.
#include "knowledge/views/KnowledgeLinks.h"
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "knowledge/views/KnowledgePageView.h"
#include "KnowledgeViewsFixture.h"

#include "api/RemoteMethods.h"
#include "knowledge/HeldParse.h"
#include "knowledge/VaultListings.h"
#include "support/FakeXdgOpen.h"
#include "support/Pictures.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/FailureSheet.h"
#include "ui/FocusRing.h"
#include "ui/PageStates.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace v1 = mirelo::v1;

namespace {

class KnowledgePageViewTest : public KnowledgeViewsFixture
{
protected:
    KnowledgePageViewTest()
    {
        write(QStringLiteral("Plan.md"), "---\nstatus: draft\nowner: Ada\n---\n# Plan\n\n"
                                         "See [Other](Other.md#next-steps) and [outside](../outside.md).\n\n"
                                         "## Goals\n\nShip it. #work #launch\n");
        // Far more blocks above the heading than the page lays out at once, of heights that no
        // guess gets right: wrapped paragraphs, short ones and code.
        QByteArray other = "# Other\n\n";
        for (int i = 0; i < 300; ++i) {
            other += "A paragraph that fills the page so that a heading lies far below its top.";
            other += QByteArray(" More words").repeated(i % 23) + "\n\n";
            if (i % 17 == 0)
                other += "```\n" + QByteArray("code\n").repeated(i % 7) + "```\n\n";
        }
        other += "## Next steps\n\n";
        for (int i = 0; i < 30; ++i)
            other += "More text below the heading, so that the page can bring the heading to its top.\n\n";
        write(QStringLiteral("Other.md"), other);
        write(QStringLiteral("img/diagram.png"), "png");
    }

    std::unique_ptr<KnowledgePageView> pageView(KnowledgeSource source, const QString &pageID,
                                                std::optional<v1::Provider> provider = std::nullopt,
                                                VaultListings *listings = nullptr)
    {
        navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{source, pageID, std::nullopt}});
        auto view = std::make_unique<KnowledgePageView>(KnowledgePageView::Stores{navigation, account, connections, pins, listings},
                                                        std::move(source), pageID, QStringLiteral("Source"), provider);
        view->setOpener([this](const QUrl &url) {
            opened.append(url);
            return url.scheme() == QLatin1String("https");
        });
        view->resize(900, 700);
        return view;
    }

    static bool loaded(const KnowledgePageView &view)
    {
        return (view.markdownView() || view.findChild<ErrorBanner *>()) && !view.findChild<QWidget *>(QStringLiteral("loadingIndicator"))->isVisible();
    }

    QList<QUrl> opened;
};

// The cut of a long note's body, held on its worker until the test lets it go; a cut on the main
// thread goes through at once.
class HeldCut
{
public:
    HeldCut() = default;
    HeldCut(const HeldCut &) = delete;
    HeldCut &operator=(const HeldCut &) = delete;
    ~HeldCut() { release(); }

    MarkdownCut cut() const
    {
        return [state = m_state](const QList<KnowledgeMarkdown::Block> &blocks, const QString &title) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                state->holding = true;
                while (!state->released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return KnowledgeMarkdownView::plan(blocks, title);
        };
    }
    void release() { m_state->released = true; }
    // A cut waits on its worker.
    bool holding() const { return m_state->holding; }

private:
    struct State {
        std::atomic<bool> released = false;
        std::atomic<bool> holding = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Blocks of heights that no guess gets right, so that a page laid out afresh puts them elsewhere,
// past the length from which a note shows its head first; `sections` says how many headings.
QByteArray longNote(int &sections)
{
    QByteArray note = "# Long\n\n";
    sections = 0;
    for (; note.size() <= KnowledgePageStore::headFrom; ++sections) {
        note += "## Section " + QByteArray::number(sections) + "\n\n";
        note += QByteArray("Words that wrap across the page. ").repeated(1 + sections % 13) + "\n\n";
        if (sections % 5 == 0)
            note += "```\n" + QByteArray("code\n").repeated(sections % 11) + "```\n\n";
    }
    // Enough below the last heading for the page to bring it to its top.
    return note + QByteArray("More text below the last heading.\n\n").repeated(40);
}

v1::GetPageResponse cloudPage(const std::string &webURL, bool isPage = true)
{
    v1::GetPageResponse response;
    v1::KnowledgePage *page = response.mutable_page();
    page->mutable_entry()->set_id("page-1");
    page->mutable_entry()->set_title("Runbook");
    page->mutable_entry()->set_web_url(webURL);
    page->mutable_entry()->set_is_page(isPage);
    page->set_markdown("Body with a [file](notes.txt) and a [table](mirelo://knowledge/page?id=database:7).");
    page->set_author("Grace");
    page->mutable_updated_at()->set_seconds(1'700'000'000);
    v1::KnowledgeEntry *space = page->add_breadcrumb();
    space->set_id("space-1");
    space->set_title("Engineering");
    return response;
}

QStringList chipTexts(const QWidget *view)
{
    QStringList texts;
    for (const Chip *chip : view->findChildren<Chip *>())
        texts.append(chip->shownText());
    return texts;
}

} // namespace

TEST_F(KnowledgePageViewTest, AVaultNoteShowsItsHeaderPropertiesTagsAndBody)
{
    auto view = pageView(vaultSource(), QStringLiteral("note:Plan.md"));
    // Before it loads, the window names the source.
    EXPECT_EQ(view->pageHeading()->title()->title, QStringLiteral("Source"));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->pageHeading()->title()->title, QStringLiteral("Plan"));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Plan"));
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("pageChanged"))->text().startsWith(QStringLiteral("Updated ")));

    const QWidget *properties = view->findChild<QWidget *>(QStringLiteral("properties"));
    ASSERT_TRUE(properties);
    QStringList propertyTexts;
    for (const QLabel *label : properties->findChildren<QLabel *>())
        propertyTexts.append(label->text());
    EXPECT_EQ(propertyTexts, (QStringList{QStringLiteral("status"), QStringLiteral("draft"), QStringLiteral("owner"),
                                          QStringLiteral("Ada")}));
    EXPECT_EQ(chipTexts(view->findChild<QWidget *>(QStringLiteral("tags"))),
              (QStringList{QStringLiteral("#work"), QStringLiteral("#launch")}));
    // A screen reader reads the title as the page's heading and each tag by its text.
    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(view->findChild<QLabel *>(QStringLiteral("pageTitle")));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Plan"));
    EXPECT_EQ(title->text(QAccessible::Description), QStringLiteral("Heading level 1"));
    QStringList tags;
    for (Chip *chip : view->findChild<QWidget *>(QStringLiteral("tags"))->findChildren<Chip *>()) {
        QAccessibleInterface *tag = QAccessible::queryAccessibleInterface(chip);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->role(), QAccessible::StaticText);
        tags.append(tag->text(QAccessible::Name));
    }
    EXPECT_EQ(tags, (QStringList{QStringLiteral("#work"), QStringLiteral("#launch")}));
    // The heading that repeats the title is not drawn again.
    ASSERT_TRUE(view->markdownView());
    EXPECT_EQ(view->markdownView()->blockWidget(QStringLiteral("plan"))->maximumHeight(), 0);

    ASSERT_TRUE(view->pinButton());
    EXPECT_EQ(view->pinButton()->text(), QStringLiteral("Pin"));
    ASSERT_TRUE(view->openButton());
    EXPECT_EQ(view->openButton()->text(), QStringLiteral("Open in Obsidian"));
    view->pinButton()->click();
    ASSERT_EQ(pins.pins().size(), 1);
    EXPECT_EQ(pins.pins()[0].title, QStringLiteral("Plan"));
    EXPECT_EQ(view->pinButton()->text(), QStringLiteral("Unpin"));
    // The note's address goes to Obsidian through xdg-open, never to the browser; its failure shows over
    // the window.
    {
        FakeXdgOpen desktop(3);
        view->openButton()->click();
        EXPECT_EQ(shownFailures(*view), QStringList{QStringLiteral("Mirelo could not open Obsidian. Check that it is installed.")});
        const QUrl note = VaultReader::obsidianLink(QDir::cleanPath(vault.path()) + QStringLiteral("/Plan.md"));
        EXPECT_EQ(desktop.opened(), QStringList{note.toString(QUrl::FullyEncoded)});
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(view->linkError());
    QCoreApplication::processEvents();
    savePicture(view.get(), QStringLiteral("knowledge-page-vault"));
}

// A note's author may write a value of any size: the page lays out its first characters.
TEST_F(KnowledgePageViewTest, AHugePropertyValueShowsItsFirstCharactersWithItsSize)
{
    write(QStringLiteral("Huge.md"), "---\nowner: " + QByteArray(500'000, 'a') + "\n---\n# Huge\n");
    auto view = pageView(vaultSource(), QStringLiteral("note:Huge.md"));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    const auto *value = view->findChild<BoundedText *>(QStringLiteral("propertyValue"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->label()->text(), QString(4000, u'a') + u'\u2026');
    EXPECT_EQ(value->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 500 KB in 1 line"));
}

TEST_F(KnowledgePageViewTest, EachKindOfLinkNavigatesScrollsOpensOrSaysWhy)
{
    auto view = pageView(vaultSource(), QStringLiteral("note:Plan.md"));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    const SidebarItem here = *navigation.selection();
    const auto page = [this](const char *id, std::optional<QString> anchor = std::nullopt) {
        return SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QString::fromUtf8(id), std::move(anchor)}};
    };

    struct Case {
        const char *link;
        std::optional<SidebarItem> goesTo;
        const char *message;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a", std::nullopt, "", true},
        {"mailto:ada@example.com", std::nullopt, "Mirelo could not open this link.", true},
        {"javascript:alert(1)", std::nullopt, "Mirelo cannot open this kind of link.", false},
        {"file:///etc/passwd", std::nullopt, "Mirelo cannot open this kind of link.", false},
        {"#goals", std::nullopt, "", false},
        {"#nowhere", std::nullopt, "This heading no longer exists on the page.", false},
        {"mirelo://knowledge/page?id=note:Plan.md", std::nullopt, "", false},
        {"mirelo://knowledge/page?id=note:Plan.md#nowhere", std::nullopt, "This heading no longer exists on the page.", false},
        {"mirelo://knowledge/page?id=note:Other.md#x", page("note:Other.md", QStringLiteral("x")), "", false},
        {"mirelo://knowledge/page?id=database:7", std::nullopt, "Open this link at its source.", false},
        {"Other.md#next-steps", page("note:Other.md", QStringLiteral("next-steps")), "", false},
        {"../outside.md", std::nullopt, "This note no longer exists in the vault.", false},
        {"img/diagram.png", std::nullopt, "This note no longer exists in the vault.", false},
    };
    for (const Case &c : cases) {
        navigation.setSelection(here);
        opened.clear();
        view->openLink(QUrl(QString::fromUtf8(c.link)));
        // Vault links resolve off the main thread.
        QThreadPool::globalInstance()->waitForDone();
        if (c.goesTo)
            ASSERT_TRUE(eventually([&] { return navigation.selection() == c.goesTo; })) << c.link;
        else if (*c.message)
            ASSERT_TRUE(eventually([&] { return view->linkError().has_value(); })) << c.link;
        else
            QCoreApplication::processEvents();
        EXPECT_EQ(navigation.selection(), c.goesTo ? c.goesTo : here) << c.link;
        EXPECT_EQ(view->linkError().value_or(QString()), QString::fromUtf8(c.message)) << c.link;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.link;
    }

    // A link resolved after the user moved on changes nothing.
    navigation.setSelection(here);
    view->openLink(QUrl(QStringLiteral("Other.md")));
    const SidebarItem elsewhere{SidebarItem::Knowledge{}};
    navigation.setSelection(elsewhere);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation.selection(), elsewhere);
    EXPECT_FALSE(view->linkError());
}

// The ring of a link keeps clear of its text on every side, as the kit's controls keep theirs clear of
// their labels, even where the link starts a paragraph and so touches the edges of its text's widget.
TEST_F(KnowledgePageViewTest, AFocusedLinkShowsItsWholeRingClearOfItsText)
{
    write(QStringLiteral("Links.md"), "# Links\n\n[Deploys](https://example.com/deploys) come first.\n\n"
                                      "Then read [the payments decision](https://example.com/adr) and ship.\n");
    auto view = pageView(vaultSource(), QStringLiteral("note:Links.md"));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), int(eventLimit.count())));
    ASSERT_TRUE(view->openButton());
    view->openButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return view->openButton()->hasFocus(); }));
    QWidget *content = view->scrollArea()->widget();
    // The paragraphs are laid out once the window manager gave the window its size; Tab skips a paragraph
    // not shown yet.
    ASSERT_TRUE(eventually([&] {
        const QList<KnowledgeTextView *> texts = content->findChildren<KnowledgeTextView *>();
        return texts.size() >= 2 && std::ranges::all_of(texts, [](const QWidget *text) { return text->isVisible(); });
    }));
    const QColor ring = focusRingColor();
    for (const char *link : {"https://example.com/deploys", "https://example.com/adr"}) {
        SCOPED_TRACE(link);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *holder = dynamic_cast<KnowledgeLinkHolder *>(QApplication::focusWidget());
        ASSERT_TRUE(holder) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        ASSERT_EQ(holder->linkTarget(holder->focusedLink()), QString::fromLatin1(link));
        const std::vector<QRect> lines = holder->linkBoxes(holder->focusedLink());
        ASSERT_EQ(lines.size(), 1u);
        const QRect box(holder->linkWidget()->mapTo(content, lines[0].topLeft()), lines[0].size());
        // The ring-coloured pixels around the link, as the page shows them; the link's own glyphs
        // lie inside its box.
        const QRect around = box.adjusted(-12, -12, 12, 12);
        const QImage picture = content->grab(around).toImage();
        QRect drawn;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green()) + std::abs(pixel.blue() - ring.blue()) <= 12)
                    drawn |= QRect(around.x() + x, around.y() + y, 1, 1);
            }
        }
        EXPECT_LE(drawn.left(), box.left() - 3);
        EXPECT_GE(drawn.right(), box.right() + 3);
        EXPECT_LE(drawn.top(), box.top() - 2);
        EXPECT_GE(drawn.bottom(), box.bottom() + 2);
        EXPECT_TRUE(box.adjusted(-6, -6, 6, 6).contains(drawn));
    }
    savePicture(view.get(), QStringLiteral("knowledge-link-ring"));
}

// The page says itself that it cannot open a link that is no web page: no sheet says it a second time.
TEST_F(KnowledgePageViewTest, ALinkThatIsNoWebPageIsRefusedOnThePageAlone)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_FALSE(openOutsideUrl(QUrl(QStringLiteral("mailto:ada@example.com"))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.findChildren<FailureSheet *>().isEmpty());
}

TEST_F(KnowledgePageViewTest, ImagesAndRelativeLinksAreLookedUpInTheKeptListingWhichFollowsTheVault)
{
    // The listing the walk gives leaves out an image that is on disk and names a note that is not,
    // so that each lookup shows whether it went through the kept listing or walked the vault itself.
    std::atomic<int> walks = 0;
    VaultListings listings(
        [&walks](const QString &root, const CancellationToken *token) {
            ++walks;
            VaultResult<VaultListing> listing = VaultReader(root, token).notes();
            if (listing) {
                listing->files.removeAll(QStringLiteral("img/unlisted.png"));
                listing->files.append(QStringLiteral("Listed.md"));
                listing->notes.append(VaultNote{QStringLiteral("Listed.md"), std::nullopt});
            }
            return listing;
        },
        VaultListings::defaultFolderLimit, std::chrono::milliseconds(10));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(vault.filePath(QStringLiteral("img/chart.png"))));
    ASSERT_TRUE(picture.save(vault.filePath(QStringLiteral("img/unlisted.png"))));
    write(QStringLiteral("Pictures.md"), "# Pictures\n\n![chart](img/chart.png)\n\n| chart |\n|---|\n"
                                         "| ![in a cell](img/chart.png) |\n\n![unlisted](img/unlisted.png)\n");

    auto view = pageView(vaultSource(), QStringLiteral("note:Pictures.md"), std::nullopt, &listings);
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    // The page lays out its blocks, and with them their images, once it is on screen.
    QList<KnowledgeImage *> images;
    ASSERT_TRUE(eventually([&] {
        images = view->findChildren<KnowledgeImage *>();
        return images.size() == 3
               && std::ranges::all_of(images, [](const KnowledgeImage *image) { return image->image() || image->failure(); });
    }));
    for (const KnowledgeImage *image : images)
        EXPECT_EQ(image->image().has_value(), image->url().path() == QStringLiteral("img/chart.png")) << image->url().path().toStdString();

    const SidebarItem here = *navigation.selection();
    // Where a relative link leads: a note, or nowhere, said as an error.
    const auto follow = [&](const char *link) -> std::optional<SidebarItem> {
        navigation.setSelection(here);
        view->openLink(QUrl(QString::fromUtf8(link)));
        if (!eventually([&] { return navigation.selection() != here || view->linkError(); }))
            ADD_FAILURE() << link << " was not looked up";
        return view->linkError() ? std::nullopt : navigation.selection();
    };
    const auto note = [this](const char *id) {
        return SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QString::fromUtf8(id), std::nullopt}};
    };
    EXPECT_EQ(follow("Plan.md"), note("note:Plan.md"));
    EXPECT_EQ(follow("Listed.md"), note("note:Listed.md"));
    EXPECT_EQ(follow("Later.md"), std::nullopt);
    EXPECT_EQ(walks, 1);

    write(QStringLiteral("Later.md"), "# Later\n");
    EXPECT_TRUE(eventually([&] { return follow("Later.md") == note("note:Later.md"); }));
}

TEST_F(KnowledgePageViewTest, APageOpenedAtAnAnchorScrollsToItsHeading)
{
    auto view = pageView(vaultSource(), QStringLiteral("note:Other.md"));
    navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QStringLiteral("note:Other.md"),
                                                                   QStringLiteral("next-steps")}});
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    QWidget *heading = view->markdownView()->blockWidget(QStringLiteral("next-steps"));
    ASSERT_TRUE(heading);
    QScrollArea *scroll = view->scrollArea();
    // The heading is far enough down for the page to scroll it to the top, where it shows once the
    // blocks around it are laid out.
    ASSERT_TRUE(eventually([&] {
        const int top = heading->mapTo(scroll->widget(), QPoint(0, 0)).y();
        return top > 1000 && scroll->verticalScrollBar()->value() == top && heading->isVisible();
    }));
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), heading->mapTo(scroll->widget(), QPoint(0, 0)).y());
    EXPECT_EQ(heading->findChild<KnowledgeTextView *>()->text(), QStringLiteral("Next steps"));
    EXPECT_FALSE(view->linkError());
    // A link to the page itself without an anchor goes back to the top.
    view->openLink(QUrl(QStringLiteral("mirelo://knowledge/page?id=note:Other.md")));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// A long note shows its head while the rest is read and cut for the page. The whole note then takes
// its place with the reader where they were when it did, and a heading asked for beyond the head is
// scrolled to once it is in.
TEST_F(KnowledgePageViewTest, TheWholeOfALongNoteReplacesItsHeadWithTheReaderWhereTheyWere)
{
    int sections = 0;
    write(QStringLiteral("Long.md"), longNote(sections));
    QScrollArea *scroll = nullptr;
    const auto headShown = [&](KnowledgePageView &view) {
        return view.reader().content() && view.reader().content()->head && view.markdownView();
    };
    const auto shownAt = [&](KnowledgePageView &view, const QString &anchor) {
        return view.markdownView()->blockWidget(anchor)->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    };

    {
        HeldParse held;
        HeldCut cut;
        auto view = pageView(vaultSource(), QStringLiteral("note:Long.md"));
        view->reader().setParser(held.parser());
        view->setCut(cut.cut());
        view->show();
        ASSERT_TRUE(eventually([&] { return headShown(*view); }));
        EXPECT_TRUE(standing(view->findChild<QWidget *>(QStringLiteral("loadingIndicator"))));
        ASSERT_TRUE(view->findChild<QLabel *>(QStringLiteral("readingRest")));
        scroll = view->scrollArea();
        // Read down the head a view at a time, which lays out the blocks on the way, into a heading.
        QScrollBar *bar = scroll->verticalScrollBar();
        for (int step = 0; step < 10; ++step) {
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        const auto readTo = [&](const QString &heading) {
            bar->setValue(view->markdownView()->blockWidget(heading)->mapTo(scroll->widget(), QPoint(0, 0)).y() + 12);
            QCoreApplication::processEvents();
        };
        readTo(QStringLiteral("section-200"));
        EXPECT_EQ(shownAt(*view, QStringLiteral("section-200")), -12);

        // The whole is read and cut on a worker: the head stays, and the reader reads on in it.
        held.release();
        ASSERT_TRUE(eventually([&] { return cut.holding(); }));
        const QPointer<KnowledgeMarkdownView> head = view->markdownView();
        ASSERT_TRUE(eventually([&] { return !view->reader().isLoading(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(view->markdownView(), head);
        EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("readingRest")));
        EXPECT_TRUE(standing(view->findChild<QWidget *>(QStringLiteral("loadingIndicator"))));
        EXPECT_FALSE(loaded(*view));
        const QString heading = QStringLiteral("section-300");
        readTo(heading);
        const KnowledgeMarkdownView::Place place = view->markdownView()->topPlace();
        const int headingAt = shownAt(*view, heading);
        EXPECT_EQ(headingAt, -12);

        cut.release();
        ASSERT_TRUE(eventually([&] { return loaded(*view); }));
        EXPECT_FALSE(head);
        EXPECT_FALSE(view->reader().content()->head);
        EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("readingRest")));
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        EXPECT_EQ(view->markdownView()->topPlace(), place);
        EXPECT_EQ(shownAt(*view, heading), headingAt);
    }

    HeldParse held;
    const QString last = QStringLiteral("section-%1").arg(sections - 1);
    auto view = pageView(vaultSource(), QStringLiteral("note:Long.md"));
    navigation.setSelection(SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QStringLiteral("note:Long.md"), last}});
    view->reader().setParser(held.parser());
    view->show();
    ASSERT_TRUE(eventually([&] { return headShown(*view); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->linkError());
    EXPECT_FALSE(view->markdownView()->blockWidget(last));
    held.release();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    scroll = view->scrollArea();
    ASSERT_TRUE(eventually([&] { return shownAt(*view, last) == 0; }));
    EXPECT_FALSE(view->linkError());
}

// The cut of a whole note belongs to the page that asked for it: a page that went away, or loaded
// something else meanwhile, never shows it.
TEST_F(KnowledgePageViewTest, AWholeNoteCutAfterItsPageMovedOnIsNeverShown)
{
    int sections = 0;
    write(QStringLiteral("Long.md"), longNote(sections));
    const auto cutting = [&](HeldParse &held, HeldCut &cut) {
        auto view = pageView(vaultSource(), QStringLiteral("note:Long.md"));
        view->reader().setParser(held.parser());
        view->setCut(cut.cut());
        view->show();
        EXPECT_TRUE(eventually([&] { return view->reader().content() && view->markdownView(); }));
        held.release();
        EXPECT_TRUE(eventually([&] { return cut.holding(); }));
        return view;
    };
    // The cut's end reaches the main thread once its worker is done.
    const auto cutEnds = [](HeldCut &cut) {
        cut.release();
        KnowledgePageStore::markdownPool()->waitForDone();
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    };

    {
        HeldParse held;
        HeldCut cut;
        auto view = cutting(held, cut);
        view.reset();
        cutEnds(cut);
    }

    HeldParse held;
    HeldCut cut;
    auto view = cutting(held, cut);
    write(QStringLiteral("Long.md"), "# Long\n\nShort now.\n");
    view->load();
    ASSERT_TRUE(eventually([&] { return loaded(*view) && !view->reader().content()->head; }));
    const QStringList shortNote = view->markdownView()->blockIdentifiers();
    ASSERT_EQ(shortNote.size(), 2);
    const QPointer<KnowledgeMarkdownView> shown = view->markdownView();
    cutEnds(cut);
    EXPECT_EQ(view->markdownView(), shown);
    EXPECT_EQ(view->markdownView()->blockIdentifiers(), shortNote);
    // The head's label went with the reload: hidden at once, deleted on a later turn of the loop.
    const auto *readingRest = view->findChild<QLabel *>(QStringLiteral("readingRest"));
    EXPECT_TRUE(!readingRest || !readingRest->isVisible());
}

// A click on the page's text or code gives the page the keys that scroll it, as in any reader.
TEST_F(KnowledgePageViewTest, TheKeyboardScrollsThePageAfterAClickOnItsTextOrCode)
{
    auto view = pageView(vaultSource(), QStringLiteral("note:Other.md"));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(eventually([&] { return bar->maximum() > 0; }));
    const QList<KnowledgeTextView *> texts = view->markdownView()->findChildren<KnowledgeTextView *>();
    ASSERT_FALSE(texts.isEmpty());
    QTest::mouseClick(texts.first(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(view->focusWidget());
    QTest::keyClick(view->focusWidget(), Qt::Key_PageDown);
    const int afterText = bar->value();
    EXPECT_GT(afterText, 0);

    // Code keeps the sideways keys for its own scroll, and passes the page's on.
    const QList<KnowledgeCodeText *> codes = view->markdownView()->findChildren<KnowledgeCodeText *>();
    const auto shown = std::ranges::find_if(codes, [](const KnowledgeCodeText *code) { return code->isVisible(); });
    ASSERT_NE(shown, codes.end());
    KnowledgeCodeText *code = *shown;
    view->scrollArea()->ensureWidgetVisible(code);
    const int atCode = bar->value();
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(view->focusWidget(), code);
    QTest::keyClick(code, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), atCode);
    const int paged = bar->value();
    QTest::keyClick(code, Qt::Key_Up);
    EXPECT_LT(bar->value(), paged);
}

TEST_F(KnowledgePageViewTest, ACloudPageNamesItsProviderAndFollowsOnlyWhatItCan)
{
    server.respond(Rpc::KnowledgeService::GetPage, cloudPage("https://notion.so/runbook"));
    const KnowledgeSource source = KnowledgeSource::ofConnection(QStringLiteral("notion-1"));
    auto view = pageView(source, QStringLiteral("page-1"), v1::PROVIDER_NOTION);
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("pageChanged"))->text().contains(QStringLiteral("by Grace")), true);
    // No properties or tags on a cloud page.
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("properties")));
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("tags")));
    QStringList trail;
    for (const QAbstractButton *step : view->findChild<QWidget *>(QStringLiteral("trail"))->findChildren<QAbstractButton *>())
        trail.append(step->text());
    EXPECT_EQ(trail, (QStringList{QStringLiteral("Source"), QStringLiteral("Engineering")}));
    ASSERT_TRUE(view->openButton());
    EXPECT_EQ(view->openButton()->text(), QStringLiteral("Open in Notion"));
    view->openButton()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://notion.so/runbook"))});

    view->openLink(QUrl(QStringLiteral("notes.txt")));
    EXPECT_EQ(view->linkError(), QStringLiteral("Open this link at its source."));
    // A database link is followed on Notion, and the earlier message goes.
    view->openLink(QUrl(QStringLiteral("mirelo://knowledge/page?id=database:7")));
    EXPECT_EQ(navigation.selection(),
              (SidebarItem{SidebarItem::KnowledgeContainer{source, QStringLiteral("database:7"), QStringLiteral("Database")}}));
    EXPECT_FALSE(view->linkError());
    QCoreApplication::processEvents();
    savePicture(view.get(), QStringLiteral("knowledge-page-cloud"));
}

TEST_F(KnowledgePageViewTest, AFailedPageKeepsItsPinRowAndALinkRequiredFailureRefreshesTheConnections)
{
    const KnowledgeSource source = KnowledgeSource::ofConnection(QStringLiteral("notion-1"));
    pins.toggle(KnowledgePin{source, QStringLiteral("page-1"), QStringLiteral("Pinned runbook"), QStringLiteral("https://notion.so/r")});
    server.fail(Rpc::KnowledgeService::GetPage, {"failed_precondition", "Link your Notion account.", "link_required", 400});
    const qsizetype listed = server.requestsTo(Rpc::KnowledgeService::ListKnowledgeConnections).size();
    auto view = pageView(source, QStringLiteral("page-1"), v1::Provider(99));
    view->show();
    ASSERT_TRUE(eventually([&] { return loaded(*view); }));
    ErrorBanner *banner = view->findChild<ErrorBanner *>();
    ASSERT_TRUE(banner);
    QStringList texts;
    for (const QLabel *label : banner->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Reconnect your account to read pages")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Link your Notion account.")));
    ASSERT_TRUE(eventually([&] { return server.requestsTo(Rpc::KnowledgeService::ListKnowledgeConnections).size() > listed; }));
    // The stored pin names the page while it cannot be read.
    EXPECT_EQ(view->pageHeading()->title()->title, QStringLiteral("Pinned runbook"));
    ASSERT_TRUE(view->pinButton());
    EXPECT_EQ(view->pinButton()->text(), QStringLiteral("Unpin"));
    ASSERT_TRUE(view->openButton());
    EXPECT_EQ(view->openButton()->text(), QStringLiteral("Open in Provider"));
    QCoreApplication::processEvents();
    savePicture(view.get(), QStringLiteral("knowledge-page-failed"));
    view->pinButton()->click();
    EXPECT_TRUE(pins.pins().isEmpty());
    ASSERT_TRUE(eventually([&] { return !view->findChild<QWidget *>(QStringLiteral("pinRow")); }));
    EXPECT_TRUE(view->findChild<ErrorBanner *>());
    EXPECT_EQ(view->pageHeading()->title()->title, QStringLiteral("Source"));

    // Try Again loads once more; a page that now loads replaces the banner.
    server.respond(Rpc::KnowledgeService::GetPage, cloudPage(""));
    view->findChild<ErrorBanner *>()->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return view->markdownView() != nullptr; }));
    // Without a web address there is nothing to open at the source.
    EXPECT_FALSE(view->openButton());
}

TEST_F(KnowledgePageViewTest, ALoadedContainerReplacesThePageWithItsListing)
{
    server.respond(Rpc::KnowledgeService::GetPage, cloudPage("https://notion.so/db", false));
    const KnowledgeSource source = KnowledgeSource::ofConnection(QStringLiteral("notion-1"));
    auto view = pageView(source, QStringLiteral("page-1"), v1::PROVIDER_NOTION);
    view->show();
    ASSERT_TRUE(eventually([&] { return navigation.selection()->is<SidebarItem::KnowledgeContainer>(); }));
    EXPECT_EQ(navigation.selection(),
              (SidebarItem{SidebarItem::KnowledgeContainer{source, QStringLiteral("page-1"), QStringLiteral("Runbook")}}));
}

TEST(KnowledgePageAddress, OnlyNotesOutsideHiddenFoldersAndWebPagesHaveOne)
{
    const KnowledgeSource vault = KnowledgeSource::ofVault(QUrl::fromLocalFile(QStringLiteral("/home/ada/My Notes+/")));
    const KnowledgeSource cloud = KnowledgeSource::ofConnection(QStringLiteral("c"));
    struct Case {
        KnowledgeSource source;
        const char *pageID;
        const char *url;
        const char *address;
    };
    const Case cases[] = {
        {vault, "note:a/Plan+1.md", "", "obsidian://open?path=/home/ada/My%20Notes%2B/a/Plan%2B1.md"},
        {vault, "note:.hidden/Plan.md", "", ""},
        {vault, "note:a/../b.md", "", ""},
        {vault, "note:/abs.md", "", ""},
        {vault, "folder:a", "", ""},
        {cloud, "p", "https://notion.so/x", "https://notion.so/x"},
        {cloud, "p", "HTTP://example.com", "http://example.com"},
        {cloud, "p", "ftp://example.com/x", ""},
        {cloud, "p", "", ""},
        {cloud, "p", "javascript:alert(1)", ""},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> address =
            KnowledgePageView::externalAddress(KnowledgePin{c.source, QString::fromUtf8(c.pageID), {}, QString::fromUtf8(c.url)});
        EXPECT_EQ(address ? address->toString(QUrl::FullyEncoded) : QString(), QString::fromUtf8(c.address)) << c.pageID << c.url;
    }
    // The desktop is never asked to open a script or a file.
    EXPECT_FALSE(openOutsideUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(openOutsideUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
}
