// The back end's hash tables: growth through the primes (the 59th entry of
// a new table makes 53 buckets and every entry is still found), insert and
// replace on an existing key (which key is kept, which destroyed, and never
// the one the table still holds), removal, and tables with hash and compare
// procedures of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "programs/Xserver/hw/darwin/quartz/xpr/x-hash.h"

namespace {

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(const void* p) { return reinterpret_cast<intptr_t>(p); }

// What the destroy procedures were given, in order.
std::vector<std::string> destroyed;
void DestroyKey(void* key) { destroyed.push_back("key " + std::to_string(V(key))); }
void DestroyValue(void* value) { destroyed.push_back("value " + std::to_string(V(value))); }

class XHash : public testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    table_ = x_hash_table_new(nullptr, nullptr, DestroyKey, DestroyValue);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override { x_hash_table_free(table_); }
  unsigned Buckets() const { return x_hash_bucket_sizes[table_->bucket_index]; }

  XHashTable* table_ = nullptr;
};

TEST_F(XHash, GrowsThroughThePrimesAndFindsEveryEntry) {
  struct Step {
    unsigned entries, buckets;
  };
  const Step steps[] = {{1, 29}, {58, 29}, {59, 53}, {106, 53}, {107, 97}, {1000, 769}, {1539, 1543}};
  unsigned added = 0;
  for (const Step& s : steps) {
    for (; added < s.entries; added++) x_hash_table_insert(table_, P(added * 7 + 1), P(added + 1000));
    EXPECT_EQ(x_hash_table_size(table_), s.entries);
    EXPECT_EQ(Buckets(), s.buckets) << s.entries << " entries";
    for (unsigned i = 0; i < added; i++) {
      void* stored = nullptr;
      ASSERT_EQ(V(x_hash_table_lookup(table_, P(i * 7 + 1), &stored)), static_cast<intptr_t>(i + 1000));
      ASSERT_EQ(V(stored), static_cast<intptr_t>(i * 7 + 1));
    }
  }
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(XHash, LookupOfAnAbsentKeyGivesNothing) {
  x_hash_table_insert(table_, P(5), P(50));
  void* stored = P(1);
  EXPECT_EQ(x_hash_table_lookup(table_, P(34), &stored), nullptr) << "same bucket (34 mod 29 = 5), other key";
  EXPECT_EQ(stored, nullptr);
  EXPECT_EQ(x_hash_table_lookup(table_, P(6), nullptr), nullptr);
}

// Keys that compare equal but are different pointers: strings.
unsigned HashString(const void* key) {
  unsigned h = 0;
  for (const char* c = static_cast<const char*>(key); *c; c++) h = h * 31 + static_cast<unsigned char>(*c);
  return h;
}
int CompareString(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
std::vector<const void*> destroyedKeys;
void RecordKey(void* key) { destroyedKeys.push_back(key); }

TEST_F(XHash, InsertKeepsTheStoredKeyAndReplaceTakesTheNewOne) {
  struct Case {
    const char* name;
    void (*store)(XHashTable*, void*, void*);
    bool keepsFirstKey;
  };
  const Case cases[] = {{"insert", x_hash_table_insert, true}, {"replace", x_hash_table_replace, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    destroyedKeys.clear();
    destroyed.clear();
    XHashTable* t = x_hash_table_new(HashString, CompareString, RecordKey, DestroyValue);
    char first[] = "window", second[] = "window";
    x_hash_table_insert(t, first, P(1));
    c.store(t, second, P(2));
    void* stored = nullptr;
    EXPECT_EQ(V(x_hash_table_lookup(t, "window", &stored)), 2);
    EXPECT_EQ(stored, c.keepsFirstKey ? first : second);
    EXPECT_EQ(destroyedKeys, (std::vector<const void*>{c.keepsFirstKey ? second : first}));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"value 1"}));
    EXPECT_EQ(x_hash_table_size(t), 1u);
    x_hash_table_free(t);
  }
}

// Storing the very key (or value) the entry already holds must not destroy
// it: the table would keep a freed pointer.
TEST_F(XHash, StoringTheSameKeyAndValueAgainDestroysNothing) {
  for (auto store : {x_hash_table_insert, x_hash_table_replace}) {
    destroyed.clear();
    x_hash_table_insert(table_, P(3), P(30));
    store(table_, P(3), P(30));
    EXPECT_TRUE(destroyed.empty()) << testing::PrintToString(destroyed);
    store(table_, P(3), P(31));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"value 30"}));
    x_hash_table_remove(table_, P(3));
  }
}

TEST_F(XHash, RemoveDestroysTheEntryAndAnAbsentKeyIsNoChange) {
  x_hash_table_insert(table_, P(1), P(10));
  x_hash_table_insert(table_, P(30), P(300));  // the same bucket as 1
  x_hash_table_remove(table_, P(59));          // absent, same bucket
  x_hash_table_remove(table_, P(2));           // absent
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(x_hash_table_size(table_), 2u);
  x_hash_table_remove(table_, P(1));
  EXPECT_EQ(destroyed, (std::vector<std::string>{"key 1", "value 10"}));
  EXPECT_EQ(x_hash_table_size(table_), 1u);
  EXPECT_EQ(x_hash_table_lookup(table_, P(1), nullptr), nullptr);
  EXPECT_EQ(V(x_hash_table_lookup(table_, P(30), nullptr)), 300);
}

TEST_F(XHash, ForeachVisitsEveryEntryOnce) {
  std::map<intptr_t, intptr_t> want;
  for (intptr_t k = 1; k <= 100; k++) {
    x_hash_table_insert(table_, P(k), P(k * k));
    want[k] = k * k;
  }
  std::map<intptr_t, intptr_t> seen;
  x_hash_table_foreach(
      table_,
      [](void* k, void* v, void* u) {
        auto& m = *static_cast<std::map<intptr_t, intptr_t>*>(u);
        EXPECT_EQ(m.count(V(k)), 0u) << "key " << V(k) << " twice";
        m[V(k)] = V(v);
      },
      &seen);
  EXPECT_EQ(seen, want);
}

}  // namespace
