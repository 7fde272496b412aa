// A small cairo program drawing through the X library into a window:
// rectangles, a curved path, text and a scaled image pattern with a bilinear
// filter. It reads the window back and prints one line per probe,
// "name ok" or "name FAIL <detail>", and exits 0 only when every probe
// passed. The probes are tolerant: they ask where ink is, not for exact
// anti-aliased values (no third-party renderer's pixels are the oracle).
#include <cairo-xlib.h>
#include <cairo.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(XImage* image, const Visual* visual, int x, int y) {
  unsigned long p = XGetPixel(image, x, y);
  auto channel = [p](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      shift++;
    }
    return static_cast<int>(((p >> shift) & mask) * 255 / mask);
  };
  return {channel(visual->red_mask), channel(visual->green_mask), channel(visual->blue_mask)};
}

int failures = 0;

void Probe(const char* name, bool ok, Rgb seen) {
  if (ok) {
    std::printf("%s ok\n", name);
  } else {
    std::printf("%s FAIL (%d,%d,%d)\n", name, seen.r, seen.g, seen.b);
    failures++;
  }
}

bool Red(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool Blue(Rgb c) { return c.b > 150 && c.r < 100 && c.g < 100; }
bool White(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }
bool Dark(Rgb c) { return c.r < 100 && c.g < 100 && c.b < 100; }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int size = 200;
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, size, size, 0,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != Expose);

  cairo_surface_t* surface = cairo_xlib_surface_create(display, window, visual, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  cairo_set_source_rgb(cr, 1, 0, 0);  // a rectangle
  cairo_rectangle(cr, 10, 10, 40, 40);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 0, 0, 1);  // a circle of radius 30 around (100, 50)
  cairo_set_line_width(cr, 6);
  cairo_arc(cr, 100, 50, 30, 0, 2 * 3.14159265358979);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 0, 0, 0);  // text
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 30);
  cairo_move_to(cr, 20, 150);
  cairo_show_text(cr, "Hg");

  // A 2x2 checker of green and yellow, scaled 40 times with a bilinear
  // filter into (110, 110)-(190, 190).
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
  auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image));
  const int stride = cairo_image_surface_get_stride(image) / 4;
  pixels[0] = 0x00ff00;
  pixels[1] = 0xffff00;
  pixels[stride] = 0xffff00;
  pixels[stride + 1] = 0x00ff00;
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  cairo_translate(cr, 110, 110);
  cairo_scale(cr, 40, 40);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_rectangle(cr, 0, 0, 2, 2);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_flush(surface);
  XSync(display, False);

  XImage* shot = XGetImage(display, window, 0, 0, size, size, AllPlanes, ZPixmap);
  if (!shot) {
    std::fprintf(stderr, "cannot read the window back\n");
    return 2;
  }
  Probe("rectangle-inside", Red(PixelAt(shot, visual, 30, 30)), PixelAt(shot, visual, 30, 30));
  Probe("rectangle-outside", White(PixelAt(shot, visual, 55, 30)), PixelAt(shot, visual, 55, 30));
  Probe("circle-right", Blue(PixelAt(shot, visual, 130, 50)), PixelAt(shot, visual, 130, 50));
  Probe("circle-top", Blue(PixelAt(shot, visual, 100, 20)), PixelAt(shot, visual, 100, 20));
  Probe("circle-centre", White(PixelAt(shot, visual, 100, 50)), PixelAt(shot, visual, 100, 50));

  int ink = 0;
  for (int y = 115; y < 160; y++)
    for (int x = 15; x < 90; x++) ink += Dark(PixelAt(shot, visual, x, y));
  Probe("text-ink", ink > 60, {ink, 0, 0});
  int stray = 0;
  for (int y = 160; y < 200; y++)
    for (int x = 0; x < 100; x++) stray += !White(PixelAt(shot, visual, x, y));
  Probe("text-contained", stray == 0, {stray, 0, 0});

  // The checker's corners keep its colours; between its cells the filter
  // blends green and yellow into intermediate reds.
  const Rgb corner = PixelAt(shot, visual, 112, 112);
  Probe("pattern-corner", corner.g > 200 && corner.r < 60 && corner.b < 60, corner);
  const Rgb across = PixelAt(shot, visual, 152, 112);
  Probe("pattern-other-cell", across.g > 200 && across.r > 200 && across.b < 60, across);
  int blended = 0;
  for (int x = 110; x < 190; x++) {
    const Rgb c = PixelAt(shot, visual, x, 112);
    blended += c.g > 200 && c.r > 60 && c.r < 200 && c.b < 60;
  }
  Probe("pattern-bilinear", blended >= 10, {blended, 0, 0});
  Probe("pattern-outside", White(PixelAt(shot, visual, 195, 150)), PixelAt(shot, visual, 195, 150));

  XDestroyImage(shot);
  cairo_surface_destroy(image);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  XCloseDisplay(display);
  return failures == 0 ? 0 : 1;
}
