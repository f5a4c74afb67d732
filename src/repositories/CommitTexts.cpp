/*
 * Turns a commit and its parsed diff into display strings, without keeping any state. title() and
 * body() split the message at the first line feed, so neither repeats the other's part. subtitle()
 * joins the author, the relative date and the short SHA, and the last two functions label the
 * changed files.
 */
#include "repositories/CommitTexts.h"

#include "review/widgets/ReviewTexts.h"

#include <QStringList>
#include <QTimeZone>

namespace {

// Spaces of every kind and tabs, but not line breaks.
bool isBlankNotBreak(QChar c)
{
    // QChar::isSpace() is true for line breaks too, so they are ruled out first.
    return c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && (c.isSpace() || c == u'\t');
}

QString withoutBlanks(QString text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankNotBreak(text[start]))
        ++start;
    while (end > start && isBlankNotBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace CommitTexts {

QString title(const mirelo::v1::Commit &commit)
{
    const QString message = QString::fromStdString(commit.message());
    const QString first = withoutBlanks(message.section(u'\n', 0, 0));
    // A first line of blanks alone counts as empty too, so a message such as "  \nText" gets the
    // SHA title while body() still returns "Text".
    if (!first.isEmpty())
        return first;
    return QStringLiteral("Commit ") + QString::fromStdString(commit.sha()).left(7);
}

QString subtitle(const mirelo::v1::Commit &commit, const QDateTime &now)
{
    QStringList parts;
    parts.append(QString::fromStdString(commit.author()));
    if (commit.has_authored_at()) {
        const google::protobuf::Timestamp &at = commit.authored_at();
        // The timestamp comes as seconds and nanoseconds: 2 s and 500,000,000 ns become 2000 + 500
        // = 2500 ms. What is below a millisecond is dropped.
        parts.append(relativeDatePhrase(
            QDateTime::fromMSecsSinceEpoch(at.seconds() * 1000 + at.nanos() / 1'000'000, QTimeZone::utc()), now));
    }
    parts.append(QString::fromStdString(commit.sha()).left(7));
    // An empty author would otherwise leave a separator at the start.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString body(const mirelo::v1::Commit &commit)
{
    const QString message = QString::fromStdString(commit.message());
    const qsizetype feed = message.indexOf(u'\n');
    if (feed < 0)
        return {};
    // "Fix\n\nWhy" has its feed at 3, so this takes "\nWhy" and trims it to "Why".
    return message.mid(feed + 1).trimmed();
}

QString displayPath(const ParsedFileDiff &file)
{
    if (file.oldPath && file.newPath && *file.oldPath != *file.newPath)
        return QString::fromUtf8(*file.oldPath) + QStringLiteral(" \u2192 ") + QString::fromUtf8(*file.newPath);
    return QString::fromUtf8(file.path());
}

QString changedCount(qsizetype files)
{
    if (files == 0)
        return QStringLiteral("No file changed");
    return QStringLiteral("%1 %2 changed").arg(files).arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

} // namespace CommitTexts
