/*
 * Checks the single keys of the diff, from a press to the change in the session. SetUp opens three
 * files, the second without blocks, and shows a SelectedFileDiff whose pane follows the session's
 * selected file. Presses go to the widget that would have the focus, and the effect is read from
 * the session, the canvas or the header. The result of a press tells whether the key was taken,
 * which is separate from whether anything changed.
 */
#include "ReviewViewsFixture.h"

#include "review/views/DiffCanvas.h"
#include "review/views/DiffView.h"

#include <QCheckBox>
#include <QSignalSpy>

namespace diff_keys_test {

class DiffKeys : public ReviewViewsFixture
{
protected:
    // The walk order is a.ts#0, a.ts#1, c.ts#0. Only a.ts#0 is mechanical and so can collapse. The
    // review has to be open before the editor is made, because the editor is given the session.
    void SetUp() override
    {
        const QString a = QStringLiteral("a.ts");
        const QString c = QStringLiteral("c.ts");
        open(makeReview({fileOf(a, {mechanical(codeBlock(a, 0, {{K::added, QStringLiteral("one")}})),
                                    codeBlock(a, 1, {{K::removed, QStringLiteral("two")}})}),
                         fileOf(QStringLiteral("b.ts"), {}),
                         fileOf(c, {codeBlock(c, 0, {{K::added, QStringLiteral("three")}})})}));
        editor = std::make_unique<SelectedFileDiff>(session.get(), &account);
        editor->resize(800, 400);
        editor->show();
    }

    // The keys go where the page's focus would be: the pane on screen, or the editor before one is.
    QWidget *target() const
    {
        // Three cases: no file selected gives the editor, a pane without a canvas (a file not
        // loaded) gives the pane itself, and otherwise the canvas gets the key.
        if (!editor->pane())
            return editor.get();
        return editor->pane()->canvas() ? static_cast<QWidget *>(editor->pane()->canvas()) : editor->pane();
    }

    // The text is what the press would type; it matters where the key code alone is ambiguous, as
    // with Caps Lock or "?".
    bool key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {})
    {
        return press(target(), key, modifiers, std::move(text));
    }

    // A member of the derived class, so it is destroyed before the base class's members, the
    // session among them.
    std::unique_ptr<SelectedFileDiff> editor;
};

TEST_F(DiffKeys, JAndKWalkEveryBlockOfTheReviewAcrossFiles)
{
    // With nothing selected, k goes to the review's last block and j to its first.
    session->select(std::nullopt, std::nullopt);
    EXPECT_EQ(editor->pane(), nullptr);
    session->moveBlock(-1);
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("c.ts#0"));
    session->select(std::nullopt, std::nullopt);
    session->moveBlock(+1);
    ASSERT_NE(editor->pane(), nullptr);
    // Starting at a.ts#0, j goes to a.ts#1, then past the empty b.ts to c.ts#0, and stays there; k
    // goes back the same way and stays at a.ts#0. There is no wrapping round.
    const struct {
        Qt::Key key;
        const char *file;
        const char *block;
    } steps[] = {
        {Qt::Key_J, "a.ts", "a.ts#1"}, {Qt::Key_J, "c.ts", "c.ts#0"}, {Qt::Key_J, "c.ts", "c.ts#0"},
        {Qt::Key_K, "a.ts", "a.ts#1"}, {Qt::Key_K, "a.ts", "a.ts#0"}, {Qt::Key_K, "a.ts", "a.ts#0"},
    };
    int step = 0;
    for (const auto &test : steps) {
        ++step;
        // At either end the key is still taken, although the selection does not move.
        EXPECT_TRUE(key(test.key)) << step;
        EXPECT_EQ(session->selectedFileID(), QString::fromLatin1(test.file)) << step;
        EXPECT_EQ(session->selectedBlockID(), QString::fromLatin1(test.block)) << step;
        ASSERT_NE(editor->pane(), nullptr);
        EXPECT_EQ(editor->pane()->path(), QString::fromLatin1(test.file)) << "the page shows the selected file's pane";
    }
    EXPECT_TRUE(key(Qt::Key_J, Qt::ShiftModifier)) << "Shift+J moves like j";
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#1"));
}

TEST_F(DiffKeys, OtherModifiersAndCapsLockLeaveTheKeysToTheMenus)
{
    session->select(QStringLiteral("a.ts"), QStringLiteral("a.ts#0"));
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
                                            Qt::KeyboardModifiers(Qt::MetaModifier)}) {
        EXPECT_FALSE(key(Qt::Key_J, modifiers));
        EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#0"));
    }
    EXPECT_FALSE(key(Qt::Key_J, Qt::NoModifier, QStringLiteral("J"))) << "an upper-case j without Shift is Caps Lock";
    EXPECT_FALSE(key(Qt::Key_X)) << "a key without a command is not taken";
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("a.ts#0"));
}

TEST_F(DiffKeys, SingleKeysRunTheSessionsCommands)
{
    session->select(QStringLiteral("a.ts"), QStringLiteral("a.ts#0"));
    DiffCanvas *canvas = editor->pane()->canvas();
    // The mechanical block starts collapsed, so the first e expands it and the second collapses it
    // again.
    ASSERT_TRUE(canvas->isShownCollapsed(QStringLiteral("a.ts#0")));
    EXPECT_TRUE(key(Qt::Key_E));
    EXPECT_FALSE(canvas->isShownCollapsed(QStringLiteral("a.ts#0")));
    EXPECT_TRUE(key(Qt::Key_E));
    EXPECT_TRUE(canvas->isShownCollapsed(QStringLiteral("a.ts#0")));

    EXPECT_TRUE(key(Qt::Key_V));
    EXPECT_TRUE(session->kept().contains(QStringLiteral("a.ts#0")));
    EXPECT_TRUE(key(Qt::Key_R));
    EXPECT_TRUE(session->readFiles().contains(QStringLiteral("a.ts")));
    EXPECT_TRUE(editor->pane()->header()->readBox()->isChecked()) << "the header's checkbox follows r";

    EXPECT_TRUE(key(Qt::Key_F));
    EXPECT_EQ(session->scope(), DiffScope::full);
    EXPECT_TRUE(key(Qt::Key_F));
    EXPECT_EQ(session->scope(), DiffScope::focused);

    // A block that cannot collapse, and no selection at all: taken, and nothing changes.
    session->select(QStringLiteral("a.ts"), QStringLiteral("a.ts#1"));
    // Block #1 has no judgment, so there is nothing for e to toggle.
    const QSet<QString> expanded = session->expanded();
    EXPECT_TRUE(key(Qt::Key_E));
    EXPECT_EQ(session->expanded(), expanded);

    QSignalSpy shortcuts(editor.get(), &SelectedFileDiff::shortcutsRequested);
    EXPECT_TRUE(key(Qt::Key_Question, Qt::ShiftModifier, QStringLiteral("?")));
    EXPECT_EQ(shortcuts.size(), 1);

    session->setShowInspector(false);
    EXPECT_FALSE(key(Qt::Key_Escape)) << "Escape passes on while the inspector is closed";
    session->setShowInspector(true);
    // With the inspector open, Escape is taken and closes it.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(session->showInspector());
}

TEST_F(DiffKeys, ETheSelectedTooLargeFileLoadsIt)
{
    // The review is changed in a copy and handed back whole; files[2] is c.ts.
    Review review = session->review();
    review.files[2].notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{3'000'000}};
    session->replaceReview(review);
    session->select(QStringLiteral("c.ts"), QStringLiteral("c.ts#0"));
    ASSERT_TRUE(editor->pane()->showsNotLoaded());
    // No canvas exists yet, so the pane itself must handle the key; here e loads the file instead
    // of toggling the selected block.
    EXPECT_TRUE(press(editor->pane(), Qt::Key_E));
    EXPECT_NE(editor->pane()->canvas(), nullptr);
}

} // namespace diff_keys_test
