// Font names, patterns and paths on their own: one client of a generation
// sets font paths, opens fonts by name and lists them by pattern, which runs
// the server's path parsing (element names and their attributes), its
// pattern cache, alias resolution and the name and wildcard matching of the
// path's elements.
//
//   byte 0      bit 0: the client is MSB first
//   then steps  a byte each (b % 8): set the font path (a count of elements,
//               each a known one or a name from the input), open a font,
//               list fonts, list them with their information, query or
//               close an open font, its text extents, get the font path, or
//               let the server run. Names and patterns are known ones (b <
//               128) or a length byte and that many bytes of the input.
#include <cstdint>
#include <string>
#include <vector>

#include "generation.h"
#include "proto/xproto.h"
#include "reader.h"
#include "request_out.h"
#include "windows/settings.h"
#include "wire_client.h"

namespace {

using fuzz::Reader;
using fuzz::RequestOut;

const char* const kNames[] = {"fixed", "cursor", "6x13", "9x15bold", "*", "?", "*fixed*", "-misc-fixed-*",
                              "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "-misc-fixed-medium-r-semicondensed--0-0-75-75-c-0-iso8859-1",
                              "-misc-fixed-medium-r-semicondensed--26-*-*-*-*-*-iso8859-1", "[1 0 0 13]", "*-0-0-*", "FIXED",
                              "-*-fixed-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "\\*", ""};
// The scalable Type1 directory is left out for now: listing it with the
// fonts' information leaks a small block in the font library per font
// (reported, not fixed yet).
const char* const kElements[] = {"built-ins", "/usr/share/fonts/X11/misc", "/usr/share/fonts/X11/misc:unscaled",
                                  "/usr/share/fonts/X11/75dpi/:unscaled",
                                  "catalogue:/nonexistent", "/nonexistent", "tcp/localhost:7100", ""};

class FontScript {
 public:
  FontScript(const uint8_t* data, size_t size) : in_(data, size) {}
  bool bigEndian() { return in_.Byte() & 1; }

  bool Turn(fuzz::WireClient& c) {
    if (!started_) {
      started_ = true;
      c.QueueSetUp(fuzz::PlainPrefix(c));
      return true;
    }
    for (int requests = 0; requests < 8 && !in_.empty(); requests++) {
      const uint8_t op = in_.Byte() % 8;
      if (op == 7) break;
      Step(c, op);
    }
    return !in_.empty();
  }

 private:
  std::string Name(bool element) {
    const uint8_t b = in_.Byte();
    if (b >= 128) return in_.Bytes(in_.Byte() % 96);
    if (!element) return kNames[b % std::size(kNames)];
    // The harness's own small directory is the default path's first element.
    const std::string first = std::string(defaultFontPath).substr(0, std::string(defaultFontPath).find(','));
    return b % (std::size(kElements) + 1) == 0 ? first : kElements[b % (std::size(kElements) + 1) - 1];
  }

  void Step(fuzz::WireClient& c, uint8_t op) {
    const uint32_t font = c.idBase() + 1 + in_.Byte() % 4;
    bool hasReply = true;
    std::vector<uint8_t> req;
    if (op == 0) {
      const int n = in_.Byte() % 4;
      RequestOut o(c, X_SetFontPath, 0);
      o.U16(n).U16(0);
      for (int i = 0; i < n; i++) {
        const std::string e = Name(true).substr(0, 255);
        o.U8(e.size()).Text(e);
      }
      req = o.Done();
      hasReply = false;
    } else if (op == 1 || op == 2 || op == 3) {
      const std::string name = Name(false);
      if (op == 1) {
        req = RequestOut(c, X_OpenFont, 0).U32(font).U16(name.size()).U16(0).Text(name).Done();
        hasReply = false;
      } else {
        req = RequestOut(c, op == 2 ? X_ListFonts : X_ListFontsWithInfo, 0)
                  .U16(in_.Byte() % 2 ? 1 + in_.Byte() % 8 : 1000).U16(name.size()).Text(name).Done();
      }
    } else if (op == 4) {
      const bool close = in_.Byte() % 2;
      hasReply = !close;
      req = RequestOut(c, close ? X_CloseFont : X_QueryFont, 0).U32(font).Done();
    } else if (op == 5) {
      const uint32_t n = in_.Byte() % 8;
      req = RequestOut(c, X_QueryTextExtents, n % 2).U32(font).Text(in_.Bytes(2 * n)).Done();
    } else {
      req = RequestOut(c, X_GetFontPath, 0).Done();
    }
    c.QueueRequest(req, hasReply, true);
  }

  Reader in_;
  bool started_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FontScript script(data, size);
  const bool bigEndian = script.bigEndian();
  fuzz::RunOneClient(bigEndian, [&script](fuzz::WireClient& c) { return script.Turn(c); });
  return 0;
}
