// The children's index: a hierarchy of square grids in screen coordinates,
// level L having cells of 8 << L pixels. A child lives at the lowest level
// where its outer box spans at most two cells each way, so it sits in at
// most four cells and a point meets one cell per level. Each cell lists its
// children from the top of the stack down by a stacking key (larger is
// higher) kept in step with the sibling links: a child linked between two
// others takes a key between theirs, and the keys are dealt out again when
// there is no room left. A child leaving a cell leaves a hole behind (found
// by its key in O(log n), cleared in O(1)); a cell is compacted once it holds
// more holes than children, and a child placed next to a hole takes it.
#include "windows/tree/childindex.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "windows/tree/window.h"

namespace {

constexpr int kBaseShift = 3;
// Enough levels for a box spanning the whole coordinate range with borders.
constexpr int kLevels = 17;
constexpr int64_t kKeyGap = int64_t{1} << 32;
// The children a query walks before it turns to the index.
constexpr int kChildIndexWalked = 16;

struct Entry {
  WindowPtr window;
  int64_t key;
  int x1, y1, x2, y2;  // outer box
  int level;
  int pendingAt = -1;  // its place in the index's pending list, or -1
};

// A cell's slot: a child with its key, or a hole (null) that keeps the key of
// the child that left, so that the slots stay sorted for the binary search.
struct Slot {
  int64_t key;
  Entry* entry;
};

// A cell's slots from the top of the stack down (keys decreasing).
struct Cell {
  std::vector<Slot> slots;
  int live = 0;

  // The first slot whose key is below `key`.
  size_t Below(int64_t key) const {
    return std::partition_point(slots.begin(), slots.end(), [key](const Slot& s) { return s.key >= key; }) -
           slots.begin();
  }

  void Insert(Entry* e) {
    live++;
    const size_t at = Below(e->key);
    // A hole next to the place keeps the order when it is taken.
    if (at > 0 && !slots[at - 1].entry) {
      slots[at - 1] = {e->key, e};
    } else if (at < slots.size() && !slots[at].entry) {
      slots[at] = {e->key, e};
    } else {
      slots.insert(slots.begin() + static_cast<long>(at), Slot{e->key, e});
    }
  }

  // Leaves a hole where the entry was; false when it was not there.
  bool Remove(const Entry* e) {
    const int64_t key = e->key;
    size_t at = std::partition_point(slots.begin(), slots.end(), [key](const Slot& s) { return s.key > key; }) -
                slots.begin();
    for (; at < slots.size() && slots[at].key == key; at++) {
      if (slots[at].entry != e) continue;
      slots[at].entry = nullptr;
      live--;
      if (static_cast<size_t>(live) * 2 < slots.size() && slots.size() > 8) Compact();
      return true;
    }
    return false;
  }

  void Compact() {
    slots.erase(std::remove_if(slots.begin(), slots.end(), [](const Slot& s) { return !s.entry; }), slots.end());
  }
};

// The outer box as the pointer walk tests it: left and top inclusive.
void OuterBoxOf(const WindowRecord* w, Entry* e) {
  const int bw = w->borderWidth;
  e->x1 = w->drawable.x - bw;
  e->y1 = w->drawable.y - bw;
  e->x2 = w->drawable.x + int{w->drawable.width} + bw;
  e->y2 = w->drawable.y + int{w->drawable.height} + bw;
}

int Shift(int level) { return kBaseShift + level; }

// Cell ranges of a box at a level (inclusive); an empty box takes the cell
// of its corner.
struct CellSpan {
  int cx1, cy1, cx2, cy2;
};
CellSpan SpanAt(int x1, int y1, int x2, int y2, int level) {
  const int s = Shift(level);
  return {x1 >> s, y1 >> s, std::max(x1, x2 - 1) >> s, std::max(y1, y2 - 1) >> s};
}

int LevelOf(const Entry& e) {
  for (int level = 0; level < kLevels - 1; level++) {
    const CellSpan span = SpanAt(e.x1, e.y1, e.x2, e.y2, level);
    if (span.cx2 - span.cx1 <= 1 && span.cy2 - span.cy1 <= 1) return level;
  }
  return kLevels - 1;
}

uint64_t CellKey(int level, int cx, int cy) {
  return (uint64_t(level) << 56) | (uint64_t(uint32_t(cx) & 0xfffffff) << 28) | (uint32_t(cy) & 0xfffffff);
}

bool Higher(const Entry* a, const Entry* b) { return a->key > b->key; }

bool SameSpan(const CellSpan& a, const CellSpan& b) {
  return a.cx1 == b.cx1 && a.cy1 == b.cy1 && a.cx2 == b.cx2 && a.cy2 == b.cy2;
}

bool Holds(const Entry& e, int x, int y) { return x >= e.x1 && x < e.x2 && y >= e.y1 && y < e.y2; }
// A mapped child whose outer box holds the point, within its border-size
// region when it has a bounding shape. (The caller has checked the box.)
bool Hit(WindowPtr child, int x, int y) {
  Box box;
  const RegionPtr shape = child->optional ? child->optional->boundingShape : nullptr;
  return child->mapped && (!shape || miPointInRegion(&child->borderSize, x, y, &box));
}

bool Pending(const WindowRecord* w) {
  return w->valdata || (w->viewable && w->visibility == VisibilityNotViewable);
}

bool Meets(const Entry& e, const Box& box) { return e.x1 < box.x2 && box.x1 < e.x2 && e.y1 < box.y2 && box.y1 < e.y2; }

}  // namespace

struct ChildIndex {
  std::unordered_map<WindowPtr, Entry> entries;
  std::unordered_map<uint64_t, Cell> cells;
  std::array<int, kLevels> perLevel{};
  // Children that awaited validation, each once; some may have been
  // validated since (the list is pruned when read), none has left.
  std::vector<Entry*> pending;

  void AddPending(Entry* e) {
    if (e->pendingAt >= 0) return;
    e->pendingAt = static_cast<int>(pending.size());
    pending.push_back(e);
  }

  void RemovePending(Entry* e) {
    if (e->pendingAt < 0) return;
    Entry* last = pending.back();
    pending[e->pendingAt] = last;
    last->pendingAt = e->pendingAt;
    pending.pop_back();
    e->pendingAt = -1;
  }

  // Drops the children validated since they came.
  void PruneValidated() {
    size_t kept = 0;
    for (Entry* e : pending) {
      if (Pending(e->window)) {
        e->pendingAt = static_cast<int>(kept);
        pending[kept++] = e;
      } else {
        e->pendingAt = -1;
      }
    }
    pending.resize(kept);
  }

  template <typename Fn>
  void ForEachCell(const Entry& e, Fn fn) {
    const CellSpan span = SpanAt(e.x1, e.y1, e.x2, e.y2, e.level);
    for (int cy = span.cy1; cy <= span.cy2; cy++)
      for (int cx = span.cx1; cx <= span.cx2; cx++) fn(CellKey(e.level, cx, cy));
  }

  void Place(Entry* e) {
    e->level = LevelOf(*e);
    perLevel[e->level]++;
    ForEachCell(*e, [&](uint64_t key) { cells[key].Insert(e); });
  }

  void Unplace(Entry* e) {
    perLevel[e->level]--;
    ForEachCell(*e, [&](uint64_t key) {
      auto found = cells.find(key);
      if (found == cells.end()) return;
      if (found->second.Remove(e) && found->second.live == 0) cells.erase(found);
    });
  }

  Entry* Find(WindowPtr w) {
    auto found = entries.find(w);
    return found == entries.end() ? nullptr : &found->second;
  }

  // Deals the keys out again from the bottom of the stack up; false when a
  // child is missing from the index.
  bool Renumber(WindowPtr parent) {
    int64_t key = 0;
    for (WindowPtr c = parent->lastChild; c; c = c->prevSib, key += kKeyGap) {
      Entry* e = Find(c);
      if (!e) return false;
      e->key = key;
    }
    for (auto& [cellKey, cell] : cells) {
      cell.Compact();
      for (Slot& slot : cell.slots) slot.key = slot.entry->key;
      std::sort(cell.slots.begin(), cell.slots.end(), [](const Slot& a, const Slot& b) { return a.key > b.key; });
    }
    return true;
  }
};

namespace {

ChildIndex* Build(WindowPtr parent) {
  auto* index = new ChildIndex;
  int64_t key = 0;
  for (WindowPtr c = parent->lastChild; c; c = c->prevSib, key += kKeyGap) {
    Entry& e = index->entries[c];
    e.window = c;
    e.key = key;
    OuterBoxOf(c, &e);
    index->Place(&e);
    if (Pending(c)) index->AddPending(&e);
  }
  parent->childIndex = index;
  return index;
}

ChildIndex* IndexOf(WindowPtr parent) { return parent->childIndex ? parent->childIndex : Build(parent); }

// A key for the child between its neighbours' keys; false when there is no
// room (or a neighbour is missing), which a renumbering settles.
bool KeyBetween(ChildIndex* index, WindowPtr child, int64_t* key) {
  Entry* above = child->prevSib ? index->Find(child->prevSib) : nullptr;
  Entry* below = child->nextSib ? index->Find(child->nextSib) : nullptr;
  if ((child->prevSib && !above) || (child->nextSib && !below)) return false;
  if (!above && !below) {
    *key = 0;
    return true;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() - kKeyGap;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() + kKeyGap;
  if (!above) {
    if (below->key >= kMax) return false;
    *key = below->key + kKeyGap;
    return true;
  }
  if (!below) {
    if (above->key <= kMin) return false;
    *key = above->key - kKeyGap;
    return true;
  }
  // above->key > below->key: the difference fits once halved.
  const int64_t mid = below->key + static_cast<int64_t>((static_cast<uint64_t>(above->key) -
                                                         static_cast<uint64_t>(below->key)) / 2);
  if (mid == below->key) return false;
  *key = mid;
  return true;
}

const Entry* IndexedTopmostAt(ChildIndex* index, int x, int y) {
  const Entry* best = nullptr;
  for (int level = 0; level < kLevels; level++) {
    if (!index->perLevel[level]) continue;
    auto found = index->cells.find(CellKey(level, x >> Shift(level), y >> Shift(level)));
    if (found == index->cells.end()) continue;
    for (const Slot& slot : found->second.slots) {
      if (best && slot.key <= best->key) break;
      const Entry* e = slot.entry;
      if (e && Holds(*e, x, y) && Hit(e->window, x, y)) {
        best = e;
        break;
      }
    }
  }
  return best;
}

// The children from `from` down to `until` (excluded) meeting the box, top
// first, appended to out.
void IndexedMeeting(WindowPtr parent, const Box& box, WindowPtr from, WindowPtr until, std::vector<WindowPtr>* out) {
  ChildIndex* index = IndexOf(parent);
  const Entry* high = index->Find(from);
  const Entry* low = until ? index->Find(until) : nullptr;
  if (!high || (until && !low)) {
    // Never expected: a fresh index knows every child.
    DropChildIndex(parent);
    index = Build(parent);
    high = index->Find(from);
    low = until ? index->Find(until) : nullptr;
  }
  const int64_t top = high->key;
  const int64_t bottom = low ? low->key : std::numeric_limits<int64_t>::min();
  std::vector<const Entry*> found;
  auto consider = [&](const Entry* e) {
    if (e->key <= top && e->key > bottom && Meets(*e, box)) found.push_back(e);
  };
  // A box covering more cells than there are children: each of them once.
  const long total = static_cast<long>(index->entries.size());
  bool everyChild = false;
  for (int level = 0; level < kLevels && !everyChild; level++) {
    const CellSpan q = SpanAt(box.x1, box.y1, box.x2, box.y2, level);
    everyChild = index->perLevel[level] && long{q.cx2 - q.cx1 + 1} * (q.cy2 - q.cy1 + 1) > total;
  }
  if (everyChild) {
    for (const auto& [w, e] : index->entries) consider(&e);
  } else {
    for (int level = 0; level < kLevels; level++) {
      if (!index->perLevel[level]) continue;
      const CellSpan q = SpanAt(box.x1, box.y1, box.x2, box.y2, level);
      for (int cy = q.cy1; cy <= q.cy2; cy++)
        for (int cx = q.cx1; cx <= q.cx2; cx++) {
          auto cell = index->cells.find(CellKey(level, cx, cy));
          if (cell == index->cells.end()) continue;
          for (const Slot& slot : cell->second.slots) {
            const Entry* e = slot.entry;
            if (!e) continue;
            // A child in several cells is taken from the first of them the
            // box reaches.
            const CellSpan own = SpanAt(e->x1, e->y1, e->x2, e->y2, level);
            if (cx == std::max(own.cx1, q.cx1) && cy == std::max(own.cy1, q.cy1)) consider(e);
          }
        }
    }
  }
  std::sort(found.begin(), found.end(), Higher);
  for (const Entry* e : found) out->push_back(e->window);
}

}  // namespace

void DropChildIndex(WindowPtr parent) {
  delete parent->childIndex;
  parent->childIndex = nullptr;
}

void ChildIndexLinked(WindowPtr child) {
  WindowPtr parent = child->parent;
  if (!parent || !parent->childIndex) return;
  ChildIndex* index = parent->childIndex;
  Entry* e = index->Find(child);
  if (e) {
    index->Unplace(e);
  } else {
    e = &index->entries[child];
    e->window = child;
  }
  OuterBoxOf(child, e);
  e->key = 0;
  if (KeyBetween(index, child, &e->key)) {
    index->Place(e);
  } else {
    index->Place(e);
    if (!index->Renumber(parent)) DropChildIndex(parent);
  }
}

void ChildIndexMoved(WindowPtr child) {
  WindowPtr parent = child->parent;
  if (!parent || !parent->childIndex) return;
  ChildIndex* index = parent->childIndex;
  Entry* e = index->Find(child);
  if (!e) return;
  Entry moved = *e;
  OuterBoxOf(child, &moved);
  if (moved.x1 == e->x1 && moved.y1 == e->y1 && moved.x2 == e->x2 && moved.y2 == e->y2) return;
  // A child that stays in the same cells keeps its slots: only its box changes.
  const int level = LevelOf(moved);
  if (level == e->level && SameSpan(SpanAt(moved.x1, moved.y1, moved.x2, moved.y2, level),
                                    SpanAt(e->x1, e->y1, e->x2, e->y2, level))) {
    OuterBoxOf(child, e);
    return;
  }
  index->Unplace(e);
  OuterBoxOf(child, e);
  index->Place(e);
}

void ChildIndexUnlinking(WindowPtr window) {
  WindowPtr parent = window->parent;
  if (!parent || !parent->childIndex) return;
  ChildIndex* index = parent->childIndex;
  if (Entry* e = index->Find(window)) {
    index->Unplace(e);
    index->RemovePending(e);
    index->entries.erase(window);
  }
}

void ChildIndexPending(WindowPtr child) {
  WindowPtr parent = child->parent;
  if (!parent || !parent->childIndex) return;
  ChildIndex* index = parent->childIndex;
  if (Entry* e = index->Find(child)) {
    index->AddPending(e);
  } else {
    // Never expected (every child is in the index): a fresh index finds it.
    DropChildIndex(parent);
  }
}

bool PendingChildren(WindowPtr parent, WindowPtr from, std::vector<WindowPtr>* out) {
  ChildIndex* index = parent->childIndex;
  if (!index) return false;
  const Entry* top = from ? index->Find(from) : nullptr;
  if (from && !top) return false;
  index->PruneValidated();
  std::vector<const Entry*> found;
  found.reserve(index->pending.size());
  for (const Entry* e : index->pending) {
    if (!top || e->key <= top->key) found.push_back(e);
  }
  std::sort(found.begin(), found.end(), Higher);
  out->clear();
  for (const Entry* e : found) out->push_back(e->window);
  return true;
}

WindowPtr TopmostChildAt(WindowPtr parent, int x, int y) {
  Entry probe;
  int walked = 0;
  for (WindowPtr w = parent->firstChild; w; w = w->nextSib) {
    if (++walked > kChildIndexWalked) {
      const Entry* e = IndexedTopmostAt(IndexOf(parent), x, y);
      return e ? e->window : nullptr;
    }
    OuterBoxOf(w, &probe);
    if (Holds(probe, x, y) && Hit(w, x, y)) return w;
  }
  return nullptr;
}

void ChildrenMeeting(WindowPtr parent, const Box& box, WindowPtr from, WindowPtr until, std::vector<WindowPtr>* out) {
  out->clear();
  Entry probe;
  int walked = 0;
  WindowPtr w = from ? from : parent->firstChild;
  for (; w && w != until && ++walked <= kChildIndexWalked; w = w->nextSib) {
    OuterBoxOf(w, &probe);
    if (Meets(probe, box)) out->push_back(w);
  }
  if (w && w != until) IndexedMeeting(parent, box, w, until, out);
}

bool StackedAbove(WindowPtr a, WindowPtr b) {
  if (ChildIndex* index = a->parent ? a->parent->childIndex : nullptr) {
    const Entry* ea = index->Find(a);
    const Entry* eb = index->Find(b);
    if (ea && eb) return ea->key > eb->key;
  }
  for (WindowPtr down = a->nextSib, up = a->prevSib; down || up;) {
    if (down == b) return true;
    if (up == b) return false;
    if (down) down = down->nextSib;
    if (up) up = up->prevSib;
  }
  return false;
}

bool ChildIndexAgrees(WindowPtr parent) {
  ChildIndex* index = parent->childIndex;
  if (!index) return false;
  size_t count = 0;
  const Entry* previous = nullptr;
  for (WindowPtr c = parent->firstChild; c; c = c->nextSib, count++) {
    const Entry* e = index->Find(c);
    if (!e) return false;
    Entry now = *e;
    OuterBoxOf(c, &now);
    if (now.x1 != e->x1 || now.y1 != e->y1 || now.x2 != e->x2 || now.y2 != e->y2) return false;
    if (previous && previous->key <= e->key) return false;
    previous = e;
  }
  return count == index->entries.size();
}
