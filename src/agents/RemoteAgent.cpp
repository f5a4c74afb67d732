#include "agents/RemoteAgent.h"

#include <QDir>

namespace {

std::unexpected<AgentServerError> invalid(const char *sentence)
{
    return std::unexpected(AgentServerError{QString::fromUtf8(sentence)});
}

bool isValidHost(const QString &host)
{
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-:");
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    return std::ranges::all_of(host, [](QChar c) { return allowed.contains(c); });
}

bool isValidUser(const QString &user)
{
    if (user.startsWith(QLatin1Char('-')))
        return false;
    for (const char32_t c : user.toUcs4()) {
        if (!QChar::isLetterOrNumber(c) && c != U'.' && c != U'_' && c != U'-')
            return false;
    }
    return true;
}

bool isValidPort(const QString &port)
{
    if (port.isEmpty())
        return true;
    if (!std::ranges::all_of(port, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    const qlonglong value = port.toLongLong(&ok);
    return ok && value >= 1 && value <= 65535;
}

bool holdsControlCharacter(const QString &text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

std::expected<void, AgentServerError> RemoteAgent::validate() const
{
    if (!isValidHost(host))
        return invalid("Enter a hostname, IP address, or SSH config alias, without spaces or a username.");
    if (!isValidUser(user))
        return invalid("Enter a valid SSH username.");
    if (!isValidPort(port))
        return invalid("The port must be between 1 and 65535, or empty to use SSH config.");
    if (holdsControlCharacter(identityFile) || holdsControlCharacter(directory))
        return invalid("Paths must not contain control characters.");
    return {};
}

QStringList RemoteAgent::sshArguments(bool interactive) const
{
    QStringList arguments{interactive ? QStringLiteral("-tt") : QStringLiteral("-T"),
                          QStringLiteral("-o"),
                          interactive ? QStringLiteral("BatchMode=no") : QStringLiteral("BatchMode=yes"),
                          QStringLiteral("-o"),
                          interactive ? QStringLiteral("StrictHostKeyChecking=ask") : QStringLiteral("StrictHostKeyChecking=yes"),
                          QStringLiteral("-o"), QStringLiteral("ConnectTimeout=10"),
                          QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"),
                          QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
                          QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
                          QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
                          QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
                          QStringLiteral("-o"), QStringLiteral("ControlPath=none")};
    if (!user.isEmpty())
        arguments << QStringLiteral("-l") << user;
    if (!port.isEmpty())
        arguments << QStringLiteral("-p") << port;
    if (!identityFile.isEmpty())
        arguments << QStringLiteral("-i") << expandTilde(identityFile) << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    return arguments;
}
