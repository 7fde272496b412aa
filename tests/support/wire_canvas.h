// A small pixmap drawn by a stock-library client and read back with
// GetImage, for end-to-end drawing tests that compare pictures.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/xcb_client.h"

namespace hwtest {

struct WireCanvas {
  WireCanvas(XcbClient& client, int width, int height) : client(client), width(width), height(height) {}

  // A fresh pixmap at the screen's depth, cleared to 0, and a GC on it with
  // the given components; false when the server refused either.
  bool Fresh(uint32_t mask, const uint32_t* values);
  // Each pixel's low 24 bits, row by row (empty when GetImage failed); the
  // pixmap and GC are freed.
  std::vector<uint32_t> Read();
  // Each pixel's low 24 bits of a width x height box at the origin of any
  // drawable, row by row (empty when GetImage failed).
  static std::vector<uint32_t> Pixels(XcbClient& client, xcb_drawable_t drawable, int width, int height);
  // One symbol a pixel (symbols[class]), one line a row.
  static std::string Picture(const std::vector<uint8_t>& classes, int width, const char* symbols);

  XcbClient& client;
  int width, height;
  xcb_pixmap_t pixmap = 0;
  xcb_gcontext_t gc = 0;
};

}  // namespace hwtest
