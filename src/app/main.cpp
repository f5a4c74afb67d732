/*
 * Starts the application, or hands its links to an instance that already holds the socket and
 * exits.
 */
#include "app/InstanceChannel.h"
#include "app/MainWindow.h"
#include "core/BuildConfig.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setDesktopFileName(QString::fromLatin1(BuildConfig::applicationId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(BuildConfig::applicationId)));

    QStringList urls = QApplication::arguments().mid(1);
    // Keeps just the links of the application's own scheme; other arguments are dropped.
    urls.removeIf([](const QString &argument) { return !argument.startsWith(QLatin1String("mirelo:")); });

    const QString socketPath = InstanceChannel::defaultSocketPath();
    InstanceChannel channel(socketPath);
    // Exits only when the claim fails and forwarding succeeds. With no socket path, or when
    // forwarding fails, this process opens its own window.
    if (!socketPath.isEmpty() && !channel.claim() && InstanceChannel::forward(socketPath, urls))
        return 0;

    MainWindow window;
    QObject::connect(&channel, &InstanceChannel::activationRequested, &window, &MainWindow::bringToFront);
    window.show();
    return app.exec();
}
