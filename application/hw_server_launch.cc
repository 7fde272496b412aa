// The delegate's road from a command line to a launched program.
#include "application/hw_server.h"

namespace hw {

void HWServer::addLaunchMethods(platform::ClassBuilder<HWServer>&) {}

void HWServer::runClient(const std::string&, const std::optional<std::string>&) {}

void HWServer::forkExecCommand(const std::string& command) { forkExecCommand(command, platform::Dictionary()); }

void HWServer::forkExecCommand(const std::string&, const platform::Dictionary&) {}

}  // namespace hw
