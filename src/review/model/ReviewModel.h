#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

namespace mirelo::v1 {
enum JobState : int;
}

// The review data model: plain values describing one code review. Nothing here
// refers to a store, a view or the server.

enum class ChangeCategory { businessBehavior, otherBehavior, mechanicalOnly, mixed, insufficientContext };

QString changeCategoryRawValue(ChangeCategory category);
// How the review pages and the agents name a category: "Business behavior", "Mechanical"...
QString changeCategoryLabel(ChangeCategory category);
std::optional<ChangeCategory> changeCategoryFromRawValue(const QString &raw);

// Raw values follow the server's numbering: low 1, medium 2, high 3.
enum class Confidence { low = 1, medium = 2, high = 3 };

std::optional<Confidence> confidenceFromRawValue(int raw);

enum class Language { typescript, javascript, python, sql, json, other };

Language languageForPath(const QString &path);
bool isAnalyzed(Language language);
QString languageRawValue(Language language);

enum class DiffLineKind { context, added, removed };

struct DiffLine {
    int id = 0;
    DiffLineKind kind = DiffLineKind::context;
    std::optional<int> oldNumber;
    std::optional<int> newNumber;
    QString text;

    bool operator==(const DiffLine &) const = default;
};

struct MoveOrigin {
    QString path;
    qint64 oldLine = 0;

    bool operator==(const MoveOrigin &) const = default;
};

struct Judgment {
    ChangeCategory category = ChangeCategory::insufficientContext;
    double categoryProbability = 0;
    Confidence confidence = Confidence::low;
    double preservesBehaviorProbability = 0;
    bool assisted = false;
    std::optional<QString> modelID;
    std::optional<QString> questionVersion;

    bool operator==(const Judgment &) const = default;
};

struct BlockDetails {
    QString relevance;
    QString kind;
    QString outcomes;
    std::optional<QString> uncertaintyNote;

    bool operator==(const BlockDetails &) const = default;
};

struct Correction {
    ChangeCategory category = ChangeCategory::insufficientContext;
    QString byUserID;
    std::optional<QDateTime> at;

    bool operator==(const Correction &) const = default;
};

struct DisplayCategory {
    struct Category {
        ChangeCategory category;
        bool operator==(const Category &) const = default;
    };
    struct Corrected {
        ChangeCategory category;
        bool operator==(const Corrected &) const = default;
    };
    struct Uncertain {
        bool operator==(const Uncertain &) const = default;
    };
    struct NotClassified {
        bool operator==(const NotClassified &) const = default;
    };

    std::variant<Category, Corrected, Uncertain, NotClassified> value = NotClassified{};

    bool operator==(const DisplayCategory &) const = default;
};

// "Business behavior", "Mixed · corrected", "Uncertain", "Not classified"...
QString displayCategoryLabel(const DisplayCategory &display);

struct VisibilityDecision {
    DisplayCategory display;
    bool collapsible = false;
    QString rule;

    bool operator==(const VisibilityDecision &) const = default;
};

struct NotAnalyzedReason {
    struct TooLarge {
        qint64 bytes = 0;
        bool operator==(const TooLarge &) const = default;
    };
    struct UnsupportedLanguage {
        Language language = Language::other;
        bool operator==(const UnsupportedLanguage &) const = default;
    };
    struct OverLimit {
        QString text;
        bool operator==(const OverLimit &) const = default;
    };
    struct Binary {
        bool operator==(const Binary &) const = default;
    };
    struct AnalysisUnavailable {
        bool operator==(const AnalysisUnavailable &) const = default;
    };

    std::variant<TooLarge, UnsupportedLanguage, OverLimit, Binary, AnalysisUnavailable> value;

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }
    QString label() const;

    bool operator==(const NotAnalyzedReason &) const = default;
};

inline const QString overFileLimitText = QStringLiteral("Over the 200-file limit");
inline const QString overBlockLimitText = QStringLiteral("Over the 300-block limit");

struct Block {
    QString id;
    QString hunkHeader;
    QList<DiffLine> lines;
    QString label;
    std::optional<Judgment> judgment;
    std::optional<BlockDetails> details;
    std::optional<QString> remoteID;
    std::optional<VisibilityDecision> decision;
    int linesWithoutCode = 0;
    std::optional<MoveOrigin> movedFrom;

    // Header, then one prefixed line per diff line, joined by line feeds.
    QString unifiedText() const;
    std::optional<std::pair<int, int>> newLineRange() const;
    std::optional<std::pair<int, int>> oldLineRange() const;
    QString lineRange() const;

    bool operator==(const Block &) const = default;
};

struct FileChange {
    QString path;
    std::optional<QString> oldPath;
    int additions = 0;
    int deletions = 0;
    Language language = Language::other;
    QList<Block> blocks;
    std::optional<NotAnalyzedReason> notAnalyzedReason;
    int omittedLineCount = 0;

    std::optional<QString> renameNote() const;
    QString folder() const;

    bool operator==(const FileChange &) const = default;
};

struct ReviewSource {
    struct LocalFolder {
        QUrl folder;
        bool operator==(const LocalFolder &) const = default;
    };
    struct PullRequest {
        QString provider;
        QString repositoryID;
        qint64 number = 0;
        bool operator==(const PullRequest &) const = default;
    };
    struct Example {
        bool operator==(const Example &) const = default;
    };
    struct LocalElsewhere {
        bool operator==(const LocalElsewhere &) const = default;
    };

    std::variant<LocalFolder, PullRequest, Example, LocalElsewhere> value;

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const ReviewSource &) const = default;
};

struct ClosedSource {
    bool merged = false;
    std::optional<QDateTime> at;

    bool operator==(const ClosedSource &) const = default;
};

struct RevisionInfo {
    QString id;
    QString headSHA;
    QString jobID;
    // As the server sent it; a number the schema does not name is kept.
    mirelo::v1::JobState state{};
    std::optional<QDateTime> createdAt;

    bool operator==(const RevisionInfo &) const = default;
};

struct AnalysisStatus {
    struct Running {
        int done = 0;
        int total = 0;
        bool preparing = false;
        bool operator==(const Running &) const = default;
    };
    struct Partial {
        QString text;
        bool operator==(const Partial &) const = default;
    };
    struct Failed {
        QString text;
        bool operator==(const Failed &) const = default;
    };
    struct Canceled {
        QString text;
        bool operator==(const Canceled &) const = default;
    };
    struct Complete {
        bool operator==(const Complete &) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable &) const = default;
    };

    std::variant<Running, Partial, Failed, Canceled, Complete, Unavailable> value = Unavailable{};

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const AnalysisStatus &) const = default;
};

struct Review {
    QUuid id;
    QString title;
    QString workspace;
    QString repository;
    std::optional<QString> number;
    std::optional<QString> providerName;
    std::optional<QUrl> providerURL;
    QString baseRef;
    QString headRef;
    QString baseSHA;
    QString headSHA;
    std::optional<QDateTime> analyzedAt;
    ReviewSource source;
    AnalysisStatus analysis;
    QList<FileChange> files;
    // The unified diff as git wrote it, UTF-8: what an analysis is sent.
    std::optional<QByteArray> patch;
    std::optional<QString> remoteID;
    std::optional<double> threshold;
    std::optional<QString> policyVersion;
    std::optional<QString> revisionID;
    QList<RevisionInfo> revisions;
    QMap<QString, Correction> corrections;
    std::optional<QString> newRevisionOf;
    std::optional<ClosedSource> closedSource;
    bool sourceUnavailable = false;
    std::optional<QString> workspaceID;
    std::optional<QString> jobID;

    int analyzableFileCount() const;
    QList<FileChange> analyzedFiles() const;
    bool isLocal() const;

    bool operator==(const Review &) const = default;
};
