/*
 * Plays the agent's part in tests by recognising fixed phrases in a prompt and routing it to one
 * of four steps. Choosing repositories and naming base branches only build text from the prompt's
 * list lines, while the change step appends to files and the commit step runs real git in the
 * worktrees. The steps share no state in memory, only what lies on disk, so a commit finds
 * something to take only if a change was written there before it. Answers that carry data end in
 * one line of compact JSON.
 */
#include "support/FakeAgentWork.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QList>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <optional>
#include <utility>

namespace {

// Applies to each git process on its own, so a step that runs several commands over several
// worktrees can take many times as long.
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
        // The heading has to be the whole line; a trailing space or carriage return would keep the
        // list from being found.
        if (line == QLatin1StringView("Repositories:")) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        // Any line without the dash ends the list, so the entries must follow the heading
        // directly.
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

// Whether git knows whom to commit as.
bool hasIdentity()
{
    // Asked once per process and then remembered, so a name configured later in the same run goes
    // unnoticed. A git that can't start or doesn't end in time counts as no identity.
    static const bool known = [] {
        QProcess git;
        git.start(QStringLiteral("git"), {QStringLiteral("var"), QStringLiteral("GIT_COMMITTER_IDENT")});
        return git.waitForFinished(gitLimitMs) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
    }();
    return known;
}

struct Git {
    // Refers to the caller's list, which must outlive this object; commit() passes the list inside
    // the Work it returns, so each command ends up in the result.
    QStringList &commands;

    // Standard output when git succeeds; its error otherwise.
    std::optional<QString> run(const QStringList &arguments, QString *error = nullptr)
    {
        // Recorded before git starts, so failed commands are listed too. Arguments are joined
        // without quoting: a commit message with spaces reads as several words, which suits
        // display but not replay.
        commands.append(QStringLiteral("$ git ") + arguments.join(QLatin1Char(' ')));
        QProcess git;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps git's messages untranslated, since its error text can end up in a note of the
        // answer.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // Someone to commit as on a computer where git has no name configured.
        for (const auto &[name, value] : {std::pair{"GIT_AUTHOR_NAME", "Ada Lovelace"}, std::pair{"GIT_AUTHOR_EMAIL", "ada@example.com"},
                                          std::pair{"GIT_COMMITTER_NAME", "Ada Lovelace"},
                                          std::pair{"GIT_COMMITTER_EMAIL", "ada@example.com"}}) {
            // Each variable is judged separately: one that is already set stays, and the others
            // are filled in only when git has no identity of its own.
            if (!environment.contains(QString::fromLatin1(name)) && !hasIdentity())
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        }
        git.setProcessEnvironment(environment);
        git.start(QStringLiteral("git"), arguments);
        const bool ended = git.waitForFinished(gitLimitMs);
        // Not starting, running out of time, crashing and a nonzero exit code all count as
        // failure. The error may then be empty, because it holds only what git had printed by that
        // point.
        if (!ended || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) {
            if (error)
                *error = QString::fromUtf8(git.readAllStandardError()).trimmed();
            return std::nullopt;
        }
        // Trimming drops the final newline, but also a leading blank: a status of " M a.txt"
        // becomes "M a.txt". Callers may test such output for emptiness but not read it by column.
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
        // Splits at the first colon followed by a space, so a path like C:/src stays whole. "shop:
        // /src/shop" has it at 4, giving the name "shop" and, from 6 on, "/src/shop". A line with
        // no name before the colon is skipped.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            continue;
        paths.append(line.mid(colon + 2));
        reasons.append(QStringLiteral("- ") + line.left(colon) + QStringLiteral(": the ticket's change lands in its code."));
    }
    // With no usable line the JSON is still there, as {"repositories":[]}.
    return {{}, QStringLiteral("I read the ticket and the repositories.\n") + reasons.join(QLatin1Char('\n')) + QLatin1Char('\n')
                    + compact({{QStringLiteral("repositories"), paths}})};
}

// Names each repository's base branch as its instructions give it, or none; Mirelo then makes the worktrees.
FakeAgentWork::Work create(const QString &prompt)
{
    QJsonArray reported;
    QStringList lines;
    for (const QString &line : listedLines(prompt)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            continue;
        lines.append(line.left(colon) + QStringLiteral(": the instructions name no base branch"));
        // The base is an empty string in the JSON, not null.
        reported.append(QJsonObject{{QStringLiteral("repository"), line.mid(colon + 2)}, {QStringLiteral("base"), QString()}});
    }
    return {{}, lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + compact({{QStringLiteral("worktrees"), reported}})};
}

// The "- name: path" lines that follow the prompt's first line, up to the next empty line; a
// " (base …)" after the path is left out.
QList<Listed> worktreeLines(const QString &prompt)
{
    QList<Listed> found;
    const QStringList lines = prompt.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size() && lines.at(i).startsWith(QLatin1StringView("- ")); ++i) {
        const QString line = lines.at(i).mid(2);
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            continue;
        QString path = line.mid(colon + 2);
        // Both tests must hold, so a path that merely contains " (base " is kept. "/w/shop (base
        // main)" has it at 7 and becomes "/w/shop".
        if (const qsizetype base = path.lastIndexOf(QStringLiteral(" (base ")); base > 0 && path.endsWith(QLatin1Char(')')))
            path.truncate(base);
        found.append({line.left(colon), QString(), path});
    }
    return found;
}

// The prompt from the last line that begins with `opening`; empty when none does.
QString fromLine(const QString &prompt, const QString &opening)
{
    // The search below needs a newline before the opening, so it can't see one at the very start
    // of the prompt.
    if (prompt.startsWith(opening))
        return prompt;
    // The newline ties the match to the start of a line, and taking the last match passes over the
    // same words in a brief that comes earlier. The added 1 skips the newline itself.
    const qsizetype at = prompt.lastIndexOf(QLatin1Char('\n') + opening);
    return at < 0 ? QString() : prompt.mid(at + 1);
}

// The ticket key after the prompt's opening words.
QString keyAfter(const QString &prompt, const QString &opening)
{
    // Uses only the opening's length, so the prompt must begin with it. "Implement AB-1 in its
    // worktrees:" gives "AB-1"; with no space left, the whole rest is returned.
    const QString rest = prompt.mid(opening.size());
    return rest.left(rest.indexOf(QLatin1Char(' ')));
}

// Writes the ticket's change into each worktree: a line in CHANGES.md, which the commit then takes.
FakeAgentWork::Work change(const QString &prompt, const QString &key, const QString &what)
{
    QStringList done;
    for (const Listed &worktree : worktreeLines(prompt)) {
        QFile file(QDir(worktree.worktree).filePath(QStringLiteral("CHANGES.md")));
        // Append creates the file when it is missing and keeps earlier lines, so a second change
        // to the same worktree again leaves something to commit. A worktree whose file can't be
        // opened is left out of the answer.
        if (!file.open(QIODevice::Append))
            continue;
        file.write((QStringLiteral("- ") + key + QStringLiteral(": ") + what + QLatin1Char('\n')).toUtf8());
        done.append(QStringLiteral("- ") + worktree.name + QStringLiteral(": CHANGES.md"));
    }
    return {{}, QStringLiteral("I changed these files:\n") + done.join(QLatin1Char('\n'))};
}

// The environment that the prompt's first line names ("… pushes them to the Stage environment …"),
// or empty for a pull request.
QString environmentOf(const QString &prompt)
{
    // Only the first line is searched, and the name must be a single word; without a match the
    // capture is empty.
    static const QRegularExpression named(QStringLiteral("pushes them to the (\\S+) environment"));
    return named.match(prompt.left(prompt.indexOf(QLatin1Char('\n')))).captured(1);
}

// The branch that the worktree's own instructions name for the environment, as a person reads them:
// the first line of AGENTS.md, CLAUDE.md or README.md that names the environment and then a branch
// in backquotes. None when no file does.
std::optional<QString> instructedBranch(const QString &worktree, const QString &environment)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    // The order is the priority. A file that names the environment without a quoted branch after
    // it doesn't end the search; the next line or file is tried.
    for (const QString &name : {QStringLiteral("AGENTS.md"), QStringLiteral("CLAUDE.md"), QStringLiteral("README.md")}) {
        QFile file(QDir(worktree).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(environment, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            // Matching starts at the environment's name, so earlier quotes on the line don't
            // count: "Not `main`; Stage uses `rel`" gives "rel" for Stage.
            if (const QRegularExpressionMatch branch = quoted.match(line, at); branch.hasMatch())
                return branch.captured(1);
        }
    }
    return std::nullopt;
}

// Commits what each worktree holds, once, and ends with the JSON array the prompt asks for: for an
// environment, the branch that each repository's instructions name for it.
FakeAgentWork::Work commit(const QString &prompt, const QString &key)
{
    FakeAgentWork::Work work;
    Git git{work.commands};
    const bool pullRequest = prompt.contains(QLatin1StringView("opens a pull request"));
    const QString environment = environmentOf(prompt);
    QJsonArray items;
    for (const Listed &worktree : worktreeLines(prompt)) {
        // Each listed worktree gets an item, whether it was committed, unchanged or failed, so the
        // array keeps the prompt's order.
        QJsonObject item{{QStringLiteral("path"), worktree.worktree}};
        // A failed status reads like an empty one, so that worktree is reported as having no
        // change.
        const QString status = git.run({QStringLiteral("-C"), worktree.worktree, QStringLiteral("status"), QStringLiteral("--porcelain")})
                                   .value_or(QString());
        const QString message = key + QStringLiteral(": ") + QStringLiteral("Round the converted totals to whole cents");
        QString error;
        if (status.isEmpty()) {
            item.insert(QStringLiteral("commit"), QJsonValue::Null);
            item.insert(QStringLiteral("note"), QStringLiteral("No change to commit."));
        } else if (!git.run({QStringLiteral("-C"), worktree.worktree, QStringLiteral("add"), QStringLiteral("-A")}, &error)
                   || !git.run({QStringLiteral("-C"), worktree.worktree, QStringLiteral("commit"), QStringLiteral("-q"),
                                QStringLiteral("-m"), message},
                               &error)) {
            item.insert(QStringLiteral("commit"), QJsonValue::Null);
            item.insert(QStringLiteral("note"), error);
        } else {
            item.insert(QStringLiteral("commit"), git.run({QStringLiteral("-C"), worktree.worktree, QStringLiteral("rev-parse"),
                                                           QStringLiteral("HEAD")})
                                                      .value_or(QString()));
            QString note = QStringLiteral("Committed the changes.");
            if (!environment.isEmpty()) {
                const std::optional<QString> branch = instructedBranch(worktree.worktree, environment);
                // Null tells the reader that the branch is unknown, while a missing key means that
                // no environment was named or nothing was committed.
                item.insert(QStringLiteral("branch"), branch ? QJsonValue(*branch) : QJsonValue(QJsonValue::Null));
                if (!branch)
                    note = QStringLiteral("Committed, but the repository's instructions name no branch for ") + environment
                           + QStringLiteral(": which branch is it?");
            }
            item.insert(QStringLiteral("note"), note);
            if (pullRequest) {
                item.insert(QStringLiteral("title"), message);
                item.insert(QStringLiteral("body"), QStringLiteral("## What changed\n\nThe totals are rounded to whole cents "
                                                                   "once.\n\n## How to test\n\nRun `npm test`."));
            }
        }
        items.append(item);
    }
    work.answer = QStringLiteral("I committed the changes of ") + key + QStringLiteral(".\n")
                  + QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
    return work;
}

} // namespace

namespace FakeAgentWork {

Work answer(const QString &prompt)
{
    // The order of the checks decides when a prompt fits more than one step: this sentence wins
    // wherever it stands, and a change step wins over a commit step.
    if (prompt.contains(QLatin1StringView("Then choose the repositories that need a change for the ticket.")))
        return choose(prompt);
    if (prompt.startsWith(QLatin1StringView("Find the base branch of each repository below")))
        return create(prompt);
    // A session's first message carries the ticket's brief before the step's prompt.
    for (const auto &[opening, what] : {std::pair{QStringLiteral("Implement "), QStringLiteral("round the converted total to whole cents")},
                                        std::pair{QStringLiteral("Fix the failures of the pull requests of "),
                                                  QStringLiteral("compare the converted total in whole cents")}}) {
        const QString step = fromLine(prompt, opening);
        // The ending of the first line tells the real step from a line of the brief that happens
        // to begin with the same word. If it doesn't fit, the next opening is tried.
        if (!step.isEmpty() && step.left(step.indexOf(QLatin1Char('\n'))).endsWith(QLatin1StringView(" in its worktrees:")))
            return change(step, keyAfter(step, opening), what);
    }
    if (const QString step = fromLine(prompt, QStringLiteral("Commit the changes of ")); !step.isEmpty())
        return commit(step, keyAfter(step, QStringLiteral("Commit the changes of ")));
    return {{}, QStringLiteral("The stand-in agent read the prompt and has nothing to change."), false};
}

} // namespace FakeAgentWork
