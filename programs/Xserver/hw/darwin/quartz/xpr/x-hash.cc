#include "programs/Xserver/hw/darwin/quartz/xpr/x-hash.h"

#include <cstdint>
#include <cstdlib>

namespace {

unsigned BucketCount(const XHashTable* table) { return x_hash_bucket_sizes[table->bucket_index]; }

unsigned HashOf(const XHashTable* table, const void* key) {
  return table->hash ? table->hash(key) : static_cast<unsigned>(reinterpret_cast<uintptr_t>(key));
}

bool KeysMatch(const XHashTable* table, const void* stored, const void* key) {
  return table->compare ? table->compare(stored, key) == 0 : stored == key;
}

XListCell** BucketOf(XHashTable* table, const void* key) {
  return &table->buckets[HashOf(table, key) % BucketCount(table)];
}

void* KeyOf(const XListCell* entry) { return XPairSecond(static_cast<XListCell*>(entry->data)); }

// The link that points at the bucket cell of key's entry; null when absent.
XListCell** FindEntry(XHashTable* table, const void* key) {
  for (XListCell** link = BucketOf(table, key); *link; link = &(*link)->next)
    if (KeysMatch(table, KeyOf(*link), key)) return link;
  return nullptr;
}

void Destroy(XDestroyProc destroy, void* item) {
  if (destroy) destroy(item);
}

// Moves to the next prime once the entries outnumber twice the buckets;
// stays at the old size when the new array cannot be had.
void MaybeGrow(XHashTable* table) {
  if (2 * BucketCount(table) >= table->total + 1 || table->bucket_index + 1 >= x_hash_bucket_size_count) return;
  const unsigned newCount = x_hash_bucket_sizes[table->bucket_index + 1];
  auto* buckets = static_cast<XListCell**>(std::calloc(newCount, sizeof(XListCell*)));
  if (!buckets) return;
  for (unsigned b = 0; b < BucketCount(table); b++) {
    for (XListCell* cell = table->buckets[b]; cell;) {
      XListCell* next = cell->next;
      XListCell*& bucket = buckets[HashOf(table, KeyOf(cell)) % newCount];
      cell->next = bucket;
      bucket = cell;
      cell = next;
    }
  }
  std::free(table->buckets);
  table->buckets = buckets;
  table->bucket_index++;
}

void AddEntry(XHashTable* table, void* key, void* value) {
  MaybeGrow(table);
  XListCell* pair = x_list_alloc_cell();
  if (!pair) return;
  XPairSet(pair, value, key);
  XListCell** bucket = BucketOf(table, key);
  XListCell* added = x_list_prepend(*bucket, pair);
  if (added == *bucket) {
    x_list_free_1(pair);
    return;
  }
  *bucket = added;
  table->total++;
}

// Insert and replace differ only in which key the entry keeps.
void Store(XHashTable* table, void* key, void* value, bool replaceKey) {
  XListCell** link = FindEntry(table, key);
  if (!link) {
    AddEntry(table, key, value);
    return;
  }
  auto* pair = static_cast<XListCell*>((*link)->data);
  void* storedKey = XPairSecond(pair);
  void* oldValue = XPairFirst(pair);
  // The key or value given again is the one stored: destroying it would
  // leave the entry holding freed memory.
  if (key != storedKey) Destroy(table->key_destroy, replaceKey ? storedKey : key);
  if (value != oldValue) Destroy(table->value_destroy, oldValue);
  XPairSet(pair, value, replaceKey ? key : storedKey);
}

}  // namespace

XHashTable* x_hash_table_new(XHashProc hash, XCompareProc compare, XDestroyProc keyDestroy,
                             XDestroyProc valueDestroy) {
  auto* table = static_cast<XHashTable*>(std::calloc(1, sizeof(XHashTable)));
  if (!table) return nullptr;
  table->buckets = static_cast<XListCell**>(std::calloc(x_hash_bucket_sizes[0], sizeof(XListCell*)));
  if (!table->buckets) {
    std::free(table);
    return nullptr;
  }
  table->hash = hash;
  table->compare = compare;
  table->key_destroy = keyDestroy;
  table->value_destroy = valueDestroy;
  return table;
}

void x_hash_table_free(XHashTable* table) {
  if (!table) return;
  for (unsigned b = 0; b < BucketCount(table); b++) {
    for (XListCell* cell = table->buckets[b]; cell; cell = cell->next) {
      auto* pair = static_cast<XListCell*>(cell->data);
      Destroy(table->key_destroy, XPairSecond(pair));
      Destroy(table->value_destroy, XPairFirst(pair));
      x_list_free_1(pair);
    }
    x_list_free(table->buckets[b]);
  }
  std::free(table->buckets);
  std::free(table);
}

void* x_hash_table_lookup(XHashTable* table, const void* key, void** storedKey) {
  XListCell** link = FindEntry(table, key);
  if (storedKey) *storedKey = link ? KeyOf(*link) : nullptr;
  return link ? XPairFirst(static_cast<XListCell*>((*link)->data)) : nullptr;
}

void x_hash_table_insert(XHashTable* table, void* key, void* value) { Store(table, key, value, false); }

void x_hash_table_replace(XHashTable* table, void* key, void* value) { Store(table, key, value, true); }

void x_hash_table_remove(XHashTable* table, const void* key) {
  XListCell** link = FindEntry(table, key);
  if (!link) return;
  XListCell* cell = *link;
  auto* pair = static_cast<XListCell*>(cell->data);
  *link = cell->next;
  Destroy(table->key_destroy, XPairSecond(pair));
  Destroy(table->value_destroy, XPairFirst(pair));
  x_list_free_1(pair);
  x_list_free_1(cell);
  table->total--;
}

void x_hash_table_foreach(XHashTable* table, void (*procedure)(void*, void*, void*), void* userData) {
  for (unsigned b = 0; b < BucketCount(table); b++)
    for (XListCell* cell = table->buckets[b]; cell; cell = cell->next) {
      auto* pair = static_cast<XListCell*>(cell->data);
      procedure(XPairSecond(pair), XPairFirst(pair), userData);
    }
}

unsigned x_hash_table_size(XHashTable* table) { return table->total; }
