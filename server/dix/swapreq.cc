// Requests of clients of the other byte order, swapped in place in the
// input buffer before the normal handler runs.
#include <array>
#include <utility>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"

namespace {

template <size_t Opcode>
constexpr ProcFunc SwapperOf() {
  if constexpr (coreRequestSwaps[Opcode].described())
    return SProcCoreRequest<static_cast<uint8_t>(Opcode)>;
  else
    return nullptr;
}

template <size_t... Opcode>
constexpr std::array<ProcFunc, 128> AllSwappers(std::index_sequence<Opcode...>) {
  return {SwapperOf<Opcode>()...};
}

constexpr std::array<ProcFunc, 128> coreRequestSwappers = AllSwappers(std::make_index_sequence<128>());

}  // namespace

ProcFunc CoreRequestSwapper(int opcode) {
  return opcode >= 0 && opcode < 128 ? coreRequestSwappers[static_cast<size_t>(opcode)] : nullptr;
}

// The event inside a SendEvent request goes through the swapper of its own
// event code. A code without one (a reply's code, an extension's event that
// has none) is refused here, before anything could send it on unswapped.
int SwapSentEvent(ClientPtr client) {
  auto* stuff = RequestExact<xSendEventReq>(client);
  if (!stuff) return BadLength;
  const int code = stuff->event.u.u.type & 0x7F;
  const EventSwapPtr swap = EventSwapVector[code];
  if (!swap || swap == NotImplemented) {
    client->errorValue = static_cast<XID>(code);
    return BadValue;
  }
  xEvent swapped;
  swap(&stuff->event, &swapped);
  stuff->event = swapped;
  return Success;
}

void SwapConnClientPrefix(xConnClientPrefix* prefix) {
  SwapFieldsInPlace(reinterpret_cast<uint8_t*>(prefix), connClientPrefixSwap);
}

void SwapColorItem(xColorItem* item) { SwapFieldsInPlace(reinterpret_cast<uint8_t*>(item), colorItemSwap); }
