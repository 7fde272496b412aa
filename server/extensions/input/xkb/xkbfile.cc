#include "extensions/input/xkb/xkbfile.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dix/atom.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "os/os.h"

// The library's headers come last and inside a namespace of their own:
// their names (Atom, KeySym, the Xkb records) would clash with the
// server's, and their macros must not reach the server's headers. Their
// functions keep their C linkage.
namespace xlib {
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBfile.h>
#include <X11/extensions/XKBgeom.h>
}  // namespace xlib
// Declared by the library's header outside its C-linkage block.
extern "C" unsigned _XkbErrCode;
extern "C" const char* _XkbErrLocation;

namespace {

using TheirKeymap = xlib::XkbDescRec;

static_assert(sizeof(xlib::XkbSymMapRec) == sizeof(XkbKeySymMap));
static_assert(sizeof(xlib::XkbAction) == sizeof(XkbKeyAction));
static_assert(sizeof(xlib::XkbBehavior) == sizeof(XkbBehavior));
static_assert(sizeof(xlib::XkbIndicatorMapRec) == sizeof(XkbIndicatorMap));
static_assert(sizeof(xlib::XkbControlsRec) == sizeof(XkbControls));
static_assert(sizeof(xlib::XkbKeyNameRec) == sizeof(XkbKeyName));
static_assert(sizeof(xlib::XkbKeyAliasRec) == sizeof(XkbKeyAlias));

// The library keeps its own atom table (no display): atoms cross the
// boundary by name.
void InitLibraryAtoms() {
  static bool done = false;
  if (!done) xlib::XkbInitAtoms(nullptr);
  done = true;
}

XkbAtom OurAtom(xlib::Atom atom) {
  if (atom == 0) return 0;
  // The library hands out a copy of the name.
  char* name = xlib::XkbAtomGetString(nullptr, atom);
  const XkbAtom ours = name ? MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true) : 0;
  std::free(name);
  return ours;
}

xlib::Atom TheirAtom(XkbAtom atom) {
  if (atom == 0) return 0;
  const char* name = NameForAtom(atom);
  return name ? xlib::XkbInternAtom(nullptr, name, 0) : 0;
}

XkbModDef OurMods(const xlib::XkbModsRec& m) { return XkbModDef{m.mask, m.real_mods, m.vmods}; }
xlib::XkbModsRec TheirMods(const XkbModDef& m) { return xlib::XkbModsRec{m.mask, m.realMods, m.vmods}; }

// Arrays on either side: ours from the server's allocator, the library's
// from the C allocator it frees with.
template <typename T>
T* OurArray(size_t count) {
  return count ? static_cast<T*>(Xcalloc(static_cast<long>(count * sizeof(T)))) : nullptr;
}
template <typename T>
T* TheirArray(size_t count) {
  return count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
}
template <typename T>
T* OurPart() {
  return static_cast<T*>(Xcalloc(sizeof(T)));
}
template <typename T>
T* TheirPart() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// A copy of count entries of the same layout; true when there was nothing
// to copy or the copy was made.
template <typename To, typename From, typename Alloc>
bool CopySame(To*& to, const From* from, size_t count, Alloc alloc) {
  static_assert(sizeof(To) == sizeof(From));
  if (!from || !count) return true;
  to = alloc(count);
  if (!to) return false;
  std::memcpy(static_cast<void*>(to), from, count * sizeof(To));
  return true;
}

// ---- The library's records to ours ------------------------------------------------------

bool OurTypes(const xlib::XkbClientMapRec& from, XkbKeymapSymbols* to) {
  to->types = OurArray<XkbKeyType>(from.num_types);
  if (from.num_types && !to->types) return false;
  to->numTypes = to->sizeTypes = from.num_types;
  for (int t = 0; t < from.num_types; t++) {
    const xlib::XkbKeyTypeRec& a = from.types[t];
    XkbKeyType& b = to->types[t];
    b.mods = OurMods(a.mods);
    b.numLevels = a.num_levels;
    b.name = OurAtom(a.name);
    b.map = OurArray<XkbKeyTypeEntry>(a.map_count);
    if (a.map_count && !b.map) return false;
    b.mapCount = a.map_count;
    for (int e = 0; e < a.map_count; e++)
      b.map[e] = XkbKeyTypeEntry{static_cast<uint32_t>(a.map[e].active != 0), a.map[e].level, OurMods(a.map[e].mods)};
    if (a.preserve) {
      b.preserve = OurArray<XkbModDef>(a.map_count);
      if (a.map_count && !b.preserve) return false;
      for (int e = 0; e < a.map_count; e++) b.preserve[e] = OurMods(a.preserve[e]);
    }
    if (a.level_names) {
      b.levelNames = OurArray<XkbAtom>(a.num_levels);
      if (a.num_levels && !b.levelNames) return false;
      for (int l = 0; l < a.num_levels; l++) b.levelNames[l] = OurAtom(a.level_names[l]);
    }
  }
  return true;
}

bool OurSymbols(const TheirKeymap& from, XkbKeymap* to) {
  const xlib::XkbClientMapRec& a = *from.map;
  XkbKeymapSymbols* b = to->map = OurPart<XkbKeymapSymbols>();
  if (!b || !OurTypes(a, b)) return false;
  const size_t keys = static_cast<size_t>(from.max_key_code) + 1;
  if (a.syms && a.num_syms) {
    b->syms = OurArray<XkbKeySym>(a.num_syms);
    if (!b->syms) return false;
    b->numSyms = b->sizeSyms = a.num_syms;
    for (int s = 0; s < a.num_syms; s++) b->syms[s] = static_cast<XkbKeySym>(a.syms[s]);
  }
  return CopySame(b->keySymMap, a.key_sym_map, keys, OurArray<XkbKeySymMap>) &&
         CopySame(b->modmap, a.modmap, keys, OurArray<uint8_t>);
}

bool OurActions(const TheirKeymap& from, XkbKeymap* to) {
  const xlib::XkbServerMapRec& a = *from.server;
  XkbKeymapActions* b = to->server = OurPart<XkbKeymapActions>();
  if (!b) return false;
  const size_t keys = static_cast<size_t>(from.max_key_code) + 1;
  if (!CopySame(b->acts, a.acts, a.num_acts, OurArray<XkbKeyAction>)) return false;
  if (b->acts) b->numActs = b->sizeActs = a.num_acts;
  std::memcpy(b->vmods, a.vmods, sizeof b->vmods);
  return CopySame(b->behaviors, a.behaviors, keys, OurArray<XkbBehavior>) &&
         CopySame(b->keyActs, a.key_acts, keys, OurArray<uint16_t>) &&
         CopySame(b->explicitComponents, a.c_explicit, keys, OurArray<uint8_t>) &&
         CopySame(b->vmodmap, a.vmodmap, keys, OurArray<uint16_t>);
}

bool OurNames(const TheirKeymap& from, XkbKeymap* to) {
  const xlib::XkbNamesRec& a = *from.names;
  XkbKeymapNames* b = to->names = OurPart<XkbKeymapNames>();
  if (!b) return false;
  b->keycodes = OurAtom(a.keycodes);
  b->geometry = OurAtom(a.geometry);
  b->symbols = OurAtom(a.symbols);
  b->types = OurAtom(a.types);
  b->compat = OurAtom(a.compat);
  b->physSymbols = OurAtom(a.phys_symbols);
  for (int i = 0; i < XkbNumVirtualMods; i++) b->vmods[i] = OurAtom(a.vmods[i]);
  for (int i = 0; i < XkbNumIndicators; i++) b->indicators[i] = OurAtom(a.indicators[i]);
  for (int i = 0; i < XkbNumKbdGroups; i++) b->groups[i] = OurAtom(a.groups[i]);
  const size_t keys = static_cast<size_t>(from.max_key_code) + 1;
  if (!CopySame(b->keys, a.keys, keys, OurArray<XkbKeyName>)) return false;
  b->numKeys = a.num_keys;
  if (!CopySame(b->keyAliases, a.key_aliases, a.num_key_aliases, OurArray<XkbKeyAlias>)) return false;
  if (b->keyAliases) b->numKeyAliases = a.num_key_aliases;
  if (a.radio_groups && a.num_rg) {
    b->radioGroups = OurArray<XkbAtom>(a.num_rg);
    if (!b->radioGroups) return false;
    b->numRGs = a.num_rg;
    for (int i = 0; i < a.num_rg; i++) b->radioGroups[i] = OurAtom(a.radio_groups[i]);
  }
  return true;
}

bool OurCompat(const xlib::XkbCompatMapRec& a, XkbKeymap* to) {
  XkbKeymapCompat* b = to->compat = OurPart<XkbKeymapCompat>();
  if (!b) return false;
  for (int g = 0; g < XkbNumKbdGroups; g++) b->groups[g] = OurMods(a.groups[g]);
  if (!a.sym_interpret || !a.num_si) return true;
  if (a.num_si > XkbMaxSymInterprets) return false;
  b->symInterpret = OurArray<XkbSymInterpret>(a.num_si);
  if (!b->symInterpret) return false;
  b->numSI = b->sizeSI = a.num_si;
  for (int i = 0; i < a.num_si; i++) {
    const xlib::XkbSymInterpretRec& s = a.sym_interpret[i];
    XkbSymInterpret& d = b->symInterpret[i];
    d = XkbSymInterpret{static_cast<XkbKeySym>(s.sym), s.flags, s.match, s.mods, s.virtual_mod, {}};
    std::memcpy(&d.act, &s.act, sizeof d.act);
  }
  return true;
}

// ---- Geometry, the library's to ours --------------------------------------------------------

XkbGeomBounds OurBounds(const xlib::XkbBoundsRec& b) { return XkbGeomBounds{b.x1, b.y1, b.x2, b.y2}; }

bool OurShape(const xlib::XkbShapeRec& from, XkbKeymapGeometry* geom) {
  XkbGeomShape* shape = SrvXkbAddGeomShape(geom, OurAtom(from.name), from.num_outlines);
  if (!shape) return false;
  for (int o = 0; o < from.num_outlines; o++) {
    const xlib::XkbOutlineRec& a = from.outlines[o];
    XkbGeomOutline* b = SrvXkbAddGeomOutline(shape, a.num_points);
    if (!b) return false;
    b->cornerRadius = a.corner_radius;
    for (int p = 0; p < a.num_points; p++) b->points[p] = XkbGeomPoint{a.points[p].x, a.points[p].y};
    b->numPoints = a.num_points;
  }
  const int approx = XkbGeomIndexOf(from.outlines, from.num_outlines, from.approx);
  const int primary = XkbGeomIndexOf(from.outlines, from.num_outlines, from.primary);
  shape->approx = approx >= 0 && approx < shape->numOutlines ? &shape->outlines[approx] : nullptr;
  shape->primary = primary >= 0 && primary < shape->numOutlines ? &shape->outlines[primary] : nullptr;
  shape->bounds = OurBounds(from.bounds);
  return true;
}

bool OurDoodad(const xlib::XkbDoodadRec& from, XkbKeymapGeometry* geom, XkbGeomSection* section) {
  XkbGeomDoodad* d = SrvXkbAddGeomDoodad(geom, section, OurAtom(from.any.name));
  if (!d) return false;
  d->type = from.any.type;
  d->priority = from.any.priority;
  d->top = from.any.top;
  d->left = from.any.left;
  d->angle = from.any.angle;
  switch (from.any.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
      d->shape.colorNdx = static_cast<uint8_t>(from.shape.color_ndx);
      d->shape.shapeNdx = static_cast<uint8_t>(from.shape.shape_ndx);
      break;
    case XkbTextDoodad:
      d->text.width = static_cast<uint16_t>(from.text.width);
      d->text.height = static_cast<uint16_t>(from.text.height);
      d->text.colorNdx = static_cast<uint8_t>(from.text.color_ndx);
      d->text.text = from.text.text ? Xstrdup(from.text.text) : nullptr;
      d->text.font = from.text.font ? Xstrdup(from.text.font) : nullptr;
      break;
    case XkbIndicatorDoodad:
      d->indicator.shapeNdx = static_cast<uint8_t>(from.indicator.shape_ndx);
      d->indicator.onColorNdx = static_cast<uint8_t>(from.indicator.on_color_ndx);
      d->indicator.offColorNdx = static_cast<uint8_t>(from.indicator.off_color_ndx);
      break;
    case XkbLogoDoodad:
      d->logo.colorNdx = static_cast<uint8_t>(from.logo.color_ndx);
      d->logo.shapeNdx = static_cast<uint8_t>(from.logo.shape_ndx);
      d->logo.logoName = from.logo.logo_name ? Xstrdup(from.logo.logo_name) : nullptr;
      break;
    default:
      break;
  }
  return true;
}

bool OurSection(const xlib::XkbSectionRec& from, XkbKeymapGeometry* geom) {
  XkbGeomSection* section =
      SrvXkbAddGeomSection(geom, OurAtom(from.name), from.num_rows, from.num_doodads, from.num_overlays);
  if (!section) return false;
  section->priority = from.priority;
  section->top = from.top;
  section->left = from.left;
  section->width = from.width;
  section->height = from.height;
  section->angle = from.angle;
  section->bounds = OurBounds(from.bounds);
  for (int r = 0; r < from.num_rows; r++) {
    const xlib::XkbRowRec& a = from.rows[r];
    XkbGeomRow* row = SrvXkbAddGeomRow(section, a.num_keys);
    if (!row) return false;
    row->top = a.top;
    row->left = a.left;
    row->vertical = static_cast<uint32_t>(a.vertical);
    row->bounds = OurBounds(a.bounds);
    for (int k = 0; k < a.num_keys; k++) {
      XkbGeomKey* key = SrvXkbAddGeomKey(row);
      if (!key) return false;
      std::memcpy(key->name, a.keys[k].name.name, sizeof key->name);
      key->gap = a.keys[k].gap;
      key->shapeNdx = a.keys[k].shape_ndx;
      key->colorNdx = a.keys[k].color_ndx;
    }
  }
  for (int d = 0; d < from.num_doodads; d++)
    if (!OurDoodad(from.doodads[d], geom, section)) return false;
  for (int o = 0; o < from.num_overlays; o++) {
    const xlib::XkbOverlayRec& a = from.overlays[o];
    XkbGeomOverlay* overlay = SrvXkbAddGeomOverlay(section, OurAtom(a.name), a.num_rows);
    if (!overlay) return false;
    if (a.bounds) overlay->bounds = OurBounds(*a.bounds);
    for (int r = 0; r < a.num_rows; r++) {
      const xlib::XkbOverlayRowRec& ar = a.rows[r];
      XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(overlay, ar.row_under, ar.num_keys);
      if (!row) return false;
      for (int k = 0; k < ar.num_keys; k++)
        if (!SrvXkbAddGeomOverlayKey(overlay, row, ar.keys[k].over.name, ar.keys[k].under.name)) return false;
    }
  }
  return true;
}

bool OurGeometry(const xlib::XkbGeometryRec& from, XkbKeymap* to) {
  const XkbGeometrySizes sizes{XkbGeomAllMask,    from.num_properties, from.num_colors,     from.num_shapes,
                               from.num_sections, from.num_doodads,    from.num_key_aliases};
  if (SrvXkbAllocGeometry(to, &sizes) != Success) return false;
  XkbKeymapGeometry* geom = to->geom;
  geom->name = OurAtom(from.name);
  geom->widthMM = from.width_mm;
  geom->heightMM = from.height_mm;
  if (from.label_font && !(geom->labelFont = Xstrdup(from.label_font))) return false;
  for (int i = 0; i < from.num_properties; i++)
    if (!SrvXkbAddGeomProperty(geom, from.properties[i].name, from.properties[i].value)) return false;
  for (int i = 0; i < from.num_colors; i++)
    if (!SrvXkbAddGeomColor(geom, from.colors[i].spec, from.colors[i].pixel)) return false;
  const int label = XkbGeomIndexOf(from.colors, from.num_colors, from.label_color);
  const int base = XkbGeomIndexOf(from.colors, from.num_colors, from.base_color);
  geom->labelColor = label >= 0 && label < geom->numColors ? &geom->colors[label] : nullptr;
  geom->baseColor = base >= 0 && base < geom->numColors ? &geom->colors[base] : nullptr;
  for (int i = 0; i < from.num_shapes; i++)
    if (!OurShape(from.shapes[i], geom)) return false;
  for (int i = 0; i < from.num_sections; i++)
    if (!OurSection(from.sections[i], geom)) return false;
  for (int i = 0; i < from.num_doodads; i++)
    if (!OurDoodad(from.doodads[i], geom, nullptr)) return false;
  for (int i = 0; i < from.num_key_aliases; i++)
    if (!SrvXkbAddGeomKeyAlias(geom, from.key_aliases[i].alias, from.key_aliases[i].real)) return false;
  return true;
}

// The library's keymap as a new keymap of ours; null on failure.
XkbKeymap* OurKeymap(const TheirKeymap& from) {
  XkbKeymap* to = SrvXkbAllocKeyboard();
  if (!to) return nullptr;
  to->minKeyCode = from.min_key_code;
  to->maxKeyCode = from.max_key_code;
  bool ok = (!from.map || OurSymbols(from, to)) && (!from.server || OurActions(from, to)) &&
            (!from.names || OurNames(from, to)) && (!from.compat || OurCompat(*from.compat, to)) &&
            (!from.geom || OurGeometry(*from.geom, to));
  if (ok && from.ctrls) ok = (to->ctrls = OurPart<XkbControls>()) != nullptr;
  if (ok && from.ctrls) std::memcpy(to->ctrls, from.ctrls, sizeof *to->ctrls);
  if (ok && from.indicators) ok = (to->indicators = OurPart<XkbKeymapIndicators>()) != nullptr;
  if (ok && from.indicators) {
    to->indicators->physIndicators = static_cast<uint32_t>(from.indicators->phys_indicators);
    std::memcpy(to->indicators->maps, from.indicators->maps, sizeof to->indicators->maps);
  }
  if (!ok) {
    SrvXkbFreeKeyboard(to, XkbAllComponentsMask, true);
    return nullptr;
  }
  return to;
}

// ---- Ours to the library's records ------------------------------------------------------

bool TheirTypes(const XkbKeymapSymbols& from, xlib::XkbClientMapRec* to) {
  to->types = TheirArray<xlib::XkbKeyTypeRec>(from.numTypes);
  if (from.numTypes && !to->types) return false;
  to->num_types = to->size_types = from.numTypes;
  for (int t = 0; t < from.numTypes; t++) {
    const XkbKeyType& a = from.types[t];
    xlib::XkbKeyTypeRec& b = to->types[t];
    b.mods = TheirMods(a.mods);
    b.num_levels = a.numLevels;
    b.name = TheirAtom(a.name);
    b.map = TheirArray<xlib::XkbKTMapEntryRec>(a.mapCount);
    if (a.mapCount && !b.map) return false;
    b.map_count = a.mapCount;
    for (int e = 0; e < a.mapCount; e++)
      b.map[e] =
          xlib::XkbKTMapEntryRec{static_cast<int>(a.map[e].active != 0), a.map[e].level, TheirMods(a.map[e].mods)};
    if (a.preserve) {
      b.preserve = TheirArray<xlib::XkbModsRec>(a.mapCount);
      if (a.mapCount && !b.preserve) return false;
      for (int e = 0; e < a.mapCount; e++) b.preserve[e] = TheirMods(a.preserve[e]);
    }
    if (a.levelNames) {
      b.level_names = TheirArray<xlib::Atom>(a.numLevels);
      if (a.numLevels && !b.level_names) return false;
      for (int l = 0; l < a.numLevels; l++) b.level_names[l] = TheirAtom(a.levelNames[l]);
    }
  }
  return true;
}

bool TheirSymbols(const XkbKeymap& from, TheirKeymap* to) {
  const XkbKeymapSymbols& a = *from.map;
  xlib::XkbClientMapRec* b = to->map = TheirPart<xlib::XkbClientMapRec>();
  if (!b || !TheirTypes(a, b)) return false;
  const size_t keys = static_cast<size_t>(from.maxKeyCode) + 1;
  if (a.syms && a.numSyms) {
    b->syms = TheirArray<xlib::KeySym>(a.numSyms);
    if (!b->syms) return false;
    b->num_syms = b->size_syms = a.numSyms;
    for (int s = 0; s < a.numSyms; s++) b->syms[s] = a.syms[s];
  }
  return CopySame(b->key_sym_map, a.keySymMap, keys, TheirArray<xlib::XkbSymMapRec>) &&
         CopySame(b->modmap, a.modmap, keys, TheirArray<unsigned char>);
}

bool TheirActions(const XkbKeymap& from, TheirKeymap* to) {
  const XkbKeymapActions& a = *from.server;
  xlib::XkbServerMapRec* b = to->server = TheirPart<xlib::XkbServerMapRec>();
  if (!b) return false;
  const size_t keys = static_cast<size_t>(from.maxKeyCode) + 1;
  if (!CopySame(b->acts, a.acts, a.numActs, TheirArray<xlib::XkbAction>)) return false;
  if (b->acts) b->num_acts = b->size_acts = a.numActs;
  std::memcpy(b->vmods, a.vmods, sizeof b->vmods);
  return CopySame(b->behaviors, a.behaviors, keys, TheirArray<xlib::XkbBehavior>) &&
         CopySame(b->key_acts, a.keyActs, keys, TheirArray<unsigned short>) &&
         CopySame(b->c_explicit, a.explicitComponents, keys, TheirArray<unsigned char>) &&
         CopySame(b->vmodmap, a.vmodmap, keys, TheirArray<unsigned short>);
}

bool TheirNames(const XkbKeymap& from, TheirKeymap* to) {
  const XkbKeymapNames& a = *from.names;
  xlib::XkbNamesRec* b = to->names = TheirPart<xlib::XkbNamesRec>();
  if (!b) return false;
  b->keycodes = TheirAtom(a.keycodes);
  b->geometry = TheirAtom(a.geometry);
  b->symbols = TheirAtom(a.symbols);
  b->types = TheirAtom(a.types);
  b->compat = TheirAtom(a.compat);
  b->phys_symbols = TheirAtom(a.physSymbols);
  for (int i = 0; i < XkbNumVirtualMods; i++) b->vmods[i] = TheirAtom(a.vmods[i]);
  for (int i = 0; i < XkbNumIndicators; i++) b->indicators[i] = TheirAtom(a.indicators[i]);
  for (int i = 0; i < XkbNumKbdGroups; i++) b->groups[i] = TheirAtom(a.groups[i]);
  const size_t keys = static_cast<size_t>(from.maxKeyCode) + 1;
  if (!CopySame(b->keys, a.keys, keys, TheirArray<xlib::XkbKeyNameRec>)) return false;
  b->num_keys = a.numKeys;
  if (!CopySame(b->key_aliases, a.keyAliases, a.numKeyAliases, TheirArray<xlib::XkbKeyAliasRec>)) return false;
  if (b->key_aliases) b->num_key_aliases = a.numKeyAliases;
  if (a.radioGroups && a.numRGs) {
    b->radio_groups = TheirArray<xlib::Atom>(a.numRGs);
    if (!b->radio_groups) return false;
    b->num_rg = a.numRGs;
    for (int i = 0; i < a.numRGs; i++) b->radio_groups[i] = TheirAtom(a.radioGroups[i]);
  }
  return true;
}

bool TheirCompat(const XkbKeymapCompat& a, TheirKeymap* to) {
  xlib::XkbCompatMapRec* b = to->compat = TheirPart<xlib::XkbCompatMapRec>();
  if (!b) return false;
  for (int g = 0; g < XkbNumKbdGroups; g++) b->groups[g] = TheirMods(a.groups[g]);
  if (!a.symInterpret || !a.numSI) return true;
  b->sym_interpret = TheirArray<xlib::XkbSymInterpretRec>(a.numSI);
  if (!b->sym_interpret) return false;
  b->num_si = b->size_si = a.numSI;
  for (int i = 0; i < a.numSI; i++) {
    const XkbSymInterpret& s = a.symInterpret[i];
    xlib::XkbSymInterpretRec& d = b->sym_interpret[i];
    d.sym = s.sym;
    d.flags = s.flags;
    d.match = s.match;
    d.mods = s.mods;
    d.virtual_mod = s.virtualMod;
    std::memcpy(&d.act, &s.act, sizeof s.act);
  }
  return true;
}

// ---- Geometry, ours to the library's --------------------------------------------------------

xlib::XkbBoundsRec TheirBounds(const XkbGeomBounds& b) { return xlib::XkbBoundsRec{b.x1, b.y1, b.x2, b.y2}; }

bool TheirShape(const XkbGeomShape& from, xlib::XkbGeometryRec* geom) {
  xlib::XkbShapeRec* shape = xlib::XkbAddGeomShape(geom, TheirAtom(from.name), from.numOutlines);
  if (!shape) return false;
  for (int o = 0; o < from.numOutlines; o++) {
    const XkbGeomOutline& a = from.outlines[o];
    xlib::XkbOutlineRec* b = xlib::XkbAddGeomOutline(shape, a.numPoints);
    if (!b) return false;
    b->corner_radius = a.cornerRadius;
    for (int p = 0; p < a.numPoints; p++) b->points[p] = xlib::XkbPointRec{a.points[p].x, a.points[p].y};
    b->num_points = a.numPoints;
  }
  const int approx = XkbGeomIndexOf(from.outlines, from.numOutlines, from.approx);
  const int primary = XkbGeomIndexOf(from.outlines, from.numOutlines, from.primary);
  shape->approx = approx >= 0 && approx < shape->num_outlines ? &shape->outlines[approx] : nullptr;
  shape->primary = primary >= 0 && primary < shape->num_outlines ? &shape->outlines[primary] : nullptr;
  shape->bounds = TheirBounds(from.bounds);
  return true;
}

// Strings the library frees: copies from the C allocator.
char* TheirString(const char* s) { return s ? strdup(s) : nullptr; }

bool TheirDoodad(const XkbGeomDoodad& from, xlib::XkbGeometryRec* geom, xlib::XkbSectionRec* section) {
  xlib::XkbDoodadRec* d = xlib::XkbAddGeomDoodad(geom, section, TheirAtom(from.name));
  if (!d) return false;
  d->any.type = from.type;
  d->any.priority = from.priority;
  d->any.top = from.top;
  d->any.left = from.left;
  d->any.angle = from.angle;
  switch (from.type) {
    case XkbOutlineDoodad:
    case XkbSolidDoodad:
      d->shape.color_ndx = from.shape.colorNdx;
      d->shape.shape_ndx = from.shape.shapeNdx;
      break;
    case XkbTextDoodad:
      d->text.width = static_cast<short>(from.text.width);
      d->text.height = static_cast<short>(from.text.height);
      d->text.color_ndx = from.text.colorNdx;
      d->text.text = TheirString(from.text.text);
      d->text.font = TheirString(from.text.font);
      break;
    case XkbIndicatorDoodad:
      d->indicator.shape_ndx = from.indicator.shapeNdx;
      d->indicator.on_color_ndx = from.indicator.onColorNdx;
      d->indicator.off_color_ndx = from.indicator.offColorNdx;
      break;
    case XkbLogoDoodad:
      d->logo.color_ndx = from.logo.colorNdx;
      d->logo.shape_ndx = from.logo.shapeNdx;
      d->logo.logo_name = TheirString(from.logo.logoName);
      break;
    default:
      break;
  }
  return true;
}

bool TheirSection(const XkbGeomSection& from, xlib::XkbGeometryRec* geom) {
  xlib::XkbSectionRec* section =
      xlib::XkbAddGeomSection(geom, TheirAtom(from.name), from.numRows, from.numDoodads, from.numOverlays);
  if (!section) return false;
  section->priority = from.priority;
  section->top = from.top;
  section->left = from.left;
  section->width = from.width;
  section->height = from.height;
  section->angle = from.angle;
  section->bounds = TheirBounds(from.bounds);
  for (int r = 0; r < from.numRows; r++) {
    const XkbGeomRow& a = from.rows[r];
    xlib::XkbRowRec* row = xlib::XkbAddGeomRow(section, a.numKeys);
    if (!row) return false;
    row->top = a.top;
    row->left = a.left;
    row->vertical = static_cast<int>(a.vertical);
    row->bounds = TheirBounds(a.bounds);
    for (int k = 0; k < a.numKeys; k++) {
      xlib::XkbKeyRec* key = xlib::XkbAddGeomKey(row);
      if (!key) return false;
      std::memcpy(key->name.name, a.keys[k].name, sizeof key->name.name);
      key->gap = a.keys[k].gap;
      key->shape_ndx = a.keys[k].shapeNdx;
      key->color_ndx = a.keys[k].colorNdx;
    }
  }
  for (int d = 0; d < from.numDoodads; d++)
    if (!TheirDoodad(from.doodads[d], geom, section)) return false;
  for (int o = 0; o < from.numOverlays; o++) {
    const XkbGeomOverlay& a = from.overlays[o];
    xlib::XkbOverlayRec* overlay = xlib::XkbAddGeomOverlay(section, TheirAtom(a.name), a.numRows);
    if (!overlay) return false;
    for (int r = 0; r < a.numRows; r++) {
      const XkbGeomOverlayRow& ar = a.rows[r];
      xlib::XkbOverlayRowRec* row = xlib::XkbAddGeomOverlayRow(overlay, ar.rowUnder, ar.numKeys);
      if (!row) return false;
      for (int k = 0; k < ar.numKeys; k++)
        if (!xlib::XkbAddGeomOverlayKey(overlay, row, ar.keys[k].over, ar.keys[k].under)) return false;
    }
  }
  return true;
}

bool TheirGeometry(const XkbKeymapGeometry& from, TheirKeymap* to) {
  xlib::XkbGeometrySizesRec sizes{XkbGeomAllMask,   from.numProperties, from.numColors,    from.numShapes,
                                  from.numSections, from.numDoodads,    from.numKeyAliases};
  if (xlib::XkbAllocGeometry(to, &sizes) != 0) return false;
  xlib::XkbGeometryRec* geom = to->geom;
  geom->name = TheirAtom(from.name);
  geom->width_mm = from.widthMM;
  geom->height_mm = from.heightMM;
  if (from.labelFont && !(geom->label_font = TheirString(from.labelFont))) return false;
  for (int i = 0; i < from.numProperties; i++) {
    const XkbGeomProperty& p = from.properties[i];
    if (p.name && p.value && !xlib::XkbAddGeomProperty(geom, p.name, p.value)) return false;
  }
  for (int i = 0; i < from.numColors; i++)
    if (!xlib::XkbAddGeomColor(geom, from.colors[i].spec, from.colors[i].pixel)) return false;
  const int label = XkbGeomIndexOf(from.colors, from.numColors, from.labelColor);
  const int base = XkbGeomIndexOf(from.colors, from.numColors, from.baseColor);
  geom->label_color = label >= 0 && label < geom->num_colors ? &geom->colors[label] : nullptr;
  geom->base_color = base >= 0 && base < geom->num_colors ? &geom->colors[base] : nullptr;
  for (int i = 0; i < from.numShapes; i++)
    if (!TheirShape(from.shapes[i], geom)) return false;
  for (int i = 0; i < from.numSections; i++)
    if (!TheirSection(from.sections[i], geom)) return false;
  for (int i = 0; i < from.numDoodads; i++)
    if (!TheirDoodad(from.doodads[i], geom, nullptr)) return false;
  for (int i = 0; i < from.numKeyAliases; i++)
    if (!xlib::XkbAddGeomKeyAlias(geom, from.keyAliases[i].alias, from.keyAliases[i].real)) return false;
  return true;
}

void FreeTheirs(TheirKeymap* keymap) {
  if (keymap) xlib::XkbFreeKeyboard(keymap, XkbAllComponentsMask, 1);
}

// Our keymap as the library's records; null on failure.
TheirKeymap* TheirKeymapOf(const XkbKeymap& from) {
  InitLibraryAtoms();
  TheirKeymap* to = xlib::XkbAllocKeyboard();
  if (!to) return nullptr;
  to->min_key_code = from.minKeyCode;
  to->max_key_code = from.maxKeyCode;
  bool ok = (!from.map || TheirSymbols(from, to)) && (!from.server || TheirActions(from, to)) &&
            (!from.names || TheirNames(from, to)) && (!from.compat || TheirCompat(*from.compat, to)) &&
            (!from.geom || TheirGeometry(*from.geom, to));
  if (ok && from.ctrls) ok = (to->ctrls = TheirPart<xlib::XkbControlsRec>()) != nullptr;
  if (ok && from.ctrls) std::memcpy(to->ctrls, from.ctrls, sizeof *to->ctrls);
  if (ok && from.indicators) ok = (to->indicators = TheirPart<xlib::XkbIndicatorRec>()) != nullptr;
  if (ok && from.indicators) {
    to->indicators->phys_indicators = from.indicators->physIndicators;
    std::memcpy(to->indicators->maps, from.indicators->maps, sizeof from.indicators->maps);
  }
  if (!ok) {
    FreeTheirs(to);
    return nullptr;
  }
  return to;
}

}  // namespace

bool XkbDescribeKeymapForNames(std::string* out, const XkbComponentNames& names, const XkbKeymap* current,
                               unsigned want, unsigned need) {
  InitLibraryAtoms();
  TheirKeymap* theirs = current ? TheirKeymapOf(*current) : nullptr;
  if (current && !theirs) return false;
  // Without a geometry named or kept, none can be described.
  const bool geometryNamed = names.geometry && *names.geometry && std::strcmp(names.geometry, "%") != 0;
  if (!geometryNamed && !(current && current->geom)) {
    want &= ~XkmGeometryMask;
    need &= ~XkmGeometryMask;
  }
  xlib::XkbComponentNamesRec theirNames{names.keymap, names.keycodes, names.types,
                                        names.compat, names.symbols,  names.geometry};
  char* text = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&text, &length);
  bool ok = false;
  if (file) {
    ok = xlib::XkbWriteXKBKeymapForNames(file, &theirNames, nullptr, theirs, want, need) != 0;
    ok = std::fclose(file) == 0 && ok;
  }
  if (ok)
    out->assign(text, length);
  else
    LogMessage(X_ERROR, "The keymap could not be described (keymap-file library error %u in %s)\n", _XkbErrCode,
               _XkbErrLocation ? _XkbErrLocation : "?");
  std::free(text);
  FreeTheirs(theirs);
  return ok;
}

XkbKeymap* XkbReadCompiledKeymap(const void* data, size_t size, unsigned need, unsigned want, unsigned* found) {
  *found = 0;
  if (!data || size == 0) return nullptr;
  InitLibraryAtoms();
  FILE* file = fmemopen(const_cast<void*>(data), size, "rb");
  if (!file) return nullptr;
  xlib::XkbFileInfo info{};
  unsigned missing = xlib::XkmReadFile(file, need, want, &info);
  std::fclose(file);
  XkbKeymap* keymap = nullptr;
  if (info.xkb) {
    keymap = OurKeymap(*info.xkb);
    if (keymap) *found = (want | need) & ~missing;
  }
  FreeTheirs(info.xkb);
  return keymap;
}

XkbKeymap* XkbCopyKeymap(const XkbKeymap* keymap) {
  if (!keymap) return nullptr;
  TheirKeymap* theirs = TheirKeymapOf(*keymap);
  if (!theirs) return nullptr;
  XkbKeymap* copy = OurKeymap(*theirs);
  FreeTheirs(theirs);
  if (copy) {
    copy->flags = keymap->flags;
    copy->deviceSpec = keymap->deviceSpec;
  }
  return copy;
}
