/*
 * Registers a handler with an empty body, once per process, so repeated calls do not install it
 * again.
 */
#include "api/schema/ProtobufLog.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>

namespace {

void discardProtobufMessage(google::protobuf::LogLevel, const char *, int, const std::string &)
{
}

} // namespace

void installSilentProtobufLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { google::protobuf::SetLogHandler(&discardProtobufMessage); });
}
