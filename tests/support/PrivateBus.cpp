#include "support/Eventually.h"
#include "support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace {

// Activates no services: the tests stand in for every service the code talks to.
QByteArray configuration(const QString &socket)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        + QFile::encodeName(socket)
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

} // namespace

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(m_dir.filePath(QStringLiteral("bus")))) < 0)
        return;
    file.close();

    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    QByteArray printed;
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!printed.contains('\n') && !deadline.hasExpired() && m_daemon.waitForReadyRead(int(deadline.remainingTime())))
        printed += m_daemon.readAllStandardOutput();
    if (printed.contains('\n'))
        m_address = QString::fromUtf8(printed.left(printed.indexOf('\n')));
}

PrivateBus::~PrivateBus()
{
    // libdbus aborts the program when a private connection is dropped without being closed.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(int(eventLimit.count())))
        m_daemon.kill();
    m_daemon.waitForFinished(int(eventLimit.count()));
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Qt shares connections by name across the process: the address keeps each bus's own.
    const QString unique = name + QLatin1Char('@') + m_address;
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}
