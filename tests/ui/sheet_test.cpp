/*
 * Drives a small dialog with synthetic keys and checks which button press or dialog result
 * follows. Each test builds its own NotesSheet, sends Return, Enter or Escape, and reads the
 * outcome from signal spies, visibility or result(). The Return tests first give one field the
 * focus, because the focused field decides whether the sheet may press Save; the Escape tests send
 * the key with no field chosen. Spies have to be made before the keys are sent, since a spy counts
 * only what is emitted after it is connected.
 */
#include "ThemedTest.h"

#include "ui/Buttons.h"
#include "ui/Sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

using SheetKeys = ThemedTest;

// A small sheet of the kit's column: a one-line name, multi-line notes, Cancel and Save.
class NotesSheet : public Sheet
{
public:
    // With withCancel false no button is wired to reject(), so a rejection on Escape must come
    // from the sheet itself.
    explicit NotesSheet(bool withCancel = true)
        : Sheet(400, nullptr)
        , name(new QLineEdit)
        , notes(new QPlainTextEdit)
        , history(new QTextEdit)
        , summary(new QTextEdit)
    {
        addTitle(QStringLiteral("Rename"));
        stack()->addWidget(name);
        stack()->addWidget(notes);
        // Read-only is all that sets history apart from summary. Both are QTextEdit, so the two
        // together show that the widget's type alone does not decide who gets Return.
        history->setReadOnly(true);
        stack()->addWidget(history);
        stack()->addWidget(summary);
        QHBoxLayout *row = addButtonRow();
        if (withCancel)
            connect(addCancelButton(row, QStringLiteral("Cancel")), &QAbstractButton::clicked, this, &QDialog::reject);
        connect(addDefaultButton(row, QStringLiteral("Save")), &QAbstractButton::clicked, this, &QDialog::accept);
    }

    using Sheet::setEscapeRejects;

    QLineEdit *name;
    QPlainTextEdit *notes;
    QTextEdit *history;
    QTextEdit *summary;
};

TEST_F(SheetKeys, ReturnPressesTheDefaultUnlessAMultiLineFieldTakesIt)
{
    // The order must match the fields array in the loop, which is indexed by int(c.focus): summary
    // is 3 and picks sheet.summary.
    enum class Focus { name, notes, readOnlyHistory, summary };
    struct Case
    {
        const char *name;
        Focus focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool saved;
    };
    // Qt marks the keypad's Enter with KeypadModifier, so a test for no modifiers at all would
    // turn it away. Control must still stop the press, even in the one-line field.
    const Case cases[] = {
        {"Return in the one-line field", Focus::name, Qt::Key_Return, Qt::NoModifier, true},
        {"Enter of the keypad", Focus::name, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Return in the plain notes", Focus::notes, Qt::Key_Return, Qt::NoModifier, false},
        {"Return in a rich text field", Focus::summary, Qt::Key_Return, Qt::NoModifier, false},
        {"Return in a read-only text", Focus::readOnlyHistory, Qt::Key_Return, Qt::NoModifier, true},
        {"Control and Return", Focus::name, Qt::Key_Return, Qt::ControlModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new sheet for each case, because an accepted one is closed and keeps its result.
        NotesSheet sheet;
        QSignalSpy accepted(&sheet, &QDialog::accepted);
        sheet.show();
        QWidget *const fields[] = {sheet.name, sheet.notes, sheet.history, sheet.summary};
        QWidget *focused = fields[int(c.focus)];
        focused->setFocus();
        // focusWidget() names the child that has or would get the focus, so this holds even where
        // the window system never activates the window. Without the right focus the rest of the
        // case would prove nothing.
        ASSERT_EQ(sheet.focusWidget(), focused);
        // Straight to the sheet, as a key that the focused field passes on would come.
        QTest::keyClick(&sheet, c.key, c.modifiers);
        EXPECT_EQ(accepted.count(), c.saved ? 1 : 0);
    }
}

TEST_F(SheetKeys, ReturnInTheNotesStartsANewLineAndLeavesTheSheetOpen)
{
    NotesSheet sheet;
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.show();
    sheet.notes->setFocus();
    QTest::keyClicks(sheet.notes, QStringLiteral("first"));
    // Sent to the field, not to the sheet: the editor uses Return up by starting a new block,
    // which toPlainText() gives back as "\n".
    QTest::keyClick(sheet.notes, Qt::Key_Return);
    QTest::keyClicks(sheet.notes, QStringLiteral("second"));
    EXPECT_EQ(sheet.notes->toPlainText(), QStringLiteral("first\nsecond"));
    // finished is emitted for accept and reject alike, so a count of zero rules out both.
    EXPECT_EQ(finished.count(), 0);

    // The one-line field passes Return on to the sheet.
    sheet.name->setFocus();
    QTest::keyClick(sheet.name, Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(SheetKeys, ADisabledDefaultIsNotPressedUntilItIsEnabledAgain)
{
    NotesSheet sheet;
    // Counts presses of the button itself, so a press would show even if the sheet stayed open.
    QSignalSpy clicked(sheet.defaultButton(), &QAbstractButton::clicked);
    sheet.show();
    sheet.name->setFocus();
    sheet.defaultButton()->setEnabled(false);
    QTest::keyClick(&sheet, Qt::Key_Return);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(sheet.isVisible());

    sheet.defaultButton()->setEnabled(true);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(SheetKeys, EscapePressesCancelOrClosesASheetWithoutOne)
{
    {
        SCOPED_TRACE("a cancel button");
        NotesSheet sheet;
        QSignalSpy cancelled(sheet.cancelButton(), &QAbstractButton::clicked);
        QSignalSpy rejected(&sheet, &QDialog::rejected);
        sheet.show();
        // Cancel is disabled while a change runs: Escape waits as well.
        sheet.cancelButton()->setEnabled(false);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(rejected.count(), 0);
        sheet.cancelButton()->setEnabled(true);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // One click after two Escapes shows that the first, sent while Cancel was disabled, did
        // not press it.
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        SCOPED_TRACE("no cancel button");
        NotesSheet sheet(false);
        QSignalSpy rejected(&sheet, &QDialog::rejected);
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(sheet.isVisible());
    }
    {
        SCOPED_TRACE("closed only by its answer");
        NotesSheet sheet(false);
        // With this off and no Cancel, Escape has nothing left to act on, and the sheet must stay
        // open.
        sheet.setEscapeRejects(false);
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(sheet.isVisible());
    }
}

} // namespace
