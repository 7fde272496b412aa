// A stock-library (libxcb) client for the end-to-end tests: one connection
// with its first root, checked requests that give back their error code,
// round trips, window creation and event selection, and the events it has
// received.
//
//   hwtest::XcbClient c(server_->display());
//   ASSERT_TRUE(c.ok());
//   const xcb_window_t w = c.Window(c.root(), 0, 0, 10, 10);
//   EXPECT_EQ(c.Select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY), 0);
//   EXPECT_EQ(c.ErrorOf(xcb_map_window_checked(c.c(), w)), 0);
//   for (const hwtest::EventPtr& e : c.Events(XCB_MAP_NOTIFY)) ...
//
// Files with helpers of their own derive from it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hwtest {

// An event as the library hands it out, freed with free().
using EventPtr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// An event's type code without the sent-event bit.
int TypeOf(const EventPtr& e);

// Polls a condition until it holds or the time is up, for what the server
// sees in its own time, such as another client's leaving. The time-out only
// bounds a wait that would never end: a loaded machine may take seconds
// for what an idle one does at once.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000);

// A resource ID as stock clients take it on their command lines and print
// it: "0x" and lower-case hex digits.
std::string Hex(uint32_t id);

class XcbClient {
 public:
  // Connects to ":<display>" or to a display name such as ":100".
  explicit XcbClient(int display);
  explicit XcbClient(const std::string& display);
  ~XcbClient();
  XcbClient(const XcbClient&) = delete;
  XcbClient& operator=(const XcbClient&) = delete;

  // Disconnects now (the destructor does it otherwise).
  void Close();
  // Connected, with a root, and the connection has not failed.
  bool ok() const;
  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return root_; }
  // The first screen of the connection's setup; null when it failed.
  const xcb_screen_t* screen() const { return screen_; }

  // The error code of a checked request, 0 when it succeeded; the error's
  // bad value into *value when given.
  int ErrorOf(xcb_void_cookie_t cookie, uint32_t* value = nullptr);

  // A round trip: the server has handled everything sent before it, and
  // every event it sent on the way is queued.
  void Sync();

  // The events received by the end of a round trip, in order; only those of
  // one type when type is not -1 (the others are dropped).
  std::vector<EventPtr> Events(int type = -1);

  // A new window (unmapped) by a checked CreateWindow: its error code goes
  // to *error when given, else it must succeed.
  xcb_window_t Window(xcb_window_t parent, int x, int y, int w, int h, int bw = 0, uint32_t mask = 0,
                      const std::vector<uint32_t>& values = {}, uint16_t cls = XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      int* error = nullptr);

  // Selects events on a window by a checked request; its error code.
  int Select(xcb_window_t window, uint32_t mask);

  // The window's attributes, or null when it does not exist.
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> Attributes(xcb_window_t window);

  // Waits until some client (a stock client started meanwhile) has selected
  // all of these events on the window; false when none has in the time.
  bool WaitForSelection(xcb_window_t window, uint32_t mask, int timeoutMs = 20000);

  // The children of a window, bottom first; empty when it does not exist.
  std::vector<xcb_window_t> Children(xcb_window_t window);

  // The atom of a name, created when missing; None when there is no reply.
  xcb_atom_t Atom(const std::string& name);

 private:
  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace hwtest
