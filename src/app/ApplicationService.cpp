/*
 * Turns calls on the session bus into two signals. Open emits its accepted links directly, while
 * the three interface methods share one timer for the activation, which therefore follows the
 * links.
 */
#include "app/ApplicationService.h"

#include "app/HandOffMessage.h"
#include "app/MireloLink.h"

ApplicationService::ApplicationService(QObject *parent)
    : QObject(parent)
{
    m_activation.setSingleShot(true);
    // A zero interval fires once the event loop has handled what is already pending.
    m_activation.setInterval(0);
    connect(&m_activation, &QTimer::timeout, this, &ApplicationService::activationRequested);
}

QString ApplicationService::objectPath(const QString &applicationId)
{
    QString path = QLatin1Char('/') + applicationId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    // D-Bus object paths allow no dashes: "app.my-tool.App" becomes "/app/my_tool/App".
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

std::expected<void, QString> ApplicationService::publish(QDBusConnection bus, const QString &applicationId)
{
    const auto cannot = [&applicationId] {
        return std::unexpected(QStringLiteral("Mirelo cannot take its name %1 on the session bus.").arg(applicationId));
    };
    if (!bus.isConnected())
        return cannot();
    // The object comes first, so a caller that sees the name on the bus finds the object
    // answering.
    if (!bus.registerObject(objectPath(applicationId), this, QDBusConnection::ExportAllSlots))
        return cannot();
    if (!bus.registerService(applicationId)) {
        // Without the name the object is withdrawn again, which leaves a failed call with nothing
        // registered.
        bus.unregisterObject(objectPath(applicationId));
        return cannot();
    }
    return {};
}

void ApplicationService::requestActivation()
{
    if (!m_activation.isActive())
        m_activation.start();
}

void ApplicationService::Activate(const QVariantMap &)
{
    requestActivation();
}

void ApplicationService::Open(const QStringList &uris, const QVariantMap &)
{
    // As many as a later launch may hand over, and only Mirelo's own addresses.
    for (const QString &uri : uris.mid(0, HandOffMessage::maxLinks)) {
        if (const std::optional<QUrl> link = parseMireloLink(uri.toUtf8()))
            Q_EMIT urlReceived(*link);
    }
    requestActivation();
}

// Mirelo names no actions in its entry: a call only brings the window forward.
void ApplicationService::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    requestActivation();
}

#include "moc_ApplicationService.cpp"
