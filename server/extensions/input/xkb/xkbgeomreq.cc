#include "extensions/input/xkb/xkbgeomreq.h"

#include <algorithm>
#include <cstring>

#include "dix/atom.h"
#include "dix/request.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "os/os.h"
#include "os/output.h"

// ---- Variable data ----------------------------------------------------------------------

void XkbWireWriter::Card8(unsigned v) {
  const uint8_t byte = static_cast<uint8_t>(v);
  Bytes(&byte, 1);
}

void XkbWireWriter::Card16(unsigned v) {
  uint16_t field = static_cast<uint16_t>(v);
  if (swap_) field = Swap16(field);
  Bytes(&field, 2);
}

void XkbWireWriter::Card32(uint32_t v) {
  if (swap_) v = Swap32(v);
  Bytes(&v, 4);
}

void XkbWireWriter::Bytes(const void* data, size_t n) {
  if (at_ && n) std::memcpy(at_ + n_, data, n);
  n_ += n;
}

void XkbWireWriter::Pad(size_t n) {
  if (at_) std::memset(at_ + n_, 0, n);
  n_ += n;
}

// The bytes a counted string of `length` takes: its length field, the
// bytes, and padding to a multiple of 4.
static size_t CountedStringSize(size_t length) { return (length + 5) & ~size_t{3}; }

void XkbWireWriter::CountedString(const char* s) {
  const size_t length = s ? std::min<size_t>(std::strlen(s), 0xffff) : 0;
  Card16(static_cast<unsigned>(length));
  Bytes(s, length);
  Pad(CountedStringSize(length) - 2 - length);
}

uint8_t XkbWireReader::Card8() {
  uint8_t v = 0;
  Bytes(&v, 1);
  return v;
}

uint16_t XkbWireReader::Card16() {
  uint16_t v = 0;
  Bytes(&v, 2);
  return swap_ ? Swap16(v) : v;
}

uint32_t XkbWireReader::Card32() {
  uint32_t v = 0;
  Bytes(&v, 4);
  return swap_ ? Swap32(v) : v;
}

void XkbWireReader::Bytes(void* to, size_t n) {
  if (!Need(n)) {
    overrun_ = true;
    std::memset(to, 0, n);
    at_ = end_;
    return;
  }
  std::memcpy(to, at_, n);
  at_ += n;
}

void XkbWireReader::Skip(size_t n) {
  if (!Need(n)) {
    overrun_ = true;
    at_ = end_;
    return;
  }
  at_ += n;
}

int XkbWireReader::CountedString(char** string) {
  *string = nullptr;
  if (!Need(2)) return BadLength;
  const uint16_t length = Card16();
  if (!Need(CountedStringSize(length) - 2)) return BadLength;
  auto* copy = static_cast<char*>(Xalloc(length + 1));
  if (!copy) return BadAlloc;
  std::memcpy(copy, at_, length);
  copy[length] = '\0';
  Skip(CountedStringSize(length) - 2);
  *string = copy;
  return Success;
}

uint8_t* XkbWriteCountedString(uint8_t* buffer, const char* string, bool swap) {
  XkbWireWriter writer(buffer, swap);
  writer.CountedString(string);
  return buffer + writer.written();
}

// ---- The geometry on the wire -----------------------------------------------------------

namespace {

// Lists whose count goes out in 8 bits send at most 255 entries, so that
// the data always agree with their counts.
int Count8(int count) { return std::min(count, 0xff); }

// The index of an entry, or 255 for none.
template <typename T>
unsigned IndexOr255(const T* array, int count, const T* entry) {
  const int index = XkbGeomIndexOf(array, count, entry);
  return index < 0 || index > 0xfe ? 0xff : static_cast<unsigned>(index);
}

void WriteDoodads(XkbWireWriter& w, int count, const XkbGeomDoodad* doodads) {
  for (int i = 0; i < count; i++) {
    const XkbGeomDoodad& d = doodads[i];
    w.Card32(d.name);
    w.Card8(d.type);
    w.Card8(d.priority);
    w.Card16(static_cast<uint16_t>(d.top));
    w.Card16(static_cast<uint16_t>(d.left));
    w.Card16(static_cast<uint16_t>(d.angle));
    switch (d.type) {
      case XkbOutlineDoodad:
      case XkbSolidDoodad:
        w.Card8(d.shape.colorNdx);
        w.Card8(d.shape.shapeNdx);
        w.Pad(6);
        break;
      case XkbTextDoodad:
        w.Card16(d.text.width);
        w.Card16(d.text.height);
        w.Card8(d.text.colorNdx);
        w.Pad(3);
        w.CountedString(d.text.text);
        w.CountedString(d.text.font);
        break;
      case XkbIndicatorDoodad:
        w.Card8(d.indicator.shapeNdx);
        w.Card8(d.indicator.onColorNdx);
        w.Card8(d.indicator.offColorNdx);
        w.Pad(5);
        break;
      case XkbLogoDoodad:
        w.Card8(d.logo.colorNdx);
        w.Card8(d.logo.shapeNdx);
        w.Pad(6);
        w.CountedString(d.logo.logoName);
        break;
      default:
        if (!w.counting()) {
          ErrorF("Unknown doodad type %d in XkbWriteGeomDoodads\n", d.type);
          ErrorF("Ignored\n");
        }
        w.Pad(8);
        break;
    }
  }
}

void WriteShapes(XkbWireWriter& w, const XkbKeymapGeometry* g) {
  for (int i = 0; i < g->numShapes; i++) {
    const XkbGeomShape& shape = g->shapes[i];
    const int outlines = Count8(shape.numOutlines);
    w.Card32(shape.name);
    w.Card8(static_cast<unsigned>(outlines));
    w.Card8(IndexOr255(shape.outlines, outlines, shape.primary));
    w.Card8(IndexOr255(shape.outlines, outlines, shape.approx));
    w.Pad(1);
    for (int o = 0; o < outlines; o++) {
      const XkbGeomOutline& outline = shape.outlines[o];
      const int points = Count8(outline.numPoints);
      w.Card8(static_cast<unsigned>(points));
      w.Card8(outline.cornerRadius);
      w.Pad(2);
      for (int p = 0; p < points; p++) {
        w.Card16(static_cast<uint16_t>(outline.points[p].x));
        w.Card16(static_cast<uint16_t>(outline.points[p].y));
      }
    }
  }
}

void WriteOverlays(XkbWireWriter& w, const XkbGeomSection& section, int count) {
  for (int o = 0; o < count; o++) {
    const XkbGeomOverlay& overlay = section.overlays[o];
    const int rows = Count8(overlay.numRows);
    w.Card32(overlay.name);
    w.Card8(static_cast<unsigned>(rows));
    w.Pad(3);
    for (int r = 0; r < rows; r++) {
      const XkbGeomOverlayRow& row = overlay.rows[r];
      const int keys = Count8(row.numKeys);
      w.Card8(row.rowUnder);
      w.Card8(static_cast<unsigned>(keys));
      w.Pad(2);
      for (int k = 0; k < keys; k++) {
        w.Bytes(row.keys[k].over, 4);
        w.Bytes(row.keys[k].under, 4);
      }
    }
  }
}

void WriteSections(XkbWireWriter& w, const XkbKeymapGeometry* g) {
  for (int i = 0; i < g->numSections; i++) {
    const XkbGeomSection& section = g->sections[i];
    const int rows = Count8(section.numRows), doodads = Count8(section.numDoodads);
    const int overlays = Count8(section.numOverlays);
    w.Card32(section.name);
    w.Card16(static_cast<uint16_t>(section.top));
    w.Card16(static_cast<uint16_t>(section.left));
    w.Card16(section.width);
    w.Card16(section.height);
    w.Card16(static_cast<uint16_t>(section.angle));
    w.Card8(section.priority);
    w.Card8(static_cast<unsigned>(rows));
    w.Card8(static_cast<unsigned>(doodads));
    w.Card8(static_cast<unsigned>(overlays));
    w.Pad(2);
    for (int r = 0; r < rows; r++) {
      const XkbGeomRow& row = section.rows[r];
      const int keys = Count8(row.numKeys);
      w.Card16(static_cast<uint16_t>(row.top));
      w.Card16(static_cast<uint16_t>(row.left));
      w.Card8(static_cast<unsigned>(keys));
      w.Card8(row.vertical ? 1 : 0);
      w.Pad(2);
      for (int k = 0; k < keys; k++) {
        const XkbGeomKey& key = row.keys[k];
        w.Bytes(key.name, 4);
        w.Card16(static_cast<uint16_t>(key.gap));
        w.Card8(key.shapeNdx);
        w.Card8(key.colorNdx);
      }
    }
    WriteDoodads(w, doodads, section.doodads);
    WriteOverlays(w, section, overlays);
  }
}

// The data after the reply, in the order of the protocol.
void WriteGeometry(XkbWireWriter& w, const XkbKeymapGeometry* g) {
  w.CountedString(g->labelFont);
  for (int i = 0; i < g->numProperties; i++) {
    w.CountedString(g->properties[i].name);
    w.CountedString(g->properties[i].value);
  }
  for (int i = 0; i < g->numColors; i++) w.CountedString(g->colors[i].spec);
  WriteShapes(w, g);
  WriteSections(w, g);
  WriteDoodads(w, g->numDoodads, g->doodads);
  for (int i = 0; i < g->numKeyAliases; i++) {
    w.Bytes(g->keyAliases[i].real, 4);
    w.Bytes(g->keyAliases[i].alias, 4);
  }
}

size_t GeometryDataSize(const XkbKeymapGeometry* g) {
  XkbWireWriter counter(nullptr, false);
  WriteGeometry(counter, g);
  return counter.written();
}

}  // namespace

int XkbSizeGeomDoodads(int count, const XkbGeomDoodad* doodads) {
  XkbWireWriter counter(nullptr, false);
  WriteDoodads(counter, count, doodads);
  return static_cast<int>(counter.written());
}

uint8_t* XkbWriteGeomDoodads(uint8_t* at, int count, const XkbGeomDoodad* doodads, bool swap) {
  XkbWireWriter writer(at, swap);
  WriteDoodads(writer, count, doodads);
  return at + writer.written();
}

int XkbComputeGetGeometryReplySize(XkbKeymapGeometry* g, xkbGetGeometryReply* reply, XkbAtom name) {
  if (!g) {
    reply->found = 0;
    reply->name = name;
    reply->length = 0;
    reply->widthMM = reply->heightMM = 0;
    reply->nProperties = reply->nColors = reply->nShapes = 0;
    reply->nSections = reply->nDoodads = reply->nKeyAliases = 0;
    reply->baseColorNdx = reply->labelColorNdx = 0;
    return Success;
  }
  reply->found = 1;
  reply->name = g->name;
  reply->length = static_cast<uint32_t>(GeometryDataSize(g) / 4);
  reply->widthMM = g->widthMM;
  reply->heightMM = g->heightMM;
  reply->nProperties = g->numProperties;
  reply->nColors = g->numColors;
  reply->nShapes = g->numShapes;
  reply->nSections = g->numSections;
  reply->nDoodads = g->numDoodads;
  reply->nKeyAliases = g->numKeyAliases;
  const int base = XkbGeomIndexOf(g->colors, g->numColors, g->baseColor);
  const int label = XkbGeomIndexOf(g->colors, g->numColors, g->labelColor);
  reply->baseColorNdx = static_cast<uint8_t>(base < 0 ? 0 : base);
  reply->labelColorNdx = static_cast<uint8_t>(label < 0 ? 0 : label);
  return Success;
}

int XkbSendGeometry(ClientPtr client, XkbKeymapGeometry* g, xkbGetGeometryReply* reply, bool freeAfterwards) {
  const size_t bytes = size_t{reply->length} * 4;
  uint8_t* data = nullptr;
  if (g && bytes > 0) {
    data = static_cast<uint8_t*>(Xcalloc(static_cast<long>(bytes)));
    if (!data) {
      if (freeAfterwards) SrvXkbFreeGeometry(g, 0, true);
      return BadAlloc;
    }
    XkbWireWriter writer(data, client->swapped);
    WriteGeometry(writer, g);
    if (writer.written() != bytes)
      ErrorF("BOGUS LENGTH in XkbSendGeometry, expected %d, got %ld\n", static_cast<int>(bytes),
             static_cast<long>(writer.written()));
  }
  xkbGetGeometryReply out = *reply;
  if (client->swapped) SwapReplyInPlace(reinterpret_cast<uint8_t*>(&out), sizeof(out), xkbGetGeometryReplySwap);
  WriteToClient(client, sizeof(out), &out);
  if (data) WriteToClient(client, static_cast<int>(bytes), data);
  Xfree(data);
  if (g && freeAfterwards) SrvXkbFreeGeometry(g, 0, true);
  return Success;
}

int ProcXkbGetGeometry(ClientPtr client) {
  auto* stuff = RequestExact<xkbGetGeometryReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr keyboard = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!keyboard) return status;
  if (stuff->name != 0 && !ValidAtom(stuff->name)) {
    client->errorValue = stuff->name;
    return BadAtom;
  }
  bool shouldFree = false;
  XkbKeymapGeometry* g = XkbLookupNamedGeometry(keyboard, stuff->name, &shouldFree);
  xkbGetGeometryReply reply{};
  reply.type = X_Reply;
  reply.deviceID = keyboard->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  XkbComputeGetGeometryReplySize(g, &reply, stuff->name);
  const int rc = XkbSendGeometry(client, g, &reply, shouldFree);
  return rc != Success ? rc : client->closeException;
}

// ---- SetGeometry ------------------------------------------------------------------------

namespace {

// What every step of the reading shares: the request's data, the client
// (for its error value) and the geometry being built.
struct GeometryReading {
  ClientPtr client;
  XkbWireReader& in;
  XkbKeymapGeometry* g;

  int Error(int code, unsigned detail, uint32_t quantity) { return XkbRequestError(client, code, detail, quantity); }
  int BadName(XkbAtom name) {
    client->errorValue = name;
    return BadAtom;
  }
  // A name that must be a real atom.
  bool Named(XkbAtom name) const { return name != 0 && ValidAtom(name); }
};

// Reads, checks and adds one doodad, to the section when one is given.
int _CheckSetDoodad(GeometryReading& r, XkbGeomSection* section) {
  if (!r.in.Need(20)) return BadLength;
  const XkbAtom name = r.in.Card32();
  const uint8_t type = r.in.Card8();
  const uint8_t priority = r.in.Card8();
  const int16_t top = r.in.Int16(), left = r.in.Int16(), angle = r.in.Int16();
  if (!r.Named(name)) return r.BadName(name);
  XkbGeomDoodad* d = SrvXkbAddGeomDoodad(r.g, section, name);
  if (!d) return BadAlloc;
  // A doodad named twice is the later one: what the earlier one held goes.
  SrvXkbFreeGeomDoodads(d, 1, false);
  *d = XkbGeomDoodad{};
  d->name = name;
  d->type = type;  // a text or logo doodad's strings are freed with it from here on
  d->priority = priority;
  d->top = top;
  d->left = left;
  d->angle = angle;
  const unsigned colors = r.g->numColors, shapes = r.g->numShapes;
  // The index must lie below the count, else BadMatch with that detail.
  auto check = [&](unsigned index, unsigned count, unsigned detail) {
    return index < count ? Success : r.Error(BadMatch, detail, count << 16 | index);
  };
  int rc = Success;
  switch (type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
      d->shape.colorNdx = r.in.Card8();
      d->shape.shapeNdx = r.in.Card8();
      r.in.Skip(6);
      if ((rc = check(d->shape.colorNdx, colors, 0x40)) == Success) rc = check(d->shape.shapeNdx, shapes, 0x41);
      break;
    case XkbTextDoodad:
      d->text.width = r.in.Card16();
      d->text.height = r.in.Card16();
      d->text.colorNdx = r.in.Card8();
      r.in.Skip(3);
      if ((rc = check(d->text.colorNdx, colors, 0x42)) == Success &&
          (rc = r.in.CountedString(&d->text.text)) == Success)
        rc = r.in.CountedString(&d->text.font);
      break;
    case XkbIndicatorDoodad:
      d->indicator.shapeNdx = r.in.Card8();
      d->indicator.onColorNdx = r.in.Card8();
      d->indicator.offColorNdx = r.in.Card8();
      r.in.Skip(5);
      if ((rc = check(d->indicator.onColorNdx, colors, 0x43)) == Success &&
          (rc = check(d->indicator.offColorNdx, colors, 0x44)) == Success)
        rc = check(d->indicator.shapeNdx, shapes, 0x45);
      break;
    case XkbLogoDoodad:
      d->logo.colorNdx = r.in.Card8();
      d->logo.shapeNdx = r.in.Card8();
      r.in.Skip(6);
      if ((rc = check(d->logo.colorNdx, colors, 0x46)) == Success &&
          (rc = check(d->logo.shapeNdx, shapes, 0x47)) == Success)
        rc = r.in.CountedString(&d->logo.logoName);
      break;
    default:
      return r.Error(BadValue, 0x4f, type);
  }
  return rc;
}

int ReadProperties(GeometryReading& r, int count) {
  for (int i = 0; i < count; i++) {
    char* name = nullptr;
    char* value = nullptr;
    int rc = r.in.CountedString(&name);
    if (rc == Success) rc = r.in.CountedString(&value);
    if (rc == Success && !SrvXkbAddGeomProperty(r.g, name, value)) rc = BadAlloc;
    Xfree(name);
    Xfree(value);
    if (rc != Success) return rc;
  }
  return Success;
}

int ReadColors(GeometryReading& r, const xkbSetGeometryReq* stuff) {
  const unsigned count = stuff->nColors, base = stuff->baseColorNdx, label = stuff->labelColorNdx;
  if (count < 2) return r.Error(BadValue, 1, 2u << 16 | count);
  if (base >= count) return r.Error(BadMatch, 3, count << 16 | base);
  if (label >= count) return r.Error(BadMatch, 3, count << 16 | label);
  if (base == label) return r.Error(BadMatch, 4, base << 16 | label);
  for (unsigned i = 0; i < count; i++) {
    char* spec = nullptr;
    if (int rc = r.in.CountedString(&spec); rc != Success) return rc;
    const bool added = SrvXkbAddGeomColor(r.g, spec, i) != nullptr;
    Xfree(spec);
    if (!added) return BadAlloc;
  }
  // Two colours of one name are one colour.
  if (r.g->numColors != count) return r.Error(BadMatch, 5, count << 16 | r.g->numColors);
  r.g->baseColor = &r.g->colors[base];
  r.g->labelColor = &r.g->colors[label];
  return Success;
}

int ReadShapes(GeometryReading& r, unsigned count) {
  if (count < 1) return r.Error(BadValue, 6, 0);
  for (unsigned i = 0; i < count; i++) {
    if (!r.in.Need(8)) return BadLength;
    const XkbAtom name = r.in.Card32();
    const uint8_t outlines = r.in.Card8(), primary = r.in.Card8(), approx = r.in.Card8();
    r.in.Skip(1);
    // A shape is found by its name: it needs one.
    if (!r.Named(name)) return r.BadName(name);
    XkbGeomShape* shape = SrvXkbAddGeomShape(r.g, name, outlines);
    if (!shape) return BadAlloc;
    for (int o = 0; o < outlines; o++) {
      if (!r.in.Need(4)) return BadLength;
      const uint8_t points = r.in.Card8(), cornerRadius = r.in.Card8();
      r.in.Skip(2);
      XkbGeomOutline* outline = SrvXkbAddGeomOutline(shape, points);
      if (!outline) return BadAlloc;
      outline->cornerRadius = cornerRadius;
      if (!r.in.Need(4u * points)) return BadLength;
      for (int p = 0; p < points; p++) {
        outline->points[p].x = r.in.Int16();
        outline->points[p].y = r.in.Int16();
      }
      outline->numPoints = points;
    }
    // The primary and approximation outlines must be outlines of the shape.
    for (uint8_t index : {primary, approx})
      if (index != 0xff && index >= shape->numOutlines)
        return r.Error(BadMatch, 8, static_cast<uint32_t>(index) << 16 | shape->numOutlines);
    if (primary != 0xff) shape->primary = &shape->outlines[primary];
    if (approx != 0xff) shape->approx = &shape->outlines[approx];
  }
  if (r.g->numShapes != count) return r.Error(BadMatch, 7, uint32_t{r.g->numShapes} << 16 | count);
  return Success;
}

int ReadRows(GeometryReading& r, XkbGeomSection* section, int count) {
  for (int i = 0; i < count; i++) {
    if (!r.in.Need(8)) return BadLength;
    const int16_t top = r.in.Int16(), left = r.in.Int16();
    const uint8_t keys = r.in.Card8(), vertical = r.in.Card8();
    r.in.Skip(2);
    XkbGeomRow* row = SrvXkbAddGeomRow(section, keys);
    if (!row) return BadAlloc;
    row->top = top;
    row->left = left;
    row->vertical = vertical;
    if (!r.in.Need(8u * keys)) return BadLength;
    for (int k = 0; k < keys; k++) {
      XkbGeomKey* key = SrvXkbAddGeomKey(row);
      if (!key) return BadAlloc;
      r.in.Bytes(key->name, 4);
      key->gap = r.in.Int16();
      key->shapeNdx = r.in.Card8();
      key->colorNdx = r.in.Card8();
      if (key->shapeNdx >= r.g->numShapes)
        return r.Error(BadMatch, 0x10, uint32_t{key->shapeNdx} << 16 | r.g->numShapes);
      if (key->colorNdx >= r.g->numColors)
        return r.Error(BadMatch, 0x11, uint32_t{key->colorNdx} << 16 | r.g->numColors);
    }
  }
  return Success;
}

int ReadOverlays(GeometryReading& r, XkbGeomSection* section, int count) {
  for (int i = 0; i < count; i++) {
    if (!r.in.Need(8)) return BadLength;
    const XkbAtom name = r.in.Card32();
    const uint8_t rows = r.in.Card8();
    r.in.Skip(3);
    if (!r.Named(name)) return r.BadName(name);
    XkbGeomOverlay* overlay = SrvXkbAddGeomOverlay(section, name, rows);
    if (!overlay) return BadAlloc;
    for (unsigned o = 0; o < rows; o++) {
      if (!r.in.Need(4)) return BadLength;
      const uint8_t rowUnder = r.in.Card8(), keys = r.in.Card8();
      r.in.Skip(2);
      if (rowUnder >= section->numRows)
        return r.Error(BadMatch, 0x20, o << 16 | unsigned{section->numRows} << 8 | rowUnder);
      XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(overlay, rowUnder, keys);
      if (!row) return BadAlloc;
      if (!r.in.Need(8u * keys)) return BadLength;
      for (unsigned k = 0; k < keys; k++) {
        char over[4], under[4];
        r.in.Bytes(over, 4);
        r.in.Bytes(under, 4);
        if (!SrvXkbAddGeomOverlayKey(overlay, row, over, under)) return r.Error(BadMatch, 0x21, o << 16 | k);
      }
    }
  }
  return Success;
}

int ReadSections(GeometryReading& r, int count) {
  for (int i = 0; i < count; i++) {
    if (!r.in.Need(20)) return BadLength;
    const XkbAtom name = r.in.Card32();
    const int16_t top = r.in.Int16(), left = r.in.Int16();
    const uint16_t width = r.in.Card16(), height = r.in.Card16();
    const int16_t angle = r.in.Int16();
    const uint8_t priority = r.in.Card8(), rows = r.in.Card8(), doodads = r.in.Card8(), overlays = r.in.Card8();
    r.in.Skip(2);
    if (!r.Named(name)) return r.BadName(name);
    XkbGeomSection* section = SrvXkbAddGeomSection(r.g, name, rows, doodads, overlays);
    if (!section) return BadAlloc;
    section->priority = priority;
    section->top = top;
    section->left = left;
    section->width = width;
    section->height = height;
    section->angle = angle;
    if (int rc = ReadRows(r, section, rows); rc != Success) return rc;
    for (int d = 0; d < doodads; d++)
      if (int rc = _CheckSetDoodad(r, section); rc != Success) return rc;
    if (int rc = ReadOverlays(r, section, overlays); rc != Success) return rc;
  }
  return Success;
}

int ReadKeyAliases(GeometryReading& r, int count) {
  if (!r.in.Need(8u * count)) return BadLength;
  for (int i = 0; i < count; i++) {
    char real[4], alias[4];
    r.in.Bytes(real, 4);
    r.in.Bytes(alias, 4);
    if (!SrvXkbAddGeomKeyAlias(r.g, alias, real)) return BadAlloc;
  }
  return Success;
}

// Reads the whole geometry after the request's fixed part, in protocol
// order; the first failure ends it.
int ReadGeometry(GeometryReading& r, const xkbSetGeometryReq* stuff) {
  int rc = r.in.CountedString(&r.g->labelFont);
  if (rc == Success) rc = ReadProperties(r, stuff->nProperties);
  if (rc == Success) rc = ReadColors(r, stuff);
  if (rc == Success) rc = ReadShapes(r, stuff->nShapes);
  if (rc == Success) rc = ReadSections(r, stuff->nSections);
  for (int i = 0; rc == Success && i < stuff->nDoodads; i++) rc = _CheckSetDoodad(r, nullptr);
  if (rc == Success) rc = ReadKeyAliases(r, stuff->nKeyAliases);
  return rc;
}

}  // namespace

int ProcXkbSetGeometry(ClientPtr client) {
  auto* stuff = RequestAtLeast<xkbSetGeometryReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr keyboard = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupKeyboard, &status);
  if (!keyboard) return status;
  if (stuff->name != 0 && !ValidAtom(stuff->name)) {
    client->errorValue = stuff->name;
    return BadAtom;
  }
  XkbKeymap* keymap = XkbInfoOf(keyboard)->desc;
  // The new geometry is built beside the old one, which stays the
  // keyboard's until the new one is whole.
  XkbKeymapGeometry* old = keymap->geom;
  keymap->geom = nullptr;
  const XkbGeometrySizes sizes{XkbGeomAllMask,   stuff->nProperties, stuff->nColors,     stuff->nShapes,
                               stuff->nSections, stuff->nDoodads,    stuff->nKeyAliases};
  const int allocated = SrvXkbAllocGeometry(keymap, &sizes);
  XkbKeymapGeometry* g = keymap->geom;
  keymap->geom = old;
  if (allocated != Success) return allocated;
  g->name = stuff->name;
  g->widthMM = stuff->widthMM;
  g->heightMM = stuff->heightMM;

  const uint8_t* data = RequestTail(stuff);
  XkbWireReader in(data, data + RequestTailBytes<xkbSetGeometryReq>(client), client->swapped);
  GeometryReading reading{client, in, g};
  if (int rc = ReadGeometry(reading, stuff); rc != Success) {
    SrvXkbFreeGeometry(g, 0, true);
    return rc;
  }

  keymap->geom = g;
  SrvXkbFreeGeometry(old, 0, true);
  bool renamed = false;
  if (keymap->names) {
    renamed = keymap->names->geometry != g->name;
    keymap->names->geometry = g->name;
  }
  if (renamed) {
    xkbNamesNotify names{};
    names.changed = XkbGeometryNameMask;
    XkbSendNamesNotify(keyboard, &names);
  }
  xkbNewKeyboardNotify nkn{};
  nkn.deviceID = nkn.oldDeviceID = keyboard->id;
  nkn.minKeyCode = nkn.oldMinKeyCode = keymap->minKeyCode;
  nkn.maxKeyCode = nkn.oldMaxKeyCode = keymap->maxKeyCode;
  nkn.requestMajor = XkbReqCode;
  nkn.requestMinor = X_kbSetGeometry;
  nkn.changed = XkbNKN_GeometryMask;
  XkbSendNewKeyboardNotify(keyboard, &nkn);
  return Success;
}
