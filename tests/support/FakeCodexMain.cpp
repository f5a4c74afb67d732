// mirelo-fake-codex: stands in for the `codex` program in tests, and can be run by hand to try
// the Codex driver. Each mode takes the arguments that follow its words on the command line.
#include "support/FakeCodexAppServer.h"
#include "support/FakeCodexDaemonModes.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

struct Mode {
    QStringList words;
    int (*run)(const QStringList &arguments);
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The first mode whose words begin the command line runs: longer forms go first.
    const Mode modes[] = {
        {{QStringLiteral("app-server"), QStringLiteral("daemon"), QStringLiteral("version")}, runFakeCodexDaemonVersion},
        {{QStringLiteral("app-server"), QStringLiteral("proxy")}, runFakeCodexProxy},
        {{QStringLiteral("app-server")}, runFakeCodexAppServer},
    };
    for (const Mode &mode : modes) {
        if (arguments.mid(0, mode.words.size()) == mode.words)
            return mode.run(arguments.mid(mode.words.size()));
    }
    std::fprintf(stderr, "mirelo-fake-codex: no mode for: %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return 2;
}
