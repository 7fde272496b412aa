// A screen with the rootless layer on it, over fake frame procedures: each
// frame is a heap buffer of pixels (32 bits per pixel for windows of depth
// 24 and 32, 16 for 15 and 16, 8 for 8) that the fixture hands out on
// StartDrawing and copies to a "shown" buffer on a flushing StopDrawing or
// UpdateRegion. Every call is recorded, so tests can assert the exact
// sequence; pixels changed while a frame is not locked, a frame operation
// on a locked frame, and a lock or unlock out of turn fail the test.
//
//   class Frames : public hwtest::RootlessFixture {};
//   TEST_F(Frames, MapShowsOne) {
//     XID w = CreateWindow(Root(), 10, 20, 30, 40);
//     Map(w);
//     EXPECT_EQ(Calls({"CreateFrame"}), (Strings{"CreateFrame 1 10 20 30 40"}));
//     FakeFrame& f = FrameOf(w);
//     Flush();                    // the redisplay, as the block handler runs it
//     EXPECT_EQ(f.ShownPixel(0, 0), 0x123456u);
//   }
//
// Optional procedures (CopyBytes, FillBytes, CompositePixels, CopyWindow,
// SwitchWindow) start off; UseOptional turns them on, SetThresholds sets
// the four thresholds (reset at the end of the test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rootless/rootlessCommon.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"

namespace hwtest {

using Strings = std::vector<std::string>;

// One native frame of the fake window library.
struct FakeFrame {
  RootlessFrameID id = 0;
  RootlessFrame* record = nullptr;  // the layer's record (its window may change on hand-over)
  int x = 0, y = 0;                 // global position
  unsigned width = 0, height = 0;
  int depth = 24;  // of the window the frame was made for
  int bpp = 32;
  int stride = 0;  // bytes per row: the pixels' width rounded up to 4, plus 8 bytes of slack
  std::vector<uint8_t> pixels;        // the backing pixels
  std::vector<uint8_t> shown;         // what the last flush put on the screen
  std::vector<uint8_t> lastUnlocked;  // the pixels when they were last unlocked
  bool locked = false;
  bool mapped = false;  // restacked since it was created or unmapped
  bool shaped = false;
  std::vector<Box> shape;   // frame-local, when shaped
  std::vector<Box> damage;  // frame-local boxes marked since the last flush

  // Frame-local pixels as stored (all bits per pixel), and as colours of
  // the window's depth (without the alpha byte the platform composites with).
  uint32_t Pixel(int px, int py) const { return Read(pixels, px, py); }
  uint32_t ShownPixel(int px, int py) const { return Read(shown, px, py); }
  uint32_t Color(int px, int py) const { return Pixel(px, py) & DepthMask(); }
  uint32_t ShownColor(int px, int py) const { return ShownPixel(px, py) & DepthMask(); }
  uint32_t DepthMask() const { return depth >= 32 ? ~0u : (1u << depth) - 1; }
  // A box of pixels (frame-local), row by row.
  std::vector<uint32_t> Pixels(int x0, int y0, int w, int h) const;
  void SetPixel(int px, int py, uint32_t value);
  // The frame-local box covering all damage since the last flush.
  Box DamageExtents() const;

 private:
  uint32_t Read(const std::vector<uint8_t>& buffer, int px, int py) const;
};

class RootlessFixture : public ScreenFixture {
 public:
  explicit RootlessFixture(int depth = 24) : ScreenFixture(depth) {}

  enum Optional : unsigned {
    kCopyBytes = 1,
    kFillBytes = 2,
    kCompositePixels = 4,
    kCopyWindow = 8,
    kSwitchWindow = 16,
  };

 protected:
  void SetUp() override;
  void TearDown() override;
  void ScreenReady(ScreenPtr screen) override;

  // ---- The frame procedures' side --------------------------------------------
  // Turns the optional procedures in the mask on and the others off.
  void UseOptional(unsigned mask);
  void SetThresholds(unsigned copyBytes, unsigned fillBytes, unsigned compositePixels, unsigned copyWindow);
  // Makes the next CreateFrame calls fail (or succeed again).
  void FailCreateFrame(bool fail) { failCreate_ = fail; }

  // Every call so far, as "Name id args..." (see the .cc for each form);
  // with names, only the calls of those procedures.
  Strings Calls() const { return calls_; }
  Strings Calls(std::initializer_list<std::string> names) const;
  void ClearCalls() { calls_.clear(); }
  // The frames that exist, by id.
  const std::map<RootlessFrameID, std::unique_ptr<FakeFrame>>& Frames() const { return frames_; }
  FakeFrame* Frame(RootlessFrameID id);
  // The frame of the window's top-level window; fails the test when none.
  FakeFrame& FrameOf(XID window);
  // Frame ids top to bottom, of the frames restacked since they were
  // created or last unmapped.
  std::vector<RootlessFrameID> StackingOrder() const { return order_; }
  // The redisplay as the block handler does it after the timer expired.
  void Flush() { RootlessRedisplayScreen(screen()); }
  // Fails the test for every frame whose pixels changed while unlocked.
  void CheckNoStrayWrites();

  // ---- Windows through requests (client_ sends them; results returned) -----
  XID Root() const { return root()->drawable.id; }
  WindowPtr Win(XID id) const;
  // A window with a background pixel (none when pixel is ~0).
  XID CreateWindow(XID parent, int x, int y, int width, int height, int border = 0, uint32_t pixel = 0,
                   int windowClass = 1 /* InputOutput */);
  int Map(XID window);
  // A mapped top-level window, shown once, with no calls recorded yet.
  XID Framed(int x, int y, int width, int height) {
    const XID w = CreateWindow(Root(), x, y, width, height, 0, 0x102030);
    EXPECT_EQ(Map(w), Success);
    Flush();
    ClearCalls();
    return w;
  }
  int Unmap(XID window);
  int Destroy(XID window);
  // ConfigureWindow with the value mask and values in mask order.
  int Configure(XID window, uint16_t mask, const std::vector<uint32_t>& values);
  int MoveTo(XID window, int x, int y);
  int ResizeTo(XID window, int width, int height);
  int ChangeAttributes(XID window, uint32_t mask, const std::vector<uint32_t>& values);
  int Reparent(XID window, XID parent, int x, int y);
  // A bounding shape of the boxes (window-relative) set on the window as the
  // shape layer does it; no boxes remove it.
  void SetBoundingShape(XID window, const std::vector<Box>& boxes);
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(ByteOrder::LSBFirst, opcode, data); }

  RootlessFrameProcs procs_{};
  ClientPtr client_ = nullptr;

 private:
  friend struct FakeFrameProcs;
  void Record(std::string call) { calls_.push_back(std::move(call)); }
  void CheckUnlocked(FakeFrame& frame, const char* call);

  XID nextId_ = 1;
  RootlessFrameID nextFrame_ = 1;
  bool failCreate_ = false;
  Strings calls_;
  std::map<RootlessFrameID, std::unique_ptr<FakeFrame>> frames_;
  std::vector<RootlessFrameID> order_;
};

// The fixture at depth 15 and 8.
class RootlessFixture15 : public RootlessFixture {
 public:
  RootlessFixture15() : RootlessFixture(15) {}
};
class RootlessFixture8 : public RootlessFixture {
 public:
  RootlessFixture8() : RootlessFixture(8) {}
};

}  // namespace hwtest
