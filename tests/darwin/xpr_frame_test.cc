// The frame procedures on the window library: each frame of a top-level
// window is a library window on the virtual desktop, whose position, size,
// pixel size, stacking, shape and pixels the tests read back from the
// desktop; the change records the library is sent are recorded on the way.
// The procedures are called directly, and through the rootless layer for
// mapped windows. The main thread's question (is this native window ours?)
// is asked from a second thread while the server thread makes and destroys
// frames; hiding and showing every frame is asked from a second thread and
// done by the server thread when it takes its input.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dix/atom.h"
#include "dix/resource.h"
#include "platform/vmac/desktop.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "platform/vmac/frame.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "rootless/rootlessCommon.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/input/devices.h"
#include "windows/properties/property.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

// What the library was last sent, with the shape's boxes copied.
struct Sent {
  unsigned mask = 0;
  xp_window_changes changes{};
  std::vector<xp_box> shape;
};
Sent lastCreate, lastConfigure;
std::atomic<int> lookups;

void Record(Sent& sent, unsigned mask, const xp_window_changes* values) {
  sent.mask = mask;
  sent.changes = *values;
  sent.shape.clear();
  if (values->shape_nrects > 0 && values->shape_rects)
    sent.shape.assign(values->shape_rects, values->shape_rects + values->shape_nrects);
  sent.changes.shape_rects = nullptr;
}

XpluginEntries real;

xp_error RecordCreate(unsigned mask, const xp_window_changes* values, xp_window_id* id) {
  Record(lastCreate, mask, values);
  return real.xp_create_window(mask, values, id);
}
xp_error RecordConfigure(xp_window_id id, unsigned mask, const xp_window_changes* values) {
  Record(lastConfigure, mask, values);
  return real.xp_configure_window(id, mask, values);
}
std::atomic<int> locks;
xp_error CountLock(xp_window_id id, const xp_box* in, const xp_box* clip, void** bits, unsigned* rowBytes,
                   xp_box* out) {
  locks++;
  return real.xp_lock_window(id, in, clip, bits, rowBytes, out);
}
xp_bool CountLookup(unsigned number, xp_window_id* id) {
  lookups++;
  return real.xp_lookup_native_window(number, id);
}

bool BindLibraryOnce() {
  static const bool bound = QuartzModeBundleInit() && xplugin.xp_init(8) == XP_Success;
  return bound;
}

// A region of boxes, freed with the test.
class OwnedRegion {
 public:
  explicit OwnedRegion(std::initializer_list<Box> boxes) {
    miRegionInit(&region_, nullptr, 0);
    for (const Box& b : boxes) {
      Region one;
      miRegionInit(&one, &b, 1);
      miUnion(&region_, &region_, &one);
      miRegionUninit(&one);
    }
  }
  ~OwnedRegion() { miRegionUninit(&region_); }
  RegionPtr get() { return &region_; }

 private:
  Region region_;
};

class XprFrames : public ScreenFixture {
 protected:
  void ScreenReady(ScreenPtr screen) override {
    savedProcs_ = quartzProcs;
    ASSERT_TRUE(BindLibraryOnce());
    vmac::ResetFramesForTest();
    real = xplugin;
    xplugin.xp_create_window = RecordCreate;
    xplugin.xp_configure_window = RecordConfigure;
    xplugin.xp_lookup_native_window = CountLookup;
    xplugin.xp_lock_window = CountLock;
    lastCreate = lastConfigure = Sent{};
    lookups = 0;
    locks = 0;
    ASSERT_TRUE(xprInit(screen));
  }
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    client_ = NewClient();
    // The ring hands its events to no device here; the back end's own
    // events need none.
    DarwinEQInit(&keyboard_, &pointer_);
  }
  void TearDown() override {
    for (auto& frame : frames_)
      if (frame->frameId) xprRootlessProcs.DestroyFrame(frame->frameId);
    frames_.clear();
    ScreenFixture::TearDown();
    xplugin = real;
    quartzProcs = savedProcs_;
  }

  // A top-level window (not mapped) and a frame record for it as the
  // rootless layer keeps one.
  RootlessFrame* NewFrame(int x, int y, int width, int height) {
    int error = 0;
    const XID id = FakeClientID(0);
    WindowPtr window = ::CreateWindow(id, root(), x, y, unsigned(width), unsigned(height), 0, InputOutput, 0, nullptr,
                                      0, serverClient, 0, &error);
    EXPECT_NE(window, nullptr) << error;
    if (!window || !AddResource(id, RT_WINDOW, window)) return nullptr;
    auto frame = std::make_unique<RootlessFrame>();
    *frame = RootlessFrame{};
    frame->x = x;
    frame->y = y;
    frame->width = unsigned(width);
    frame->height = unsigned(height);
    frame->window = window;
    frames_.push_back(std::move(frame));
    return frames_.back().get();
  }
  RootlessFrame* CreateFrame(int x, int y, int width, int height, RegionPtr shape = nullptr) {
    RootlessFrame* frame = NewFrame(x, y, width, height);
    if (!frame) return nullptr;
    EXPECT_TRUE(xprRootlessProcs.CreateFrame(frame, screen(), x, y, shape));
    EXPECT_NE(frame->frameId, 0u);
    return frame;
  }
  static vmac::FrameInfo Info(const RootlessFrame* frame) {
    vmac::FrameInfo info;
    EXPECT_TRUE(vmac::GetFrameInfo(frame->frameId, &info));
    return info;
  }
  // The "_NATIVE_WINDOW_ID" values on a window.
  static std::vector<uint32_t> NativeId(WindowPtr window) {
    static constexpr char kName[] = "_NATIVE_WINDOW_ID";
    const Atom atom = MakeAtom(kName, sizeof kName - 1, false);
    PropertyPtr p = atom == None ? nullptr : FindWindowProperty(window, atom);
    if (!p) return {};
    EXPECT_EQ(p->type, XA_INTEGER);
    EXPECT_EQ(p->format, 32);
    const auto* v = static_cast<const uint32_t*>(p->data);
    return std::vector<uint32_t>(v, v + p->size);
  }
  // Fills the whole frame with one pixel inside a drawing bracket.
  static void Fill(const RootlessFrame* frame, uint32_t pixel, bool flush) {
    uint8_t* bits = nullptr;
    int rowBytes = 0;
    xprRootlessProcs.StartDrawing(frame->frameId, &bits, &rowBytes);
    ASSERT_NE(bits, nullptr);
    for (unsigned y = 0; y < frame->height; y++)
      for (unsigned x = 0; x < frame->width; x++) reinterpret_cast<uint32_t*>(bits + y * rowBytes)[x] = pixel;
    xprRootlessProcs.StopDrawing(frame->frameId, flush);
  }

  // A mapped top-level window with a background pixel, and its frame.
  RootlessFrame* MapTopLevel(int x, int y, int width, int height, uint32_t pixel) {
    const XID id = client_->resourceBase | ++nextId_;
    Request create(ByteOrder::LSBFirst, X_CreateWindow, 0);
    create.put32(id).put32(root()->drawable.id).put16(uint16_t(x)).put16(uint16_t(y));
    create.put16(uint16_t(width)).put16(uint16_t(height)).put16(0).put16(InputOutput).put32(CopyFromParent);
    create.put32(CWBackPixel).put32(pixel);
    EXPECT_EQ(Call(client_, create.encode()), Success);
    EXPECT_EQ(Call(client_, Request(ByteOrder::LSBFirst, X_MapWindow).put32(id).encode()), Success);
    WindowPtr window = LookupWindow(id, client_);
    RootlessFrame* frame = window ? RootlessFrameOf(window) : nullptr;
    EXPECT_NE(frame, nullptr);
    return frame;
  }
  // The redisplay, as the block handler runs it.
  void Flush() { RootlessRedisplayScreen(screen()); }
  // Asks, as the main thread does, and returns before the server thread
  // has done anything.
  static void HideWindowsFromMainThread(bool hide) { std::thread([hide] { xprHideWindows(hide); }).join(); }

  QuartzModeProcsRec* savedProcs_ = nullptr;
  std::vector<std::unique_ptr<RootlessFrame>> frames_;
  ClientPtr client_ = nullptr;
  XID nextId_ = 0;
  DeviceIntRec keyboard_{};
  DeviceIntRec pointer_{};
};

// Runs first in the process: no frame has ever existed, so the table the
// question needs does not exist either and the library is not asked.
TEST_F(XprFrames, IsX11WindowBeforeAnyFrameAsksNothing) {
  const vmac::WindowNumber app = vmac::AddApplicationWindow({0, 0, 10, 10}, 0xff00ff00);
  EXPECT_FALSE(xprIsX11Window(nullptr, app));
  EXPECT_FALSE(xprIsX11Window(nullptr, 12345));
  EXPECT_EQ(lookups, 0);
}

TEST_F(XprFrames, IsX11WindowKnowsFramesFromTheApplicationsWindows) {
  RootlessFrame* frame = CreateFrame(10, 20, 30, 40);
  const vmac::WindowNumber app = vmac::AddApplicationWindow({0, 0, 10, 10}, 0xff00ff00);
  const vmac::WindowNumber number = Info(frame).number;
  EXPECT_TRUE(xprIsX11Window(nullptr, number));
  EXPECT_FALSE(xprIsX11Window(nullptr, app));
  const xp_window_id id = frame->frameId;
  xprRootlessProcs.DestroyFrame(id);
  frame->frameId = 0;
  EXPECT_FALSE(vmac::FrameExists(id));
  EXPECT_FALSE(xprIsX11Window(nullptr, number));
}

TEST_F(XprFrames, CreateSendsOriginSizeAndDepthCode) {
  RootlessFrame* frame = CreateFrame(15, 25, 64, 48);
  EXPECT_EQ(lastCreate.mask, 0x13u);
  EXPECT_EQ(lastCreate.changes.depth, 1u);  // depth 24
  EXPECT_EQ(lastCreate.changes.bit_gravity, 0u);
  const vmac::FrameInfo info = Info(frame);
  EXPECT_EQ(info.bounds, (vmac::Rect{15, 25, 64, 48}));
  EXPECT_EQ(info.bitsPerPixel, 32);
  EXPECT_FALSE(info.shaped);
  EXPECT_FALSE(info.orderedIn);  // made off screen: stacking shows it
}

TEST_F(XprFrames, CreateWithShapeSendsItsBoxes) {
  struct Case {
    std::initializer_list<Box> boxes;
    int count;
  };
  for (const Case& c : {Case{{{0, 0, 10, 5}, {0, 10, 20, 20}}, 2}, Case{{{2, 3, 12, 8}}, 1}}) {
    OwnedRegion shape(c.boxes);
    RootlessFrame* frame = CreateFrame(0, 0, 20, 20, shape.get());
    EXPECT_EQ(lastCreate.mask, 0x17u);
    EXPECT_EQ(lastCreate.changes.shape_nrects, c.count);
    EXPECT_EQ(lastCreate.changes.shape_tx, 0);
    EXPECT_EQ(lastCreate.changes.shape_ty, 0);
    const vmac::FrameInfo info = Info(frame);
    EXPECT_TRUE(info.shaped);
    std::vector<vmac::Box> expected;
    for (const Box& b : c.boxes) expected.push_back({b.x1, b.y1, b.x2, b.y2});
    EXPECT_EQ(info.shape, expected);
  }
}

TEST_F(XprFrames, ReshapeSetsAndRemovesTheShape) {
  RootlessFrame* frame = CreateFrame(0, 0, 20, 20);
  OwnedRegion shape({{0, 0, 5, 5}, {10, 10, 20, 20}});
  xprRootlessProcs.ReshapeFrame(frame->frameId, shape.get());
  EXPECT_EQ(lastConfigure.mask, unsigned(XP_SHAPE));
  EXPECT_EQ(lastConfigure.changes.shape_nrects, 2);
  EXPECT_EQ(Info(frame).shape.size(), 2u);
  xprRootlessProcs.ReshapeFrame(frame->frameId, nullptr);
  EXPECT_EQ(lastConfigure.mask, unsigned(XP_SHAPE));
  EXPECT_EQ(lastConfigure.changes.shape_nrects, -1);
  EXPECT_FALSE(Info(frame).shaped);
}

TEST_F(XprFrames, MoveResizeAndUnmap) {
  RootlessFrame* frame = CreateFrame(0, 0, 20, 20);
  xprRootlessProcs.RestackFrame(frame->frameId, 0);
  EXPECT_TRUE(Info(frame).orderedIn);
  xprRootlessProcs.MoveFrame(frame->frameId, screen(), 40, 50);
  EXPECT_EQ(lastConfigure.mask, unsigned(XP_ORIGIN));
  EXPECT_EQ(Info(frame).bounds, (vmac::Rect{40, 50, 20, 20}));
  xprRootlessProcs.ResizeFrame(frame->frameId, screen(), 5, 6, 70, 80, RL_GRAVITY_SOUTH_EAST);
  EXPECT_EQ(lastConfigure.mask, unsigned(XP_ORIGIN | XP_SIZE));
  EXPECT_EQ(lastConfigure.changes.bit_gravity, unsigned(XP_GRAVITY_BOTTOM_RIGHT));
  EXPECT_EQ(Info(frame).bounds, (vmac::Rect{5, 6, 70, 80}));
  xprRootlessProcs.UnmapFrame(frame->frameId);
  EXPECT_EQ(lastConfigure.mask, unsigned(XP_STACKING));
  EXPECT_EQ(lastConfigure.changes.stack_mode, XP_UNMAPPED);
  EXPECT_FALSE(Info(frame).orderedIn);
}

TEST_F(XprFrames, RestackGoesDirectlyBeneathTheNextFrame) {
  RootlessFrame* a = CreateFrame(0, 0, 10, 10);
  RootlessFrame* b = CreateFrame(0, 0, 10, 10);
  RootlessFrame* c = CreateFrame(0, 0, 10, 10);
  for (RootlessFrame* f : {a, b, c}) xprRootlessProcs.RestackFrame(f->frameId, 0);  // c on top
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector{Info(a).number, Info(b).number, Info(c).number}));
  xprRootlessProcs.RestackFrame(a->frameId, c->frameId);
  EXPECT_EQ(lastConfigure.changes.stack_mode, XP_MAPPED_BELOW);
  EXPECT_EQ(lastConfigure.changes.sibling, c->frameId);
  EXPECT_EQ(vmac::WindowsBackToFront(), (std::vector{Info(b).number, Info(a).number, Info(c).number}));
}

// Pixels reach the screen only where marked, when flushed; a copy inside the
// frame moves them on screen at once.
TEST_F(XprFrames, DrawingMarkingFlushingAndCopying) {
  RootlessFrame* frame = CreateFrame(0, 0, 8, 4);
  Fill(frame, 0xff112233, false);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 1, 1), 0u);
  const Box box = {0, 0, 2, 2};
  xprRootlessProcs.DamageRects(frame->frameId, 1, &box, 1, 1);  // (1, 1) to (3, 3)
  xprRootlessProcs.UpdateRegion(frame->frameId, nullptr);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 0, 0), 0u);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 1, 1), 0xff112233u);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 2, 2), 0xff112233u);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 3, 3), 0u);
  // Box (5, 0)-(7, 2) filled from (1, 1)-(3, 3).
  const Box dst = {5, 0, 7, 2};
  xprRootlessProcs.CopyWindow(frame->frameId, 1, &dst, -4, 1);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 5, 0), 0xff112233u);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 6, 1), 0xff112233u);
  EXPECT_FALSE(Info(frame).locked);
}

TEST_F(XprFrames, StopDrawingWithFlushShowsTheMarks) {
  RootlessFrame* frame = CreateFrame(0, 0, 4, 4);
  const Box all = {0, 0, 4, 4};
  xprRootlessProcs.DamageRects(frame->frameId, 1, &all, 0, 0);
  Fill(frame, 0xff445566, true);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 3, 3), 0xff445566u);
}

// The layer unlocks a frame at every redisplay and locks it again with the
// next drawing. The library's lock is kept in between, so that the pixels'
// protection does not change every 10 ms while drawing goes on; the marks
// are shown all the same. The lock is given back before the frame changes,
// and at once by an unlock without a flush.
TEST_F(XprFrames, AFlushingUnlockKeepsTheLibrarysLockUntilTheFrameChanges) {
  struct Change {
    const char* name;
    std::function<void(RootlessFrameID)> apply;
  };
  const Box all = {0, 0, 4, 4};
  const Change changes[] = {
      {"moved", [&](RootlessFrameID id) { xprRootlessProcs.MoveFrame(id, screen(), 5, 5); }},
      {"restacked", [](RootlessFrameID id) { xprRootlessProcs.RestackFrame(id, 0); }},
      {"copied inside", [&](RootlessFrameID id) { xprRootlessProcs.CopyWindow(id, 1, &all, 0, 0); }},
      {"unlocked without a flush", [](RootlessFrameID id) {
         uint8_t* bits = nullptr;
         int rowBytes = 0;
         xprRootlessProcs.StartDrawing(id, &bits, &rowBytes);
         xprRootlessProcs.StopDrawing(id, false);
       }},
  };
  for (const Change& change : changes) {
    RootlessFrame* frame = CreateFrame(0, 0, 4, 4);
    locks = 0;
    for (uint32_t pixel : {0xff445566u, 0xff778899u}) {
      xprRootlessProcs.DamageRects(frame->frameId, 1, &all, 0, 0);
      Fill(frame, pixel, true);
      EXPECT_EQ(vmac::FrontPixel(frame->frameId, 3, 3), pixel) << change.name;
    }
    EXPECT_EQ(locks, 1) << change.name << ": one lock for both drawings";
    EXPECT_TRUE(Info(frame).locked) << change.name;
    change.apply(frame->frameId);
    EXPECT_FALSE(Info(frame).locked) << change.name;
  }
}

// The kept lock of a frame nobody draws into goes back to the library once
// the release timer has run through a whole interval without a drawing.
TEST_F(XprFrames, AKeptLockIsGivenBackAfterAnIntervalWithoutDrawing) {
  static uint32_t clock = 5000;
  SetTimeSourceForTesting([] { return clock; });
  RootlessFrame* busy = CreateFrame(0, 0, 4, 4);
  RootlessFrame* idle = CreateFrame(10, 0, 4, 4);
  Fill(busy, 0xff102030, true);
  Fill(idle, 0xff102030, true);
  auto interval = [] {
    clock += 10;
    TimerCheck();
  };
  for (int i = 0; i < 3; i++) {
    interval();
    Fill(busy, 0xff102030, true);
  }
  EXPECT_TRUE(Info(busy).locked) << "drawn into in every interval";
  EXPECT_FALSE(Info(idle).locked);
  interval();
  EXPECT_TRUE(Info(busy).locked) << "not yet a whole interval";
  interval();
  EXPECT_FALSE(Info(busy).locked);
  SetTimeSourceForTesting(nullptr);
}

TEST_F(XprFrames, NativeWindowNumberFollowsTheFrame) {
  RootlessFrame* frame = CreateFrame(0, 0, 10, 10);
  EXPECT_EQ(NativeId(frame->window), (std::vector<uint32_t>{uint32_t(Info(frame).number)}));
  RootlessFrame* other = NewFrame(0, 0, 10, 10);
  WindowPtr old = frame->window;
  frame->window = other->window;
  xprRootlessProcs.SwitchWindow(frame, old);
  EXPECT_TRUE(NativeId(old).empty());
  EXPECT_EQ(NativeId(other->window), (std::vector<uint32_t>{uint32_t(Info(frame).number)}));
}

using XprFramesDeathTest = XprFrames;
TEST_F(XprFramesDeathTest, ALockThatFailsIsFatal) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  uint8_t* bits = nullptr;
  int rowBytes = 0;
  EXPECT_DEATH(xprRootlessProcs.StartDrawing(9999, &bits, &rowBytes), "Could not lock window 9999 for drawing\\.");
}

// The main thread asks about native windows while the server thread makes
// and destroys frames: the table is locked on both sides.
TEST_F(XprFrames, TableUnderContention) {
  RootlessFrame* kept = CreateFrame(0, 0, 10, 10);
  const vmac::WindowNumber keptNumber = Info(kept).number;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread mainThread([&] {
    while (!done.load()) {
      if (!xprIsX11Window(nullptr, keptNumber)) wrong++;
      xprIsX11Window(nullptr, keptNumber + 1);
    }
  });
  for (int i = 0; i < 200; i++) {
    RootlessFrame* frame = CreateFrame(i, i, 4, 4);
    xprRootlessProcs.DestroyFrame(frame->frameId);
    frame->frameId = 0;
  }
  done = true;
  mainThread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(xprIsX11Window(nullptr, keptNumber));
}

TEST_F(XprFrames, InitHandsTheLayerTheLibrarysProceduresAndThresholds) {
  EXPECT_EQ(xprRootlessProcs.CopyBytes, real.xp_copy_bytes);
  EXPECT_EQ(xprRootlessProcs.FillBytes, real.xp_fill_bytes);
  EXPECT_EQ(xprRootlessProcs.CompositePixels, real.xp_composite_pixels);
  EXPECT_EQ(rootless_CopyBytes_threshold, *real.xp_copy_bytes_threshold);
  EXPECT_EQ(rootless_FillBytes_threshold, *real.xp_fill_bytes_threshold);
  EXPECT_EQ(rootless_CompositePixels_threshold, *real.xp_composite_area_threshold);
  EXPECT_EQ(rootless_CopyWindow_threshold, *real.xp_scroll_area_threshold);
}

// A mapped window is a frame on the desktop showing its background.
TEST_F(XprFrames, MappedWindowIsAFrameOnTheDesktop) {
  RootlessFrame* frame = MapTopLevel(30, 40, 16, 8, 0x00a0b0c0);
  Flush();
  const vmac::FrameInfo info = Info(frame);
  EXPECT_EQ(info.bounds, (vmac::Rect{30, 40, 16, 8}));
  EXPECT_TRUE(info.orderedIn);
  EXPECT_EQ(vmac::FrontPixel(frame->frameId, 15, 7) & 0xffffff, 0xa0b0c0u);
  EXPECT_EQ(NativeId(frame->window), (std::vector<uint32_t>{uint32_t(info.number)}));
}

// Hiding waits for the server thread; showing again puts the frames back in
// the X stacking order, whatever the desktop did meanwhile, and shows each
// whole frame again.
TEST_F(XprFrames, ShowAllAfterHideAllRestacksInXOrderAndRepaints) {
  RootlessFrame* bottom = MapTopLevel(0, 0, 10, 10, 0x111111);
  RootlessFrame* middle = MapTopLevel(5, 5, 10, 10, 0x222222);
  RootlessFrame* top = MapTopLevel(10, 10, 10, 10, 0x333333);
  Flush();
  const std::vector<vmac::WindowNumber> xOrder = {Info(bottom).number, Info(middle).number, Info(top).number};
  ASSERT_EQ(vmac::WindowsBackToFront(), xOrder);
  vmac::OrderFrame(bottom->frameId, vmac::Order::Above, 0);  // the desktop reorders meanwhile

  HideWindowsFromMainThread(true);
  EXPECT_EQ(vmac::WindowsBackToFront().size(), 3u) << "hidden before the server thread took it";
  ProcessInputEvents();
  EXPECT_TRUE(vmac::WindowsBackToFront().empty());

  // Pixels the X side drew but never showed: showing again shows them all.
  constexpr uint32_t kUnshown = 0xff0a0b0c;
  for (RootlessFrame* f : {bottom, middle, top})
    vmac::DrawIntoFrame(f->frameId, [](uint8_t* base, int rowBytes, int width, int height, int) {
      for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) reinterpret_cast<uint32_t*>(base + y * rowBytes)[x] = kUnshown;
    });
  HideWindowsFromMainThread(false);
  EXPECT_TRUE(vmac::WindowsBackToFront().empty());
  ProcessInputEvents();
  EXPECT_EQ(vmac::WindowsBackToFront(), xOrder);
  Flush();
  for (RootlessFrame* f : {bottom, middle, top})
    EXPECT_EQ(vmac::FrontImage(f->frameId), std::vector<uint32_t>(100, kUnshown)) << f->frameId;
}

}  // namespace
}  // namespace hwtest
