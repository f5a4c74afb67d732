/*
 * Names connections for display: siteName shortens a Jira or Confluence account, and
 * connectionTitle joins a label or that account to the provider's name.
 */
#include "connections/ConnectionTitle.h"

#include "api/schema/ConnectionLabels.h"
#include "core/Blanks.h"

#include <QList>

namespace v1 = mirelo::v1;

QString siteName(const v1::Connection &connection)
{
    const QString account = QString::fromStdString(connection.account());
    const int provider = connection.provider();
    if (provider != v1::PROVIDER_JIRA && provider != v1::PROVIDER_CONFLUENCE)
        return account;
    // Empty pieces are skipped, so ".acme.net" gives "acme", while "" and ".." have no other
    // pieces and fall through to the unchanged account.
    for (const QStringView piece : QStringView(account).split(u'.')) {
        if (!piece.isEmpty())
            return piece.toString();
    }
    return account;
}

QString connectionTitle(v1::Provider provider, const QString &label, const QString &account)
{
    const QString trimmed = trimmedOfSpacesAndTabs(label);
    if (ConnectionLabels::isKnowledgeSource(provider) && !trimmed.isEmpty())
        return trimmed;
    return ConnectionLabels::provider(provider) + u' ' + (trimmed.isEmpty() ? account : trimmed);
}

QString connectionTitle(const v1::Connection &connection)
{
    return connectionTitle(connection.provider(), QString::fromStdString(connection.label()), siteName(connection));
}
