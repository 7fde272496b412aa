#include "tools/lbxproxy/setup.h"

#include <cstring>

namespace lbxproxy {
namespace {

struct Walker {
  const uint8_t* base;
  size_t length;
  ByteOrder order;
  std::string* error;

  bool need(size_t at, size_t n, const char* what) const {
    if (at > length || n > length - at) {
      if (error) *error = std::string("connection block truncated in ") + what;
      return false;
    }
    return true;
  }
};

// Calls the visitors for each multi-byte field; shared by parsing and
// swapping so the two walk the same structure.
template <typename Field16, typename Field32, typename ScreenSeen>
bool Walk(const uint8_t* block, size_t length, ByteOrder order, std::string* error, Field16 f16, Field32 f32,
          ScreenSeen screenSeen) {
  Walker w{block, length, order, error};
  if (!w.need(0, sizeof(ConnSetupWire), "header")) return false;
  const size_t vendorLength = order.get16(block + 16);
  const unsigned numRoots = block[20];
  const unsigned numFormats = block[21];
  for (size_t at : {0, 4, 8, 12}) f32(at);
  f16(16);
  f16(18);
  size_t at = sizeof(ConnSetupWire) + Pad4(vendorLength) + 8 * size_t{numFormats};
  if (!w.need(0, at, "vendor and formats")) return false;
  for (unsigned s = 0; s < numRoots; ++s) {
    if (!w.need(at, sizeof(ScreenWire), "screen")) return false;
    screenSeen(at);
    const unsigned numDepths = block[at + 39];
    for (size_t o : {0, 4, 8, 12, 16, 32}) f32(at + o);
    for (size_t o : {20, 22, 24, 26, 28, 30}) f16(at + o);
    at += sizeof(ScreenWire);
    for (unsigned d = 0; d < numDepths; ++d) {
      if (!w.need(at, sizeof(DepthWire), "depth")) return false;
      const unsigned numVisuals = order.get16(block + at + 2);
      f16(at + 2);
      at += sizeof(DepthWire);
      if (!w.need(at, size_t{numVisuals} * sizeof(VisualWire), "visuals")) return false;
      for (unsigned v = 0; v < numVisuals; ++v) {
        for (size_t o : {0, 8, 12, 16}) f32(at + o);
        f16(at + 6);
        at += sizeof(VisualWire);
      }
    }
  }
  return true;
}

}  // namespace

bool ParseConnBlock(const uint8_t* block, size_t length, ByteOrder order, ConnBlockLayout* layout,
                    std::string* error) {
  layout->screens.clear();
  return Walk(
      block, length, order, error, [](size_t) {}, [](size_t) {},
      [&](size_t at) { layout->screens.push_back({at}); });
}

bool SwapConnBlock(Bytes* block, ByteOrder from, std::string* error) {
  uint8_t* p = block->data();
  // Walk reads counts in the original order, so the swaps are collected and
  // made afterwards.
  std::vector<size_t> at16, at32;
  if (!Walk(
          p, block->size(), from, error, [&](size_t a) { at16.push_back(a); }, [&](size_t a) { at32.push_back(a); },
          [](size_t) {}))
    return false;
  for (size_t a : at16) Swap16At(p + a);
  for (size_t a : at32) Swap32At(p + a);
  return true;
}

size_t SetupMessageLength(const uint8_t* head, ByteOrder proxyOrder, ByteOrder clientOrder) {
  const ByteOrder o = head[0] == 0 ? clientOrder : proxyOrder;
  return 8 + 4 * size_t{o.get16(head + 6)};
}

bool SynthesizeClientSetup(const Bytes& proxyBlock, ByteOrder proxyOrder, const uint8_t* message, size_t length,
                           ByteOrder clientOrder, Bytes* answer, std::string* error) {
  if (length < 8) {
    *error = "set-up message shorter than its prefix";
    return false;
  }
  if (message[0] != 1) {
    // A refusal is the server's core answer to the client as it stands.
    answer->assign(message, message + length);
    return true;
  }
  if (length < sizeof(LbxConnSetupPrefixWire)) {
    *error = "LBX set-up prefix truncated";
    return false;
  }
  const uint8_t changeType = message[1];
  const uint8_t* words = message + sizeof(LbxConnSetupPrefixWire);
  const size_t nwords = (length - sizeof(LbxConnSetupPrefixWire)) / 4;
  auto word = [&](size_t i) { return clientOrder.get32(words + 4 * i); };

  Bytes block;
  if (changeType == 0) {
    // The whole block, already in the client's order.
    block.assign(words, words + 4 * nwords);
  } else {
    block = proxyBlock;
    ConnBlockLayout layout;
    if (!ParseConnBlock(block.data(), block.size(), proxyOrder, &layout, error)) return false;
    if (nwords < 1) {
      *error = "set-up without resource base";
      return false;
    }
    proxyOrder.put32(block.data() + 4, word(0));
    if (changeType == 1) {
      for (size_t s = 0; s < layout.screens.size() && 1 + s < nwords; ++s) {
        proxyOrder.put32(block.data() + layout.screens[s].offset + 16, word(1 + s));
      }
    } else if (changeType == 2) {
      // Application group: root, visual and colormap when non-zero, the
      // pixels with the colormap, and the default root's event mask.
      if (nwords < 7 || layout.screens.empty()) {
        *error = "application-group set-up too short";
        return false;
      }
      size_t screen = layout.screens[0].offset;
      for (const auto& s : layout.screens) {
        if (proxyOrder.get32(block.data() + s.offset) == word(1)) screen = s.offset;
      }
      uint8_t* sc = block.data() + screen;
      if (word(1) != 0) proxyOrder.put32(sc + 0, word(1));
      if (word(2) != 0) proxyOrder.put32(sc + 32, word(2));
      if (word(3) != 0) {
        proxyOrder.put32(sc + 4, word(3));
        proxyOrder.put32(sc + 12, word(4));  // black pixel
        proxyOrder.put32(sc + 8, word(5));   // white pixel
      }
      proxyOrder.put32(sc + 16, word(6));
    } else {
      *error = "unknown set-up change type " + std::to_string(changeType);
      return false;
    }
    if (!(clientOrder == proxyOrder) && !SwapConnBlock(&block, proxyOrder, error)) return false;
  }

  answer->assign(8, 0);
  (*answer)[0] = 1;
  // The versions come in the client's order already.
  std::memcpy(answer->data() + 2, message + 2, 4);
  clientOrder.put16(answer->data() + 6, static_cast<uint16_t>(block.size() / 4));
  answer->insert(answer->end(), block.begin(), block.end());
  return true;
}

}  // namespace lbxproxy
