// What a client of the combined screen hears where the server works per
// screen: focus events on the roots, RENDER's list of formats and the
// errors of text requests replayed on every screen. The client knows one
// root, so each answer is the one a single screen would give. Two headless
// screens of 1024x768, screen 0 on the left and on the right, clients of
// either byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "xinerama/combined_screens.h"

namespace hwtest {
namespace {

// One focus event, or a KeymapNotify (detail and window 0).
struct FocusEntry {
  uint8_t type;
  uint8_t detail;
  uint32_t window;
  bool operator==(const FocusEntry&) const = default;
};

// "type/detail@window", as a failure shows it.
void PrintTo(const FocusEntry& e, std::ostream* out) {
  *out << int{e.type} << "/" << int{e.detail} << "@0x" << std::hex << e.window << std::dec;
}

class CombinedAnswers : public RawWireSuite {
 protected:
  CombinedAnswers() : RawWireSuite("RENDER") {}

  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(setup_.roots.size(), 1u) << "one combined root";
    ASSERT_EQ(setup_.roots[0].width, 2 * kScreenWidth);
  }

  int SetFocus(uint32_t focus) {
    return ErrorOf(c().request(X_SetInputFocus, RevertToNone).put32(focus).put32(0 /* CurrentTime */));
  }

  // The focus and keymap events the client got since the last clear.
  std::vector<FocusEntry> FocusEvents() {
    std::vector<FocusEntry> out;
    for (const Packet& e : events_) {
      const uint8_t type = e.eventCode();
      if (type == FocusIn || type == FocusOut) out.push_back({type, e.data1(), e.card32(4)});
      if (type == KeymapNotify) out.push_back({type, 0, 0});
    }
    return out;
  }

  // Every packet the request drew up to a round trip after it: its errors.
  std::vector<Packet> ErrorsOf(const Request& r) {
    const uint16_t seq = static_cast<uint16_t>(c().send(r));
    const uint16_t trip = static_cast<uint16_t>(c().send(c().request(X_GetInputFocus)));
    std::vector<Packet> errors;
    for (;;) {
      Packet p = c().readPacket();
      if (!p.ok()) {
        ADD_FAILURE() << "no answer to the round trip";
        break;
      }
      if (p.isError() && p.sequence() == seq) errors.push_back(p);
      if ((p.isReply() || p.isError()) && p.sequence() == trip) break;
    }
    return errors;
  }

  // Focus moves through PointerRoot, None and a window placed at x = 1100
  // (on whichever screen holds it): the events name the combined root and
  // the window, each once, as on one screen.
  void FocusEventsNameTheCombinedRootOnly() {
    const uint32_t mask = FocusChangeMask | KeymapStateMask;
    ASSERT_EQ(ErrorOf(c().request(X_ChangeWindowAttributes).put32(root_).put32(CWEventMask).put32(mask)), Success);
    // The pointer on the root, away from the window.
    Request warp = c().request(X_WarpPointer).put32(None).put32(root_).put16(0).put16(0).put16(0).put16(0);
    ASSERT_EQ(ErrorOf(warp.put16(10).put16(10)), Success);
    const uint32_t window = NewId();
    Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(1100).put16(300).put16(50);
    create.put16(50).put16(0).put16(InputOutput).put32(0).put32(CWEventMask).put32(mask);
    ASSERT_EQ(ErrorOf(create), Success);
    ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
    ASSERT_EQ(SetFocus(None), Success);
    events_.clear();

    const FocusEntry keymap{KeymapNotify, 0, 0};
    struct Case {
      const char* what;
      uint32_t focus;
      std::vector<FocusEntry> expected;
    };
    const Case cases[] = {
        {"None to PointerRoot",
         PointerRoot,
         {{FocusOut, NotifyDetailNone, root_},
          {FocusIn, NotifyPointerRoot, root_},
          keymap,
          {FocusIn, NotifyPointer, root_},
          keymap}},
        {"PointerRoot to None",
         None,
         {{FocusOut, NotifyPointer, root_},
          {FocusOut, NotifyPointerRoot, root_},
          {FocusIn, NotifyDetailNone, root_},
          keymap}},
        {"None to the window",
         window,
         {{FocusOut, NotifyDetailNone, root_},
          {FocusIn, NotifyNonlinearVirtual, root_},
          keymap,
          {FocusIn, NotifyNonlinear, window},
          keymap}},
        {"the window to PointerRoot",
         PointerRoot,
         {{FocusOut, NotifyNonlinear, window},
          {FocusOut, NotifyNonlinearVirtual, root_},
          {FocusIn, NotifyPointerRoot, root_},
          keymap,
          {FocusIn, NotifyPointer, root_},
          keymap}},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.what);
      ASSERT_EQ(SetFocus(k.focus), Success);
      EXPECT_EQ(FocusEvents(), k.expected);
      events_.clear();
    }
    ASSERT_EQ(SetFocus(PointerRoot), Success);
  }

  // QueryPictFormats answers for the roots of the set-up block: one screen,
  // with its own formats, depths and subpixel order, and the root's visual
  // among its visuals.
  void PictFormatsAnswerTheCombinedRoot() {
    Packet version = Ask(c().request(ext_.major, X_RenderQueryVersion).put32(0).put32(11));
    ASSERT_TRUE(version.isReply());
    Packet p = Ask(c().request(ext_.major, X_RenderQueryPictFormats));
    ASSERT_TRUE(p.isReply());
    const uint32_t nFormats = p.card32(8), nScreens = p.card32(12), nDepths = p.card32(16);
    const uint32_t nVisuals = p.card32(20), nSubpixels = p.card32(24);
    EXPECT_EQ(nScreens, 1u);
    EXPECT_EQ(nSubpixels, 1u);
    ASSERT_GT(nFormats, 0u);
    std::set<uint32_t> ids;
    for (uint32_t f = 0; f < nFormats; f++) ids.insert(p.card32(32 + 28 * f));
    EXPECT_EQ(ids.size(), nFormats) << "each format once";
    // The screen's entry: its depths, each with its visuals' formats.
    size_t at = 32 + 28 * size_t{nFormats};
    ASSERT_GE(p.bytes.size(), at + 8);
    const uint32_t depths = p.card32(at);
    EXPECT_EQ(depths, nDepths);
    EXPECT_TRUE(p.card32(at + 4) == 0 || ids.count(p.card32(at + 4))) << "the fallback format is listed";
    at += 8;
    uint32_t visuals = 0;
    uint32_t rootFormat = 0;
    for (uint32_t d = 0; d < depths; d++) {
      ASSERT_GE(p.bytes.size(), at + 8);
      const uint16_t count = p.card16(at + 2);
      at += 8;
      for (uint16_t v = 0; v < count; v++, at += 8) {
        ASSERT_GE(p.bytes.size(), at + 8);
        EXPECT_TRUE(ids.count(p.card32(at + 4))) << "visual " << p.card32(at);
        if (p.card32(at) == setup_.roots[0].rootVisual) rootFormat = p.card32(at + 4);
      }
      visuals += count;
    }
    EXPECT_EQ(visuals, nVisuals);
    EXPECT_NE(rootFormat, 0u) << "the root's visual has a format";
    EXPECT_EQ(p.bytes.size(), at + 4 * size_t{nSubpixels}) << "nothing after the one subpixel order";
  }

  // PolyText8 and PolyText16 whose items run past the request's end, or
  // change to no font, on the root and on a window over the seam: one
  // error each, as on one screen.
  void TextItemErrorsComeOnce() {
    const uint32_t window = NewId();
    Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(1000).put16(100).put16(100);
    ASSERT_EQ(ErrorOf(create.put16(50).put16(0).put16(InputOutput).put32(0).put32(0)), Success);
    ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
    const uint32_t gc = NewId();
    ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
    const uint32_t noFont = NewId();
    struct Case {
      const char* what;
      uint8_t opcode;
      std::vector<uint8_t> items;
      int error;
    };
    const Case cases[] = {
        {"PolyText8, five characters of which two are there", X_PolyText8, {5, 0, 'a', 'b'}, BadLength},
        {"PolyText16, three characters of which one is there", X_PolyText16, {3, 0, 0, 'a'}, BadLength},
        {"PolyText8, a string then a font change cut short", X_PolyText8, {2, 0, 'a', 'b', 255, 0, 0, 0}, BadLength},
        {"PolyText8, a change to no font", X_PolyText8,
         {255, uint8_t(noFont >> 24), uint8_t(noFont >> 16), uint8_t(noFont >> 8), uint8_t(noFont), 0, 0, 0},
         BadFont},
        {"PolyText16, a change to no font", X_PolyText16,
         {255, uint8_t(noFont >> 24), uint8_t(noFont >> 16), uint8_t(noFont >> 8), uint8_t(noFont), 0, 0, 0},
         BadFont},
    };
    for (uint32_t drawable : {root_, window}) {
      for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what) + (drawable == root_ ? " on the root" : " on the window"));
        Request r = c().request(k.opcode).put32(drawable).put32(gc).put16(1010).put16(120);
        for (uint8_t b : k.items) r.put8(b);
        const std::vector<Packet> errors = ErrorsOf(r);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].errorCode(), k.error);
        EXPECT_EQ(errors[0].majorOpcode(), k.opcode);
      }
    }
  }
};

class ScreenZeroLeft : public CombinedAnswers {
 protected:
  static void SetUpTestSuite() { StartSharedServer(CombinedScreens()); }
};

class ScreenZeroRight : public CombinedAnswers {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-headless-screens", "1024x768+1024+0,1024x768+0+0", "+xinerama"};
    StartSharedServer(options);
  }
};

// Each check on both layouts, in both byte orders.
#define HW_ON_BOTH_LAYOUTS(check)              \
  TEST_P(ScreenZeroLeft, check) { check(); }   \
  TEST_P(ScreenZeroRight, check) { check(); }

HW_ON_BOTH_LAYOUTS(FocusEventsNameTheCombinedRootOnly)
HW_ON_BOTH_LAYOUTS(PictFormatsAnswerTheCombinedRoot)
HW_ON_BOTH_LAYOUTS(TextItemErrorsComeOnce)

#undef HW_ON_BOTH_LAYOUTS

INSTANTIATE_TEST_SUITE_P(ByteOrders, ScreenZeroLeft, kBothByteOrders, ByteOrderName);
INSTANTIATE_TEST_SUITE_P(ByteOrders, ScreenZeroRight, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
