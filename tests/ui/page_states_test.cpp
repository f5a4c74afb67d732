/*
 * Builds page headers, state boxes, confirmation sheets, chips and resize handles directly and
 * checks their texts, sizes and reactions to input. The four fixture aliases all stand for
 * ThemedTest, so the suites differ in name but share one setup. Tests of a widget that is not
 * shown resize it and activate its layout by hand before they read positions. The confirmation
 * tests drive an asynchronous change: a click starts the coroutine made by untrackRequest, which
 * waits on a Gate until the test calls finish, and the test then polls with eventually until the
 * sheet has reacted.
 */
#include "ThemedTest.h"

#include "core/Error.h"
#include "support/Eventually.h"
#include "support/Pictures.h"

#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/StatusChips.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

using PageStates = ThemedTest;
using ConfirmSheets = ThemedTest;
using StatusChips = ThemedTest;
using Rules = ThemedTest;

// Holds a confirmed change until the test lets it end with a result.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Ends the attempt that is waiting now: nullopt means success, a string is the message of the
    // failure. The signal is not remembered, so this must come after the click that starts the
    // attempt. Called earlier, it would wake nobody and the later attempt would wait on.
    void finish(std::optional<QString> result)
    {
        // Stored before the signal goes out, because the woken coroutine reads result() to decide
        // how the attempt ended. In the other order it could see the result of the attempt before.
        m_result = std::move(result);
        Q_EMIT finished();
    }
    std::optional<QString> result() const { return m_result; }
    // Counts the attempts that began, not those that ended, so a test can tell that a key press
    // never reached the change at all.
    int started = 0;

Q_SIGNALS:
    void finished();

private:
    // Keeps the last result between attempts; each finish overwrites it, which lets one gate serve
    // several attempts in a row.
    std::optional<QString> m_result;
};

// A complete request whose change is held by `gate`. The request keeps a reference to the gate, so
// the gate must outlive the sheet; the tests declare it first, so that it is destroyed last. Tests
// alter single fields of the returned request before they hand it over.
ConfirmRequest untrackRequest(Gate &gate)
{
    ConfirmRequest request;
    request.title = QStringLiteral("Stop tracking payments-api?");
    request.message = QStringLiteral("Reviews of new pull requests stop.");
    request.changes = {QStringLiteral("No new reviews are started")};
    request.stays = {QStringLiteral("Existing reviews stay, with their comments and the reading state of every file")};
    request.note = QStringLiteral("You can track the repository again at any time.");
    request.confirm = QStringLiteral("Stop Tracking");
    request.destructive = true;
    // Runs up to the co_await as soon as it is called, since a QCoro task starts eagerly. This is
    // why `started` has already grown when click() returns.
    request.perform = [&gate]() -> QCoro::Task<std::expected<void, Error>> {
        ++gate.started;
        // Waits for the next emission only. A second attempt therefore needs its own finish, even
        // though the gate still holds a result from the first.
        co_await qCoro(&gate, &Gate::finished);
        // An engaged optional is the failure path, even if its string were empty; only nullopt
        // reaches the successful return.
        if (const std::optional<QString> failure = gate.result())
            co_return std::unexpected(Error{*failure});
        co_return {};
    };
    return request;
}

template<class T>
QList<T *> directChildren(QWidget *widget)
{
    return widget->findChildren<T *>(Qt::FindDirectChildrenOnly);
}

TEST_F(PageStates, HeaderShowsASubtitleOnlyWhenItHasOne)
{
    // An empty subtitle creates no QLabel. The count of 0 also shows that the title is not a
    // QLabel, so the count of 1 further down can only be the subtitle.
    IslandHeader plain(QStringLiteral("Repositories"), QString());
    EXPECT_EQ(plain.findChildren<QLabel *>().size(), 0);
    EXPECT_EQ(plain.height(), 38);
    IslandHeader withSubtitle(QStringLiteral("Repositories"), QStringLiteral("12 tracked"));
    EXPECT_EQ(withSubtitle.findChildren<QLabel *>().size(), 1);

    auto *pin = new StyledButton(QStringLiteral("Pin"), ButtonKind::toolbar, 26);
    IslandHeader longTitle(QStringLiteral("A very long title of a page that does not fit in the header bar at all"),
                           std::nullopt, pin);
    longTitle.resize(240, 38);
    // The header is never shown, so its layout would not have placed the children yet. Activating
    // it gives the title its narrowed width and the button its position.
    longTitle.layout()->activate();
    const ElidedLabel *title = longTitle.findChild<ElidedLabel *>();
    EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("…")));
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in a bar of 240
    // with a margin of 6 the button ends at column 233. The long title has to give way rather than
    // push the button out.
    EXPECT_EQ(pin->geometry().right(), 240 - 6 - 1);
    EXPECT_EQ(longTitle.height(), 38);
}

// A name or a title of megabytes is measured and drawn only in the part a line can show: measured
// whole, it was laid out to its end only to drop all but a few words.
TEST_F(PageStates, AnElidedLineMeasuresOnlyWhatCanShow)
{
    // The letters at the two ends differ from the filling, so the expected strings show which end
    // of the text survived the cut.
    const QString huge = QStringLiteral("a") + QString(4 * 1024 * 1024, u'b') + QStringLiteral("z");
    struct Case {
        Qt::TextElideMode mode;
        QString measured;
    };
    // Each mode keeps 2000 characters plus the ellipsis. Right and left keep them at one end, 1 +
    // 1999; the middle mode splits them into 1 + 999 at the front and 999 + 1 at the back.
    const Case cases[] = {
        {Qt::ElideRight, QStringLiteral("a") + QString(1999, u'b') + u'\u2026'},
        {Qt::ElideLeft, u'\u2026' + QString(1999, u'b') + u'z'},
        {Qt::ElideMiddle, QStringLiteral("a") + QString(999, u'b') + u'\u2026' + QString(999, u'b') + u'z'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ElidedLabel label(huge, MireloFont::ui(13), &ChromeColors<QColor>::ink, c.mode);
        label.resize(200, 20);
        // The label still hands back the full text; only what is measured, drawn and spoken is
        // cut.
        EXPECT_EQ(label.text(), huge);
        EXPECT_EQ(label.measuredText(), c.measured);
        EXPECT_EQ(label.accessibleName(), c.measured);
        EXPECT_LE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(c.measured) + 1);
        // The measured part is itself far wider than the label, so a second cut, to the 200 pixels
        // there are, yields the shown text.
        EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), 200);
        EXPECT_TRUE(label.shownText().contains(u'\u2026'));
    }
    // At 12 characters the name is far below the limit, so it passes unchanged and gets no
    // ellipsis.
    const ElidedLabel name(QStringLiteral("payments-api"), MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideMiddle);
    EXPECT_EQ(name.measuredText(), QStringLiteral("payments-api"));
}

TEST_F(PageStates, StateBoxesAreAtMost560Wide)
{
    EmptyStateView empty(QStringLiteral("No repositories yet"));
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *banner = new ErrorBanner(QStringLiteral("Could not load the repositories"),
                                   QStringLiteral("The server did not answer. ").repeated(12), QStringLiteral("Try Again"), {});
    layout->addWidget(banner);
    page.resize(900, 600);
    layout->activate();
    EXPECT_EQ(banner->width(), 560);
    const ErrorBanner shortBanner(QStringLiteral("Failed"), QStringLiteral("Short"), QStringLiteral("Try Again"), {});
    // The same width with twelve sentences instead of one word must give a taller box, which shows
    // that the height follows the wrapped message.
    EXPECT_GT(banner->heightForWidth(560), shortBanner.heightForWidth(560));
    EXPECT_EQ(empty.maximumWidth(), 560);
    // Without a message: the title and the (empty) row of actions.
    EXPECT_EQ(empty.findChildren<QLabel *>().size(), 1);
}

// Pages centre the empty state in a column: the box takes the width it may have and every line of its text
// shows, whether the column is wide or narrow.
TEST_F(PageStates, AnEmptyStateInACentringColumnShowsItsWholeMessage)
{
    // One width on each side of the limit: 900 leaves 860 between the margins, so the box stops at
    // 560, while 420 leaves 380, which it fills.
    for (const int width : {900, 420}) {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addStretch(1);
        auto *empty = new EmptyStateView(QStringLiteral("No changes yet"),
                                         QStringLiteral("The agent has not changed any file in this folder since the "
                                                        "session started. Its changes show here as it makes them."),
                                         {new StyledButton(QStringLiteral("Refresh"), ButtonKind::secondary, 26)});
        // With an alignment flag the layout gives a widget no more than its size hint instead of
        // the whole row. The box reaches the expected width only if its hint asks for it.
        layout->addWidget(empty, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        page.resize(width, 600);
        page.show();
        layout->activate();
        QCoreApplication::processEvents();
        EXPECT_EQ(empty->width(), std::min(560, width - 40)) << width;
        for (QLabel *label : empty->findChildren<QLabel *>()) {
            SCOPED_TRACE(label->text().toStdString());
            // A label lower than its height for its own width would cut off wrapped lines at the
            // bottom.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << width;
            // Guards against a label squeezed into a narrow strip, which could be tall enough to
            // pass the check above and still be unreadable.
            EXPECT_GE(label->width(), 100) << width;
        }
        savePicture(&page, QStringLiteral("empty-state-centred-%1").arg(width));
    }
}

// The message of an empty state or a banner and the detail of an error banner may be what a program
// said, of any size: a long one shows its first lines with its size, and the whole text on demand.
TEST_F(PageStates, StateBoxesShowTheFirstLinesOfAHugeMessage)
{
    // 30 characters a line, newline included, times 100,000 gives 3,000,000, which the size note
    // below calls 3.0 MB: the unit is a million, not 1024 squared.
    const QString said = QStringLiteral("fatal: cannot read the object\n").repeated(100000);
    // The first 20 lines; chopped(1) drops the newline after the last of them, which the label
    // does not show either.
    const QString firstLines = QStringLiteral("fatal: cannot read the object\n").repeated(20).chopped(1);
    struct Case {
        const char *name;
        std::unique_ptr<QWidget> box;
        // The expected accessible name; an empty string skips that check for the box.
        QString spoken;
    };
    Case cases[] = {
        {"empty state", std::make_unique<EmptyStateView>(QStringLiteral("Mirelo cannot read the changes"), said),
         QString()},
        {"error banner",
         std::make_unique<ErrorBanner>(QStringLiteral("Could not load the tickets"), said, QStringLiteral("Try Again"),
                                       [] {}),
         QStringLiteral("Could not load the tickets, ") + firstLines},
        {"message banner", std::make_unique<MessageBanner>(said, true), QString()},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget &box = *c.box;
        box.resize(560, 400);
        box.show();
        QCoreApplication::processEvents();
        const auto *bounded = box.findChild<BoundedText *>();
        ASSERT_TRUE(bounded);
        EXPECT_EQ(bounded->label()->text(), firstLines);
        // Left to detect the format itself, a QLabel could render program output that looks like
        // markup as rich text.
        EXPECT_EQ(bounded->label()->textFormat(), Qt::PlainText);
        EXPECT_EQ(bounded->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
                  QStringLiteral("The first lines of 3.0 MB in 100,000 lines"));
        EXPECT_GT(box.heightForWidth(560), 0);
        // A generous ceiling: laid out whole, 100,000 lines would be taller than this many times
        // over.
        EXPECT_LT(box.heightForWidth(560), 1000);
        if (!c.spoken.isEmpty()) {
            EXPECT_EQ(box.accessibleName(), c.spoken);
        }
        savePicture(&box, QStringLiteral("state-box-huge-message-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        bounded->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"))->click();
        const auto *whole = bounded->findChild<QPlainTextEdit *>();
        ASSERT_TRUE(whole);
        // The editor holds the text unshortened, including the final newline that the preview
        // leaves out.
        EXPECT_EQ(whole->toPlainText(), said);
    }

    const EmptyStateView within(QStringLiteral("No changes yet"), QStringLiteral("Nothing changed."));
    EXPECT_FALSE(within.findChild<BoundedText *>());
    const ErrorBanner banner(QStringLiteral("Could not load"), QStringLiteral("Timed out"), QStringLiteral("Try Again"), {});
    // A short detail gets no bounded text, and the accessible name then carries it in full after
    // the title.
    EXPECT_FALSE(banner.findChild<BoundedText *>());
    EXPECT_EQ(banner.accessibleName(), QStringLiteral("Could not load, Timed out"));
}

TEST_F(PageStates, ErrorBannerRunsItsAction)
{
    int tries = 0;
    ErrorBanner banner(QStringLiteral("Could not load"), QStringLiteral("Timed out"), QStringLiteral("Try Again"),
                       [&] { ++tries; });
    banner.actionButton()->click();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(banner.actionButton()->kind(), ButtonKind::secondary);
}

TEST_F(PageStates, LoadingBarsTakeTheirShareOfTheRow)
{
    LoadingPlaceholder placeholder({1.0, 0.0, 0.5});
    placeholder.resize(300, placeholder.sizeHint().height());
    // 14 pixels of padding above and below, three bars of 11 and two gaps of 7 make 75.
    EXPECT_EQ(placeholder.height(), 28 + 3 * 11 + 2 * 7);
    EXPECT_EQ(placeholder.barRect(0), QRectF(14, 14, 272, 11));
    // A share of 0 draws nothing but keeps its row. The third bar thus starts at 14 + 2 * (11 + 7)
    // = 50, and its half of the 272 pixels between the paddings is 136.
    EXPECT_EQ(placeholder.barRect(1).width(), 0);
    EXPECT_EQ(placeholder.barRect(2), QRectF(14, 50, 136, 11));
    // With no bars only the padding remains; the number of gaps must not turn negative.
    EXPECT_EQ(LoadingPlaceholder(QList<qreal>()).sizeHint().height(), 28);
    EXPECT_EQ(placeholder.accessibleName(), "Loading");
}

TEST_F(ConfirmSheets, SuccessClosesTheSheet)
{
    Gate gate;
    ConfirmSheet sheet(untrackRequest(gate));
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    sheet.show();
    sheet.confirmButton()->click();
    // These states are checked with no waiting in between: the change is held at the gate, so the
    // sheet stays busy until finish is called.
    EXPECT_TRUE(sheet.busy());
    EXPECT_TRUE(sheet.spinnerShown());
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    gate.finish(std::nullopt);
    ASSERT_TRUE(eventually([&] { return accepted.count() == 1; }));
    EXPECT_FALSE(sheet.busy());
}

TEST_F(ConfirmSheets, AFailureStaysUntilTheNextAttemptEnds)
{
    Gate gate;
    ConfirmSheet sheet(untrackRequest(gate));
    // QDialog::finished fires on accept and on reject alike, so a count of 0 proves that the sheet
    // has not closed in either way.
    QSignalSpy closed(&sheet, &QDialog::finished);
    sheet.show();
    sheet.confirmButton()->click();
    gate.finish(QStringLiteral("The server refused: you are not an owner."));
    ASSERT_TRUE(eventually([&] { return !sheet.busy(); }));
    savePicture(&sheet, QStringLiteral("confirm-sheet-failed"));
    EXPECT_EQ(sheet.error(), "The server refused: you are not an owner.");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_EQ(closed.count(), 0);

    sheet.confirmButton()->click();
    EXPECT_EQ(gate.started, 2);
    // The old failure stays readable while the second attempt runs; it is replaced only when that
    // attempt ends with its own message.
    EXPECT_EQ(sheet.error(), "The server refused: you are not an owner.");
    // While busy, Return and Escape do nothing.
    QTest::keyClick(&sheet, Qt::Key_Return);
    // QDialog rejects on Escape by default, so the sheet has to hold this key back itself while a
    // change is under way.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 0);
    gate.finish(QStringLiteral("Still refused."));
    ASSERT_TRUE(eventually([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.error(), "Still refused.");
    EXPECT_EQ(closed.count(), 0);

    // A failure may carry what a program said, of any size: the sheet shows its first lines.
    const QString said = QStringLiteral("remote: the hook said no\n").repeated(100000);
    sheet.confirmButton()->click();
    gate.finish(said);
    ASSERT_TRUE(eventually([&] { return !sheet.busy(); }));
    // error() returns the failure in full, while the label checked below holds only its first 20
    // lines.
    EXPECT_EQ(sheet.error(), said);
    const auto *shown = sheet.findChild<BoundedText *>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->label()->text(), QStringLiteral("remote: the hook said no\n").repeated(20).chopped(1));
    EXPECT_TRUE(shown->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->isVisibleTo(&sheet));
    EXPECT_LT(sheet.sizeHint().height(), 1000);
}

// A caller's message may carry outside text of any size: the sheet lays out its first lines.
TEST_F(ConfirmSheets, AHugeMessageShowsItsFirstLines)
{
    Gate gate;
    ConfirmRequest request = untrackRequest(gate);
    const QString line = QStringLiteral("rm -rf node_modules\n");
    request.message = line.repeated(100000);
    ConfirmSheet sheet(std::move(request));
    sheet.show();
    const auto *shown = sheet.findChild<BoundedText *>(QStringLiteral("confirmMessage"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->label()->text(), line.repeated(20).chopped(1));
    // 20 characters a line times 100,000 gives the 2.0 MB. The newline at the very end does not
    // count as the start of another line.
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.0 MB in 100,000 lines"));
    EXPECT_LT(sheet.sizeHint().height(), 1000);
}

TEST_F(ConfirmSheets, ReturnActivatesCancelNeverConfirm)
{
    // Both kinds of request are tried, because the key must reach Cancel whichever style the
    // confirm button has.
    for (bool destructive : {true, false}) {
        Gate gate;
        ConfirmRequest request = untrackRequest(gate);
        request.destructive = destructive;
        ConfirmSheet sheet(std::move(request));
        QSignalSpy rejected(&sheet, &QDialog::rejected);
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(rejected.count(), 1);
        // The rejection alone would not rule out that the change was also started; the gate's
        // counter does.
        EXPECT_EQ(gate.started, 0);
        EXPECT_EQ(sheet.confirmButton()->kind(), destructive ? ButtonKind::destructive : ButtonKind::primary);
    }
}

TEST_F(ConfirmSheets, ConfirmDisabledLeavesCancelWorking)
{
    Gate gate;
    ConfirmRequest request = untrackRequest(gate);
    request.confirmDisabled = true;
    // Without entries a section must lose its heading too, which the label texts collected below
    // confirm.
    request.changes.clear();
    request.stays.clear();
    request.width = 440;
    ConfirmSheet sheet(std::move(request));
    QSignalSpy rejected(&sheet, &QDialog::rejected);
    sheet.show();
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_EQ(sheet.width(), 440);
    const QStringList labels = [&] {
        QStringList texts;
        for (QLabel *label : sheet.findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }();
    EXPECT_FALSE(labels.contains(QStringLiteral("WHAT CHANGES")));
    EXPECT_FALSE(labels.contains(QStringLiteral("WHAT STAYS")));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(StatusChips, AnalysisAndReadingTexts)
{
    struct Case
    {
        int state;
        const char *text;
        // A pointer to a member names the style without its colours, so the table compares which
        // style is chosen and does not depend on the theme's values.
        ChipStyle ChipStyles<QColor>::*style;
    };
    using C = ChipStyles<QColor>;
    // 0 to 7 are the known states. 99 stands for a number outside them, which must fall back to
    // the same look as 0.
    const Case cases[] = {
        {0, "Unknown", &C::mechanical},         {1, "Queued", &C::mechanical},
        {2, "Preparing", &C::business},         {3, "Analyzing", &C::business},
        {4, "Analysis complete", &C::ok},       {5, "Partial analysis", &C::mixed},
        {6, "Analysis failed", &C::failed},     {7, "Canceled", &C::mechanical},
        {99, "Unknown", &C::mechanical},
    };
    for (const Case &c : cases) {
        const AnalysisChipLook look = analysisChipLook(c.state);
        EXPECT_EQ(look.text, QLatin1String(c.text));
        EXPECT_EQ(look.style, c.style) << c.text;
    }
    std::unique_ptr<Chip> chip(analysisChip(4));
    // Capitals are for the eye only: the accessible name keeps the normal spelling and says what
    // kind of chip it is.
    EXPECT_EQ(chip->shownText(), "ANALYSIS COMPLETE");
    EXPECT_EQ(chip->accessibleName(), "Analysis: Analysis complete");
    std::unique_ptr<Chip> source(sourceChip(QStringLiteral("GitHub")));
    EXPECT_EQ(source->shownText(), "GITHUB");
    EXPECT_EQ(source->accessibleName(), "Source: GitHub");

    EXPECT_EQ(readingText(0, 12), "Not started");
    EXPECT_EQ(readingText(12, 12), "12 of 12 files read");
    // Counts that contradict each other are shown as they are, neither clamped to the total nor
    // given a thousands separator.
    EXPECT_EQ(readingText(1200, 3), "1200 of 3 files read");
    ReadingChip reading(3, 10);
    EXPECT_EQ(reading.accessibleName(), "My reading: 3 of 10 files read");
    EXPECT_EQ(reading.sizeHint().height(), 22);
}

TEST_F(StatusChips, RepositoryNamesLoseTheirMiddle)
{
    auto *action = new StyledButton(QStringLiteral("Untrack"), ButtonKind::secondary, 28);
    RepositoryRow row(QStringLiteral("acme-platform/payments-service-with-a-really-long-name-v2"), std::nullopt, nullptr,
                      action);
    row.resize(300, 46);
    row.layout()->activate();
    const ElidedLabel *name = row.findChild<ElidedLabel *>(QStringLiteral("name"));
    ASSERT_TRUE(name);
    // Cut in the middle, the name keeps the owner at its start and the version at its end, the
    // parts that tell similar repositories apart.
    const QString shown = name->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("acme")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("v2")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // The button keeps its place at the right margin of 13, ending at column 286, however long the
    // name is.
    EXPECT_EQ(action->geometry().right(), 300 - 13 - 1);
}

TEST(ResizeDrag, WorksFromTheWidthAtTheStartOfTheDrag)
{
    ResizeDrag sidebar(240, 460, true);
    // A stored width outside the range is clamped at the first movement.
    EXPECT_EQ(sidebar.moved(600, 2), 460);
    // The movement counts from the clamped start: 460 - 10 = 450. Counted from the stored 600 it
    // would be 590 and stay stuck at the limit.
    EXPECT_EQ(sidebar.moved(460, -10), 450);
    sidebar.end();
    ResizeDrag drag(240, 460, true);
    EXPECT_EQ(drag.moved(300, 500), 460);
    // The second argument is the whole distance since the drag began, and the width at the start
    // is remembered: 300 + 150 = 450. The 460 passed as the current width is not used as a new
    // base.
    EXPECT_EQ(drag.moved(460, 150), 450);
    EXPECT_EQ(drag.moved(450, -200), 240);
    // With false the direction is reversed, as for a panel on the other side of its handle: moving
    // by 20 shrinks 300 to 280.
    ResizeDrag trailing(240, 460, false);
    EXPECT_EQ(trailing.moved(300, 20), 280);
}

TEST_F(Rules, HandleDragsTheWidthItIsLent)
{
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    double width = 300;
    auto *panel = new QWidget;
    // The handle stores no width of its own: it reads and writes the variable above through the
    // two functions, so the test can watch that variable.
    auto *handle = new ResizeHandle([&] { return width; }, [&](double w) { width = w; }, 240, 460, true);
    auto *rule = new Rule(Qt::Vertical);
    layout->addWidget(panel, 1);
    layout->addWidget(handle);
    layout->addWidget(rule);
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, int(eventLimit.count())));
    EXPECT_EQ(handle->width(), 6);
    EXPECT_EQ(rule->width(), 1);
    // The grip reaches one pixel beyond the handle on both sides, 8 wide instead of 6, so it is
    // easier to catch without taking space in the layout.
    EXPECT_EQ(handle->grip()->geometry(), handle->geometry().adjusted(-1, 0, 1, 0));
    EXPECT_EQ(handle->grip()->cursor().shape(), Qt::SplitHCursor);

    QWidget *grip = handle->grip();
    // Sends events straight to the grip, with local and global x advancing together. As Qt defines
    // it, a move names no button as its cause but reports the left one as held, and a release
    // reports none held.
    auto send = [&](QEvent::Type type, qreal x) {
        const QPointF local(x, 100);
        QMouseEvent event(type, local, QPointF(1000 + x, 500), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(grip, &event);
    };
    send(QEvent::MouseButtonPress, 4);
    // 0.4 pixels from the press is too little to change the width.
    send(QEvent::MouseMove, 4.4);
    EXPECT_EQ(width, 300);
    send(QEvent::MouseMove, 44);
    EXPECT_EQ(width, 340);
    send(QEvent::MouseMove, 500);
    EXPECT_EQ(width, 460);
    // Measured from the press at 4, this is 6 pixels, so 300 becomes 306. The overshoot to 500
    // leaves no trace once the pointer returns.
    send(QEvent::MouseMove, 10);
    EXPECT_EQ(width, 306);
    send(QEvent::MouseButtonRelease, 10);
    // A new press takes the current 306 as its start, so the 10 pixels that follow give 316 rather
    // than 310.
    send(QEvent::MouseButtonPress, 10);
    send(QEvent::MouseMove, 20);
    EXPECT_EQ(width, 316);
}

// A handle made before it has a parent keeps its grip inside itself: a grip left without a parent would
// be a window of its own, shown as one when the panel opens, and never freed.
TEST_F(Rules, HandleKeepsItsGripUntilPlacedAndTakesItAlong)
{
    auto *handle = new ResizeHandle([] { return 300.0; }, [](double) {}, 240, 460, true);
    // A QPointer turns null when its widget is destroyed, which lets the last check see whether
    // the grip was freed.
    QPointer<QWidget> grip = handle->grip();
    EXPECT_FALSE(grip->isWindow());
    // Showing it is the real trial: a widget without a parent would now appear among the top-level
    // windows.
    grip->setVisible(true);
    EXPECT_FALSE(QApplication::topLevelWidgets().contains(grip.data()));

    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    layout->addWidget(handle);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, int(eventLimit.count())));
    // Once placed, the grip is a child of the page and thus a sibling of the handle, which is what
    // lets it extend past the handle's edges.
    EXPECT_EQ(grip->parentWidget(), &page);

    // Qt deletes children with their parent, but the grip now belongs to the page, which lives on.
    // The handle must therefore delete it itself.
    delete handle;
    EXPECT_TRUE(grip.isNull());
}

} // namespace

#include "page_states_test.moc"
