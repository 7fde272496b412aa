// The window library over the virtual Mac's desktop model: the C entry
// points translate into the model's frames, cursor and surfaces, and the
// model's changes come back to the client as events on the library's own
// thread. Built three times: whole, and each without one entry point (see
// CMakeLists.txt), so that binding code meets a library that lacks one.
#include "platform/xplugin/xplugin.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/frame_pixels.h"
#include "platform/vmac/text.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HW_XPLUGIN_BYTE_MASKED_STORES 1
#endif

namespace {

using vmac::Box;
using vmac::FrameId;

// The callback thread: events are queued by whatever thread changes the
// model and delivered one by one, in order, on this thread.
class EventPump {
 public:
  ~EventPump() {
    std::unique_lock lock(lock_);
    if (!started_) return;
    vmac::RemoveDisplayListener(displayToken_);
    vmac::RemoveDesktopEventListener(desktopToken_);
    stop_ = true;
    lock.unlock();
    ready_.notify_all();
    thread_.join();
  }

  void Start() {
    std::lock_guard lock(lock_);
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    displayToken_ = vmac::AddDisplayListener([this] { Post(XP_EVENT_DISPLAY_CHANGED, {}); });
    desktopToken_ = vmac::AddDesktopEventListener(
        [this](int kind, const std::vector<uint32_t>& data) { Post(unsigned(kind), data); });
  }

  bool started() {
    std::lock_guard lock(lock_);
    return started_;
  }

  void Select(unsigned int mask, xp_event_fun* callback, void* closure) {
    std::lock_guard lock(lock_);
    mask_ = callback ? mask : 0;
    callback_ = callback;
    closure_ = closure;
  }

  void Post(unsigned int kind, std::vector<uint32_t> data) {
    {
      std::lock_guard lock(lock_);
      if (!callback_ || !(mask_ & kind)) return;
      queue_.push_back({kind, std::move(data)});
    }
    ready_.notify_one();
  }

 private:
  struct Event {
    unsigned int kind;
    std::vector<uint32_t> data;
  };

  void Run() {
    std::unique_lock lock(lock_);
    for (;;) {
      ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Event e = std::move(queue_.front());
      queue_.pop_front();
      xp_event_fun* callback = callback_;
      void* closure = closure_;
      lock.unlock();
      if (callback)
        callback(e.kind, e.data.empty() ? nullptr : e.data.data(), unsigned(e.data.size() * sizeof(uint32_t)),
                 closure);
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Event> queue_;
  std::thread thread_;
  bool started_ = false, stop_ = false;
  unsigned int mask_ = 0;
  xp_event_fun* callback_ = nullptr;
  void* closure_ = nullptr;
  int displayToken_ = 0, desktopToken_ = 0;
};

EventPump pump;

int BitsPerPixel(uint32_t depthCode) {
  switch (depthCode) {
    case XP_DEPTH_15: return 16;
    case XP_DEPTH_8: return 8;
    default: return 32;
  }
}

Box ToBox(const xp_box& b) { return {b.x1, b.y1, b.x2, b.y2}; }

std::vector<Box> ToBoxes(int count, const xp_box* boxes) {
  std::vector<Box> out;
  for (int i = 0; i < count; ++i) out.push_back(ToBox(boxes[i]));
  return out;
}

bool GoodSize(uint32_t width, uint32_t height) { return width > 0 && height > 0 && width <= 32767 && height <= 32767; }

// Everything a change asks for is checked before anything is applied.
xp_error Check(FrameId id, unsigned int mask, const xp_window_changes* v) {
  if (mask && !v) return XP_BadValue;
  if ((mask & XP_SIZE) && (!GoodSize(v->width, v->height) || v->bit_gravity > XP_GRAVITY_BOTTOM_LEFT))
    return XP_BadValue;
  if ((mask & XP_SHAPE) && (v->shape_nrects < -1 || (v->shape_nrects > 0 && !v->shape_rects))) return XP_BadValue;
  if (mask & XP_STACKING) {
    if (v->stack_mode < XP_UNMAPPED || v->stack_mode > XP_MAPPED_BELOW) return XP_BadValue;
    if (v->stack_mode == XP_MAPPED_BELOW && v->sibling != 0 && (v->sibling == id || !vmac::FrameExists(v->sibling)))
      return XP_BadWindow;
  }
  if ((mask & XP_TRANSIENT_FOR) && v->transient_for != 0 &&
      (v->transient_for == id || !vmac::FrameExists(v->transient_for)))
    return XP_BadWindow;
  return XP_Success;
}

void Apply(FrameId id, unsigned int mask, const xp_window_changes* v) {
  if (mask & XP_DEPTH) vmac::SetFrameDepth(id, BitsPerPixel(v->depth));
  vmac::FrameInfo info;
  vmac::GetFrameInfo(id, &info);
  int x = (mask & XP_ORIGIN) ? v->x : info.bounds.x, y = (mask & XP_ORIGIN) ? v->y : info.bounds.y;
  if (mask & XP_SIZE)
    vmac::ResizeFrame(id, {x, y, int(v->width), int(v->height)}, int(v->bit_gravity));
  else if (mask & XP_ORIGIN)
    vmac::MoveFrame(id, x, y);
  if (mask & XP_SHAPE) {
    std::vector<Box> boxes = ToBoxes(v->shape_nrects, v->shape_rects);
    vmac::SetFrameShape(id, v->shape_nrects < 0 ? nullptr : &boxes, v->shape_tx, v->shape_ty);
  }
  if (mask & XP_WINDOW_LEVEL) vmac::SetFrameLevel(id, v->window_level);
  if (mask & XP_STACKING) {
    vmac::Order order = v->stack_mode == XP_UNMAPPED       ? vmac::Order::Out
                        : v->stack_mode == XP_MAPPED_ABOVE ? vmac::Order::Above
                                                           : vmac::Order::Below;
    vmac::OrderFrame(id, order, v->stack_mode == XP_MAPPED_BELOW ? v->sibling : 0);
  }
  if (mask & XP_TRANSIENT_FOR) vmac::SetFrameTransientFor(id, v->transient_for);
}

uint32_t ReadWord(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteWord(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint8_t* Row(void* base, int rowBytes, unsigned int y) { return static_cast<uint8_t*>(base) + ptrdiff_t(rowBytes) * y; }

// The geometry of the decorations (see xplugin.h).
xp_box ButtonBox(const xp_box& outer, int i) {
  int x = outer.x1 + XP_FRAME_BUTTON_LEFT + i * XP_FRAME_BUTTON_STEP, y = outer.y1 + XP_FRAME_BUTTON_TOP;
  return {int16_t(x), int16_t(y), int16_t(x + XP_FRAME_BUTTON_SIZE), int16_t(y + XP_FRAME_BUTTON_SIZE)};
}

xp_box TitleBar(const xp_box& outer) {
  return {outer.x1, outer.y1, outer.x2, int16_t(outer.y1 + XP_FRAME_TITLE_HEIGHT)};
}

xp_box GrowBox(const xp_box& inner) {
  return {int16_t(inner.x2 - XP_FRAME_GROW_SIZE), int16_t(inner.y2 - XP_FRAME_GROW_SIZE), inner.x2, inner.y2};
}

bool Inside(const xp_box& b, int x, int y) { return x >= b.x1 && y >= b.y1 && x < b.x2 && y < b.y2; }

constexpr uint32_t kTitleBarColour = 0xffd6d6d6;
constexpr uint32_t kInactiveButtonColour = 0xffb4b4b4;
constexpr uint32_t kButtonColours[3] = {0xffff5f57, 0xffffbd2e, 0xff28c940};

}  // namespace

extern "C" {

unsigned int xp_copy_bytes_threshold = 256;
unsigned int xp_fill_bytes_threshold = 256;
unsigned int xp_composite_area_threshold = 100;
unsigned int xp_scroll_area_threshold = 400;

xp_error xp_init(unsigned int) {
  pump.Start();
  return XP_Success;
}

xp_error xp_select_events(unsigned int mask, xp_event_fun* callback, void* closure) {
  if (!pump.started()) return XP_BadState;
  pump.Select(mask, callback, closure);
  return XP_Success;
}

xp_error xp_create_window(unsigned int mask, const xp_window_changes* values, xp_window_id* id) {
  if (!id || !values || !(mask & XP_SIZE)) return XP_BadValue;
  if (xp_error e = Check(0, mask, values)) return e;
  int x = (mask & XP_ORIGIN) ? values->x : 0, y = (mask & XP_ORIGIN) ? values->y : 0;
  int bpp = (mask & XP_DEPTH) ? BitsPerPixel(values->depth) : 32;
  FrameId frame = vmac::CreateFrame({x, y, int(values->width), int(values->height)}, bpp);
  if (!frame) return XP_NoMemory;
  Apply(frame, mask & ~(XP_ORIGIN | XP_SIZE | XP_DEPTH), values);
  *id = frame;
  return XP_Success;
}

xp_error xp_destroy_window(xp_window_id id) { return vmac::DestroyFrame(id) ? XP_Success : XP_BadWindow; }

xp_error xp_configure_window(xp_window_id id, unsigned int mask, const xp_window_changes* values) {
  if (!vmac::FrameExists(id)) return XP_BadWindow;
  if (xp_error e = Check(id, mask, values)) return e;
  Apply(id, mask, values);
  return XP_Success;
}

xp_error xp_lock_window(xp_window_id id, const xp_box*, const xp_box*, void** bits, unsigned int* rowbytes,
                        xp_box* out_rect) {
  if (!bits || !rowbytes) return XP_BadValue;
  int stride;
  if (!vmac::LockFrame(id, bits, &stride)) return XP_BadWindow;
  *rowbytes = unsigned(stride);
  if (out_rect) {
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    *out_rect = {0, 0, int16_t(info.bounds.width), int16_t(info.bounds.height)};
  }
  return XP_Success;
}

#ifndef HW_XPLUGIN_WITHOUT_UNLOCK
xp_error xp_unlock_window(xp_window_id id, xp_bool flush) {
  if (!vmac::FrameExists(id)) return XP_BadWindow;
  return vmac::UnlockFrame(id, flush != 0) ? XP_Success : XP_BadState;
}
#endif

xp_error xp_flush_window(xp_window_id id) { return vmac::FlushFrame(id) ? XP_Success : XP_BadWindow; }

xp_error xp_mark_window(xp_window_id id, int count, const xp_box* boxes, int dx, int dy) {
  if (count < 0 || (count > 0 && !boxes)) return XP_BadValue;
  std::vector<Box> b = ToBoxes(count, boxes);
  return vmac::MarkFrame(id, b.data(), count, dx, dy) ? XP_Success : XP_BadWindow;
}

xp_error xp_copy_window(xp_window_id src, xp_window_id dst, int count, const xp_box* boxes, int dx, int dy) {
  if (src != dst || count < 0 || (count > 0 && !boxes)) return XP_BadValue;
  std::vector<Box> b = ToBoxes(count, boxes);
  return vmac::CopyFrameArea(dst, b.data(), count, dx, dy) ? XP_Success : XP_BadWindow;
}

void xp_copy_bytes(unsigned int width, unsigned int height, const void* src, int src_rowbytes, void* dst,
                   int dst_rowbytes) {
  for (unsigned int y = 0; y < height; ++y)
    std::memmove(Row(dst, dst_rowbytes, y), Row(const_cast<void*>(src), src_rowbytes, y), width);
}

void xp_fill_bytes(unsigned int width, unsigned int height, uint32_t value, void* dst, int dst_rowbytes) {
  if (width == 0 || height == 0) return;
  const uint8_t byte = uint8_t(value);
  if (value == byte * 0x01010101u) {
    for (unsigned int y = 0; y < height; ++y) std::memset(Row(dst, dst_rowbytes, y), byte, width);
    return;
  }
  // Rows of aligned whole words take the C library's wide-character fill,
  // which stores as fast as its byte fill (wchar_t is 32 bits here).
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  if (width % 4 == 0 && ((reinterpret_cast<uintptr_t>(dst) | unsigned(dst_rowbytes)) & 3) == 0) {
    for (unsigned int y = 0; y < height; ++y)
      std::wmemset(reinterpret_cast<wchar_t*>(Row(dst, dst_rowbytes, y)), static_cast<wchar_t>(value), width / 4);
    return;
  }
  // The first row is patterned by doubling what is already written (a whole
  // number of words each time, so the pattern stays in step); every other
  // row is a copy of it.
  uint8_t* first = Row(dst, dst_rowbytes, 0);
  unsigned int done = std::min(width, 4u);
  std::memcpy(first, &value, done);
  while (done < width) {
    unsigned int n = std::min(done, width - done);
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (unsigned int y = 1; y < height; ++y) std::memcpy(Row(dst, dst_rowbytes, y), first, width);
}

namespace {

#ifdef HW_XPLUGIN_BYTE_MASKED_STORES
// Processors that store bytes under a mask write the colour bytes of each
// destination pixel and leave its alpha byte alone: the destination is never
// read, which makes Copy as fast as a plain copy.
bool ByteMaskedStores() {
  static const bool has = __builtin_cpu_supports("avx512bw");
  return has;
}

[[gnu::target("avx512f,avx512bw")]] void CopyRowMasked(const uint8_t* s, bool solid, uint8_t* d,
                                                        unsigned int width) {
  // Pixels are little-endian ARGB words: bytes 0 to 2 of each 4 are colour.
  constexpr __mmask64 kColour = 0x7777777777777777ull;
  const __m512i colour = _mm512_set1_epi32(int(ReadWord(s)));
  unsigned int x = 0;
  for (; x + 16 <= width; x += 16)
    _mm512_mask_storeu_epi8(d + 4 * x, kColour, solid ? colour : _mm512_loadu_si512(s + 4 * x));
  if (x == width) return;
  // Fewer than 16 pixels are left; masked-off bytes are neither read nor written.
  const __mmask64 tail = kColour & ((uint64_t{1} << (4 * (width - x))) - 1);
  _mm512_mask_storeu_epi8(d + 4 * x, tail, solid ? colour : _mm512_maskz_loadu_epi8(tail, s + 4 * x));
}
#else
bool ByteMaskedStores() { return false; }
void CopyRowMasked(const uint8_t*, bool, uint8_t*, unsigned int) {}
#endif

// One row of Copy: the source's colour channels under the destination's
// alpha. Rows apart in memory go under a byte mask when `masked` (the
// processor can), else word-aligned ones as whole words; rows that share
// memory go pixel by pixel, in order.
void CopyRow(const uint8_t* s, bool solid, uint8_t* d, unsigned int width, bool masked) {
  const size_t bytes = 4 * size_t(width), sourceBytes = solid ? 4 : bytes;
  const bool apart = s + sourceBytes <= d || s >= d + bytes;
  if (apart && masked) {
    CopyRowMasked(s, solid, d, width);
    return;
  }
  if (!apart || ((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(d)) & 3)) {
    for (unsigned int x = 0; x < width; ++x)
      WriteWord(d + 4 * x, (ReadWord(s + (solid ? 0 : 4 * x)) & 0x00ffffff) | (ReadWord(d + 4 * x) & 0xff000000));
    return;
  }
  auto* __restrict out = reinterpret_cast<uint32_t*>(d);
  if (solid) {
    const uint32_t colour = ReadWord(s) & 0x00ffffff;
    for (unsigned int x = 0; x < width; ++x) out[x] = (out[x] & 0xff000000) | colour;
    return;
  }
  const auto* __restrict in = reinterpret_cast<const uint32_t*>(s);
  for (unsigned int x = 0; x < width; ++x) out[x] = (in[x] & 0x00ffffff) | (out[x] & 0xff000000);
}

// One row of Over, with an optional a8 mask.
void OverRow(const uint8_t* s, bool solid, const uint8_t* m, uint8_t* d, unsigned int width) {
  for (unsigned int x = 0; x < width; ++x) {
    uint32_t sp = ReadWord(s + (solid ? 0 : 4 * x));
    uint32_t coverage = m ? m[x] : 0xff;
    if (coverage == 0) continue;
    if (coverage != 0xff) sp = vmac::pixels::In(sp, coverage);
    if ((sp >> 24) != 0xff) {
      if (sp == 0) continue;  // transparent: Over leaves the destination as it is
      sp = vmac::pixels::Over(sp, ReadWord(d + 4 * x));
    }
    WriteWord(d + 4 * x, sp);
  }
}

}  // namespace

int xp_composite_pixels(unsigned int width, unsigned int height, unsigned int function, void* src[2],
                        int src_rowbytes[2], void* mask, int mask_rowbytes, void* dst[2], int dst_rowbytes[2]) {
  const unsigned int op = function >> 24, srcFormat = (function >> 16) & 0xff, maskFormat = (function >> 8) & 0xff,
                     dstFormat = function & 0xff;
  const bool over = op == XP_COMPOSITE_OVER, copy = op == XP_COMPOSITE_COPY;
  if (srcFormat != XP_COMPOSITE_ARGB32 || dstFormat != XP_COMPOSITE_ARGB32 || !(over || copy) ||
      (maskFormat != XP_COMPOSITE_NONE && (copy || maskFormat != XP_COMPOSITE_A8)))
    return XP_Unsupported;
  if (!src || !src[0] || !dst || !dst[0] || !dst_rowbytes || (maskFormat == XP_COMPOSITE_A8 && !mask))
    return XP_BadValue;
  const bool solid = src_rowbytes == nullptr;
  const bool masked = copy && ByteMaskedStores();
  for (unsigned int y = 0; y < height; ++y) {
    const uint8_t* s = solid ? static_cast<uint8_t*>(src[0]) : Row(src[0], src_rowbytes[0], y);
    uint8_t* d = Row(dst[0], dst_rowbytes[0], y);
    if (copy)
      CopyRow(s, solid, d, width, masked);
    else
      OverRow(s, solid, mask ? Row(mask, mask_rowbytes, y) : nullptr, d, width);
  }
  return XP_Success;
}

xp_error xp_get_native_window(xp_window_id id, unsigned int* window_number) {
  vmac::FrameInfo info;
  if (!window_number) return XP_BadValue;
  if (!vmac::GetFrameInfo(id, &info)) return XP_BadWindow;
  *window_number = unsigned(info.number);
  return XP_Success;
}

xp_bool xp_lookup_native_window(unsigned int window_number, xp_window_id* id) {
  FrameId frame = vmac::FrameOfWindow(vmac::WindowNumber(window_number));
  if (!frame) return 0;
  if (id) *id = frame;
  return 1;
}

xp_error xp_set_cursor(unsigned int width, unsigned int height, unsigned int hot_x, unsigned int hot_y,
                       const void* argb, unsigned int rowbytes) {
  if (width > 256 || height > 256 || (width && height && (!argb || rowbytes < width * 4))) return XP_BadValue;
  vmac::CursorImage image{int(width), int(height), int(hot_x), int(hot_y), {}};
  for (unsigned int y = 0; y < height; ++y)
    for (unsigned int x = 0; x < width; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(argb) + size_t(y) * rowbytes + 4 * x;
      image.argb.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
  vmac::SetCursorImage(std::move(image));
  return XP_Success;
}

xp_error xp_show_cursor(void) {
  vmac::ShowCursor();
  return XP_Success;
}

xp_error xp_hide_cursor(void) {
  vmac::HideCursor();
  return XP_Success;
}

xp_error xp_disable_update(void) {
  vmac::DisableUpdates();
  return XP_Success;
}

xp_error xp_reenable_update(void) {
  vmac::ReenableUpdates();
  return XP_Success;
}

xp_error xp_frame_get_rect(int type, int, const xp_box* outer, const xp_box* inner, xp_box* result) {
  if (!outer || !inner || !result) return XP_BadValue;
  switch (type) {
    case XP_FRAME_RECT_TITLEBAR: *result = TitleBar(*outer); return XP_Success;
    case XP_FRAME_RECT_TRACKING: {
      xp_box first = ButtonBox(*outer, 0), last = ButtonBox(*outer, 2);
      *result = {first.x1, first.y1, last.x2, last.y2};
      return XP_Success;
    }
    case XP_FRAME_RECT_GROWBOX: *result = GrowBox(*inner); return XP_Success;
    default: return XP_BadValue;
  }
}

xp_error xp_frame_hit_test(int, int x, int y, const xp_box* outer, const xp_box* inner, int* result) {
  if (!outer || !inner || !result) return XP_BadValue;
  static constexpr int kButtons[3] = {XP_FRAME_HIT_CLOSE, XP_FRAME_HIT_MINIMIZE, XP_FRAME_HIT_ZOOM};
  *result = XP_FRAME_HIT_NONE;
  for (int i = 0; i < 3; ++i)
    if (Inside(ButtonBox(*outer, i), x, y)) *result = kButtons[i];
  if (*result != XP_FRAME_HIT_NONE) return XP_Success;
  if (Inside(TitleBar(*outer), x, y))
    *result = XP_FRAME_HIT_TITLEBAR;
  else if (Inside(GrowBox(*inner), x, y))
    *result = XP_FRAME_HIT_GROWBOX;
  else if (Inside(*inner, x, y))
    *result = XP_FRAME_HIT_CONTENT;
  return XP_Success;
}

xp_error xp_frame_draw(xp_window_id id, int, unsigned int attributes, const xp_box* outer, const xp_box* inner,
                       unsigned int title_length, const uint8_t* title) {
  if (!outer || !inner || (title_length > 0 && !title)) return XP_BadValue;
  if (!vmac::FrameExists(id)) return XP_BadWindow;
  std::vector<std::pair<xp_box, uint32_t>> fills = {{TitleBar(*outer), kTitleBarColour}};
  for (int i = 0; i < 3; ++i)
    fills.push_back(
        {ButtonBox(*outer, i), (attributes & XP_FRAME_ATTR_ACTIVE) ? kButtonColours[i] : kInactiveButtonColour});
  const xp_box bar = TitleBar(*outer);
  const vmac::TextBitmap text =
      vmac::RenderText(std::string_view(reinterpret_cast<const char*>(title), title_length),
                       vmac::TextStyle{XP_FRAME_TITLE_PIXEL_SIZE, false});
  const int buttonsEnd = ButtonBox(*outer, 2).x2 + XP_FRAME_BUTTON_LEFT;
  const int textX = std::max(buttonsEnd, bar.x1 + (bar.x2 - bar.x1 - text.width) / 2);
  const int textY = bar.y1 + (XP_FRAME_TITLE_HEIGHT - text.height) / 2;
  const uint32_t ink = (attributes & XP_FRAME_ATTR_ACTIVE) ? XP_FRAME_TITLE_COLOUR : XP_FRAME_TITLE_INACTIVE_COLOUR;
  vmac::DrawIntoFrame(id, [&](uint8_t* base, int rowBytes, int width, int height, int bpp) {
    if (bpp != 32) return;  // decorations are drawn on 32-bit frames only
    for (auto& [box, colour] : fills)
      for (int y = std::max<int>(box.y1, 0); y < std::min<int>(box.y2, height); ++y)
        for (int x = std::max<int>(box.x1, 0); x < std::min<int>(box.x2, width); ++x)
          WriteWord(base + ptrdiff_t(y) * rowBytes + 4 * x, colour);
    for (int row = 0; row < text.height; ++row)
      for (int column = 0; column < text.width; ++column) {
        const int x = textX + column, y = textY + row;
        const unsigned cover = text.coverage[size_t(row) * text.width + column];
        if (!cover || x < 0 || y < 0 || x >= width || y >= height || x >= bar.x2 || y >= bar.y2) continue;
        uint8_t* p = base + ptrdiff_t(y) * rowBytes + 4 * x;
        const uint32_t under = ReadWord(p);
        uint32_t out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const unsigned a = (under >> shift) & 0xff, b = (ink >> shift) & 0xff;
          out |= ((a * (255 - cover) + b * cover + 127) / 255) << shift;
        }
        WriteWord(p, out);
      }
  });
  // The system shows its own drawing at once.
  xp_error marked = xp_mark_window(id, 1, &bar, 0, 0);
  return marked != XP_Success ? marked : xp_flush_window(id);
}

#ifndef HW_XPLUGIN_WITHOUT_DOCK_PROXY
xp_error xp_set_dock_proxy(uint32_t high, uint32_t low) {
  vmac::SetDockProxyProcess(uint64_t(high) << 32 | low);
  return XP_Success;
}
#endif

xp_error xp_create_surface(xp_window_id id, xp_surface_id* surface) {
  if (!surface) return XP_BadValue;
  xp_surface_id s = vmac::CreateSurface(id);
  if (!s) return XP_BadWindow;
  *surface = s;
  return XP_Success;
}

xp_error xp_destroy_surface(xp_surface_id surface) {
  return vmac::DestroySurface(surface) ? XP_Success : XP_BadSurface;
}

xp_error xp_configure_surface(xp_surface_id surface, unsigned int mask, const xp_window_changes* values) {
  vmac::SurfaceInfo info;
  if (!vmac::GetSurfaceInfo(surface, &info)) return XP_BadSurface;
  if (mask && !values) return XP_BadValue;
  if (mask & XP_ORIGIN) info.bounds.x = values->x, info.bounds.y = values->y;
  if (mask & XP_SIZE) info.bounds.width = int(values->width), info.bounds.height = int(values->height);
  if (mask & XP_SHAPE) info.shapeCount = values->shape_nrects;
  if (mask & XP_STACKING) info.stackMode = values->stack_mode;
  if (mask & XP_DEPTH) info.depthCode = int(values->depth);
  return vmac::ConfigureSurface(surface, info) ? XP_Success : XP_BadSurface;
}

xp_error xp_export_surface(xp_window_id id, xp_surface_id surface, xp_client_id client, unsigned int key[2]) {
  if (!key || client == 0) return XP_BadValue;
  uint32_t k[2];
  if (!vmac::ExportSurface(id, surface, client, k)) return XP_BadSurface;
  key[0] = k[0];
  key[1] = k[1];
  return XP_Success;
}

}  // extern "C"
