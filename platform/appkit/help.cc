#include "platform/appkit/help.h"

#include <mutex>

namespace platform {
namespace {

std::mutex lock;
std::vector<HelpRequest>& requests() {
  static auto* r = new std::vector<HelpRequest>;
  return *r;
}

}  // namespace

void openHelpAnchor(const std::string& anchor, const std::string& book) {
  std::lock_guard<std::mutex> hold(lock);
  requests().push_back({anchor, book});
}

std::vector<HelpRequest> openedHelpAnchors() {
  std::lock_guard<std::mutex> hold(lock);
  return requests();
}

}  // namespace platform
