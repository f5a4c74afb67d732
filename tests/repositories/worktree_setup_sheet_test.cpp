/*
 * Drives the worktree setup dialog through its own widgets and checks what reaches the store
 * behind it. The fixture keeps one settings object, one store over it and one repository; a test
 * opens a sheet on that store, fills the text fields and clicks save or cancel where the outcome
 * matters. Results are read from the same store, and from a second store over the same settings
 * when the point is that a change was persisted.
 */
#include "repositories/WorktreeSetupSheet.h"

#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"
#include "ui/Buttons.h"
#include "support/Pictures.h"

#include <QDir>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Members are built in the order they are declared, and the store receives the address of the
// settings, so the settings have to stay declared before it.
class SetupSheet : public ::testing::Test
{
protected:
    // Uses show(), which returns at once, so that the test can go on to click buttons and read
    // result(). The caller owns the sheet, and its scope decides when the sheet goes.
    std::unique_ptr<WorktreeSetupSheet> open()
    {
        auto sheet = std::make_unique<WorktreeSetupSheet>(setups, repository, nullptr);
        sheet->show();
        return sheet;
    }

    UserDefaults defaults{QDir::home().filePath(QStringLiteral("settings.conf"))};
    WorktreeSetupStore setups{&defaults};
    LocalFolder repository = LocalFolder::fromPath(QDir::home().filePath(QStringLiteral("src/api")));
};

TEST_F(SetupSheet, ARepositoryWithoutASetupShowsThePlaceholdersAndSavingStoresNothing)
{
    auto sheet = open();
    EXPECT_EQ(sheet->title()->text(), QStringLiteral("Worktree setup of api"));
    EXPECT_EQ(sheet->setup(), WorktreeSetup{});
    EXPECT_EQ(sheet->copyField()->placeholderText(), QStringLiteral(".env\n.env.local"));
    EXPECT_EQ(sheet->setupField()->placeholderText(), QStringLiteral("npm ci"));
    EXPECT_EQ(sheet->teardownField()->placeholderText(), QStringLiteral("docker compose down"));
    EXPECT_EQ(sheet->teardownField()->accessibleName(), QStringLiteral("Teardown command"));
    EXPECT_EQ(sheet->width(), 540);
    EXPECT_TRUE(cutTexts(sheet.get()).isEmpty()) << cutTexts(sheet.get()).join(QLatin1Char('|')).toStdString();
    savePicture(sheet.get(), QStringLiteral("repositories-worktree-setup-empty"));

    sheet->saveButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(setups.setups().isEmpty());
}

TEST_F(SetupSheet, SavedTextsComeBackExactlyAsTypedAndAnEmptySetupRemovesTheEntry)
{
    // Mixes a comment line, a blank line, leading blanks, a trailing tab and final newlines, so
    // that trimming at either end of any step would break the comparisons below.
    const WorktreeSetup typed{QStringLiteral("# secrets\n\n  .env\t\n"), QStringLiteral("  npm ci\nnpm run build\n"),
                              QStringLiteral("docker compose down")};
    {
        auto sheet = open();
        sheet->copyField()->setPlainText(typed.copy);
        sheet->setupField()->setPlainText(typed.setup);
        sheet->teardownField()->setPlainText(typed.teardown);
        // The spy starts after the typing, so it counts what the click causes: one signal for
        // three changed fields.
        QSignalSpy changes(&setups, &WorktreeSetupStore::setupsChanged);
        sheet->saveButton()->click();
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
    // The store keeps them in the settings: a new store reads them back.
    WorktreeSetupStore reread(&defaults);
    EXPECT_EQ(reread.setup(repository.url), typed);
    // The same folder written with "." and ".." is the same repository.
    const LocalFolder sameFolder = LocalFolder::fromPath(QDir::home().filePath(QStringLiteral("src/./web/../api")));
    EXPECT_EQ(setups.setup(sameFolder.url), typed);

    {
        auto sheet = open();
        EXPECT_EQ(sheet->setup(), typed);
        // Edits that are dropped leave the stored setup as it was.
        sheet->setupField()->setPlainText(QStringLiteral("make"));
        sheet->cancelButton()->click();
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
        EXPECT_EQ(setups.setup(repository.url), typed);
    }
    {
        auto sheet = open();
        // Comment lines, blank lines and blanks only: nothing is left to do.
        sheet->copyField()->setPlainText(QStringLiteral("# none\n \t# indented\n\n"));
        sheet->setupField()->setPlainText(QStringLiteral("  \n"));
        sheet->teardownField()->setPlainText(QStringLiteral("\n\n"));
        sheet->saveButton()->click();
    }
    EXPECT_FALSE(setups.setup(repository.url));
    // A fresh store over the same settings shows that the removal was persisted and not just made
    // in memory.
    EXPECT_FALSE(WorktreeSetupStore(&defaults).setup(repository.url));
}

TEST_F(SetupSheet, AFieldGrowsFromTwoToSixLinesAndScrollsBeyond)
{
    setups.setSetup({{}, QStringLiteral("one\ntwo\nthree\nfour"), QStringLiteral("only a teardown")}, repository.url);
    auto sheet = open();
    // The sheet grows with its fields once its layout has run.
    QCoreApplication::processEvents();
    // The three fields hold zero, four and one line of text: the first and last are raised to the
    // minimum of two, the middle one is shown as it is.
    EXPECT_EQ(sheet->copyField()->shownLines(), 2);
    EXPECT_EQ(sheet->setupField()->shownLines(), 4);
    EXPECT_EQ(sheet->teardownField()->shownLines(), 2);
    savePicture(sheet.get(), QStringLiteral("repositories-worktree-setup-filled"));

    QString many;
    // Twelve steps that each end in a newline make thirteen lines in the editor, well above the
    // limit of six.
    for (int i = 1; i <= 12; ++i)
        many += QStringLiteral("step %1\n").arg(i);
    sheet->setupField()->setPlainText(many);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->setupField()->shownLines(), 6);
    EXPECT_TRUE(sheet->setupField()->verticalScrollBar()->isVisible());
}
