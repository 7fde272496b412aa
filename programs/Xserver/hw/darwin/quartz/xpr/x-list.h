// Singly linked lists of pointer-sized data. Cells come from one free list
// shared by every list in the process (guarded by its own lock); they are
// never given back to the system. Lists themselves are not locked: a list
// used from two threads needs its owner's lock.
#pragma once

struct XListCell {
  void* data;
  XListCell* next;
};

// Each procedure that can change the list returns its new first cell; the
// empty list is null.
XListCell* x_list_prepend(XListCell* list, void* data);
XListCell* x_list_append(XListCell* list, void* data);
// Unlinks and frees every cell whose data equals data.
XListCell* x_list_remove(XListCell* list, void* data);
// Returns every cell of the list, or one cell, to the free list.
void x_list_free(XListCell* list);
void x_list_free_1(XListCell* cell);

unsigned x_list_length(XListCell* list);
// The n-th cell (from 0); null past the end.
XListCell* x_list_nth(XListCell* list, unsigned n);
// The first cell holding data; null when none does.
XListCell* x_list_find(XListCell* list, void* data);
// procedure(data, userData) for every cell, in order.
void x_list_foreach(XListCell* list, void (*procedure)(void* data, void* userData), void* userData);
// Reverses the list in place.
XListCell* x_list_reverse(XListCell* list);
XListCell* x_list_copy(XListCell* list);
// A new list of the data for which predicate(data, userData) is non-zero,
// in list order.
XListCell* x_list_filter(XListCell* list, int (*predicate)(void* data, void* userData), void* userData);
// Merge sort in place, stable: an element of the second half goes first
// only when less(second, first) is non-zero.
XListCell* x_list_sort(XListCell* list, int (*less)(void* a, void* b));

// A cell from the free list, and the number of cells the free list holds
// now (for tests of its refill).
XListCell* x_list_alloc_cell();
unsigned x_list_free_cells();

// A pair cell keeps two pointer-sized words in one cell: its first in the
// data word and its second in the next word (hooks: data and procedure;
// hash entries: value and key).
inline void* XPairFirst(const XListCell* pair) { return pair->data; }
inline void* XPairSecond(const XListCell* pair) { return reinterpret_cast<void*>(pair->next); }
inline void XPairSet(XListCell* pair, void* first, void* second) {
  pair->data = first;
  pair->next = reinterpret_cast<XListCell*>(second);
}
