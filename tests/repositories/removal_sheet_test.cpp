/*
 * Builds the confirmation sheet for one, two, zero and many folders and checks its wording, folder
 * list, sizes and buttons. A test hands the constructor the folders and a callback, then reads the
 * sheet back through its accessors or by the object names of its child widgets. The callbacks
 * count or do nothing, so no folder is really removed. Tests that look at visibility or laid-out
 * sizes show the sheet first, since a widget has neither before that.
 */
#include "repositories/RemovalSheet.h"
#include "HomeFolder.h"

#include "ui/Buttons.h"
#include "ui/Rules.h"
#include "ui/Theming.h"
#include "support/Pictures.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// findChildren searches the whole widget tree and gives an empty list for an unknown name, so a
// renamed label fails the comparison instead of crashing the test.
QStringList labelsNamed(const QWidget *sheet, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : sheet->findChildren<QLabel *>(name))
        texts.append(label->text());
    return texts;
}

QStringList elidedNamed(const QWidget *sheet, const QString &name)
{
    QStringList texts;
    for (const ElidedLabel *label : sheet->findChildren<ElidedLabel *>(name))
        texts.append(label->text());
    return texts;
}

} // namespace

TEST(RemovalSheet, NamesTheOneRepositoryAndSpeaksOfItInTheSingular)
{
    int removals = 0;
    RemovalSheet sheet({homeFolder(QStringLiteral("src/api"))}, [&removals] { ++removals; }, nullptr);
    sheet.show();

    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Remove api from Mirelo?"));
    EXPECT_EQ(sheet.message(),
              QStringLiteral("Mirelo stops tracking it, and it leaves the sidebar. The repository and its worktrees stay "
                             "on this computer, unchanged. You can add it again at any time."));
    EXPECT_EQ(labelsNamed(&sheet, QStringLiteral("folderName")), QStringList{QStringLiteral("api")});
    EXPECT_EQ(elidedNamed(&sheet, QStringLiteral("folderParent")), QStringList{QStringLiteral("~/src")});
    // Rules stand between folders: none for a single folder, one for the two folders of the next
    // test.
    EXPECT_TRUE(sheet.findChildren<Rule *>().isEmpty());
    EXPECT_EQ(sheet.width(), 480);
    // The cut texts are streamed into the failure message, joined by bars, so a failing run shows
    // which ones did not fit.
    EXPECT_TRUE(cutTexts(&sheet).isEmpty()) << cutTexts(&sheet).join(QLatin1Char('|')).toStdString();
    savePicture(&sheet, QStringLiteral("repositories-removal-one"));
}

TEST(RemovalSheet, CountsSeveralRepositoriesAndSpeaksOfThemInThePlural)
{
    const QString plural = QStringLiteral(
        "Mirelo stops tracking them, and they leave the sidebar. The repositories and their worktrees stay on this "
        "computer, unchanged. You can add them again at any time.");
    // One folder lies under home and one outside it, so both forms of the parent text appear:
    // "~/src" and "/srv".
    const QList<LocalFolder> two{homeFolder(QStringLiteral("src/api")), LocalFolder::fromPath(QStringLiteral("/srv/web"))};
    RemovalSheet sheet(two, [] {}, nullptr);
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Remove 2 repositories from Mirelo?"));
    EXPECT_EQ(sheet.message(), plural);
    EXPECT_EQ(labelsNamed(&sheet, QStringLiteral("folderName")), (QStringList{QStringLiteral("api"), QStringLiteral("web")}));
    EXPECT_EQ(elidedNamed(&sheet, QStringLiteral("folderParent")), (QStringList{QStringLiteral("~/src"), QStringLiteral("/srv")}));
    EXPECT_EQ(sheet.findChildren<Rule *>().size(), 1);

    // Zero folders take the plural too: the singular belongs to a count of exactly one, not to
    // "fewer than two".
    RemovalSheet none({}, [] {}, nullptr);
    EXPECT_EQ(none.title()->text(), QStringLiteral("Remove 0 repositories from Mirelo?"));
    EXPECT_EQ(none.message(), plural);
}

TEST(RemovalSheet, ManyFoldersScrollBelowAListOfAtMost170Points)
{
    QList<LocalFolder> many;
    for (int i = 0; i < 30; ++i)
        many.append(LocalFolder::fromPath(QStringLiteral("/work/a/rather/deep/folder/that/holds/many/repositories/repo-%1").arg(i)));
    // A name of 60 letters is the hard case for the width check below, which wants a name to get
    // its full size hint.
    many.append(LocalFolder::fromPath(QStringLiteral("/work/") + QString(60, QLatin1Char('n'))));
    RemovalSheet sheet(many, [] {}, nullptr);
    sheet.show();
    auto *list = sheet.findChild<QWidget *>(QStringLiteral("folderList"));
    ASSERT_NE(list, nullptr);
    // With 31 folders the content is taller than the cap, so the height is the cap itself and can
    // be compared exactly.
    EXPECT_EQ(list->height(), 170);
    EXPECT_LE(sheet.height(), 600);
    // The name is never shortened; the parent path gives way in the middle.
    for (const QLabel *name : sheet.findChildren<QLabel *>(QStringLiteral("folderName")))
        EXPECT_GE(name->width(), name->sizeHint().width()) << name->text().toStdString();
    savePicture(&sheet, QStringLiteral("repositories-removal-many"));
}

TEST(RemovalSheet, RemoveCallsTheActionOnceAndLeavesClosingToIt)
{
    int removals = 0;
    RemovalSheet sheet({homeFolder(QStringLiteral("src/api"))}, [&removals] { ++removals; }, nullptr);
    sheet.show();

    // Return has no button here; Escape is Cancel.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(sheet.isVisible());

    sheet.removeButton()->click();
    // The callback has run by the time click() returns. This one just counts, so the sheet has to
    // be still open afterwards.
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(sheet.isVisible());

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // Escape ends the dialog as rejected, and the count stays at the one removal made by the
    // button.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(removals, 1);
}
