/*
 * Lets the user pick a pull request of a tracked repository, see what would be sent, and start or
 * open its review. m_chosen decides the view: without it the sheet lists, with it the sheet
 * previews. Methods change the state members and then call render(), which rebuilds the visible
 * part from them. loadList(), choose() and start() are coroutines that wait on the store; after a
 * wait they test a guarded pointer, and the first two also test whether their answer is still
 * wanted, before they touch the sheet.
 */
#include "navigation/PullRequestSheet.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/PullRequestsStore.h"
#include "navigation/PullRequestTexts.h"
#include "shell/AppNavigation.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace v1 = mirelo::v1;

namespace {

// The whole row takes the click.
class PullRequestRowButton : public QAbstractButton
{
public:
    explicit PullRequestRowButton(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    // The row is as large as the labels in its layout ask for; without a layout the hint is an
    // invalid size, which means no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses, so this must exist. It draws nothing
    // because the labels in the row draw themselves.
    void paintEvent(QPaintEvent *) override {}
};

QWidget *centredInPullRequestSheet(QWidget *content)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->addStretch();
    column->addWidget(content, 0, Qt::AlignCenter);
    column->addStretch();
    return holder;
}

// The path takes all spare width and is shortened in the middle, so the leading folders and the
// file name stay readable while the detail keeps its own width.
QWidget *previewFileRow(const v1::PreviewFile &file, const QString &detail)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *path = new ElidedLabel(QString::fromStdString(file.path()), MireloFont::mono(12), &ChromeColors<QColor>::ink,
                                 Qt::ElideMiddle);
    path->setObjectName(QStringLiteral("previewFilePath"));
    line->addWidget(path, 1);
    auto *shown = new ThemedLabel(detail, MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
    shown->setObjectName(QStringLiteral("previewFileDetail"));
    line->addWidget(shown);
    return row;
}

} // namespace

PullRequestSheet::PullRequestSheet(AppNavigation &navigation, QPointer<ConnectionsStore> connections,
                                   OpenReview openReview, PullRequestChoice choice, QWidget *parent)
    : Sheet(640, parent)
    , m_navigation(navigation)
    , m_connections(std::move(connections))
    , m_openReview(std::move(openReview))
    , m_choice(std::move(choice))
    , m_content(new QStackedWidget)
    , m_emptyState(new QWidget)
    , m_listing(new QWidget)
    , m_picker(new QComboBox)
    , m_listHolder(new QVBoxLayout)
    , m_previewHolder(new QVBoxLayout)
{
    setObjectName(QStringLiteral("pullRequestSheet"));
    auto *title = new ThemedLabel(QStringLiteral("New Review from Pull Request"), MireloFont::ui(16, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, true);
    title->setObjectName(QStringLiteral("sheetTitle"));
    stack()->addWidget(title);

    auto *emptyColumn = new QVBoxLayout(m_emptyState);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new ThemedLabel(QStringLiteral("No tracked repository"), MireloFont::ui(14, QFont::DemiBold),
                                           &ChromeColors<QColor>::ink, false),
                           0, Qt::AlignHCenter);
    auto *hint = new ThemedLabel(QStringLiteral("Track a repository that your linked account can read. Its open pull "
                                                "requests then appear here."),
                                 MireloFont::ui(13), &ChromeColors<QColor>::ink2, true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFixedWidth(400);
    // Centred by stretches rather than an alignment, which would give the wrapped text one line's height.
    auto *hintRow = new QHBoxLayout;
    hintRow->addStretch();
    hintRow->addWidget(hint);
    hintRow->addStretch();
    emptyColumn->addLayout(hintRow);
    emptyColumn->addStretch();

    auto *listColumn = new QVBoxLayout(m_listing);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_picker->setObjectName(QStringLiteral("repositoryPicker"));
    m_picker->setAccessibleName(QStringLiteral("Repository"));
    m_picker->setFixedWidth(340);
    header->addWidget(m_picker);
    header->addStretch();
    auto *filter = new SheetField(QStringLiteral("Filter"));
    filter->setObjectName(QStringLiteral("pullRequestFilter"));
    filter->setFixedWidth(200);
    header->addWidget(filter);
    listColumn->addLayout(header);
    listColumn->addLayout(m_listHolder, 1);

    // The chooser must be added to m_content first and the preview panel second: render() switches
    // by the indexes 0 and 1 and casts the widget at 0 to a QStackedWidget.
    auto *chooser = new QStackedWidget;
    chooser->setObjectName(QStringLiteral("chooser"));
    chooser->addWidget(m_emptyState);
    chooser->addWidget(m_listing);
    m_content->addWidget(chooser);
    auto *previewPanel = new QWidget;
    m_previewHolder->setContentsMargins(0, 0, 0, 0);
    previewPanel->setLayout(m_previewHolder);
    m_content->addWidget(previewPanel);
    // The sheet sizes itself to its column; a content area of fixed height keeps it about 560 high
    // whether it lists, waits or previews.
    m_content->setFixedHeight(430);
    stack()->addWidget(m_content, 1);

    auto *footer = addButtonRow();
    m_errorLabel = new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::danger, true);
    m_errorLabel->setObjectName(QStringLiteral("pullRequestError"));
    m_errorLabel->setMaximumHeight(m_errorLabel->fontMetrics().lineSpacing() * 2);
    footer->insertWidget(0, m_errorLabel, 1);
    // The error takes the room the buttons leave, not half of it.
    footer->setStretch(1, 0);
    m_back = new StyledButton(QStringLiteral("Back"), ButtonKind::secondary);
    footer->addWidget(m_back);
    m_cancel = addCancelButton(footer, QStringLiteral("Cancel"));
    m_start = addDefaultButton(footer, QStringLiteral("Start Review"));

    connect(m_back, &QAbstractButton::clicked, this, &PullRequestSheet::back);
    connect(m_cancel, &QAbstractButton::clicked, this, &PullRequestSheet::reject);
    // One button does both jobs, and the preview at the time of the click decides which. A preview
    // that names an existing review opens it; otherwise start() runs, which returns by itself when
    // there is no preview.
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_preview && !m_preview->existing_review_id().empty())
            openExisting();
        else
            start();
    });
    connect(filter->edit(), &QLineEdit::textChanged, this, &PullRequestSheet::setFilter);
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so render() can
    // set the index without coming back here. The index fits repositories() because fillPicker()
    // adds its entries in that same order; the bounds test covers a list that has become shorter.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const std::vector<v1::TrackedRepository> offered = repositories();
        if (index >= 0 && size_t(index) < offered.size())
            selectRepository(PullRequestTexts::keyOf(offered[size_t(index)].repository()));
    });
    if (m_connections) {
        connect(m_connections, &ConnectionsStore::trackedChanged, this, &PullRequestSheet::followTracked);
        connect(&m_connections->pullRequestsStore(), &PullRequestsStore::pullRequestsChanged, this, &PullRequestSheet::render);
    }

    // The count is stored before any tracked change can arrive, so that followTracked() has
    // something to compare with.
    m_repositoryCount = repositories().size();
    fillPicker();
    // A repository given by the caller wins over the first readable one.
    m_repository = m_choice.repository ? m_choice.repository : PullRequestTexts::firstRepository(repositories());
    render();
    // Opened for a given pull request, the sheet goes straight to its preview and loads no list.
    if (m_choice.pullRequest)
        choose(*m_choice.pullRequest);
    else
        loadList();
}

// Returns a new vector on each call, so code that needs iterators or indexes has to hold one
// result, as render() does. Without a connections store the list is empty.
std::vector<v1::TrackedRepository> PullRequestSheet::repositories() const
{
    if (!m_connections)
        return {};
    return PullRequestTexts::readableRepositories(m_connections->tracked());
}

// Selects a repository by itself only when the number of readable ones has changed and none is
// selected yet. Going from 0 to 1 with no selection takes the first; going from 2 to 3 with one
// selected just draws again.
void PullRequestSheet::followTracked()
{
    fillPicker();
    const size_t count = repositories().size();
    const bool countChanged = count != m_repositoryCount;
    m_repositoryCount = count;
    // A selected repository is never replaced.
    if (countChanged && !m_repository)
        selectRepository(PullRequestTexts::firstRepository(repositories()));
    else
        render();
}

void PullRequestSheet::fillPicker()
{
    // Clearing and refilling moves the combo box's current index, as the first item added to an
    // empty one becomes current. The signals are held back meanwhile, and the index means nothing
    // until render() sets it from m_repository.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    for (const v1::TrackedRepository &tracked : repositories()) {
        const v1::Repository &repository = tracked.repository();
        m_picker->addItem(QString::fromStdString(repository.full_name()) + QStringLiteral(" · ")
                              + ConnectionLabels::provider(repository.provider()),
                          QString::fromStdString(repository.id()));
    }
}

void PullRequestSheet::selectRepository(std::optional<RepoKey> repository)
{
    // Picking the current repository again does not reload its list.
    if (repository == m_repository)
        return;
    m_repository = std::move(repository);
    m_loadFailed = false;
    render();
    loadList();
}

void PullRequestSheet::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    render();
}

QCoro::Task<> PullRequestSheet::loadList()
{
    // Nothing is loaded while a pull request is chosen, so back() has to clear m_chosen before it
    // calls this.
    if (!m_repository || !m_connections || m_chosen)
        co_return;
    const QPointer<PullRequestSheet> alive(this);
    // Each load takes a number, and only the latest may report. If repository A loads as 1 and the
    // user switches to B, which loads as 2, a late failure of A finds 1 against 2 and is dropped.
    const quint64 load = ++m_listLoads;
    // After an earlier failure the list area is blank; clearing the flag and drawing again brings
    // the spinner back for the new attempt.
    if (std::exchange(m_loadFailed, false))
        render();
    auto loading = m_connections->pullRequestsStore().loadPullRequests(*m_repository);
    const auto loaded = co_await std::move(loading);
    // A success needs no work here, since the store's pullRequestsChanged signal is connected to
    // render(). Only a failure goes on.
    if (!alive || load != m_listLoads || loaded)
        co_return;
    m_error = loaded.error().message;
    m_loadFailed = true;
    render();
}

// The pull request is taken by value, so the coroutine owns its copy across the wait, whatever
// happens to the row or the caller it came from. m_note is left as it is, because start() sets it
// just before calling this and wants it shown with the new preview.
QCoro::Task<> PullRequestSheet::choose(v1::PullRequest pullRequest)
{
    const QPointer<PullRequestSheet> alive(this);
    m_chosen = pullRequest;
    m_preview.reset();
    m_error.reset();
    m_loadFailed = false;
    // A list load still under way no longer reports to the preview.
    ++m_listLoads;
    render();
    if (!m_connections)
        co_return;
    auto previewing = m_connections->pullRequestsStore().previewPullRequestReview(pullRequest);
    auto previewed = co_await std::move(previewing);
    // During the wait the user may have gone back or chosen another pull request, and an answer
    // for the earlier one must not fill the preview of the later one.
    if (!alive || !m_chosen || !PullRequestTexts::samePullRequest(*m_chosen, pullRequest))
        co_return;
    if (previewed) {
        m_preview = std::move(*previewed);
    } else {
        m_error = previewed.error().message;
        // With the flag set, previewColumn() leaves the area blank; without it the spinner would
        // go on turning under the error.
        m_loadFailed = true;
    }
    render();
}

QCoro::Task<> PullRequestSheet::start()
{
    // The busy test stops a second click from creating a second review while the first request is
    // out.
    if (!m_chosen || !m_preview || m_busy || !m_connections)
        co_return;
    // The start is not tied to the sheet: closed meanwhile, the review still opens.
    const QPointer<PullRequestSheet> alive(this);
    // The callback and the pull request are copied to locals because the sheet and its members may
    // be gone when the store answers.
    const OpenReview openReview = m_openReview;
    const v1::PullRequest pullRequest = *m_chosen;
    m_busy = true;
    render();
    // Always the head the user saw: a head that moved since is refused, not reviewed unseen.
    const QString expectedHead = QString::fromStdString(m_preview->head_sha());
    auto creating = m_connections->pullRequestsStore().createReviewFromPullRequest(pullRequest, expectedHead);
    const auto created = co_await std::move(creating);
    if (created) {
        // The sheet closes before the review opens, and the opening itself uses only the local
        // copy of the callback.
        if (alive)
            alive->dismiss();
        if (openReview) {
            auto opening = openReview(*created);
            co_await std::move(opening);
        }
        // The pointer is tested again, since the closed sheet may have been deleted while the
        // review was opening.
        if (alive) {
            alive->m_busy = false;
            alive->render();
        }
        co_return;
    }
    if (!alive)
        co_return;
    // A moved head leads to a fresh preview, so the user sees the new state before starting again.
    // The note is set first, as choose() draws it along with the result. m_busy stays set
    // throughout, and the last lines clear it and enable the button.
    if (created.error().reason == QStringLiteral("head_moved")) {
        m_note = PullRequestTexts::headMovedNote(pullRequest.provider());
        auto choosing = choose(pullRequest);
        co_await std::move(choosing);
        if (!alive)
            co_return;
    } else {
        m_error = created.error().message;
    }
    m_busy = false;
    render();
}

void PullRequestSheet::openExisting()
{
    if (!m_preview)
        return;
    // The id and the callback are copied before dismiss(), and after it no member is used, so the
    // sheet may go away at that point.
    const QString review = QString::fromStdString(m_preview->existing_review_id());
    const OpenReview openReview = m_openReview;
    dismiss();
    if (openReview)
        openReview(review);
}

// Clears everything that belonged to the preview, including the note about a moved head, which
// would otherwise appear with the next pull request chosen.
void PullRequestSheet::back()
{
    m_chosen.reset();
    m_preview.reset();
    m_note.reset();
    m_error.reset();
    m_loadFailed = false;
    render();
    loadList();
}

void PullRequestSheet::dismiss()
{
    m_navigation.setPullRequestChoice(std::nullopt);
    done(QDialog::Accepted);
}

// QDialog itself calls reject() for the Escape key, so overriding it clears the navigation's
// choice on that way out as well as on Cancel. dismiss() does the same for the accepted end.
void PullRequestSheet::reject()
{
    m_navigation.setPullRequestChoice(std::nullopt);
    done(QDialog::Rejected);
}

// Draws the whole sheet from the state members and changes none of that state, so it can be called
// after any change and more than once in a row.
void PullRequestSheet::render()
{
    const auto replaceIn = [](QVBoxLayout *holder, QWidget *content) {
        while (QLayoutItem *item = holder->takeAt(0)) {
            // A row may be the sender of the click that got here, so it goes later; hidden now, it is
            // already out of the sheet.
            if (QWidget *old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            // An item taken out of a layout belongs to the caller, and deleting it does not delete
            // its widget, so the two are disposed of separately.
            delete item;
        }
        holder->addWidget(content, 1);
        content->show();
    };
    if (!m_chosen) {
        m_content->setCurrentIndex(0);
        auto *chooser = static_cast<QStackedWidget *>(m_content->widget(0));
        chooser->setCurrentWidget(repositories().empty() ? m_emptyState : m_listing);
        const std::vector<v1::TrackedRepository> offered = repositories();
        const auto selected = std::ranges::find_if(offered, [this](const v1::TrackedRepository &tracked) {
            return m_repository && PullRequestTexts::keyOf(tracked.repository()) == *m_repository;
        });
        // A repository that is selected but no longer offered gives -1, which leaves the picker
        // without a current entry. Otherwise the position in the list is the index, so the third
        // one offered gives 2.
        m_picker->setCurrentIndex(selected == offered.end() ? -1 : int(selected - offered.begin()));
        replaceIn(m_listHolder, listArea());
    } else {
        m_content->setCurrentIndex(1);
        replaceIn(m_previewHolder, previewColumn());
    }

    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // A sheet opened directly for a pull request has no list to go back to.
    m_back->setVisible(m_chosen && !m_choice.pullRequest);
    const bool previewing = m_chosen && m_preview;
    const bool existing = previewing && !m_preview->existing_review_id().empty();
    m_start->setVisible(previewing);
    m_start->setText(existing ? QStringLiteral("Open Review")
                              : m_busy ? QStringLiteral("Starting…") : QStringLiteral("Start Review"));
    // Opening an existing review creates nothing, so it stays possible while busy; starting a new
    // one does not.
    m_start->setEnabled(existing || !m_busy);
    setKeyButtons(previewing ? m_start : nullptr, m_cancel);
}

// Returns a new widget on each call, and render() puts it in place of the old one. No entry in the
// store means the list has not arrived: a spinner, or a blank area once the load has failed. An
// entry without rows means it arrived and there is nothing to show.
QWidget *PullRequestSheet::listArea()
{
    if (!m_repository || !m_connections)
        return new QWidget;
    const auto entry = m_connections->pullRequestsStore().pullRequests().constFind(*m_repository);
    if (entry == m_connections->pullRequestsStore().pullRequests().constEnd())
        return m_loadFailed ? new QWidget : centredInPullRequestSheet(new BusySpinner);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    for (const v1::PullRequest &pullRequest : *entry) {
        // The filter works on the rows already loaded, so typing sends no request.
        if (PullRequestTexts::matches(pullRequest, m_filter))
            column->addWidget(pullRequestRow(pullRequest));
    }
    if (column->isEmpty()) {
        // The container has no parent yet, so nothing else would delete it when the text takes its
        // place.
        delete rows;
        auto *empty = new ThemedLabel(PullRequestTexts::emptyList(m_repository->provider, m_filter), MireloFont::ui(13),
                                      &ChromeColors<QColor>::ink2, false);
        empty->setObjectName(QStringLiteral("noPullRequests"));
        return centredInPullRequestSheet(empty);
    }
    // The stretch keeps a few rows together at the top instead of spreading them over the height.
    column->addStretch();
    return plainScrollArea(rows);
}

QWidget *PullRequestSheet::pullRequestRow(const v1::PullRequest &pullRequest)
{
    auto *row = new PullRequestRowButton;
    row->setObjectName(QStringLiteral("pullRequestRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(new ThemedLabel(QStringLiteral("#%1").arg(pullRequest.number()), MireloFont::mono(12),
                                     &ChromeColors<QColor>::muted, false));
    // The code host's title and branch names, of any size, on one line each.
    auto *title = new ElidedLabel(QString::fromStdString(pullRequest.title()), MireloFont::ui(13, QFont::DemiBold),
                                  &ChromeColors<QColor>::ink, Qt::ElideRight);
    title->setObjectName(QStringLiteral("pullRequestTitle"));
    first->addWidget(title);
    if (pullRequest.draft())
        first->addWidget(new Chip(QStringLiteral("Draft"), [] { return currentChrome().chips.context; }, false));
    first->addStretch();
    column->addLayout(first);
    auto *branches = new ElidedLabel(PullRequestTexts::branchLine(pullRequest), MireloFont::mono(11, QFont::Medium),
                                     &ChromeColors<QColor>::muted, Qt::ElideRight);
    branches->setObjectName(QStringLiteral("pullRequestBranches"));
    column->addWidget(branches);
    // The row holds its own copy of the pull request, so a click chooses what the row shows even
    // if the store's list has changed since.
    connect(row, &QAbstractButton::clicked, this, [this, pullRequest] { choose(pullRequest); });
    return row;
}

// Called by render() only while a pull request is chosen, which it needs: the provider's name is
// read from m_chosen without a test.
QWidget *PullRequestSheet::previewColumn() const
{
    if (!m_preview)
        return m_loadFailed ? new QWidget : centredInPullRequestSheet(new BusySpinner);
    const v1::PreviewPullRequestReviewResponse &preview = *m_preview;
    const QString host = ConnectionLabels::provider(m_chosen->provider());
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    // The code host's title, repository and branch names, of any size.
    QWidget *title = BoundedText::wrapped(QString::fromStdString(preview.title()), MireloFont::ui(14, QFont::DemiBold),
                                          &ChromeColors<QColor>::ink, body);
    title->setObjectName(QStringLiteral("previewTitle"));
    column->addWidget(title);
    QWidget *headline = BoundedText::wrapped(PullRequestTexts::headline(preview), MireloFont::mono(11, QFont::Medium),
                                             &ChromeColors<QColor>::muted, body);
    headline->setObjectName(QStringLiteral("previewHeadline"));
    column->addWidget(headline);
    if (m_note) {
        auto *note = new NoteBox(*m_note);
        note->setObjectName(QStringLiteral("headMovedNote"));
        column->addWidget(note);
    }
    // Splits the files into two lists, each in the order of the response, so that the counts in
    // the headings match the rows below them.
    std::vector<v1::PreviewFile> sent;
    std::vector<v1::PreviewFile> notSent;
    for (const v1::PreviewFile &file : preview.files())
        (PullRequestTexts::isSent(file) ? sent : notSent).push_back(file);
    // One file reads "1 changed file", while 0 or 3 read "files". The host's name is filled in
    // last, so nothing in it can be taken for a placeholder of a later arg().
    column->addWidget(new SectionLabel(QStringLiteral("Mirelo reads %1 changed %2 from %3")
                                           .arg(sent.size())
                                           .arg(sent.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                                           .arg(host)));
    for (const v1::PreviewFile &file : sent)
        column->addWidget(previewFileRow(file, PullRequestTexts::sentDetail(file)));
    // With no file held back, the heading is left out too.
    if (!notSent.empty()) {
        column->addWidget(new SectionLabel(QStringLiteral("%1 not sent, and fully visible").arg(notSent.size())));
        for (const v1::PreviewFile &file : notSent)
            column->addWidget(previewFileRow(file, PullRequestTexts::notSentDetail(file)));
    }
    column->addWidget(new SectionLabel(QStringLiteral("What the classifier receives")));
    column->addWidget(new ThemedLabel(
        QStringLiteral("Mirelo's server reads the changed files from ") + host
            + QStringLiteral(" with your own account, ")
            + PullRequestTexts::byteCount(preview.total_bytes())
            + QStringLiteral(" in all, and sends parts of them to an external service, the classifier, for analysis. "
                             "For each block, the classifier receives the enclosing function in both versions, the "
                             "imports it uses, and the types and constants it references."),
        MireloFont::ui(13), &ChromeColors<QColor>::ink, true));
    column->addWidget(new ThemedLabel(
        QStringLiteral("Mirelo keeps the classifications, not the code: the code is read from ") + host
            + QStringLiteral(" again each time you open the review. One exception is the code of a block that a "
                             "reviewer corrects. Mirelo deletes both after one year."),
        MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    // The same test on the existing review's id picks this note, the button's text in render() and
    // the action of its click, so the three have to change together.
    if (!preview.existing_review_id().empty()) {
        auto *existing = new NoteBox(QStringLiteral(
            "This workspace already has a review of this head. Mirelo opens it instead of analyzing again."));
        existing->setObjectName(QStringLiteral("existingReviewNote"));
        column->addWidget(existing);
    }
    column->addStretch();
    QScrollArea *scroll = plainScrollArea(body);
    // With the bar always shown, the width left for the text does not depend on whether the column
    // is taller than the area.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return scroll;
}

#include "moc_PullRequestSheet.cpp"
