#include "programs/Xserver/hw/darwin/quartz/xpr/x-list.h"

#include <cstdlib>
#include <mutex>

namespace {

// Cells are carved from blocks of this many (4,064 bytes on a 32-bit build).
constexpr int kCellsPerBlock = 508;

std::mutex freelist_lock;
XListCell* freelist;
unsigned freelistCount;

// With freelist_lock held: a block of cells chained onto the free list.
bool RefillFreeList() {
  auto* block = static_cast<XListCell*>(std::malloc(sizeof(XListCell) * kCellsPerBlock));
  if (!block) return false;
  for (int i = 0; i < kCellsPerBlock; i++) {
    block[i].next = freelist;
    freelist = &block[i];
  }
  freelistCount += kCellsPerBlock;
  return true;
}

// The last cell of a list (the list itself when empty).
XListCell* LastCell(XListCell* list) {
  while (list && list->next) list = list->next;
  return list;
}

// Splits off the cells after the first n; returns the rest.
XListCell* SplitAfter(XListCell* list, unsigned n) {
  for (unsigned i = 1; i < n; i++) list = list->next;
  XListCell* rest = list->next;
  list->next = nullptr;
  return rest;
}

}  // namespace

XListCell* x_list_alloc_cell() {
  std::lock_guard<std::mutex> lock(freelist_lock);
  if (!freelist && !RefillFreeList()) return nullptr;
  XListCell* cell = freelist;
  freelist = cell->next;
  freelistCount--;
  cell->data = nullptr;
  cell->next = nullptr;
  return cell;
}

unsigned x_list_free_cells() {
  std::lock_guard<std::mutex> lock(freelist_lock);
  return freelistCount;
}

void x_list_free(XListCell* list) {
  if (!list) return;
  XListCell* last = list;
  unsigned count = 1;
  for (; last->next; last = last->next) count++;
  std::lock_guard<std::mutex> lock(freelist_lock);
  last->next = freelist;
  freelist = list;
  freelistCount += count;
}

void x_list_free_1(XListCell* cell) {
  if (!cell) return;
  cell->next = nullptr;
  x_list_free(cell);
}

// Without a cell to be had the list stays as it was.
XListCell* x_list_prepend(XListCell* list, void* data) {
  XListCell* cell = x_list_alloc_cell();
  if (!cell) return list;
  cell->data = data;
  cell->next = list;
  return cell;
}

XListCell* x_list_append(XListCell* list, void* data) {
  XListCell* cell = x_list_prepend(nullptr, data);
  if (!cell) return list;
  if (!list) return cell;
  LastCell(list)->next = cell;
  return list;
}

XListCell* x_list_remove(XListCell* list, void* data) {
  XListCell** link = &list;
  while (*link) {
    XListCell* cell = *link;
    if (cell->data == data) {
      *link = cell->next;
      x_list_free_1(cell);
    } else {
      link = &cell->next;
    }
  }
  return list;
}

unsigned x_list_length(XListCell* list) {
  unsigned n = 0;
  for (; list; list = list->next) n++;
  return n;
}

XListCell* x_list_nth(XListCell* list, unsigned n) {
  for (; list && n > 0; n--) list = list->next;
  return list;
}

XListCell* x_list_find(XListCell* list, void* data) {
  for (; list; list = list->next)
    if (list->data == data) return list;
  return nullptr;
}

void x_list_foreach(XListCell* list, void (*procedure)(void*, void*), void* userData) {
  for (; list; list = list->next) procedure(list->data, userData);
}

XListCell* x_list_reverse(XListCell* list) {
  XListCell* reversed = nullptr;
  while (list) {
    XListCell* next = list->next;
    list->next = reversed;
    reversed = list;
    list = next;
  }
  return reversed;
}

XListCell* x_list_copy(XListCell* list) {
  XListCell* copy = nullptr;
  for (; list; list = list->next) copy = x_list_prepend(copy, list->data);
  return x_list_reverse(copy);
}

XListCell* x_list_filter(XListCell* list, int (*predicate)(void*, void*), void* userData) {
  XListCell* kept = nullptr;
  for (; list; list = list->next)
    if (predicate(list->data, userData)) kept = x_list_prepend(kept, list->data);
  return x_list_reverse(kept);
}

XListCell* x_list_sort(XListCell* list, int (*less)(void*, void*)) {
  const unsigned length = x_list_length(list);
  if (length < 2) return list;
  XListCell* second = x_list_sort(SplitAfter(list, length / 2), less);
  XListCell* first = x_list_sort(list, less);
  XListCell* merged = nullptr;
  XListCell** tail = &merged;
  while (first && second) {
    XListCell** from = less(second->data, first->data) ? &second : &first;
    *tail = *from;
    tail = &(*from)->next;
    *from = (*from)->next;
  }
  *tail = first ? first : second;
  return merged;
}
