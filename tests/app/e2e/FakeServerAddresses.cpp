// The application's own entry, built for the end-to-end test: the server addresses come from the fake
// server that the test started (MIRELO_FAKE_SERVER, its base URL) rather than from the build, and may be
// plain http to 127.0.0.1. Everything else is main.cpp unchanged.
#include "api/ServerURLs.h"

#include <QString>
#include <QUrl>

#include <cstdlib>

std::expected<ServerURLs, QString> checkFakeServerURLs()
{
    const char *base = std::getenv("MIRELO_FAKE_SERVER");
    if (!base || !*base)
        return std::unexpected(QStringLiteral("MIRELO_FAKE_SERVER is not set; start mirelo-fake-server and set it to "
                                              "the address that it prints."));
    const QUrl server(QString::fromUtf8(base));
    QUrl api = server;
    api.setPath(QStringLiteral("/rpc"));
    QUrl web = server;
    web.setPath(QStringLiteral("/web/"));
    return checkServerURLs(api.toString(QUrl::FullyEncoded), web.toString(QUrl::FullyEncoded), LoopbackHttp::allowed);
}
