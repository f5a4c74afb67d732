// Labelling a connection: the limit in characters as seen, the live sidebar name, the trimmed label
// that is sent, one save at a time, and a failure that keeps the sheet open with its message.
#include "knowledge/views/RenameKnowledgeConnectionSheet.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "KnowledgeViewsFixture.h"

#include "api/RemoteMethods.h"
#include "support/FakeConnectionsWorld.h"
#include "ui/Buttons.h"
#include "work/widgets/WorkConnectionCard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace v1 = mirelo::v1;

namespace {

class RenameConnectionSheetTest : public KnowledgeViewsFixture
{
protected:
    RenameConnectionSheetTest()
    {
        v1::Connection notion = FakeConnectionsWorld::connection(v1::PROVIDER_NOTION, QStringLiteral("notion-1"));
        notion.set_account("acme");
        notion.set_label(std::string(40, 'w'));
        world.knowledge = {notion};
        runTask(connections.refreshKnowledge());
    }

    FakeConnectionsWorld world{server};
};

QAbstractButton *buttonOf(const QWidget *card, const QString &text)
{
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>())
        if (button->text() == text && standing(button))
            return button;
    return nullptr;
}

} // namespace

TEST_F(RenameConnectionSheetTest, TheLabelIsCutToItsLimitAndSentTrimmed)
{
    RenameKnowledgeConnectionSheet sheet(connections, world.knowledge[0]);
    QLineEdit *edit = sheet.field()->edit();
    EXPECT_EQ(edit->text(), QString(32, u'w'));
    sheet.show();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QString(32, u'w'));

    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("  Docs "));
    // The field and the preview keep the spaces; the sidebar name does not show them.
    EXPECT_EQ(edit->text(), QStringLiteral("  Docs "));
    EXPECT_EQ(sheet.preview()->text(), QStringLiteral("Sidebar: Docs"));
    // Return twice sends one request.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !sheet.saving(); }));
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).size(), 1);
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).last().label(), "Docs");
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(RenameConnectionSheetTest, BlankClearsTheLabelAndAFailureStaysUntilTheNextEdit)
{
    RenameKnowledgeConnectionSheet sheet(connections, world.knowledge[0]);
    sheet.show();
    QLineEdit *edit = sheet.field()->edit();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("   "));
    EXPECT_EQ(sheet.preview()->text(), QStringLiteral("Sidebar: Notion acme"));
    runTask(sheet.save());
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).last().label(), "");

    // A connection that left the workspace cannot be labelled.
    v1::Connection gone = world.knowledge[0];
    gone.set_id("gone");
    RenameKnowledgeConnectionSheet failing(connections, gone);
    failing.show();
    runTask(failing.save());
    ASSERT_TRUE(failing.error());
    EXPECT_EQ(*failing.error(), QStringLiteral("This connection is no longer in this workspace."));
    EXPECT_TRUE(failing.isVisible());
    EXPECT_TRUE(failing.field()->invalid());
    QTest::keyClicks(failing.field()->edit(), QStringLiteral("a"));
    EXPECT_FALSE(failing.error());
    EXPECT_FALSE(failing.field()->invalid());

    struct Case {
        v1::Provider provider;
        const char *noun;
    };
    for (const Case &c : {Case{v1::PROVIDER_GITHUB, "organization"}, Case{v1::PROVIDER_GITLAB, "group"},
                          Case{v1::PROVIDER_CONFLUENCE, "site"}, Case{v1::PROVIDER_NOTION, "workspace"},
                          Case{v1::Provider(99), "account"}})
        EXPECT_EQ(RenameKnowledgeConnectionSheet::providerNoun(c.provider), QString::fromLatin1(c.noun));
    // The limit counts characters as seen: a flag of two code points is one.
    const QString flags = QString(40, u'a').replace(0, 1, QStringLiteral("🇧🇷"));
    EXPECT_EQ(RenameKnowledgeConnectionSheet::limited(flags).size(), 32 + 3);
}

TEST_F(RenameConnectionSheetTest, AManagerRenamesFromTheConnectionsCard)
{
    KnowledgeSettingsView page({navigation, account, connections, vaults, pins});
    page.resize(900, 1200);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.sourcesList()->connectionCards().size() == 1; }));
    WorkConnectionCard *card = page.sourcesList()->connectionCards().first();
    QAbstractButton *rename = buttonOf(card, QStringLiteral("Rename…"));
    ASSERT_TRUE(rename);
    rename->click();
    // The saved label rebuilds the list and its cards; the sheet lives over the window until it closes.
    const QPointer<RenameKnowledgeConnectionSheet> sheet = qobject_cast<RenameKnowledgeConnectionSheet *>(card->renameSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // A second click while the sheet is open opens no second one.
    rename->click();
    EXPECT_EQ(card->renameSheet(), sheet);
    sheet->field()->edit()->setText(QStringLiteral("Handbook"));
    QTest::keyClick(sheet->field()->edit(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).isEmpty(); }));
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).last().label(), "Handbook");
    ASSERT_TRUE(eventually([&] { return !sheet; }));

    // A member who may not manage sees no rename.
    world.canManage = false;
    runTask(connections.refreshKnowledge());
    ASSERT_TRUE(eventually([&] { return page.sourcesList()->connectionCards().size() == 1; }));
    card = page.sourcesList()->connectionCards().first();
    EXPECT_FALSE(buttonOf(card, QStringLiteral("Rename…")));
    EXPECT_TRUE(buttonOf(card, QStringLiteral("Browse Pages")));
}

// A card too narrow for all its buttons in one row puts those that manage the connection under those
// that use it, rather than widen the page past its window; where there is room they share one row.
TEST_F(RenameConnectionSheetTest, AManagersButtonsGoUnderTheOthersOnANarrowCard)
{
    KnowledgeSettingsView page({navigation, account, connections, vaults, pins});
    page.resize(900, 1200);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.sourcesList()->connectionCards().size() == 1; }));
    const auto settled = [&] {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        return page.sourcesList()->connectionCards().value(0);
    };
    const WorkConnectionCard *card = settled();
    ASSERT_TRUE(card && buttonOf(card, QStringLiteral("Rename…")));
    int oneRow = 0;
    for (const QAbstractButton *button : card->findChildren<QAbstractButton *>())
        if (standing(button))
            oneRow += button->sizeHint().width();
    EXPECT_LT(card->minimumSizeHint().width(), oneRow) << "the card asks for all its buttons in one row";
    for (const int width : {900, oneRow}) {
        SCOPED_TRACE(width);
        page.resize(width, 1200);
        card = settled();
        ASSERT_TRUE(card);
        const QAbstractButton *browse = buttonOf(card, QStringLiteral("Browse Pages"));
        const QAbstractButton *disconnect = buttonOf(card, QStringLiteral("Disconnect…"));
        ASSERT_TRUE(browse && disconnect);
        for (const QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
            if (!standing(button))
                continue;
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            EXPECT_LE(button->mapTo(card, QPoint(button->width(), 0)).x(), card->width()) << button->text().toStdString();
        }
        const int browseY = browse->mapTo(card, QPoint(0, 0)).y();
        const int disconnectY = disconnect->mapTo(card, QPoint(0, 0)).y();
        if (width == 900)
            EXPECT_EQ(disconnectY, browseY) << "one row where there is room";
        else
            EXPECT_GT(disconnectY, browseY + browse->height() - 1) << "under the others";
    }
}
