/*
 * Checks that the list of remote methods agrees with the protobuf schema and that a call to each
 * listed method works. The list is the macro MIRELO_REMOTE_METHODS, expanded twice here: once to
 * collect signatures and once to make calls. The calls go through the fixture to its fake server,
 * which records what it received, so a test can compare both directions byte for byte.
 */
#include "AccountFixture.h"

#include "api/RemoteMethods.h"
#include "api/schema/ServiceCatalogue.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <map>
#include <set>
#include <tuple>

namespace {

using Signature = std::tuple<std::string, std::string, std::string, std::string>; // service, method, request, response

std::set<Signature> catalogue()
{
    std::set<Signature> signatures;
// Token pasting builds the message types from the method's name: for GetJob it reads the
// descriptors of GetJobRequest and GetJobResponse. An entry whose messages do not follow this
// naming fails to compile.
#define MIRELO_SIGNATURE(Service, Method)                                                                   \
    signatures.insert({Rpc::Service::Method.service, Rpc::Service::Method.name,                             \
                       mirelo::v1::Method##Request::descriptor()->full_name(),                              \
                       mirelo::v1::Method##Response::descriptor()->full_name()});
    MIRELO_REMOTE_METHODS(MIRELO_SIGNATURE)
#undef MIRELO_SIGNATURE
    return signatures;
}

TEST(MethodCatalogue, DescribesEveryServiceMethodOfTheSchema)
{
    std::set<Signature> schema;
    std::map<std::string, int> perService;
    const google::protobuf::FileDescriptor *file = ServiceCatalogue::servicesFile();
    for (int s = 0; s < file->service_count(); ++s) {
        const google::protobuf::ServiceDescriptor *service = file->service(s);
        for (int m = 0; m < service->method_count(); ++m) {
            const google::protobuf::MethodDescriptor *method = service->method(m);
            schema.insert({service->full_name(), method->name(), method->input_type()->full_name(),
                           method->output_type()->full_name()});
            // Counted under the short name, while the signature above holds the full name with its
            // package.
            ++perService[service->name()];
        }
    }
    EXPECT_EQ(catalogue(), schema);
    // A set drops repeats, so this counts distinct signatures; a method listed twice would show
    // only in the number of calls made further down. The table below adds up to the same 61: 16 +
    // 1 + 5 + 4 + 3 + 19 + 3 + 10.
    EXPECT_EQ(catalogue().size(), 61u);
    const std::map<std::string, int> expected{{"ConnectionService", 16}, {"DeviceService", 1}, {"KnowledgeService", 5},
                                              {"LinearService", 4},      {"MemberService", 3}, {"ReviewService", 19},
                                              {"SlackService", 3},       {"TicketService", 10}};
    EXPECT_EQ(perService, expected);
}

// A request of another method's type does not compile.
template<class Method, class Request>
concept CallableWith = requires(AccountStore &account, Method method, Request request) {
    account.call(method, std::move(request));
};
static_assert(CallableWith<decltype(Rpc::ReviewService::GetJob), mirelo::v1::GetJobRequest>);
static_assert(!CallableWith<decltype(Rpc::ReviewService::GetJob), mirelo::v1::CancelJobRequest>);
static_assert(!CallableWith<decltype(Rpc::ConnectionService::Unlink), mirelo::v1::DisconnectRequest>);

class EveryMethod : public AccountFixture
{
protected:
    // What one call sent and answered, as bytes, so that one function checks the calls of every method.
    struct RoundTrip
    {
        const char *service;
        const char *method;
        std::expected<std::string, ServerError> answer;
        std::string response;
        std::string request;
    };

    // Request and response each carry a field that only this call knows, so a mixed-up answer shows.
    template<RemoteMethodDescriptor Method>
    RoundTrip callThroughTheCatalogue(Method method, int index)
    {
        typename Method::Response response;
        // Unknown fields fit a message of any type, even one without fields, and protobuf keeps
        // them when it parses and serializes. For index 1 the response becomes the bytes C0 3E 01,
        // the tag of field 1000 followed by the value; the request uses field 1001 and so begins
        // with C8 3E.
        response.GetReflection()->MutableUnknownFields(&response)->AddVarint(1000, index);
        server.respond(method, response);
        typename Method::Request request;
        request.GetReflection()->MutableUnknownFields(&request)->AddVarint(1001, index);

        const std::expected<typename Method::Response, ServerError> result = call(method, request);
        RoundTrip trip{method.service, method.name, {}, response.SerializeAsString(), request.SerializeAsString()};
        if (result)
            trip.answer = result->SerializeAsString();
        else
            trip.answer = std::unexpected(result.error());
        return trip;
    }

    void expectAnsweredAsSent(const RoundTrip &trip)
    {
        // ASSERT leaves only this helper, so the test goes on with the next method, and a missing
        // answer is not dereferenced below.
        ASSERT_TRUE(trip.answer.has_value()) << trip.method;
        EXPECT_EQ(*trip.answer, trip.response) << trip.method;
        // The newest record belongs to this trip only because each call is checked before the next
        // one is made.
        const RecordedCall sent = server.calls().constLast();
        EXPECT_EQ(sent.service, QLatin1StringView(trip.service));
        EXPECT_EQ(sent.method, QLatin1StringView(trip.method));
        EXPECT_EQ(sent.body.toStdString(), trip.request) << trip.method;
    }
};

TEST_F(EveryMethod, AnswersWithItsTypedResponse)
{
    int index = 0;
#define MIRELO_CALL(Service, Method) expectAnsweredAsSent(callThroughTheCatalogue(Rpc::Service::Method, ++index));
    MIRELO_REMOTE_METHODS(MIRELO_CALL)
#undef MIRELO_CALL
    EXPECT_EQ(server.calls().size(), 61);
    EXPECT_EQ(server.tokenRequests().size(), 1) << "one API token serves every call within its reuse window";
}

TEST_F(EveryMethod, FieldlessRequestsSendAnEmptyBody)
{
    server.respond(Rpc::ConnectionService::ListConnections, {});
    server.respond(Rpc::ConnectionService::Disconnect, {});
    ASSERT_TRUE(call(Rpc::ConnectionService::ListConnections).has_value());
    ASSERT_TRUE(call(Rpc::ConnectionService::Disconnect).has_value()) << "an empty answer is the empty response";
    // The first record is the ListConnections call; its content type and protocol version are sent
    // even though the body has no bytes.
    const RecordedCall sent = server.calls().constFirst();
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_EQ(sent.headers.value("content-type"), "application/proto");
    EXPECT_EQ(sent.headers.value("connect-protocol-version"), "1");
}

} // namespace
