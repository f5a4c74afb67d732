/*
 * Runs ConnectClient against loopback servers that send prepared answers, and checks that a call
 * ends in the decoded message or in the expected ServerError. The parameterized tests run over
 * plain HTTP and over TLS: they set an answer on the fake server, call through the fixture's
 * connection pool, then compare the result and, where it matters, what the server recorded. An
 * answer has to be set before its call, because runTask returns only when the call is over. The
 * last tests check a refused port, certificate trust and the matching of host names without the
 * fixture.
 */
#include "api/ConnectClient.h"
#include "api/RemoteMethods.h"
#include "GzipBytes.h"
#include "support/FakeConnectServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/SelfSignedCertificate.h"
#include "support/ServerErrors.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using mirelo::v1::GetJobRequest;
using mirelo::v1::GetJobResponse;
using Rpc::ReviewService::GetJob;
using Transport = FakeConnectServer::Transport;
using Result = std::expected<GetJobResponse, ServerError>;

const QString service = QStringLiteral("mirelo.v1.ReviewService");
const QString method = QStringLiteral("GetJob");

// Setting the id also creates the nested job, so for job-1 the message is 9 bytes on the wire: 0a
// 07 for the job, 0a 05 for its id, then the five characters.
GetJobResponse jobResponse(const char *id)
{
    GetJobResponse response;
    response.mutable_job()->set_id(id);
    return response;
}

HttpResponse raw(int status, QByteArray body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Only labels the body as gzip and leaves its bytes alone: the caller packs them first, or passes
// broken ones to test the unpacking.
HttpResponse gzipped(int status, QByteArray packed)
{
    HttpResponse response = raw(status, std::move(packed));
    response.addHeader("Content-Encoding", "gzip");
    return response;
}

class ConnectClientTest : public ::testing::TestWithParam<Transport>
{
protected:
    ConnectClientTest()
        : server(GetParam())
    {
        // Without this the TLS runs would fail in the handshake, as
        // UntrustedCertificateIsUnavailable shows with a pool that was not told to trust the
        // server.
        server.trust(session);
    }

    // Makes one GetJob call for job-1 and waits for its end. An empty base stands for the fake
    // server's own URL; timeout bounds the silence between bytes, while callLimit bounds the call
    // as a whole.
    Result call(QString token = QStringLiteral("api-token"), std::chrono::milliseconds timeout = ConnectClient::defaultTimeout,
                QUrl base = {}, std::chrono::milliseconds callLimit = ConnectClient::defaultCallLimit)
    {
        GetJobRequest request;
        request.set_job_id("job-1");
        const ConnectClient client(base.isEmpty() ? server.urls().api : base, &session, timeout, callLimit);
        auto calling = client.call<GetJobResponse>(method, request, token, service);
        return runTask(std::move(calling));
    }

    HttpConnectionPool session;
    FakeConnectServer server;
};

TEST_P(ConnectClientTest, PostsTheRequestWithConnectHeaders)
{
    server.respond(GetJob, jobResponse("job-1"));

    const Result result = call();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->job().id(), "job-1");
    const QList<RecordedCall> calls = server.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].service, service);
    EXPECT_EQ(calls[0].method, method);
    EXPECT_EQ(calls[0].headers.value("content-type"), "application/proto");
    EXPECT_EQ(calls[0].headers.value("connect-protocol-version"), "1");
    EXPECT_EQ(calls[0].headers.value("authorization"), "Bearer api-token");
    EXPECT_EQ(calls[0].request<GetJobRequest>().job_id(), "job-1");
}

TEST_P(ConnectClientTest, EmptyTokenStillSendsTheBearerHeader)
{
    server.respond(GetJob, {});
    ASSERT_TRUE(call(QString()).has_value());
    // HTTP parsing drops the value's trailing space, so the server sees the bare scheme.
    EXPECT_EQ(server.calls().value(0).headers.value("authorization"), "Bearer");
}

TEST_P(ConnectClientTest, TrailingSlashOfTheBaseURLMakesNoDifference)
{
    server.respond(GetJob, jobResponse("job-1"));
    QUrl withSlash = server.urls().api;
    withSlash.setPath(withSlash.path() + u'/');

    EXPECT_TRUE(call(QStringLiteral("t"), ConnectClient::defaultTimeout, withSlash).has_value());
    EXPECT_TRUE(call(QStringLiteral("t"), ConnectClient::defaultTimeout, server.urls().api).has_value());
    EXPECT_EQ(server.calls().size(), 2);
    // The two successes show that both forms reach the handler; this shows that they give the very
    // same URL, with no doubled slash that the server might have put up with.
    EXPECT_EQ(ConnectClient::methodURL(withSlash, service, method), ConnectClient::methodURL(server.urls().api, service, method));
}

TEST_P(ConnectClientTest, AnswersBecomeResponsesOrServerErrors)
{
    // Field 100 as a varint has the tag 100 * 8 = 800, sent as a0 06 (32 with the continuation
    // bit, then 6 * 128), and its value is 01.
    const QByteArray unknownField("\x0a\x07\x0a\x05job-1\xa0\x06\x01", 12); // job { id }, field 100 = 1
    // 0x7b is 15 * 8 + 3, the start of a group, and 0x7c is 15 * 8 + 4, its end. The groups are
    // balanced, so only their depth is wrong: 101 levels, one more than protobuf's default limit.
    const QByteArray deeplyNested = QByteArray(101, '\x7b') + QByteArray(101, '\x7c'); // groups of field 15
    HttpResponse redirect = raw(307, {});
    redirect.addHeader("Location", server.urls().api.toString().toUtf8() + "/elsewhere");

    struct Case
    {
        const char *name;
        HttpResponse answer;
        std::optional<ServerError> wantError;
    };
    // The undecodable bodies fail in different ways: ff ff ff is a tag that does not end, 0a 07 0a
    // promises 7 bytes and brings 1, and 00 01 has field number 0. A Connect error without a
    // message keeps its code and gets the unknown text; an error page that is not a Connect error
    // becomes unknown altogether.
    const Case cases[] = {
        {"200 empty body is the default message", raw(200, {}), std::nullopt},
        {"200 undecodable body", raw(200, "\xff\xff\xff"), ServerError::unknown()},
        {"200 truncated body", raw(200, QByteArray("\x0a\x07\x0a", 3)), ServerError::unknown()},
        {"200 with field number zero", raw(200, QByteArray("\x00\x01", 2)), ServerError::unknown()},
        {"200 nested deeper than 100", raw(200, deeplyNested), ServerError::unknown()},
        {"201 is not success", raw(201, {}), ServerError::unknown()},
        {"204 is not success", raw(204, {}), ServerError::unknown()},
        {"503 with a Connect error", FakeConnectServer::errorResponse({QStringLiteral("unavailable"), QStringLiteral("Down for maintenance."), {}, 503}),
         ServerError{QStringLiteral("unavailable"), QStringLiteral("Down for maintenance."), std::nullopt}},
        {"401 with a reason", FakeConnectServer::errorResponse({QStringLiteral("unauthenticated"), QStringLiteral("Expired."), QStringLiteral("token_expired"), 401}),
         ServerError{QStringLiteral("unauthenticated"), QStringLiteral("Expired."), QStringLiteral("token_expired")}},
        {"404 with a code only", raw(404, R"({"code":"not_found"})"),
         ServerError{QStringLiteral("not_found"), QString::fromLatin1(ServerErrorText::unknown), std::nullopt}},
        {"502 with an HTML page", raw(502, "<html>Bad gateway</html>"), ServerError::unknown()},
        {"redirect is not followed", redirect, ServerError::unknown()},
    };
    for (const Case &c : cases) {
        server.handleRaw(service, method, c.answer);
        const Result result = call();
        if (c.wantError) {
            EXPECT_EQ(errorOf(result), *c.wantError) << c.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.name;
            // The default message serializes to no bytes. The fallback has an id, so a failed call
            // cannot pass for an empty message here, and no missing value is read.
            EXPECT_EQ(result.value_or(jobResponse("x")).SerializeAsString(), "") << c.name;
        }
    }
    for (const RecordedCall &call : server.calls())
        EXPECT_EQ(call.method, method) << "a redirect was followed";

    server.handleRaw(service, method, raw(200, unknownField));
    const Result kept = call();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->job().id(), "job-1");
    EXPECT_EQ(QByteArray::fromStdString(kept->SerializeAsString()), unknownField) << "unknown fields are kept";
}

// Qt's own decompression gives up at about 12 MB of well-compressed output and reported status 200 with an
// empty body; the client asks for gzip alone and unpacks the whole answer itself.
TEST_P(ConnectClientTest, AsksForGzipOnlyAndUnpacksLargeAnswersInFull)
{
    GetJobResponse large;
    // 20 MiB of one letter is well past the 12 MB named above yet packs to less than 1 MiB, so the
    // answer is small on the wire and large only once unpacked.
    large.mutable_job()->set_id(std::string(20 * 1024 * 1024, 'a'));
    const QByteArray packed = gzip(QByteArray::fromStdString(large.SerializeAsString()));
    ASSERT_LT(packed.size(), 1024 * 1024);
    server.handleRaw(service, method, gzipped(200, packed));

    const Result result = call();

    ASSERT_TRUE(result.has_value()) << errorOf(result)->message.toStdString();
    EXPECT_EQ(result->job().id().size(), 20u * 1024 * 1024);
    EXPECT_EQ(server.calls().value(0).headers.value("accept-encoding"), "gzip");
}

TEST_P(ConnectClientTest, BodiesThatDoNotUnpackAreUnavailableOrUnreadable)
{
    const QByteArray job = QByteArray::fromStdString(jobResponse("job-1").SerializeAsString());
    const QByteArray packedJob = gzip(job);
    // The body is the plain message under a false label, so it would decode if the header were
    // ignored: the refusal has to come from the header alone.
    HttpResponse brotli = raw(200, job);
    brotli.addHeader("Content-Encoding", "br");
    struct Case
    {
        const char *name;
        HttpResponse answer;
        std::optional<ServerError> wantError;
    };
    // A gzip member ends in a 4-byte checksum and a 4-byte length. Cutting 4 bytes leaves the
    // packed data and the checksum whole, so that case passes only if the client insists on the
    // end of the stream. Error answers are unpacked too: garbage under a 503 is unavailable, while
    // a packed Connect error gives its own code and message.
    const Case cases[] = {
        {"corrupt gzip", gzipped(200, "\x1f\x8b\x08\x00 not really gzip"), ServerError::unavailable()},
        {"gzip cut short", gzipped(200, packedJob.left(packedJob.size() - 4)), ServerError::unavailable()},
        {"an encoding not asked for", brotli, ServerError::unreadableAnswer()},
        {"corrupt gzip with an error status", gzipped(503, "garbage"), ServerError::unavailable()},
        {"gzipped Connect error", gzipped(503, gzip(FakeConnectServer::errorBody({QStringLiteral("unavailable"), QStringLiteral("Down."), {}}))),
         ServerError{QStringLiteral("unavailable"), QStringLiteral("Down."), std::nullopt}},
        {"gzipped message", gzipped(200, packedJob), std::nullopt},
    };
    for (const Case &c : cases) {
        server.handleRaw(service, method, c.answer);
        const Result result = call();
        if (c.wantError) {
            EXPECT_EQ(errorOf(result), *c.wantError) << c.name;
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->job().id(), "job-1") << c.name;
        }
    }
}

// The idle limit restarts with every byte; the call as a whole has a limit of its own.
TEST_P(ConnectClientTest, AServerThatTricklesCannotHoldACallForEver)
{
    // At one byte in 10 ms the 1 MiB body would take almost three hours, and no pause comes near
    // the 5 s idle limit. Only the 300 ms call limit can end it, after about 30 bytes.
    HttpResponse trickle = raw(200, QByteArray(1024 * 1024, '\0'));
    trickle.bytePace = 10ms;
    server.handleRaw(service, method, trickle);
    EXPECT_EQ(errorOf(call(QStringLiteral("t"), 5s, {}, 300ms)), ServerError::unavailable());
}

TEST_P(ConnectClientTest, AnAnnouncedBodyOverTheCapIsRefusedBeforeItIsRead)
{
    for (const QByteArray &encoding : {QByteArray(), QByteArray("Content-Encoding: gzip\r\n")}) {
        HttpResponse huge;
        // Only 11 of the 300000000 bytes are sent. A client that read on would not get the rest
        // and would end with another error than answerTooLarge.
        huge.rawAnswer = "HTTP/1.1 200 OK\r\n" + encoding + "Content-Length: 300000000\r\n\r\nfirst bytes";
        server.handleRaw(service, method, huge);
        EXPECT_EQ(errorOf(call(QStringLiteral("t"), 5s)), ServerError::answerTooLarge()) << encoding.toStdString();
    }
}

TEST_P(ConnectClientTest, NoAnswerIsUnavailable)
{
    HttpResponse closed;
    closed.closeWithoutAnswer = true;
    server.handleRaw(service, method, closed);
    EXPECT_EQ(errorOf(call()), ServerError::unavailable()) << "connection closed";

    HttpResponse silent;
    silent.neverAnswer = true;
    server.handleRaw(service, method, silent);
    EXPECT_EQ(errorOf(call(QStringLiteral("t"), 300ms)), ServerError::unavailable()) << "silent server";

    // The part that came is a whole message: it must not be taken for the answer.
    const QByteArray first = QByteArray::fromStdString(jobResponse("job-1").SerializeAsString());
    HttpResponse cut;
    // The 9 bytes of the message are announced as 19, so 10 are still due when the connection
    // closes.
    cut.rawAnswer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(first.size() + 10) + "\r\n\r\n" + first;
    cut.closeAfterAnswer = true;
    server.handleRaw(service, method, cut);
    EXPECT_EQ(errorOf(call()), ServerError::unavailable()) << "fewer bytes than the Content-Length";
}

TEST_P(ConnectClientTest, CancellingIsUnavailable)
{
    HttpResponse silent;
    silent.neverAnswer = true;
    server.handleRaw(service, method, silent);
    CancellationToken cancel;
    const ConnectClient client(server.urls().api, &session);
    auto task = client.call<GetJobResponse>(method, GetJobRequest(), QStringLiteral("t"), service, cancel);
    // The timer needs a running event loop, so it fires while runTask waits on the silent server.
    // The lambda holds its own copy of the token, and cancelling that copy has to reach the call.
    QTimer::singleShot(50ms, [cancel]() mutable { cancel.cancel(); });
    EXPECT_EQ(errorOf(runTask(std::move(task))), ServerError::unavailable());
}

// The API client's log names each call, its status and its time, and never its credentials or its body.
TEST_P(ConnectClientTest, TheLogNamesEachCallButNeverItsToken)
{
    // A message handler is a plain function pointer, so the lambda cannot capture and writes to a
    // static list. The list outlives the test, which runs once for each transport, hence the
    // clear.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        if (QByteArrayView(context.category) == "mirelo.api")
            logged.append(text);
    });
    QLoggingCategory::setFilterRules(QStringLiteral("mirelo.api=true"));
    // The handler and the filter rules belong to the whole process. The guard puts them back even
    // when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([previous] {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
    });

    const QString token = QStringLiteral("s3cr3t-bearer-token");
    server.respond(GetJob, jobResponse("job-with-a-secret-body"));
    ASSERT_TRUE(call(token).has_value());
    server.fail(GetJob, {QStringLiteral("unauthenticated"), QStringLiteral("Expired."), {}, 401});
    ASSERT_FALSE(call(token).has_value());

    ASSERT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged[0].contains(service + u'/' + method)) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("status 200"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains(QStringLiteral("status 401"))) << logged[1].toStdString();
    for (const QString &line : std::as_const(logged)) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Bearer"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("job-with-a-secret-body"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Expired."))) << line.toStdString();
    }
}

// Each TEST_P above runs twice, and the suffix plain or tls in its name tells which transport
// failed.
INSTANTIATE_TEST_SUITE_P(Transports, ConnectClientTest, ::testing::Values(Transport::plain, Transport::tls),
                         [](const auto &info) { return info.param == Transport::tls ? "tls" : "plain"; });

TEST(ConnectClient, RefusedPortIsUnavailable)
{
    // Listening on a port picked by the system and closing it again gives a number at which most
    // likely nothing listens, so the connection is refused.
    QTcpServer closedPort;
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    QUrl base(QStringLiteral("http://127.0.0.1/rpc"));
    base.setPort(closedPort.serverPort());
    closedPort.close();

    HttpConnectionPool session;
    const ConnectClient client(base, &session);
    const Result result = runTask(client.call<GetJobResponse>(method, GetJobRequest(), QStringLiteral("t"), service));
    EXPECT_EQ(errorOf(result), ServerError::unavailable());
}

TEST(ConnectClient, UntrustedCertificateIsUnavailable)
{
    FakeConnectServer server(Transport::tls);
    server.respond(GetJob, jobResponse("job-1"));
    // This pool is not told to trust the server's certificate, unlike the fixture's. The empty
    // call list shows that the call failed before a request was taken.
    HttpConnectionPool session;
    const ConnectClient client(server.urls().api, &session);
    const Result result = runTask(client.call<GetJobResponse>(method, GetJobRequest(), QStringLiteral("t"), service));
    EXPECT_EQ(errorOf(result), ServerError::unavailable());
    EXPECT_TRUE(server.calls().isEmpty());
}

// A host is named by a certificate's subject alternative names only: one that names it in its common
// name alone is refused before the request goes out, even when it is trusted.
TEST(ConnectClient, ACertificateMustNameItsHostInAnAlternativeName)
{
    // The rounds differ only in where the certificate carries the host name, so the first proves
    // that the setup works and that the second fails for its names.
    for (const CertificateNames names : {CertificateNames::alternativeNames, CertificateNames::commonNameOnly}) {
        LoopbackHttpServer server;
        server.enableTls(names);
        server.setFallback([](const HttpRequest &) {
            return raw(200, QByteArray::fromStdString(jobResponse("job-1").SerializeAsString()));
        });
        HttpConnectionPool session;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({server.certificate()});
        session.setTlsConfiguration(tls);
        QUrl base = server.url();
        base.setPath(QStringLiteral("/rpc"));
        const ConnectClient client(base, &session);
        const Result result = runTask(client.call<GetJobResponse>(method, GetJobRequest(), QStringLiteral("t"), service));
        if (names == CertificateNames::alternativeNames) {
            ASSERT_TRUE(result.has_value()) << "the same server with alternative names is taken";
            EXPECT_EQ(result->job().id(), "job-1");
        } else {
            EXPECT_EQ(errorOf(result), ServerError::unavailable());
            EXPECT_EQ(server.requestCount(), 0);
        }
    }
}

TEST(ConnectClient, CertificateNamesMatchTheHostAsTheyMust)
{
    struct Case
    {
        // Entries in OpenSSL's notation, with DNS: or IP: before each name and commas between
        // them.
        QByteArray alternativeNames;
        QString host;
        bool named;
    };
    // Letter case does not count. A star stands for exactly one whole label: *.mirelo.dev covers
    // api.mirelo.dev, but not mirelo.dev or a.api.mirelo.dev, and a* is no wildcard. A star
    // directly before the top-level label, as in *.dev, is refused. An address matches an IP
    // entry, not a DNS entry with the same digits, and an IPv6 host may come with or without
    // brackets.
    const Case cases[] = {
        {"DNS:api.mirelo.dev", QStringLiteral("api.mirelo.dev"), true},
        {"DNS:API.Mirelo.dev", QStringLiteral("api.mirelo.DEV"), true},
        {"DNS:other.dev,DNS:api.mirelo.dev", QStringLiteral("api.mirelo.dev"), true},
        {"DNS:*.mirelo.dev", QStringLiteral("api.mirelo.dev"), true},
        {"DNS:*.mirelo.dev", QStringLiteral("mirelo.dev"), false},
        {"DNS:*.mirelo.dev", QStringLiteral("a.api.mirelo.dev"), false},
        {"DNS:*.dev", QStringLiteral("mirelo.dev"), false},
        {"DNS:a*.mirelo.dev", QStringLiteral("api.mirelo.dev"), false},
        {"DNS:api.mirelo.dev", QStringLiteral("mirelo.dev"), false},
        {"IP:127.0.0.1", QStringLiteral("127.0.0.1"), true},
        {"DNS:127.0.0.1", QStringLiteral("127.0.0.1"), false},
        {"IP:::1", QStringLiteral("[::1]"), true},
        {"IP:::1", QStringLiteral("::1"), true},
        {"DNS:localhost", QStringLiteral("127.0.0.1"), false},
        {"", QStringLiteral("api.mirelo.dev"), false},
    };
    for (const Case &c : cases) {
        // The common name always names the host: it must make no difference.
        const QSslCertificate certificate = makeCertificate(c.host.toUtf8(), c.alternativeNames).certificate;
        // A certificate that could not be made is null and names no host, which would let the
        // cases that expect false pass for nothing.
        ASSERT_FALSE(certificate.isNull());
        EXPECT_EQ(HttpConnectionPool::certificateNamesHost(certificate, c.host), c.named)
            << c.alternativeNames.constData() << " for " << c.host.toStdString();
    }
}

} // namespace
