// The keyboard geometry records: the growth rule of their arrays, the
// find-or-add family, removal of entries, and building under allocation
// failures (every failure leaves a geometry whose counts and arrays agree,
// and everything it holds is freed with it).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "extensions/input/xkb/xkbgeom.h"
#include "os/os.h"
#include "proto/xproto.h"

namespace hwtest {
namespace {

struct GeometryDeleter {
  void operator()(XkbKeymapGeometry* g) const { SrvXkbFreeGeometry(g, 0, true); }
};
using GeometryPtr = std::unique_ptr<XkbKeymapGeometry, GeometryDeleter>;

GeometryPtr NewGeometry() {
  return GeometryPtr(static_cast<XkbKeymapGeometry*>(Xcalloc(sizeof(XkbKeymapGeometry))));
}

// Refuses the allocation numbered `failAt` (0 first) of those made while
// it lives; -1 refuses none.
int allocationsSeen = 0;
int allocationToFail = -1;
bool FailNth(long) { return allocationsSeen++ == allocationToFail; }
struct FailAllocation {
  explicit FailAllocation(int n) {
    allocationsSeen = 0;
    allocationToFail = n;
    SetAllocFailHookForTesting(FailNth);
  }
  ~FailAllocation() { SetAllocFailHookForTesting(nullptr); }
};

std::string KeyName(const char* name) { return std::string(name, strnlen(name, 4)); }

// ---- Growth -----------------------------------------------------------------------------

TEST(XkbGeomGrowth, SizeBecomesExactlyCountPlusExtra) {
  GeometryPtr g = NewGeometry();
  ASSERT_EQ(SrvXkbAllocGeomColors(g.get(), 4), Success);
  EXPECT_EQ(g->szColors, 4);
  EXPECT_EQ(g->numColors, 0);
  for (const char* spec : {"a", "b", "c", "d"}) ASSERT_NE(SrvXkbAddGeomColor(g.get(), spec, 0), nullptr);
  ASSERT_EQ(g->szColors, 4);
  // Full: one more gives exactly one more, no spare room.
  EXPECT_EQ(SrvXkbAllocGeomColors(g.get(), 1), Success);
  EXPECT_EQ(g->szColors, 5);
  // Room that is there already changes nothing; nothing for no extra.
  EXPECT_EQ(SrvXkbAllocGeomColors(g.get(), 1), Success);
  EXPECT_EQ(SrvXkbAllocGeomColors(g.get(), 0), Success);
  EXPECT_EQ(SrvXkbAllocGeomColors(g.get(), -3), Success);
  EXPECT_EQ(g->szColors, 5);
  EXPECT_EQ(g->numColors, 4);
  // New entries are zeroed.
  EXPECT_EQ(g->colors[4].spec, nullptr);
}

TEST(XkbGeomGrowth, SixteenBitSizesAndFailuresLeaveTheArray) {
  GeometryPtr g = NewGeometry();
  ASSERT_NE(SrvXkbAddGeomKeyAlias(g.get(), "ALIA", "REAL"), nullptr);
  XkbGeomKeyAlias* aliases = g->keyAliases;
  EXPECT_EQ(SrvXkbAllocGeomKeyAliases(g.get(), 0xffff), BadAlloc);
  {
    FailAllocation fail(0);
    EXPECT_EQ(SrvXkbAllocGeomKeyAliases(g.get(), 3), BadAlloc);
  }
  EXPECT_EQ(g->keyAliases, aliases);
  EXPECT_EQ(g->numKeyAliases, 1);
  EXPECT_EQ(g->szKeyAliases, 1);
  EXPECT_EQ(KeyName(g->keyAliases[0].real), "REAL");
}

TEST(XkbGeomGrowth, AllocGeometryGivesRoomForTheWantedCounts) {
  XkbKeymap keymap{};
  XkbGeometrySizes sizes{XkbGeomColorsMask | XkbGeomShapesMask, 9, 5, 2, 9, 9, 9};
  ASSERT_EQ(SrvXkbAllocGeometry(&keymap, &sizes), Success);
  ASSERT_NE(keymap.geom, nullptr);
  EXPECT_EQ(keymap.geom->szColors, 5);
  EXPECT_EQ(keymap.geom->szShapes, 2);
  EXPECT_EQ(keymap.geom->szProperties, 0);  // not in the mask
  for (const char* spec : {"a", "b", "c", "d", "e"}) ASSERT_NE(SrvXkbAddGeomColor(keymap.geom, spec, 0), nullptr);
  // Three colours on a geometry holding five: nothing changes.
  XkbGeomColor* colors = keymap.geom->colors;
  sizes = XkbGeometrySizes{XkbGeomColorsMask, 0, 3, 0, 0, 0, 0};
  EXPECT_EQ(SrvXkbAllocGeometry(&keymap, &sizes), Success);
  EXPECT_EQ(keymap.geom->colors, colors);
  EXPECT_EQ(keymap.geom->szColors, 5);
  EXPECT_EQ(keymap.geom->numColors, 5);
  // A failure frees the whole geometry.
  {
    FailAllocation fail(0);
    sizes = XkbGeometrySizes{XkbGeomAllMask, 1, 8, 1, 1, 1, 1};
    EXPECT_EQ(SrvXkbAllocGeometry(&keymap, &sizes), BadAlloc);
  }
  EXPECT_EQ(keymap.geom, nullptr);
  {
    FailAllocation fail(0);
    EXPECT_EQ(SrvXkbAllocGeometry(&keymap, &sizes), BadAlloc);  // the record itself
  }
  EXPECT_EQ(keymap.geom, nullptr);
}

// ---- Find or add ------------------------------------------------------------------------

TEST(XkbGeomAdd, PropertiesColoursAndAliasesFoundByKey) {
  GeometryPtr g = NewGeometry();
  ASSERT_NE(SrvXkbAddGeomProperty(g.get(), "vendor", "one"), nullptr);
  ASSERT_NE(SrvXkbAddGeomProperty(g.get(), "model", "two"), nullptr);
  XkbGeomProperty* again = SrvXkbAddGeomProperty(g.get(), "vendor", "three");
  ASSERT_EQ(again, &g->properties[0]);
  EXPECT_STREQ(again->value, "three");
  EXPECT_STREQ(again->name, "vendor");
  EXPECT_EQ(g->numProperties, 2);

  ASSERT_NE(SrvXkbAddGeomColor(g.get(), "red", 0), nullptr);
  XkbGeomColor* red = SrvXkbAddGeomColor(g.get(), "red", 7);
  EXPECT_EQ(red, &g->colors[0]);
  EXPECT_EQ(red->pixel, 7u);
  EXPECT_EQ(g->numColors, 1);

  ASSERT_NE(SrvXkbAddGeomKeyAlias(g.get(), "LALT", "AB01"), nullptr);
  XkbGeomKeyAlias* alias = SrvXkbAddGeomKeyAlias(g.get(), "LALT", "AB02");
  ASSERT_EQ(alias, &g->keyAliases[0]);
  EXPECT_EQ(KeyName(alias->real), "AB02");
  EXPECT_EQ(g->numKeyAliases, 1);

  struct Refusal {
    const char* what;
    bool refused;
  } refusals[] = {
      {"property without a value", SrvXkbAddGeomProperty(g.get(), "x", nullptr) == nullptr},
      {"colour without a specification", SrvXkbAddGeomColor(g.get(), nullptr, 1) == nullptr},
      {"empty alias", SrvXkbAddGeomKeyAlias(g.get(), "", "AB01") == nullptr},
      {"alias of an empty name", SrvXkbAddGeomKeyAlias(g.get(), "ZZZZ", "") == nullptr},
      {"shape named None", SrvXkbAddGeomShape(g.get(), 0, 1) == nullptr},
      {"shape with a negative outline count", SrvXkbAddGeomShape(g.get(), 5, -1) == nullptr},
      {"no geometry", SrvXkbAddGeomDoodad(nullptr, nullptr, 5) == nullptr},
  };
  for (const Refusal& r : refusals) EXPECT_TRUE(r.refused) << r.what;
}

TEST(XkbGeomAdd, ShapesAndOutlines) {
  GeometryPtr g = NewGeometry();
  XkbGeomShape* shape = SrvXkbAddGeomShape(g.get(), 10, 2);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->szOutlines, 2);
  EXPECT_EQ(SrvXkbAddGeomShape(g.get(), 10, 5), shape);  // found, unchanged
  EXPECT_EQ(shape->szOutlines, 2);
  XkbGeomOutline* outline = SrvXkbAddGeomOutline(shape, 4);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->szPoints, 4);
  shape->primary = outline;
  // Outlines that move keep the shape's primary outline.
  for (int i = 0; i < 3; i++) ASSERT_NE(SrvXkbAddGeomOutline(shape, 1), nullptr);
  EXPECT_EQ(shape->primary, &shape->outlines[0]);
  SrvXkbFreeGeomOutlines(shape, 0, 1, false);
  EXPECT_EQ(shape->primary, nullptr);
  EXPECT_EQ(shape->numOutlines, 3);
}

// A section with `rows` rows of the given keys.
XkbGeomSection* SectionWithKeys(XkbKeymapGeometry* g, XkbAtom name, std::initializer_list<const char*> keys) {
  XkbGeomSection* section = SrvXkbAddGeomSection(g, name, 1, 0, 0);
  XkbGeomRow* row = section ? SrvXkbAddGeomRow(section, static_cast<int>(keys.size())) : nullptr;
  if (!row) return nullptr;
  for (const char* name : keys) std::memcpy(SrvXkbAddGeomKey(row)->name, name, strnlen(name, 4));
  return section;
}

TEST(XkbGeomAdd, OverlayKeysMustLieOverTheirRow) {
  GeometryPtr g = NewGeometry();
  XkbGeomSection* section = SectionWithKeys(g.get(), 20, {"AE01", "AE02"});
  ASSERT_NE(section, nullptr);
  XkbGeomOverlay* overlay = SrvXkbAddGeomOverlay(section, 30, 1);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->sectionUnder, section);
  EXPECT_EQ(SrvXkbAddGeomOverlayRow(overlay, 1, 1), nullptr);  // the section has one row
  XkbGeomOverlayRow* row = SrvXkbAddGeomOverlayRow(overlay, 0, 1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(SrvXkbAddGeomOverlayRow(overlay, 0, 3), row);  // found by the row under, grown
  EXPECT_EQ(row->szKeys, 3);
  EXPECT_EQ(SrvXkbAddGeomOverlayKey(overlay, row, "KP1\0", "AE09"), nullptr);
  EXPECT_EQ(row->numKeys, 0);
  XkbGeomOverlayKey* key = SrvXkbAddGeomOverlayKey(overlay, row, "KP1", "AE02");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(KeyName(key->over), "KP1");
  EXPECT_EQ(KeyName(key->under), "AE02");
  EXPECT_EQ(row->numKeys, 1);
  EXPECT_EQ(SrvXkbAddGeomOverlay(section, 30, 2), overlay);
  EXPECT_EQ(overlay->numRows, 1);
  EXPECT_EQ(overlay->szRows, 3);  // one row held, two more
}

TEST(XkbGeomAdd, SectionsMovingKeepTheirOverlaysPointingAtThem) {
  GeometryPtr g = NewGeometry();
  XkbGeomSection* first = SectionWithKeys(g.get(), 1, {"AE01"});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(SrvXkbAddGeomOverlay(first, 2, 0), nullptr);
  for (XkbAtom name = 10; name < 20; name++) ASSERT_NE(SrvXkbAddGeomSection(g.get(), name, 0, 0, 0), nullptr);
  EXPECT_EQ(g->sections[0].overlays[0].sectionUnder, &g->sections[0]);
  // Found by name: its arrays grow as asked.
  XkbGeomSection* found = SrvXkbAddGeomSection(g.get(), 1, 3, 2, 4);
  ASSERT_EQ(found, &g->sections[0]);
  EXPECT_EQ(found->szRows, 4);  // one row held, three more
  EXPECT_EQ(found->szDoodads, 2);
  EXPECT_EQ(found->szOverlays, 5);
}

TEST(XkbGeomAdd, DoodadsOfASectionAreItsOwn) {
  GeometryPtr g = NewGeometry();
  XkbGeomDoodad* top = SrvXkbAddGeomDoodad(g.get(), nullptr, 40);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->name, 40u);
  EXPECT_EQ(SrvXkbAddGeomDoodad(g.get(), nullptr, 40), top);
  XkbGeomSection* section = SrvXkbAddGeomSection(g.get(), 5, 0, 0, 0);
  ASSERT_NE(section, nullptr);
  XkbGeomDoodad* own = SrvXkbAddGeomDoodad(g.get(), section, 40);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, &section->doodads[0]);
  EXPECT_EQ(section->numDoodads, 1);
  EXPECT_EQ(g->numDoodads, 1);
}

// ---- Removal ----------------------------------------------------------------------------

TEST(XkbGeomFree, RemovingEntriesMovesTheRestDown) {
  GeometryPtr g = NewGeometry();
  for (XkbAtom name = 1; name <= 4; name++) ASSERT_NE(SectionWithKeys(g.get(), name, {"K"}), nullptr);
  SrvXkbFreeGeomSections(g.get(), 1, 2, false);
  ASSERT_EQ(g->numSections, 2);
  EXPECT_EQ(g->sections[0].name, 1u);
  EXPECT_EQ(g->sections[1].name, 4u);
  EXPECT_EQ(g->sections[1].numRows, 1);
  EXPECT_EQ(g->sections[2].rows, nullptr);  // vacated entries are cleared

  struct Case {
    int first, count;
    int left;
  } cases[] = {
      {5, 1, 4}, {-1, 1, 4}, {0, 0, 4}, {1, -2, 4},  // nothing happens
      {2, 10, 2},                                    // cut to the entries present
      {3, 1, 3},                                     // the last one
      {0, 4, 0},
  };
  for (const Case& c : cases) {
    GeometryPtr p = NewGeometry();
    for (const char* name : {"a", "b", "c", "d"}) ASSERT_NE(SrvXkbAddGeomProperty(p.get(), name, "v"), nullptr);
    SrvXkbFreeGeomProperties(p.get(), c.first, c.count, false);
    EXPECT_EQ(p->numProperties, c.left) << c.first << "," << c.count;
    EXPECT_EQ(p->szProperties, 4);
  }
}

TEST(XkbGeomFree, ColoursKeepTheirBaseAndLabel) {
  GeometryPtr g = NewGeometry();
  for (const char* spec : {"a", "b", "c", "d"}) ASSERT_NE(SrvXkbAddGeomColor(g.get(), spec, 0), nullptr);
  g->baseColor = &g->colors[3];
  g->labelColor = &g->colors[1];
  SrvXkbFreeGeomColors(g.get(), 1, 1, false);
  EXPECT_EQ(g->labelColor, nullptr);
  ASSERT_EQ(g->baseColor, &g->colors[2]);
  EXPECT_STREQ(g->baseColor->spec, "d");
  SrvXkbFreeGeometry(g.get(), XkbGeomColorsMask, false);
  EXPECT_EQ(g->colors, nullptr);
  EXPECT_EQ(g->baseColor, nullptr);
  EXPECT_EQ(g->numColors, 0);
}

// ---- Building under allocation failures ---------------------------------------------------

// Builds one of everything; false when an addition fails.
bool BuildEverything(XkbKeymapGeometry* g) {
  if (!SrvXkbAddGeomProperty(g, "p", "v") || !SrvXkbAddGeomColor(g, "white", 0)) return false;
  XkbGeomShape* shape = SrvXkbAddGeomShape(g, 3, 1);
  XkbGeomOutline* outline = shape ? SrvXkbAddGeomOutline(shape, 2) : nullptr;
  if (!outline || SrvXkbAllocGeomPoints(outline, 3) != Success) return false;
  XkbGeomSection* section = SrvXkbAddGeomSection(g, 4, 1, 1, 1);
  XkbGeomRow* row = section ? SrvXkbAddGeomRow(section, 1) : nullptr;
  XkbGeomKey* key = row ? SrvXkbAddGeomKey(row) : nullptr;
  if (!key) return false;
  std::memcpy(key->name, "AE01", 4);
  XkbGeomOverlay* overlay = SrvXkbAddGeomOverlay(section, 5, 1);
  XkbGeomOverlayRow* overlayRow = overlay ? SrvXkbAddGeomOverlayRow(overlay, 0, 1) : nullptr;
  if (!overlayRow || !SrvXkbAddGeomOverlayKey(overlay, overlayRow, "KP1", "AE01")) return false;
  XkbGeomDoodad* text = SrvXkbAddGeomDoodad(g, section, 6);
  if (!text) return false;
  text->type = XkbTextDoodad;
  text->text.text = Xstrdup("label");
  text->text.font = Xstrdup("font");
  XkbGeomDoodad* logo = SrvXkbAddGeomDoodad(g, nullptr, 7);
  if (!logo) return false;
  logo->type = XkbLogoDoodad;
  logo->logo.logoName = Xstrdup("logo");
  return SrvXkbAddGeomKeyAlias(g, "ALIA", "AE01") != nullptr;
}

// Every counted entry lies inside its array.
template <typename T>
bool Counted(const T* array, int num, int size) {
  return num <= size && (num == 0 || array != nullptr);
}
bool Consistent(const XkbKeymapGeometry* g) {
  bool ok = Counted(g->properties, g->numProperties, g->szProperties) &&
            Counted(g->colors, g->numColors, g->szColors) && Counted(g->shapes, g->numShapes, g->szShapes) &&
            Counted(g->sections, g->numSections, g->szSections) &&
            Counted(g->doodads, g->numDoodads, g->szDoodads) &&
            Counted(g->keyAliases, g->numKeyAliases, g->szKeyAliases);
  for (int i = 0; ok && i < g->numProperties; i++) ok = g->properties[i].name && g->properties[i].value;
  for (int i = 0; ok && i < g->numColors; i++) ok = g->colors[i].spec != nullptr;
  for (int i = 0; ok && i < g->numShapes; i++) {
    const XkbGeomShape& s = g->shapes[i];
    ok = Counted(s.outlines, s.numOutlines, s.szOutlines);
    for (int o = 0; ok && o < s.numOutlines; o++)
      ok = Counted(s.outlines[o].points, s.outlines[o].numPoints, s.outlines[o].szPoints);
  }
  for (int i = 0; ok && i < g->numSections; i++) {
    const XkbGeomSection& s = g->sections[i];
    ok = Counted(s.rows, s.numRows, s.szRows) && Counted(s.doodads, s.numDoodads, s.szDoodads) &&
         Counted(s.overlays, s.numOverlays, s.szOverlays);
    for (int r = 0; ok && r < s.numRows; r++) ok = Counted(s.rows[r].keys, s.rows[r].numKeys, s.rows[r].szKeys);
    for (int o = 0; ok && o < s.numOverlays; o++) {
      const XkbGeomOverlay& overlay = s.overlays[o];
      ok = overlay.sectionUnder == &s && Counted(overlay.rows, overlay.numRows, overlay.szRows);
      for (int r = 0; ok && r < overlay.numRows; r++)
        ok = Counted(overlay.rows[r].keys, overlay.rows[r].numKeys, overlay.rows[r].szKeys);
    }
  }
  return ok;
}

TEST(XkbGeomFailures, EveryFailingAllocationLeavesAConsistentGeometry) {
  int failures = 0;
  for (int n = 0;; n++) {
    GeometryPtr g = NewGeometry();
    ASSERT_NE(g, nullptr);
    bool built;
    int made;
    {
      FailAllocation fail(n);
      built = BuildEverything(g.get());
      made = allocationsSeen;
    }
    EXPECT_TRUE(Consistent(g.get())) << "failing allocation " << n;
    if (built && made <= n) break;  // every allocation passed
    failures++;
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace hwtest
