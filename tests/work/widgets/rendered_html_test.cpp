// Ticket HTML as text: what survives of the tracker's HTML, that nothing it names is ever fetched,
// the cache of conversions and the view that shows them.
#include "support/Eventually.h"
#include "support/FakeBrowser.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "work/widgets/RenderedHtml.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Run = HtmlRun;

// Decodes the literal as UTF-8 and keeps the runs alone; callers that also want the refused
// addresses call convert themselves with a second argument.
std::vector<HtmlRun> runsOf(const char *html)
{
    return RenderedHtml::convert(QString::fromUtf8(html)).runs;
}

// The cache and its conversion count are static, so they outlive a test. Exact counts such as the
// single conversion of a shared text hold only when a test starts from an empty cache, hence the
// clearing on both sides of each test.
class RenderedHtmlTest : public ::testing::Test
{
protected:
    RenderedHtmlTest() { RenderedHtml::clearCache(); }
    ~RenderedHtmlTest() override { RenderedHtml::clearCache(); }
};

} // namespace

// Each case is compared run by run. Neighbouring text of the same look is expected as one run: the
// letters around two dropped images come back as "nop", and two paragraphs come back as one run
// with a newline between them.
TEST_F(RenderedHtmlTest, OnlyBoldItalicCodeAndHttpsLinksSurviveTheTrackersHtml)
{
    struct Case
    {
        const char *name;
        const char *html;
        // An empty vector means that the conversion must give no run at all, not one run with
        // empty text.
        std::vector<HtmlRun> runs;
    };
    // The address that the "https link" case must keep; the other link cases keep their text and
    // expect an empty link.
    const QUrl site(QStringLiteral("https://example.com/a"));
    // The "capital scheme" case expects no link although QUrl lower-cases a scheme when it parses
    // one, so a check of the parsed scheme alone would let it through. "no host" shows that the
    // right scheme is not enough either.
    const Case cases[] = {
        {"bold", "<p>a <b>b</b></p>", {{"a ", Run::plain, {}}, {"b", Run::strong, {}}}},
        {"strong", "<strong>b</strong>", {{"b", Run::strong, {}}}},
        {"italic", "<i>c</i>", {{"c", Run::emphasized, {}}}},
        {"bold italic", "<b><i>d</i></b>", {{"d", Run::strong | Run::emphasized, {}}}},
        {"code", "<code>e()</code>", {{"e()", Run::code, {}}}},
        {"bold code", "<b><code>f</code></b>", {{"f", Run::strong | Run::code, {}}}},
        {"https link", "<a href=\"https://example.com/a\">g</a>", {{"g", Run::plain, site}}},
        {"http link", "<a href=\"http://example.com/a\">h</a>", {{"h", Run::plain, {}}}},
        {"mail link", "<a href=\"mailto:a@example.com\">i</a>", {{"i", Run::plain, {}}}},
        {"capital scheme", "<a href=\"HTTPS://example.com/a\">j</a>", {{"j", Run::plain, {}}}},
        {"no host", "<a href=\"https:relative\">k</a>", {{"k", Run::plain, {}}}},
        {"script link", "<a href=\"javascript:alert(1)\">l</a>", {{"l", Run::plain, {}}}},
        {"colours and sizes", "<p style=\"color:red;font-size:40px\"><font color=blue>m</font></p>",
         {{"m", Run::plain, {}}}},
        {"images", "<p>n<IMG SRC=x.png ALT=pic>o<img src='y.png'/>p</p>", {{"nop", Run::plain, {}}}},
        {"paragraphs", "<p>q</p><p>r</p>", {{"q\nr", Run::plain, {}}}},
        {"line break", "s<br>t", {{"s\nt", Run::plain, {}}}},
        {"bullets", "<ul><li>u</li><li>v</li></ul>", {{"\u2022 u\n\u2022 v", Run::plain, {}}}},
        {"numbers", "<ol><li>w</li><li>x</li></ol>", {{"1. w\n2. x", Run::plain, {}}}},
        {"trailing breaks", "<p>y</p><p><br></p><p>&nbsp; </p>\n", {{"y", Run::plain, {}}}},
        {"markup as text", "<p>&lt;script&gt;z&lt;/script&gt;</p>", {{"<script>z</script>", Run::plain, {}}}},
        {"empty", "", {}},
    };
    for (const Case &c : cases) {
        std::vector<HtmlRun> want;
        for (const HtmlRun &run : c.runs)
            want.push_back({QString::fromUtf8(run.text.toUtf8()), run.emphasis, run.link});
        const std::vector<HtmlRun> got = runsOf(c.html);
        // The sizes must match before the loop below indexes both vectors by the same i. A
        // mismatch ends the whole test, so the message carries the converted text to show what
        // came instead.
        ASSERT_EQ(got.size(), want.size()) << c.name << ": " << RenderedText{got}.plainText().toStdString();
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].text, want[i].text) << c.name;
            EXPECT_EQ(got[i].emphasis, want[i].emphasis) << c.name;
            EXPECT_EQ(got[i].link, want[i].link) << c.name;
        }
    }
}

// Every fixture must still give its one word, so a refused resource may not cost the text around
// it.
TEST_F(RenderedHtmlTest, ResourcesThatTheHtmlNamesAreRefusedAndNeverRead)
{
    // Reading /dev/zero would never end: the conversion finishing at all shows it was not read.
    const char *fixtures[] = {
        "<body background=\"file:///dev/zero\"><p>Steps</p></body>",
        "<table background=\"file:///dev/zero\"><tr><td>Steps</td></tr></table>",
        "<style>@import url(file:///dev/zero);</style><p>Steps</p>",
        "<p style=\"background-image: url(file:///dev/zero)\">Steps</p>",
        "<p>Steps</p><link rel=stylesheet href=\"file:///dev/zero\">",
        "<p>Steps<img src=\"file:///dev/zero\"></p>",
    };
    for (const char *html : fixtures) {
        // A fresh list for each fixture, so that an address from one document is not blamed on the
        // next.
        QList<QUrl> refused;
        const RenderedText text = RenderedHtml::convert(QString::fromUtf8(html), &refused);
        EXPECT_EQ(text.plainText(), QStringLiteral("Steps")) << html;
        // A fixture may leave the list empty, since not every construct makes the converter ask
        // for its resource. What is asked for must be the named address, unchanged.
        for (const QUrl &url : refused)
            EXPECT_EQ(url, QUrl(QStringLiteral("file:///dev/zero"))) << html;
    }
    // The loop above would also pass if refusals were never recorded. The body background pins
    // that down: it must be reported exactly once.
    QList<QUrl> refused;
    RenderedHtml::convert(QString::fromUtf8(fixtures[0]), &refused);
    EXPECT_EQ(refused, QList<QUrl>{QUrl(QStringLiteral("file:///dev/zero"))});
}

// The expected total is one conversion for the shared text, cacheLimit - 1 for the numbered ones,
// one for the text that overflows the cache and one for the shared text again: cacheLimit + 2, or
// 258 with a limit of 256.
TEST_F(RenderedHtmlTest, EachHtmlIsConvertedOnceUntilTheFullCacheIsEmptied)
{
    const QString shared = QStringLiteral("<p>Shared</p>");
    // Both views are made before either has its text, so this covers two views waiting for the
    // same HTML, not just a later hit in the cache.
    RenderedHtmlView first(shared);
    RenderedHtmlView second(shared);
    first.show();
    second.show();
    ASSERT_TRUE(eventually([&] { return first.shown().plainText() == u"Shared" && second.shown().plainText() == u"Shared"; }));
    EXPECT_EQ(RenderedHtml::conversionCount(), 1u);
    // A view made for a known text shows it before any event runs.
    RenderedHtmlView third(shared);
    EXPECT_EQ(third.shown().plainText(), QStringLiteral("Shared"));

    // Counts from 1 because the shared text already holds one place; cacheLimit - 1 new texts then
    // fill the cache exactly, without overflowing it.
    for (int i = 1; i < RenderedHtml::cacheLimit; ++i)
        RenderedHtml::render(QStringLiteral("<p>%1</p>").arg(i));
    EXPECT_EQ(RenderedHtml::cacheSize(), RenderedHtml::cacheLimit);
    RenderedHtml::render(QStringLiteral("<p>The 257th</p>"));
    // Overflow drops all entries and then stores the new one, so the size falls to 1 instead of
    // staying at the limit.
    EXPECT_EQ(RenderedHtml::cacheSize(), 1);
    // The entry is gone from the cache although three views made from it are still alive. A miss
    // is reported as a null pointer.
    EXPECT_EQ(RenderedHtml::cached(shared), nullptr);
    RenderedHtml::render(shared);
    EXPECT_EQ(RenderedHtml::conversionCount(), quint64(RenderedHtml::cacheLimit) + 2);
}

TEST_F(RenderedHtmlTest, AViewKeepsItsTextUntilTheNewHtmlIsConvertedAndShowsItInFull)
{
    RenderedHtmlView view(QStringLiteral("<p>Old</p>"));
    // Ten pixels is less than one line, so the heights checked below have to come from the text
    // and not from the size the view was given.
    view.resize(240, 10);
    view.show();
    ASSERT_TRUE(eventually([&] { return view.shown().plainText() == u"Old"; }));
    view.setHtml(QStringLiteral("<p>New words that wrap over several lines in a narrow view of the ticket</p>"));
    // No event runs between setHtml and this check, so the old text must still stand; a view that
    // cleared itself first would fail here.
    EXPECT_EQ(view.shown().plainText(), QStringLiteral("Old"));
    ASSERT_TRUE(eventually([&] { return view.shown().plainText().startsWith(u"New"); }));
    // Lines are 22 high, and the view asks for every one of them.
    EXPECT_EQ(view.heightForWidth(240) % 22, 0);
    // At 240 pixels the sentence needs at least two lines, 44 pixels. At 2000 it fits on one, 22,
    // although the view itself is still 240 wide: the answer follows the width that is asked
    // about.
    EXPECT_GE(view.heightForWidth(240), 2 * 22);
    EXPECT_EQ(view.heightForWidth(2000), 22);
    savePicture(&view, QStringLiteral("rendered-html"));
}

TEST_F(RenderedHtmlTest, AClickOnAnHttpsLinkOpensItAndADragSelectsText)
{
    FakeBrowser browser;
    RenderedHtmlView view(QStringLiteral("<p><a href=\"https://example.com/x\">secure</a> "
                                         "<a href=\"http://example.com/y\">plain</a></p>"));
    view.resize(400, 40);
    view.show();
    ASSERT_TRUE(eventually([&] { return !view.shown().runs.empty(); }));
    // Half of the 22-high first line, and far enough in to lie on the word "secure".
    const QPoint secure(10, 11);
    EXPECT_EQ(view.linkAt(secure), QUrl(QStringLiteral("https://example.com/x")));
    QTest::mouseClick(&view, Qt::LeftButton, {}, secure);
    // Measured with the view's own font, so that the point falls behind the link whatever font the
    // machine has.
    const int plainX = QFontMetrics(view.font()).horizontalAdvance(QStringLiteral("secure ")) + 30;
    EXPECT_TRUE(view.linkAt(QPoint(plainX, 11)).isEmpty());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(plainX, 11));
    // Both clicks are made before this wait, and the whole list is compared below, so an http
    // address that was opened as well would show up as an extra entry.
    ASSERT_TRUE(eventually([&browser] { return !browser.opened().isEmpty(); }));
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/x"))});

    // The drag starts on the link and ends beyond the text of the same line. It must select the
    // whole line, and letting go must not count as a click: the browser still has its one address.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(1, 11));
    QTest::mouseMove(&view, QPoint(380, 11));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(380, 11));
    EXPECT_EQ(view.selectedText(), QStringLiteral("secure plain"));
    EXPECT_EQ(browser.opened().size(), 1);
}

// Positions in a long text depend on pieces laid out on demand, so the test first brings the view
// to its final height and only then looks for the link by coordinates.
TEST_F(RenderedHtmlTest, ALongTextIsLaidOutInPiecesThatStillFindTheirLinksAndWords)
{
    QString html;
    // The link stands in paragraph 250 of 300, far below what the first 100 pixels of the view
    // show.
    for (int i = 0; i < 300; ++i)
        html += i == 250 ? QStringLiteral("<p>See <a href=\"https://example.com/250\">ticket 250</a> now.</p>")
                         : QStringLiteral("<p>Paragraph %1 tells what the tracker said about the payment.</p>").arg(i);
    RenderedHtmlView view(html);
    view.resize(320, 100);
    view.show();
    ASSERT_TRUE(eventually([&] { return !view.shown().runs.empty(); }));
    view.resize(320, view.heightForWidth(320));
    // Painting the whole view lays out every piece; the height then is the laid-out one.
    for (int i = 0; i < 3 && view.height() != view.heightForWidth(320); ++i) {
        view.grab();
        view.resize(320, view.heightForWidth(320));
    }
    // Lays out whatever the last resize uncovered, before the final height is compared.
    view.grab();
    ASSERT_EQ(view.height(), view.heightForWidth(320));
    EXPECT_EQ(view.heightForWidth(320) % 22, 0);

    int y = 0;
    // Steps of 4 cannot jump over a line of 22. At x = 40 the probe is past the short word "See"
    // and on the link's text.
    while (y < view.height() && view.linkAt(QPoint(40, y)).isEmpty())
        y += 4;
    // The loop also ends at the bottom of the view when it finds nothing; the clicks below would
    // then hit no text.
    ASSERT_LT(y, view.height());
    // y is the first hit from above, so two pixels more are still inside the same line.
    EXPECT_EQ(view.linkAt(QPoint(40, y + 2)), QUrl(QStringLiteral("https://example.com/250")));
    // Same line, but at its left edge, in front of the link: the double click must take the word
    // alone, without the space after it.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(5, y + 2));
    EXPECT_EQ(view.selectedText(), QStringLiteral("See"));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // Selecting everything has to join the pieces back into the very text that was converted, with
    // nothing lost or doubled where they meet.
    EXPECT_EQ(view.selectedText(), view.shown().plainText());
}
