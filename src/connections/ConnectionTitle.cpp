#include "connections/ConnectionTitle.h"

#include "api/schema/ConnectionLabels.h"

namespace v1 = mirelo::v1;

namespace {

// Not QString::trimmed, which would take line breaks as well.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QString siteName(const v1::Connection &connection)
{
    const QString account = QString::fromStdString(connection.account());
    const int provider = connection.provider();
    if (provider != v1::PROVIDER_JIRA && provider != v1::PROVIDER_CONFLUENCE)
        return account;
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
