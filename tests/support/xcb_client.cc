#include "support/xcb_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace hwtest {

int TypeOf(const EventPtr& e) { return e->response_type & 0x7f; }

bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  constexpr int kSliceMs = 20;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    usleep(kSliceMs * 1000);
  }
  return condition();
}

std::string Hex(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", id);
  return text;
}

XcbClient::XcbClient(int display) : XcbClient(":" + std::to_string(display)) {}

XcbClient::XcbClient(const std::string& display) {
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  if (screen_) root_ = screen_->root;
}

XcbClient::~XcbClient() { Close(); }

void XcbClient::Close() {
  if (c_) xcb_disconnect(c_);
  c_ = nullptr;
}

bool XcbClient::ok() const { return c_ && !xcb_connection_has_error(c_) && root_; }

int XcbClient::ErrorOf(xcb_void_cookie_t cookie, uint32_t* value) {
  xcb_generic_error_t* e = xcb_request_check(c_, cookie);
  if (!e) return 0;
  const int code = e->error_code;
  if (value) *value = e->resource_id;
  std::free(e);
  return code;
}

void XcbClient::Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

std::vector<EventPtr> XcbClient::Events(int type) {
  Sync();
  std::vector<EventPtr> events;
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    EventPtr event(e, &std::free);
    if (type < 0 || TypeOf(event) == type) events.push_back(std::move(event));
  }
  return events;
}

xcb_window_t XcbClient::Window(xcb_window_t parent, int x, int y, int w, int h, int bw, uint32_t mask,
                               const std::vector<uint32_t>& values, uint16_t cls, int* error) {
  const xcb_window_t id = xcb_generate_id(c_);
  const int code = ErrorOf(xcb_create_window_checked(
      c_, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
      static_cast<uint16_t>(h), static_cast<uint16_t>(bw), cls, XCB_COPY_FROM_PARENT, mask, values.data()));
  if (error) *error = code;
  EXPECT_TRUE(error || code == 0) << "CreateWindow failed with error " << code;
  return id;
}

int XcbClient::Select(xcb_window_t window, uint32_t mask) {
  return ErrorOf(xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask));
}

std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> XcbClient::Attributes(xcb_window_t window) {
  return {xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr), &std::free};
}

bool XcbClient::WaitForSelection(xcb_window_t window, uint32_t mask, int timeoutMs) {
  return Eventually(
      [&] {
        auto r = Attributes(window);
        return r && (r->all_event_masks & mask) == mask;
      },
      timeoutMs);
}

std::vector<xcb_window_t> XcbClient::Children(xcb_window_t window) {
  xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
  std::vector<xcb_window_t> out;
  if (!r) return out;
  const xcb_window_t* ids = xcb_query_tree_children(r);
  out.assign(ids, ids + xcb_query_tree_children_length(r));
  std::free(r);
  return out;
}

xcb_atom_t XcbClient::Atom(const std::string& name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_NONE;
  std::free(r);
  return atom;
}

}  // namespace hwtest
