// Documents and URLs opened from outside, and the recent items.
#include "application/hw_server.h"

namespace hw {

void HWServer::addDocumentMethods(platform::ClassBuilder<HWServer>&) {}

void HWServer::addToRecentItems(const std::string&, const std::optional<std::string>&) {}

void HWServer::updateRecentItemsMenu() {}

}  // namespace hw
