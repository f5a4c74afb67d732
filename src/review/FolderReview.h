// The state behind the page that starts a review from a local folder: the repository, read each time
// the page appears, the base, head and title with their first values and the remembered choice, the
// preview of the change and the references already merged into the base. Everything changes on the main thread;
// git runs through LocalRepository, and a run that a newer choice replaced writes nothing.
#pragma once

#include "core/Async.h"
#include "git/LocalRepository.h"
#include "review/FolderComparison.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// One entry of the reference search: what a pick writes, what the row shows, and its group.
struct RefOption {
    QString value;
    QString name;
    QString section;

    bool operator==(const RefOption &) const = default;
};

// "Branches", "Remote branches", "Tags", then a "Commit" entry when the trimmed query is 4 to 40
// hexadecimal digits. A name that two references share is written by its full name, so the tag v1
// never stands in for the branch v1.
QList<RefOption> refOptions(const QList<GitRef> &refs, const QSet<QString> &hidden, const QString &query);

// The files of a preview that the classifier can take: never below 0.
int analysableFiles(const ChangePreview &preview);

class FolderReview : public QObject
{
    Q_OBJECT
public:
    // `recall` answers the folder's remembered choice when the repository has been read; every
    // preview run, every typed title and every open hands the choice to `remembered`.
    FolderReview(QByteArray folder, std::function<std::optional<FolderComparison>()> recall,
                 QObject *parent = nullptr);
    ~FolderReview() override;

    const QByteArray &folder() const { return m_folder; }
    const std::optional<RepositoryInfo> &info() const { return m_info; }
    const std::optional<LocalRepository> &repository() const { return m_repository; }
    const std::optional<GitError> &error() const { return m_error; }
    bool reading() const { return !m_info && !m_error; }

    const QString &base() const { return m_base; }
    const QString &head() const { return m_head; }
    const QString &title() const { return m_title; }
    // Each computes the preview again when the text changes; the base also its merged references.
    void setBase(QString base);
    void setHead(QString head);
    // The title alone starts nothing; it is remembered with the rest of the choice.
    void setTitle(QString title);

    const std::optional<ChangePreview> &preview() const { return m_preview; }
    bool loadingPreview() const { return m_loadingPreview; }
    // The first 7 characters of the commit each side resolves to; none while unknown or unresolved.
    const std::optional<QString> &baseSHA() const { return m_baseSHA; }
    const std::optional<QString> &headSHA() const { return m_headSHA; }
    const QSet<QString> &mergedIntoBase() const { return m_mergedIntoBase; }

    bool opening() const { return m_opening; }
    // Whether the open buttons are on.
    bool canOpen() const;
    // The short form of the origin remote, else the folder's parent with "~" for the home folder.
    QString subtitle() const;

    // Reads the repository (again); a read still running is replaced.
    void load();
    // The page went out of view: a read still running writes nothing.
    void stopReading();
    // "Try Again" after git was missing.
    void retry();

    // The local review of the current choice, built away from this object: it runs to its end
    // even when the page goes, and `opening` is on meanwhile. None when the repository is unknown.
    std::optional<QCoro::Task<std::expected<Review, GitError>>> buildReview();

Q_SIGNALS:
    // The repository was read or failed to be.
    void repositoryChanged();
    void choiceChanged();
    // The preview, its loading flag or a short SHA.
    void previewChanged();
    void mergedChanged();
    void openingChanged();
    void remembered(const FolderComparison &choice);

private:
    QCoro::Task<> read(quint64 generation);
    QCoro::Task<> refreshPreview(quint64 generation);
    QCoro::Task<> refreshMerged(quint64 generation);
    void startPreview();
    void startMerged();
    void setOpening(bool opening);

    QByteArray m_folder;
    std::function<std::optional<FolderComparison>()> m_recall;
    // Stops the git of every run when the page goes.
    CancellationToken m_cancel;

    std::optional<RepositoryInfo> m_info;
    std::optional<LocalRepository> m_repository;
    std::optional<GitError> m_error;
    QString m_base;
    QString m_head;
    QString m_title;
    std::optional<ChangePreview> m_preview;
    bool m_loadingPreview = false;
    std::optional<QString> m_baseSHA;
    std::optional<QString> m_headSHA;
    QSet<QString> m_mergedIntoBase;
    bool m_opening = false;

    // A run writes only while its generation is the current one.
    quint64 m_readGeneration = 0;
    quint64 m_previewGeneration = 0;
    quint64 m_mergedGeneration = 0;
};
