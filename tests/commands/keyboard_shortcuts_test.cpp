/*
 * Checks the window that lists the keyboard shortcuts, first the default rows as data and then the
 * view built from them. The view creates its labels in pairs, keys before description, with the
 * note at the end, and the checks find a label by its position in that order. Geometry is only
 * read after show(), when the layout has been made.
 */
#include "commands/KeyboardShortcutsView.h"

#include "support/Pictures.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the texts in the order findChildren() meets the labels, hidden ones included. The index
// sums in the tests depend on that order.
QStringList texts(const QWidget &view)
{
    QStringList shown;
    for (const QLabel *label : view.findChildren<QLabel *>())
        shown.append(label->text());
    return shown;
}

TEST(KeyboardShortcuts, ListsEveryKeyInOrderWithLinuxModifiersAndTheNoteLast)
{
    const QList<ShortcutRow> rows = defaultShortcutRows();
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first().description, QStringLiteral("Search Everywhere"));
    EXPECT_EQ(rows.last().keys, QStringLiteral("?"));

    // The Mac's Command becomes Ctrl; its Control becomes Meta, so no two rows share a key.
    struct Case {
        int row;
        const char *keys;
    };
    // These rows are samples, picked by position, so adding or moving a default row means
    // adjusting the indexes here.
    for (const Case &c : {Case{0, "Shift Shift or Ctrl+K"}, Case{2, "Ctrl+Shift+A"}, Case{4, "Meta+Ctrl+S"},
                          Case{6, "F7 / Shift+F7"}, Case{7, "Alt+Down / Alt+Up"},
                          Case{14, "Ctrl+Alt+1 / Ctrl+Alt+2"}, Case{18, "Esc"}}) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(rows[c.row].keys, QString::fromUtf8(c.keys));
    }

    KeyboardShortcutsView view;
    view.show();
    EXPECT_EQ(cutTexts(&view), QStringList());
    const QStringList shown = texts(view);
    // Twenty rows give two labels each, and the note adds one: 2 × 20 + 1 = 41. Row 3, for
    // example, has its keys at index 6 and its description at 7.
    ASSERT_EQ(shown.size(), 41);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(shown[2 * i], rows[i].keys);
        EXPECT_EQ(shown[2 * i + 1], rows[i].description);
    }
    EXPECT_EQ(shown.last(), QString::fromUtf8(KeyboardShortcutsView::note));
    savePicture(&view, QStringLiteral("keyboard-shortcuts"));
}

TEST(KeyboardShortcuts, KeysEndAtOneRightEdgeAndLongTextsWrapWholeWithinTheWidth)
{
    const QString longKeys = QStringLiteral("Meta+Ctrl+Down / Meta+Ctrl+Up / Meta+Ctrl+PgDown");
    // Even indexes are keys and odd ones descriptions. The first row is short and serves as the
    // measure of a single line for the other two.
    KeyboardShortcutsView view({{QStringLiteral("?"), QStringLiteral("This list")},
                                {QStringLiteral("Ctrl+Alt+1 / Ctrl+Alt+2"),
                                 QStringLiteral("A description long enough to wrap onto a second line of the list")},
                                {longKeys, QStringLiteral("Expand every collapsed block, or collapse them again, "
                                                          "beside keys that leave the description little room")}});
    view.show();
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    EXPECT_EQ(labels[0]->geometry().right(), labels[2]->geometry().right());
    EXPECT_EQ(labels[0]->geometry().right(), labels[4]->geometry().right());
    EXPECT_GT(labels[3]->height(), labels[1]->height()) << "wrapped";
    EXPECT_GT(labels[5]->height(), 2 * labels[1]->height()) << "wrapped onto three lines or more";
    EXPECT_EQ(labels[2]->height(), labels[0]->height()) << "keys that fit stay on one line";
    EXPECT_EQ(view.content()->width(), KeyboardShortcutsView::contentWidth);
    EXPECT_EQ(cutTexts(&view), QStringList());
    savePicture(&view, QStringLiteral("keyboard-shortcuts-long"));
}

TEST(KeyboardShortcuts, TheWindowFitsTheScreenScrollingTheRestAndEscapeClosesIt)
{
    // Three copies make 60 rows, meant to be more than a screen can hold, so the window has to
    // stop growing and scroll.
    QList<ShortcutRow> many = defaultShortcutRows();
    many += defaultShortcutRows();
    many += defaultShortcutRows();
    KeyboardShortcutsView view(many);
    view.show();
    const QRect screen = view.screen()->availableGeometry();
    EXPECT_LE(view.height(), screen.height());
    EXPECT_GT(view.content()->height(), view.height());
    EXPECT_TRUE(view.scroller()->verticalScrollBar()->isVisible());
    EXPECT_EQ(view.content()->width(), KeyboardShortcutsView::contentWidth) << "the scroll bar adds to the width";
    EXPECT_EQ(cutTexts(&view), QStringList());


    // The key goes to the scroll area and not to the window, so Escape has to work from inside the
    // list too.
    QTest::keyClick(view.scroller(), Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

} // namespace
