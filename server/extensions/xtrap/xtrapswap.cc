// The swappers of mailed core requests, for trap clients of the other byte
// order. Most requests are swapped as the core's own descriptions of them
// say (proto/swaptables.h), only without the length checks: a mailed copy
// is swapped before the real handler has judged the request. The requests
// whose lists the descriptions cannot bound by their own counts are written
// out: ChangeProperty (by its unit count), SendEvent (the embedded event by
// its own swapper, left alone when it has none), ChangeKeyboardMapping (by
// its key and key-symbol counts) and NoOperation (not even its length).
#include <cstddef>
#include <cstring>
#include <utility>

#include "dix/dispatch.h"
#include "extensions/xtrap/xtrap.h"
#include "proto/swaplayout.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"

namespace {

uint64_t RequestBytes(uint32_t units) { return uint64_t{units} << 2; }

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The fields of a description that lie wholly inside the request, then its
// list up to the request's end.
void SwapByDescription(uint8_t* req, uint32_t units, const RequestSwap& d) {
  const uint64_t bytes = RequestBytes(units);
  SwapField16(req + 2);
  SwapFieldsInPlace(req, d.fields, bytes);
  if (d.list == ListRule::None || bytes <= d.listStart) return;
  uint8_t* list = req + d.listStart;
  const uint64_t rest = bytes - d.listStart;
  switch (d.list) {
    case ListRule::Card16:
      SwapShorts(reinterpret_cast<uint16_t*>(list), rest / 2);
      break;
    case ListRule::Card32:
      SwapLongs(reinterpret_cast<uint32_t*>(list), rest / 4);
      break;
    case ListRule::Items:
      SwapItemsInPlace(list, rest / d.item.size, d.item);
      break;
    case ListRule::ByFormat:  // only ChangeProperty, written out below
    case ListRule::None:
      break;
  }
}

template <uint8_t Opcode>
void XETSwCoreRequest(uint8_t* req, uint32_t units) {
  SwapByDescription(req, units, coreRequestSwaps[Opcode]);
}

// ChangeProperty: the data as nUnits values of the format's width (read
// while nUnits is still in the server's order), as far as the request holds
// them; nUnits last.
void XETSwChangeProperty(uint8_t* req, uint32_t units) {
  const uint64_t bytes = RequestBytes(units);
  SwapField16(req + 2);
  static constexpr SwapLayout kFields = ParseSwapLayout("3l", 4);
  SwapFieldsInPlace(req, kFields, bytes);
  if (bytes < sizeof(xChangePropertyReq)) return;
  const uint8_t format = req[offsetof(xChangePropertyReq, format)];
  const uint64_t nUnits = Read32(req + offsetof(xChangePropertyReq, nUnits));
  uint8_t* data = req + sizeof(xChangePropertyReq);
  const uint64_t room = bytes - sizeof(xChangePropertyReq);
  if (format == 16)
    SwapShorts(reinterpret_cast<uint16_t*>(data), std::min(nUnits, room / 2));
  else if (format == 32)
    SwapLongs(reinterpret_cast<uint32_t*>(data), std::min(nUnits, room / 4));
  SwapField32(req + offsetof(xChangePropertyReq, nUnits));
}

// SendEvent: the embedded event through the swapper of its type, when it
// has one; the length last.
void XETSwSendEvent(uint8_t* req, uint32_t units) {
  const uint64_t bytes = RequestBytes(units);
  static constexpr SwapLayout kFields = ParseSwapLayout("2l", 4);
  SwapFieldsInPlace(req, kFields, bytes);
  if (bytes >= sizeof(xSendEventReq)) {
    uint8_t* event = req + offsetof(xSendEventReq, event);
    const EventSwapPtr swap = EventSwapVector[event[0] & 0177];
    if (swap && swap != NotImplemented) {
      xEvent from, to;
      std::memcpy(&from, event, sizeof(xEvent));
      swap(&from, &to);
      std::memcpy(event, &to, sizeof(xEvent));
    }
  }
  SwapField16(req + 2);
}

// ChangeKeyboardMapping: key codes times key symbols per key code 32-bit
// key symbols, as far as the request holds them.
void XETSwChangeKeyboardMapping(uint8_t* req, uint32_t units) {
  const uint64_t bytes = RequestBytes(units);
  SwapField16(req + 2);
  if (bytes < sizeof(xChangeKeyboardMappingReq)) return;
  const uint64_t count = uint64_t{req[offsetof(xChangeKeyboardMappingReq, keyCodes)]} *
                         req[offsetof(xChangeKeyboardMappingReq, keySymsPerKeyCode)];
  const uint64_t room = (bytes - sizeof(xChangeKeyboardMappingReq)) / 4;
  SwapLongs(reinterpret_cast<uint32_t*>(req + sizeof(xChangeKeyboardMappingReq)), std::min(count, room));
}

// NoOperation: nothing, not even the length.
void XETSwNoOperation(uint8_t*, uint32_t) {}

template <size_t Opcode>
constexpr XETrapSwapProc SwapperOf() {
  if constexpr (Opcode == X_ChangeProperty)
    return XETSwChangeProperty;
  else if constexpr (Opcode == X_SendEvent)
    return XETSwSendEvent;
  else if constexpr (Opcode == X_ChangeKeyboardMapping)
    return XETSwChangeKeyboardMapping;
  else if constexpr (Opcode == X_NoOperation)
    return XETSwNoOperation;
  else if constexpr (Opcode < coreRequestSwaps.size() && Opcode != 0)
    return coreRequestSwaps[Opcode].described() ? XETSwCoreRequest<static_cast<uint8_t>(Opcode)> : nullptr;
  else
    return nullptr;
}

template <size_t... Opcodes>
constexpr std::array<XETrapSwapProc, 256> SwapperTable(std::index_sequence<Opcodes...>) {
  return {SwapperOf<Opcodes>()...};
}

}  // namespace

const std::array<XETrapSwapProc, 256> XETSwProcVector = SwapperTable(std::make_index_sequence<256>());
