#include "tools/lbxproxy/options.h"

#include "tools/lbxproxy/fax.h"

namespace lbxproxy {
namespace {

void AppendOption(Bytes* list, uint8_t code, const Bytes& data) {
  const size_t whole = 2 + data.size();
  list->push_back(code);
  if (whole <= 255) {
    list->push_back(static_cast<uint8_t>(whole));
  } else {
    const size_t longWhole = whole + 2;
    list->push_back(0);
    list->push_back(static_cast<uint8_t>(longWhole >> 8));
    list->push_back(static_cast<uint8_t>(longWhole));
  }
  list->insert(list->end(), data.begin(), data.end());
}

}  // namespace

Bytes BuildStartProxyOptions(const ProxyOptions& o, std::vector<uint8_t>* codes) {
  Bytes list{0};
  codes->clear();
  auto add = [&](uint8_t code, const Bytes& data) {
    AppendOption(&list, code, data);
    codes->push_back(code);
  };
  const uint8_t n = static_cast<uint8_t>(o.deltaEntries);
  const uint8_t len = static_cast<uint8_t>(o.deltaLengthWords);
  const Bytes delta{0, n, n, 0, len, len};  // min, max, preferred: entries, then length
  add(optcode::kDeltaProxy, delta);
  add(optcode::kDeltaServer, delta);
  if (o.zlib) {
    // One stream type: its name, then a parameter block with its own length
    // byte: version 1 and the compression level.
    const std::string name = "XC-ZLIB";
    Bytes data{1, static_cast<uint8_t>(name.size())};
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(3);
    data.push_back(1);
    data.push_back(static_cast<uint8_t>(o.zlibLevel));
    add(optcode::kStreamCompression, data);
  }
  add(optcode::kSquish, Bytes{static_cast<uint8_t>(o.squish)});
  add(optcode::kUseTags, Bytes{static_cast<uint8_t>(o.tags)});
  if (o.colormapGrabs) {
    // One colour matching algorithm: the server's own.
    const std::string name = "XC-CMAP";
    Bytes data{1, static_cast<uint8_t>(name.size())};
    data.insert(data.end(), name.begin(), name.end());
    add(optcode::kColormap, data);
  }
  // -- fax-coded images: one bitmap method, by name.
  if (o.faxBitmaps) {
    const std::string name = kFaxMethodName;
    Bytes data{1, static_cast<uint8_t>(name.size())};
    data.insert(data.end(), name.begin(), name.end());
    add(optcode::kBitmapCompression, data);
  }
  list[0] = static_cast<uint8_t>(codes->size());
  return list;
}

bool ParseStartProxyReply(const uint8_t* reply, size_t length, ByteOrder order, const ProxyOptions& asked,
                          const std::vector<uint8_t>& codes, Negotiated* out, std::string* error) {
  *out = Negotiated{};
  if (length < 32 || reply[0] != kReplyType) {
    *error = "StartProxy answer is not a reply";
    return false;
  }
  const size_t total = 32 + 4 * size_t{order.get32(reply + 4)};
  if (total > length) {
    *error = "StartProxy reply truncated";
    return false;
  }
  const unsigned count = reply[1];
  if (count == 0xff) {
    out->parseFailed = true;
    return true;
  }
  size_t at = 8;
  for (unsigned i = 0; i < count; ++i) {
    if (at + 2 > total) {
      *error = "StartProxy reply entries overrun the reply";
      return false;
    }
    const unsigned index = reply[at];
    size_t entry = reply[at + 1];
    size_t header = 2;
    if (entry == 0) {
      if (at + 4 > total) {
        *error = "StartProxy reply entry length truncated";
        return false;
      }
      entry = size_t{reply[at + 2]} << 8 | reply[at + 3];
      header = 4;
    }
    if (entry < header || at + entry > total) {
      *error = "StartProxy reply entry of bad length";
      return false;
    }
    const uint8_t* data = reply + at + header;
    const size_t dataLength = entry - header;
    if (index >= codes.size()) {
      *error = "StartProxy reply names option " + std::to_string(index) + " that was not sent";
      return false;
    }
    switch (codes[index]) {
      case optcode::kDeltaProxy:
      case optcode::kDeltaServer: {
        if (dataLength < 2) {
          *error = "delta choice too short";
          return false;
        }
        const unsigned entries = data[1] == 0 ? 0 : data[0];
        const unsigned bytes = entries == 0 ? 0 : 4u * data[1];
        if (codes[index] == optcode::kDeltaProxy) {
          out->proxyDeltaEntries = entries;
          out->proxyDeltaLength = bytes;
        } else {
          out->serverDeltaEntries = entries;
          out->serverDeltaLength = bytes;
        }
        break;
      }
      case optcode::kStreamCompression:
        if (dataLength < 1 || data[0] != 0) {
          *error = "stream compression choice names no type the proxy offered";
          return false;
        }
        out->zlib = true;
        out->zlibLevel = asked.zlibLevel;
        break;
      case optcode::kSquish:
        if (dataLength < 1) {
          *error = "squish choice empty";
          return false;
        }
        out->squish = data[0] != 0;
        break;
      case optcode::kUseTags:
        if (dataLength < 1) {
          *error = "tags choice empty";
          return false;
        }
        out->tags = data[0] != 0;
        break;
      case optcode::kColormap:
        out->colormapGrabs = dataLength >= 1 && data[0] == 0;
        break;
      // -- fax-coded images: a count, then (proposal index, opcode) pairs.
      case optcode::kBitmapCompression: {
        if (dataLength < 1 || dataLength < 1 + 2 * size_t{data[0]}) {
          *error = "bitmap compression choice truncated";
          return false;
        }
        for (size_t m = 0; m < data[0]; ++m) {
          if (data[1 + 2 * m] != 0) {
            *error = "bitmap compression choice names a method the proxy did not offer";
            return false;
          }
          out->faxOpcode = data[2 + 2 * m];
        }
        break;
      }
      default:
        break;
    }
    at += entry;
  }
  return true;
}

}  // namespace lbxproxy
