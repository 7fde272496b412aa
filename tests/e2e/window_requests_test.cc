// The window requests on the wire: CreateWindow's checks in their order
// (one table of malformed and refused creations, each leaving no window
// behind), and a client of the other byte order receiving every structure
// event that creation, mapping (with the visibility it gives), map
// redirection, unmapping and destruction send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

// CreateWindow's fields, with defaults that make a valid request.
struct Create {
  uint32_t wid = 0;  // 0: a fresh ID of the client
  uint32_t parent = 0;  // 0: the root
  int16_t x = 0, y = 0;
  uint16_t width = 10, height = 10, border = 0;
  uint16_t windowClass = InputOutput;
  uint8_t depth = 0;
  uint32_t visual = CopyFromParent;
  uint32_t mask = 0;
  std::vector<uint32_t> values;
  bool short_ = false;  // stops before the mask: one unit below the fixed part
};

Request Encode(RawClient& c, const Create& k) {
  Request r = c.request(X_CreateWindow, k.depth);
  r.put32(k.wid).put32(k.parent).put16(uint16_t(k.x)).put16(uint16_t(k.y)).put16(k.width).put16(k.height);
  r.put16(k.border).put16(k.windowClass).put32(k.visual);
  if (k.short_) return r;
  r.put32(k.mask);
  for (uint32_t v : k.values) r.put32(v);
  return r;
}

class WindowRequests : public SharedServerTest {
 protected:
  uint32_t NewId() { return setup_.ridBase + nextId_++; }
  // Sends the creation and returns its error (Success when none).
  int Run(Create k) {
    if (!k.wid) k.wid = NewId();
    if (!k.parent) k.parent = root_;
    lastWid_ = k.wid;
    return ErrorOf(c_.send(Encode(c_, k)));
  }
  bool Exists(uint32_t window) { return ErrorOf(c_.send(c_.request(X_GetWindowAttributes).put32(window))) == Success; }

  uint32_t nextId_ = 1;
  uint32_t lastWid_ = 0;
};

TEST_F(WindowRequests, CreateWindowChecksInOrder) {
  const uint32_t inputOnly = NewId();
  {
    Create k;
    k.wid = inputOnly;
    k.windowClass = InputOnly;
    ASSERT_EQ(Run(k), Success);
  }
  const uint32_t used = NewId();
  {
    Create k;
    k.wid = used;
    ASSERT_EQ(Run(k), Success);
  }
  const uint32_t missing = setup_.ridBase + 0xfff00;  // the client's, never created

  struct Case {
    const char* name;
    Create request;
    int error;
    int64_t value;  // the error's value; -1 when the protocol leaves it open
  };
  auto with = [](auto change) {
    Create k;
    change(k);
    return k;
  };
  const Case cases[] = {
      {"length below the fixed part", with([](Create& k) { k.short_ = true; }), BadLength, -1},
      {"fewer values than mask bits", with([](Create& k) { k.mask = CWBackPixel | CWBorderPixel; k.values = {1}; }),
       BadLength, -1},
      {"more values than mask bits", with([](Create& k) { k.mask = CWBackPixel; k.values = {1, 2}; }), BadLength,
       -1},
      {"ID of another client", with([&](Create& k) { k.wid = root_; }), BadIDChoice, root_},
      {"ID in use", with([&](Create& k) { k.wid = used; }), BadIDChoice, used},
      {"ID before parent", with([&](Create& k) { k.wid = used; k.parent = missing; }), BadIDChoice, used},
      {"missing parent", with([&](Create& k) { k.parent = missing; }), BadWindow, missing},
      {"parent before value count",
       with([&](Create& k) { k.parent = missing; k.mask = CWBackPixel; }), BadWindow, missing},
      {"value count before size", with([](Create& k) { k.width = 0; k.mask = CWBackPixel; }), BadLength, -1},
      {"zero width", with([](Create& k) { k.width = 0; }), BadValue, 0},
      {"zero height", with([](Create& k) { k.height = 0; }), BadValue, 0},
      {"size before class", with([](Create& k) { k.height = 0; k.windowClass = 3; }), BadValue, 0},
      {"unknown class", with([](Create& k) { k.windowClass = 3; }), BadValue, 3},
      {"InputOnly with a border", with([](Create& k) { k.windowClass = InputOnly; k.border = 1; }), BadMatch, -1},
      {"InputOnly with a depth", with([](Create& k) { k.windowClass = InputOnly; k.depth = 24; }), BadMatch, -1},
      {"InputOutput in InputOnly", with([&](Create& k) { k.parent = inputOnly; }), BadMatch, -1},
      {"unknown visual", with([](Create& k) { k.visual = 0x7fffffff; }), BadMatch, -1},
      {"InputOnly with an unknown visual",
       with([](Create& k) { k.windowClass = InputOnly; k.visual = 0x7fffffff; }), BadMatch, -1},
      {"depth without visuals", with([](Create& k) { k.depth = 7; k.mask = CWBorderPixel; k.values = {0}; }),
       BadMatch, -1},
      {"missing background pixmap", with([&](Create& k) { k.mask = CWBackPixmap; k.values = {missing}; }),
       BadPixmap, missing},
      {"missing border pixmap", with([&](Create& k) { k.mask = CWBorderPixmap; k.values = {missing}; }), BadPixmap,
       missing},
      {"bit gravity above Static", with([](Create& k) { k.mask = CWBitGravity; k.values = {11}; }), BadValue, 11},
      {"backing store above Always", with([](Create& k) { k.mask = CWBackingStore; k.values = {3}; }), BadValue, 3},
      {"save-under above True", with([](Create& k) { k.mask = CWSaveUnder; k.values = {2}; }), BadValue, 2},
      {"event mask beyond the protocol", with([](Create& k) { k.mask = CWEventMask; k.values = {0x02000000}; }),
       BadValue, 0x02000000},
      {"missing colormap", with([&](Create& k) { k.mask = CWColormap; k.values = {missing}; }), BadColor, missing},
      {"missing cursor", with([&](Create& k) { k.mask = CWCursor; k.values = {missing}; }), BadCursor, missing},
      {"unknown attribute bit", with([](Create& k) { k.mask = CWBackPixel | 0x8000; k.values = {0, 0}; }), BadValue,
       CWBackPixel | 0x8000},
      {"InputOnly with a background", with([](Create& k) { k.windowClass = InputOnly; k.mask = CWBackPixel; k.values = {0}; }),
       BadMatch, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Run(k.request), k.error);
    if (k.value >= 0) {
      EXPECT_EQ(lastError_.badValue(), uint32_t(k.value));
    }
    EXPECT_EQ(lastError_.majorOpcode(), X_CreateWindow);
    // Nothing half-made stays behind.
    if (lastWid_ != used && lastWid_ != root_) {
      EXPECT_FALSE(Exists(lastWid_));
    }
  }
}

// The requests that name one window: a wrong length is BadLength, a
// missing window BadWindow with its ID; the close-down requests check
// their values.
TEST_F(WindowRequests, OneWindowRequestsCheckLengthThenWindow) {
  const uint32_t missing = setup_.ridBase + 0xfff01;
  const uint8_t opcodes[] = {X_DestroyWindow, X_DestroySubwindows, X_MapWindow,      X_MapSubwindows,
                             X_UnmapWindow,   X_UnmapSubwindows,   X_ChangeSaveSet};
  for (uint8_t op : opcodes) {
    SCOPED_TRACE(int(op));
    // One word too many.
    EXPECT_EQ(ErrorOf(c_.send(c_.request(op).put32(root_).put32(0))), BadLength);
    EXPECT_EQ(ErrorOf(c_.send(c_.request(op).put32(missing))), BadWindow);
    EXPECT_EQ(lastError_.badValue(), missing);
  }
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_KillClient).put32(root_).put32(0))), BadLength);
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_SetCloseDownMode, 0).put32(0))), BadLength);
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_SetCloseDownMode, 3))), BadValue);
  EXPECT_EQ(lastError_.badValue(), 3u);
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_SetCloseDownMode, 0))), Success);
  // KillClient of an ID no client holds.
  EXPECT_EQ(ErrorOf(c_.send(c_.request(X_KillClient).put32(missing))), BadValue);
  EXPECT_EQ(lastError_.badValue(), missing);
}

// A client of the other byte order gets each structure event with its
// fields in its own order.
TEST_F(WindowRequests, SwappedClientReceivesStructureEvents) {
  RawClient b(ByteOrder::MSBFirst);
  SetupInfo bs;
  ASSERT_TRUE(b.connectDisplay(server_->display()));
  ASSERT_TRUE(b.handshake(&bs));
  uint32_t next = 1;
  auto id = [&] { return bs.ridBase + next++; };
  std::vector<Packet> events;
  // Runs a request of b and collects the events up to its round trip.
  auto run = [&](const Request& r) { return b.errorOfSequence(static_cast<uint16_t>(b.send(r)), nullptr, &events); };
  auto create = [&](uint32_t wid, uint32_t parent, int16_t x, int16_t y, uint32_t mask,
                    const std::vector<uint32_t>& values) {
    Request r = b.request(X_CreateWindow, 0);
    r.put32(wid).put32(parent).put16(uint16_t(x)).put16(uint16_t(y)).put16(30).put16(20).put16(2);
    r.put16(InputOutput).put32(CopyFromParent).put32(mask);
    for (uint32_t v : values) r.put32(v);
    return run(r);
  };
  auto take = [&](uint8_t type) {
    std::vector<Packet> out;
    for (Packet& p : events)
      if (p.eventCode() == type) out.push_back(p);
    events.clear();
    return out;
  };

  const uint32_t frame = id();
  const uint32_t child = id();
  ASSERT_EQ(create(frame, bs.roots[0].root, 0, 0, CWEventMask,
                   {SubstructureNotifyMask | SubstructureRedirectMask | StructureNotifyMask}),
            Success);
  ASSERT_EQ(create(child, frame, -5, 7, CWOverrideRedirect | CWEventMask, {1, ColormapChangeMask | VisibilityChangeMask}), Success);
  {
    auto e = take(CreateNotify);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].card32(4), frame);
    EXPECT_EQ(e[0].card32(8), child);
    EXPECT_EQ(int16_t(e[0].card16(12)), -5);
    EXPECT_EQ(e[0].card16(14), 7);
    EXPECT_EQ(e[0].card16(16), 30);
    EXPECT_EQ(e[0].card16(18), 20);
    EXPECT_EQ(e[0].card16(20), 2);
    EXPECT_EQ(e[0].card8(22), 1);
  }
  ASSERT_EQ(run(b.request(X_MapWindow).put32(child)), Success);
  {
    auto e = take(MapNotify);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].card32(4), frame);
    EXPECT_EQ(e[0].card32(8), child);
    EXPECT_EQ(e[0].card8(12), 1);
    EXPECT_EQ(e[0].sequence(), uint16_t(b.sequence() - 1));
  }
  {
    // The attributes reply, in the client's order.
    const int seq = b.send(b.request(X_GetWindowAttributes).put32(child));
    Packet a = b.readReplyOrError(uint16_t(seq), kDefaultTimeoutMs, &events);
    ASSERT_TRUE(a.isReply());
    EXPECT_EQ(a.card32(8), bs.roots[0].rootVisual);
    EXPECT_EQ(a.card16(12), InputOutput);
    EXPECT_EQ(a.card32(16), ~0u);  // backing planes
    EXPECT_EQ(a.card8(25), 1);     // override-redirect
    EXPECT_EQ(a.card8(26), IsUnviewable);
    EXPECT_EQ(a.card32(28), bs.roots[0].defaultColormap);
    EXPECT_EQ(a.card32(32), ColormapChangeMask | VisibilityChangeMask);  // all masks
    EXPECT_EQ(a.card32(36), ColormapChangeMask | VisibilityChangeMask);  // this client's
  }
  // Mapping the frame makes the child viewable; it hangs over the frame's
  // left edge, so part of it is hidden.
  ASSERT_EQ(run(b.request(X_MapWindow).put32(frame)), Success);
  {
    auto e = take(VisibilityNotify);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].card32(4), child);
    EXPECT_EQ(e[0].card8(8), VisibilityPartiallyObscured);
  }
  ASSERT_EQ(run(b.request(X_UnmapWindow).put32(child)), Success);
  {
    auto e = take(UnmapNotify);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].card32(4), frame);
    EXPECT_EQ(e[0].card32(8), child);
    EXPECT_EQ(e[0].card8(12), 0);
  }
  ASSERT_EQ(run(b.request(X_ChangeWindowAttributes).put32(child).put32(CWColormap).put32(bs.roots[0].defaultColormap)),
            Success);
  // The window already uses that colormap (inherited): nothing is sent.
  EXPECT_TRUE(take(ColormapNotify).empty());
  // Another client's map of a window in the frame becomes a MapRequest.
  const uint32_t managed = NewId();
  {
    Create k;
    k.wid = managed;
    k.parent = frame;
    ASSERT_EQ(Run(k), Success);
  }
  take(CreateNotify);
  ASSERT_EQ(ErrorOf(c_.send(c_.request(X_MapWindow).put32(managed))), Success);
  ASSERT_EQ(run(b.request(X_GetInputFocus)), Success);
  {
    auto e = take(MapRequest);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].card32(4), frame);
    EXPECT_EQ(e[0].card32(8), managed);
  }
  ASSERT_EQ(run(b.request(X_DestroyWindow).put32(frame)), Success);
  {
    auto e = take(DestroyNotify);
    // The two children (SubstructureNotify on the frame), then the frame
    // itself (its own StructureNotify).
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].card32(4), frame);
    EXPECT_EQ(e[0].card32(8), managed);
    EXPECT_EQ(e[1].card32(4), frame);
    EXPECT_EQ(e[1].card32(8), child);
    EXPECT_EQ(e[2].card32(4), frame);
    EXPECT_EQ(e[2].card32(8), frame);
  }
}

}  // namespace
}  // namespace hwtest
