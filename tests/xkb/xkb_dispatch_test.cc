// XKEYBOARD's dispatch helpers: the error value every failing request
// leaves, and the walk over a SelectEvents detail list that swaps it for a
// client of the other byte order before the handler reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/input/xkb/xkbdispatch.h"

namespace {

static_assert(XkbErrorValue(1, 0x20) == 0x01000020);
static_assert(XkbErrorValue(33, 1u << 12) == (33u << 24 | 0x1000));
static_assert(XkbErrorValue(3, 0xfffffffe) == 0x03fffffe, "the quantity keeps its low 24 bits");
static_assert(XkbErrorValue(0x1ff, 0) == 0xff000000, "the detail keeps its low 8 bits");

using Bytes = std::vector<uint8_t>;

Bytes Native16(uint16_t a, uint16_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &a, 2);
  std::memcpy(b.data() + 2, &v, 2);
  return b;
}
Bytes Native32(uint32_t a, uint32_t v) {
  Bytes b(8);
  std::memcpy(b.data(), &a, 4);
  std::memcpy(b.data() + 4, &v, 4);
  return b;
}
Bytes Reversed(Bytes b, size_t width) {
  for (size_t at = 0; at + width <= b.size(); at += width) std::reverse(b.begin() + at, b.begin() + at + width);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

enum : uint16_t {
  NewKeyboard = 1 << 0,
  Map = 1 << 1,
  State = 1 << 2,
  Controls = 1 << 3,
  Names = 1 << 6,
  Compat = 1 << 7,
  AccessX = 1 << 10,
};

// A swapped SelectEvents as the fixup sees it: the fixed part already in
// the server's order, the list still as the client sent it.
struct SelectCase {
  const char* what;
  uint16_t affectWhich, clear, selectAll;
  Bytes list;
  int rc;
  Bytes swapped;  // the list afterwards (Success only)
  uint32_t errorValue = 0;
};

TEST(XkbSelectEventsFixup, SwapsEachEntryAtItsKindsWidth) {
  const Bytes nkn = Native16(0x0102, 0x0304), ctrls = Native32(0x01020304, 0x05060708);
  const Bytes compat = {0x03, 0x01, 0xaa, 0xbb}, axn = Native16(0x0a0b, 0x0c0d);
  const SelectCase cases[] = {
      {"every width; MapNotify has no entry", NewKeyboard | Map | Controls | Compat | AccessX, 0, 0,
       Cat({nkn, ctrls, compat, axn}), Success, Cat({Reversed(nkn, 2), Reversed(ctrls, 4), compat, Reversed(axn, 2)})},
      {"cleared and selected-all kinds have no entry", State | Controls | Names, State, Names, ctrls, Success,
       Reversed(ctrls, 4)},
      {"only MapNotify", Map, 0, 0, {}, Success, {}},
      {"a cleared kind is passed over, known or not", 1 << 13, 1 << 13, 0, {}, Success, {}},
      {"a kind with no entry size", State | 1 << 12, 0, 0, nkn, BadValue, {}, 1u << 24 | 1 << 12},
      {"a list cut short", State | Controls, 0, 0, nkn, BadLength, {}},
      {"a 1-byte entry needs its two masks", Compat, 0, 0, {}, BadLength, {}},
      {"a whole spare unit", State, 0, 0, Cat({nkn, Bytes(4)}), BadLength, {}},
  };
  for (const SelectCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint32_t> buffer(4 + (k.list.size() + 3) / 4);
    xkbSelectEventsReq req{};
    req.xkbReqType = X_kbSelectEvents;
    req.length = static_cast<uint16_t>(buffer.size());
    req.deviceSpec = 0x100;
    req.affectWhich = k.affectWhich;
    req.clear = k.clear;
    req.selectAll = k.selectAll;
    std::memcpy(buffer.data(), &req, sizeof req);
    auto* list = reinterpret_cast<uint8_t*>(buffer.data()) + sizeof req;
    std::copy(k.list.begin(), k.list.end(), list);

    ClientRecord client{};
    client.requestBuffer = reinterpret_cast<uint8_t*>(buffer.data());
    client.requestLength = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(XkbSwapSelectEventsDetails(&client), k.rc);
    if (k.rc == Success) {
      EXPECT_EQ(Bytes(list, list + k.list.size()), k.swapped);
    }
    if (k.rc == BadValue) {
      EXPECT_EQ(client.errorValue, k.errorValue);
    }
    // The fixed part is left as it was.
    EXPECT_EQ(std::memcmp(buffer.data(), &req, sizeof req), 0);
  }
}

}  // namespace
