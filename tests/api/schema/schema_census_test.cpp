// The shape of package mirelo.v1 as the generated descriptors see it: what every other part of
// the client relies on when it names a message, an enumeration or a method.
#include "api/schema/ServiceCatalogue.h"
#include "mirelo/v1/devices.pb.h"
#include "mirelo/v1/errors.pb.h"
#include "mirelo/v1/public_review.pb.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Every file of the package: the services import all groups but the public page and the error
// detail, which no service names.
std::vector<const FileDescriptor *> packageFiles()
{
    // Found by following imports from the three starting files, so a new file that one of them
    // imports, directly or not, is picked up without a change here. The order follows the walk and
    // carries no meaning.
    std::vector<const FileDescriptor *> files;
    std::set<const FileDescriptor *> seen;
    std::vector<const FileDescriptor *> pending = {
        ServiceCatalogue::servicesFile(),
        mirelo::v1::GitHubAddress::descriptor()->file(),
        mirelo::v1::ErrorReason::descriptor()->file(),
    };
    while (!pending.empty()) {
        const FileDescriptor *file = pending.back();
        pending.pop_back();
        // A file outside the package is neither listed nor searched for its own imports. The
        // package test comes first, so seen holds just this package's files. A file imported along
        // two paths is taken once; otherwise its messages would be counted twice.
        if (file->package() != "mirelo.v1" || !seen.insert(file).second)
            continue;
        files.push_back(file);
        for (int i = 0; i < file->dependency_count(); ++i)
            pending.push_back(file->dependency(i));
    }
    return files;
}

// Appends the message, then the messages nested in it at any depth, and the enumerations declared
// inside them. Enumerations at the top level of a file are not reached from here; package() adds
// those.
void collect(const Descriptor *message, std::vector<const Descriptor *> &messages,
             std::vector<const EnumDescriptor *> &enums)
{
    messages.push_back(message);
    for (int i = 0; i < message->nested_type_count(); ++i)
        collect(message->nested_type(i), messages, enums);
    for (int i = 0; i < message->enum_type_count(); ++i)
        enums.push_back(message->enum_type(i));
}

// The pointers are borrowed from the protobuf runtime, which keeps generated descriptors for the
// life of the program, so copying or dropping a Package frees nothing.
struct Package
{
    std::vector<const Descriptor *> messages;
    std::vector<const EnumDescriptor *> enums;
    std::vector<const google::protobuf::ServiceDescriptor *> services;
};

// Walks the files anew on every call and returns one flat list of each kind, nested declarations
// included.
Package package()
{
    Package result;
    for (const FileDescriptor *file : packageFiles()) {
        for (int i = 0; i < file->message_type_count(); ++i)
            collect(file->message_type(i), result.messages, result.enums);
        for (int i = 0; i < file->enum_type_count(); ++i)
            result.enums.push_back(file->enum_type(i));
        for (int i = 0; i < file->service_count(); ++i)
            result.services.push_back(file->service(i));
    }
    return result;
}

// Puts an underscore before every capital but the first and raises the rest, so JobState becomes
// JOB_STATE. Capitals in a row are split one by one: a name starting with AB would give A_B.
std::string upperSnake(const std::string &camel)
{
    std::string out;
    for (char c : camel) {
        // The cast matters because std::isupper is undefined for negative values other than EOF,
        // which a plain char can hold.
        if (std::isupper(static_cast<unsigned char>(c)) && !out.empty())
            out += '_';
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

TEST(SchemaCensus, PackageHolds213MessagesAnd29Enumerations)
{
    const Package p = package();
    // Nested messages count too. The number is exact, so adding or removing a message in the
    // schema needs a change here.
    EXPECT_EQ(p.messages.size(), 213u);
    EXPECT_EQ(p.enums.size(), 29u);
}

TEST(SchemaCensus, EightServicesCarry61MethodsNamedAfterTheirMessages)
{
    // The counts add up to the 61 checked at the end. Comparing whole maps also catches a service
    // that is missing or new, not just a changed count.
    const std::map<std::string, int> expected = {
        {"mirelo.v1.ConnectionService", 16}, {"mirelo.v1.DeviceService", 1},
        {"mirelo.v1.KnowledgeService", 5},   {"mirelo.v1.LinearService", 4},
        {"mirelo.v1.MemberService", 3},      {"mirelo.v1.ReviewService", 19},
        {"mirelo.v1.SlackService", 3},       {"mirelo.v1.TicketService", 10},
    };
    std::map<std::string, int> found;
    // Holds requests and responses together. An insert that finds the name already there fails the
    // test, so no message may serve two methods or both directions.
    std::set<std::string> usedTypes;
    int methods = 0;
    for (const auto *service : package().services) {
        found[service->full_name()] = service->method_count();
        for (int i = 0; i < service->method_count(); ++i) {
            const auto *method = service->method(i);
            SCOPED_TRACE(method->full_name());
            // The method's name fixes both types: ListConnections takes ListConnectionsRequest and
            // returns ListConnectionsResponse.
            EXPECT_EQ(method->input_type()->full_name(), "mirelo.v1." + method->name() + "Request");
            EXPECT_EQ(method->output_type()->full_name(), "mirelo.v1." + method->name() + "Response");
            EXPECT_FALSE(method->client_streaming() || method->server_streaming());
            EXPECT_TRUE(usedTypes.insert(method->input_type()->full_name()).second);
            EXPECT_TRUE(usedTypes.insert(method->output_type()->full_name()).second);
            ++methods;
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(methods, 61);
}

TEST(SchemaCensus, CatalogueFindsMethodsByTheNamesCallsSend)
{
    const auto *listConnections = ServiceCatalogue::method("mirelo.v1.ConnectionService", "ListConnections");
    // Asserted rather than expected, because the next line follows the pointer.
    ASSERT_NE(listConnections, nullptr);
    EXPECT_EQ(listConnections->input_type()->full_name(), "mirelo.v1.ListConnectionsRequest");

    const auto *sync = ServiceCatalogue::method("mirelo.v1.DeviceService", "SyncDevice");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->output_type()->full_name(), "mirelo.v1.SyncDeviceResponse");

    // A lookup that finds nothing gives null. The four cases are two names their service does not
    // have, an unknown service, and a known service written without its package.
    EXPECT_EQ(ServiceCatalogue::method("mirelo.v1.DeviceService", "ListDevices"), nullptr);
    EXPECT_EQ(ServiceCatalogue::method("mirelo.v1.MemberService", "ForgetMember"), nullptr);
    EXPECT_EQ(ServiceCatalogue::method("mirelo.v1.Nothing", "ListConnections"), nullptr);
    EXPECT_EQ(ServiceCatalogue::method("ConnectionService", "ListConnections"), nullptr);
}

TEST(SchemaCensus, UnsentPairsExistWithoutAMethod)
{
    // The generated pool finds a message by its full name, so the names can be put together from
    // strings without using the C++ types.
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    for (const char *name : {"DeleteUserData", "DeleteWorkspaceData", "DismissNewRepositories", "GetRepository",
                             "ListDevices", "GetDeviceSession", "SendDeviceCommand", "ForgetMember",
                             "GetPublicPage", "StartPublicAnalysis", "GetPublicJob", "ReportPublicBlock",
                             "GetTicketConnection"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(pool->FindMessageTypeByName(std::string("mirelo.v1.") + name + "Request"), nullptr);
        EXPECT_NE(pool->FindMessageTypeByName(std::string("mirelo.v1.") + name + "Response"), nullptr);
        // The bare name is looked up in every service, so moving such a method to an unexpected
        // service would be noticed too.
        for (const auto *service : package().services)
            EXPECT_EQ(service->FindMethodByName(name), nullptr);
    }
}

TEST(SchemaCensus, FieldlessRequestsAndResponsesAreTheListedOnes)
{
    std::set<std::string> fieldlessRequests;
    std::set<std::string> fieldlessResponses;
    for (const auto *service : package().services) {
        for (int i = 0; i < service->method_count(); ++i) {
            const auto *method = service->method(i);
            // Counts declared fields only. Such a message can still carry unknown fields when it
            // is decoded.
            if (method->input_type()->field_count() == 0)
                fieldlessRequests.insert(method->name());
            if (method->output_type()->field_count() == 0)
                fieldlessResponses.insert(method->name());
        }
    }
    // Compared as whole sets, so the test fails both when a listed message gains a field and when
    // another one has none. Messages that no method uses are not looked at.
    const std::set<std::string> requests = {"CheckAccessNow", "ListAccess", "ListConnections",
                                            "ListKnowledgeConnections", "ListMemberLinks", "ListNewRepositories",
                                            "ListSlackConnections", "ListTracked", "ListWorkConnections"};
    const std::set<std::string> responses = {"Disconnect", "Unlink", "UpdateReadingState"};
    EXPECT_EQ(fieldlessRequests, requests);
    EXPECT_EQ(fieldlessResponses, responses);
}

TEST(SchemaCensus, OnlyDeviceSessionReservesAndOnlyGitHubAddressChooses)
{
    std::vector<std::string> reserving;
    std::vector<std::string> choosing;
    for (const Descriptor *message : package().messages) {
        if (message->reserved_range_count() > 0 || message->reserved_name_count() > 0)
            reserving.push_back(message->full_name());
        // Counts oneofs written in the schema. The artificial ones that protobuf makes for fields
        // marked optional are left out, and such fields are ruled out separately below.
        if (message->real_oneof_decl_count() > 0)
            choosing.push_back(message->full_name());
        for (int i = 0; i < message->field_count(); ++i) {
            const auto *field = message->field(i);
            SCOPED_TRACE(field->full_name());
            // Map fields would also add generated entry messages to the nested types, and so to
            // the message count.
            EXPECT_FALSE(field->is_map());
            EXPECT_FALSE(field->has_optional_keyword());
            EXPECT_FALSE(field->is_required());
        }
    }
    EXPECT_EQ(reserving, std::vector<std::string>{"mirelo.v1.DeviceSession"});
    EXPECT_EQ(choosing, std::vector<std::string>{"mirelo.v1.GitHubAddress"});

    const Descriptor *session = mirelo::v1::DeviceSession::descriptor();
    ASSERT_EQ(session->reserved_range_count(), 1);
    EXPECT_EQ(session->reserved_range(0)->start, 11);
    // The end of a reserved range is exclusive, so 11 to 12 reserves the single number 11.
    EXPECT_EQ(session->reserved_range(0)->end, 12);
    ASSERT_EQ(session->reserved_name_count(), 1);
    EXPECT_EQ(session->reserved_name(0), "last_message");
    EXPECT_EQ(session->field_count(), 15);
    EXPECT_EQ(session->FindFieldByNumber(11), nullptr);

    const auto *target = mirelo::v1::GitHubAddress::descriptor()->FindOneofByName("target");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->field_count(), 2);
    EXPECT_EQ(target->field(0)->name(), "pull_request_number");
    // These numbers give the tags on the wire: 3 as a varint is 18, and 4 with a length is 22.
    // Changing either would break reading of bytes already written.
    EXPECT_EQ(target->field(0)->number(), 3);
    EXPECT_EQ(target->field(1)->name(), "commit_sha");
    EXPECT_EQ(target->field(1)->number(), 4);
}

TEST(SchemaCensus, EnumerationsArePrefixedGaplessAndStartUnspecified)
{
    for (const EnumDescriptor *enumeration : package().enums) {
        SCOPED_TRACE(enumeration->full_name());
        // JobState gives the prefix JOB_STATE_, so its first value must be JOB_STATE_UNSPECIFIED.
        const std::string prefix = upperSnake(enumeration->name()) + "_";
        ASSERT_GT(enumeration->value_count(), 0);
        EXPECT_EQ(enumeration->value(0)->name(), prefix + "UNSPECIFIED");
        for (int i = 0; i < enumeration->value_count(); ++i) {
            // Number and index must agree, which rules out gaps, aliases and negative values. Code
            // that casts an index to the enumeration depends on this.
            EXPECT_EQ(enumeration->value(i)->number(), i);
            // rfind with position 0 looks at the start of the name alone, so a result of 0 means
            // that the name begins with the prefix.
            EXPECT_EQ(enumeration->value(i)->name().rfind(prefix, 0), 0u) << enumeration->value(i)->name();
        }
    }
}

TEST(SchemaCensus, FieldsAreDeclaredInNumberOrder)
{
    for (const Descriptor *message : package().messages) {
        SCOPED_TRACE(message->full_name());
        // Fields are listed here in the order of the schema text. Numbers must rise but may skip,
        // so 10 followed by 12 passes; a message with fewer than two fields has nothing to
        // compare.
        for (int i = 1; i < message->field_count(); ++i)
            EXPECT_LT(message->field(i - 1)->number(), message->field(i)->number());
    }
}

} // namespace
