#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSharedData>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <initializer_list>
#include <iterator>
#include <memory>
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

enum class DiffLineKind { context, added, removed };

// A diff line's text as UTF-8 bytes, decoded only when it is drawn or searched. A parsed diff's
// lines are ranges of the one buffer git wrote, shared with the review's patch: a change of
// 100,000 files has close to a million lines, and a string of its own for each would take
// several times the memory of the diff itself. A line built from a string owns its bytes.
class DiffText
{
    struct Shared : QSharedData {
        QByteArray bytes;
    };

public:
    // Bytes whose ranges are the texts of many lines: each line holds one pointer to them.
    class Buffer
    {
    public:
        explicit Buffer(const QByteArray &bytes = {}) : m_shared(new Shared) { m_shared->bytes = bytes; }

        // The bytes themselves, for a reader that appends to them, or moves what no line holds yet,
        // while lines of them are made: a line reaches its range through the buffer each time.
        QByteArray &bytes() { return m_shared->bytes; }
        const QByteArray &bytes() const { return m_shared->bytes; }

    private:
        friend class DiffText;
        QExplicitlySharedDataPointer<Shared> m_shared;
    };

    DiffText() = default;
    // Not explicit: lines are written as strings wherever they are not parsed.
    DiffText(const QString &text) : DiffText(Buffer(text.toUtf8()), 0, -1) {}
    // `size` bytes of `buffer` from `offset` (-1: to its end); a range past what an offset here can
    // hold gets bytes of its own.
    DiffText(const Buffer &buffer, qsizetype offset, qsizetype size);

    QByteArrayView bytes() const
    {
        return m_buffer ? QByteArrayView(m_buffer->bytes).sliced(m_offset, m_size) : QByteArrayView();
    }
    // `size` of these bytes from `offset`, in the same buffer.
    DiffText sliced(qsizetype offset, qsizetype size) const
    {
        DiffText part;
        part.m_buffer = m_buffer;
        part.m_offset = m_offset + quint32(offset);
        part.m_size = quint32(size);
        return part;
    }
    // Bytes that are not UTF-8 become U+FFFD, as git's other output does.
    QString toString() const { return QString::fromUtf8(bytes()); }
    // The length of toString(), found without decoding where the text is ASCII, as code mostly is.
    qsizetype length() const;
    // Known without reaching the bytes, which a pass over many lines would each have to fetch.
    qsizetype byteCount() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    friend bool operator==(const DiffText &a, const DiffText &b) { return a.bytes() == b.bytes(); }

private:
    QExplicitlySharedDataPointer<Shared> m_buffer;
    // 32 bits each keep a line at 40 bytes; a diff this process holds is far below 4 GiB.
    quint32 m_offset = 0;
    quint32 m_size = 0;
};

// A file's path as the UTF-8 bytes it was read as, decoded to be shown. The files of a local review
// name theirs as ranges of git's diff, which holds every path anyway: a string of its own for each
// took 80 bytes of every file of a review of 100,000. Bytes that are not UTF-8 stay as they are and
// read as U+FFFD, as git's other output does.
class FilePath
{
public:
    FilePath() = default;
    // Not explicit: the paths of the server, the stored reviews and the agents are strings.
    FilePath(const QString &text) : m_bytes(text) {}
    // The bytes as they are: a range of a diff, or bytes of their own.
    explicit FilePath(DiffText bytes) : m_bytes(std::move(bytes)) {}
    static FilePath ofBytes(const QByteArray &bytes) { return FilePath(DiffText(DiffText::Buffer(bytes), 0, -1)); }

    QString toString() const { return m_bytes.toString(); }
    operator QString() const { return toString(); }
    QByteArrayView bytes() const { return m_bytes.bytes(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // Whether the text shown holds `text`; an ASCII path is searched without decoding it, as a filter
    // does for every file at each key.
    bool contains(QStringView text, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;

    friend bool operator==(const FilePath &a, const FilePath &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const FilePath &a, QStringView b) { return a.readsAs(b); }
    friend bool operator==(const FilePath &a, const QString &b) { return a.readsAs(b); }

private:
    // Without decoding where the path is ASCII, as paths mostly are: views compare many.
    bool readsAs(QStringView text) const;

    DiffText m_bytes;
};
Q_DECLARE_TYPEINFO(FilePath, Q_RELOCATABLE_TYPE);

struct DiffLine {
    int id = 0;
    DiffLineKind kind = DiffLineKind::context;
    std::optional<int> oldNumber;
    std::optional<int> newNumber;
    DiffText text;

    bool operator==(const DiffLine &) const = default;
};
// Neither points into itself, so lists move them as bytes and can shrink in place.
Q_DECLARE_TYPEINFO(DiffText, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(DiffLine, Q_RELOCATABLE_TYPE);

// The lines of one hunk. Those parsed from git's diff stay the hunk's text, a range of the diff,
// and become lines as they are read: a change of 100,000 files has close to a million of them, and
// a list of its own for each hunk would hold more than the diff. Lines built one by one are a list,
// kept out of line: a parsed hunk never has one, and an empty list in place took 24 bytes of each.
// Reading through them is the cheap way; at() reads a hunk's text from its start.
class DiffLines
{
    struct Listed : QSharedData {
        explicit Listed(QList<DiffLine> lines) : lines(std::move(lines)) {}
        QList<DiffLine> lines;
    };

public:
    class const_iterator
    {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = DiffLine;
        using difference_type = qsizetype;
        using reference = DiffLine;

        const_iterator() = default;
        DiffLine operator*() const;
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }

    private:
        friend class DiffLines;
        const_iterator(const DiffLines *lines, qsizetype index);
        void findLine();

        const DiffLines *m_lines = nullptr;
        qsizetype m_index = 0;
        // Within a hunk's text: where the current line starts and ends, and its numbers.
        qsizetype m_start = 0;
        qsizetype m_end = 0;
        int m_oldNumber = 0;
        int m_newNumber = 0;
    };

    DiffLines() = default;
    DiffLines(QList<DiffLine> lines) : m_listed(lines.isEmpty() ? nullptr : new Listed(std::move(lines))) {}
    DiffLines(std::initializer_list<DiffLine> lines) : DiffLines(QList<DiffLine>(lines)) {}
    // A hunk's text from its first line to the end of its last: `count` lines, prefixed with " ",
    // "+" or "-", among which others ("\ No newline at end of file") are passed over. The first
    // is numbered `firstID`, and the hunk starts at `oldStart` and `newStart`.
    static DiffLines ofHunkText(DiffText text, int count, int firstID, int oldStart, int newStart);

    qsizetype size() const { return m_count >= 0 ? m_count : m_listed ? m_listed->lines.size() : 0; }
    bool isEmpty() const { return size() == 0; }
    DiffLine at(qsizetype index) const;
    DiffLine operator[](qsizetype index) const { return at(index); }
    DiffLine first() const { return at(0); }
    DiffLine last() const { return at(size() - 1); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    QList<DiffLine> toList() const;

    // Lines read from a hunk's text become a list of their own first.
    void append(DiffLine line);
    void clear() { *this = DiffLines(); }

    friend bool operator==(const DiffLines &a, const DiffLines &b);

private:
    // Null for no lines, or for lines read from a hunk's text.
    QSharedDataPointer<Listed> m_listed;
    DiffText m_text;
    // -1 for lines held in the list.
    int m_count = -1;
    int m_firstID = 0;
    int m_oldStart = 0;
    int m_newStart = 0;
};
Q_DECLARE_TYPEINFO(DiffLines, Q_RELOCATABLE_TYPE);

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
    // Which limit, not its text: every file of a local review holds a reason, and a string here
    // made each of them 16 bytes larger.
    struct OverLimit {
        enum Limit { files, blocks };
        Limit limit = files;
        QString text() const;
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

// An optional value kept apart from its owner, for large parts that most owners never have: a block
// of a review without analysis is a quarter of its size with its judgment and details out of line.
// Reads like std::optional; a copy copies the value.
template<class T>
class OptionalPart
{
public:
    OptionalPart() = default;
    OptionalPart(std::nullopt_t) {}
    OptionalPart(T value) : m_value(std::make_unique<T>(std::move(value))) {}
    OptionalPart(const std::optional<T> &value) : m_value(value ? std::make_unique<T>(*value) : nullptr) {}
    OptionalPart(const OptionalPart &other) : m_value(other ? std::make_unique<T>(*other) : nullptr) {}
    OptionalPart(OptionalPart &&) noexcept = default;
    OptionalPart &operator=(const OptionalPart &other)
    {
        if (this != &other)
            m_value = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    OptionalPart &operator=(OptionalPart &&) noexcept = default;

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T *operator->() { return m_value.get(); }
    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    void reset() { m_value.reset(); }
    template<class... Args>
    T &emplace(Args &&...args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const OptionalPart &a, const OptionalPart &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OptionalPart &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OptionalPart &a, std::nullopt_t) { return !a; }
    friend bool operator==(const OptionalPart &a, const T &b) { return a && *a == b; }

private:
    std::unique_ptr<T> m_value;
};

// A block's id, "<path>#<index>". The blocks of a diff keep their file's path, shared with the
// file rather than copied, and the index: a review of 100,000 files has as many ids, and a string of
// its own for each took 80 bytes. Any other id is its text. Reads as the QString it stands for.
class BlockID
{
public:
    BlockID() = default;
    // Not explicit: ids from the server and the stored reviews are strings.
    BlockID(const QString &text) : m_text(text) {}
    static BlockID inFile(const FilePath &path, qsizetype index);

    QString toString() const;
    operator QString() const { return toString(); }
    bool isEmpty() const { return m_index < 0 && m_text.isEmpty(); }

    friend bool operator==(const BlockID &a, const BlockID &b);
    // Without building the id's text: views look a block up by id among many.
    friend bool operator==(const BlockID &a, const QString &b);

private:
    // The path, or the whole id when there is no index.
    FilePath m_text;
    qsizetype m_index = -1;
};
Q_DECLARE_TYPEINFO(BlockID, Q_RELOCATABLE_TYPE);

struct Block {
    BlockID id;
    // Both are ranges of git's diff in a parsed review.
    DiffText hunkHeader;
    DiffLines lines;
    DiffText label;
    OptionalPart<Judgment> judgment;
    OptionalPart<BlockDetails> details;
    // Only an analysed block has the server's id: out of line, a review of 100,000 blocks without
    // analysis holds 24 bytes less for each.
    OptionalPart<QString> remoteID;
    OptionalPart<VisibilityDecision> decision;
    int linesWithoutCode = 0;
    OptionalPart<MoveOrigin> movedFrom;

    // Header, then one prefixed line per diff line, joined by line feeds.
    QString unifiedText() const;
    std::optional<std::pair<int, int>> newLineRange() const;
    std::optional<std::pair<int, int>> oldLineRange() const;
    QString lineRange() const;

    bool operator==(const Block &) const = default;
};

struct FileChange {
    FilePath path;
    std::optional<FilePath> oldPath;
    int additions = 0;
    int deletions = 0;
    Language language = Language::other;
    // Beside the language rather than last, where it took a word of its own.
    int omittedLineCount = 0;
    QList<Block> blocks;
    std::optional<NotAnalyzedReason> notAnalyzedReason;

    std::optional<QString> renameNote() const;
    QString folder() const;

    bool operator==(const FileChange &) const = default;
};
// As for lines: a review of 100,000 files grows its list of them as the diff is read, and a list of
// relocatable values grows and shrinks where it lies instead of holding the old and new copies at once.
Q_DECLARE_TYPEINFO(Block, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(FileChange, Q_RELOCATABLE_TYPE);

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
