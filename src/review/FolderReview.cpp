/*
 * Holds the base, head and title chosen for one folder and runs the git reads for them as
 * coroutines. A load reads the repository, fills in the choice, then starts a preview run and a
 * merged run; a new base starts both again, a new head only the preview. Reads, previews and
 * merges have a counter each, which decides whether a resumed coroutine may still write its
 * result. Building a review works from copies instead and reports back through a callback.
 */
#include "review/FolderReview.h"

#include "core/Blanks.h"
#include "core/PathBytes.h"
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace {

std::optional<QString> shortSHA(const std::expected<QString, GitError> &resolved)
{
    // A failed resolve becomes no value, and that keeps canOpen() false.
    if (!resolved)
        return std::nullopt;
    return resolved->left(7);
}

// The run whose answers are wanted is the latest one; anything older lost its place. The counter is
// read only once the review is known to be alive: after an await it may be gone.
bool current(const QPointer<FolderReview> &self, quint64 FolderReview::*generation, quint64 started)
{
    // The member pointer lets reads, previews and merges share this test, each with its own
    // counter. A run started as 3 is stale once the counter stands at 4.
    return self && (*self).*generation == started;
}

// Everything comes by value because the coroutine frame keeps its parameters: references to the
// object's members would dangle if the object went during the await.
QCoro::Task<std::expected<Review, GitError>> building(QPointer<FolderReview> self, LocalRepository repository,
                                                      QString base, QString head, QString title, RepositoryInfo info,
                                                      std::function<void(bool)> setOpening)
{
    auto review = co_await repository.review(ChosenRevision::typed(base), ChosenRevision::typed(head), title, info);
    // Reached on failure as well; the error travels in the returned value.
    if (self)
        setOpening(false);
    co_return review;
}

} // namespace

QList<RefOption> refOptions(const QList<GitRef> &refs, const QSet<QString> &hidden, const QString &query)
{
    // Counted over all kinds and hidden references too. With a branch v1 and a tag v1 the count is
    // 2, so the visible one is written in full even when the other is filtered out.
    QHash<QString, int> sharing;
    for (const GitRef &ref : refs)
        ++sharing[ref.name];
    const QString search = trimmedOfSpacesAndTabs(query);

    struct Group {
        GitRef::Kind kind;
        QString heading;
    };
    // The order here is the order of the sections; within one, the references keep the order of
    // refs.
    const Group groups[] = {
        {GitRef::Kind::branch, QStringLiteral("Branches")},
        {GitRef::Kind::remote, QStringLiteral("Remote branches")},
        {GitRef::Kind::tag, QStringLiteral("Tags")},
    };
    QList<RefOption> options;
    for (const Group &group : groups) {
        for (const GitRef &ref : refs) {
            if (ref.kind != group.kind || hidden.contains(ref.fullName))
                continue;
            if (!search.isEmpty() && !ref.name.contains(search, Qt::CaseInsensitive))
                continue;
            options.append({sharing.value(ref.name) > 1 ? ref.fullName : ref.name, ref.name, group.heading});
        }
    }
    // The anchors take in the whole text, so "abc" is too short and "beef" passes. A branch named
    // beef is still listed, with the commit entry after it.
    static const QRegularExpression commit(QStringLiteral("\\A[0-9a-fA-F]{4,40}\\z"));
    if (commit.match(search).hasMatch())
        options.append({search, search, QStringLiteral("Commit")});
    return options;
}

int analysableFiles(const ChangePreview &preview)
{
    // With 10 changed files, 2 too large, 1 binary, 3 unsupported and none over the limit, 4 are
    // left. Exclusions that add up to more than the changed files give 0.
    const qsizetype left = preview.changedFiles - preview.tooLarge.size() - preview.binary.size()
                           - preview.unsupported.size() - preview.overFileLimit;
    return int(std::max<qsizetype>(0, left));
}

FolderReview::FolderReview(QByteArray folder, std::function<std::optional<FolderComparison>()> recall,
                           QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_recall(std::move(recall))
{
}

FolderReview::~FolderReview()
{
    // The preview and merged runs carry this token in their repository copies.
    m_cancel.cancel();
}

void FolderReview::load()
{
    read(++m_readGeneration);
}

void FolderReview::stopReading()
{
    // Advancing the counter without starting a run leaves a suspended read with an outdated
    // number. Preview and merged runs have their own counters and go on.
    ++m_readGeneration;
}

void FolderReview::retry()
{
    if (!m_error)
        return;
    // The error goes before the signal, so that listeners no longer find it; while no repository
    // facts are known, reading() is then true.
    m_error.reset();
    emit repositoryChanged();
    load();
}

QCoro::Task<> FolderReview::read(quint64 generation)
{
    // Taken before the first await, since the object may be destroyed while the coroutine is
    // suspended.
    QPointer<FolderReview> self(this);
    auto opened = co_await LocalRepository::open(m_folder);
    if (!current(self, &FolderReview::m_readGeneration, generation) || m_cancel.isCancelled())
        co_return;
    if (!opened) {
        m_error = opened.error();
        emit repositoryChanged();
        co_return;
    }
    // The repository, its facts and the first choice arrive together: the page never shows one
    // without the others.
    m_repository = opened->first;
    m_info = opened->second;
    m_error.reset();
    // An empty recall function counts as nothing remembered. A remembered choice replaces all
    // three texts, on a repeated load too.
    if (const std::optional<FolderComparison> remembered = m_recall ? m_recall() : std::nullopt) {
        m_base = remembered->base;
        m_head = remembered->head;
        m_title = remembered->title;
    } else {
        m_base = m_info->defaultBase;
        // A detached checkout has no branch to review; the first local branch stands in.
        if (m_info->currentBranch == QLatin1String("HEAD"))
            m_head = m_info->branches.isEmpty() ? QString() : m_info->branches.first();
        else
            m_head = m_info->currentBranch;
        // A title that is already there survives the defaults.
        if (m_title.isEmpty())
            m_title = m_head;
    }
    emit repositoryChanged();
    emit choiceChanged();
    // Both runs take their texts from the members as they start, so the choice must be complete by
    // now.
    startPreview();
    startMerged();
}

void FolderReview::setBase(QString base)
{
    if (base == m_base)
        return;
    m_base = std::move(base);
    emit choiceChanged();
    startPreview();
    startMerged();
}

void FolderReview::setHead(QString head)
{
    if (head == m_head)
        return;
    m_head = std::move(head);
    emit choiceChanged();
    // The merged set depends on the base alone, so a new head leaves it as it is.
    startPreview();
}

void FolderReview::setTitle(QString title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    emit choiceChanged();
    // The page reads the folder again when it next appears, and takes the choice from memory then.
    if (m_info)
        emit remembered({m_base, m_head, m_title});
}

void FolderReview::startPreview()
{
    // The returned task is dropped: a QCoro task starts at once and continues without its handle.
    refreshPreview(++m_previewGeneration);
}

void FolderReview::startMerged()
{
    refreshMerged(++m_mergedGeneration);
}

QCoro::Task<> FolderReview::refreshPreview(quint64 generation)
{
    if (!m_repository || !m_info || m_base.isEmpty() || m_head.isEmpty())
        co_return;
    // A title that names a reference was a default, not the user's words: it follows the head.
    const bool namesRef = std::ranges::any_of(m_info->refs, [this](const GitRef &ref) { return ref.name == m_title; })
                          || m_info->branches.contains(m_title);
    // With the title "main" and the head changed to "dev", the title becomes "dev"; "Faster
    // startup" would stay unless a reference had that name.
    if (m_title.isEmpty() || namesRef) {
        if (m_title != m_head) {
            m_title = m_head;
            emit choiceChanged();
        }
    }
    // Sent after the title has settled, so what is remembered matches what is shown.
    emit remembered({m_base, m_head, m_title});
    // A run that replaces a loading one finds the flag already on. The replaced run returns
    // without clearing it; that is left to the latest run.
    if (!m_loadingPreview) {
        m_loadingPreview = true;
        emit previewChanged();
    }

    QPointer<FolderReview> self(this);
    // The copies keep the repository and both names the same across the awaits, whatever happens
    // to the members meanwhile.
    LocalRepository repository = *m_repository;
    repository.git.cancellation = m_cancel;
    const QString base = m_base;
    const QString head = m_head;
    // A superseded run's git keeps going; its answers are dropped at each step.
    const auto baseSHA = co_await repository.resolve(base);
    if (!current(self, &FolderReview::m_previewGeneration, generation))
        co_return;
    // Published before the preview is ready, because canOpen() needs both short SHAs but no
    // preview.
    m_baseSHA = shortSHA(baseSHA);
    emit previewChanged();
    const auto headSHA = co_await repository.resolve(head);
    if (!current(self, &FolderReview::m_previewGeneration, generation))
        co_return;
    m_headSHA = shortSHA(headSHA);
    emit previewChanged();
    auto preview = co_await repository.preview(base, head);
    if (!current(self, &FolderReview::m_previewGeneration, generation))
        co_return;
    // A failed preview clears the former one, so figures of another choice don't remain.
    m_preview = preview ? std::optional<ChangePreview>(std::move(*preview)) : std::nullopt;
    m_loadingPreview = false;
    emit previewChanged();
}

QCoro::Task<> FolderReview::refreshMerged(quint64 generation)
{
    if (!m_repository) {
        if (!m_mergedIntoBase.isEmpty()) {
            m_mergedIntoBase.clear();
            emit mergedChanged();
        }
        co_return;
    }
    QPointer<FolderReview> self(this);
    LocalRepository repository = *m_repository;
    repository.git.cancellation = m_cancel;
    const QString base = m_base;
    // An empty or unknown base merges nothing: git refuses it and the set stays empty.
    QSet<QString> names;
    // With an empty base nothing is awaited, so no newer run can have come between and no check is
    // needed.
    if (!base.isEmpty()) {
        auto merged = co_await repository.mergedRefs(base);
        if (!current(self, &FolderReview::m_mergedGeneration, generation))
            co_return;
        if (merged)
            names = std::move(*merged);
    }
    // An unchanged set sends no signal.
    if (names == m_mergedIntoBase)
        co_return;
    m_mergedIntoBase = std::move(names);
    emit mergedChanged();
}

bool FolderReview::canOpen() const
{
    if (m_base == m_head || !m_baseSHA || !m_headSHA || m_opening)
        return false;
    // Only a known preview without changes blocks opening; one that is still loading for the first
    // time or has failed does not.
    if (m_preview && m_preview->changedFiles == 0)
        return false;
    return !trimmedOfSpacesAndTabs(m_title).isEmpty();
}

QString FolderReview::subtitle() const
{
    if (m_info && m_info->origin)
        return RepositoryInfo::remoteLabel(*m_info->origin);
    // cleanPath() drops a trailing slash first; otherwise path() of "/work/app/" would be
    // "/work/app" and not the parent "/work".
    return Paths::abbreviatedPath(QFileInfo(QDir::cleanPath(PathBytes::shown(m_folder))).path());
}

void FolderReview::setOpening(bool opening)
{
    if (opening == m_opening)
        return;
    m_opening = opening;
    emit openingChanged();
}

std::optional<QCoro::Task<std::expected<Review, GitError>>> FolderReview::buildReview()
{
    if (!m_repository || !m_info)
        return std::nullopt;
    emit remembered({m_base, m_head, m_title});
    // Must come before building(), which starts running at once and turns the flag off when it
    // ends.
    setOpening(true);
    // Not the page's cancellation: an open that has started runs to its end.
    QPointer<FolderReview> self(this);
    // The lambda is made here because setOpening() is private and building() is a free function.
    return building(self, *m_repository, m_base, m_head, m_title, *m_info,
                    [self](bool opening) { if (self) self->setOpening(opening); });
}

#include "moc_FolderReview.cpp"
