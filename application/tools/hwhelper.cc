// hwhelper: asks the helper service of the product whose display DISPLAY
// names one question.
//
//   hwhelper isServerReady                  YES or NO
//   hwhelper isServerReadyForBottle NAME    YES or NO
//   hwhelper getEnvironmentForXConnection   NAME=value lines, nothing before
//                                           the server is ready
//
// Exit status: 0 for YES or an environment, 1 for NO or nothing, 2 for a
// usage error, 3 when the service cannot be reached or answers what is no
// reply of its.
#include <cstdio>
#include <string>
#include <string_view>

#include "application/helper_service.h"
#include "platform/foundation/plist.h"

namespace {

int Usage() {
  std::fputs(
      "usage: hwhelper isServerReady\n"
      "       hwhelper isServerReadyForBottle NAME\n"
      "       hwhelper getEnvironmentForXConnection\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "hwhelper: %s\n", message.c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string method = argv[1];
  // The method may be written with or without its selector's colon.
  if (method == "isServerReadyForBottle") method = hw::kIsServerReadyForBottleMethod;
  std::string argument;
  if (method == hw::kIsServerReadyForBottleMethod) {
    if (argc != 3 || std::string_view(argv[2]).find('\n') != std::string_view::npos) return Usage();
    argument = argv[2];
  } else if (method != hw::kIsServerReadyMethod && method != hw::kGetEnvironmentForXConnectionMethod) {
    return Usage();
  } else if (argc != 2) {
    return Usage();
  }

  std::string error;
  std::optional<std::string> reply = hw::askHelperService(method, argument, &error);
  if (!reply) return Fail(error);
  if (reply->empty()) return 1;  // nil: the server is not ready
  const platform::PlistReadResult value = platform::readPropertyList(*reply);
  if (!value.ok()) return Fail("the reply is no property list: " + value.error);
  if (const bool* answer = value.value.asBool()) {
    std::printf("%s\n", *answer ? "YES" : "NO");
    return *answer ? 0 : 1;
  }
  if (const platform::Dictionary* environment = value.value.asDictionary()) {
    for (const auto& [name, entry] : *environment) std::printf("%s=%s\n", name.c_str(), entry.stringValue().c_str());
    return 0;
  }
  return Fail("the reply is neither a bool nor a dictionary");
}
