// A window with the user's shell in a terminal view, for trying the terminal by hand:
//   build/tests/terminal/mirelo-terminal-demo [--size COLUMNSxROWS] [-e program arguments...]
// With -e it runs that program instead of the login shell (scripts/terminal-latency.sh does).
#include "terminal/ProgramTerminal.h"
#include "terminal/views/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cmath>

// Options are consumed from the front of the list, so --size has to come before -e. The view is
// sized and fitted before the program starts, and the event loop then runs until the program exits
// or the window closes.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    QSize cells;
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("--size")) {
        const QStringList size = arguments.at(1).split(QLatin1Char('x'));
        // A part that is not a number becomes 0, so 80xabc gives an empty size and the view keeps
        // its own.
        if (size.size() == 2)
            cells = QSize(size.at(0).toInt(), size.at(1).toInt());
        arguments = arguments.mid(2);
    }

    // Declared before the view that refers to it, so it is destroyed after it.
    ProgramTerminal terminal;
    TerminalView view(terminal);
    view.setWindowTitle(QStringLiteral("Terminal"));
    view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
    QObject::connect(&view, &TerminalView::titleChanged, &view, &QWidget::setWindowTitle);
    // An exit without a status ends the demo with 1.
    QObject::connect(&terminal, &ProgramTerminal::exited,
                     [](std::optional<int> status) { QApplication::exit(status.value_or(1)); });
    // Rounded up so a fractional cell width cannot cost the last column: 81 cells of 8.4 need
    // 680.4, hence 681.
    if (!cells.isEmpty())
        view.resize(static_cast<int>(std::ceil(cells.width() * view.metrics().cellWidth)),
                    static_cast<int>(std::ceil(cells.height() * view.metrics().cellHeight)));

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    QString program = system.value(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    // The leading dash in argument zero, as in -bash for /bin/bash, asks for a login shell.
    QStringList programArguments{QLatin1Char('-') + program.section(QLatin1Char('/'), -1)};
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("-e")) {
        program = QStandardPaths::findExecutable(arguments.at(1));
        // Argument zero stays the name as typed.
        programArguments = arguments.mid(1);
    }
    view.fitTerminal();
    const auto started = terminal.start({program, programArguments, environment, QDir::homePath(), view.windowSize()});
    if (!started) {
        QMessageBox::critical(nullptr, QStringLiteral("Terminal"),
                              QStringLiteral("Mirelo cannot start the terminal: ") + started.error().message);
        return 1;
    }
    view.show();
    return QApplication::exec();
}
