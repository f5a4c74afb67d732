// A page's links from the keyboard and to a screen reader: Tab and Shift+Tab walk them in reading
// order (into a table's cells and into blocks far below, not laid out yet), the focused one shows
// the focus ring, Return and Space follow it, and each link reads as a link that can be pressed.
#include "knowledge/views/KnowledgeLinks.h"
#include "knowledge/views/KnowledgeMarkdownView.h"
#include "support/Eventually.h"
#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

KnowledgeMarkdown parsed(const QString &text)
{
    const std::optional<KnowledgeMarkdown> markdown = KnowledgeMarkdown::parse(text);
    EXPECT_TRUE(markdown);
    return markdown.value_or(KnowledgeMarkdown{});
}

// Paragraphs without links, far taller than the page shows.
QString filler(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Filler that only fills the page, line after line, so that the end lies far below.\n\n");
    return text;
}

// A page as the reader shows it, between a control before it and one after it in the window's order.
struct KeyedPage
{
    explicit KeyedPage(const QString &markdown)
    {
        auto *column = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Before"));
        after = new QPushButton(QStringLiteral("After"));
        view = new KnowledgeMarkdownView(parsed(markdown), KnowledgeSource::ofConnection(QStringLiteral("notion-1")),
                                         QStringLiteral("page-1"), QString());
        scroll = new QScrollArea;
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setWidget(view);
        column->addWidget(before);
        column->addWidget(scroll, 1);
        column->addWidget(after);
        window.resize(600, 500);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));
        QCoreApplication::processEvents();
    }

    // The widget whose link has the keyboard, when one has.
    static KnowledgeLinkHolder *holder()
    {
        return dynamic_cast<KnowledgeLinkHolder *>(QApplication::focusWidget());
    }

    // Where the focused link goes; empty when the focus is on no link of the page.
    static QString focusedLink()
    {
        if (const auto *image = qobject_cast<LinkButton *>(QApplication::focusWidget()))
            return image->address().toString();
        const KnowledgeLinkHolder *links = holder();
        return links && links->focusedLink() >= 0 ? links->linkTarget(links->focusedLink()) : QString();
    }

    // The focused link's box in the scroll area's view.
    QRect focusedBox() const
    {
        if (const QWidget *image = qobject_cast<LinkButton *>(QApplication::focusWidget()))
            return QRect(image->mapTo(scroll->viewport(), QPoint(0, 0)), image->size());
        KnowledgeLinkHolder *links = holder();
        QRect box;
        for (const QRect &line : links->linkBoxes(links->focusedLink()))
            box |= line;
        return QRect(links->linkWidget()->mapTo(scroll->viewport(), box.topLeft()), box.size());
    }

    // The ring-coloured pixels over `widget` and a little around it, as the page shows them.
    int ringPixelsOver(const QWidget *widget) const
    {
        return focusRingPixels(view, QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()).adjusted(-8, -8, 8, 8));
    }

    // Presses `key` until the focus reaches `stop`, at most `limit` times, and lists the links it met.
    QStringList walk(Qt::Key key, const QWidget *stop, int limit = 40)
    {
        QStringList met;
        for (int presses = 0; presses < limit && QApplication::focusWidget() != stop; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), key);
            if (const QString link = focusedLink(); !link.isEmpty()) {
                met.append(link);
                // Every link the keyboard reaches is brought into sight, once the page has grown to
                // hold the block that it laid out for it.
                EXPECT_TRUE(eventually([&] { return scroll->viewport()->rect().contains(focusedBox()); })) << link.toStdString();
            }
        }
        return met;
    }

    QWidget window;
    QPushButton *before = nullptr;
    QPushButton *after = nullptr;
    QScrollArea *scroll = nullptr;
    KnowledgeMarkdownView *view = nullptr;
};

// A table of six columns, too wide for the page, whose link stands in the last one.
const QString wideTable = QStringLiteral("| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n"
                                         "| 1 | 2 | 3 | 4 | 5 | [cell](https://example.com/cell) |\n\n");

} // namespace

TEST(KnowledgePageKeys, TabWalksTheLinksInReadingOrderAndLeavesThePageAtEitherEnd)
{
    KeyedPage page(QStringLiteral("Intro with [one](https://example.com/one) and [two *parts*](#two).\n\n") + wideTable
                   + filler(150) + QStringLiteral("The [far](https://example.com/far) end.\n"));
    // The last block is far below what the page laid out.
    EXPECT_FALSE(page.view->findChild<QWidget *>(page.view->blockIdentifiers().last(), Qt::FindDirectChildrenOnly));

    page.before->setFocus(Qt::TabFocusReason);
    const QStringList forward = page.walk(Qt::Key_Tab, page.after);
    EXPECT_EQ(forward, (QStringList{QStringLiteral("https://example.com/one"), QStringLiteral("#two"),
                                    QStringLiteral("https://example.com/cell"), QStringLiteral("https://example.com/far")}));
    EXPECT_EQ(QApplication::focusWidget(), page.after);
    EXPECT_GT(page.scroll->verticalScrollBar()->value(), 0);

    const QStringList backward = page.walk(Qt::Key_Backtab, page.before);
    QStringList reversed = forward;
    std::ranges::reverse(reversed);
    EXPECT_EQ(backward, reversed);
    EXPECT_EQ(QApplication::focusWidget(), page.before);
    EXPECT_EQ(page.scroll->verticalScrollBar()->value(), 0);

    // The table's link brought its column into sight, sideways.
    page.before->setFocus(Qt::TabFocusReason);
    page.walk(Qt::Key_Tab, nullptr, 3);
    ASSERT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/cell"));
    auto *rows = dynamic_cast<KnowledgeTableRows *>(KeyedPage::holder());
    ASSERT_TRUE(rows);
    auto *sideways = qobject_cast<QAbstractScrollArea *>(rows->parentWidget()->parentWidget());
    ASSERT_TRUE(sideways);
    EXPECT_GT(sideways->horizontalScrollBar()->value(), 0);
}

// An image inside a link stands for that link, between the links of the text around it.
TEST(KnowledgePageKeys, AnImageInsideALinkIsThatLinksStop)
{
    KeyedPage page(QStringLiteral("Intro with [one](https://example.com/one).\n\n"
                                  "[![Build status](https://ci.example.com/badge.png)](https://ci.example.com/run/7)\n\n")
                   + filler(40) + QStringLiteral("The [far](https://example.com/far) end.\n"));
    QSignalSpy opened(page.view, &KnowledgeMarkdownView::linkActivated);
    page.before->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(page.walk(Qt::Key_Tab, page.after),
              (QStringList{QStringLiteral("https://example.com/one"), QStringLiteral("https://ci.example.com/run/7"),
                           QStringLiteral("https://example.com/far")}));

    page.before->setFocus(Qt::TabFocusReason);
    page.walk(Qt::Key_Tab, nullptr, 2);
    ASSERT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://ci.example.com/run/7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toUrl(), QUrl(QStringLiteral("https://ci.example.com/run/7")));
}

// A paragraph too long to lay out at once is drawn in pieces; each of its links is met once, in order.
TEST(KnowledgePageKeys, EachLinkOfALongParagraphIsMetOnceAcrossItsPieces)
{
    QString paragraph;
    QStringList links;
    for (int i = 0; i < 12; ++i) {
        paragraph += QStringLiteral("words ").repeated(230 + i * 7);
        const QString address = QStringLiteral("https://example.com/%1").arg(i);
        paragraph += QStringLiteral("[link %1](%2) ").arg(i).arg(address);
        links.append(address);
    }
    KeyedPage page(paragraph + QStringLiteral("\n"));
    page.before->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(page.walk(Qt::Key_Tab, page.after), links);
    QStringList reversed = links;
    std::ranges::reverse(reversed);
    EXPECT_EQ(page.walk(Qt::Key_Backtab, page.before), reversed);
}

TEST(KnowledgePageKeys, ReturnAndSpaceFollowTheFocusedLinkWhichShowsTheRing)
{
    KeyedPage page(QStringLiteral("Intro with [one](https://example.com/one) and [two](#two).\n\n") + wideTable);
    QSignalSpy opened(page.view, &KnowledgeMarkdownView::linkActivated);
    auto *rows = page.view->findChild<KnowledgeTableRows *>();
    ASSERT_TRUE(rows);
    const int rowsUnringed = focusRingPixels(rows);
    page.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.before, Qt::Key_Tab);
    auto *text = qobject_cast<KnowledgeTextView *>(QApplication::focusWidget());
    ASSERT_TRUE(text);
    const int ringed = page.ringPixelsOver(text);
    const int linkWidth = page.focusedBox().width();
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toUrl(), QUrl(QStringLiteral("https://example.com/one")));
    savePicture(&page.window, QStringLiteral("knowledge-link-focus"));

    QTest::keyClick(text, Qt::Key_Tab);
    ASSERT_EQ(KeyedPage::focusedLink(), QStringLiteral("#two"));
    QTest::keyClick(text, Qt::Key_Space);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toUrl(), QUrl(QStringLiteral("#two")));

    // The ring went with the focus: around the link it is on, and nowhere once it left the text.
    QTest::keyClick(text, Qt::Key_Tab);
    QWidget *cell = QApplication::focusWidget();
    ASSERT_EQ(cell, rows);
    ASSERT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/cell"));
    EXPECT_GT(ringed - page.ringPixelsOver(text), 2 * linkWidth);
    EXPECT_GT(focusRingPixels(rows) - rowsUnringed, 2 * page.focusedBox().width());
    QTest::keyClick(cell, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[2][0].toUrl(), QUrl(QStringLiteral("https://example.com/cell")));

    // A click leaves no ring and gives no link the keys.
    QTest::keyClick(cell, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page.after);
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 2, text->height() / 2));
    EXPECT_NE(QApplication::focusWidget(), text);
}

TEST(KnowledgePageKeys, AScreenReaderMeetsEachLinkAsALinkThatItCanPressOrFocus)
{
    KeyedPage page(QStringLiteral("Intro with [one](https://example.com/one) and [two *parts*](#two).\n\n") + wideTable);
    QSignalSpy opened(page.view, &KnowledgeMarkdownView::linkActivated);
    page.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.before, Qt::Key_Tab);
    auto *text = qobject_cast<KnowledgeTextView *>(QApplication::focusWidget());
    ASSERT_TRUE(text);
    QTest::keyClick(text, Qt::Key_Tab);

    QAccessibleInterface *paragraph = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->role(), QAccessible::StaticText);
    EXPECT_EQ(paragraph->text(QAccessible::Name), QStringLiteral("Intro with one and two parts."));
    ASSERT_EQ(paragraph->childCount(), 2);
    QStringList names;
    for (int i = 0; i < paragraph->childCount(); ++i) {
        QAccessibleInterface *link = paragraph->child(i);
        ASSERT_TRUE(link && link->isValid());
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(link->parent(), paragraph);
        EXPECT_EQ(paragraph->indexOfChild(link), i);
        EXPECT_TRUE(link->state().focusable);
        EXPECT_EQ(bool(link->state().focused), i == 1);
        ASSERT_TRUE(link->actionInterface());
        EXPECT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Found where it is drawn.
        EXPECT_EQ(paragraph->childAt(link->rect().center().x(), link->rect().center().y()), link);
        names.append(link->text(QAccessible::Name));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("one"), QStringLiteral("two parts")}));
    EXPECT_EQ(paragraph->focusChild(), paragraph->child(1));

    // Pressing a link follows it as a click does.
    paragraph->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toUrl(), QUrl(QStringLiteral("https://example.com/one")));

    // A table's cell link too, inside its cell.
    auto *rows = page.view->findChild<KnowledgeTableRows *>();
    ASSERT_TRUE(rows);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(rows);
    ASSERT_TRUE(table && table->tableInterface());
    QAccessibleInterface *cell = table->tableInterface()->cellAt(1, 5);
    ASSERT_TRUE(cell && cell->childCount() == 1);
    QAccessibleInterface *link = cell->child(0);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("cell"));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1][0].toUrl(), QUrl(QStringLiteral("https://example.com/cell")));
    // And it takes the focus when the screen reader moves it there.
    link->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(QApplication::focusWidget(), rows);
    EXPECT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/cell"));
}

// Scrolling away from the focused link keeps the keys on the page: the arrows go on scrolling, and
// Tab goes on from the links in sight.
TEST(KnowledgePageKeys, WhenTheFocusedLinkScrollsAwayThePageKeepsTheKeys)
{
    KeyedPage page(QStringLiteral("Top [one](https://example.com/one).\n\n") + filler(150)
                   + QStringLiteral("Middle [mid](https://example.com/mid).\n\n") + filler(150)
                   + QStringLiteral("The [far](https://example.com/far) end.\n"));
    page.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.before, Qt::Key_Tab);
    ASSERT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/one"));
    QScrollBar *bar = page.scroll->verticalScrollBar();
    // Past the middle link, which then lies above what is shown.
    const int third = bar->maximum() * 2 / 3;
    bar->setValue(third);
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == page.view; }));
    QTest::keyClick(page.view, Qt::Key_Down);
    EXPECT_GT(bar->value(), third);
    QTest::keyClick(page.view, Qt::Key_Tab);
    EXPECT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/far"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(KeyedPage::focusedLink(), QStringLiteral("https://example.com/mid"));
}
