// The glyph store: glyph sets sharing glyphs of equal contents through one
// table per depth class, reference counts, the size rows and when tables
// move between them, deleted entries reused, and a model test of random
// adds, deletes and set frees against a plain map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "render/glyph.h"
#include "os/os.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

constexpr int kClass32 = 4;  // depth class of depth 32

class Glyphs : public ScreenFixture {
 protected:
  void TearDown() override {
    for (GlyphSetPtr s : sets_) FreeGlyphSet(s, 0);
    ScreenFixture::TearDown();
  }
  GlyphSetPtr NewSet(int fdepth = kClass32) {
    GlyphSetPtr s = AllocateGlyphSet(fdepth, nullptr);
    EXPECT_NE(s, nullptr);
    sets_.push_back(s);
    return s;
  }
  void Free(GlyphSetPtr s) {
    sets_.erase(std::find(sets_.begin(), sets_.end(), s));
    FreeGlyphSet(s, 0);
  }
  // A 2 x 1 depth-32 glyph whose two pixels are the given words.
  static GlyphPtr Make(uint32_t first, uint32_t second, int16_t xOff = 2) {
    const xGlyphInfo info{2, 1, 0, 0, xOff, 0};
    GlyphPtr g = AllocateGlyph(&info, kClass32);
    std::memcpy(g->Image(), &first, 4);
    std::memcpy(g->Image() + 4, &second, 4);
    return g;
  }
  static bool Add(GlyphSetPtr s, GlyphPtr g, uint32_t id) { return ResizeGlyphSet(s, 1) && AddGlyph(s, g, id); }
  static GlyphHashRec& Store() { return globalGlyphs[kClass32]; }

  std::vector<GlyphSetPtr> sets_;
};

TEST_F(Glyphs, EqualContentsAreSharedBetweenSets) {
  GlyphSetPtr a = NewSet();
  GlyphSetPtr b = NewSet();
  ASSERT_TRUE(Add(a, Make(1, 2), 10));
  ASSERT_TRUE(Add(b, Make(1, 2), 20));
  GlyphPtr g = FindGlyph(a, 10);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(FindGlyph(b, 20), g);
  EXPECT_EQ(g->refcnt, 2u);
  EXPECT_EQ(Store().tableEntries, 1u);
  Free(a);
  EXPECT_EQ(FindGlyph(b, 20), g);
  EXPECT_EQ(g->refcnt, 1u);
  uint32_t second = 0;
  std::memcpy(&second, g->Image() + 4, 4);
  EXPECT_EQ(second, 2u);
}

TEST_F(Glyphs, ReplacingAnIdKeepsTheCount) {
  GlyphSetPtr s = NewSet();
  ASSERT_TRUE(Add(s, Make(1, 2), 7));
  ASSERT_TRUE(Add(s, Make(3, 4), 7));
  EXPECT_EQ(s->hash.tableEntries, 1u);
  EXPECT_EQ(Store().tableEntries, 1u);  // the first glyph went with its last holder
  uint32_t first = 0;
  std::memcpy(&first, FindGlyph(s, 7)->Image(), 4);
  EXPECT_EQ(first, 3u);
}

// The same contents under the same id: the store's glyph is kept, held
// once, and the new copy is dropped (not the old glyph freed under the
// entry that holds it).
TEST_F(Glyphs, ReAddingTheSameContentsUnderTheSameId) {
  GlyphSetPtr s = NewSet();
  ASSERT_TRUE(Add(s, Make(5, 6), 1));
  GlyphPtr kept = FindGlyph(s, 1);
  ASSERT_TRUE(Add(s, Make(5, 6), 1));
  EXPECT_EQ(FindGlyph(s, 1), kept);
  EXPECT_EQ(kept->refcnt, 1u);
  EXPECT_EQ(s->hash.tableEntries, 1u);
  EXPECT_EQ(Store().tableEntries, 1u);
  // And the very glyph the set already holds, added again.
  ASSERT_TRUE(Add(s, kept, 1));
  EXPECT_EQ(kept->refcnt, 1u);
}

TEST_F(Glyphs, EqualSignatureDifferentContentsAreBothKept) {
  GlyphSetPtr s = NewSet();
  GlyphPtr a = Make(0x11, 0x22);
  GlyphPtr b = Make(0x22, 0x11);
  ASSERT_EQ(HashGlyph(a), HashGlyph(b));
  ASSERT_TRUE(Add(s, a, 1));
  ASSERT_TRUE(Add(s, b, 2));
  EXPECT_NE(FindGlyph(s, 1), FindGlyph(s, 2));
  EXPECT_EQ(Store().tableEntries, 2u);
  EXPECT_TRUE(DeleteGlyph(s, 1));
  EXPECT_EQ(FindGlyph(s, 2), b);
  EXPECT_EQ(Store().tableEntries, 1u);
  EXPECT_FALSE(DeleteGlyph(s, 1));
}

TEST_F(Glyphs, RowsGrowPastTheirEntriesAndTheLastSetTakesTheStore) {
  EXPECT_EQ(FindGlyphHashSet(32)->size, 43u);
  EXPECT_EQ(FindGlyphHashSet(33)->size, 73u);
  EXPECT_EQ(FindGlyphHashSet(536870912)->size, 590559793u);
  EXPECT_EQ(FindGlyphHashSet(536870913), nullptr);
  GlyphSetPtr s = NewSet();
  EXPECT_EQ(s->hash.hashSet->size, 43u);
  for (uint32_t id = 0; id < 32; id++) ASSERT_TRUE(Add(s, Make(id, 0), id));
  EXPECT_EQ(s->hash.hashSet->size, 43u);
  EXPECT_EQ(Store().hashSet->size, 43u);
  ASSERT_TRUE(Add(s, Make(32, 0), 32));
  EXPECT_EQ(s->hash.hashSet->size, 73u);
  EXPECT_EQ(Store().hashSet->size, 73u);
  for (uint32_t id = 0; id <= 32; id++) ASSERT_NE(FindGlyph(s, id), nullptr) << id;
  // Beyond the largest row a table cannot grow.
  EXPECT_FALSE(ResizeGlyphSet(s, 536870912));
  Free(s);
  EXPECT_EQ(Store().hashSet, nullptr);
  EXPECT_EQ(Store().table, nullptr);
}

TEST_F(Glyphs, DeletedEntriesAreReused) {
  GlyphSetPtr s = NewSet();
  // 0, 43 and 86 all start their probe at entry 0 of a 43-entry table.
  ASSERT_TRUE(Add(s, Make(1, 0), 0));
  ASSERT_TRUE(Add(s, Make(2, 0), 43));
  ASSERT_EQ(s->hash.table[0].signature, 0u);
  ASSERT_TRUE(DeleteGlyph(s, 0));
  EXPECT_EQ(s->hash.table[0].glyph, DeletedGlyph);
  EXPECT_EQ(FindGlyphRef(&s->hash, 86, false, nullptr), &s->hash.table[0]);
  ASSERT_TRUE(Add(s, Make(3, 0), 86));
  EXPECT_EQ(s->hash.table[0].signature, 86u);
  EXPECT_NE(FindGlyph(s, 43), nullptr);
}

// A table with no empty entry and no match: the search ends after one
// visit of every entry instead of going round for ever.
TEST(GlyphTable, ProbeEndsOnAFullTable) {
  std::vector<GlyphRefRec> table(glyphHashSets[0].size);
  GlyphRec dummy{};
  for (uint32_t i = 0; i < table.size(); i++) table[i] = {i, &dummy};
  GlyphHashRec full{table.data(), &glyphHashSets[0], static_cast<uint32_t>(table.size())};
  EXPECT_EQ(FindGlyphRef(&full, 1000, false, nullptr), nullptr);
  EXPECT_EQ(FindGlyphRef(&full, 5, false, nullptr), &table[5]);
  // All live but one deleted: that entry is where a new one goes.
  table[17].glyph = DeletedGlyph;
  EXPECT_EQ(FindGlyphRef(&full, 1000, false, nullptr), &table[17]);
}

// Deleted entries in a table: how many, and how many entries are empty.
struct Occupancy {
  uint32_t deleted = 0, empty = 0;
};
Occupancy Count(const GlyphHashRec& hash) {
  Occupancy o;
  for (uint32_t i = 0; i < hash.hashSet->size; i++) {
    o.deleted += hash.table[i].glyph == DeletedGlyph;
    o.empty += hash.table[i].glyph == nullptr;
  }
  return o;
}

// A client that keeps a window of live glyphs while it adds new ids and
// contents and deletes old ones, for thousands of cycles: every look-up
// stays right, and neither the set's table nor the shared store fills up
// with deleted entries (a look-up of an absent id walks past every one on
// its path) or leaves its row.
TEST_F(Glyphs, AddDeleteCyclesKeepTablesBounded) {
  constexpr uint32_t kWindow = 20, kCycles = 4000;
  GlyphSetPtr s = NewSet();
  for (uint32_t i = 0; i < kCycles; i++) {
    ASSERT_TRUE(Add(s, Make(i, ~i), i * 7919));
    if (i >= kWindow) {
      ASSERT_TRUE(DeleteGlyph(s, (i - kWindow) * 7919));
    }
    for (uint32_t k = i >= kWindow ? i - kWindow + 1 : 0; k <= i; k++) {
      GlyphPtr g = FindGlyph(s, k * 7919);
      ASSERT_NE(g, nullptr) << "cycle " << i << " id " << k;
      ASSERT_EQ(std::memcmp(g->Image(), &k, 4), 0);
    }
    if (i >= kWindow) {
      ASSERT_EQ(FindGlyph(s, (i - kWindow) * 7919), nullptr);
    }
    for (const GlyphHashRec* hash : {&s->hash, &Store()}) {
      SCOPED_TRACE(hash == &Store() ? "shared store" : "set");
      ASSERT_EQ(hash->hashSet, &glyphHashSets[0]);
      const Occupancy o = Count(*hash);
      ASSERT_LE(o.deleted, hash->hashSet->size / 4) << "cycle " << i;
      ASSERT_GE(o.empty, hash->hashSet->size - hash->hashSet->entries) << "cycle " << i;
    }
  }
}

// Without memory to rebuild a table, its deleted entries stay and every
// look-up is still right; the next deletion with memory drops them.
bool RefuseAll(long) { return true; }

TEST_F(Glyphs, DeletedEntriesStayWhenATableCannotBeRebuilt) {
  GlyphSetPtr s = NewSet();
  constexpr uint32_t kAdded = 30, kDeleted = 20;
  for (uint32_t id = 0; id < kAdded; id++) ASSERT_TRUE(Add(s, Make(id, 0), id));
  SetAllocFailHookForTesting(RefuseAll);
  for (uint32_t id = 0; id < kDeleted; id++) ASSERT_TRUE(DeleteGlyph(s, id));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(Count(s->hash).deleted, kDeleted);
  EXPECT_EQ(s->hash.tableEntries, kAdded - kDeleted);
  for (uint32_t id = 0; id < kAdded; id++) {
    GlyphPtr g = FindGlyph(s, id);
    ASSERT_EQ(g != nullptr, id >= kDeleted) << id;
    if (g) {
      EXPECT_EQ(std::memcmp(g->Image(), &id, 4), 0);
    }
  }
  ASSERT_TRUE(DeleteGlyph(s, kDeleted));
  EXPECT_EQ(Count(s->hash).deleted, 0u);
  EXPECT_EQ(FindGlyph(s, kDeleted + 1)->refcnt, 1u);
}

// Image sizes past 32 bits are worked out (rows padded as the screen pads
// them) and asked for whole.
long largestAsked;
bool RecordAndRefuse(long size) {
  if (size > largestAsked) largestAsked = size;
  return size > (1l << 30);
}

TEST_F(Glyphs, LargeImagesAreNotWrapped) {
  const xGlyphInfo info{65535, 65535, 0, 0, 0, 0};
  const size_t bytes = size_t{65535} * 65535 * 4;
  EXPECT_EQ(GlyphImageBytes(info, kClass32), bytes);
  EXPECT_EQ(GlyphImageBytes(info, 0), size_t{65535} * 8192);
  largestAsked = 0;
  SetAllocFailHookForTesting(RecordAndRefuse);
  GlyphPtr g = AllocateGlyph(&info, kClass32);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(g, nullptr);
  EXPECT_GE(static_cast<size_t>(largestAsked), bytes);
}

TEST_F(Glyphs, SetPrivatesGrow) {
  const int index = AllocateGlyphSetPrivateIndex();
  GlyphSetPtr s = NewSet();
  EXPECT_EQ(s->maxPrivate, index);
  int value = 0;
  ASSERT_TRUE(_GlyphSetSetNewPrivate(s, index + 3, &value));
  EXPECT_EQ(GlyphSetGetPrivate(s, index + 3), &value);
  EXPECT_EQ(GlyphSetGetPrivate(s, index + 1), nullptr);
  EXPECT_EQ(GlyphSetGetPrivate(s, index + 9), nullptr);
  ResetGlyphSetPrivateIndex();
}

// Random adds, deletes and set frees, checked after every step against a
// model: which contents each id of each set holds, how many holders each
// contents has, and how many distinct contents the store keeps.
TEST_F(Glyphs, ModelTest) {
  std::mt19937 rng(7);
  using Contents = std::pair<uint32_t, uint32_t>;
  std::vector<GlyphSetPtr> sets;
  std::vector<std::map<uint32_t, Contents>> model;
  for (int i = 0; i < 3; i++) {
    sets.push_back(NewSet());
    model.emplace_back();
  }
  for (int step = 0; step < 3000; step++) {
    const int which = static_cast<int>(rng() % sets.size());
    GlyphSetPtr s = sets[which];
    const uint32_t id = rng() % 200;
    switch (rng() % 10) {
      case 0:  // free the set and start a new one
        if (rng() % 4 == 0) {
          Free(s);
          sets[which] = NewSet();
          model[which].clear();
        }
        break;
      case 1:
      case 2:
      case 3: {
        EXPECT_EQ(DeleteGlyph(s, id), model[which].erase(id) == 1);
        break;
      }
      default: {
        // Few distinct contents, with equal-signature pairs among them.
        const uint32_t a = rng() % 8, b = rng() % 8;
        ASSERT_TRUE(Add(s, Make(a, b), id));
        model[which][id] = {a, b};
        break;
      }
    }
    // Check.
    std::map<Contents, uint32_t> holders;
    for (size_t k = 0; k < sets.size(); k++) {
      ASSERT_EQ(sets[k]->hash.tableEntries, model[k].size());
      for (const auto& [gid, contents] : model[k]) {
        GlyphPtr g = FindGlyph(sets[k], gid);
        ASSERT_NE(g, nullptr);
        uint32_t words[2];
        std::memcpy(words, g->Image(), 8);
        ASSERT_EQ(Contents(words[0], words[1]), contents);
        holders[contents]++;
      }
    }
    ASSERT_EQ(Store().tableEntries, holders.size());
    for (const auto& [contents, count] : holders) {
      GlyphPtr probe = Make(contents.first, contents.second);
      GlyphRefPtr gr = FindGlyphRef(&Store(), HashGlyph(probe), true, probe);
      Xfree(probe);
      ASSERT_NE(gr, nullptr);
      ASSERT_NE(gr->glyph, nullptr);
      ASSERT_NE(gr->glyph, DeletedGlyph);
      ASSERT_EQ(gr->glyph->refcnt, count);
    }
  }
}

}  // namespace
}  // namespace hwtest
