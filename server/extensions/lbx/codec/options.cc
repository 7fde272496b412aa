#include "extensions/lbx/codec/options.h"

#include <cstring>

#include "extensions/lbx/codec/fax.h"

LbxBitmapCompMethod LbxBitmapCompMethods[] = {
    {"XC-FaxG42D", false, 2, nullptr, LbxImageEncodeFaxG42D, LbxImageDecodeFaxG42D},
};
const int LbxNumBitmapCompMethods = sizeof(LbxBitmapCompMethods) / sizeof(LbxBitmapCompMethods[0]);
LbxPixmapCompMethod* const LbxPixmapCompMethods = nullptr;
const int LbxNumPixmapCompMethods = 0;

static_assert(sizeof(LbxBitmapCompMethods) / sizeof(LbxBitmapCompMethods[0]) <= kLbxMaxBitmapMethods);

namespace {

// The bytes of one option's data and the room for its reply data.
struct OptionData {
  const uint8_t* data;
  size_t length;
  uint8_t* reply;
  size_t replyRoom;
};

// A counted list of names as options carry them: a length byte, then the
// name. Reads the next one, or fails when it runs past the data.
struct Reader {
  const uint8_t* data;
  size_t length;
  size_t at = 0;

  bool byte(uint8_t* out) {
    if (at >= length) return false;
    *out = data[at++];
    return true;
  }
  bool bytes(size_t n, const uint8_t** out) {
    if (n > length - at) return false;
    *out = data + at;
    at += n;
    return true;
  }
  bool name(const uint8_t** name, size_t* nameLength) {
    uint8_t n;
    if (!byte(&n) || !bytes(n, name)) return false;
    *nameLength = n;
    return true;
  }
};

// Proposals name methods by a prefix of the server's name.
bool NameMatches(const uint8_t* proposal, size_t length, const char* name) {
  return length <= std::strlen(name) && std::memcmp(proposal, name, length) == 0;
}

int DeltaOpt(const OptionData& o, int* count, int* maxLength) {
  if (o.length < 6 || o.replyRoom < 2) return -1;
  uint8_t preferredCount = o.data[2];
  uint8_t units = o.data[5];
  // Messages must at least hold an event.
  if (units >= 1 && units <= 7) return -1;
  uint8_t entries = units ? preferredCount : 0;
  o.reply[0] = entries;
  o.reply[1] = units;
  *count = entries;
  *maxLength = 4 * units;
  return 2;
}

int StreamCompOpt(const OptionData& o, LbxStreamOps* ops) {
  Reader r{o.data, o.length};
  uint8_t types;
  if (!r.byte(&types)) return -1;
  for (int t = 0; t < types; ++t) {
    const uint8_t* name;
    size_t nameLength;
    if (!r.name(&name, &nameLength) || r.at >= r.length) return -1;
    // The type's parameter block has a length header of its own (1 or 3
    // bytes), counted in its length.
    size_t blockLength = r.data[r.at];
    size_t header = 1;
    if (blockLength == 0) {
      if (r.length - r.at < 3) return -1;
      blockLength = 65536 + 256 * size_t{r.data[r.at + 1]} + r.data[r.at + 2];
      header = 3;
    }
    const uint8_t* block;
    if (blockLength < header || !r.bytes(blockLength, &block)) return -1;
    if (nameLength == 7 && std::memcmp(name, "XC-ZLIB", 7) == 0) {
      if (ZlibParse(ops, block + header, blockLength - header) < 0 || o.replyRoom < 1) return -1;
      o.reply[0] = static_cast<uint8_t>(t);
      return 1;
    }
  }
  return 0;
}

int BitmapCompOpt(const OptionData& o, LbxBitmapMethods* methods) {
  Reader r{o.data, o.length};
  uint8_t proposals;
  if (!r.byte(&proposals)) return -1;
  // proposalOf[j]: the proposal that took server method j, or -1.
  int proposalOf[kLbxMaxBitmapMethods];
  for (int& p : proposalOf) p = -1;
  for (int i = 0; i < proposals; ++i) {
    const uint8_t* name;
    size_t nameLength;
    if (!r.name(&name, &nameLength)) return -1;
    for (int j = 0; j < LbxNumBitmapCompMethods; ++j) {
      if (NameMatches(name, nameLength, LbxBitmapCompMethods[j].methodName)) {
        if (proposalOf[j] < 0) proposalOf[j] = i;
        break;
      }
    }
  }
  // The server's order is the order of preference.
  LbxBitmapMethods chosen{};
  size_t need = 1;
  for (int j = 0; j < LbxNumBitmapCompMethods; ++j) {
    if (proposalOf[j] >= 0) chosen.index[chosen.count++] = static_cast<uint8_t>(j);
  }
  need += 2 * static_cast<size_t>(chosen.count);
  if (need > o.replyRoom) return -1;
  o.reply[0] = static_cast<uint8_t>(chosen.count);
  for (int k = 0; k < chosen.count; ++k) {
    o.reply[1 + 2 * k] = static_cast<uint8_t>(proposalOf[chosen.index[k]]);
    o.reply[2 + 2 * k] = static_cast<uint8_t>(LbxBitmapCompMethods[chosen.index[k]].methodOpCode);
  }
  *methods = chosen;
  return static_cast<int>(need);
}

int PixmapCompOpt(const OptionData& o, LbxPixmapMethods* methods) {
  Reader r{o.data, o.length};
  uint8_t proposals;
  if (!r.byte(&proposals)) return -1;
  LbxPixmapMethods chosen{};
  int proposalOf[kLbxMaxPixmapMethods];
  unsigned formats[kLbxMaxPixmapMethods] = {};
  for (int& p : proposalOf) p = -1;
  for (int i = 0; i < proposals; ++i) {
    const uint8_t* name;
    size_t nameLength;
    uint8_t formatMask, depthCount;
    const uint8_t* depths;
    if (!r.name(&name, &nameLength) || !r.byte(&formatMask) || !r.byte(&depthCount) ||
        !r.bytes(depthCount, &depths)) {
      return -1;
    }
    for (int j = 0; j < LbxNumPixmapCompMethods && j < kLbxMaxPixmapMethods; ++j) {
      const LbxPixmapCompMethod& m = LbxPixmapCompMethods[j];
      if (!NameMatches(name, nameLength, m.methodName)) continue;
      if (proposalOf[j] < 0) {
        proposalOf[j] = i;
        formats[j] = formatMask & m.formatMask;
        // The proposed depths the method supports, each once.
        int& n = chosen.depthCount[j];
        for (int d = 0; d < depthCount; ++d) {
          bool supported = std::memchr(m.depths, depths[d], static_cast<size_t>(m.depthCount)) != nullptr;
          bool seen = std::memchr(chosen.depths[j], depths[d], static_cast<size_t>(n)) != nullptr;
          if (supported && !seen && n < kLbxMaxPixmapDepths) chosen.depths[j][n++] = depths[d];
        }
      }
      break;
    }
  }
  // Compact into the server's order.
  LbxPixmapMethods ordered{};
  size_t need = 1;
  for (int j = 0; j < LbxNumPixmapCompMethods && j < kLbxMaxPixmapMethods; ++j) {
    if (proposalOf[j] < 0) continue;
    int k = ordered.count++;
    ordered.index[k] = static_cast<uint8_t>(j);
    ordered.depthCount[k] = chosen.depthCount[j];
    std::memcpy(ordered.depths[k], chosen.depths[j], static_cast<size_t>(chosen.depthCount[j]));
    need += 4 + static_cast<size_t>(chosen.depthCount[j]);
  }
  if (need > o.replyRoom) return -1;
  uint8_t* out = o.reply;
  *out++ = static_cast<uint8_t>(ordered.count);
  for (int k = 0; k < ordered.count; ++k) {
    int j = ordered.index[k];
    *out++ = static_cast<uint8_t>(proposalOf[j]);
    *out++ = static_cast<uint8_t>(LbxPixmapCompMethods[j].methodOpCode);
    *out++ = static_cast<uint8_t>(formats[j]);
    *out++ = static_cast<uint8_t>(ordered.depthCount[k]);
    std::memcpy(out, ordered.depths[k], static_cast<size_t>(ordered.depthCount[k]));
    out += ordered.depthCount[k];
  }
  *methods = ordered;
  return static_cast<int>(need);
}

int BoolOpt(const OptionData& o, bool* flag) {
  if (o.length < 1 || o.replyRoom < 1) return -1;
  o.reply[0] = o.data[0];
  *flag = o.data[0] != 0;
  return 1;
}

int CmapAllOpt(const OptionData& o) {
  static const char kName[8] = "XC-CMAP";  // compared with its terminating zero
  Reader r{o.data, o.length};
  uint8_t names;
  if (!r.byte(&names) || o.replyRoom < 1) return -1;
  int found = -1;
  for (int i = 0; i < names; ++i) {
    const uint8_t* name;
    size_t nameLength;
    if (!r.name(&name, &nameLength)) return -1;
    size_t over = nameLength < sizeof(kName) ? nameLength : sizeof(kName);
    if (found < 0 && std::memcmp(name, kName, over) == 0) found = i;
  }
  o.reply[0] = static_cast<uint8_t>(found < 0 ? 0 : found);
  return 1;
}

int Negotiate(uint8_t code, const OptionData& o, LbxNegotiatedOptions* opts) {
  switch (code) {
    case LbxOptionDeltaProxy:
      return DeltaOpt(o, &opts->proxyDeltaN, &opts->proxyDeltaMaxLen);
    case LbxOptionDeltaServer:
      return DeltaOpt(o, &opts->serverDeltaN, &opts->serverDeltaMaxLen);
    case LbxOptionStreamCompression:
      return StreamCompOpt(o, &opts->streamOpts);
    case LbxOptionBitmapCompression:
      return BitmapCompOpt(o, &opts->bitmapMethods);
    case LbxOptionPixmapCompression:
      return PixmapCompOpt(o, &opts->pixmapMethods);
    case LbxOptionMessageCompression:
      return BoolOpt(o, &opts->squish);
    case LbxOptionUseTags:
      return BoolOpt(o, &opts->useTags);
    case LbxOptionColormapAllocation:
      return CmapAllOpt(o);
    default:
      return 0;  // not an option this server knows: no reply
  }
}

}  // namespace

void LbxOptionInit(LbxNegotiatedOptions* options) {
  *options = {};
  options->proxyDeltaN = options->serverDeltaN = 16;
  options->proxyDeltaMaxLen = options->serverDeltaMaxLen = 64;
  options->squish = true;
  options->useTags = true;
}

int LbxOptionParse(LbxNegotiatedOptions* options, const unsigned char* list, size_t length, unsigned char* reply,
                   size_t replySize) {
  if (length < 1) return -1;
  LbxNegotiatedOptions opts = *options;
  size_t at = 1;
  size_t written = 0;
  for (int i = 0; i < list[0]; ++i) {
    if (length - at < 2) return -1;
    uint8_t code = list[at];
    size_t optionLength = list[at + 1];
    size_t header = 2;
    if (optionLength == 0) {
      if (length - at < 4) return -1;
      optionLength = 65536 + 256 * size_t{list[at + 2]} + list[at + 3];
      header = 4;
    }
    if (optionLength < header || optionLength > length - at) return -1;
    // An entry's length is one byte: its data take at most 253 bytes.
    bool fits = replySize - written >= 2;
    size_t room = fits ? replySize - written - 2 : 0;
    if (room > 253) room = 253;
    OptionData o{list + at + header, optionLength - header, fits ? reply + written + 2 : nullptr, room};
    int n = Negotiate(code, o, &opts);
    if (n < 0) return -1;
    if (n > 0) {
      reply[written] = static_cast<uint8_t>(i);
      reply[written + 1] = static_cast<uint8_t>(n + 2);
      written += static_cast<size_t>(n) + 2;
      ++opts.nopts;
    }
    at += optionLength;
  }
  *options = opts;
  return static_cast<int>(written);
}

LbxBitmapCompMethod* LbxSrvrLookupBitmapCompMethod(const LbxBitmapMethods& methods, int opcode) {
  for (int i = 0; i < methods.count; ++i) {
    LbxBitmapCompMethod* m = &LbxBitmapCompMethods[methods.index[i]];
    if (m->methodOpCode == opcode) return m;
  }
  return nullptr;
}

LbxBitmapCompMethod* LbxSrvrFindPreferredBitmapCompMethod(const LbxBitmapMethods& methods) {
  return methods.count ? &LbxBitmapCompMethods[methods.index[0]] : nullptr;
}

LbxPixmapCompMethod* LbxSrvrLookupPixmapCompMethod(const LbxPixmapMethods& methods, int opcode) {
  for (int i = 0; i < methods.count; ++i) {
    LbxPixmapCompMethod* m = &LbxPixmapCompMethods[methods.index[i]];
    if (m->methodOpCode == opcode) return m;
  }
  return nullptr;
}

LbxPixmapCompMethod* LbxSrvrFindPreferredPixmapCompMethod(const LbxPixmapMethods& methods, int format, int depth) {
  for (int i = 0; i < methods.count; ++i) {
    LbxPixmapCompMethod* m = &LbxPixmapCompMethods[methods.index[i]];
    bool formatOk = format >= 0 && format < 32 && (m->formatMask & (1u << format));
    bool depthOk = std::memchr(methods.depths[i], depth, static_cast<size_t>(methods.depthCount[i])) != nullptr;
    if (formatOk && depthOk) return m;
  }
  return nullptr;
}
