// Selections between clients: ownership with its time rules, SelectionClear
// to the owner that loses, ConvertSelection with and without an owner, and
// the loss of ownership when the owner's window or connection goes.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

// A stock-library connection with a window of its own that selects
// PropertyChange, and the selection requests.
class Client : public XcbClient {
 public:
  explicit Client(int display) : XcbClient(display) {
    if (ok()) window_ = Window(root(), 0, 0, 10, 10, 0, XCB_CW_EVENT_MASK, {XCB_EVENT_MASK_PROPERTY_CHANGE});
  }
  xcb_window_t window() const { return window_; }

  // The server's current time, read from a PropertyNotify.
  xcb_timestamp_t Now() {
    const xcb_atom_t clock = Atom("E_CLOCK");
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window_, clock, XCB_ATOM_STRING, 8, 0, nullptr);
    for (EventPtr& e : Events()) {
      if (TypeOf(e) == XCB_PROPERTY_NOTIFY) return reinterpret_cast<xcb_property_notify_event_t*>(e.get())->time;
    }
    return 0;
  }
  // The selection's owner; 0xffffffff when there is no reply.
  xcb_window_t Owner(xcb_atom_t selection) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), selection), &error);
    const xcb_window_t owner = r ? r->owner : 0xffffffff;
    std::free(r);
    std::free(error);
    return owner;
  }
  int SetOwner(xcb_window_t owner, xcb_atom_t selection, xcb_timestamp_t time) {
    return ErrorOf(xcb_set_selection_owner_checked(c(), owner, selection, time));
  }

 private:
  xcb_window_t window_ = 0;
};

class SelectionTest : public SharedServerSuite {
 protected:
  void SetUp() override {
    a_ = std::make_unique<Client>(server_->display());
    b_ = std::make_unique<Client>(server_->display());
    ASSERT_TRUE(a_->ok());
    ASSERT_TRUE(b_->ok());
  }
  std::unique_ptr<Client> a_, b_;
};

TEST_F(SelectionTest, OwnershipPassesWithSelectionClearAndFollowsTheTimeRules) {
  Client& a = *a_;
  Client& b = *b_;
  const xcb_atom_t sel = a.Atom("E_SELECTION_ONE");
  EXPECT_EQ(a.Owner(a.Atom("E_NEVER_A_SELECTION")), XCB_NONE);

  ASSERT_EQ(a.SetOwner(a.window(), sel, XCB_CURRENT_TIME), 0);
  EXPECT_EQ(b.Owner(sel), a.window());
  // The owner setting itself again (with a window) hears nothing.
  ASSERT_EQ(a.SetOwner(a.window(), sel, XCB_CURRENT_TIME), 0);
  EXPECT_TRUE(a.Events(XCB_SELECTION_CLEAR).empty());

  const xcb_timestamp_t t = b.Now();
  ASSERT_NE(t, 0u);
  ASSERT_EQ(b.SetOwner(b.window(), sel, t), 0);
  EXPECT_EQ(a.Owner(sel), b.window());
  auto clears = a.Events(XCB_SELECTION_CLEAR);
  ASSERT_EQ(clears.size(), 1u);
  auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(clears[0].get());
  EXPECT_EQ(clear->owner, a.window());
  EXPECT_EQ(clear->selection, sel);
  EXPECT_EQ(clear->time, t);

  struct Case {
    const char* what;
    xcb_timestamp_t time;
    bool takes;
  } cases[] = {
      {"earlier than the last change", t - 1000, false},
      {"later than the server's time", t + 3600000, false},
      {"the time of the last change", t, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(a.SetOwner(a.window(), sel, k.time), 0) << "never an error";
    EXPECT_EQ(b.Owner(sel), k.takes ? a.window() : b.window());
  }
  b.Events();

  // Giving the selection up tells the owner, even when it gives it up itself.
  ASSERT_EQ(a.SetOwner(XCB_NONE, sel, XCB_CURRENT_TIME), 0);
  EXPECT_EQ(b.Owner(sel), XCB_NONE);
  clears = a.Events(XCB_SELECTION_CLEAR);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(reinterpret_cast<xcb_selection_clear_event_t*>(clears[0].get())->owner, a.window());
  EXPECT_TRUE(b.Events(XCB_SELECTION_CLEAR).empty());
  // An entry without owner still refuses older times.
  ASSERT_EQ(b.SetOwner(b.window(), sel, t - 1), 0);
  EXPECT_EQ(b.Owner(sel), XCB_NONE);
}

TEST_F(SelectionTest, ConvertSelectionAsksTheOwnerOrFailsAtOnce) {
  Client& a = *a_;
  Client& b = *b_;
  const xcb_atom_t sel = a.Atom("E_SELECTION_TWO");
  const xcb_atom_t target = a.Atom("UTF8_STRING");
  const xcb_atom_t property = a.Atom("E_RESULT");

  // No owner: SelectionNotify with property None to the requestor.
  xcb_convert_selection(b.c(), b.window(), sel, target, property, 1234);
  auto notes = b.Events(XCB_SELECTION_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  auto* note = reinterpret_cast<xcb_selection_notify_event_t*>(notes[0].get());
  EXPECT_EQ(note->requestor, b.window());
  EXPECT_EQ(note->selection, sel);
  EXPECT_EQ(note->target, target);
  EXPECT_EQ(note->property, XCB_NONE);
  EXPECT_EQ(note->time, 1234u);

  // An owner: it gets the SelectionRequest, the requestor nothing yet.
  ASSERT_EQ(a.SetOwner(a.window(), sel, XCB_CURRENT_TIME), 0);
  xcb_convert_selection(b.c(), b.window(), sel, target, property, 99);
  EXPECT_TRUE(b.Events(XCB_SELECTION_NOTIFY).empty());
  auto requests = a.Events(XCB_SELECTION_REQUEST);
  ASSERT_EQ(requests.size(), 1u);
  auto* req = reinterpret_cast<xcb_selection_request_event_t*>(requests[0].get());
  EXPECT_EQ(req->owner, a.window());
  EXPECT_EQ(req->requestor, b.window());
  EXPECT_EQ(req->selection, sel);
  EXPECT_EQ(req->target, target);
  EXPECT_EQ(req->property, property);
  EXPECT_EQ(req->time, 99u);

  // The checks: a missing requestor, atoms that do not exist.
  uint32_t value = 0;
  EXPECT_EQ(b.ErrorOf(xcb_convert_selection_checked(b.c(), 0x3fffff0, sel, target, property, 0), &value),
            XCB_WINDOW);
  EXPECT_EQ(value, 0x3fffff0u);
  EXPECT_EQ(b.ErrorOf(xcb_convert_selection_checked(b.c(), b.window(), 0xfffff0, target, property, 0)), XCB_ATOM);
  EXPECT_EQ(b.ErrorOf(xcb_convert_selection_checked(b.c(), b.window(), sel, target, 0xfffff0, 0), &value), XCB_ATOM);
  EXPECT_EQ(value, 0xfffff0u);
  EXPECT_EQ(b.ErrorOf(xcb_set_selection_owner_checked(b.c(), b.window(), 0xfffff0, 0), &value), XCB_ATOM);
  EXPECT_EQ(b.ErrorOf(xcb_set_selection_owner_checked(b.c(), 0x3fffff0, sel, 0), &value), XCB_WINDOW);
  EXPECT_EQ(a.Owner(sel), a.window());
}

TEST_F(SelectionTest, OwnershipEndsWithTheOwnersWindowOrConnection) {
  Client& a = *a_;
  Client& b = *b_;
  const xcb_atom_t byWindow = a.Atom("E_SELECTION_THREE");
  const xcb_atom_t byClient = a.Atom("E_SELECTION_FOUR");
  const xcb_window_t extra = xcb_generate_id(a.c());
  xcb_create_window(a.c(), XCB_COPY_FROM_PARENT, extra, a.window(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  ASSERT_EQ(a.SetOwner(extra, byWindow, XCB_CURRENT_TIME), 0);
  ASSERT_EQ(a.SetOwner(a.window(), byClient, XCB_CURRENT_TIME), 0);
  EXPECT_EQ(b.Owner(byWindow), extra);

  xcb_destroy_window(a.c(), extra);
  EXPECT_EQ(a.Owner(byWindow), XCB_NONE);
  EXPECT_EQ(b.Owner(byClient), a.window());

  a.Close();
  // The server notices the closed connection before it reads b's request
  // only eventually; ask until it has.
  xcb_window_t owner = a_->window();
  for (int i = 0; i < 200 && owner != XCB_NONE; i++) owner = b.Owner(byClient);
  EXPECT_EQ(owner, XCB_NONE);
  // A conversion now fails at once.
  xcb_convert_selection(b.c(), b.window(), byClient, XCB_ATOM_STRING, XCB_ATOM_STRING, 0);
  auto notes = b.Events(XCB_SELECTION_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t*>(notes[0].get())->property, XCB_NONE);
}

}  // namespace
}  // namespace hwtest
