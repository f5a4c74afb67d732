// The track sheet over a small world of the server's: the tabs and what each shows for its connection,
// the list with its clone matches, tracked marks and group buttons, and the progress stage that tracks
// the choice, stays open when one fails and tries that one again.
#include "connections/ConnectionsFixture.h"
#include "app/AppStore.h"
#include "tracking/views/TrackListModel.h"
#include "tracking/views/TrackProgressView.h"
#include "tracking/views/TrackSheet.h"

#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "core/DirectionControls.h"
#include "tracking/CloneMap.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListRepositories;
using Rpc::ConnectionService::ListTracked;
using Rpc::ConnectionService::SetTracked;

namespace {

using World = FakeConnectionsWorld;

// Collects the texts a user could read under the view. Events are processed first, so that changes
// still queued have reached the labels. isVisibleTo() asks about the widgets between label and
// window, so labels on hidden pages are skipped even if the window itself is not on screen. Text
// painted without a QLabel, such as list rows, is not found here.
QStringList labelsUnder(const QWidget *view)
{
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(view->window()) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QStringList segmentTexts(const TrackSheet &sheet)
{
    QStringList texts;
    for (const QAbstractButton *segment : sheet.picker()->segments())
        texts.append(segment->text());
    return texts;
}

// Owner, full name and web address are built from the same two words, so they name the same
// repository. The provider is fixed to GitHub.
v1::Repository listed(const char *id, const char *owner, const char *name, bool isPrivate = true)
{
    v1::Repository repository = World::repository(v1::PROVIDER_GITHUB, QString::fromLatin1(id));
    repository.set_owner(owner);
    repository.set_full_name(std::string(owner) + "/" + name);
    repository.set_url("https://github.com/" + std::string(owner) + "/" + name);
    repository.set_private_(isPrivate);
    repository.set_language("Go");
    return repository;
}

class TrackSheetTest : public ConnectionsWorldFixture
{
protected:
    // Runs anew for each test, as GoogleTest makes a fresh fixture. The world is filled first and
    // refresh() comes last, since the store learns of the connections through it.
    TrackSheetTest()
    {
        v1::Connection github = World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"));
        github.set_linked_login("ada");
        github.set_manage_url("https://github.com/apps/mirelo/installations/1");
        // GitLab is connected to the workspace but has no linked account, so its tab has nothing
        // to list and a dash for its count.
        world.connections = {github, World::connection(v1::PROVIDER_GITLAB, QStringLiteral("gl"),
                                                       v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
        // Not in display order: the sheet has to sort them. The identifier is the name's first
        // letter, which the tests on sent requests rely on.
        world.repositories = {listed("w", "acme", "widget"), listed("g", "acme", "gadget", false),
                              listed("l", "acme", "ledger"), listed("t", "Zeta", "tool")};
        world.repositories[0].set_tracked(true);
        // A real clone on disk whose remote differs from gadget's address in form and in case: SSH
        // and Acme/Gadget against HTTPS and acme/gadget. The sheet must still match the two.
        GitRepoBuilder::initWithCommit(clone.path());
        GitRepoBuilder::runGit(clone.path(), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                              QStringLiteral("git@github.com:Acme/Gadget.git")});
        refresh();
    }

    // Returns with the listing still on its way, so a test waits with eventually() before it reads
    // the list. The sheet is shown because visibility matters: labels and the rows in view are
    // judged by it. The caller owns the sheet.
    std::unique_ptr<TrackSheet> openSheet(std::optional<TrackOffer> offer = std::nullopt)
    {
        auto sheet = std::make_unique<TrackSheet>(account, store, QStringList{clone.path()}, std::move(offer));
        sheet->show();
        return sheet;
    }

    // The list's row of a repository, by its full name.
    static int rowOf(const TrackListModel &model, const char *fullName)
    {
        // The kind is tested before the repository is read, since a header row is not a
        // repository. A name that is filtered out or not listed gives -1, which is no valid row.
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.entry(row).kind == TrackListModel::Kind::repository && model.entry(row).repository->full_name() == fullName)
                return row;
        }
        return -1;
    }

    ScratchDir clone;
    AppStore app{account, defaults};
};

TEST_F(TrackSheetTest, TheListShowsTheReadableRepositoriesWithTheirClonesAndTrackedMarks)
{
    const qsizetype listedBefore = server.requestsTo(ListRepositories).size();
    auto sheet = openSheet();
    // Two loads end independently, the server's list and the matching of the clones, and the chips
    // below need both.
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB) && sheet->clonesBuilt(); }));
    EXPECT_EQ(sheet->provider(), v1::PROVIDER_GITHUB);
    EXPECT_EQ(segmentTexts(*sheet), (QStringList{QStringLiteral("GitHub  4"), QStringLiteral("GitLab  —"),
                                                 QStringLiteral("Bitbucket  —")}));
    EXPECT_EQ(server.requestsTo(ListRepositories).size(), listedBefore + 1) << "only the linked account is asked";

    TrackListModel &model = *sheet->listModel();
    ASSERT_TRUE(eventually([&] { return model.rowCount() == 6; })) << "two owner headers and four rows";
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("Zeta")) << "upper case first";
    // This reference and widget's point into the model's entries, so they are read before the
    // filter further down changes the rows.
    const TrackListModel::Entry &gadget = model.entry(rowOf(model, "acme/gadget"));
    EXPECT_EQ(model.chips(gadget), (QStringList{QStringLiteral("Public"), QStringLiteral("Matches ") + CloneMap::shownPath(clone.path())}));
    const TrackListModel::Entry &widget = model.entry(rowOf(model, "acme/widget"));
    EXPECT_EQ(model.chips(widget), (QStringList{QStringLiteral("Private"), QStringLiteral("Tracked")}));
    EXPECT_EQ(model.pullRequestLine(widget), QStringLiteral("No open pull requests"));
    // A tracked row is checked but disabled, so the tick cannot be taken away here.
    EXPECT_FALSE(model.flags(model.index(rowOf(model, "acme/widget"))) & Qt::ItemIsEnabled) << "a tracked box stays on";
    EXPECT_EQ(model.data(model.index(rowOf(model, "acme/widget")), Qt::CheckStateRole), Qt::Checked);
    EXPECT_TRUE(labelsUnder(sheet.get()).contains(
        QStringLiteral("Mirelo lists only the repositories that both the Mirelo app and your account @ada can read. An "
                       "organization owner chooses the app's repositories at GitHub.")));

    // The acme group: the tracked widget is not counted, so two can be ticked.
    const qsizetype acme = gadget.group;
    EXPECT_EQ(model.groupButton(acme), QStringLiteral("Select All 2"));
    model.pressGroupButton(acme);
    EXPECT_EQ(model.groupButton(acme), QStringLiteral("Clear All"));
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("2 selected across all providers. You can change this at any time."));
    EXPECT_EQ(sheet->trackButton()->text(), QStringLiteral("Track 2 Repositories"));
    model.toggle(rowOf(model, "Zeta/tool"));
    model.toggle(rowOf(model, "acme/widget"));
    EXPECT_EQ(sheet->selected().size(), 3) << "the tracked one does not toggle";

    // The filter hides; what it hides stays ticked.
    sheet->setFilter(QStringLiteral("GADGET"));
    // The acme header and gadget. Zeta's header goes with its last row.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(sheet->selected().size(), 3);
    sheet->setFilter(QStringLiteral("nothing like it"));
    EXPECT_TRUE(labelsUnder(sheet.get()).contains(QStringLiteral("No repository matches the filter.")));
    sheet->setFilter({});
    sheet->resize(720, 620);
    savePicture(sheet.get(), QStringLiteral("track-sheet-choosing"));
}

TEST_F(TrackSheetTest, EachTabSaysWhatItsConnectionLacks)
{
    // This connection exists but is not connected, which reads differently from the provider
    // having no connection at all, the case further down.
    world.connections.push_back(World::connection(v1::PROVIDER_BITBUCKET, QStringLiteral("bb"),
                                                  v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED));
    refresh();
    auto sheet = openSheet();
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB); }));
    sheet->setProvider(v1::PROVIDER_GITLAB);
    EXPECT_TRUE(labelsUnder(sheet->listArea()).contains(QStringLiteral("Link your GitLab account")));
    sheet->setProvider(v1::PROVIDER_BITBUCKET);
    EXPECT_TRUE(labelsUnder(sheet->listArea()).contains(QStringLiteral("Bitbucket is not connected to Acme")));
    // Removes the Bitbucket connection pushed above. The open tab has to change through refresh()
    // alone, as setProvider() is not called again.
    world.connections.pop_back();
    refresh();
    EXPECT_TRUE(labelsUnder(sheet->listArea()).contains(QStringLiteral("Bitbucket is not available")));
    EXPECT_TRUE(labelsUnder(sheet->listArea()).contains(QStringLiteral("This Mirelo server has no Bitbucket configuration.")));

    // A failed list shows why, and Try Again asks once more.
    server.fail(ListRepositories, {QStringLiteral("unavailable"), QStringLiteral("GitHub did not answer."), {}, 503});
    // A new sheet, because the first already holds GitHub's list and would not have to ask. The
    // error is set before it opens, so its first request fails.
    auto failing = openSheet();
    ASSERT_TRUE(eventually([&] { return failing->errors().contains(v1::PROVIDER_GITHUB); }));
    EXPECT_TRUE(labelsUnder(failing->listArea()).contains(QStringLiteral("GitHub did not answer.")));
    EXPECT_EQ(segmentTexts(*failing).first(), QStringLiteral("GitHub  —"));
    // Takes the error away and answers with an empty response. The retry therefore succeeds with a
    // list of nothing, and the sheet shows the sentence for an empty list and no error.
    server.respond(ListRepositories, {});
    auto *banner = failing->listArea()->findChild<ErrorBanner *>();
    ASSERT_NE(banner, nullptr);
    banner->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return failing->lists().contains(v1::PROVIDER_GITHUB); }));
    EXPECT_TRUE(labelsUnder(failing->listArea()).contains(
        QStringLiteral("Your GitHub account can read no repository through this connection.")));
}

// Linking an account while the sheet is open lists that provider's repositories, and only those.
TEST_F(TrackSheetTest, AnAccountLinkedWhileOpenIsListedWithoutReloadingTheOthers)
{
    auto sheet = openSheet();
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB); }));
    const qsizetype before = server.requestsTo(ListRepositories).size();
    // Index 1 is the GitLab connection of the constructor. The change reaches the sheet through
    // the store when refresh() has run.
    world.connections[1].set_link_state(v1::LINK_STATE_LINKED);
    world.repositories.push_back(World::repository(v1::PROVIDER_GITLAB, QStringLiteral("tool")));
    refresh();
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITLAB); }));
    EXPECT_EQ(segmentTexts(*sheet).mid(0, 2), (QStringList{QStringLiteral("GitHub  4"), QStringLiteral("GitLab  1")}));
    std::vector<v1::Provider> asked;
    for (const v1::ListRepositoriesRequest &request : server.requestsTo(ListRepositories).mid(before))
        asked.push_back(request.provider());
    EXPECT_EQ(asked, std::vector<v1::Provider>{v1::PROVIDER_GITLAB});
    EXPECT_EQ(sheet->provider(), v1::PROVIDER_GITHUB) << "the tab stays";
}

TEST_F(TrackSheetTest, AnOfferFixesTheProviderAndListsOnlyTheOfferedRepositories)
{
    auto sheet = openSheet(TrackOffer{v1::PROVIDER_GITHUB, {QStringLiteral("l"), QStringLiteral("gone")}});
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB); }));
    EXPECT_FALSE(sheet->picker()->isEnabled());
    // One header and one row. Entry 0 is the header, so the repository is entry 1.
    EXPECT_EQ(sheet->listModel()->rowCount(), 2);
    EXPECT_EQ(sheet->listModel()->entry(1).repository->full_name(), "acme/ledger");
}

// A long list asks for the pull requests of the rows in view only, and for the others as they scroll in.
TEST_F(TrackSheetTest, PullRequestsAreAskedForTheRowsInViewOnly)
{
    world.repositories.clear();
    for (int i = 0; i < 40; ++i) {
        // Padding to two digits makes character order equal number order, so repo-00 is the top
        // row and repo-39 the last. Without it repo-10 would sort before repo-2.
        const QByteArray name = QByteArray("repo-") + QByteArray::number(i).rightJustified(2, '0');
        world.repositories.push_back(listed(name.constData(), "acme", name.constData()));
    }
    auto sheet = openSheet();
    ASSERT_TRUE(eventually([&] { return !sheet->askedPullRequests().isEmpty(); }));
    const auto keyOf = [](const char *id) { return RepoKey{v1::PROVIDER_GITHUB, QString::fromLatin1(id)}; };
    // A copy, so the set does not grow with the sheet's when more rows come into view.
    const QSet<RepoKey> first = sheet->askedPullRequests();
    EXPECT_TRUE(first.contains(keyOf("repo-00")));
    EXPECT_FALSE(first.contains(keyOf("repo-39")));
    // A loose bound, because the number of rows in view depends on font and style.
    EXPECT_LT(first.size(), 20);
    ASSERT_TRUE(eventually([&] { return store.pullRequestsStore().pullRequests().size() == first.size(); }));

    sheet->list()->scrollToBottom();
    ASSERT_TRUE(eventually([&] { return sheet->askedPullRequests().contains(keyOf("repo-39")); }));
    EXPECT_LT(sheet->askedPullRequests().size(), 40) << "the rows scrolled past in one jump are not asked";
    ASSERT_TRUE(eventually([&] { return store.pullRequestsStore().pullRequests().size() == sheet->askedPullRequests().size(); }));
    // Compared after the last answer, when no request is outstanding: a row must not be asked
    // twice, even if it comes into view again.
    EXPECT_EQ(qsizetype(server.requestsTo(Rpc::ConnectionService::ListPullRequests).size()), sheet->askedPullRequests().size())
        << "one request per row";
}

// Three chosen, the second refused: all three are sent, then the list is refreshed; the sheet stays
// open saying so, and Try Again sends the second alone, after which the sheet closes itself.
TEST_F(TrackSheetTest, TrackingShowsWhatFailedAndTryAgainSendsOnlyThat)
{
    const QString refusal = QStringLiteral("The Mirelo app cannot read acme/ledger. Ask an owner of acme to give the "
                                           "app access to the repository, then try again.");
    world.refuseTracking.insert(World::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("l")), refusal);
    // The presenter opens the sheet when the store's flow is the Track step and lets go of it when
    // the flow ends. Opening happens within the same call: the sheet is there right after
    // setFlow().
    TrackSheetPresenter presenter(account, store, app, nullptr);
    store.setFlow(FlowSteps::Track{});
    ASSERT_NE(presenter.sheet(), nullptr);
    // The sheet belongs to the presenter, so this pointer and the references taken from it are
    // good until the flow ends; after that the test asks the presenter again.
    TrackSheet *sheet = presenter.sheet();
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB); }));
    TrackListModel &model = *sheet->listModel();
    // Ticked in an order other than the one they are sent in: sending follows the sorted list, not
    // the ticking.
    for (const char *name : {"acme/gadget", "acme/ledger", "Zeta/tool"})
        model.toggle(rowOf(model, name));
    const qsizetype listedBefore = server.requestsTo(ListTracked).size();
    sheet->trackButton()->click();
    ASSERT_NE(sheet->progress(), nullptr);
    TrackProgressView &progress = *sheet->progress();
    ASSERT_TRUE(eventually([&] { return progress.run().isFinished(); }));

    std::vector<std::string> sent;
    for (const v1::SetTrackedRequest &request : server.requestsTo(SetTracked))
        sent.push_back(request.repository_id());
    EXPECT_EQ(sent, (std::vector<std::string>{"t", "g", "l"})) << "Zeta before acme, then by name";
    EXPECT_EQ(server.requestsTo(ListTracked).size(), listedBefore + 1);
    EXPECT_EQ(progress.captionLabel()->text(), QStringLiteral("NOT ALL TRACKED"));
    EXPECT_EQ(progress.titleLabel()->text(), QStringLiteral("2 of 3 repositories tracked"));
    EXPECT_EQ(progress.closeButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(progress.tryAgainButton()->isVisible());
    // The width is set before rows are measured, because it decides how the error wraps.
    sheet->resize(720, 620);
    savePicture(sheet, QStringLiteral("track-sheet-not-all-tracked"));
    // The failed row grows to show two lines of its error, and its tooltip holds all of it.
    QListView *list = progress.list();
    const QModelIndexList ledger = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("acme/ledger"));
    const QModelIndexList gadget = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("acme/gadget"));
    ASSERT_EQ(ledger.size(), 1);
    ASSERT_EQ(gadget.size(), 1);
    EXPECT_EQ(ledger.first().data(Qt::ToolTipRole).toString(), refusal);
    // Compared with a row that has no error, at least 34 pixels for two more lines; a fixed total
    // height would depend on the font.
    EXPECT_GE(list->visualRect(ledger.first()).height(), list->visualRect(gadget.first()).height() + 2 * 17);

    world.refuseTracking.clear();
    progress.tryAgainButton()->click();
    ASSERT_TRUE(eventually([&] { return !store.flow().has_value(); })) << "the sheet closes itself";
    EXPECT_EQ(server.requestsTo(SetTracked).size(), 4);
    EXPECT_EQ(server.requestsTo(SetTracked).back().repository_id(), "l");
    EXPECT_EQ(presenter.sheet(), nullptr);
    // acme/widget was tracked from the start, and the three chosen ones make 4.
    EXPECT_EQ(store.tracked().size(), 4u);
}

TEST(TrackProgressRow, AnErrorTakesAtMostTwoLinesAndTheSecondEndsWhereTheTextIsCut)
{
    const QFont font = MireloFont::ui(12);
    const QString sentence = QStringLiteral("The Mirelo app cannot read acme/ledger.");
    const QString longer = QStringLiteral("The server stopped answering while Mirelo asked it to track the repository; "
                                          "the connection may have been closed by a proxy on the way, so try again in "
                                          "a moment or ask your administrator.");
    EXPECT_EQ(TrackProgressDelegate::errorLines(sentence, font, 600), QStringList{sentence});
    // A line break in the server's text becomes a space, so it does not use up one of the two
    // lines.
    EXPECT_EQ(TrackProgressDelegate::errorLines(QStringLiteral("Line one\nline two"), font, 600),
              QStringList{QStringLiteral("Line one line two")});
    EXPECT_TRUE(TrackProgressDelegate::errorLines(sentence, font, 0).isEmpty());
    EXPECT_TRUE(TrackProgressDelegate::errorLines(QString(), font, 600).isEmpty());

    // 220 pixels are too few for the text, so both lines are used. The first is an unchanged
    // beginning of it, the second ends in an ellipsis, and the ellipsis counts towards the width.
    const QStringList cut = TrackProgressDelegate::errorLines(longer, font, 220);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(longer.startsWith(cut[0]));
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026)));
    for (const QString &line : cut)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 220);
}

TEST_F(TrackSheetTest, SkipAndStopEndTheStepAndTheRefreshStillRuns)
{
    TrackSheetPresenter presenter(account, store, app, nullptr);
    store.setFlow(FlowSteps::Track{});
    ASSERT_NE(presenter.sheet(), nullptr);
    // Return must neither start an empty run nor close the sheet, so flow and progress are both
    // checked.
    QTest::keyClick(presenter.sheet(), Qt::Key_Return);
    EXPECT_TRUE(store.flow().has_value()) << "Return does nothing while nothing is ticked";
    EXPECT_EQ(presenter.sheet()->progress(), nullptr);
    QTest::keyClick(presenter.sheet(), Qt::Key_Escape);
    EXPECT_FALSE(store.flow().has_value()) << "Escape is Skip for Now";
    EXPECT_EQ(presenter.sheet(), nullptr);

    store.setFlow(FlowSteps::Track{});
    TrackSheet *sheet = presenter.sheet();
    ASSERT_TRUE(eventually([&] { return sheet->lists().contains(v1::PROVIDER_GITHUB); }));
    TrackListModel &model = *sheet->listModel();
    for (const char *name : {"acme/gadget", "acme/ledger"})
        model.toggle(rowOf(model, name));
    const qsizetype listedBefore = server.requestsTo(ListTracked).size();
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_NE(sheet->progress(), nullptr) << "Return is Track";
    // Checked before the click, because the same button reads Done once a run has finished with a
    // failure, and clicking it then would stop nothing.
    ASSERT_EQ(sheet->progress()->closeButton()->text(), QStringLiteral("Stop"));
    // Stop ends the flow at once. The call in flight and the refresh after it run on without the
    // sheet, which is why the requests are awaited on the server's side.
    sheet->progress()->closeButton()->click();
    EXPECT_FALSE(store.flow().has_value());
    ASSERT_TRUE(eventually([&] { return server.requestsTo(ListTracked).size() == listedBefore + 1; }));
    EXPECT_EQ(server.requestsTo(SetTracked).size(), 1) << "no row starts after Stop";
}

} // namespace

// A server's names of any size, and with direction controls that would draw them in another order:
// the rows show and read only what a line can show, each control as a visible mark.
TEST(TrackListRows, ShowBoundedNamesWithTheirDirectionControlsMarked)
{
    // Over four million characters with a marked end: the row has to show both start and end, so
    // the cut lies in the middle.
    const std::string huge = "acme/" + std::string(4 * 1024 * 1024, 'x') + "-end";
    // U+202E makes the text after it run from right to left, so unmarked this name would be drawn
    // as acme/exe.png.
    const std::string reversed = "acme/\u202Egnp.exe";
    const QString owner = QStringLiteral("acme\u2066") + QString(1024 * 1024, u'o');
    std::vector<v1::Repository> list{listed("h", "acme", "h"), listed("r", "acme", "r")};
    list[0].set_full_name(huge);
    list[1].set_full_name(reversed);
    list[1].set_language("Go\u200F");
    // The group points to the elements of the vector, which must stay in place and outlive the
    // model's use of them.
    const TrackChoice::Group group{owner, {&list[0], &list[1]}};
    TrackListModel model;
    model.setGroups({group}, {}, {});
    ASSERT_EQ(model.rowCount(), 3);

    const QString shownOwner = model.data(model.index(0), Qt::DisplayRole).toString();
    const QString shownHuge = model.data(model.index(1), Qt::DisplayRole).toString();
    const QString shownReversed = model.data(model.index(2), Qt::DisplayRole).toString();
    for (const QString &shown : {shownOwner, shownHuge, shownReversed}) {
        EXPECT_LE(shown.size(), 2001);
        EXPECT_FALSE(hasDirectionControl(shown)) << shown.first(20).toStdString();
    }
    EXPECT_TRUE(shownOwner.startsWith(QStringLiteral("acme\u21C4o")));
    EXPECT_TRUE(shownHuge.startsWith(QStringLiteral("acme/xxx")));
    EXPECT_TRUE(shownHuge.endsWith(QStringLiteral("xxx-end")));
    // One mark stands in the control's place and the rest of the name is unchanged.
    EXPECT_EQ(shownReversed, QStringLiteral("acme/\u21C4gnp.exe"));
    EXPECT_EQ(model.details(model.entry(2)), QStringLiteral("Go\u21C4"));

    // Each row paints from what it shows.
    TrackListDelegate delegate;
    // Declared before the painter, so the painter is destroyed first; a QPainter must not outlive
    // the image it paints on.
    QImage image(600, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, 60);
    // Nothing is compared here: the loop runs the header and both rows through the delegate, which
    // has to cope with the long names.
    for (int row = 0; row < model.rowCount(); ++row)
        delegate.paint(&painter, option, model.index(row));
}
