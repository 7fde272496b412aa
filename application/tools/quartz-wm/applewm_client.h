// The window-manager extension on an xcb connection: the requests of
// applewm_protocol.h sent as they are, and the few that answer, waited for.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/tools/quartz-wm/applewm_protocol.h"

namespace quartzwm {

class AppleWMClient {
 public:
  explicit AppleWMClient(xcb_connection_t* connection) : c_(connection) {}

  // Finds the extension and its version; false when the server has none.
  bool Init(std::string* error);
  uint8_t firstEvent() const { return firstEvent_; }
  const Version& version() const { return version_; }

  // Requests without a reply; their errors come back as events, which the
  // caller ignores (a window may be gone by the time one arrives).
  void SelectInput(uint32_t mask) { Send(SelectInputRequest(major_, mask)); }
  void FrameDraw(xcb_window_t window, unsigned attributes, WireRect inner, WireRect outer, const std::string& title) {
    Send(FrameDrawRequest(major_, 0, window, kFrameClassDocument, attributes, inner, outer, title));
  }
  void SetWindowMenu(const std::vector<MenuItem>& items) { Send(SetWindowMenuRequest(major_, items)); }
  void SetWindowMenuCheck(uint32_t index) { Send(SetWindowMenuCheckRequest(major_, index)); }
  void SetFrontProcess() { Send(SetFrontProcessRequest(major_)); }
  void SetWindowLevel(xcb_window_t window, uint32_t level) { Send(SetWindowLevelRequest(major_, window, level)); }
  void AttachTransient(xcb_window_t child, xcb_window_t parent) {
    Send(AttachTransientRequest(major_, child, parent));
  }
  void DisableUpdate() { Send(DisableUpdateRequest(major_, 0)); }
  void ReenableUpdate() { Send(ReenableUpdateRequest(major_, 0)); }

  // Round trips: false when the server refused.
  bool FrameRect(int kind, WireRect inner, WireRect outer, WireRect* result);
  bool HitTest(int x, int y, WireRect inner, WireRect outer, int* hit);

 private:
  unsigned Send(const Bytes& request, bool hasReply = false);
  // The reply to a request sent with Send(..., true), or empty.
  std::vector<uint8_t> Reply(unsigned sequence);

  xcb_connection_t* c_;
  uint8_t major_ = 0, firstEvent_ = 0;
  Version version_;
};

}  // namespace quartzwm
