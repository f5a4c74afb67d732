// The application's own entry against a server on this computer, built for the end-to-end test and for the
// demo that scripts/run.sh starts: the server addresses come from the fake server (MIRELO_FAKE_SERVER, its
// base URL) rather than from the build, and may be plain http to 127.0.0.1; the window says in its status
// line that this is a demo. Everything else is main.cpp unchanged.
#include "api/ServerURLs.h"

#include <QString>
#include <QUrl>

#include <cstdlib>

namespace {

QString fakeServer()
{
    return QString::fromUtf8(std::getenv("MIRELO_FAKE_SERVER"));
}

} // namespace

// The status line's notice, shown before the window is: added later, it moved the window's whole content
// and had it all drawn again.
QString demoNotice()
{
    return QStringLiteral("Demo: this Mirelo uses a demo server on this computer (%1), not the Mirelo server; "
                          "its account, workspace, tickets, repositories and reviews are made up.")
        .arg(fakeServer());
}

std::expected<ServerURLs, QString> checkFakeServerURLs()
{
    const QString base = fakeServer();
    if (base.isEmpty())
        return std::unexpected(QStringLiteral("MIRELO_FAKE_SERVER is not set; start mirelo-fake-server and set it to "
                                              "the address that it prints."));
    const QUrl server(base);
    QUrl api = server;
    api.setPath(QStringLiteral("/rpc"));
    QUrl web = server;
    web.setPath(QStringLiteral("/web/"));
    return checkServerURLs(api.toString(QUrl::FullyEncoded), web.toString(QUrl::FullyEncoded), LoopbackHttp::allowed);
}
