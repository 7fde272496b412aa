// Hash tables keyed by pointer-sized values. Each bucket is a list whose
// cells' data are entry pairs (the value first, the key second); the bucket
// count grows through a fixed series of primes. Tables are not locked: a
// table used from two threads needs its owner's lock.
#pragma once

#include "programs/Xserver/hw/darwin/quartz/xpr/x-list.h"

using XHashProc = unsigned (*)(const void* key);
// 0 when the stored key and the key are equal.
using XCompareProc = int (*)(const void* stored, const void* key);
using XDestroyProc = void (*)(void* keyOrValue);

// The bucket counts, in order of growth.
inline constexpr unsigned x_hash_bucket_sizes[] = {
    29,       53,       97,       193,       389,       769,       1543,      3079,      6151,
    12289,    24593,    49157,    98317,     196613,    393241,    786433,    1572869,   3145739,
    6291469,  12582917, 25165843, 50331653,  100663319, 201326611, 402653189, 805306457, 1610612741};
inline constexpr int x_hash_bucket_size_count = sizeof x_hash_bucket_sizes / sizeof x_hash_bucket_sizes[0];

struct XHashTable {
  int bucket_index;  // into x_hash_bucket_sizes
  unsigned total;    // entries
  XListCell** buckets;
  XHashProc hash;              // none: the key itself
  XCompareProc compare;        // none: the keys' values are compared
  XDestroyProc key_destroy;    // optional
  XDestroyProc value_destroy;  // optional
};

// A table of 29 empty buckets; null when memory runs out.
XHashTable* x_hash_table_new(XHashProc hash, XCompareProc compare, XDestroyProc keyDestroy,
                             XDestroyProc valueDestroy);
// Frees the table, destroying every key and value.
void x_hash_table_free(XHashTable* table);
// The value stored under key, or null; *storedKey (when given) gets the key
// as stored, or null when there is none.
void* x_hash_table_lookup(XHashTable* table, const void* key, void** storedKey);
// On an entry with the same key: the new key is destroyed, the old value
// destroyed and replaced (the stored key stays). Otherwise a new entry.
void x_hash_table_insert(XHashTable* table, void* key, void* value);
// On an entry with the same key: the old key and value are destroyed and
// replaced. Otherwise a new entry.
void x_hash_table_replace(XHashTable* table, void* key, void* value);
// Destroys the stored key and value and drops the entry; nothing when the
// key is absent.
void x_hash_table_remove(XHashTable* table, const void* key);
// procedure(key, value, userData) for every entry, bucket by bucket.
void x_hash_table_foreach(XHashTable* table, void (*procedure)(void* key, void* value, void* userData),
                          void* userData);
unsigned x_hash_table_size(XHashTable* table);
