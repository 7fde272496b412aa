// Table-driven byte swapping of wire records.
//
// Every request, reply, event and set-up record is described once, as the
// list of its fields in wire order, and one generic routine swaps any record
// by walking that description. A description is a short string:
//
//   b   one byte (CARD8, BOOL, a byte of a string or a pad byte): left as is
//   s   a 16-bit field: its two bytes reversed
//   l   a 32-bit field: its four bytes reversed
//
// each optionally preceded by a repeat count ("6s" is six 16-bit fields,
// "20b" twenty bytes); spaces only help the reader. The description starts
// after the record's fixed header (4 bytes for a request or an event, 8 for
// a reply, whose sequence number and length are always swapped) and must
// reach exactly the end of the record's struct: the builders below refuse to
// compile a description whose size differs from sizeof the struct or that
// puts a multi-byte field at an offset not aligned to its width.
//
// What follows the fixed part of a request (a value list, coordinates,
// property data...) is described by a list rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "proto/misc.h"

// ---- Single fields -----------------------------------------------------------
// Fields are read and written through memcpy, so a field at any address is
// safe; the compiler turns each into one load, one byte-reverse and one store.

constexpr uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
constexpr uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
constexpr int16_t Swap16(int16_t v) { return static_cast<int16_t>(Swap16(static_cast<uint16_t>(v))); }
constexpr int32_t Swap32(int32_t v) { return static_cast<int32_t>(Swap32(static_cast<uint32_t>(v))); }

// In-place swap of a field of a record held in the server's own types.
template <typename T>
inline void SwapInPlace(T& field) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  if constexpr (sizeof(T) == 2)
    field = static_cast<T>(Swap16(static_cast<uint16_t>(field)));
  else
    field = static_cast<T>(Swap32(static_cast<uint32_t>(field)));
}

inline void SwapField16(uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  v = Swap16(v);
  std::memcpy(p, &v, 2);
}

inline void SwapField32(uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  v = Swap32(v);
  std::memcpy(p, &v, 4);
}

// ---- Layouts -----------------------------------------------------------------

// Adjacent fields of one width.
struct SwapRun {
  uint16_t offset;  // of the first field, from the record's start
  uint8_t width;    // 2 or 4
  uint8_t count;
};

inline constexpr int kMaxSwapRuns = 12;

// The multi-byte fields of a record. Plain data, so that a layout can be a
// template argument and every swap over it is unrolled at compile time.
struct SwapLayout {
  uint16_t size = 0;  // bytes the description covers, from the record's start
  uint8_t nRuns = 0;
  SwapRun runs[kMaxSwapRuns] = {};

  // Number of 16-bit and 32-bit fields.
  constexpr int fields(int width) const {
    int n = 0;
    for (int i = 0; i < nRuns; i++)
      if (runs[i].width == width) n += runs[i].count;
    return n;
  }
};

namespace swaplayout_detail {
// Never defined: reaching one of these while a description is evaluated at
// compile time makes that description a compile error that names the fault.
void LayoutHasABadCharacter();
void LayoutHasAMisalignedField();
void LayoutHasTooManyRuns();
void LayoutSizeDiffersFromTheRecord();
void LayoutRuleDoesNotFit();
}  // namespace swaplayout_detail

// Parses a description of the bytes from `start` on.
consteval SwapLayout ParseSwapLayout(std::string_view text, size_t start) {
  SwapLayout layout;
  size_t at = start;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    size_t count = 0;
    bool counted = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      count = count * 10 + static_cast<size_t>(text[i] - '0');
      counted = true;
      i++;
    }
    if (!counted) count = 1;
    if (i == text.size() || count == 0) swaplayout_detail::LayoutHasABadCharacter();
    const char c = text[i++];
    size_t width = 0;
    if (c == 'b')
      width = 1;
    else if (c == 's')
      width = 2;
    else if (c == 'l')
      width = 4;
    else
      swaplayout_detail::LayoutHasABadCharacter();
    if (width > 1) {
      if (at % width != 0) swaplayout_detail::LayoutHasAMisalignedField();
      for (size_t k = 0; k < count; k++) {
        const size_t offset = at + k * width;
        SwapRun* last = layout.nRuns ? &layout.runs[layout.nRuns - 1] : nullptr;
        if (last && last->width == width && last->offset + last->count * width == offset && last->count < 255) {
          last->count++;
        } else {
          if (layout.nRuns == kMaxSwapRuns) swaplayout_detail::LayoutHasTooManyRuns();
          layout.runs[layout.nRuns++] = SwapRun{static_cast<uint16_t>(offset), static_cast<uint8_t>(width), 1};
        }
      }
    }
    at += count * width;
  }
  layout.size = static_cast<uint16_t>(at);
  return layout;
}

// A description that must end exactly at `size`.
consteval SwapLayout ParseSwapLayout(std::string_view text, size_t start, size_t size) {
  SwapLayout layout = ParseSwapLayout(text, start);
  if (layout.size != size) swaplayout_detail::LayoutSizeDiffersFromTheRecord();
  return layout;
}

// A whole record (set-up records, list items): the description starts at
// byte 0.
template <typename Record>
consteval SwapLayout RecordLayout(std::string_view text) {
  return ParseSwapLayout(text, 0, sizeof(Record));
}

// Swaps every field of the layout in place.
inline void SwapFieldsInPlace(uint8_t* record, const SwapLayout& layout) {
  for (int r = 0; r < layout.nRuns; r++) {
    const SwapRun& run = layout.runs[r];
    uint8_t* p = record + run.offset;
    if (run.width == 2)
      for (int k = 0; k < run.count; k++) SwapField16(p + 2 * k);
    else
      for (int k = 0; k < run.count; k++) SwapField32(p + 4 * k);
  }
}

// The same, for a record of which only `limit` bytes exist: a field that
// does not lie wholly inside them is left alone.
inline void SwapFieldsInPlace(uint8_t* record, const SwapLayout& layout, size_t limit) {
  if (limit >= layout.size) return SwapFieldsInPlace(record, layout);
  for (int r = 0; r < layout.nRuns; r++) {
    const SwapRun& run = layout.runs[r];
    for (int k = 0; k < run.count; k++) {
      const size_t offset = run.offset + size_t{run.width} * k;
      if (offset + run.width > limit) return;
      if (run.width == 2)
        SwapField16(record + offset);
      else
        SwapField32(record + offset);
    }
  }
}

// Reverses count 32-bit or 16-bit words in place, in blocks of 32 bytes and
// then word by word.
void SwapLongs(uint32_t* list, unsigned long count);
void SwapShorts(uint16_t* list, unsigned long count);

// `count` items of `layout.size` bytes each, swapped in place.
void SwapItemsInPlace(uint8_t* items, unsigned long count, const SwapLayout& layout);

// ---- Requests ----------------------------------------------------------------

// How a request's length is checked before anything but the length field is
// swapped.
enum class LengthRule : uint8_t {
  Unchecked,  // only the length is swapped; the handler checks it
  Exact,      // exactly the fixed part
  AtLeast,    // the fixed part and possibly more
};

// What follows the fixed part, up to the end the request's length gives
// (pad bytes included).
enum class ListRule : uint8_t {
  None,      // nothing, or bytes (names, text, image data)
  Card16,    // 16-bit words
  Card32,    // 32-bit words
  ByFormat,  // 16- or 32-bit words as a format byte of the request says
  Items,     // records of one layout; a partial last record is left alone
};

// An odd case that the rules above cannot say; runs after the fixed fields
// and the list are swapped, and returns Success or an error code.
// A request's own fix-up after its fields are swapped, given the client
// record whose request it is (dix/client.h).
struct ClientRecord;
using RequestFixup = int (*)(ClientRecord* client);

struct RequestSwap {
  LengthRule length = LengthRule::Unchecked;
  uint16_t units = 1;  // the fixed part, in 4-byte units
  SwapLayout fields;   // the fixed part after the 4-byte header
  ListRule list = ListRule::None;
  uint16_t listStart = 0;   // byte where the list begins: the end of the fixed part
  uint8_t formatByte = 0;   // ByFormat: offset of the byte that gives 8, 16 or 32
  SwapLayout item;          // Items: one item
  RequestFixup fixup = nullptr;

  // False for an empty table slot (no such request).
  constexpr bool described() const { return fields.size != 0; }
};

template <typename Req>
consteval RequestSwap MakeRequestSwap(LengthRule length, std::string_view fields, ListRule list,
                                      RequestFixup fixup) {
  static_assert(sizeof(Req) % 4 == 0 && sizeof(Req) >= 4, "requests are whole 4-byte units");
  RequestSwap d;
  d.length = length;
  d.units = static_cast<uint16_t>(sizeof(Req) / 4);
  d.fields = ParseSwapLayout(fields, 4, sizeof(Req));
  d.list = list;
  d.listStart = static_cast<uint16_t>(sizeof(Req));
  d.fixup = fixup;
  // A request whose length is not checked may not have fields to swap: they
  // could lie past its end.
  if (length == LengthRule::Unchecked && (d.fields.nRuns || list != ListRule::None))
    swaplayout_detail::LayoutRuleDoesNotFit();
  return d;
}

// Only the length field; the handler checks the length.
// (Its other fields, if any, are bytes.)
template <typename Req>
consteval RequestSwap LengthOnlyRequest() {
  static_assert(sizeof(Req) % 4 == 0 && sizeof(Req) >= 4, "requests are whole 4-byte units");
  RequestSwap d;
  d.units = static_cast<uint16_t>(sizeof(Req) / 4);
  d.fields.size = static_cast<uint16_t>(sizeof(Req));
  d.listStart = static_cast<uint16_t>(sizeof(Req));
  return d;
}

// Exactly the fixed part.
template <typename Req>
consteval RequestSwap ExactRequest(std::string_view fields, RequestFixup fixup = nullptr) {
  return MakeRequestSwap<Req>(LengthRule::Exact, fields, ListRule::None, fixup);
}

// The fixed part and what follows it, swapped by `list`.
template <typename Req>
consteval RequestSwap VariableRequest(std::string_view fields, ListRule list = ListRule::None) {
  if (list == ListRule::ByFormat || list == ListRule::Items) swaplayout_detail::LayoutRuleDoesNotFit();
  return MakeRequestSwap<Req>(LengthRule::AtLeast, fields, list, nullptr);
}

// The fixed part and 16- or 32-bit words as the byte at `formatByte` says
// (8: bytes; any other format is left for the handler to refuse).
template <typename Req>
consteval RequestSwap ByFormatRequest(std::string_view fields, size_t formatByte) {
  // Assigned, not initialised, here and below: clang 14 takes a consteval
  // call that initialises a variable in a template for an immediate one.
  RequestSwap d;
  d = MakeRequestSwap<Req>(LengthRule::AtLeast, fields, ListRule::ByFormat, nullptr);
  if (formatByte < 1 || formatByte >= sizeof(Req)) swaplayout_detail::LayoutRuleDoesNotFit();
  d.formatByte = static_cast<uint8_t>(formatByte);
  return d;
}

// The fixed part and records of type Item.
template <typename Req, typename Item>
consteval RequestSwap ItemsRequest(std::string_view fields, std::string_view item) {
  RequestSwap d;
  d = MakeRequestSwap<Req>(LengthRule::AtLeast, fields, ListRule::Items, nullptr);
  d.item = RecordLayout<Item>(item);
  return d;
}

// ---- Replies -----------------------------------------------------------------

// Lists inside the reply record itself (font properties and character
// metrics); `size` is what exists of the reply. It runs first, while the
// counts of the fixed part are still in the server's order.
using ReplyFixup = void (*)(uint8_t* reply, size_t size);

struct ReplySwap {
  SwapLayout fields;  // after the 8-byte header
  ReplyFixup fixup = nullptr;

  constexpr bool described() const { return fields.size != 0; }
};

template <typename Rep>
consteval ReplySwap ReplyLayout(std::string_view fields, ReplyFixup fixup = nullptr) {
  static_assert(sizeof(Rep) >= 32, "a reply is at least 32 bytes");
  return ReplySwap{ParseSwapLayout(fields, 8, sizeof(Rep)), fixup};
}

// Swaps a reply of `size` bytes in place: the fixup, then the sequence
// number, the length and the fields that lie inside `size`.
inline void SwapReplyInPlace(uint8_t* reply, size_t size, const ReplySwap& d) {
  if (d.fixup) d.fixup(reply, size);
  if (size >= 4) SwapField16(reply + 2);
  if (size >= 8) SwapField32(reply + 4);
  SwapFieldsInPlace(reply, d.fields, size);
}

// ---- Events ------------------------------------------------------------------

inline constexpr size_t kEventSize = 32;

// Data that depend on the event itself (a client message's format); runs
// on the copy after its fields are swapped.
using EventFixup = void (*)(uint8_t* to);

struct EventSwap {
  bool sequence = true;  // false: the event has no sequence number (KeymapNotify)
  SwapLayout fields;     // after the 4-byte header
  EventFixup fixup = nullptr;

  constexpr bool described() const { return fields.size != 0; }
};

// Fields is the event's member of xEvent (or the error record); its bytes
// after the header are described, the rest of the 32 bytes is copied.
template <typename Fields>
consteval EventSwap EventLayout(std::string_view fields, EventFixup fixup = nullptr) {
  static_assert(sizeof(Fields) <= kEventSize);
  return EventSwap{true, ParseSwapLayout(fields, 4, sizeof(Fields)), fixup};
}

// An event copied byte for byte.
consteval EventSwap UnswappedEvent() { return EventSwap{false, ParseSwapLayout("32b", 0), nullptr}; }

// Copies a 32-byte event from `from` to `to`, swapped; every byte of `to`
// is written.
inline void SwapEventCopy(const void* from, void* to, const EventSwap& d) {
  auto* out = static_cast<uint8_t*>(to);
  std::memmove(out, from, kEventSize);
  if (d.sequence) SwapField16(out + 2);
  SwapFieldsInPlace(out, d.fields);
  if (d.fixup) d.fixup(out);
}
