// mirelo-fake-server: the fake Connect server and the fake web side on one loopback port, serving the demo
// world (support/DemoWorld.h). A Mirelo built against it signs in through it (see README). Prints its base
// URL on the first line of standard output, then serves until it is stopped by a signal: its input is not
// watched, so a server started in the background, with its input closed, keeps serving.
#include "support/DemoPhone.h"
#include "support/DemoWorld.h"
#include "support/FakeConnectServer.h"
#include "support/FakeWebApi.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirelo-fake-server"));
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Serves Mirelo's server API and web side on 127.0.0.1 for trying "
                                                     "the application and for end-to-end tests."));
    options.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Listen on <port> (the build's addresses name it); any free one "
                                                       "by default."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    options.addOption(portOption);
    const QCommandLineOption sessionsOption(QStringLiteral("sessions"),
                                            QStringLiteral("Keep the sign-in sessions in <file>, so that a later "
                                                           "server still knows them."),
                                            QStringLiteral("file"));
    options.addOption(sessionsOption);
    const QCommandLineOption personOption(QStringLiteral("person"),
                                          QStringLiteral("Sign <e-mail> in on the web: one of the demo workspace's people, "
                                                         "ada@example.com (the owner, by default), grace@example.com (an "
                                                         "administrator), alan@example.com or katherine@example.com "
                                                         "(members)."),
                                          QStringLiteral("e-mail"), QString::fromLatin1(DemoWorld::personEmail));
    options.addOption(personOption);
    options.process(app);
    bool portIsNumber = false;
    const uint port = options.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        std::fprintf(stderr, "mirelo-fake-server: --port takes a number from 0 to 65535\n");
        return 2;
    }

    FakeConnectServer server;
    QString error;
    if (!server.http().listenOn(quint16(port), &error)) {
        std::fprintf(stderr, "mirelo-fake-server: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(error));
        return 1;
    }
    FakeWebApi web(server);
    if (!DemoWorld::seed(server, web, options.value(personOption))) {
        std::fprintf(stderr, "mirelo-fake-server: %s is none of the demo's people\n", qPrintable(options.value(personOption)));
        return 2;
    }
    if (options.isSet(sessionsOption))
        web.keepSessionsIn(options.value(sessionsOption));

    const ServerURLs urls = server.urls();
    std::printf("%s\n", server.url().toEncoded().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "mirelo-fake-server: server API %s, web %s, Ada's phone %s%s\n", urls.api.toEncoded().constData(),
                 urls.web.toEncoded().constData(), server.url().toEncoded().constData(), DemoPhone::pagePath);

    return app.exec();
}
