#include "platform/vmac/snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/vmac/desktop.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/frame_pixels.h"
#include "platform/vmac/text.h"

namespace vmac {
namespace {

using pixels::Channel;
using pixels::Mul;

// A picture of part of the desktop being built: pixels no display covers
// are never painted.
class Canvas {
 public:
  explicit Canvas(Rect area) : area_(area), image_{area.width, area.height, {}} {
    size_t n = size_t(std::max(area.width, 0)) * size_t(std::max(area.height, 0));
    image_.argb.assign(n, kOutsideDisplays);
    covered_.assign(n, false);
  }

  void Cover(Rect r) {
    Each(r, false, [&](size_t i, int, int) {
      covered_[i] = true;
      image_.argb[i] = kDesktopBackground;
    });
  }

  // Lays pixel(x, y) (coordinates relative to r) Over the picture inside r.
  template <typename PixelAt>
  void Paint(Rect r, PixelAt pixel) {
    Each(r, true, [&](size_t i, int x, int y) {
      bool inside = true;
      uint32_t p = pixel(x, y, &inside);
      if (inside) image_.argb[i] = Over(p, image_.argb[i]);
    });
  }

  Image Take() { return std::move(image_); }

 private:
  template <typename Visit>
  void Each(Rect r, bool coveredOnly, Visit visit) {
    int x1 = std::max(r.x, area_.x), y1 = std::max(r.y, area_.y);
    int x2 = std::min(r.x + r.width, area_.x + area_.width), y2 = std::min(r.y + r.height, area_.y + area_.height);
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        size_t i = size_t(y - area_.y) * size_t(area_.width) + size_t(x - area_.x);
        if (!coveredOnly || covered_[i]) visit(i, x - r.x, y - r.y);
      }
  }

  Rect area_;
  Image image_;
  std::vector<bool> covered_;
};

// A colour scaled by a coverage byte, premultiplied.
uint32_t Covered(uint32_t argb, uint8_t coverage) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= Mul(Channel(argb, shift), coverage) << shift;
  return out;
}

// A line of text in a colour, its top-left corner at (x, top); answers its
// width.
int PaintText(Canvas& canvas, int x, int top, std::string_view text, const TextStyle& style, uint32_t argb) {
  TextBitmap t = RenderText(text, style);
  canvas.Paint({x, top, t.width, t.height},
               [&](int px, int py, bool*) { return Covered(argb, t.coverage[size_t(py) * size_t(t.width) + size_t(px)]); });
  return t.width;
}

void Fill(Canvas& canvas, Rect r, uint32_t argb) {
  canvas.Paint(r, [&](int, int, bool*) { return argb; });
}

constexpr int kTitleBarHeight = 22;
constexpr uint32_t kTitleBarColour = 0xffdddddd, kTextColour = 0xff1a1a1a, kDefaultButtonColour = 0xff3478f6,
                   kButtonColour = 0xffffffff, kButtonEdgeColour = 0xffa0a0a0;

// What the application put in its window: the title bar, the lines from the
// top, the buttons along the bottom right (the first, the default, rightmost).
void PaintContent(Canvas& canvas, Rect b, const ApplicationWindowContent& c) {
  const TextStyle text;
  int top = b.y;
  if (c.titled) {
    Fill(canvas, {b.x, b.y, b.width, kTitleBarHeight}, kTitleBarColour);
    int w = MeasureText(c.title, text);
    PaintText(canvas, b.x + std::max(8, (b.width - w) / 2), b.y + 3, c.title, text, kTextColour);
    top += kTitleBarHeight;
  }
  for (size_t i = 0; i < c.lines.size(); ++i)
    PaintText(canvas, b.x + 16, top + 12 + int(i) * 20, c.lines[i], TextStyle{13, i == 0 && !c.titled}, kTextColour);
  int right = b.x + b.width - 16;
  for (size_t i = 0; i < c.buttons.size(); ++i) {
    int w = MeasureText(c.buttons[i], text) + 24;
    Rect r{right - w, b.y + b.height - 12 - 22, w, 22};
    bool isDefault = i == 0;
    Fill(canvas, r, kButtonEdgeColour);
    Fill(canvas, {r.x + 1, r.y + 1, r.width - 2, r.height - 2}, isDefault ? kDefaultButtonColour : kButtonColour);
    PaintText(canvas, r.x + 12, r.y + 3, c.buttons[i], text, isDefault ? 0xffffffff : kTextColour);
    right = r.x - 8;
  }
}

void PaintWindow(Canvas& canvas, WindowNumber number) {
  FrameLook look;
  if (LookOfWindow(number, &look)) {
    canvas.Paint(look.bounds, [&](int x, int y, bool* inside) {
      if (look.shaped)
        *inside = std::any_of(look.shape.begin(), look.shape.end(), [&](const Box& b) { return b.Contains(x, y); });
      return look.front[size_t(y) * size_t(look.bounds.width) + size_t(x)];
    });
    return;
  }
  Rect bounds;
  uint32_t argb;
  if (!ApplicationWindowLook(number, &bounds, &argb)) return;
  Fill(canvas, bounds, argb);
  ApplicationWindowContent content;
  if (ApplicationWindowContentOf(number, &content)) PaintContent(canvas, bounds, content);
}

// The menu bar's titles, the application's own in bold.
void PaintMenuBarTitles(Canvas& canvas, Rect menuBar) {
  if (menuBar.height <= 0) return;
  std::vector<std::string> titles = MenuBarTitles();
  int x = menuBar.x + 14;
  for (size_t i = 0; i < titles.size(); ++i) {
    TextStyle style{13, i == 0};
    int top = menuBar.y + std::max(0, (menuBar.height - 16) / 2);
    x += PaintText(canvas, x, top, titles[i], style, kTextColour) + 20;
  }
}

constexpr int kDockHeight = 64, kDockIconSize = 56;

// The Dock along the bottom of the main display, with the application's
// icon scaled into it.
void PaintDock(Canvas& canvas, Rect main) {
  IconImage icon = DockIcon();
  if (icon.width <= 0 || icon.height <= 0) return;
  Rect dock{main.x + main.width / 2 - 48, main.y + main.height - kDockHeight - 4, 96, kDockHeight};
  Fill(canvas, dock, 0xa0a0a0a0);
  Rect place{dock.x + (dock.width - kDockIconSize) / 2, dock.y + (dock.height - kDockIconSize) / 2, kDockIconSize,
             kDockIconSize};
  canvas.Paint(place, [&](int x, int y, bool*) {
    int sx = x * icon.width / kDockIconSize, sy = y * icon.height / kDockIconSize;
    return icon.argb[size_t(sy) * size_t(icon.width) + size_t(sx)];
  });
}

void PaintCursor(Canvas& canvas) {
  if (!CursorVisible()) return;
  CursorImage c = CurrentCursor();
  if (c.width <= 0 || c.height <= 0 || c.argb.size() < size_t(c.width) * size_t(c.height)) return;
  Point p = PointerPosition();
  canvas.Paint({p.x - c.hotX, p.y - c.hotY, c.width, c.height},
               [&](int x, int y, bool*) { return c.argb[size_t(y) * size_t(c.width) + size_t(x)]; });
}

}  // namespace

uint32_t Over(uint32_t source, uint32_t destination) {
  uint32_t sa = source >> 24, clamped = sa << 24;
  for (int shift = 0; shift < 24; shift += 8) clamped |= std::min(Channel(source, shift), sa) << shift;
  return pixels::Over(clamped, destination);
}

Image SnapshotArea(Rect area, bool withCursor) {
  Canvas canvas(area);
  std::vector<DisplayId> displays = ActiveDisplays();
  for (DisplayId d : displays) canvas.Cover(DisplayBounds(d));
  std::vector<WindowNumber> stack = WindowsBackToFront();
  auto menuLevel = std::partition_point(stack.begin(), stack.end(),
                                        [](WindowNumber n) { return WindowLevel(n) < kMainMenuWindowLevel; });
  for (auto it = stack.begin(); it != menuLevel; ++it) PaintWindow(canvas, *it);
  Rect main = DisplayBounds(MainDisplay());
  if (MenuBarVisible()) {
    Rect menuBar{main.x, main.y, main.width, MenuBarHeight()};
    Fill(canvas, menuBar, kMenuBarColour);
    PaintMenuBarTitles(canvas, menuBar);
  }
  for (auto it = menuLevel; it != stack.end(); ++it) PaintWindow(canvas, *it);
  PaintDock(canvas, main);
  if (withCursor) PaintCursor(canvas);
  return canvas.Take();
}

Image SnapshotDisplay(DisplayId id, bool withCursor) { return SnapshotArea(DisplayBounds(id), withCursor); }

Image SnapshotDesktop(bool withCursor) {
  std::vector<DisplayId> displays = ActiveDisplays();
  if (displays.empty()) return {};
  Rect u = DisplayBounds(displays.front());
  for (DisplayId d : displays) {
    Rect r = DisplayBounds(d);
    int x2 = std::max(u.x + u.width, r.x + r.width), y2 = std::max(u.y + u.height, r.y + r.height);
    u.x = std::min(u.x, r.x);
    u.y = std::min(u.y, r.y);
    u.width = x2 - u.x;
    u.height = y2 - u.y;
  }
  return SnapshotArea(u, withCursor);
}

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

struct Reader {
  const std::vector<uint8_t>* in;
  size_t at = 0;
};

void ReadFromVector(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->in->size() - r->at < length) png_error(png, "truncated");
  std::memcpy(data, r->in->data() + r->at, length);
  r->at += length;
}

// Rows of RGBA bytes, the colour divided back out of the alpha.
std::vector<uint8_t> RgbaRows(const Image& image) {
  std::vector<uint8_t> rows(image.argb.size() * 4);
  for (size_t i = 0; i < image.argb.size(); ++i) {
    uint32_t p = image.argb[i], a = p >> 24;
    for (int c = 0; c < 3; ++c) {
      uint32_t v = Channel(p, 16 - 8 * c);
      rows[i * 4 + size_t(c)] = uint8_t(a == 0 ? 0 : a == 255 ? v : std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    }
    rows[i * 4 + 3] = uint8_t(a);
  }
  return rows;
}

// libpng reports errors by longjmp: nothing with a destructor may live in the
// frames between setjmp and the calls that can fail, so the rows' owners
// stay in the caller's frame, never inlined into this one.
[[gnu::noinline]] bool WriteRgbaRows(int width, int height, png_bytep* rowPointers, std::vector<uint8_t>* png) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, png, AppendToVector, nullptr);
  png_set_IHDR(p, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(p, info, rowPointers);
  png_write_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&p, &info);
  return true;
}

}  // namespace

bool EncodePng(const Image& image, std::vector<uint8_t>* png) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<uint8_t> rows = RgbaRows(image);
  std::vector<png_bytep> rowPointers(size_t(image.height));
  for (int y = 0; y < image.height; ++y) rowPointers[size_t(y)] = &rows[size_t(y) * size_t(image.width) * 4];
  png->clear();
  return WriteRgbaRows(image.width, image.height, rowPointers.data(), png);
}

bool DecodePng(const std::vector<uint8_t>& png, Image* image) {
  Reader reader{&png};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, &reader, ReadFromVector);
  png_read_png(p, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
  png_uint_32 width = png_get_image_width(p, info), height = png_get_image_height(p, info);
  int channels = png_get_channels(p, info);
  png_bytepp rows = png_get_rows(p, info);
  bool ok = (channels == 3 || channels == 4) && width > 0 && height > 0 && width <= 32767 && height <= 32767;
  if (ok) {
    image->width = int(width);
    image->height = int(height);
    image->argb.assign(size_t(width) * size_t(height), 0);
    for (png_uint_32 y = 0; y < height; ++y)
      for (png_uint_32 x = 0; x < width; ++x) {
        const png_byte* px = rows[y] + size_t(x) * size_t(channels);
        uint32_t a = channels == 4 ? px[3] : 255;
        image->argb[size_t(y) * width + x] = a << 24 | Mul(px[0], a) << 16 | Mul(px[1], a) << 8 | Mul(px[2], a);
      }
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return ok;
}

bool WritePng(const Image& image, const std::string& path) {
  std::vector<uint8_t> png;
  if (!EncodePng(image, &png)) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace vmac
