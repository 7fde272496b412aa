// What the tests of the extensions on the combined screen share: a server
// of two headless screens of 1024x768 at (0, 0) and (1024, 0) joined by
// XINERAMA, a raw client of the test's byte order, and the ways to reach
// screen 1's own root (above screen 1's copy of a window) and to ask where
// the pointer is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "xinerama/combined_screens.h"

namespace hwtest {

struct PointerAt {
  uint32_t root = 0;
  int16_t x = 0, y = 0;
};

class CombinedSuite : public RawWireSuite {
 protected:
  explicit CombinedSuite(std::string extension = {}) : RawWireSuite(std::move(extension)) {}
  static void SetUpTestSuite() { StartSharedServer(CombinedScreens()); }

  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(setup_.roots.size(), 1u);
    ASSERT_EQ(setup_.roots[0].width, 2 * kScreenWidth) << "the screens are joined";
    xtest_ = Extension("XTEST");
    ASSERT_TRUE(xtest_.present());
  }

  // XTEST's FakeInput of one core motion: root 0 for the current root,
  // detail 1 for a relative motion.
  Request Motion(uint32_t root, int16_t x, int16_t y, uint8_t detail = 0) {
    Request r = c().request(xtest_.major, 2);
    r.put8(MotionNotify).put8(detail).put16(0).put32(0).put32(root).put32(0).put32(0);
    r.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put32(0).put32(0);
    return r;
  }

  PointerAt Pointer() {
    Packet p = Ask(c().request(X_QueryPointer).put32(root_));
    EXPECT_TRUE(p.isReply());
    return {p.card32(8), static_cast<int16_t>(p.card16(16)), static_cast<int16_t>(p.card16(18))};
  }

  // Screen 1's own root: the root above screen 1's copy of a window (an
  // unmapped one made for the purpose), whose ID is one the server made in
  // the client's range.
  uint32_t Screen1Root() {
    if (screen1Root_) return screen1Root_;
    const uint32_t window = NewId();
    Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(0).put16(0).put16(1).put16(1);
    EXPECT_EQ(ErrorOf(create.put16(0).put16(InputOnly).put32(0).put32(0)), Success);
    for (uint32_t n = 0; n < 64 && !screen1Root_; n++) {
      Packet tree = Ask(c().request(X_QueryTree).put32(OnScreen1(setup_.ridBase, n)));
      if (tree.isReply() && tree.card32(8) != root_) screen1Root_ = tree.card32(8);
    }
    EXPECT_NE(screen1Root_, 0u) << "no copy of the window on screen 1";
    EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
    return screen1Root_;
  }

  // A request and the error it draws, with the resource or value the error
  // names (BadMatch names none).
  struct ErrorCase {
    const char* what;
    Request request;
    int error;
    uint32_t value;
  };
  void ExpectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& k : cases) {
      SCOPED_TRACE(k.what);
      uint32_t value = 0;
      EXPECT_EQ(ErrorOf(k.request, &value), k.error);
      if (k.error != BadMatch) {
        EXPECT_EQ(value, k.value);
      }
    }
  }

  // The topmost child of a window (None without children): on screen 1's
  // root, the copy there of the window made last.
  uint32_t TopChildOf(uint32_t window) {
    Packet tree = Ask(c().request(X_QueryTree).put32(window));
    EXPECT_TRUE(tree.isReply());
    if (!tree.isReply()) return None;
    const uint16_t count = tree.card16(16);
    return count ? tree.card32(32 + 4 * (count - 1)) : None;
  }

  ExtensionCodes xtest_;
  uint32_t screen1Root_ = 0;
};

}  // namespace hwtest
