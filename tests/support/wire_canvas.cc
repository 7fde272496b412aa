#include "support/wire_canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hwtest {

bool WireCanvas::Fresh(uint32_t mask, const uint32_t* values) {
  xcb_connection_t* c = client.c();
  pixmap = xcb_generate_id(c);
  if (client.ErrorOf(xcb_create_pixmap_checked(c, client.screen()->root_depth, pixmap, client.root(),
                                               static_cast<uint16_t>(width), static_cast<uint16_t>(height))))
    return false;
  xcb_gcontext_t clear = xcb_generate_id(c);
  const uint32_t zero[] = {0};
  xcb_create_gc(c, clear, pixmap, XCB_GC_FOREGROUND, zero);
  const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  xcb_poly_fill_rectangle(c, pixmap, clear, 1, &all);
  xcb_free_gc(c, clear);
  gc = xcb_generate_id(c);
  return client.ErrorOf(xcb_create_gc_checked(c, gc, pixmap, mask, values)) == 0;
}

std::vector<uint32_t> WireCanvas::Read() {
  std::vector<uint32_t> out = Pixels(client, pixmap, width, height);
  xcb_free_gc(client.c(), gc);
  xcb_free_pixmap(client.c(), pixmap);
  return out;
}

std::vector<uint32_t> WireCanvas::Pixels(XcbClient& client, xcb_drawable_t drawable, int width, int height) {
  xcb_connection_t* c = client.c();
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), ~0u),
      nullptr);
  std::vector<uint32_t> out;
  if (!r) return out;
  const uint8_t* data = xcb_get_image_data(r);
  const int stride = xcb_get_image_data_length(r) / height, bpp = stride / width;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, data + y * stride + x * bpp, static_cast<size_t>(std::min(bpp, 4)));
      out.push_back(v & 0x00ffffff);
    }
  std::free(r);
  return out;
}

std::string WireCanvas::Picture(const std::vector<uint8_t>& classes, int width, const char* symbols) {
  std::string s;
  for (size_t i = 0; i < classes.size(); ++i) {
    s += symbols[classes[i]];
    if ((i + 1) % static_cast<size_t>(width) == 0) s += '\n';
  }
  return s;
}

}  // namespace hwtest
