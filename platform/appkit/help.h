// The help viewer: what the application asks it to open is recorded,
// oldest first, for tests and the control port; nothing is shown.
// Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct HelpRequest {
  std::string anchor;
  std::string book;  // the help book's name
  bool operator==(const HelpRequest&) const = default;
};

// Opens a help book at an anchor.
void openHelpAnchor(const std::string& anchor, const std::string& book);
std::vector<HelpRequest> openedHelpAnchors();

}  // namespace platform
