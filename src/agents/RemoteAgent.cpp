/*
 * Checks the fields of a remote agent, turns them into ssh options and a remote shell command, and
 * stores them as JSON. `validateForConnect` builds on `validate`, and both report the first
 * failure as a sentence wrapped by `invalid`. `sshArguments` and `remoteCommand` use the fields as
 * they stand and run neither check, so validation belongs before them. `fromJson` checks only
 * types, the id and the kind, so an agent just loaded still needs validating.
 */
#include "agents/RemoteAgent.h"

#include "process/LoginShell.h"

#include <QDir>
#include <QRegularExpression>

namespace {

std::unexpected<AgentServerError> invalid(const char *sentence)
{
    return std::unexpected(AgentServerError{QString::fromUtf8(sentence)});
}

bool isValidHost(const QString &host)
{
    // The colon lets a bare IPv6 address such as "::1" through. "@" is left out, so "me@box" fails
    // and the login name has to come from `user`.
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-:");
    // "-v" consists of allowed characters, yet ssh would read it as an option. The empty test is
    // needed because `all_of` is true for an empty string.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    return std::ranges::all_of(host, [](QChar c) { return allowed.contains(c); });
}

bool isValidUser(const QString &user)
{
    if (user.startsWith(QLatin1Char('-')))
        return false;
    // Whole code points are tested, since half of a surrogate pair would not count as a letter.
    // Marks pass so that an accented letter stored as letter plus accent is accepted. An empty
    // user skips the loop and is valid.
    for (const char32_t c : user.toUcs4()) {
        if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c) && c != U'.' && c != U'_' && c != U'-')
            return false;
    }
    return true;
}

bool isValidPort(const QString &port)
{
    if (port.isEmpty())
        return true;
    // `toLongLong` alone would also take a sign or surrounding spaces, such as "+22", and the text
    // goes to ssh as typed.
    if (!std::ranges::all_of(port, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    // Digits too many for 64 bits clear `ok`. "0022" reads as 22 and passes, while "0" and "65536"
    // fall outside the range.
    const qlonglong value = port.toLongLong(&ok);
    return ok && value >= 1 && value <= 65535;
}

// Control and format characters: line breaks would end the remote command line, and invisible
// format characters would make a path read differently from what runs.
bool holdsControlCharacter(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    return std::ranges::any_of(scalars, [](uint c) {
        const QChar::Category category = QChar::category(char32_t(c));
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

QString expandTilde(const QString &path)
{
    // Only the user's own home is expanded: "~/.ssh/key" keeps its slash through `mid(1)`, and
    // "~bob/key" is returned unchanged.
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
    // `name` and `executable` are not looked at here, so an agent for which none has been chosen
    // yet can pass.
    if (holdsControlCharacter(identityFile) || holdsControlCharacter(directory))
        return invalid("Paths must not contain control characters.");
    return {};
}

std::expected<void, AgentServerError> RemoteAgent::validateForConnect() const
{
    if (auto valid = validate(); !valid)
        return valid;
    // A name of spaces alone counts as missing, and an empty executable fails the test for the
    // leading slash.
    if (name.trimmed().isEmpty() || !executable.startsWith(QLatin1Char('/')) || holdsControlCharacter(executable))
        return invalid("Discover and choose an agent before connecting.");
    return {};
}

std::expected<QString, AgentServerError> RemoteAgent::remoteCommand(const QStringList &arguments,
                                                                    const QMap<QString, QString> &environment) const
{
    // Names go into the export unquoted, so the whole name must match. "\z" is used because "$"
    // would also match before a final line break.
    static const QRegularExpression variableName(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    // A quoted "~" would stay a literal character, so the home is written as $HOME in double
    // quotes for the remote shell to expand, and only the rest goes through `shellQuoted`. "~bob"
    // gets no such treatment and names a folder literally.
    QString folder;
    if (directory.isEmpty() || directory == QLatin1String("~"))
        folder = QStringLiteral("\"$HOME\"");
    else if (directory.startsWith(QLatin1String("~/")))
        folder = QStringLiteral("\"$HOME\"/") + shellQuoted(directory.mid(2));
    else
        folder = shellQuoted(directory);
    // A QMap iterates its keys in ascending order, the order the exports are written in.
    QString exports;
    for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable) {
        if (!variableName.match(variable.key()).hasMatch()) {
            return std::unexpected(AgentServerError{
                QStringLiteral("Mirelo cannot pass the environment variable “%1” to the remote agent: a "
                               "variable name holds only ASCII letters, digits and underscores, and does not begin "
                               "with a digit.")
                    .arg(variable.key())});
        }
        exports += QStringLiteral("export ") + variable.key() + QLatin1Char('=') + shellQuoted(variable.value())
                   + QStringLiteral("; ");
    }
    // Each argument is quoted on its own, so one that contains spaces still arrives as a single
    // argument.
    QString command = shellQuoted(executable);
    for (const QString &argument : arguments)
        command += QLatin1Char(' ') + shellQuoted(argument);
    // The exports come after the PATH line, so a PATH in `environment` has the last word. "--"
    // keeps a folder that begins with a dash from being read as an option, and "&&" keeps the
    // agent from starting in the wrong folder when `cd` fails.
    const QString inner = agentPathExport() + exports + QStringLiteral("cd -- ") + folder + QStringLiteral(" && exec ")
                          + command;
    // The first shell is whatever ssh starts; it hands over to the user's own shell as a login
    // shell, so the profile that sets up the agents' PATH applies.
    return QStringLiteral("exec \"${SHELL:-/bin/sh}\" -ilc ") + shellQuoted(inner);
}

QJsonObject RemoteAgent::toJson() const
{
    // Empty fields are written too, because `fromJson` refuses an object in which one of these
    // keys is missing.
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("user"), user},
        {QStringLiteral("port"), port},
        {QStringLiteral("identityFile"), identityFile},
        {QStringLiteral("directory"), directory},
        {QStringLiteral("kind"), agentKindRawValue(kind)},
        {QStringLiteral("executable"), executable},
    };
}

std::optional<RemoteAgent> RemoteAgent::fromJson(const QJsonValue &value)
{
    // A value that is no object becomes an empty one here, and is then refused for its missing id.
    const QJsonObject object = value.toObject();
    const auto text = [&object](const char *key) -> std::optional<QString> {
        const QJsonValue field = object.value(QLatin1String(key));
        return field.isString() ? std::optional(field.toString()) : std::nullopt;
    };
    const std::optional<QString> id = text("id");
    const std::optional<QString> kind = text("kind");
    RemoteAgent agent;
    // Text that is no UUID also gives a null id, so the test below covers both a missing and a
    // malformed one.
    agent.id = id ? QUuid::fromString(*id) : QUuid();
    const std::optional<AgentKind> knownKind = kind ? agentKindFromRawValue(*kind) : std::nullopt;
    if (agent.id.isNull() || !knownKind)
        return std::nullopt;
    agent.kind = *knownKind;
    // `fields` and `keys` are paired by position: a new text field needs an entry at the same
    // index in both, and one in `toJson`.
    QString *fields[] = {&agent.name, &agent.host, &agent.user, &agent.port, &agent.identityFile, &agent.directory,
                         &agent.executable};
    const char *keys[] = {"name", "host", "user", "port", "identityFile", "directory", "executable"};
    for (std::size_t index = 0; index < std::size(keys); ++index) {
        const std::optional<QString> field = text(keys[index]);
        if (!field)
            return std::nullopt;
        *fields[index] = *field;
    }
    return agent;
}

QStringList RemoteAgent::sshArguments(bool interactive) const
{
    // Without a person present, "-T" requests no terminal, so the agent's stream is not altered by
    // one. Three unanswered keep-alives 15 seconds apart end a dead connection after about 45
    // seconds. The two Control options keep this connection from sharing one that is already open.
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
    // The key lies on this computer, so "~" is expanded with the local home, unlike the one in
    // `directory`. IdentitiesOnly stops ssh from offering every key its agent holds, which could
    // use up the server's login attempts.
    if (!identityFile.isEmpty())
        arguments << QStringLiteral("-i") << expandTilde(identityFile) << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    return arguments;
}
