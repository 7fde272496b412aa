// The Dock icon's feedback while launched programs start.
#include "application/hw_server.h"

namespace hw {

void HWServer::addLaunchFeedbackMethods(platform::ClassBuilder<HWServer>&) {}

}  // namespace hw
