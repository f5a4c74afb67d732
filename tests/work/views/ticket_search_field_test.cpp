// The ticket search field: its hint and clear button, and the keys it hands to the page.
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "work/views/TicketSearchField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The hint needs both a key and the focus, while the clear button depends on the text alone.
TEST(TicketSearchField, TheHintShowsOnlyWhileFocusedWithAKeyAndTheClearButtonForAnyText)
{
    QWidget window;
    auto *field = new TicketSearchField(&window);
    // The second field exists to take the focus away from the search field.
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.resize(320, 80);
    field->resize(300, 30);
    window.show();
    // A widget gets the keyboard focus only in the active window, so the window is activated
    // before the focus checks.
    QApplication::setActiveWindow(&window);
    EXPECT_FALSE(field->showsClear());
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Find a ticket, or type its ID"));

    other->setFocus();
    ASSERT_TRUE(eventually([&] { return other->hasFocus(); }));
    field->setKey(QStringLiteral("MIR-12"));
    EXPECT_FALSE(field->showsHint());
    // The click lands on the outer field, 20 pixels from its right edge, and must still put the
    // focus into the line edit inside.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(280, 15));
    ASSERT_TRUE(eventually([&] { return field->lineEdit()->hasFocus(); }));
    EXPECT_TRUE(field->showsHint());
    EXPECT_EQ(field->findChild<QLabel *>(QStringLiteral("ticketSearchHint"))->text(), QStringLiteral("Open MIR-12 \u21B5"));
    savePicture(&window, QStringLiteral("ticket-search-field"));
    other->setFocus();
    ASSERT_TRUE(eventually([&] { return other->hasFocus(); }));
    EXPECT_FALSE(field->showsHint());
    EXPECT_EQ(field->key(), QStringLiteral("MIR-12"));

    // A single space counts as text, so the clear button appears for it.
    field->setText(QStringLiteral(" "));
    EXPECT_TRUE(field->showsClear());
    field->findChild<QAbstractButton *>(QStringLiteral("clearSearch"))->click();
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->showsClear());
}

TEST(TicketSearchField, ReturnAndDownGoToThePageAndEscapeEmptiesTheText)
{
    TicketSearchField field;
    field.show();
    QSignalSpy down(&field, &TicketSearchField::down);
    QSignalSpy submitted(&field, &TicketSearchField::submitted);
    QTest::keyClicks(field.lineEdit(), QStringLiteral("mir-12"));
    // The cursor is put inside the six characters to show that Down is passed on to the page
    // without moving it.
    field.lineEdit()->setCursorPosition(2);
    QTest::keyClick(field.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(down.size(), 1);
    EXPECT_EQ(field.lineEdit()->cursorPosition(), 2);
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 1);
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(field.text(), QString());
    // Escape on an empty field leaves it empty.
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(field.text(), QString());
}
