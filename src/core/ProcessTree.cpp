/*
 * Turns /proc stat lines into process records and follows their parent links to signal a process
 * together with its descendants. Each killProcessTree call takes a new snapshot, which
 * killGroupAndTree relies on when it walks twice. Killed QProcess objects move to a holder owned
 * by the application, where they are deleted after finishing or waited for at its end.
 */
#include "core/ProcessTree.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <csignal>
#include <unordered_map>
#include <vector>

namespace {

std::unordered_multimap<pid_t, pid_t> childrenByParent()
{
    std::unordered_multimap<pid_t, pid_t> children;
    for (const ProcessStat &process : readProcessStats())
        children.emplace(process.parent, process.pid);
    return children;
}

// The parent of the killed children still to be reaped. They were sent SIGKILL, so the wait for
// them when the application ends is short.
class KilledProcesses : public QObject
{
public:
    using QObject::QObject;

    ~KilledProcesses() override
    {
        // Must happen here, as the QObject destructor that runs next deletes the children. The
        // waits follow one another, up to a second each.
        for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
            process->waitForFinished(1000);
    }
};

} // namespace

std::optional<ProcessStat> parseProcessStat(pid_t pid, QByteArrayView line)
{
    // The command name may contain spaces and parentheses; the fields resume after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    // In "12 (a b) S 1 12 12" the last ')' is at index 7, so the fields start at 9 with the state.
    if (close < 0 || close + 2 > line.size())
        return std::nullopt;
    const QList<QByteArray> fields = line.sliced(close + 2).toByteArray().split(' ');
    if (fields.size() < 4 || fields.at(0).size() != 1)
        return std::nullopt;
    return ProcessStat{pid, fields.at(0).front(), pid_t(fields.at(1).toInt()), pid_t(fields.at(2).toInt()),
                       pid_t(fields.at(3).toInt())};
}

std::vector<ProcessStat> readProcessStats()
{
    std::vector<ProcessStat> processes;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        if (const std::optional<ProcessStat> process = parseProcessStat(pid, stat.readAll()))
            processes.push_back(*process);
    }
    return processes;
}

void killProcessTree(pid_t pid, int signal)
{
    // To kill(), 0 means the caller's own group and -1 nearly every process.
    if (pid <= 0)
        return;
    const auto children = childrenByParent();
    std::vector<pid_t> tree{pid};
    // Goes by index because push_back may reallocate the vector being walked.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    for (const pid_t member : tree)
        ::kill(member, signal);
}

void killGroupAndTree(pid_t leader)
{
    ::kill(-leader, SIGSTOP);
    killProcessTree(leader, SIGSTOP);
    // Reads /proc again, so children forked before the first stop reached their parent can be
    // found too. SIGKILL ends stopped processes without a SIGCONT.
    killProcessTree(leader, SIGKILL);
    ::kill(-leader, SIGKILL);
}

void reapWhenFinished(QProcess *process)
{
    static QPointer<KilledProcesses> killed;
    if (!killed)
        killed = new KilledProcesses(QCoreApplication::instance());
    process->setParent(killed);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}
