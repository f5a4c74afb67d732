/*
 * Asks the server to compare the two chosen revisions, adds the diff between their heads and draws
 * the outcome. A picker's choice goes through choose(), which starts load() for a new pair; load()
 * waits for the server and, with a local folder, a second time for git. An older run can end after
 * a newer one, so the run number and the pair decide whether an answer may change the shared
 * members. Those members hold the outcome, and it shows only once render() has run.
 */
#include "review/views/CompareSheet.h"

#include "account/AccountStore.h"
#include "core/PathBytes.h"
#include "git/Git.h"
#include "git/LocalRepository.h"
#include "review/api/ReviewAPI.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/Theming.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

const QString kFewerThanTwo = QStringLiteral(
    "This review has fewer than two analyzed revisions. Analyze a newer head, and compare when that analysis ends.");

QLabel *sideLine(const QString &text, const QFont &font, ChromeRole colour)
{
    return new ThemedLabel(text, font, colour, true);
}

} // namespace

// The pickers and the spinner are created without a parent and get one when the header's layouts
// join top(). The header has to be complete before load() is called, since load() already renders
// before its first wait.
CompareSheet::CompareSheet(Review review, std::optional<QString> with, AccountStore *account, QWidget *parent)
    : ReadingSheet(parent)
    , m_review(std::move(review))
    , m_account(account)
    , m_fromPicker(new QComboBox)
    , m_toPicker(new QComboBox)
    , m_spinner(new BusySpinner)
{
    setObjectName(QStringLiteral("compareSheet"));
    setWindowTitle(QStringLiteral("Compare Revisions"));
    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 22, 24, 12);
    header->setSpacing(10);
    header->addWidget(new ThemedLabel(QStringLiteral("Compare Revisions"), MireloFont::ui(16, QFont::DemiBold),
                                      &ChromeColors<QColor>::ink, false));
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    for (auto [picker, name] : {std::pair{m_fromPicker, QStringLiteral("From")}, std::pair{m_toPicker, QStringLiteral("To")}}) {
        auto *label = new ThemedLabel(name, MireloFont::ui(13), &ChromeColors<QColor>::ink, false);
        label->setBuddy(picker);
        picker->setAccessibleName(name);
        // Label, gap and picker together take 340, so both pairs are equally wide whatever their
        // label: a label of 40 leaves 340 - 40 - 6 = 294 for the picker.
        picker->setFixedWidth(340 - label->sizeHint().width() - 6);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(6);
        pair->addWidget(label);
        pair->addWidget(picker);
        pickers->addLayout(pair);
    }
    m_fromPicker->setObjectName(QStringLiteral("fromPicker"));
    m_toPicker->setObjectName(QStringLiteral("toPicker"));
    pickers->addWidget(m_spinner);
    pickers->addStretch();
    header->addLayout(pickers);
    top()->addLayout(header);
    top()->addWidget(new Rule(Qt::Horizontal));

    // QComboBox emits activated only for a user's choice, so refilling the pickers from code
    // starts no comparison. The item data is the revision's id, put there by fillPickers().
    connect(m_fromPicker, &QComboBox::activated, this,
            [this](int index) { setFrom(m_fromPicker->itemData(index).toString()); });
    connect(m_toPicker, &QComboBox::activated, this, [this](int index) { setTo(m_toPicker->itemData(index).toString()); });

    // The To side depends on the From side, because initialTo() skips the revision that From
    // already shows.
    const QString from = CompareTexts::initialFrom(m_review);
    m_from = from;
    m_to = CompareTexts::initialTo(m_review, with, from);
    fillPickers();
    load();
}

// Stops a git diff still running for this sheet. The server request does not get this token;
// load() drops its answer when it finds the sheet gone.
CompareSheet::~CompareSheet()
{
    m_gone.cancel();
}

void CompareSheet::follow(ReviewSession *session, AccountStore *account, QWidget *window)
{
    // The window is the connection's context, so nothing is opened after it is destroyed. The
    // account is held weakly, as it may go away before the signal comes.
    QObject::connect(session, &ReviewSession::comparingChanged, window,
                     [session, account = QPointer<AccountStore>(account), window] {
                         const std::optional<CompareRequest> &request = session->comparing();
                         // A request that was cleared opens nothing, which also covers the signal
                         // that follows closing the sheet. A sheet already open under the window
                         // keeps its place, so there is one at a time.
                         if (!request || window->findChild<CompareSheet *>())
                             return;
                         auto *sheet = new CompareSheet(session->review(), request->with, account, window);
                         sheet->setAttribute(Qt::WA_DeleteOnClose);
                         QObject::connect(sheet, &QDialog::finished, session,
                                          [session] { session->setComparing(std::nullopt); });
                         sheet->open();
                     });
}

void CompareSheet::setFrom(const QString &id)
{
    choose(id, m_to);
}

void CompareSheet::setTo(const QString &id)
{
    choose(m_from, id);
}

// Takes both ids by value: setFrom() and setTo() pass one of the members that are assigned here.
void CompareSheet::choose(QString from, QString to)
{
    // Compared before the members are overwritten. Choosing the item already shown gives the same
    // key, so the pickers are refilled but no request goes out.
    const bool samePair = CompareTexts::key(from, to) == CompareTexts::key(m_from, m_to);
    m_from = std::move(from);
    m_to = std::move(to);
    fillPickers();
    if (!samePair)
        load();
}

// A run counts only while no later run has started and the chosen pair is still its own. The key
// ignores order, so the server swapping From and To does not make a run stale.
bool CompareSheet::isCurrent(quint64 run, const std::pair<QString, QString> &key) const
{
    return run == m_runs && !m_gone.isCancelled() && CompareTexts::key(m_from, m_to) == key;
}

// Ends a run on the paths that waited for an answer. A stale run renders too, which merely redraws
// the state the newer run has set.
void CompareSheet::finish(quint64 run, const std::pair<QString, QString> &key)
{
    // A run that lost its place leaves the flag to the run that replaced it.
    if (isCurrent(run, key))
        m_loading = false;
    render();
}

QCoro::Task<> CompareSheet::load()
{
    // Raising the counter first makes earlier runs stale, even if this one stops at the check
    // below.
    const quint64 run = ++m_runs;
    const auto key = CompareTexts::key(m_from, m_to);
    // The request needs a review known to the server and two different revisions. An empty id
    // comes from initialFrom() or initialTo() finding no analysed revision to offer.
    if (!m_review.remoteID || m_from.isEmpty() || m_to.isEmpty() || m_from == m_to) {
        m_error = kFewerThanTwo;
        m_loading = false;
        render();
        co_return;
    }
    // Only the error is cleared. An earlier result stays in m_result, so it remains readable
    // beside the spinner until a new one replaces it.
    m_loading = true;
    m_error.reset();
    render();

    // The coroutine can resume after the sheet is deleted. After each wait this pointer is checked
    // before any member is touched, including those isCurrent() reads.
    const QPointer<CompareSheet> alive(this);
    const ReviewAPI api(m_account);
    auto asking = api.compareRevisions(*m_review.remoteID, m_from, m_to);
    auto answered = co_await std::move(asking);
    if (!alive)
        co_return;
    if (!answered) {
        if (isCurrent(run, key))
            m_error = answered.error().message;
        finish(run, key);
        co_return;
    }
    // Without this check a late answer would set the pickers back to a pair the user has already
    // left.
    if (!isCurrent(run, key)) {
        finish(run, key);
        co_return;
    }
    v1::CompareRevisionsResponse response = std::move(*answered);
    // The server may name the two revisions in its own order; the pickers follow it.
    m_from = QString::fromStdString(response.from().revision().id());
    m_to = QString::fromStdString(response.to().revision().id());
    // From here on the run is checked against the pair the server named, since the members now
    // hold those ids.
    const auto shown = CompareTexts::key(m_from, m_to);
    fillPickers();

    if (const auto *local = std::get_if<ReviewSource::LocalFolder>(&m_review.source.value)) {
        const QString older = QString::fromStdString(response.from().revision().head_sha());
        const QString newer = QString::fromStdString(response.to().revision().head_sha());
        // Starts as an error, so a head that is not a hex revision skips git and ends in the error
        // branch below.
        std::expected<CompareDiff, GitError> compared = std::unexpected(GitError::unknownRevision());
        // The heads come from the server: git reads them only as commit names, never as options.
        if (isHexRevision(older) && isHexRevision(newer)) {
            LocalRepository repository = LocalRepository::onFolder(PathBytes::ofLocalUrl(local->folder));
            // Only closing the sheet cancels git. When another pair is chosen meanwhile, the older
            // diff runs to its end and is then ignored by the isCurrent() checks.
            repository.git.cancellation = m_gone;
            auto comparing = repository.compareDiff(older, newer);
            compared = co_await std::move(comparing);
            if (!alive)
                co_return;
        }
        if (!compared) {
            if (isCurrent(run, shown))
                m_error = compared.error().message();
            finish(run, shown);
            co_return;
        }
        // The pair may have changed while git ran, so the check made after the server's answer no
        // longer holds.
        if (isCurrent(run, shown)) {
            // The entries are built before the response is moved into the comparison, because
            // localEntries() reads from it.
            QList<CompareEntry> entries =
                CompareTexts::localEntries(response, ParsedFileDiff::parse(compared->text.toUtf8()));
            m_result = Comparison{std::move(response), std::move(entries), compared->usedMergeBase};
            m_resultShown = false;
        }
    } else if (m_review.source.is<ReviewSource::PullRequest>()) {
        // Nothing has waited since the last isCurrent() check, so this branch and the next need no
        // new one. The entries and the diverged flag are read before the response is moved away.
        QList<CompareEntry> entries = CompareTexts::pullRequestEntries(response);
        const bool diverged = response.diverged();
        m_result = Comparison{std::move(response), std::move(entries), diverged};
        m_resultShown = false;
    } else {
        m_error = QStringLiteral("The code of this review is not on this computer. Choose a clone of ") + m_review.repository
                  + QStringLiteral(" for this review, then compare.");
    }
    finish(run, shown);
}

// Rebuilds both lists from the review and selects m_from and m_to, so it has to follow each change
// of those two.
void CompareSheet::fillPickers()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<RevisionInfo> analysed = CompareTexts::analyzedRevisions(m_review);
    for (auto [picker, chosen] : {std::pair{m_fromPicker, m_from}, std::pair{m_toPicker, m_to}}) {
        const QSignalBlocker quiet(picker);
        picker->clear();
        for (const RevisionInfo &revision : analysed)
            picker->addItem(CompareTexts::revisionLabel(revision, now), revision.id);
        // A choice that is not offered (a revision whose analysis failed) shows no item.
        picker->setCurrentIndex(picker->findData(chosen));
    }
}

// An error goes before a result, and a result before the progress view. After a failed run the
// older result is hidden but kept, and it returns when the next run clears the error.
void CompareSheet::render()
{
    m_spinner->setVisible(m_loading);
    if (m_error) {
        showError(*m_error);
        return;
    }
    if (!m_result) {
        showProgress();
        return;
    }
    // This column was built by an earlier call; showing it again avoids recreating every card
    // whenever the loading state changes.
    if (m_resultShown) {
        showResult();
        return;
    }
    m_resultShown = true;
    const Comparison &comparison = *m_result;
    QVBoxLayout *column = startResult();
    auto *sides = new QHBoxLayout;
    sides->setSpacing(14);
    sides->addWidget(sideCard(QStringLiteral("From"), comparison.response.from()), 1, Qt::AlignTop);
    sides->addWidget(sideCard(QStringLiteral("To"), comparison.response.to()), 1, Qt::AlignTop);
    column->addLayout(sides);
    // For a local folder the flag says that git used the merge base; for a pull request it is the
    // server's own.
    if (comparison.diverged) {
        auto *note = new NoteBox(QStringLiteral("The older head is not in the newer one's history (a force push). The "
                                                "diff shows the newer head's changes since their common commit."));
        note->setObjectName(QStringLiteral("forcePushNote"));
        column->addWidget(note);
    }
    auto *summary = new ThemedLabel(CompareTexts::summary(comparison.files.size()), MireloFont::ui(13, QFont::DemiBold),
                                    &ChromeColors<QColor>::ink, false);
    summary->setObjectName(QStringLiteral("compareSummary"));
    column->addWidget(summary);
    for (const CompareEntry &entry : comparison.files)
        column->addWidget(fileCard(entry));
    column->addStretch();
}

QWidget *CompareSheet::sideCard(const QString &title, const v1::RevisionSide &side) const
{
    auto *card = new ReadingCard;
    card->setObjectName(QStringLiteral("sideCard"));
    card->column()->setSpacing(3);
    const v1::Revision &revision = side.revision();
    auto *first = new QHBoxLayout;
    first->setSpacing(0);
    // The space after the title is the only gap between the two labels, as the row's spacing is 0.
    first->addWidget(new ThemedLabel(title + u' ', MireloFont::ui(13, QFont::DemiBold), &ChromeColors<QColor>::muted, false));
    first->addWidget(new ThemedLabel(CompareTexts::sideRange(revision), MireloFont::mono(12), &ChromeColors<QColor>::ink, false));
    first->addStretch();
    card->column()->addLayout(first);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    card->column()->addWidget(sideLine(CompareTexts::sideState(revision, now), MireloFont::ui(12), &ChromeColors<QColor>::muted));
    card->column()->addWidget(sideLine(CompareTexts::sideCounts(side.summary()), MireloFont::ui(12), &ChromeColors<QColor>::ink));
    card->column()->addWidget(sideLine(CompareTexts::sideVersions(side), MireloFont::ui(12), &ChromeColors<QColor>::ink2));
    return card;
}

QWidget *CompareSheet::fileCard(const CompareEntry &entry) const
{
    auto *card = new ReadingCard;
    card->setObjectName(QStringLiteral("compareFileCard"));
    auto *path = new ThemedLabel(CompareTexts::pathLine(entry.counts), MireloFont::mono(12.5, QFont::Medium),
                                 &ChromeColors<QColor>::ink, true);
    path->setObjectName(QStringLiteral("compareFilePath"));
    card->column()->addWidget(path);
    QLabel *counts = mutedLine(CompareTexts::countsLine(entry.counts));
    counts->setObjectName(QStringLiteral("compareFileCounts"));
    card->column()->addWidget(counts);
    // A pull request file for which the server sent no diff gets a card with only its path and
    // counts. Entries of a local folder always carry a diff.
    if (entry.diff) {
        if (entry.diff->isBinary)
            card->column()->addWidget(mutedLine(QStringLiteral("Binary file")));
        else
            addHunks(card->column(), *entry.diff, QString::fromStdString(entry.counts.path()));
    }
    return card;
}

#include "moc_CompareSheet.cpp"
