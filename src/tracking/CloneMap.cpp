/*
 * Links local clones to server repositories by a shared key. build keys each folder's short label
 * by originKey, while matchKey brings a server record to the same lower-case host and path form,
 * so the two must change together.
 */
#include "tracking/CloneMap.h"

#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "git/LocalRepository.h"

#include <QDir>
#include <QUrl>

namespace CloneMap {

// git@host:Team/App.git becomes host/team/app, as does the https form. The longer ssh prefix is
// tried before the plain one, which would leave git@ in the key.
QString originKey(const QString &origin)
{
    QString key = origin;
    if (key.startsWith(QLatin1StringView("git@"))) {
        key = key.mid(4);
        key.replace(QLatin1Char(':'), QLatin1Char('/'));
    }
    // Each prefix is tested against what the previous ones left.
    for (const QLatin1StringView prefix : {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                           QLatin1StringView("ssh://git@"), QLatin1StringView("ssh://")}) {
        if (key.startsWith(prefix))
            key = key.mid(prefix.size());
    }
    if (key.endsWith(QLatin1StringView(".git")))
        key.chop(4);
    return key.toLower();
}

QString matchKey(const mirelo::v1::Repository &repository)
{
    // Code hosts keep addresses and names far shorter; a server's absurd one is not parsed and
    // lower-cased again at every paint of its row.
    constexpr size_t longestKept = 2048;
    if (repository.url().size() > longestKept)
        return {};
    const QUrl url(QString::fromStdString(repository.url()), QUrl::StrictMode);
    // A text without a host, such as a bare path, falls through to the full name.
    if (url.isValid() && !url.host().isEmpty())
        return (url.host(QUrl::FullyEncoded) + url.path(QUrl::FullyEncoded)).toLower();
    if (repository.full_name().size() > longestKept)
        return {};
    return QString::fromStdString(repository.full_name()).toLower();
}

QString shownPath(const QString &path)
{
    const QString shown = Paths::abbreviatedPath(path);
    if (shown.size() < 33)
        return shown;
    // Past 32 characters only the last two folders stay, so a long path ending in work/app becomes
    // …/work/app.
    QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    while (parts.size() > 2)
        parts.removeFirst();
    return QStringLiteral("…/") + parts.join(QLatin1Char('/'));
}

QCoro::Task<QHash<QString, QString>> build(QStringList folders)
{
    QHash<QString, QString> clones;
    for (const QString &folder : folders) {
        if (!PathBytes::exists(PathText::encoded(folder)))
            continue;
        const auto opened = co_await LocalRepository::open(PathText::encoded(folder));
        if (!opened || !opened->second.origin)
            continue;
        // Two clones of one origin share a key, so the later folder replaces the earlier.
        clones.insert(originKey(*opened->second.origin), shownPath(folder));
    }
    co_return clones;
}

} // namespace CloneMap
