#include "api/schema/ServiceCatalogue.h"

#include "mirelo/v1/services.pb.h"

#include <google/protobuf/descriptor.h>

namespace ServiceCatalogue {

const google::protobuf::FileDescriptor *servicesFile()
{
    // Naming the generated table keeps the services in every binary that asks for them; a
    // lookup by file name alone would miss them when the linker left the file out.
    return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
        descriptor_table_mirelo_2fv1_2fservices_2eproto.filename);
}

const google::protobuf::MethodDescriptor *method(std::string_view service,
                                                 std::string_view method)
{
    const auto *file = servicesFile();
    for (int i = 0; i < file->service_count(); ++i) {
        const auto *candidate = file->service(i);
        if (candidate->full_name() == service)
            return candidate->FindMethodByName(std::string(method));
    }
    return nullptr;
}

} // namespace ServiceCatalogue
