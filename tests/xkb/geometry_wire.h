// A SetGeometry request's fields and data, in either byte order, with one of
// everything a geometry holds (properties, colours, shapes with outlines, a
// section with rows, doodads and an overlay, doodads of every other type and
// a key alias), written the way GetGeometry sends a geometry back, so that
// the data of a SetGeometry and of the GetGeometry after it are byte-equal.
// Fields of the description can be spoilt one at a time for the error cases.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/rawclient.h"

namespace hwtest {

struct GeometrySpec {
  // Atoms: geometry name, two shapes, the section, two section doodads, the
  // overlay, two geometry doodads.
  uint32_t name = 0, shapeA = 0, shapeB = 0, section = 0, solid = 0, text = 0, overlay = 0, lamp = 0, logo = 0;
  std::vector<std::string> colors{"black", "white", "grey"};
  uint8_t baseColor = 0, labelColor = 1;
  uint8_t shapeCount = 2;      // as the fields say; the data always hold two
  uint8_t primaryOutline = 0;  // of the first shape
  uint8_t keyShape = 1;        // of the second key of the first row
  uint8_t rowUnder = 1;        // of the overlay's row
  uint8_t lampType = 4;        // the first geometry doodad's type
  bool textFirst = false;      // the section's text doodad before its solid one
  uint16_t deviceSpec = 0x100;
  size_t cut = 0;  // bytes left out at the end of the data
};

struct GeometryWire {
  std::vector<uint8_t> fields;  // the 24 bytes after the request header
  std::vector<uint8_t> data;
};

inline void PutCounted(WireWriter& w, const std::string& s) {
  w.put16(static_cast<uint16_t>(s.size())).putString(s).pad();
}

inline void PutKey(WireWriter& w, const char* name) {
  char bytes[4] = {};
  for (int i = 0; i < 4 && name[i]; i++) bytes[i] = name[i];
  w.putBytes(bytes, 4);
}

// A doodad's common part: name, type, priority, top, left, angle.
inline void PutDoodadHead(WireWriter& w, uint32_t name, uint8_t type, uint8_t priority, int16_t top, int16_t left,
                          int16_t angle) {
  w.put32(name).put8(type).put8(priority);
  w.put16(static_cast<uint16_t>(top)).put16(static_cast<uint16_t>(left)).put16(static_cast<uint16_t>(angle));
}

inline GeometryWire EncodeGeometry(ByteOrder order, const GeometrySpec& s) {
  WireWriter f(order);
  f.put16(s.deviceSpec).put8(s.shapeCount).put8(1).put32(s.name);
  f.put16(480).put16(170);                                           // width and height in mm
  f.put16(1).put16(static_cast<uint16_t>(s.colors.size())).put16(2).put16(1);  // properties, colours, doodads, aliases
  f.put8(s.baseColor).put8(s.labelColor).put16(0);

  WireWriter d(order);
  PutCounted(d, "helvetica");
  PutCounted(d, "vendor");
  PutCounted(d, "hearthway");
  for (const std::string& color : s.colors) PutCounted(d, color);
  // Shape A: one outline of two points.
  d.put32(s.shapeA).put8(1).put8(s.primaryOutline).put8(0xff).put8(0);
  d.put8(2).put8(1).put16(0);
  d.put16(0).put16(0).put16(18).put16(static_cast<uint16_t>(-18));
  // Shape B: an outline of one point, then one of four.
  d.put32(s.shapeB).put8(2).put8(1).put8(0).put8(0);
  d.put8(1).put8(0).put16(0).put16(5).put16(5);
  d.put8(4).put8(3).put16(0);
  for (int16_t v : {0, 0, 30, 0, 30, 18, 0, 18}) d.put16(static_cast<uint16_t>(v));
  // The section: two rows, two doodads, one overlay.
  d.put32(s.section).put16(10).put16(static_cast<uint16_t>(-20)).put16(300).put16(100).put16(0);
  d.put8(7).put8(2).put8(2).put8(1).put16(0);
  d.put16(0).put16(0).put8(2).put8(0).put16(0);
  PutKey(d, "AE01");
  d.put16(0).put8(0).put8(2);
  PutKey(d, "AE02");
  d.put16(static_cast<uint16_t>(-2)).put8(s.keyShape).put8(1);
  d.put16(20).put16(5).put8(1).put8(1).put16(0);
  PutKey(d, "AD01");
  d.put16(3).put8(0).put8(0);
  auto solid = [&] {
    PutDoodadHead(d, s.solid, 2, 1, 1, 2, 900);
    d.put8(0).put8(1).put16(0).put32(0);
  };
  auto text = [&] {
    PutDoodadHead(d, s.text, 3, 2, 3, 4, -900);
    d.put16(40).put16(10).put8(1).put8(0).put16(0);
    PutCounted(d, "Caps");
    PutCounted(d, "fixed");
  };
  if (s.textFirst) {
    text();
    solid();
  } else {
    solid();
    text();
  }
  d.put32(s.overlay).put8(1).put8(0).put16(0);
  d.put8(s.rowUnder).put8(1).put16(0);
  PutKey(d, "KP7");
  PutKey(d, "AD01");
  // The geometry's doodads: an indicator and a logo.
  PutDoodadHead(d, s.lamp, s.lampType, 3, 5, 6, 0);
  d.put8(0).put8(1).put8(2).put8(0).put32(0);
  PutDoodadHead(d, s.logo, 5, 4, 7, 8, 0);
  d.put8(0).put8(1).put16(0).put32(0);
  PutCounted(d, "LOGO");
  // One key alias: the key's name, then the alias.
  PutKey(d, "AB01");
  PutKey(d, "LALT");

  GeometryWire wire{f.take(), d.take()};
  wire.data.resize(wire.data.size() - std::min(s.cut, wire.data.size()));
  return wire;
}

}  // namespace hwtest
