#include "git/LocalExcludes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace LocalExcludes {

std::expected<void, QString> add(const QString &commonGitFolder, const QString &heading, const QStringList &patterns)
{
    const QDir info(QDir(commonGitFolder).filePath(QStringLiteral("info")));
    const QString path = info.filePath(QStringLiteral("exclude"));
    QByteArray contents;
    if (QFile existing(path); existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return std::unexpected(QStringLiteral("Mirelo cannot read %1: %2").arg(path, existing.errorString()));
        contents = existing.readAll();
    }
    // Compared line by line as git reads them: a pattern ends at its line end.
    const QList<QByteArray> lines = contents.split('\n');
    QByteArray missing;
    for (const QString &pattern : patterns) {
        const QByteArray line = QFile::encodeName(pattern);
        if (!lines.contains(line) && !missing.split('\n').contains(line))
            missing += line + '\n';
    }
    if (missing.isEmpty())
        return {};
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    contents += "# " + heading.toUtf8() + '\n' + missing;
    QSaveFile file(path);
    if (!QDir().mkpath(info.path()) || !file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()
        || !file.commit())
        return std::unexpected(QStringLiteral("Mirelo cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace LocalExcludes
