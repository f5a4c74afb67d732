// A hunk drawn without analysis: the header alone for an empty hunk, aligned number columns,
// wrapping that grows the hunk, and copying that takes the code and nothing else.
#include "review/widgets/PlainHunk.h"

#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "ui/CodeRows.h"
#include "ui/CodeTextView.h"
#include "ui/ThemeChoice.h"

#include "core/UserDefaults.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class PlainHunkTest : public ::testing::Test
{
protected:
    // The body runs once the members exist, so the installed pointer refers to a finished theme.
    PlainHunkTest() { ThemeChoice::install(&theme); }
    // Uninstalls before the members are destroyed; otherwise the installed pointer would outlive
    // the theme it names.
    ~PlainHunkTest() override { ThemeChoice::install(nullptr); }

    // The order of these three members matters: defaults takes its path from settings, and theme
    // points at defaults. Destruction runs the other way round.
    ScratchDir settings;
    UserDefaults defaults{settings.filePath(QStringLiteral("mirelo.conf"))};
    ThemeChoice theme{&defaults};
};

TEST_F(PlainHunkTest, AnEmptyHunkShowsItsHeaderAlone)
{
    PlainHunk hunk(ParsedHunk{QStringLiteral("@@ -0,0 +0,0 @@"), {}}, Language::typescript);
    hunk.resize(600, hunk.heightForWidth(600));
    EXPECT_EQ(hunk.header()->text(), QStringLiteral("@@ -0,0 +0,0 @@"));
    EXPECT_EQ(hunk.header()->textFormat(), Qt::PlainText);
    EXPECT_EQ(hunk.heightForWidth(600), hunk.header()->sizeHint().height());
    // The hunk itself was never shown, so plain isVisible() would be false whatever the code
    // view's state. Asking relative to the hunk tells whether the view was hidden on purpose.
    EXPECT_FALSE(hunk.code()->isVisibleTo(&hunk));
}

TEST_F(PlainHunkTest, RowsKeepTheirColumnsAndWrapLongCode)
{
    const QString longLine = QStringLiteral("const total = ") + QStringList(QList<QString>(40, QStringLiteral("price"))).join(QStringLiteral(" + ")) + QStringLiteral(";");
    // Numbering starts at 3 on both sides. The context line uses up 3 and 3, so the removed line
    // is old 4 and the first added line is new 4.
    ParsedHunk parsed = ParsedHunk::make(3, 3, QStringLiteral("function total()"),
                                         {QStringLiteral(" let sum = 0;"), QStringLiteral("-sum += 1;"),
                                          QStringLiteral("+") + longLine, QStringLiteral("+")},
                                         0);
    PlainHunk hunk(parsed, Language::typescript);
    // The long line has 332 characters: it fits on one row at 20000 but not at 500.
    const int wide = hunk.heightForWidth(20000);
    const int narrow = hunk.heightForWidth(500);
    EXPECT_EQ(wide, hunk.header()->sizeHint().height() + 4 * int(CodeMetrics::kLinePitch)) << "an empty line keeps its row";
    EXPECT_GT(narrow, wide) << "a long line wraps and the hunk grows";

    hunk.resize(500, narrow);
    hunk.show();
    const std::vector<CodeRow> &rows = hunk.code()->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].numbers, (QList<std::optional<int>>{4, std::nullopt})) << "a removed line has no new number";
    EXPECT_EQ(rows[2].numbers, (QList<std::optional<int>>{std::nullopt, 4}));
    // The sign drawn is the typographic minus U+2212, not the hyphen that marks the line in the
    // diff.
    EXPECT_EQ(rowSign(rows[1]), QStringLiteral("\u2212"));
    EXPECT_EQ(rowSign(rows[0]), QString());
    EXPECT_EQ(hunk.code()->height(), narrow - hunk.header()->height()) << "the code is never cut";

    hunk.code()->selectAll();
    // The context line loses its leading blank marker too. The final newline separates the long
    // line from the empty fourth row.
    EXPECT_EQ(hunk.code()->selectedText(), QStringLiteral("let sum = 0;\nsum += 1;\n") + longLine + QStringLiteral("\n"))
        << "the code alone: no numbers, no signs";
    savePicture(&hunk, QStringLiteral("plain-hunk"));
}

} // namespace
