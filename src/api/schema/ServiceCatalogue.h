// The eight services of mirelo.v1 and their methods, as the schema declares them.
#pragma once

#include <string_view>

namespace google::protobuf {
class FileDescriptor;
class MethodDescriptor;
} // namespace google::protobuf

namespace ServiceCatalogue {

// The file that declares every service; its services and methods carry the request and
// response types of each call.
const google::protobuf::FileDescriptor *servicesFile();

// The method that a call names by the service's full name ("mirelo.v1.ConnectionService")
// and the method name ("ListConnections"); null when the schema has no such method.
const google::protobuf::MethodDescriptor *method(std::string_view service,
                                                 std::string_view method);

} // namespace ServiceCatalogue
