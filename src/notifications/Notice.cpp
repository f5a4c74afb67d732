/*
 * Gives notices their stable texts: the settings key that switches a kind, and the identifier
 * under which Notifications keeps one slot per target.
 */
#include "notifications/Notice.h"

QString noticeSwitchKey(NoticeKind kind)
{
    // The names are spelled out, so renaming an enumerator does not lose a stored switch.
    const auto name = [kind] {
        switch (kind) {
        case NoticeKind::waiting:
            return QStringLiteral("waiting");
        case NoticeKind::turnEnded:
            return QStringLiteral("turnEnded");
        case NoticeKind::chainEnded:
            return QStringLiteral("chainEnded");
        case NoticeKind::checksEnded:
            return QStringLiteral("checksEnded");
        case NoticeKind::automationStarted:
            return QStringLiteral("automationStarted");
        }
        Q_UNREACHABLE();
        return QString();
    };
    return QStringLiteral("notifications.") + name();
}

NoticeTarget NoticeTarget::ticket(QString connection, QString key)
{
    return NoticeTarget(Ticket{std::move(connection), std::move(key)});
}

NoticeTarget NoticeTarget::agent(QUuid session)
{
    return NoticeTarget(session);
}

QString NoticeTarget::identifier() const
{
    if (const Ticket *target = ticket())
        return QStringLiteral("ticket:") + target->connection + QLatin1Char('/') + target->key;
    // The variant holds a ticket or a UUID, so agent() is not null here. QUuid writes lower case,
    // hence toUpper.
    return QStringLiteral("agent:") + agent()->toString(QUuid::WithoutBraces).toUpper();
}
