// A window with the user's shell in a terminal view, for trying the terminal by hand:
//   build/tests/terminal/mirelo-terminal-demo
#include "terminal/views/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcessEnvironment>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TerminalView view;
    view.setWindowTitle(QStringLiteral("Terminal"));
    view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
    view.onTitle = [&view](const QString &title) { view.setWindowTitle(title); };
    view.onExit = [](std::optional<int> status) { QApplication::exit(status.value_or(1)); };

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    const QString shell = system.value(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    const QString login = QLatin1Char('-') + shell.section(QLatin1Char('/'), -1);
    const auto started = view.start(shell, {login}, environment, QDir::homePath());
    if (!started) {
        QMessageBox::critical(nullptr, QStringLiteral("Terminal"),
                              QStringLiteral("Mirelo cannot start the terminal: ") + started.error().message);
        return 1;
    }
    view.show();
    return QApplication::exec();
}
