// The proxy's tag store and the codecs of its tagged replies: font
// information, keyboard maps and modifier maps the server sends once under a
// tag, and the core replies rebuilt from them for a client of either byte
// order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// Tag types, as the server's invalidate event names them.
namespace tagtype {
constexpr uint8_t kModmap = 1;
constexpr uint8_t kKeymap = 2;
constexpr uint8_t kProperty = 3;
constexpr uint8_t kFont = 4;
constexpr uint8_t kConnInfo = 5;
}  // namespace tagtype

// The LBX requests that stand for the core ones below, and the core opcodes.
namespace minor {
constexpr uint8_t kGetModifierMapping = 10;
constexpr uint8_t kGetKeyboardMapping = 21;
constexpr uint8_t kQueryFont = 22;
}  // namespace minor
constexpr uint8_t kQueryFontOpcode = 47;
constexpr uint8_t kGetKeyboardMappingOpcode = 101;
constexpr uint8_t kGetModifierMappingOpcode = 119;

// Data the server sent under a tag, kept as they came: in the byte order of
// the client whose request fetched them.
struct TaggedData {
  uint8_t type = 0;
  ByteOrder order;
  // Fonts: 1 when the character metrics are packed in 32-bit words.
  // Keyboard maps: keysyms per keycode. Modifier maps: keys per modifier.
  uint8_t detail = 0;
  uint8_t first = 0;  // keyboard maps: the first keycode the data start at
  Bytes data;
};

// Tagged data kept up to a budget in bytes. Connection data never count
// against it and are never given up by the store.
class TagStore {
 public:
  explicit TagStore(size_t budget = size_t{4} << 20) : budget_(budget) {}

  // Keeps the data under the tag, replacing what it held.
  void put(uint32_t tag, TaggedData data);
  // The data under the tag (counted as a use), or null.
  const TaggedData* find(uint32_t tag);
  // Forgets the tag; false when it was not held.
  bool drop(uint32_t tag);
  // Gives up the least recently used tags whose type `mayDrop` allows until
  // the store fits its budget; the tags given up, oldest use first.
  template <typename MayDrop>
  std::vector<uint32_t> trim(MayDrop mayDrop) {
    std::vector<uint32_t> gone;
    while (bytes_ > budget_) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.data.type == tagtype::kConnInfo || !mayDrop(it->second.data.type)) continue;
        if (oldest == entries_.end() || it->second.used < oldest->second.used) oldest = it;
      }
      if (oldest == entries_.end()) break;
      gone.push_back(oldest->first);
      drop(oldest->first);
    }
    return gone;
  }

  size_t bytes() const { return bytes_; }
  size_t size() const { return entries_.size(); }
  size_t budget() const { return budget_; }

 private:
  struct Entry {
    TaggedData data;
    uint64_t used = 0;
  };
  static size_t Cost(const TaggedData& d) { return d.type == tagtype::kConnInfo ? 0 : d.data.size(); }

  size_t budget_;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
  std::map<uint32_t, Entry> entries_;
};

// Whether `info` (font information as it follows an LBX QueryFont reply, in
// `order`) is whole: its fixed part, properties and character metrics
// (12-byte records, or 32-bit packed words when `packed`) fill it exactly.
bool FontInfoWhole(const uint8_t* info, size_t length, ByteOrder order, bool packed, std::string* why);

// The core QueryFont reply (header, fixed part, properties, 12-byte
// character metrics) for a client of `clientOrder`, built from whole font
// information; packed metrics are unpacked, taking their attributes from
// the maximum bounds.
Bytes CoreQueryFontReply(const TaggedData& font, uint16_t sequence, ByteOrder clientOrder);

// The core GetKeyboardMapping reply for keycodes first..first+count-1 from
// a kept keyboard map; empty when the map does not cover them.
Bytes CoreKeyboardMappingReply(const TaggedData& map, uint8_t first, uint8_t count, uint16_t sequence,
                               ByteOrder clientOrder);

// The core GetModifierMapping reply from a kept modifier map; empty when
// the data are not 8 rows of keys per modifier.
Bytes CoreModifierMappingReply(const TaggedData& map, uint16_t sequence, ByteOrder clientOrder);

}  // namespace lbxproxy
