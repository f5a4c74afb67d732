/*
 * Writes a JSON script and a shell wrapper into m_dir for each program, then reads back what a run
 * recorded there. The wrapper names the script in an environment variable and replaces itself with
 * the fake binary, passing on its arguments. The readers look only in m_dir, so a script with
 * another "record" folder leaves them empty, as does a run that has not written its files yet.
 */
#include "support/FakeClaude.h"

#include <QFile>
#include <QJsonDocument>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray quoted(const QString &text)
{
    QByteArray bytes = QFile::encodeName(text);
    // Closes the quote, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

FakeClaude::FakeClaude() = default;

QString FakeClaude::binary()
{
    return QStringLiteral(MIRELO_FAKE_CLAUDE);
}

QString FakeClaude::filePath(const QString &name) const
{
    return m_dir.filePath(name);
}

QString FakeClaude::program(QJsonObject script)
{
    if (!script.contains(QStringLiteral("record")))
        script.insert(QStringLiteral("record"), m_dir.path());
    ++m_programs;
    const QString scriptPath = filePath(QStringLiteral("script-%1.json").arg(m_programs));
    QFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::WriteOnly))
        return {};
    scriptFile.write(QJsonDocument(script).toJson());
    scriptFile.close();

    const QString programPath = filePath(QStringLiteral("claude-%1").arg(m_programs));
    QFile program(programPath);
    if (!program.open(QIODevice::WriteOnly))
        return {};
    program.write("#!/bin/sh\nMIRELO_FAKE_CLAUDE_SCRIPT=" + quoted(scriptPath) + " exec " + quoted(binary()) + " \"$@\"\n");
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return programPath;
}

QJsonArray FakeClaude::arguments() const
{
    return QJsonDocument::fromJson(readAll(filePath(QStringLiteral("arguments.json")))).array();
}

QJsonObject FakeClaude::environment() const
{
    return QJsonDocument::fromJson(readAll(filePath(QStringLiteral("environment.json")))).object();
}

QList<QByteArray> FakeClaude::input() const
{
    QList<QByteArray> lines = readAll(filePath(QStringLiteral("input.jsonl"))).split('\n');
    // The newline that ends the last recorded line leaves an empty piece after the split.
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    return lines;
}

QByteArray FakeClaude::folder() const
{
    return readAll(filePath(QStringLiteral("folder.txt")));
}
