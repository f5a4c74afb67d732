#include "core/ProcessTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <csignal>
#include <unordered_map>
#include <vector>

namespace {

// The parent of every process, read from /proc/<pid>/stat ("pid (comm) state ppid ...").
std::unordered_multimap<pid_t, pid_t> childrenByParent()
{
    std::unordered_multimap<pid_t, pid_t> children;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may contain spaces and parentheses; the fields resume after the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        children.emplace(fields.at(1).toInt(), pid);
    }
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
        for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
            process->waitForFinished(1000);
    }
};

} // namespace

void killProcessTree(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    const auto children = childrenByParent();
    std::vector<pid_t> tree{pid};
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
