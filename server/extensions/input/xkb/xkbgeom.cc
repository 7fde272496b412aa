#include "extensions/input/xkb/xkbgeom.h"

#include <cstring>

#include "os/os.h"
#include "proto/xproto.h"

namespace {

constexpr long kMaxEntries = 0xffff;  // counts and sizes are 16 bits

// The growth rule shared by every array. On failure the array is left as it
// was, so that the entries it holds (and what they own) are still reachable
// and freed with it.
template <typename T>
int GrowGeomArray(T*& array, uint16_t& num, uint16_t& size, int extra) {
  if (extra < 1) return Success;
  if (!array) num = size = 0;
  const long wanted = long{num} + extra;
  if (wanted <= size) return Success;
  if (wanted > kMaxEntries) return BadAlloc;
  const long bytes = XallocArraySize(wanted, sizeof(T));
  if (bytes <= 0) return BadAlloc;
  T* grown = static_cast<T*>(Xrealloc(array, bytes));
  if (!grown) return BadAlloc;
  std::memset(static_cast<void*>(grown + num), 0, (wanted - num) * sizeof(T));
  array = grown;
  size = static_cast<uint16_t>(wanted);
  return Success;
}

// Room for one more entry.
template <typename T>
bool RoomForOne(T*& array, uint16_t& num, uint16_t& size) {
  return num < size && array ? true : GrowGeomArray(array, num, size, 1) == Success;
}

// The removal rule shared by every array; `clear` frees what one entry owns.
template <typename T, typename Clear>
void RemoveGeomEntries(T*& array, uint16_t& num, uint16_t& size, int first, int count, bool freeAll, Clear clear) {
  if (freeAll) {
    if (array)
      for (int i = 0; i < num; i++) clear(array[i]);
    Xfree(array);
    array = nullptr;
    num = size = 0;
    return;
  }
  if (!array || first < 0 || first >= num || count < 1) return;
  if (count > num - first) count = num - first;
  for (int i = first; i < first + count; i++) clear(array[i]);
  const int after = num - first - count;
  if (after > 0) std::memmove(static_cast<void*>(array + first), array + first + count, after * sizeof(T));
  num = static_cast<uint16_t>(num - count);
  std::memset(static_cast<void*>(array + num), 0, count * sizeof(T));
}

template <typename T>
void NothingOwned(T&) {}

// Entries that others point to (the base and label colours, a shape's
// primary and approximation outlines) keep pointing at the same entry when
// their array moves, and at nothing when it goes.
template <typename T>
void Repoint(T*& entry, T* array, int index) {
  entry = index >= 0 && array ? array + index : nullptr;
}
int IndexAfterRemoval(int index, int first, int count, bool freeAll) {
  if (index < 0 || freeAll || first < 0 || count < 1) return freeAll ? -1 : index;
  if (index < first) return index;
  return index < first + count ? -1 : index - count;
}

// An overlay knows its section; sections that move tell their overlays.
void RepointOverlays(XkbKeymapGeometry* geometry) {
  for (int s = 0; s < geometry->numSections; s++) {
    XkbGeomSection& section = geometry->sections[s];
    for (int o = 0; o < section.numOverlays; o++) section.overlays[o].sectionUnder = &section;
  }
}

// A key name is four bytes, not a string: a shorter name is padded with NULs.
void CopyKeyName(char* to, const char* from) {
  const size_t n = strnlen(from, 4);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, 4 - n);
}
bool SameKeyName(const char* a, const char* b) { return std::strncmp(a, b, 4) == 0; }

void ClearDoodad(XkbGeomDoodad& doodad) {
  if (doodad.type == XkbTextDoodad) {
    Xfree(doodad.text.text);
    Xfree(doodad.text.font);
    doodad.text.text = doodad.text.font = nullptr;
  } else if (doodad.type == XkbLogoDoodad) {
    Xfree(doodad.logo.logoName);
    doodad.logo.logoName = nullptr;
  }
}

void ClearOverlayRow(XkbGeomOverlayRow& row) { SrvXkbFreeGeomOverlayKeys(&row, 0, 0, true); }
void ClearOverlay(XkbGeomOverlay& overlay) { SrvXkbFreeGeomOverlayRows(&overlay, 0, 0, true); }
void ClearRow(XkbGeomRow& row) { SrvXkbFreeGeomKeys(&row, 0, 0, true); }
void ClearOutline(XkbGeomOutline& outline) { SrvXkbFreeGeomPoints(&outline, 0, 0, true); }
void ClearShape(XkbGeomShape& shape) { SrvXkbFreeGeomOutlines(&shape, 0, 0, true); }
void ClearSection(XkbGeomSection& section) {
  SrvXkbFreeGeomRows(&section, 0, 0, true);
  SrvXkbFreeGeomDoodads(section.doodads, section.numDoodads, true);
  section.doodads = nullptr;
  section.numDoodads = section.szDoodads = 0;
  SrvXkbFreeGeomOverlays(&section, 0, 0, true);
}
void ClearProperty(XkbGeomProperty& property) {
  Xfree(property.name);
  Xfree(property.value);
}
void ClearColor(XkbGeomColor& color) { Xfree(color.spec); }

}  // namespace

// ---- Growth -----------------------------------------------------------------------------

int SrvXkbAllocGeomProps(XkbKeymapGeometry* g, int extra) {
  return GrowGeomArray(g->properties, g->numProperties, g->szProperties, extra);
}

int SrvXkbAllocGeomColors(XkbKeymapGeometry* g, int extra) {
  const int label = XkbGeomIndexOf(g->colors, g->numColors, g->labelColor);
  const int base = XkbGeomIndexOf(g->colors, g->numColors, g->baseColor);
  const int rc = GrowGeomArray(g->colors, g->numColors, g->szColors, extra);
  Repoint(g->labelColor, g->colors, label);
  Repoint(g->baseColor, g->colors, base);
  return rc;
}

int SrvXkbAllocGeomShapes(XkbKeymapGeometry* g, int extra) {
  return GrowGeomArray(g->shapes, g->numShapes, g->szShapes, extra);
}

int SrvXkbAllocGeomSections(XkbKeymapGeometry* g, int extra) {
  const int rc = GrowGeomArray(g->sections, g->numSections, g->szSections, extra);
  RepointOverlays(g);
  return rc;
}

int SrvXkbAllocGeomDoodads(XkbKeymapGeometry* g, int extra) {
  return GrowGeomArray(g->doodads, g->numDoodads, g->szDoodads, extra);
}

int SrvXkbAllocGeomKeyAliases(XkbKeymapGeometry* g, int extra) {
  return GrowGeomArray(g->keyAliases, g->numKeyAliases, g->szKeyAliases, extra);
}

int SrvXkbAllocGeomOutlines(XkbGeomShape* shape, int extra) {
  const int approx = XkbGeomIndexOf(shape->outlines, shape->numOutlines, shape->approx);
  const int primary = XkbGeomIndexOf(shape->outlines, shape->numOutlines, shape->primary);
  const int rc = GrowGeomArray(shape->outlines, shape->numOutlines, shape->szOutlines, extra);
  Repoint(shape->approx, shape->outlines, approx);
  Repoint(shape->primary, shape->outlines, primary);
  return rc;
}

int SrvXkbAllocGeomPoints(XkbGeomOutline* outline, int extra) {
  return GrowGeomArray(outline->points, outline->numPoints, outline->szPoints, extra);
}

int SrvXkbAllocGeomRows(XkbGeomSection* section, int extra) {
  return GrowGeomArray(section->rows, section->numRows, section->szRows, extra);
}

int SrvXkbAllocGeomSectionDoodads(XkbGeomSection* section, int extra) {
  return GrowGeomArray(section->doodads, section->numDoodads, section->szDoodads, extra);
}

int SrvXkbAllocGeomOverlays(XkbGeomSection* section, int extra) {
  return GrowGeomArray(section->overlays, section->numOverlays, section->szOverlays, extra);
}

int SrvXkbAllocGeomKeys(XkbGeomRow* row, int extra) { return GrowGeomArray(row->keys, row->numKeys, row->szKeys, extra); }

int SrvXkbAllocGeomOverlayRows(XkbGeomOverlay* overlay, int extra) {
  return GrowGeomArray(overlay->rows, overlay->numRows, overlay->szRows, extra);
}

int SrvXkbAllocGeomOverlayKeys(XkbGeomOverlayRow* row, int extra) {
  return GrowGeomArray(row->keys, row->numKeys, row->szKeys, extra);
}

int SrvXkbAllocGeometry(XkbKeymap* keymap, const XkbGeometrySizes* sizes) {
  if (!keymap || !sizes) return BadValue;
  if (!keymap->geom) {
    keymap->geom = static_cast<XkbKeymapGeometry*>(Xcalloc(sizeof(XkbKeymapGeometry)));
    if (!keymap->geom) return BadAlloc;
  }
  XkbKeymapGeometry* g = keymap->geom;
  struct Part {
    unsigned bit;
    int (*grow)(XkbKeymapGeometry*, int);
    uint16_t count, wanted;
  };
  const Part parts[] = {
      {XkbGeomPropertiesMask, SrvXkbAllocGeomProps, g->numProperties, sizes->numProperties},
      {XkbGeomColorsMask, SrvXkbAllocGeomColors, g->numColors, sizes->numColors},
      {XkbGeomShapesMask, SrvXkbAllocGeomShapes, g->numShapes, sizes->numShapes},
      {XkbGeomSectionsMask, SrvXkbAllocGeomSections, g->numSections, sizes->numSections},
      {XkbGeomDoodadsMask, SrvXkbAllocGeomDoodads, g->numDoodads, sizes->numDoodads},
      {XkbGeomKeyAliasesMask, SrvXkbAllocGeomKeyAliases, g->numKeyAliases, sizes->numKeyAliases},
  };
  for (const Part& part : parts) {
    if (!(sizes->which & part.bit)) continue;
    // Room for `wanted` entries in all: only what the count lacks is added.
    if (int rc = part.grow(g, part.wanted - part.count); rc != Success) {
      SrvXkbFreeGeometry(g, XkbGeomAllMask, true);
      keymap->geom = nullptr;
      return rc;
    }
  }
  return Success;
}

// ---- Find or add ------------------------------------------------------------------------

XkbGeomProperty* SrvXkbAddGeomProperty(XkbKeymapGeometry* g, const char* name, const char* value) {
  if (!g || !name || !value) return nullptr;
  for (int i = 0; i < g->numProperties; i++) {
    XkbGeomProperty& property = g->properties[i];
    if (!property.name || std::strcmp(property.name, name) != 0) continue;
    char* copy = Xstrdup(value);
    if (!copy) return nullptr;
    Xfree(property.value);
    property.value = copy;
    return &property;
  }
  if (g->numProperties >= g->szProperties && SrvXkbAllocGeomProps(g, 1) != Success) return nullptr;
  XkbGeomProperty property{Xstrdup(name), Xstrdup(value)};
  if (!property.name || !property.value) {
    ClearProperty(property);
    return nullptr;
  }
  g->properties[g->numProperties] = property;
  return &g->properties[g->numProperties++];
}

XkbGeomColor* SrvXkbAddGeomColor(XkbKeymapGeometry* g, const char* spec, uint32_t pixel) {
  if (!g || !spec) return nullptr;
  for (int i = 0; i < g->numColors; i++) {
    XkbGeomColor& color = g->colors[i];
    if (color.spec && std::strcmp(color.spec, spec) == 0) {
      color.pixel = pixel;
      return &color;
    }
  }
  if (g->numColors >= g->szColors && SrvXkbAllocGeomColors(g, 1) != Success) return nullptr;
  XkbGeomColor color{pixel, Xstrdup(spec)};
  if (!color.spec) return nullptr;
  g->colors[g->numColors] = color;
  return &g->colors[g->numColors++];
}

XkbGeomShape* SrvXkbAddGeomShape(XkbKeymapGeometry* g, XkbAtom name, int szOutlines) {
  if (!g || name == 0 || szOutlines < 0) return nullptr;
  for (int i = 0; i < g->numShapes; i++)
    if (g->shapes[i].name == name) return &g->shapes[i];
  if (!RoomForOne(g->shapes, g->numShapes, g->szShapes)) return nullptr;
  XkbGeomShape& shape = g->shapes[g->numShapes];
  shape = XkbGeomShape{};
  if (SrvXkbAllocGeomOutlines(&shape, szOutlines) != Success) return nullptr;
  shape.name = name;
  g->numShapes++;
  return &shape;
}

XkbGeomOutline* SrvXkbAddGeomOutline(XkbGeomShape* shape, int szPoints) {
  if (!shape || szPoints < 0) return nullptr;
  if (shape->numOutlines >= shape->szOutlines && SrvXkbAllocGeomOutlines(shape, 1) != Success) return nullptr;
  XkbGeomOutline& outline = shape->outlines[shape->numOutlines];
  outline = XkbGeomOutline{};
  if (SrvXkbAllocGeomPoints(&outline, szPoints) != Success) return nullptr;
  shape->numOutlines++;
  return &outline;
}

XkbGeomSection* SrvXkbAddGeomSection(XkbKeymapGeometry* g, XkbAtom name, int szRows, int szDoodads,
                                     int szOverlays) {
  if (!g) return nullptr;
  for (int i = 0; i < g->numSections; i++) {
    XkbGeomSection& section = g->sections[i];
    if (section.name != name) continue;
    if (SrvXkbAllocGeomRows(&section, szRows) != Success ||
        SrvXkbAllocGeomSectionDoodads(&section, szDoodads) != Success ||
        SrvXkbAllocGeomOverlays(&section, szOverlays) != Success)
      return nullptr;
    return &section;
  }
  if (g->numSections >= g->szSections && SrvXkbAllocGeomSections(g, 1) != Success) return nullptr;
  XkbGeomSection& section = g->sections[g->numSections];
  section = XkbGeomSection{};
  if (SrvXkbAllocGeomRows(&section, szRows) != Success) return nullptr;
  if (SrvXkbAllocGeomSectionDoodads(&section, szDoodads) != Success) {
    ClearSection(section);
    return nullptr;
  }
  section.name = name;
  g->numSections++;
  return &section;
}

XkbGeomRow* SrvXkbAddGeomRow(XkbGeomSection* section, int szKeys) {
  if (!section || szKeys < 0) return nullptr;
  if (!RoomForOne(section->rows, section->numRows, section->szRows)) return nullptr;
  XkbGeomRow& row = section->rows[section->numRows];
  row = XkbGeomRow{};
  if (SrvXkbAllocGeomKeys(&row, szKeys) != Success) return nullptr;
  section->numRows++;
  return &row;
}

XkbGeomKey* SrvXkbAddGeomKey(XkbGeomRow* row) {
  if (!row || !RoomForOne(row->keys, row->numKeys, row->szKeys)) return nullptr;
  XkbGeomKey& key = row->keys[row->numKeys++];
  key = XkbGeomKey{};
  return &key;
}

XkbGeomDoodad* SrvXkbAddGeomDoodad(XkbKeymapGeometry* g, XkbGeomSection* section, XkbAtom name) {
  if (!g) return nullptr;
  // A section's doodads are its own: a geometry doodad of the same name is
  // a different doodad.
  XkbGeomDoodad*& array = section ? section->doodads : g->doodads;
  uint16_t& num = section ? section->numDoodads : g->numDoodads;
  uint16_t& size = section ? section->szDoodads : g->szDoodads;
  for (int i = 0; i < num; i++)
    if (array[i].name == name) return &array[i];
  if (!RoomForOne(array, num, size)) return nullptr;
  XkbGeomDoodad& doodad = array[num++];
  doodad = XkbGeomDoodad{};
  doodad.name = name;
  return &doodad;
}

XkbGeomOverlay* SrvXkbAddGeomOverlay(XkbGeomSection* section, XkbAtom name, int szRows) {
  if (!section || szRows < 0) return nullptr;
  for (int i = 0; i < section->numOverlays; i++) {
    XkbGeomOverlay& overlay = section->overlays[i];
    if (overlay.name != name) continue;
    return SrvXkbAllocGeomOverlayRows(&overlay, szRows) == Success ? &overlay : nullptr;
  }
  if (!RoomForOne(section->overlays, section->numOverlays, section->szOverlays)) return nullptr;
  XkbGeomOverlay& overlay = section->overlays[section->numOverlays];
  overlay = XkbGeomOverlay{};
  if (SrvXkbAllocGeomOverlayRows(&overlay, szRows) != Success) return nullptr;
  overlay.name = name;
  overlay.sectionUnder = section;
  section->numOverlays++;
  return &overlay;
}

XkbGeomOverlayRow* SrvXkbAddGeomOverlayRow(XkbGeomOverlay* overlay, int rowUnder, int szKeys) {
  if (!overlay || !overlay->sectionUnder || rowUnder < 0 || rowUnder >= overlay->sectionUnder->numRows ||
      szKeys < 0)
    return nullptr;
  for (int i = 0; i < overlay->numRows; i++) {
    XkbGeomOverlayRow& row = overlay->rows[i];
    if (row.rowUnder != rowUnder) continue;
    return SrvXkbAllocGeomOverlayKeys(&row, szKeys) == Success ? &row : nullptr;
  }
  if (!RoomForOne(overlay->rows, overlay->numRows, overlay->szRows)) return nullptr;
  XkbGeomOverlayRow& row = overlay->rows[overlay->numRows];
  row = XkbGeomOverlayRow{};
  if (SrvXkbAllocGeomOverlayKeys(&row, szKeys) != Success) return nullptr;
  row.rowUnder = static_cast<uint16_t>(rowUnder);
  overlay->numRows++;
  return &row;
}

XkbGeomOverlayKey* SrvXkbAddGeomOverlayKey(XkbGeomOverlay* overlay, XkbGeomOverlayRow* row, const char* over,
                                           const char* under) {
  if (!overlay || !row || !over || !under || !overlay->sectionUnder) return nullptr;
  const XkbGeomSection* section = overlay->sectionUnder;
  if (row->rowUnder >= section->numRows) return nullptr;
  const XkbGeomRow& below = section->rows[row->rowUnder];
  bool found = false;
  for (int k = 0; k < below.numKeys && !found; k++) found = SameKeyName(below.keys[k].name, under);
  if (!found || !RoomForOne(row->keys, row->numKeys, row->szKeys)) return nullptr;
  XkbGeomOverlayKey& key = row->keys[row->numKeys++];
  key = XkbGeomOverlayKey{};
  CopyKeyName(key.over, over);
  CopyKeyName(key.under, under);
  return &key;
}

XkbGeomKeyAlias* SrvXkbAddGeomKeyAlias(XkbKeymapGeometry* g, const char* alias, const char* realName) {
  if (!g || !alias || !realName || !alias[0] || !realName[0]) return nullptr;
  for (int i = 0; i < g->numKeyAliases; i++) {
    XkbGeomKeyAlias& entry = g->keyAliases[i];
    if (!SameKeyName(entry.alias, alias)) continue;
    std::memset(entry.real, 0, sizeof(entry.real));
    CopyKeyName(entry.real, realName);
    return &entry;
  }
  if (!RoomForOne(g->keyAliases, g->numKeyAliases, g->szKeyAliases)) return nullptr;
  XkbGeomKeyAlias& entry = g->keyAliases[g->numKeyAliases++];
  entry = XkbGeomKeyAlias{};
  CopyKeyName(entry.alias, alias);
  CopyKeyName(entry.real, realName);
  return &entry;
}

// ---- Freeing ----------------------------------------------------------------------------

void SrvXkbFreeGeomProperties(XkbKeymapGeometry* g, int first, int count, bool freeAll) {
  if (g) RemoveGeomEntries(g->properties, g->numProperties, g->szProperties, first, count, freeAll, ClearProperty);
}

void SrvXkbFreeGeomColors(XkbKeymapGeometry* g, int first, int count, bool freeAll) {
  if (!g) return;
  const int label = IndexAfterRemoval(XkbGeomIndexOf(g->colors, g->numColors, g->labelColor), first, count, freeAll);
  const int base = IndexAfterRemoval(XkbGeomIndexOf(g->colors, g->numColors, g->baseColor), first, count, freeAll);
  RemoveGeomEntries(g->colors, g->numColors, g->szColors, first, count, freeAll, ClearColor);
  Repoint(g->labelColor, g->colors, label);
  Repoint(g->baseColor, g->colors, base);
}

void SrvXkbFreeGeomShapes(XkbKeymapGeometry* g, int first, int count, bool freeAll) {
  if (g) RemoveGeomEntries(g->shapes, g->numShapes, g->szShapes, first, count, freeAll, ClearShape);
}

void SrvXkbFreeGeomSections(XkbKeymapGeometry* g, int first, int count, bool freeAll) {
  if (!g) return;
  RemoveGeomEntries(g->sections, g->numSections, g->szSections, first, count, freeAll, ClearSection);
  RepointOverlays(g);
}

void SrvXkbFreeGeomKeyAliases(XkbKeymapGeometry* g, int first, int count, bool freeAll) {
  if (g)
    RemoveGeomEntries(g->keyAliases, g->numKeyAliases, g->szKeyAliases, first, count, freeAll,
                      NothingOwned<XkbGeomKeyAlias>);
}

void SrvXkbFreeGeomOutlines(XkbGeomShape* shape, int first, int count, bool freeAll) {
  if (!shape) return;
  auto after = [&](XkbGeomOutline* entry) {
    return IndexAfterRemoval(XkbGeomIndexOf(shape->outlines, shape->numOutlines, entry), first, count, freeAll);
  };
  const int approx = after(shape->approx), primary = after(shape->primary);
  RemoveGeomEntries(shape->outlines, shape->numOutlines, shape->szOutlines, first, count, freeAll, ClearOutline);
  Repoint(shape->approx, shape->outlines, approx);
  Repoint(shape->primary, shape->outlines, primary);
}

void SrvXkbFreeGeomPoints(XkbGeomOutline* outline, int first, int count, bool freeAll) {
  if (outline)
    RemoveGeomEntries(outline->points, outline->numPoints, outline->szPoints, first, count, freeAll,
                      NothingOwned<XkbGeomPoint>);
}

void SrvXkbFreeGeomRows(XkbGeomSection* section, int first, int count, bool freeAll) {
  if (section) RemoveGeomEntries(section->rows, section->numRows, section->szRows, first, count, freeAll, ClearRow);
}

void SrvXkbFreeGeomOverlays(XkbGeomSection* section, int first, int count, bool freeAll) {
  if (section)
    RemoveGeomEntries(section->overlays, section->numOverlays, section->szOverlays, first, count, freeAll,
                      ClearOverlay);
}

void SrvXkbFreeGeomKeys(XkbGeomRow* row, int first, int count, bool freeAll) {
  if (row) RemoveGeomEntries(row->keys, row->numKeys, row->szKeys, first, count, freeAll, NothingOwned<XkbGeomKey>);
}

void SrvXkbFreeGeomOverlayRows(XkbGeomOverlay* overlay, int first, int count, bool freeAll) {
  if (overlay)
    RemoveGeomEntries(overlay->rows, overlay->numRows, overlay->szRows, first, count, freeAll, ClearOverlayRow);
}

void SrvXkbFreeGeomOverlayKeys(XkbGeomOverlayRow* row, int first, int count, bool freeAll) {
  if (row)
    RemoveGeomEntries(row->keys, row->numKeys, row->szKeys, first, count, freeAll, NothingOwned<XkbGeomOverlayKey>);
}

void SrvXkbFreeGeomDoodads(XkbGeomDoodad* doodads, int count, bool freeArray) {
  if (!doodads) return;
  for (int i = 0; i < count; i++) ClearDoodad(doodads[i]);
  if (freeArray) Xfree(doodads);
}

void SrvXkbFreeGeometry(XkbKeymapGeometry* g, unsigned which, bool freeAll) {
  if (!g) return;
  if (freeAll) which = XkbGeomAllMask;
  if (which & XkbGeomPropertiesMask) SrvXkbFreeGeomProperties(g, 0, 0, true);
  if (which & XkbGeomColorsMask) SrvXkbFreeGeomColors(g, 0, 0, true);
  if (which & XkbGeomShapesMask) SrvXkbFreeGeomShapes(g, 0, 0, true);
  if (which & XkbGeomSectionsMask) SrvXkbFreeGeomSections(g, 0, 0, true);
  if (which & XkbGeomDoodadsMask) {
    SrvXkbFreeGeomDoodads(g->doodads, g->numDoodads, true);
    g->doodads = nullptr;
    g->numDoodads = g->szDoodads = 0;
  }
  if (which & XkbGeomKeyAliasesMask) SrvXkbFreeGeomKeyAliases(g, 0, 0, true);
  if (freeAll) {
    Xfree(g->labelFont);
    Xfree(g);
  }
}
