// Glyphs and glyph sets: open-addressed tables (a set's, keyed by glyph
// id; the shared store of each depth class, keyed by the glyph's contents),
// their size rows and growth, and the reference counts that tie glyphs to
// the set entries holding them.
#include <cstring>

#include "render/glyph.h"
#include "os/os.h"

const int glyphDepths[GlyphFormatNum] = {1, 4, 8, 16, 32};

// Table lengths are primes, and so are the step moduli two below them: a
// probe sequence with any step visits every entry.
const GlyphHashSetRec glyphHashSets[NGlyphHashSets] = {
    {32, 43, 41},
    {64, 73, 71},
    {128, 151, 149},
    {256, 283, 281},
    {512, 571, 569},
    {1024, 1153, 1151},
    {2048, 2269, 2267},
    {4096, 4519, 4517},
    {8192, 9013, 9011},
    {16384, 18043, 18041},
    {32768, 36109, 36107},
    {65536, 72091, 72089},
    {131072, 144409, 144407},
    {262144, 288361, 288359},
    {524288, 576883, 576881},
    {1048576, 1153459, 1153457},
    {2097152, 2307163, 2307161},
    {4194304, 4613893, 4613891},
    {8388608, 9227641, 9227639},
    {16777216, 18455029, 18455027},
    {33554432, 36911011, 36911009},
    {67108864, 73819861, 73819859},
    {134217728, 147639589, 147639587},
    {268435456, 295279081, 295279079},
    {536870912, 590559793, 590559791},
};

GlyphHashRec globalGlyphs[GlyphFormatNum];

namespace {

int glyphSetPrivateCount;

bool Live(const GlyphRec* glyph) { return glyph && glyph != DeletedGlyph; }

uint32_t XorWords(const void* data, size_t bytes, uint32_t hash) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (; bytes >= 4; bytes -= 4, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    hash ^= word;
  }
  if (bytes) {
    uint32_t word = 0;
    std::memcpy(&word, p, bytes);
    hash ^= word;
  }
  return hash;
}

bool SameContents(const GlyphRec* a, const GlyphRec* b) {
  return a->size == b->size && std::memcmp(&a->info, &b->info, sizeof(xGlyphInfo)) == 0 &&
         std::memcmp(a->Image(), b->Image(), a->ImageBytes()) == 0;
}

// Stores a glyph in the entry a search gave for its signature.
void Occupy(GlyphHashPtr hash, GlyphRefPtr gr, uint32_t signature, GlyphPtr glyph) {
  if (gr->glyph == DeletedGlyph) hash->tableDeleted--;
  if (!Live(gr->glyph)) hash->tableEntries++;
  gr->signature = signature;
  gr->glyph = glyph;
}

// A table of the row holding the live entries only; false when memory runs
// out (the hash is as it was).
bool RebuildGlyphHash(GlyphHashPtr hash, GlyphHashSetPtr hashSet, bool global) {
  GlyphHashRec rebuilt{};
  if (!AllocateGlyphHash(&rebuilt, hashSet)) return false;
  if (hash->table) {
    for (uint32_t i = 0; i < hash->hashSet->size; i++) {
      const GlyphRefRec& old = hash->table[i];
      if (!Live(old.glyph)) continue;
      Occupy(&rebuilt, FindGlyphRef(&rebuilt, old.signature, global, old.glyph), old.signature, old.glyph);
    }
    Xfree(hash->table);
  }
  *hash = rebuilt;
  return true;
}

// Marks a live entry deleted. A deleted entry does not end a search, so a
// look-up of an id that is not there walks past all those on its path:
// once they pass a quarter of the table, the table is rebuilt on its row
// without them (without memory for that they stay; searches stay right).
void Vacate(GlyphHashPtr hash, GlyphRefPtr gr, bool global) {
  gr->glyph = DeletedGlyph;
  hash->tableEntries--;
  if (++hash->tableDeleted > hash->hashSet->size / 4) RebuildGlyphHash(hash, hash->hashSet, global);
}

}  // namespace

int GlyphDepthClass(int depth) {
  for (int i = 0; i < GlyphFormatNum; i++)
    if (glyphDepths[i] == depth) return i;
  return -1;
}

size_t GlyphImageBytes(const xGlyphInfo& info, int fdepth) {
  return static_cast<size_t>(PixmapBytePad(info.width, glyphDepths[fdepth])) * info.height;
}

GlyphPtr AllocateGlyph(const xGlyphInfo* info, int fdepth) {
  const size_t image = GlyphImageBytes(*info, fdepth);
  auto* glyph = static_cast<GlyphPtr>(Xalloc(static_cast<long>(sizeof(GlyphRec) + image)));
  if (!glyph) return nullptr;
  glyph->refcnt = 0;
  glyph->size = sizeof(xGlyphInfo) + image;
  glyph->info = *info;
  return glyph;
}

uint32_t HashGlyph(const GlyphRec* glyph) {
  return XorWords(glyph->Image(), glyph->ImageBytes(), XorWords(&glyph->info, sizeof(xGlyphInfo), 0));
}

GlyphHashSetPtr FindGlyphHashSet(uint32_t entries) {
  for (const GlyphHashSetRec& row : glyphHashSets)
    if (row.entries >= entries) return &row;
  return nullptr;
}

bool AllocateGlyphHash(GlyphHashPtr hash, GlyphHashSetPtr hashSet) {
  auto* table = static_cast<GlyphRefPtr>(Xcalloc(XallocArraySize(hashSet->size, sizeof(GlyphRefRec))));
  if (!table) return false;
  hash->table = table;
  hash->hashSet = hashSet;
  hash->tableEntries = 0;
  return true;
}

GlyphRefPtr FindGlyphRef(GlyphHashPtr hash, uint32_t signature, bool match, const GlyphRec* compare) {
  const uint32_t size = hash->hashSet->size;
  uint32_t elt = signature % size;
  uint32_t step = 0;
  GlyphRefPtr deleted = nullptr;
  // At most one visit per entry: a table with neither the glyph nor an
  // empty entry (every entry live or deleted) ends the search too.
  for (uint32_t probes = 0; probes < size; probes++) {
    GlyphRefPtr gr = &hash->table[elt];
    GlyphPtr glyph = gr->glyph;
    if (!glyph) return deleted ? deleted : gr;
    if (glyph == DeletedGlyph) {
      if (!deleted)
        deleted = gr;
      else if (gr == deleted)
        break;
    } else if (gr->signature == signature && (!match || SameContents(glyph, compare))) {
      return gr;
    }
    if (!step) {
      step = signature % hash->hashSet->rehash;
      if (!step) step = 1;
    }
    elt += step;
    if (elt >= size) elt -= size;
  }
  return deleted;
}

bool ResizeGlyphHash(GlyphHashPtr hash, uint32_t change, bool global) {
  const uint64_t wanted = uint64_t{hash->tableEntries} + change;
  if (wanted > glyphHashSets[NGlyphHashSets - 1].entries) return false;
  GlyphHashSetPtr hashSet = FindGlyphHashSet(static_cast<uint32_t>(wanted));
  if (hashSet != hash->hashSet) return RebuildGlyphHash(hash, hashSet, global);
  // The row fits. Deleted entries that would fill the room it leaves
  // empty are dropped; without memory for that the new entries take
  // deleted ones, so there is room all the same.
  if (wanted + hash->tableDeleted > hashSet->entries) RebuildGlyphHash(hash, hashSet, global);
  return true;
}

bool ResizeGlyphSet(GlyphSetPtr set, uint32_t change) {
  return ResizeGlyphHash(&set->hash, change, false) && ResizeGlyphHash(&globalGlyphs[set->fdepth], change, true);
}

bool AddGlyph(GlyphSetPtr set, GlyphPtr glyph, uint32_t id) {
  GlyphHashPtr store = &globalGlyphs[set->fdepth];
  const uint32_t signature = HashGlyph(glyph);
  GlyphRefPtr gr = FindGlyphRef(store, signature, true, glyph);
  if (gr && Live(gr->glyph)) {
    if (gr->glyph != glyph) {
      if (!glyph->refcnt) Xfree(glyph);
      glyph = gr->glyph;
    }
  } else if (gr) {
    Occupy(store, gr, signature, glyph);
  } else {
    // No room: the caller did not make any (ResizeGlyphSet).
    if (!glyph->refcnt) Xfree(glyph);
    return false;
  }
  gr = FindGlyphRef(&set->hash, id, false, nullptr);
  // Held before the old glyph under the id is let go: they may be one glyph.
  glyph->refcnt++;
  if (!gr) {
    FreeGlyph(glyph, set->fdepth);
    return false;
  }
  GlyphPtr old = gr->glyph;
  Occupy(&set->hash, gr, id, glyph);
  if (Live(old)) FreeGlyph(old, set->fdepth);
  return true;
}

GlyphPtr FindGlyph(GlyphSetPtr set, uint32_t id) {
  GlyphRefPtr gr = FindGlyphRef(&set->hash, id, false, nullptr);
  return gr && Live(gr->glyph) ? gr->glyph : nullptr;
}

bool DeleteGlyph(GlyphSetPtr set, uint32_t id) {
  GlyphRefPtr gr = FindGlyphRef(&set->hash, id, false, nullptr);
  if (!gr || !Live(gr->glyph)) return false;
  GlyphPtr glyph = gr->glyph;
  Vacate(&set->hash, gr, false);
  FreeGlyph(glyph, set->fdepth);
  return true;
}

void FreeGlyph(GlyphPtr glyph, int fdepth) {
  if (--glyph->refcnt) return;
  GlyphHashPtr store = &globalGlyphs[fdepth];
  if (store->table) {
    GlyphRefPtr gr = FindGlyphRef(store, HashGlyph(glyph), true, glyph);
    if (gr && gr->glyph == glyph) {
      gr->signature = 0;
      Vacate(store, gr, true);
    }
  }
  Xfree(glyph);
}

// ---- Glyph sets -------------------------------------------------------------------------

GlyphSetPtr AllocateGlyphSet(int fdepth, PictFormatPtr format) {
  GlyphHashPtr store = &globalGlyphs[fdepth];
  if (!store->hashSet && !AllocateGlyphHash(store, &glyphHashSets[0])) return nullptr;
  const long size = static_cast<long>(sizeof(GlyphSetRec) + glyphSetPrivateCount * sizeof(DevUnion));
  auto* set = static_cast<GlyphSetPtr>(Xcalloc(size));
  if (!set) return nullptr;
  set->maxPrivate = glyphSetPrivateCount - 1;
  set->devPrivates = glyphSetPrivateCount ? reinterpret_cast<DevUnion*>(set + 1) : nullptr;
  if (!AllocateGlyphHash(&set->hash, &glyphHashSets[0])) {
    Xfree(set);
    return nullptr;
  }
  set->refcnt = 1;
  set->fdepth = fdepth;
  set->format = format;
  return set;
}

int FreeGlyphSet(void* value, XID) {
  auto* set = static_cast<GlyphSetPtr>(value);
  if (--set->refcnt) return Success;
  for (uint32_t i = 0; i < set->hash.hashSet->size; i++)
    if (Live(set->hash.table[i].glyph)) FreeGlyph(set->hash.table[i].glyph, set->fdepth);
  GlyphHashPtr store = &globalGlyphs[set->fdepth];
  if (!store->tableEntries) {
    Xfree(store->table);
    *store = GlyphHashRec{};
  } else {
    ResizeGlyphHash(store, 0, true);
  }
  Xfree(set->hash.table);
  if (set->devPrivates != reinterpret_cast<DevUnion*>(set + 1)) Xfree(set->devPrivates);
  Xfree(set);
  return Success;
}

int AllocateGlyphSetPrivateIndex() { return glyphSetPrivateCount++; }

void ResetGlyphSetPrivateIndex() { glyphSetPrivateCount = 0; }

bool _GlyphSetSetNewPrivate(GlyphSetPtr set, int index, void* value) {
  if (index < 0) return false;
  if (index > set->maxPrivate) {
    const bool inRecord = set->devPrivates == reinterpret_cast<DevUnion*>(set + 1);
    auto* slots = static_cast<DevUnion*>(
        Xrealloc(inRecord ? nullptr : set->devPrivates, XallocArraySize(index + 1, sizeof(DevUnion))));
    if (!slots) return false;
    if (inRecord) std::memcpy(slots, set->devPrivates, static_cast<size_t>(set->maxPrivate + 1) * sizeof(DevUnion));
    for (int i = set->maxPrivate + 1; i <= index; i++) slots[i].ptr = nullptr;
    set->devPrivates = slots;
    set->maxPrivate = index;
  }
  set->devPrivates[index].ptr = value;
  return true;
}

bool GlyphInit(ScreenPtr) { return true; }
