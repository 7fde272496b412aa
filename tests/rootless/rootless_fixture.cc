// The fake frame procedures and the window helpers of RootlessFixture.
//
// Recorded call forms (ids and numbers in decimal):
//   CreateFrame id x y w h [shape]      DestroyFrame id
//   MoveFrame id x y                    ResizeFrame id x y w h gravity
//   RestackFrame id above               ReshapeFrame id [none]
//   UnmapFrame id                       StartDrawing id
//   StopDrawing id flush                UpdateRegion id
//   DamageRects id count dx dy          SwitchWindow id
//   CopyBytes rowBytes rows             FillBytes rowBytes rows value
//   CompositePixels w h function        CopyWindow id count dx dy
#include "rootless/rootless_fixture.h"

#include <algorithm>
#include <cstring>

#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

namespace hwtest {

namespace {

RootlessFixture* current = nullptr;
constexpr uint8_t kGarbage = 0x5A;  // what a new frame's pixels hold

std::string Join(std::initializer_list<long> values) {
  std::string out;
  for (long v : values) out += " " + std::to_string(v);
  return out;
}

int BppOfDepth(int depth) { return depth > 16 ? 32 : depth > 8 ? 16 : 8; }

std::vector<Box> Boxes(RegionPtr region) {
  if (!region) return {};
  const Box* b = miRegionRects(region);
  return std::vector<Box>(b, b + miRegionNumRects(region));
}

}  // namespace

// ---- FakeFrame -------------------------------------------------------------------

uint32_t FakeFrame::Read(const std::vector<uint8_t>& buffer, int px, int py) const {
  const size_t at = static_cast<size_t>(py) * stride + static_cast<size_t>(px) * (bpp / 8);
  uint32_t v = 0;
  std::memcpy(&v, buffer.data() + at, bpp / 8);
  return v;
}

void FakeFrame::SetPixel(int px, int py, uint32_t value) {
  const size_t at = static_cast<size_t>(py) * stride + static_cast<size_t>(px) * (bpp / 8);
  std::memcpy(pixels.data() + at, &value, bpp / 8);
}

std::vector<uint32_t> FakeFrame::Pixels(int x0, int y0, int w, int h) const {
  std::vector<uint32_t> out;
  for (int py = y0; py < y0 + h; py++)
    for (int px = x0; px < x0 + w; px++) out.push_back(Pixel(px, py));
  return out;
}

Box FakeFrame::DamageExtents() const {
  if (damage.empty()) return Box{0, 0, 0, 0};
  Box e = damage[0];
  for (const Box& b : damage) {
    e.x1 = std::min(e.x1, b.x1), e.y1 = std::min(e.y1, b.y1);
    e.x2 = std::max(e.x2, b.x2), e.y2 = std::max(e.y2, b.y2);
  }
  return e;
}

// ---- The fake procedures -----------------------------------------------------------

struct FakeFrameProcs {
  static FakeFrame* Get(RootlessFrameID id, const char* call) {
    FakeFrame* frame = current ? current->Frame(id) : nullptr;
    if (!frame) ADD_FAILURE() << call << " on unknown frame " << id;
    return frame;
  }
  // Frame operations that need the pixels unlocked.
  static FakeFrame* Unlocked(RootlessFrameID id, const char* call) {
    FakeFrame* frame = Get(id, call);
    if (frame) current->CheckUnlocked(*frame, call);
    return frame;
  }

  static bool CreateFrame(RootlessFrame* record, ScreenPtr, int x, int y, RegionPtr shape) {
    current->Record("CreateFrame" + Join({current->nextFrame_, x, y, long(record->width), long(record->height)}) +
                    (shape ? " shape" : ""));
    if (current->failCreate_) return false;
    auto frame = std::make_unique<FakeFrame>();
    frame->id = current->nextFrame_++;
    frame->record = record;
    frame->x = x, frame->y = y;
    frame->width = record->width, frame->height = record->height;
    frame->depth = record->window->drawable.depth;
    frame->bpp = BppOfDepth(frame->depth);
    frame->stride = static_cast<int>(((frame->width * (frame->bpp / 8) + 3) & ~3u) + 8);
    frame->pixels.assign(static_cast<size_t>(frame->stride) * frame->height, kGarbage);
    frame->shown = frame->lastUnlocked = frame->pixels;
    frame->shaped = shape != nullptr;
    frame->shape = Boxes(shape);
    record->frameId = frame->id;
    current->frames_[frame->id] = std::move(frame);
    return true;
  }
  static void DestroyFrame(RootlessFrameID id) {
    current->Record("DestroyFrame" + Join({id}));
    if (!Unlocked(id, "DestroyFrame")) return;
    std::erase(current->order_, id);
    current->frames_.erase(id);
  }
  static void MoveFrame(RootlessFrameID id, ScreenPtr, int x, int y) {
    current->Record("MoveFrame" + Join({id, x, y}));
    if (FakeFrame* f = Unlocked(id, "MoveFrame")) f->x = x, f->y = y;
  }
  // The new pixels keep the old ones at the corner the gravity names.
  static void ResizeFrame(RootlessFrameID id, ScreenPtr, int x, int y, unsigned width, unsigned height,
                          int gravity) {
    current->Record("ResizeFrame" + Join({id, x, y, long(width), long(height), gravity}));
    FakeFrame* f = Unlocked(id, "ResizeFrame");
    if (!f) return;
    FakeFrame old = *f;
    f->x = x, f->y = y, f->width = width, f->height = height;
    f->stride = static_cast<int>(((width * (f->bpp / 8) + 3) & ~3u) + 8);
    // A new buffer of the new size, so that a read past it is caught.
    f->pixels = std::vector<uint8_t>(static_cast<size_t>(f->stride) * height, kGarbage);
    const int dx = gravity == RL_GRAVITY_NORTH_EAST || gravity == RL_GRAVITY_SOUTH_EAST
                       ? int(width) - int(old.width) : 0;
    const int dy = gravity == RL_GRAVITY_SOUTH_EAST || gravity == RL_GRAVITY_SOUTH_WEST
                       ? int(height) - int(old.height) : 0;
    if (gravity != RL_GRAVITY_NONE) {
      for (int py = 0; py < int(height); py++)
        for (int px = 0; px < int(width); px++) {
          const int ox = px - dx, oy = py - dy;
          if (ox >= 0 && oy >= 0 && ox < int(old.width) && oy < int(old.height)) f->SetPixel(px, py, old.Pixel(ox, oy));
        }
    }
    f->shown.assign(f->pixels.size(), kGarbage);
    f->lastUnlocked = f->pixels;
    f->damage.clear();
  }
  static void RestackFrame(RootlessFrameID id, RootlessFrameID above) {
    current->Record("RestackFrame" + Join({id, above}));
    FakeFrame* f = Unlocked(id, "RestackFrame");
    if (!f) return;
    auto& order = current->order_;
    std::erase(order, id);
    auto at = order.begin();
    if (above) {
      at = std::find(order.begin(), order.end(), above);
      if (at == order.end())
        ADD_FAILURE() << "RestackFrame below frame " << above << " that is not shown";
      else
        ++at;
    }
    order.insert(at, id);
    f->mapped = true;
  }
  static void ReshapeFrame(RootlessFrameID id, RegionPtr shape) {
    current->Record("ReshapeFrame" + Join({id}) + (shape ? "" : " none"));
    if (FakeFrame* f = Unlocked(id, "ReshapeFrame")) {
      f->shaped = shape != nullptr;
      f->shape = Boxes(shape);
    }
  }
  static void UnmapFrame(RootlessFrameID id) {
    current->Record("UnmapFrame" + Join({id}));
    if (FakeFrame* f = Unlocked(id, "UnmapFrame")) f->mapped = false;
    std::erase(current->order_, id);
  }
  static void StartDrawing(RootlessFrameID id, uint8_t** bits, int* bytesPerRow) {
    current->Record("StartDrawing" + Join({id}));
    FakeFrame* f = Get(id, "StartDrawing");
    if (!f) return;
    if (f->locked) ADD_FAILURE() << "frame " << id << " locked twice";
    current->CheckUnlocked(*f, "StartDrawing");
    f->locked = true;
    *bits = f->pixels.data();
    *bytesPerRow = f->stride;
  }
  static void StopDrawing(RootlessFrameID id, bool flush) {
    current->Record("StopDrawing" + Join({id, flush}));
    FakeFrame* f = Get(id, "StopDrawing");
    if (!f) return;
    if (!f->locked) ADD_FAILURE() << "frame " << id << " unlocked while not locked";
    f->locked = false;
    f->lastUnlocked = f->pixels;
    if (flush) Show(*f);
  }
  static void Show(FakeFrame& f) {
    f.shown = f.pixels;
    f.damage.clear();
  }
  static void UpdateRegion(RootlessFrameID id, RegionPtr) {
    current->Record("UpdateRegion" + Join({id}));
    if (FakeFrame* f = Unlocked(id, "UpdateRegion")) Show(*f);
  }
  static void DamageRects(RootlessFrameID id, int count, const Box* rects, int dx, int dy) {
    current->Record("DamageRects" + Join({id, count, dx, dy}));
    FakeFrame* f = Get(id, "DamageRects");
    if (!f) return;
    for (int i = 0; i < count; i++)
      f->damage.push_back(Box{int16_t(rects[i].x1 + dx), int16_t(rects[i].y1 + dy), int16_t(rects[i].x2 + dx),
                              int16_t(rects[i].y2 + dy)});
  }
  static void SwitchWindow(RootlessFrame* record, WindowPtr) {
    current->Record("SwitchWindow" + Join({record->frameId}));
    if (FakeFrame* f = Get(record->frameId, "SwitchWindow")) f->record = record;
  }
  static void CopyBytes(unsigned width, unsigned height, const void* src, int srcRowBytes, void* dst,
                        int dstRowBytes) {
    current->Record("CopyBytes" + Join({long(width), long(height)}));
    for (unsigned row = 0; row < height; row++)
      std::memmove(static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(row) * dstRowBytes,
                   static_cast<const uint8_t*>(src) + static_cast<ptrdiff_t>(row) * srcRowBytes, width);
  }
  static void FillBytes(unsigned width, unsigned height, uint32_t value, void* dst, int dstRowBytes) {
    current->Record("FillBytes" + Join({long(width), long(height), long(value)}));
    for (unsigned row = 0; row < height; row++) {
      auto* p = static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(row) * dstRowBytes;
      for (unsigned i = 0; i + 4 <= width; i += 4) std::memcpy(p + i, &value, 4);
    }
  }
  // Declines every request: the caller composites itself.
  static int CompositePixels(unsigned width, unsigned height, uint32_t function, void*[2], int[2], void*, int,
                             void*[2], int[2]) {
    current->Record("CompositePixels" + Join({long(width), long(height), long(function)}));
    return 1;
  }
  // Copies inside the frame's pixels (destination rectangles frame-local).
  static void CopyWindow(RootlessFrameID id, int count, const Box* rects, int dx, int dy) {
    current->Record("CopyWindow" + Join({id, count, dx, dy}));
    FakeFrame* f = Unlocked(id, "CopyWindow");
    if (!f) return;
    const FakeFrame before = *f;
    for (int i = 0; i < count; i++)
      for (int py = rects[i].y1; py < rects[i].y2; py++)
        for (int px = rects[i].x1; px < rects[i].x2; px++) f->SetPixel(px, py, before.Pixel(px + dx, py + dy));
    f->lastUnlocked = f->pixels;
    Show(*f);
  }
};

void RootlessFixture::CheckUnlocked(FakeFrame& frame, const char* call) {
  if (frame.locked && std::strcmp(call, "StartDrawing") != 0) {
    ADD_FAILURE() << call << " on frame " << frame.id << " while its pixels are locked";
    return;
  }
  if (!frame.locked && frame.pixels != frame.lastUnlocked) {
    ADD_FAILURE() << "frame " << frame.id << "'s pixels changed while unlocked (seen at " << call << ")";
    frame.lastUnlocked = frame.pixels;
  }
}

void RootlessFixture::CheckNoStrayWrites() {
  for (auto& [id, frame] : frames_)
    if (!frame->locked) CheckUnlocked(*frame, "check");
}

// ---- Set-up --------------------------------------------------------------------------

void RootlessFixture::ScreenReady(ScreenPtr s) {
  current = this;
  procs_.CreateFrame = FakeFrameProcs::CreateFrame;
  procs_.DestroyFrame = FakeFrameProcs::DestroyFrame;
  procs_.MoveFrame = FakeFrameProcs::MoveFrame;
  procs_.ResizeFrame = FakeFrameProcs::ResizeFrame;
  procs_.RestackFrame = FakeFrameProcs::RestackFrame;
  procs_.ReshapeFrame = FakeFrameProcs::ReshapeFrame;
  procs_.UnmapFrame = FakeFrameProcs::UnmapFrame;
  procs_.StartDrawing = FakeFrameProcs::StartDrawing;
  procs_.StopDrawing = FakeFrameProcs::StopDrawing;
  procs_.UpdateRegion = FakeFrameProcs::UpdateRegion;
  procs_.DamageRects = FakeFrameProcs::DamageRects;
  UseOptional(0);
  ASSERT_TRUE(RootlessInit(s, &procs_));
}

void RootlessFixture::UseOptional(unsigned mask) {
  procs_.CopyBytes = mask & kCopyBytes ? FakeFrameProcs::CopyBytes : nullptr;
  procs_.FillBytes = mask & kFillBytes ? FakeFrameProcs::FillBytes : nullptr;
  procs_.CompositePixels = mask & kCompositePixels ? FakeFrameProcs::CompositePixels : nullptr;
  procs_.CopyWindow = mask & kCopyWindow ? FakeFrameProcs::CopyWindow : nullptr;
  procs_.SwitchWindow = mask & kSwitchWindow ? FakeFrameProcs::SwitchWindow : nullptr;
}

void RootlessFixture::SetThresholds(unsigned copyBytes, unsigned fillBytes, unsigned compositePixels,
                                    unsigned copyWindow) {
  rootless_CopyBytes_threshold = copyBytes;
  rootless_FillBytes_threshold = fillBytes;
  rootless_CompositePixels_threshold = compositePixels;
  rootless_CopyWindow_threshold = copyWindow;
}

void RootlessFixture::SetUp() {
  ScreenFixture::SetUp();
  if (HasFatalFailure()) return;
  client_ = NewClient();
  ASSERT_NE(client_, nullptr);
}

void RootlessFixture::TearDown() {
  CheckNoStrayWrites();
  ScreenFixture::TearDown();
  // Every window is gone: so is every frame.
  for (auto& [id, frame] : frames_) ADD_FAILURE() << "frame " << id << " outlived its window";
  frames_.clear();
  order_.clear();
  current = nullptr;
  SetThresholds(0, 0, 0, 0);
  rootlessGlobalOffsetX = rootlessGlobalOffsetY = 0;
}

// ---- Looking at frames -------------------------------------------------------------

Strings RootlessFixture::Calls(std::initializer_list<std::string> names) const {
  Strings out;
  for (const std::string& call : calls_)
    for (const std::string& name : names)
      if (call.compare(0, name.size(), name) == 0 && (call.size() == name.size() || call[name.size()] == ' '))
        out.push_back(call);
  return out;
}

FakeFrame* RootlessFixture::Frame(RootlessFrameID id) {
  auto it = frames_.find(id);
  return it == frames_.end() ? nullptr : it->second.get();
}

FakeFrame& RootlessFixture::FrameOf(XID window) {
  static FakeFrame none;
  WindowPtr w = Win(window);
  RootlessFrame* record = w ? RootlessFrameOfTopLevel(w) : nullptr;
  FakeFrame* frame = record ? Frame(record->frameId) : nullptr;
  if (!frame) {
    ADD_FAILURE() << "window " << window << " has no frame";
    none = FakeFrame{};
    return none;
  }
  return *frame;
}

// ---- Windows ---------------------------------------------------------------------------

WindowPtr RootlessFixture::Win(XID id) const { return static_cast<WindowPtr>(LookupIDByType(id, RT_WINDOW)); }

XID RootlessFixture::CreateWindow(XID parent, int x, int y, int width, int height, int border, uint32_t pixel,
                                  int windowClass) {
  const XID id = client_->resourceBase | nextId_++;
  Request r = Req(X_CreateWindow, 0);
  r.put32(id).put32(parent).put16(uint16_t(x)).put16(uint16_t(y)).put16(uint16_t(width)).put16(uint16_t(height));
  r.put16(uint16_t(border)).put16(uint16_t(windowClass)).put32(CopyFromParent);
  if (pixel == ~0u || windowClass != InputOutput)
    r.put32(0);
  else
    r.put32(CWBackPixel).put32(pixel);
  EXPECT_EQ(Call(client_, r.encode()), Success) << "CreateWindow";
  return id;
}

int RootlessFixture::Map(XID window) { return Call(client_, Req(X_MapWindow).put32(window).encode()); }
int RootlessFixture::Unmap(XID window) { return Call(client_, Req(X_UnmapWindow).put32(window).encode()); }
int RootlessFixture::Destroy(XID window) { return Call(client_, Req(X_DestroyWindow).put32(window).encode()); }

int RootlessFixture::Configure(XID window, uint16_t mask, const std::vector<uint32_t>& values) {
  Request r = Req(X_ConfigureWindow);
  r.put32(window).put16(mask).put16(0);
  for (uint32_t v : values) r.put32(v);
  return Call(client_, r.encode());
}

int RootlessFixture::MoveTo(XID window, int x, int y) {
  return Configure(window, CWX | CWY, {uint32_t(x), uint32_t(y)});
}

int RootlessFixture::ResizeTo(XID window, int width, int height) {
  return Configure(window, CWWidth | CWHeight, {uint32_t(width), uint32_t(height)});
}

int RootlessFixture::ChangeAttributes(XID window, uint32_t mask, const std::vector<uint32_t>& values) {
  Request r = Req(X_ChangeWindowAttributes);
  r.put32(window).put32(mask);
  for (uint32_t v : values) r.put32(v);
  return Call(client_, r.encode());
}

int RootlessFixture::Reparent(XID window, XID parent, int x, int y) {
  return Call(client_, Req(X_ReparentWindow).put32(window).put32(parent).put16(uint16_t(x)).put16(uint16_t(y)).encode());
}

void RootlessFixture::SetBoundingShape(XID window, const std::vector<Box>& boxes) {
  WindowPtr w = Win(window);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(MakeWindowOptional(w));
  if (w->optional->boundingShape) miRegionDestroy(w->optional->boundingShape);
  w->optional->boundingShape = nullptr;
  if (!boxes.empty()) {
    RegionPtr shape = miRegionCreate(nullptr, 0);
    for (const Box& b : boxes) {
      Region one;
      miRegionInit(&one, &b, 1);
      miUnion(shape, shape, &one);
      miRegionUninit(&one);
    }
    w->optional->boundingShape = shape;
  }
  w->drawable.pScreen->SetShape(w);
}

}  // namespace hwtest
