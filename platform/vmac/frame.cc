#include "platform/vmac/frame.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace vmac {
namespace {

// Page-aligned pixels mapped twice: the owner's view, whose pages are
// inaccessible unless opened, and the model's own view, always open, so that
// flushes and the system's drawing need no change of protection.
class Backing {
 public:
  Backing(int width, int height, int bitsPerPixel)
      : width_(width), height_(height), bpp_(bitsPerPixel), rowBytes_(((width * bitsPerPixel / 8) + 3) & ~3) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t bytes = std::max<size_t>(size_t(rowBytes_) * size_t(height), 1);
    size_ = (bytes + page - 1) / page * page;
    int fd = memfd_create("frame", MFD_CLOEXEC);
    if (fd < 0) return;
    if (ftruncate(fd, off_t(size_)) == 0) {
      base_ = Map(PROT_NONE, fd);
      own_ = Map(PROT_READ | PROT_WRITE, fd);
    }
    close(fd);
  }
  ~Backing() {
    if (base_) munmap(base_, size_);
    if (own_) munmap(own_, size_);
  }
  Backing(const Backing&) = delete;
  Backing& operator=(const Backing&) = delete;

  bool ok() const { return base_ != nullptr && own_ != nullptr; }
  void Open(bool open) {
    if (base_) mprotect(base_, size_, open ? PROT_READ | PROT_WRITE : PROT_NONE);
  }
  // The owner's view.
  uint8_t* base() const { return base_; }
  int rowBytes() const { return rowBytes_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int bpp() const { return bpp_; }
  // The model's view.
  uint8_t* own() const { return own_; }
  uint8_t* At(int x, int y) const { return own_ + ptrdiff_t(y) * rowBytes_ + ptrdiff_t(x) * bpp_ / 8; }

  uint32_t ReadArgb(int x, int y) const {
    const uint8_t* p = At(x, y);
    if (bpp_ == 32) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    if (bpp_ == 16) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      auto expand = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
      return 0xff000000u | expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
    }
    uint32_t g = *p;
    return 0xff000000u | g << 16 | g << 8 | g;
  }

 private:
  int width_, height_, bpp_, rowBytes_;
  uint8_t* Map(int protection, int fd) const {
    void* p = mmap(nullptr, size_, protection, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }

  size_t size_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* own_ = nullptr;
};

struct Frame {
  WindowNumber number = 0;
  Rect bounds;
  std::unique_ptr<Backing> backing;
  std::vector<uint32_t> front;
  bool locked = false;
  bool shaped = false;
  std::vector<Box> shape;
  std::vector<Box> marks;
  bool flushWaiting = false;  // flushed while updates were disabled
  FrameId transientFor = 0;
  uint32_t state = 0;
};

struct Surface {
  SurfaceInfo info;
};

std::mutex modelLock;
std::map<FrameId, Frame> frames;
std::map<SurfaceId, Surface> surfaces;
FrameId nextFrame = 0x10001;  // never a small number, so ids and window numbers do not pass for each other
SurfaceId nextSurface = 0x20001;
int updatesDisabled = 0;
std::map<int, DesktopEventListener> listeners;
int nextListener = 1;

bool GoodDepth(int bpp) { return bpp == 32 || bpp == 16 || bpp == 8; }

Frame* FindLocked(FrameId id) {
  auto it = frames.find(id);
  return it == frames.end() ? nullptr : &it->second;
}

bool Clip(Box& b, int width, int height) {
  b.x1 = std::max(b.x1, 0);
  b.y1 = std::max(b.y1, 0);
  b.x2 = std::min(b.x2, width);
  b.y2 = std::min(b.y2, height);
  return b.x1 < b.x2 && b.y1 < b.y2;
}

// Copies the marked boxes row by row: 32-bit rows are already the front's
// ARGB words, other depths are widened pixel by pixel.
void CopyMarksToFront(Frame& f) {
  const Backing& b = *f.backing;
  for (const Box& m : f.marks)
    for (int y = m.y1; y < m.y2; ++y) {
      uint32_t* front = &f.front[size_t(y) * size_t(b.width()) + size_t(m.x1)];
      if (b.bpp() == 32) {
        std::memcpy(front, b.At(m.x1, y), size_t(m.x2 - m.x1) * 4);
        continue;
      }
      for (int x = m.x1; x < m.x2; ++x) *front++ = b.ReadArgb(x, y);
    }
  f.marks.clear();
  f.flushWaiting = false;
}

bool Covers(const Box& outer, const Box& inner) {
  return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

// Two boxes whose union is exactly a box: one column or one row of them,
// touching or overlapping.
bool Joins(const Box& a, const Box& b) {
  if (a.x1 == b.x1 && a.x2 == b.x2) return a.y1 <= b.y2 && b.y1 <= a.y2;
  if (a.y1 == b.y1 && a.y2 == b.y2) return a.x1 <= b.x2 && b.x1 <= a.x2;
  return false;
}

// Adds a mark, keeping the list short: a box already covered adds nothing,
// and marks the new box covers or joins into one box are folded into it, so
// that a flush copies each pixel of such marks once.
void AddMark(std::vector<Box>& marks, Box b) {
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < marks.size();) {
      const Box& m = marks[i];
      if (Covers(m, b)) return;
      if (!Covers(b, m) && !Joins(m, b)) {
        ++i;
        continue;
      }
      grew = grew || !Covers(b, m);
      b = {std::min(b.x1, m.x1), std::min(b.y1, m.y1), std::max(b.x2, m.x2), std::max(b.y2, m.y2)};
      marks[i] = marks.back();
      marks.pop_back();
    }
  }
  marks.push_back(b);
}

void FlushLocked(Frame& f) {
  if (updatesDisabled > 0) {
    f.flushWaiting = !f.marks.empty();
    return;
  }
  CopyMarksToFront(f);
}

// New images of the given size; the old pixels are kept at the gravity's
// corner.
bool Reallocate(Frame& f, int width, int height, int bpp, int gravity) {
  auto fresh = std::make_unique<Backing>(width, height, bpp);
  if (!fresh->ok()) return false;
  std::vector<uint32_t> front(size_t(width) * size_t(height), 0);
  const Backing& old = *f.backing;
  if (gravity != kGravityNone && bpp == old.bpp()) {
    int dx = (gravity == kGravityTopRight || gravity == kGravityBottomRight) ? width - old.width() : 0;
    int dy = (gravity == kGravityBottomRight || gravity == kGravityBottomLeft) ? height - old.height() : 0;
    Box keep{std::max(0, dx), std::max(0, dy), std::min(width, old.width() + dx), std::min(height, old.height() + dy)};
    if (keep.x1 < keep.x2 && keep.y1 < keep.y2) {
      size_t rowBytes = size_t(keep.x2 - keep.x1) * size_t(bpp) / 8;
      for (int y = keep.y1; y < keep.y2; ++y) {
        std::memcpy(fresh->At(keep.x1, y), old.At(keep.x1 - dx, y - dy), rowBytes);
        std::copy_n(&f.front[size_t(y - dy) * size_t(old.width()) + size_t(keep.x1 - dx)], keep.x2 - keep.x1,
                    &front[size_t(y) * size_t(width) + size_t(keep.x1)]);
      }
    }
  }
  if (f.locked) fresh->Open(true);
  f.backing = std::move(fresh);
  f.front = std::move(front);
  f.marks.clear();
  f.flushWaiting = false;
  return true;
}

void Announce(int kind, std::vector<uint32_t> data, std::unique_lock<std::mutex>& lock) {
  std::vector<DesktopEventListener> toCall;
  for (auto& [token, l] : listeners) toCall.push_back(l);
  lock.unlock();
  for (auto& l : toCall) l(kind, data);
}

}  // namespace

FrameId CreateFrame(Rect bounds, int bitsPerPixel) {
  if (bounds.width <= 0 || bounds.height <= 0 || bounds.width > 32767 || bounds.height > 32767 ||
      !GoodDepth(bitsPerPixel))
    return 0;
  auto backing = std::make_unique<Backing>(bounds.width, bounds.height, bitsPerPixel);
  if (!backing->ok()) return 0;
  WindowNumber number = AddWindow(WindowKind::Frame);
  std::lock_guard lock(modelLock);
  FrameId id = nextFrame++;
  Frame& f = frames[id];
  f.number = number;
  f.bounds = bounds;
  f.backing = std::move(backing);
  f.front.assign(size_t(bounds.width) * size_t(bounds.height), 0);
  return id;
}

bool DestroyFrame(FrameId id) {
  WindowNumber number;
  {
    std::lock_guard lock(modelLock);
    Frame* f = FindLocked(id);
    if (!f) return false;
    number = f->number;
    frames.erase(id);
    for (auto& [sid, s] : surfaces)
      if (s.info.frame == id) s.info.frame = 0;
  }
  RemoveWindow(number);
  return true;
}

bool FrameExists(FrameId id) {
  std::lock_guard lock(modelLock);
  return FindLocked(id) != nullptr;
}

bool MoveFrame(FrameId id, int x, int y) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  f->bounds.x = x;
  f->bounds.y = y;
  return true;
}

bool ResizeFrame(FrameId id, Rect bounds, int gravity) {
  if (bounds.width <= 0 || bounds.height <= 0 || bounds.width > 32767 || bounds.height > 32767) return false;
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  if (bounds.width != f->bounds.width || bounds.height != f->bounds.height) {
    if (!Reallocate(*f, bounds.width, bounds.height, f->backing->bpp(), gravity)) return false;
  }
  f->bounds = bounds;
  return true;
}

bool SetFrameDepth(FrameId id, int bitsPerPixel) {
  if (!GoodDepth(bitsPerPixel)) return false;
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  if (f->backing->bpp() == bitsPerPixel) return true;
  return Reallocate(*f, f->bounds.width, f->bounds.height, bitsPerPixel, kGravityNone);
}

bool SetFrameShape(FrameId id, const std::vector<Box>* boxes, int dx, int dy) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  f->shaped = boxes != nullptr;
  f->shape.clear();
  if (boxes)
    for (Box b : *boxes) f->shape.push_back({b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy});
  return true;
}

bool OrderFrame(FrameId id, Order order, FrameId relativeTo) {
  WindowNumber number, sibling = 0;
  {
    std::lock_guard lock(modelLock);
    Frame* f = FindLocked(id);
    if (!f) return false;
    number = f->number;
    if (Frame* s = relativeTo ? FindLocked(relativeTo) : nullptr) sibling = s->number;
  }
  OrderWindow(number, order, sibling);
  return true;
}

bool SetFrameLevel(FrameId id, int level) {
  WindowNumber number;
  {
    std::lock_guard lock(modelLock);
    Frame* f = FindLocked(id);
    if (!f) return false;
    number = f->number;
  }
  SetWindowLevel(number, level);
  return true;
}

bool SetFrameTransientFor(FrameId id, FrameId parent) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f || (parent != 0 && (parent == id || !FindLocked(parent)))) return false;
  f->transientFor = parent;
  return true;
}

bool LockFrame(FrameId id, void** base, int* rowBytes) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  if (!f->locked) f->backing->Open(true);
  f->locked = true;
  *base = f->backing->base();
  *rowBytes = f->backing->rowBytes();
  return true;
}

bool UnlockFrame(FrameId id, bool flush) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f || !f->locked) return false;
  if (flush) FlushLocked(*f);
  f->locked = false;
  f->backing->Open(false);
  return true;
}

bool MarkFrame(FrameId id, const Box* boxes, int count, int dx, int dy) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f || count < 0 || (count > 0 && !boxes)) return false;
  for (int i = 0; i < count; ++i) {
    Box b{boxes[i].x1 + dx, boxes[i].y1 + dy, boxes[i].x2 + dx, boxes[i].y2 + dy};
    if (Clip(b, f->bounds.width, f->bounds.height)) AddMark(f->marks, b);
  }
  // Many small marks cost more to keep than their extents cost to copy:
  // every mark added walks the list, once per drawing call, while the
  // extents are copied once per flush.
  if (f->marks.size() > 32) {
    Box all = f->marks.front();
    for (const Box& b : f->marks)
      all = {std::min(all.x1, b.x1), std::min(all.y1, b.y1), std::max(all.x2, b.x2), std::max(all.y2, b.y2)};
    f->marks.assign(1, all);
  }
  return true;
}

bool FlushFrame(FrameId id) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  FlushLocked(*f);
  return true;
}

bool CopyFrameArea(FrameId id, const Box* boxes, int count, int dx, int dy) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f || count < 0 || (count > 0 && !boxes)) return false;
  Backing& b = *f->backing;
  const int width = f->bounds.width, height = f->bounds.height;
  const size_t pixelBytes = size_t(b.bpp()) / 8;
  // Every source is read before anything is written, so boxes and their
  // sources may overlap in any order.
  struct Block {
    Box to;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> front;
  };
  std::vector<Block> blocks;
  for (int i = 0; i < count; ++i) {
    Box to = boxes[i];
    if (!Clip(to, width, height)) continue;
    Box from{to.x1 + dx, to.y1 + dy, to.x2 + dx, to.y2 + dy};
    if (!Clip(from, width, height)) continue;
    to = {from.x1 - dx, from.y1 - dy, from.x2 - dx, from.y2 - dy};
    Block block{to, {}, {}};
    const size_t w = size_t(from.x2 - from.x1);
    for (int y = from.y1; y < from.y2; ++y) {
      const uint8_t* row = b.At(from.x1, y);
      block.pixels.insert(block.pixels.end(), row, row + w * pixelBytes);
      const uint32_t* frontRow = &f->front[size_t(y) * size_t(width) + size_t(from.x1)];
      block.front.insert(block.front.end(), frontRow, frontRow + w);
    }
    blocks.push_back(std::move(block));
  }
  for (const Block& block : blocks) {
    const Box& to = block.to;
    const size_t w = size_t(to.x2 - to.x1);
    for (int y = to.y1; y < to.y2; ++y) {
      size_t row = size_t(y - to.y1);
      std::memcpy(b.At(to.x1, y), &block.pixels[row * w * pixelBytes], w * pixelBytes);
      std::copy_n(&block.front[row * w], w, &f->front[size_t(y) * size_t(width) + size_t(to.x1)]);
    }
  }
  return true;
}

bool DrawIntoFrame(FrameId id, const std::function<void(uint8_t*, int, int, int, int)>& draw) {
  std::lock_guard lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  draw(f->backing->own(), f->backing->rowBytes(), f->bounds.width, f->bounds.height, f->backing->bpp());
  return true;
}

void DisableUpdates() {
  std::lock_guard lock(modelLock);
  ++updatesDisabled;
}

void ReenableUpdates() {
  std::lock_guard lock(modelLock);
  if (updatesDisabled == 0 || --updatesDisabled > 0) return;
  for (auto& [id, f] : frames)
    if (f.flushWaiting) CopyMarksToFront(f);
}

bool GetFrameInfo(FrameId id, FrameInfo* info) {
  WindowNumber number;
  {
    std::lock_guard lock(modelLock);
    const Frame* f = FindLocked(id);
    if (!f) return false;
    number = f->number;
    info->bounds = f->bounds;
    info->bitsPerPixel = f->backing->bpp();
    info->number = f->number;
    info->locked = f->locked;
    info->shaped = f->shaped;
    info->shape = f->shape;
    info->transientFor = f->transientFor;
    info->state = f->state;
    info->markCount = int(f->marks.size());
  }
  info->level = WindowLevel(number);
  info->orderedIn = IsOrderedIn(number);
  return true;
}

std::vector<FrameId> AllFrames() {
  std::lock_guard lock(modelLock);
  std::vector<FrameId> ids;
  for (auto& [id, f] : frames) ids.push_back(id);
  return ids;
}

FrameId FrameOfWindow(WindowNumber number) {
  std::lock_guard lock(modelLock);
  for (auto& [id, f] : frames)
    if (f.number == number) return id;
  return 0;
}

WindowNumber WindowAtPoint(int x, int y) {
  const std::vector<WindowNumber> order = WindowsBackToFront();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (!IsOrderedIn(*it)) continue;
    Rect bounds;
    if (KindOfWindow(*it) == WindowKind::Application) {
      uint32_t argb;
      if (!ApplicationWindowLook(*it, &bounds, &argb)) continue;
    } else {
      FrameInfo info;
      const FrameId id = FrameOfWindow(*it);
      if (!id || !GetFrameInfo(id, &info)) continue;
      bounds = info.bounds;
    }
    if (bounds.Contains(x, y)) return *it;
  }
  return 0;
}

std::vector<uint32_t> FrontImage(FrameId id) {
  std::lock_guard lock(modelLock);
  const Frame* f = FindLocked(id);
  return f ? f->front : std::vector<uint32_t>{};
}

uint32_t FrontPixel(FrameId id, int x, int y) {
  std::lock_guard lock(modelLock);
  const Frame* f = FindLocked(id);
  if (!f || x < 0 || y < 0 || x >= f->bounds.width || y >= f->bounds.height) return 0;
  return f->front[size_t(y) * size_t(f->bounds.width) + size_t(x)];
}

bool LookOfWindow(WindowNumber number, FrameLook* look) {
  std::lock_guard lock(modelLock);
  for (auto& [id, f] : frames) {
    if (f.number != number) continue;
    look->bounds = f.bounds;
    look->shaped = f.shaped;
    look->shape = f.shape;
    look->front = f.front;
    return true;
  }
  return false;
}

SurfaceId CreateSurface(FrameId frame) {
  std::lock_guard lock(modelLock);
  if (frame != 0 && !FindLocked(frame)) return 0;
  SurfaceId id = nextSurface++;
  surfaces[id].info.frame = frame;
  return id;
}

bool ConfigureSurface(SurfaceId id, const SurfaceInfo& changes) {
  std::lock_guard lock(modelLock);
  auto it = surfaces.find(id);
  if (it == surfaces.end()) return false;
  std::vector<uint32_t> clients = std::move(it->second.info.clients);
  FrameId frame = it->second.info.frame;
  it->second.info = changes;
  it->second.info.clients = std::move(clients);
  it->second.info.frame = frame;
  return true;
}

bool DestroySurface(SurfaceId id) {
  std::lock_guard lock(modelLock);
  return surfaces.erase(id) != 0;
}

bool ExportSurface(FrameId frame, SurfaceId id, uint32_t client, uint32_t key[2]) {
  std::lock_guard lock(modelLock);
  auto it = surfaces.find(id);
  if (it == surfaces.end() || it->second.info.frame != frame || client == 0) return false;
  it->second.info.clients.push_back(client);
  // The key names the surface and the client; a client gets the same key
  // each time it asks.
  key[0] = id;
  key[1] = client ^ 0x5a5a0000u;
  return true;
}

bool GetSurfaceInfo(SurfaceId id, SurfaceInfo* info) {
  std::lock_guard lock(modelLock);
  auto it = surfaces.find(id);
  if (it == surfaces.end()) return false;
  *info = it->second.info;
  return true;
}

bool SetFrameStateBySystem(FrameId id, uint32_t state) {
  std::unique_lock lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  f->state = state;
  Announce(2, {id, state}, lock);
  return true;
}

bool MoveFrameBySystem(FrameId id, int x, int y) {
  std::unique_lock lock(modelLock);
  Frame* f = FindLocked(id);
  if (!f) return false;
  f->bounds.x = x;
  f->bounds.y = y;
  Announce(32, {id}, lock);
  return true;
}

bool DestroySurfaceBySystem(SurfaceId id) {
  std::unique_lock lock(modelLock);
  if (surfaces.erase(id) == 0) return false;
  Announce(8, {id}, lock);
  return true;
}

bool ChangeSurfaceBySystem(SurfaceId id) {
  std::unique_lock lock(modelLock);
  if (!surfaces.count(id)) return false;
  Announce(16, {id}, lock);
  return true;
}

int AddDesktopEventListener(DesktopEventListener listener) {
  std::lock_guard lock(modelLock);
  listeners[nextListener] = std::move(listener);
  return nextListener++;
}

void RemoveDesktopEventListener(int token) {
  std::lock_guard lock(modelLock);
  listeners.erase(token);
}

void ResetFramesForTest() {
  {
    std::lock_guard lock(modelLock);
    frames.clear();
    surfaces.clear();
    updatesDisabled = 0;
  }
  ResetDesktopForTest();
  ResetDisplaysForTest();
}

}  // namespace vmac
