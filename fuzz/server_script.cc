// The server targets' script: one server generation per input, with one to
// three fake clients of either byte order whose request streams and close
// points come from the input. The input is read as a script:
//
//   byte 0      the screen: depth 24, 15, 8 or 24 stored packed (b % 4),
//               its size (bits 2-3: held in memory 64x48, 320x240, 1024x768
//               or 1280x800; rootless a main display of 800x500, 1024x640,
//               1280x800 or 1440x900), the product's rootless back end
//               instead of the screen held in memory (bit 4), rootless a
//               second display beside the main one (bit 5), held in
//               memory two such screens side by side joined by XINERAMA
//               (bit 6), and Composite on (bit 7); 0 is the small screen in
//               memory
//   byte 1      clients (1 + (b & 3) % 3), the byte order of each (bits 2-4:
//               MSB first) and whether each sends an odd connection prefix
//               (bits 5-7: byte order, version and authorization from the
//               input) instead of a well-formed one; b & 3 of 3 is the LBX
//               mode: one client, which looks LBX up and sends StartProxy
//               with an option list from the input (the next byte says
//               which options: squishing off, the two delta caches, XC-ZLIB,
//               bytes from the input), so that the steps go through its
//               proxy connection
//   then steps  one byte each: client (b % clients) and what it does
//               (b / 4): build a request from the server's own request
//               tables (0-23: a major opcode byte, a minor one for an
//               extension, then the fields), build a request that makes or
//               uses windows and other objects (24-47: recipes.h), send a
//               request as it stands in the input (48-51: a 16-bit count of
//               its units less one, then its bytes; the words
//               kScreenPlaceholders + 0 to 3 name the root window, its
//               colormap, its visual and its picture format, and the major
//               opcode 0 a known extension's request), send raw bytes
//               (52-55), let the server run (56-59) or close the connection
//               (60-63); in the LBX mode 0-23 are the proxy's own: an LBX
//               request of any minor opcode with a body from the input
//               (0-11), NewClient with a connection prefix (12-15), Switch
//               among the ids it brought in (16-19) or CloseClient (20-23),
//               and the other requests go to the client last switched to
//
// Requests are built from their wire layouts: the fixed part's 32-bit fields
// name IDs the clients created before (their own and each other's), the
// screen's objects, atoms or values; lengths are right most of the time.
// The recipes name objects of the kind each field takes.
// The harness checks what comes back (wire_client.h) and the CPU time the
// server spends on each request (generation.h); a sanitizer report, a
// crash, a leak at the end of the generation or a failed check is a finding.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dix/extension.h"
#include "dix/screen.h"
#include "render/picture.h"
#include "extensions/sync/sync.h"
#include "extensions/xv/xv.h"
#include "dix/atom.h"
#include "generation.h"
#include "os/auth.h"
#include "proto/swaplayout.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "reader.h"
#include "recipes.h"
#include "server_script.h"
#include "windows/tree/window.h"
#include "wire_client.h"

namespace {

using fuzz::Reader;
using fuzz::WireClient;

// What the harness knows of a request it can build: its opcodes, the size
// of its fixed part, which of its fields are 16- and 32-bit, whether more
// may follow the fixed part, and whether it has a reply.
struct RequestShape {
  uint8_t major;
  int minor;  // -1 for a core request: the data byte is free
  uint16_t fixedUnits;
  const RequestSwap* swap;  // null for an opcode in no table
  bool variable;
  bool hasReply;
  // An extension without request tables (LBX): whether a request has a
  // reply, and whether the connection stays ordinary (StartProxy makes it a
  // proxy's), is unknown, so the client stops checking its stream's framing.
  bool unknown = false;
};

// Requests queued before the harness lets the server run.
constexpr int kRequestsPerTurn = 8;

// The extensions the recipes use, in the order a request given as it
// stands names them (LiteralRequest).
constexpr const char* kKnownExtensions[] = {"XTEST",     "RENDER",          "SHAPE",    "DAMAGE",
                                            "XFIXES",    "SYNC",            "DOUBLE-BUFFER", "XKEYBOARD",
                                            "XInputExtension", "Composite", "MIT-SCREEN-SAVER",
                                            "DEC-XTRAP", "XEVIE", "RECORD"};

const std::string kAuthNames[] = {"MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1", "XC-QUERY-SECURITY-1"};
const std::string kCookie = "fuzz-cookie-0123";

RequestShape ShapeOf(uint8_t major, int minor, const RequestRow& row) {
  return RequestShape{major,
                      minor,
                      row.request.units,
                      &row.request,
                      row.request.length != LengthRule::Exact,
                      row.reply.fields.size != 0};
}

// The request of a major opcode (an extension's: of the extension at
// `major` and the minor opcode `minor`) as this generation's tables give it;
// an opcode in no table is a request of one unit with no layout.
RequestShape ShapeOf(uint8_t major, uint8_t minor) {
  if (major < EXTENSION_BASE) {
    if (const RequestRow* row = CoreRequestRow(major)) return ShapeOf(major, -1, *row);
    return RequestShape{major, -1, 1, nullptr, true, false};
  }
  if (major - EXTENSION_BASE < NumExtensions) {
    const ExtensionRecord* ext = extensions[major - EXTENSION_BASE];
    if (!ext->requests) return RequestShape{major, minor, 1, nullptr, true, false, true};
    for (int r = 0; ext->requests && r < ext->numRequests; r++)
      if (ext->requests[r].opcode == minor) return ShapeOf(major, minor, ext->requests[r]);
  }
  return RequestShape{major, minor, 1, nullptr, true, false};
}

class Session {
 public:
  Session(const uint8_t* data, size_t size) : in_(data, size) {}

  fuzz::ScreenKind Screen() {
    static constexpr fuzz::ScreenKind kKinds[] = {{24, 0}, {15, 0}, {8, 0}, {24, 24}};
    struct Size {
      int width, height, displayMode;
    };
    // The main display's modes, largest first: 1440x900, 1280x800,
    // 1024x640 and 800x500 (less the menu bar).
    static constexpr Size kSizes[] = {{64, 48, 4}, {320, 240, 3}, {1024, 768, 2}, {1280, 800, 1}};
    const uint8_t b = in_.Byte();
    fuzz::ScreenKind kind = kKinds[b % 4];
    const Size& size = kSizes[b >> 2 & 3];
    kind.width = size.width;
    kind.height = size.height;
    kind.rootless = b & 0x10;
    kind.displayMode = size.displayMode;
    kind.twoDisplays = b & 0x20;
    kind.xinerama = !kind.rootless && (b & 0x40);
    kind.composite = b & 0x80;
    return kind;
  }

  // One idle moment of the server: false once the script is done.
  bool Step() {
    for (auto& c : clients_) c->Receive();
    if (!started_) {
      Start();
      return Resume();
    }
    // Bytes a client could not write before: the server may read them now.
    // A client whose socket takes nothing (the server is grabbed by another
    // client, or ignores it) does not hold the script up.
    bool wrote = false;
    for (auto& c : clients_) wrote = c->Flush() || wrote;
    if (wrote) return true;
    if (in_.empty()) {
      for (auto& c : clients_) c->Close();
      return false;
    }
    RunScript();
    return Resume();
  }

 private:
  // Writes what the clients queued and lets the server run.
  bool Resume() {
    for (auto& c : clients_) c->Flush();
    return true;
  }

  void Start() {
    started_ = true;
    // The screen's objects every client may name.
    ScreenPtr screen = screenInfo.screens[0];
    ids_ = {0, WindowTable[0]->drawable.id, screen->defColormap, screen->rootVisual};
    objects_.emplace(WindowTable[0]->drawable.id, screen->defColormap);
    screenDepth_ = screen->rootDepth;
    screenWidth_ = screen->width;
    screenHeight_ = screen->height;
    for (int e = 0; e < NumExtensions; e++) {
      const auto major = static_cast<uint8_t>(extensions[e]->base);
      const char* name = extensions[e]->name;
      for (size_t k = 0; k < std::size(kKnownExtensions); k++)
        if (std::strcmp(name, kKnownExtensions[k]) == 0) *KnownMajors()[k] = major;
      if (std::strcmp(name, "XInputExtension") == 0) xiFirstEvent_ = extensions[e]->eventBase;
      if (std::strcmp(name, "XVideo") == 0) xvMajor_ = major;
      if (std::strcmp(name, "LBX") == 0) lbxMajor_ = major;
      if (std::strcmp(name, "XVideo-MotionCompensation") == 0) xvmcMajor_ = major;
    }
    // The video ports (a test build's adaptor) and their attributes' atoms.
    if (XvScreenRecord* xv = XvScreenOf(screen))
      for (int a = 0; a < xv->nAdaptors; a++) {
        const XvAdaptorRecord& adaptor = xv->adaptors[a];
        for (int p = 0; p < adaptor.nPorts; p++) xvPorts_.push_back(adaptor.ports[p].id);
        for (int i = 0; i < adaptor.nAttributes; i++) {
          const char* attribute = adaptor.attributes[i].name;
          if (const Atom atom = MakeAtom(attribute, static_cast<unsigned>(std::strlen(attribute)), false))
            xvAttributes_.push_back(atom);
        }
      }
    // SYNC's system counters, which the server client owns.
    if (RTCounter)
      FindClientResourcesByType(
          serverClient, RTCounter,
          [](void*, XID id, void* counters) { static_cast<std::vector<uint32_t>*>(counters)->push_back(id); },
          &systemCounters_);
    if (PictureScreenPtr ps = GetPictureScreenIfSet(screen)) {
      for (int f = 0; f < ps->nformats; f++) pictFormats_.push_back({ps->formats[f].id, ps->formats[f].depth});
      for (int v = 0; v < screen->numVisuals; v++)
        if (screen->visuals[v].vid == screen->rootVisual)
          if (PictFormatPtr f = PictureMatchVisual(screen, screen->rootDepth, &screen->visuals[v])) rootFormat_ = f->id;
    }
    // A cookie the input can present (it is in the dictionary).
    AddAuthorization(kAuthNames[0].size(), kAuthNames[0].data(), kCookie.size(), kCookie.data());
    const uint8_t header = in_.Byte();
    lbx_ = (header & 3) == 3 && lbxMajor_ != 0;
    const int n = lbx_ ? 1 : 1 + (header & 3) % 3;
    for (int i = 0; i < n; i++) {
      auto c = std::make_unique<WireClient>(header & (4 << i), i);
      if (!c->Connect(fuzz::ListenerPath())) {
        std::fprintf(stderr, "==fuzz== cannot connect to %s\n", fuzz::ListenerPath());
        std::abort();
      }
      c->QueueSetUp(Prefix(*c, header & (32 << i)));
      clients_.push_back(std::move(c));
      nextId_.push_back(0);
    }
    if (lbx_) StartProxy(*clients_[0]);
  }

  // ---- The LBX mode ---------------------------------------------------------
  // QueryExtension "LBX", then StartProxy with options the input picks; from
  // then on (once StartProxy is answered) the connection's output is the
  // proxy's multiplexed stream, which the client reads without checking.
  void StartProxy(WireClient& c) {
    std::vector<uint8_t> query{98, 0, 0, 0, 3, 0, 0, 0, 'L', 'B', 'X', 0};
    c.Put16(query, 2, 3);
    c.Put16(query, 4, 3);
    c.QueueRequest(query, true, true);
    const uint8_t how = in_.Byte();
    std::vector<std::vector<uint8_t>> options;
    if (how & 1) options.push_back({5, 3, 0});  // squishing off
    for (uint8_t code : {0, 1})
      if (how & (2 << code)) options.push_back({code, 8, 0, 255, in_.Byte(), 0, 255, in_.Byte()});
    if (how & 8) {
      // XC-ZLIB at a level from the input: what follows is sent as it
      // stands, so the server's stream decoder reads the input's bytes.
      std::vector<uint8_t> zlib{2, 0, 1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, static_cast<uint8_t>(in_.Byte() % 10)};
      zlib[1] = static_cast<uint8_t>(zlib.size());
      options.push_back(zlib);
    }
    if (how & 16) {
      std::vector<uint8_t> raw(in_.Byte() % 32);
      for (auto& b : raw) b = in_.Byte();
      options.push_back(raw);
    }
    std::vector<uint8_t> req{lbxMajor_, X_LbxStartProxy, 0, 0,
                             static_cast<uint8_t>(options.size() + (how >> 5))};
    for (const auto& o : options) req.insert(req.end(), o.begin(), o.end());
    req.resize((req.size() + 3) & ~size_t{3}, 0);
    c.Put16(req, 2, static_cast<uint16_t>(req.size() / 4));
    c.QueueRequest(req, true, true);
    c.StopCheckingAfterLast();
    lbxIds_ = {0};
  }

  // One of the proxy's own steps (kind 0-23).
  void LbxStep(WireClient& c, int slot, int kind) {
    std::vector<uint8_t> req{lbxMajor_, 0, 0, 0};
    if (kind < 12) {
      req[1] = static_cast<uint8_t>(in_.Byte() % (X_LbxLastRequest + 1));
      // The body: words naming objects, or bytes as they stand (the delta,
      // compact graphics and tag requests pack theirs).
      const uint8_t body = in_.Byte();
      const size_t units = body % 16;
      for (size_t u = 0; u < units; u++) {
        req.resize(req.size() + 4, 0);
        if (body & 0x80)
          for (size_t i = req.size() - 4; i < req.size(); i++) req[i] = in_.Byte();
        else
          c.Put32(req, req.size() - 4, u == 0 && (body & 0x40) ? lbxIds_[in_.Byte() % lbxIds_.size()] : Value32(slot));
      }
    } else if (kind < 16) {
      req[1] = X_LbxNewClient;
      const uint32_t id = 1 + in_.Byte() % 16;
      lbxIds_.push_back(id);
      req.resize(8);
      c.Put32(req, 4, id);
      std::vector<uint8_t> prefix = fuzz::PlainPrefix(c);
      const uint8_t how = in_.Byte();
      if (how & 1) prefix[0] = how & 2 ? 'B' : 'l';  // the client's own byte order
      if (how & 4) prefix.resize(in_.Byte() % (prefix.size() + 1));
      if (how & 8) {
        std::vector<uint8_t> auth(in_.Byte() % 24);
        for (auto& b : auth) b = in_.Byte();
        prefix.insert(prefix.end(), auth.begin(), auth.end());
      }
      prefix.resize((prefix.size() + 3) & ~size_t{3}, 0);
      req.insert(req.end(), prefix.begin(), prefix.end());
    } else {
      req[1] = kind < 20 ? X_LbxSwitch : X_LbxCloseClient;
      req.resize(8);
      const uint8_t pick = in_.Byte();
      c.Put32(req, 4, pick < 240 ? lbxIds_[pick % lbxIds_.size()] : in_.U32());
    }
    // The length: right, or now and then anything.
    const uint8_t lengthPick = in_.Byte();
    c.Put16(req, 2, lengthPick >= 248 ? in_.U16() : static_cast<uint16_t>(req.size() / 4));
    c.QueueRequest(req, false, true);
  }

  // The connection prefix: well-formed without authorization, or (odd)
  // with its byte order, version and authorization from the input.
  std::vector<uint8_t> Prefix(const WireClient& c, bool odd) {
    std::vector<uint8_t> p = fuzz::PlainPrefix(c);
    if (!odd) return p;
    const uint8_t how = in_.Byte();
    if (how & 1) p[0] = in_.Byte();
    if (how & 2) c.Put16(p, 2, in_.U16());
    if (how & 4) c.Put16(p, 4, in_.U16());
    const std::string name = (how >> 3) % 4 < 3 ? kAuthNames[(how >> 3) % 4] : in_.Bytes(in_.Byte() % 32);
    const std::string data = how & 0x20 ? kCookie : in_.Bytes(in_.Byte());
    c.Put16(p, 6, static_cast<uint16_t>(name.size()));
    c.Put16(p, 8, static_cast<uint16_t>(data.size()));
    for (const std::string& s : {name, data}) {
      p.insert(p.end(), s.begin(), s.end());
      p.resize((p.size() + 3) & ~size_t{3}, 0);
    }
    return p;
  }

  // Queues the next steps of the script, up to a turn's requests.
  void RunScript() {
    int requests = 0;
    while (!in_.empty() && requests < kRequestsPerTurn) {
      const uint8_t op = in_.Byte();
      WireClient& c = *clients_[op % clients_.size()];
      const int slot = op % static_cast<int>(clients_.size());
      const int kind = op / 4;
      if (kind < 24 && lbx_) {
        if (c.open()) LbxStep(c, slot, kind);
        requests++;
      } else if (kind < 24) {
        if (c.open()) BuildRequest(c, slot);
        requests++;
      } else if (kind < 48) {
        if (c.open()) Recipe(c, slot);
        requests++;
      } else if (kind < 52) {
        if (c.open()) LiteralRequest(c);
        requests++;
      } else if (kind < 56) {
        std::vector<uint8_t> raw(in_.Byte() % 64);
        for (auto& b : raw) b = in_.Byte();
        if (c.open()) c.QueueRaw(raw);
      } else if (kind < 60) {
        break;  // let the server run
      } else {
        c.Close();
        break;
      }
    }
  }

  // A 32-bit field: an ID some client created, a new ID of this client, a
  // screen object, an atom, a small number or anything.
  uint32_t Value32(int slot) {
    const uint8_t how = in_.Byte();
    switch (how % 8) {
      case 0:
      case 1:
        return ids_[in_.Byte() % ids_.size()];
      case 2:
        return NewId(slot);
      case 3:
        return 1 + in_.Byte() % XA_LAST_PREDEFINED;
      case 4:
      case 5:
        return in_.Byte();
      default:
        return in_.U32();
    }
  }

  uint32_t NewId(int slot) {
    const uint32_t id = clients_[slot]->idBase() + ++nextId_[slot];
    ids_.push_back(id);
    return id;
  }

  void Recipe(WireClient& c, int slot) {
    fuzz::RecipeContext ctx{in_,          c,           *objects_,     [this, slot] { return NewId(slot); },
                            xtestMajor_,  renderMajor_, shapeMajor_,  damageMajor_,
                            xfixesMajor_, syncMajor_,   dbeMajor_,    xkbMajor_,
                            xiMajor_,     compositeMajor_, saverMajor_, xiFirstEvent_,
                            ids_[1],      screenDepth_, screenWidth_, screenHeight_,
                            pictFormats_, systemCounters_, xtrapMajor_};
    ctx.xvMajor = xvMajor_;
    ctx.xvmcMajor = xvmcMajor_;
    ctx.xvPorts = &xvPorts_;
    ctx.xvAttributes = &xvAttributes_;
    ctx.xevieMajor = xevieMajor_;
    ctx.recordMajor = recordMajor_;
    for (const auto& req : fuzz::BuildRecipe(ctx)) {
      const RequestShape shape = ShapeOf(req[0], req[1]);
      c.QueueRequest(req, shape.hasReply, !shape.unknown);
    }
  }

  // A request as it stands in the input (a 16-bit count of its 4-byte
  // units after the header, then its header and body); only its length
  // field is set, to the right value, and the words that stand for the
  // screen's objects (kScreenPlaceholders: the root window, its colormap,
  // its visual and that visual's picture format, whose IDs the server
  // chooses) are replaced by them, so that a request written by hand can
  // name them.
  void LiteralRequest(WireClient& c) {
    std::vector<uint8_t> req(4 * (size_t{1} + in_.U16() % 4096));
    for (auto& b : req) b = in_.Byte();
    // No request has the major opcode 0: such a request is one of a known
    // extension's (its data byte says which), its minor opcode in place of
    // its length's first byte.
    if (req[0] == 0)
      if (const uint8_t major = *KnownMajors()[req[1] % std::size(kKnownExtensions)]) {
        req[0] = major;
        req[1] = req[2];
      }
    c.Put16(req, 2, static_cast<uint16_t>(req.size() / 4));
    for (size_t at = 4; at + 4 <= req.size(); at += 4) {
      const uint32_t word = c.bigEndian() ? uint32_t{req[at]} << 24 | req[at + 1] << 16 | req[at + 2] << 8 | req[at + 3]
                                          : uint32_t{req[at + 3]} << 24 | req[at + 2] << 16 | req[at + 1] << 8 | req[at];
      const uint32_t named[] = {ids_[1], ids_[2], ids_[3], rootFormat_};
      for (uint32_t i = 0; i < std::size(named); i++)
        if (word == fuzz::kScreenPlaceholders + i) c.Put32(req, at, named[i]);
    }
    const RequestShape shape = ShapeOf(req[0], req[1]);
    c.QueueRequest(req, shape.hasReply, !shape.unknown);
  }

  void BuildRequest(WireClient& c, int slot) {
    // Extensions are numbered from 128 in the order they were added: a
    // major opcode past the last one is folded onto them.
    uint8_t major = in_.Byte();
    if (major >= EXTENSION_BASE && NumExtensions > 0 && major - EXTENSION_BASE >= NumExtensions)
      major = static_cast<uint8_t>(EXTENSION_BASE + (major - EXTENSION_BASE) % NumExtensions);
    const RequestShape shape = ShapeOf(major, major >= EXTENSION_BASE ? in_.Byte() : 0);
    size_t extra = 0;
    if (shape.variable) extra = 4u * (in_.Byte() % 16u);
    std::vector<uint8_t> req(4u * shape.fixedUnits + extra, 0);
    req[0] = shape.major;
    req[1] = shape.minor >= 0 ? static_cast<uint8_t>(shape.minor) : in_.Byte();
    for (size_t i = 4; i < req.size(); i++) req[i] = in_.Byte();
    if (shape.swap) {
      const RequestSwap& swap = *shape.swap;
      for (int r = 0; r < swap.fields.nRuns; r++) {
        const SwapRun& run = swap.fields.runs[r];
        for (int k = 0; k < run.count; k++) {
          const size_t at = run.offset + size_t{run.width} * k;
          if (at + run.width > req.size()) continue;
          if (run.width == 4)
            c.Put32(req, at, Value32(slot));
          else
            c.Put16(req, at, in_.Byte() < 192 ? in_.Byte() : in_.U16());
        }
      }
      // A list of 32-bit values names objects as often as the fixed part.
      if (swap.list == ListRule::Card32)
        for (size_t at = swap.listStart; at + 4 <= req.size(); at += 4) c.Put32(req, at, Value32(slot));
    }
    // The length: right, or now and then anything.
    const uint8_t lengthPick = in_.Byte();
    bool framed = true;
    uint16_t units = static_cast<uint16_t>(req.size() / 4);
    if (lengthPick >= 240) {
      units = lengthPick == 255 ? 0 : in_.U16();
      framed = units == req.size() / 4;
    }
    c.Put16(req, 2, units);
    c.QueueRequest(req, shape.hasReply, framed && !shape.unknown);
  }

  // The major opcodes of kKnownExtensions, in its order.
  std::array<uint8_t*, std::size(kKnownExtensions)> KnownMajors() {
    return {&xtestMajor_, &renderMajor_, &shapeMajor_, &damageMajor_,   &xfixesMajor_,   &syncMajor_,
            &dbeMajor_,   &xkbMajor_,    &xiMajor_,    &compositeMajor_, &saverMajor_,
            &xtrapMajor_, &xevieMajor_, &recordMajor_};
  }

  Reader in_;
  bool started_ = false;
  std::vector<std::unique_ptr<WireClient>> clients_;
  std::vector<uint32_t> nextId_;
  std::vector<uint32_t> ids_;
  std::optional<fuzz::Objects> objects_;
  uint8_t xtestMajor_ = 0;
  uint8_t renderMajor_ = 0;
  uint8_t shapeMajor_ = 0;
  uint8_t damageMajor_ = 0;
  uint8_t xfixesMajor_ = 0;
  uint8_t syncMajor_ = 0;
  uint8_t dbeMajor_ = 0;
  uint8_t xkbMajor_ = 0;
  uint8_t xiMajor_ = 0;
  uint8_t compositeMajor_ = 0;
  uint8_t saverMajor_ = 0;
  uint8_t xtrapMajor_ = 0;
  uint8_t xvMajor_ = 0;
  uint8_t xvmcMajor_ = 0;
  std::vector<uint32_t> xvPorts_;
  std::vector<uint32_t> xvAttributes_;
  uint8_t xevieMajor_ = 0;
  uint8_t recordMajor_ = 0;
  uint8_t lbxMajor_ = 0;
  bool lbx_ = false;                // the LBX mode: the one client is a proxy
  std::vector<uint32_t> lbxIds_;    // the proxy's own (0) and those it brought in
  int xiFirstEvent_ = 0;
  std::vector<fuzz::PictFormatName> pictFormats_;
  uint32_t rootFormat_ = 0;  // the picture format of the root's visual
  std::vector<uint32_t> systemCounters_;
  int screenDepth_ = 24;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
};

}  // namespace

namespace fuzz {

void RunServerScript(const uint8_t* data, size_t size, const std::function<void(bool)>& scripting) {
  Session session(data, size);
  const ScreenKind screen = session.Screen();
  RunGeneration(screen, [&session, &scripting] {
    const bool more = session.Step();
    if (scripting) scripting(more);
    return more;
  });
}

}  // namespace fuzz
