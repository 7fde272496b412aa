#include "application/tools/quartz-wm/applewm_client.h"

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

namespace quartzwm {

bool AppleWMClient::Init(std::string* error) {
  xcb_query_extension_cookie_t cookie =
      xcb_query_extension(c_, static_cast<uint16_t>(std::strlen(kAppleWMName)), kAppleWMName);
  xcb_query_extension_reply_t* ext = xcb_query_extension_reply(c_, cookie, nullptr);
  if (!ext || !ext->present) {
    std::free(ext);
    *error = "the server has no Apple-WM extension";
    return false;
  }
  major_ = ext->major_opcode;
  firstEvent_ = ext->first_event;
  std::free(ext);
  const std::vector<uint8_t> reply = Reply(Send(QueryVersionRequest(major_), true));
  if (!ParseVersionReply(reply.data(), reply.size(), &version_)) {
    *error = "the Apple-WM extension refused its version query";
    return false;
  }
  return true;
}

unsigned AppleWMClient::Send(const Bytes& request, bool hasReply) {
  // xcb wants two spare vectors ahead of the ones it is given.
  iovec parts[3] = {};
  parts[2].iov_base = const_cast<uint8_t*>(request.data());
  parts[2].iov_len = request.size();
  xcb_protocol_request_t info = {1, nullptr, 0, static_cast<uint8_t>(hasReply ? 0 : 1)};
  return xcb_send_request(c_, XCB_REQUEST_RAW | (hasReply ? XCB_REQUEST_CHECKED : 0), parts + 2, &info);
}

std::vector<uint8_t> AppleWMClient::Reply(unsigned sequence) {
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(c_, sequence, &error);
  std::free(error);
  if (!reply) return {};
  const auto* head = static_cast<const uint8_t*>(reply);
  uint32_t extra = 0;
  std::memcpy(&extra, head + 4, sizeof extra);
  std::vector<uint8_t> bytes(head, head + 32 + 4 * size_t{extra});
  std::free(reply);
  return bytes;
}

bool AppleWMClient::FrameRect(int kind, WireRect inner, WireRect outer, WireRect* result) {
  const std::vector<uint8_t> reply =
      Reply(Send(FrameGetRectRequest(major_, kFrameClassDocument, kind, inner, outer), true));
  return ParseFrameRectReply(reply.data(), reply.size(), result);
}

bool AppleWMClient::HitTest(int x, int y, WireRect inner, WireRect outer, int* hit) {
  const std::vector<uint8_t> reply =
      Reply(Send(FrameHitTestRequest(major_, kFrameClassDocument, x, y, inner, outer), true));
  return ParseHitTestReply(reply.data(), reply.size(), hit);
}

}  // namespace quartzwm
