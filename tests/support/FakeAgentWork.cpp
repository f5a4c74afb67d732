#include "support/FakeAgentWork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

namespace {

constexpr int gitLimitMs = 60'000;

struct Listed {
    QString name;
    QString repository;
    QString worktree;
};

// The "- name: …" lines after the line "Repositories:", up to the next empty line.
QStringList listedLines(const QString &prompt)
{
    QStringList found;
    bool inside = false;
    for (const QString &line : prompt.split(QLatin1Char('\n'))) {
        if (line == QLatin1StringView("Repositories:")) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        if (!line.startsWith(QLatin1StringView("- ")))
            break;
        found.append(line.mid(2));
    }
    return found;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

struct Git {
    QStringList &commands;

    // Standard output when git succeeds; its error otherwise.
    std::optional<QString> run(const QStringList &arguments, QString *error = nullptr)
    {
        commands.append(QStringLiteral("$ git ") + arguments.join(QLatin1Char(' ')));
        QProcess git;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        git.setProcessEnvironment(environment);
        git.start(QStringLiteral("git"), arguments);
        const bool ended = git.waitForFinished(gitLimitMs);
        if (!ended || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
            if (error)
                *error = QString::fromUtf8(git.readAllStandardError()).trimmed();
            return std::nullopt;
        }
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    }
    bool exists(const QString &repository, const QString &reference)
    {
        return run({QStringLiteral("-C"), repository, QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                    QStringLiteral("--quiet"), QStringLiteral("--end-of-options"), reference + QStringLiteral("^{commit}")})
            .has_value();
    }
};

FakeAgentWork::Work choose(const QString &prompt)
{
    QJsonArray paths;
    QStringList reasons;
    for (const QString &line : listedLines(prompt)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            continue;
        paths.append(line.mid(colon + 2));
        reasons.append(QStringLiteral("- ") + line.left(colon) + QStringLiteral(": the ticket's change lands in its code."));
    }
    return {{}, QStringLiteral("I read the ticket and the repositories.\n") + reasons.join(QLatin1Char('\n')) + QLatin1Char('\n')
                    + compact({{QStringLiteral("repositories"), paths}})};
}

FakeAgentWork::Work create(const QString &prompt)
{
    FakeAgentWork::Work work;
    Git git{work.commands};
    const qsizetype open = prompt.indexOf(QLatin1Char('`'));
    const qsizetype close = prompt.indexOf(QLatin1Char('`'), open + 1);
    const QString branch = prompt.mid(open + 1, close - open - 1);
    QJsonArray reported;
    QStringList lines;
    for (const QString &line : listedLines(prompt)) {
        static const QString repositoryMark = QStringLiteral(": repository ");
        static const QString worktreeMark = QStringLiteral(", worktree folder ");
        const qsizetype repositoryAt = line.indexOf(repositoryMark);
        const qsizetype worktreeAt = line.lastIndexOf(worktreeMark);
        if (repositoryAt <= 0 || worktreeAt < repositoryAt)
            continue;
        const Listed listed{line.left(repositoryAt), line.mid(repositoryAt + repositoryMark.size(), worktreeAt - repositoryAt - repositoryMark.size()),
                            line.mid(worktreeAt + worktreeMark.size())};
        const std::optional<QString> worktrees =
            git.run({QStringLiteral("-C"), listed.repository, QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")});
        if (worktrees && worktrees->split(QLatin1Char('\n')).contains(QStringLiteral("branch refs/heads/") + branch)) {
            lines.append(listed.name + QStringLiteral(": ") + branch + QStringLiteral(" is checked out already"));
            continue;
        }
        QString base = git.run({QStringLiteral("-C"), listed.repository, QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                                QStringLiteral("origin/HEAD")})
                           .value_or(QString());
        if (base.isEmpty() || base == QLatin1StringView("origin/HEAD"))
            base = git.exists(listed.repository, QStringLiteral("main")) ? QStringLiteral("main") : QStringLiteral("master");
        QStringList add{QStringLiteral("-C"), listed.repository, QStringLiteral("worktree"), QStringLiteral("add")};
        if (git.exists(listed.repository, QStringLiteral("refs/heads/") + branch)
            || git.exists(listed.repository, QStringLiteral("refs/remotes/origin/") + branch))
            add << listed.worktree << branch;
        else
            add << QStringLiteral("--no-track") << QStringLiteral("-b") << branch << listed.worktree << base;
        QString error;
        if (!git.run(add, &error)) {
            lines.append(listed.name + QStringLiteral(": ") + error);
            continue;
        }
        lines.append(listed.name + QStringLiteral(": ") + listed.worktree);
        reported.append(QJsonObject{{QStringLiteral("repository"), listed.repository}, {QStringLiteral("base"), base}});
    }
    work.answer = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + compact({{QStringLiteral("worktrees"), reported}});
    return work;
}

} // namespace

namespace FakeAgentWork {

Work answer(const QString &prompt)
{
    if (prompt.contains(QLatin1StringView("Then choose the repositories that need a change for the ticket.")))
        return choose(prompt);
    if (prompt.startsWith(QLatin1StringView("Create the Git branch `")))
        return create(prompt);
    return {{}, QStringLiteral("The stand-in agent read the prompt and has nothing to change.")};
}

} // namespace FakeAgentWork
