// Configuration, tree, selection and screen-saver requests on the wire, in
// both byte orders: the fields of their replies and events arrive in the
// client's order, and requests of the wrong length are refused with
// BadLength before anything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

class WireTest : public RawWireSuite {
 protected:
  uint32_t Window(uint32_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t bw, uint32_t mask = 0,
                  std::vector<uint32_t> values = {}) {
    const uint32_t id = NewId();
    Request r = c().request(X_CreateWindow, 0)
                    .put32(id)
                    .put32(parent)
                    .put16(static_cast<uint16_t>(x))
                    .put16(static_cast<uint16_t>(y))
                    .put16(w)
                    .put16(h)
                    .put16(bw)
                    .put16(InputOutput)
                    .put32(0)
                    .put32(mask);
    for (uint32_t v : values) r.put32(v);
    EXPECT_EQ(ErrorOf(r), Success);
    return id;
  }
  const Packet* FindEvent(int type) {
    for (const Packet& p : events_)
      if (p.eventCode() == type) return &p;
    return nullptr;
  }
};

TEST_P(WireTest, RepliesAndEventsInTheClientsOrder) {
  const uint32_t parent = Window(root_, 100, 200, 300, 250, 0, CWEventMask, {SubstructureNotifyMask});
  const uint32_t w = Window(parent, 10, 20, 30, 40, 2, CWEventMask, {StructureNotifyMask});
  const uint32_t other = Window(parent, 0, 0, 5, 5, 0);
  ASSERT_EQ(ErrorOf(c().request(X_MapSubwindows).put32(parent)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(parent)), Success);
  events_.clear();

  // ConfigureWindow: x, y, width, height, border, stack mode Below.
  Request configure = c().request(X_ConfigureWindow).put32(w).put16(CWX | CWY | CWWidth | CWHeight |
                                                                    CWBorderWidth | CWStackMode).put16(0);
  for (uint32_t v : {uint32_t(0xfffe), 300u, 0x102u, 0x203u, 4u, uint32_t(Below)}) configure.put32(v);
  ASSERT_EQ(ErrorOf(configure), Success);
  const Packet* notify = FindEvent(ConfigureNotify);
  ASSERT_NE(notify, nullptr);
  EXPECT_EQ(notify->card32(4), w);           // event
  EXPECT_EQ(notify->card32(8), w);           // window
  EXPECT_EQ(notify->card32(12), None);       // above sibling: at the bottom
  EXPECT_EQ(notify->card16(16), 0xfffe);     // x (-2)
  EXPECT_EQ(notify->card16(18), 300);        // y
  EXPECT_EQ(notify->card16(20), 0x102);      // width
  EXPECT_EQ(notify->card16(22), 0x203);      // height
  EXPECT_EQ(notify->card16(24), 4);          // border width

  Packet geometry = Ask(c().request(X_GetGeometry).put32(w));
  ASSERT_TRUE(geometry.isReply());
  EXPECT_EQ(geometry.card8(1), setup_.roots[0].rootDepth);
  EXPECT_EQ(geometry.card32(8), root_);
  EXPECT_EQ(geometry.card16(12), 0xfffe);
  EXPECT_EQ(geometry.card16(14), 300);
  EXPECT_EQ(geometry.card16(16), 0x102);
  EXPECT_EQ(geometry.card16(18), 0x203);
  EXPECT_EQ(geometry.card16(20), 4);

  Packet tree = Ask(c().request(X_QueryTree).put32(parent));
  ASSERT_TRUE(tree.isReply());
  EXPECT_EQ(tree.replyLength(), 2u);
  EXPECT_EQ(tree.card32(8), root_);
  EXPECT_EQ(tree.card32(12), root_);
  EXPECT_EQ(tree.card16(16), 2);
  EXPECT_EQ(tree.card32(32), w);  // bottom first
  EXPECT_EQ(tree.card32(36), other);

  // The point (110, 220) on the screen: inside w's border (w's outer
  // corner is at 98, 500, outside it); parent-relative 10, 20.
  Packet translated = Ask(c().request(X_TranslateCoords).put32(root_).put32(parent).put16(110).put16(220));
  ASSERT_TRUE(translated.isReply());
  EXPECT_EQ(translated.card8(1), 1);  // same screen
  EXPECT_EQ(translated.card32(8), None);
  EXPECT_EQ(translated.card16(12), 10);
  EXPECT_EQ(translated.card16(14), 20);
  translated = Ask(c().request(X_TranslateCoords).put32(root_).put32(parent).put16(0x101).put16(0x1f5));
  ASSERT_TRUE(translated.isReply());
  EXPECT_EQ(translated.card32(8), w);
  EXPECT_EQ(translated.card16(12), 0x101 - 100);

  // Selections: owner, and SelectionNotify for a conversion without owner.
  Packet atom = Ask(c().request(X_InternAtom, 0).put16(11).put16(0).putString("E_WIRE_SEL1").pad());
  ASSERT_TRUE(atom.isReply());
  const uint32_t sel = atom.card32(8);
  ASSERT_EQ(ErrorOf(c().request(X_SetSelectionOwner).put32(w).put32(sel).put32(0)), Success);
  Packet owner = Ask(c().request(X_GetSelectionOwner).put32(sel));
  ASSERT_TRUE(owner.isReply());
  EXPECT_EQ(owner.card32(8), w);
  ASSERT_EQ(ErrorOf(c().request(X_SetSelectionOwner).put32(None).put32(sel).put32(0)), Success);
  const Packet* clear = FindEvent(SelectionClear);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->card32(8), w);
  EXPECT_EQ(clear->card32(12), sel);
  events_.clear();
  ASSERT_EQ(ErrorOf(c().request(X_ConvertSelection).put32(w).put32(sel).put32(XA_STRING).put32(sel).put32(0x01020304)),
            Success);
  const Packet* selection = FindEvent(SelectionNotify);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->card32(4), 0x01020304u);
  EXPECT_EQ(selection->card32(8), w);
  EXPECT_EQ(selection->card32(12), sel);
  EXPECT_EQ(selection->card32(16), uint32_t(XA_STRING));
  EXPECT_EQ(selection->card32(20), None);

  // Reparent: ReparentNotify's fields.
  events_.clear();
  ASSERT_EQ(ErrorOf(c().request(X_ReparentWindow).put32(w).put32(root_).put16(0x0304).put16(0xfff0)), Success);
  const Packet* reparent = FindEvent(ReparentNotify);
  ASSERT_NE(reparent, nullptr);
  EXPECT_EQ(reparent->card32(8), w);
  EXPECT_EQ(reparent->card32(12), root_);
  EXPECT_EQ(reparent->card16(16), 0x0304);
  EXPECT_EQ(reparent->card16(18), 0xfff0);

  // The screen saver's settings.
  ASSERT_EQ(ErrorOf(c().request(X_SetScreenSaver).put16(0x0102).put16(0x0203).put8(0).put8(1).put16(0)), Success);
  Packet saver = Ask(c().request(X_GetScreenSaver));
  ASSERT_TRUE(saver.isReply());
  EXPECT_EQ(saver.card16(8), 0x0102);
  EXPECT_EQ(saver.card16(10), 0x0203);
  EXPECT_EQ(saver.card8(12), 0);
  EXPECT_EQ(saver.card8(13), 1);
  ASSERT_EQ(ErrorOf(c().request(X_SetScreenSaver).put16(0xffff).put16(0xffff).put8(2).put8(2).put16(0)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(parent)), Success);
}

TEST_P(WireTest, WrongLengthsAreBadLength) {
  const uint32_t w = Window(root_, 0, 0, 10, 10, 0);
  struct Case {
    const char* what;
    Request request;
    uint16_t units;  // the length to send
  } cases[] = {
      {"ConfigureWindow with one value missing",
       c().request(X_ConfigureWindow).put32(w).put16(CWX | CWY).put16(0).put32(1), 4},
      {"ConfigureWindow with a value too many",
       c().request(X_ConfigureWindow).put32(w).put16(CWX).put16(0).put32(1).put32(2), 5},
      {"ConfigureWindow without its mask", c().request(X_ConfigureWindow).put32(w), 2},
      {"CirculateWindow long", c().request(X_CirculateWindow, 0).put32(w).put32(0), 3},
      {"ReparentWindow short", c().request(X_ReparentWindow).put32(w).put32(root_), 3},
      {"GetGeometry long", c().request(X_GetGeometry).put32(w).put32(0), 3},
      {"QueryTree short", c().request(X_QueryTree), 1},
      {"TranslateCoords short", c().request(X_TranslateCoords).put32(w).put32(w), 3},
      {"SetSelectionOwner short", c().request(X_SetSelectionOwner).put32(w).put32(1), 3},
      {"GetSelectionOwner long", c().request(X_GetSelectionOwner).put32(1).put32(0), 3},
      {"ConvertSelection short", c().request(X_ConvertSelection).put32(w).put32(1).put32(1).put32(1), 5},
      {"SetScreenSaver long", c().request(X_SetScreenSaver).put32(0).put32(0).put32(0), 4},
      {"GetScreenSaver long", c().request(X_GetScreenSaver).put32(0), 2},
      {"ForceScreenSaver long", c().request(X_ForceScreenSaver, 0).put32(0), 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ErrorOf(k.request.encodeWithLength(k.units)), BadLength);
  }
  // The window was left alone.
  Packet geometry = Ask(c().request(X_GetGeometry).put32(w));
  ASSERT_TRUE(geometry.isReply());
  EXPECT_EQ(geometry.card16(12), 0);
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
}

TEST_P(WireTest, UnknownConfigureBitsAreBadValueAndChangeNothing) {
  const uint32_t w = Window(root_, 3, 4, 10, 10, 0);
  for (uint16_t mask : {uint16_t(0x80), uint16_t(CWX | 0x80), uint16_t(CWX | CWStackMode | 0x100)}) {
    SCOPED_TRACE(mask);
    Request r = c().request(X_ConfigureWindow).put32(w).put16(mask).put16(0);
    for (int bit = 0; bit < 16; bit++) {
      if (mask & (1u << bit)) r.put32(bit == 6 ? uint32_t(Above) : 50u);
    }
    events_.clear();
    const uint16_t seq = static_cast<uint16_t>(c().send(r));
    Packet geometry = Ask(c().request(X_GetGeometry).put32(w));
    ASSERT_TRUE(geometry.isReply());
    EXPECT_EQ(geometry.card16(12), 3) << "x unchanged";
    bool refused = false;
    for (const Packet& p : events_) {
      if (p.isError() && p.sequence() == seq) {
        refused = true;
        EXPECT_EQ(p.errorCode(), BadValue);
        EXPECT_EQ(p.badValue(), mask);
      }
    }
    EXPECT_TRUE(refused);
  }
  ASSERT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, WireTest, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
