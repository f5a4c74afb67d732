// The standalone fake server, run as a person or an end-to-end test would run it.

#include "support/RunTask.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

QCoro::Task<QUrl> redirectOf(QNetworkAccessManager *network, QUrl page)
{
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await qCoro(reply.get()).waitForFinished();
    co_return reply->header(QNetworkRequest::LocationHeader).toUrl();
}

TEST(FakeServerProgram, PrintsItsAddressSignsAdaInAndStopsWhenItsInputCloses)
{
    QProcess server;
    server.setProgram(QStringLiteral(MIRELO_FAKE_SERVER));
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    ASSERT_TRUE(server.waitForStarted(10'000)) << server.errorString().toStdString();
    while (!server.canReadLine())
        ASSERT_TRUE(server.waitForReadyRead(30'000)) << "no address printed";
    const QUrl base(QString::fromUtf8(server.readLine().trimmed()));
    EXPECT_EQ(base.scheme(), "http");
    EXPECT_EQ(base.host(), "127.0.0.1");
    EXPECT_GT(base.port(), 0);

    QUrl authorize = base;
    authorize.setPath(QStringLiteral("/web/app/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("mirelo://auth/callback"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("s-1"));
    authorize.setQuery(query);
    QNetworkAccessManager network;
    const QUrl callback = runTask(redirectOf(&network, authorize));
    EXPECT_EQ(callback.scheme(), "mirelo");
    EXPECT_EQ(callback.host(), "auth");
    EXPECT_EQ(QUrlQuery(callback).queryItemValue(QStringLiteral("state")), "s-1");
    EXPECT_FALSE(QUrlQuery(callback).queryItemValue(QStringLiteral("code")).isEmpty());

    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(30'000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

} // namespace
