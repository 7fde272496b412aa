// XFree86-VidModeExtension: video modes, viewport, dot clocks and gamma of
// a screen. Every answer about the display comes from the back end
// (vidmodeproc.h); this file keeps no display state, only the protocol
// version each client announced, which picks the layout of its mode lines.
//
// Requests that change anything ("write" requests) are open only to local
// trusted clients while the back end enables the extension; those checks
// come before anything else, before a swapped request is even swapped.
#include <cstring>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/vidmode/vidmodeproc.h"
#include "os/access.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/vidmodeproto.h"
#include "proto/xproto.h"

namespace {

int errorBase = 0;
int clientIndex = -1;

// A client's announced version, held in its own private area (released
// with it). The area comes uncleared: it is zeroed (version 0) before the
// client's first request.
struct ClientVersion {
  uint32_t major, minor;
};
ClientVersion* VersionOf(ClientPtr client) {
  return reinterpret_cast<ClientVersion*>(client->privates[clientIndex].ptr);
}
void VidModeClientCallback(CallbackListPtr*, void*, void* data) {
  ClientPtr client = static_cast<ClientStateInfo*>(data)->client;
  if (client->state == ClientStateInitial || client->state == ClientStateRunning) *VersionOf(client) = {};
}
bool NewLayout(ClientPtr client) { return VersionOf(client)->major >= 2; }

bool ValidScreen(uint32_t screen) { return screen < static_cast<uint32_t>(screenInfo.numScreens); }

// ---- Permission -----------------------------------------------------------------

int WriteChecks(ClientPtr client) {
  if (!xf86GetVidModeEnabled()) return Refuse(client, errorBase + VidModeExtensionDisabled, 0);
  if (!xf86GetVidModeAllowNonLocal() && !LocalClient(client))
    return Refuse(client, errorBase + VidModeClientNotLocal, 0);
  return Success;
}

// Every request's handler: no error value yet.
template <ProcFunc Proc>
int Handler(ClientPtr client) {
  client->errorValue = 0;
  return Proc(client);
}

// A write request's handler: the checks first.
template <ProcFunc Proc>
int Writing(ClientPtr client) {
  client->errorValue = 0;
  const int rc = WriteChecks(client);
  return rc != Success ? rc : Proc(client);
}

// The swap of every request: the error value cleared before anything can
// fail (its length check too), for a write request the checks before any
// field is swapped (only the length is, by then), then the request's own
// description.
template <RequestSwap Inner, bool Write>
int ClearThenSwap(ClientPtr client) {
  client->errorValue = 0;
  if (Write) {
    const int rc = WriteChecks(client);
    if (rc != Success) return rc;
  }
  SwapField16(client->requestBuffer + 2);  // back as it came: Inner swaps it again
  return SwapRequestInPlace(client, Inner);
}
template <typename Req, RequestSwap Inner, bool Write = false>
consteval RequestSwap Swapped() {
  RequestSwap d = LengthOnlyRequest<Req>();
  d.fixup = ClearThenSwap<Inner, Write>;
  return d;
}
template <typename Req, RequestSwap Inner>
consteval RequestSwap WriteRequest() {
  return Swapped<Req, Inner, true>();
}

// ---- Version and permissions --------------------------------------------------------

int ProcXF86VidModeQueryVersion(ClientPtr client) {
  if (!RequestExact<xVidModeQueryVersionReq>(client)) return BadLength;
  auto reply = ReplyTo<xVidModeQueryVersionReply>(client);
  reply.majorVersion = VidModeMajorVersion;
  reply.minorVersion = VidModeMinorVersion;
  return SendReply(client, reply);
}

int ProcXF86VidModeSetClientVersion(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeSetClientVersionReq>(client);
  if (!stuff) return BadLength;
  *VersionOf(client) = {stuff->major, stuff->minor};
  return Success;
}

int WriteWords(ClientPtr client, std::initializer_list<uint32_t> values) {
  auto reply = ReplyTo<xVidModeWordsReply>(client);
  int i = 0;
  for (uint32_t v : values) reply.value[i++] = v;
  return SendReply(client, reply);
}

int ProcXF86VidModeGetPermissions(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  uint32_t permissions = VidModePermRead;
  if (xf86GetVidModeEnabled() && (xf86GetVidModeAllowNonLocal() || LocalClient(client)))
    permissions |= VidModePermWrite;
  return WriteWords(client, {permissions});
}

// ---- Viewport, monitor and clocks ------------------------------------------------

int ProcXF86VidModeZoomViewport(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenValueReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  VidModeZoomViewport(stuff->screen, static_cast<int16_t>(stuff->value));
  return Success;
}

int ProcXF86VidModeLockZoom(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenValueReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  if (!VidModeLockZoom(stuff->screen, stuff->value != 0))
    return Refuse(client, errorBase + VidModeZoomLocked, stuff->screen);
  return Success;
}

int ProcXF86VidModeSetViewPort(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeSetViewPortReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  // A refused viewport names its x, or its y when x is the origin's.
  if (!VidModeSetViewPort(stuff->screen, stuff->x, stuff->y))
    return Refuse(client, BadValue, stuff->x != 0 ? stuff->x : stuff->y);
  return Success;
}

int ProcXF86VidModeGetViewPort(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  int x = 0, y = 0;
  VidModeGetViewPort(stuff->screen, &x, &y);
  return WriteWords(client, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

uint32_t Pad4(uint32_t n) { return (n + 3) & ~3u; }

int ProcXF86VidModeGetMonitor(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  VidMonitorPtr monitor = nullptr;
  if (!ValidScreen(stuff->screen) || !VidModeGetMonitor(stuff->screen, &monitor))
    return Refuse(client, BadValue, stuff->screen);
  const char* vendor = VidModeGetMonitorValue(monitor, VIDMODE_MON_VENDOR, 0).text;
  const char* model = VidModeGetMonitorValue(monitor, VIDMODE_MON_MODEL, 0).text;
  const uint8_t vendorLength = vendor ? static_cast<uint8_t>(std::strlen(vendor)) : 0;
  const uint8_t modelLength = model ? static_cast<uint8_t>(std::strlen(model)) : 0;
  const uint8_t nhsync = static_cast<uint8_t>(VidModeGetMonitorValue(monitor, VIDMODE_MON_NHSYNC, 0).number);
  const uint8_t nvsync = static_cast<uint8_t>(VidModeGetMonitorValue(monitor, VIDMODE_MON_NVREFRESH, 0).number);
  // Each range is one word: the low bound below, the high bound above.
  std::vector<uint32_t> ranges;
  auto add = [&](int count, int low, int high) {
    for (int i = 0; i < count; i++) {
      const auto lo = static_cast<uint32_t>(VidModeGetMonitorValue(monitor, low, i).real);
      const auto hi = static_cast<uint32_t>(VidModeGetMonitorValue(monitor, high, i).real);
      ranges.push_back((lo & 0xffff) | (hi << 16));
    }
  };
  add(nhsync, VIDMODE_MON_HSYNC_LO, VIDMODE_MON_HSYNC_HI);
  add(nvsync, VIDMODE_MON_VREFRESH_LO, VIDMODE_MON_VREFRESH_HI);
  auto reply = ReplyTo<xVidModeGetMonitorReply>(
      client, (Pad4(vendorLength) + Pad4(modelLength)) / 4 + static_cast<uint32_t>(ranges.size()));
  reply.vendorLength = vendorLength;
  reply.modelLength = modelLength;
  reply.nhsync = nhsync;
  reply.nvsync = nvsync;
  WriteReplyToClient(client, sizeof(reply), &reply);
  client->replySwapProc = Swap32Write;
  if (!ranges.empty())
    WriteSwappedDataToClient(client, static_cast<int>(ranges.size() * 4), ranges.data());
  std::vector<char> text(Pad4(vendorLength) + Pad4(modelLength), 0);
  if (vendorLength) std::memcpy(text.data(), vendor, vendorLength);
  if (modelLength) std::memcpy(text.data() + Pad4(vendorLength), model, modelLength);
  if (!text.empty()) WriteToClient(client, static_cast<int>(text.size()), text.data());
  return client->closeException;
}

int ProcXF86VidModeGetDotClocks(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  bool programmable = false;
  const int count = VidModeGetNumOfClocks(stuff->screen, &programmable);
  std::vector<uint32_t> clocks;
  if (!programmable) {
    if (count <= 0) return Refuse(client, BadValue, stuff->screen);
    std::vector<int> got(static_cast<size_t>(count));
    if (!VidModeGetClocks(stuff->screen, got.data())) return Refuse(client, BadValue, stuff->screen);
    clocks.assign(got.begin(), got.end());
  }
  auto reply = ReplyTo<xVidModeGetDotClocksReply>(client, static_cast<uint32_t>(clocks.size()));
  reply.flags = programmable ? 1 : 0;
  reply.clocks = static_cast<uint32_t>(count);
  reply.maxclocks = 128;
  WriteReplyToClient(client, sizeof(reply), &reply);
  client->replySwapProc = Swap32Write;
  if (!clocks.empty()) WriteSwappedDataToClient(client, static_cast<int>(clocks.size() * 4), clocks.data());
  return client->closeException;
}

// ---- Gamma ------------------------------------------------------------------------

int ProcXF86VidModeSetGamma(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeGammaReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  // A gamma of 0 has no transfer exponent.
  for (uint32_t wire : {stuff->red, stuff->green, stuff->blue})
    if (wire == 0) return Refuse(client, BadValue, 0);
  auto gamma = [](uint32_t wire) { return static_cast<float>(wire) / 10000.0f; };
  if (!VidModeSetGamma(stuff->screen, gamma(stuff->red), gamma(stuff->green), gamma(stuff->blue)))
    return Refuse(client, BadValue, stuff->screen);
  return Success;
}

uint32_t WireGamma(float value) {
  const double scaled = static_cast<double>(value) * 10000.0;
  if (!(scaled > 0)) return 0;
  return scaled >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(scaled);
}

int ProcXF86VidModeGetGamma(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeGammaReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  float red = 0, green = 0, blue = 0;
  if (!VidModeGetGamma(stuff->screen, &red, &green, &blue)) return Refuse(client, BadValue, stuff->screen);
  return WriteWords(client, {WireGamma(red), WireGamma(green), WireGamma(blue)});
}

int ProcXF86VidModeGetGammaRampSize(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  auto reply = ReplyTo<xVidModeGammaRampReply>(client);
  reply.size = static_cast<uint16_t>(VidModeGetGammaRampSize(stuff->screen));
  return SendReply(client, reply);
}

// Entries per colour on the wire: the size rounded up to even, so that the
// three arrays fill whole 4-byte units.
uint32_t RampLength(uint16_t size) { return (uint32_t{size} + 1) & ~1u; }

int ProcXF86VidModeGetGammaRamp(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenValueReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  const uint16_t size = stuff->value;
  if (size != VidModeGetGammaRampSize(stuff->screen)) return Refuse(client, BadValue, size);
  const uint32_t length = RampLength(size);
  std::vector<uint16_t> ramps(3 * length, 0);
  if (size != 0 &&
      !VidModeGetGammaRamp(stuff->screen, size, ramps.data(), ramps.data() + length, ramps.data() + 2 * length))
    return Refuse(client, BadValue, stuff->screen);
  auto reply = ReplyTo<xVidModeGammaRampReply>(client, 3 * length / 2);
  reply.size = size;
  WriteReplyToClient(client, sizeof(reply), &reply);
  client->replySwapProc = CopySwap16Write;
  if (size != 0) WriteSwappedDataToClient(client, static_cast<int>(ramps.size() * 2), ramps.data());
  return client->closeException;
}

int ProcXF86VidModeSetGammaRamp(ClientPtr client) {
  auto* stuff = RequestAtLeast<xVidModeScreenValueReq>(client);
  if (!stuff) return BadLength;
  const uint32_t length = RampLength(stuff->value);
  if (!RequestWithBytes<xVidModeScreenValueReq>(client, 6 * length)) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  if (stuff->value != VidModeGetGammaRampSize(stuff->screen)) return Refuse(client, BadValue, stuff->value);
  const auto* red = reinterpret_cast<const uint16_t*>(stuff + 1);
  if (!VidModeSetGammaRamp(stuff->screen, stuff->value, red, red + length, red + 2 * length))
    return Refuse(client, BadValue, stuff->screen);
  return Success;
}

// ---- Mode lines ---------------------------------------------------------------------
// A mode line's fields lie at offsets that depend on the request and on the
// client's layout; one table per layout serves reading and swapping alike.

struct LineFields {
  int16_t screen, clock;  // -1: not in this layout
  int16_t timing[9];      // hdisplay .. htotal, hskew, vdisplay .. vtotal
  int16_t flags, privsize;
};
constexpr LineFields kNoLine{-1, -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1}, -1, -1};
constexpr LineFields kNewBlock{4, 8, {12, 14, 16, 18, 20, 22, 24, 26, 28}, 32, 48};
constexpr LineFields kOldBlock{4, 8, {12, 14, 16, 18, -1, 20, 22, 24, 26}, 28, 32};
constexpr LineFields kNewMod{4, -1, {8, 10, 12, 14, 16, 18, 20, 22, 24}, 28, 44};
constexpr LineFields kOldMod{4, -1, {8, 10, 12, 14, -1, 16, 18, 20, 22}, 24, 28};
constexpr LineFields kNewAfter{-1, 52, {56, 58, 60, 62, 64, 66, 68, 70, 72}, 76, -1};
constexpr LineFields kOldAfter{-1, 36, {40, 42, 44, 46, -1, 48, 50, 52, 54}, 56, -1};

struct LineLayout {
  uint32_t units;  // the fixed part
  LineFields line, after;
};

LineLayout LayoutOf(uint8_t minor, bool newLayout) {
  switch (minor) {
    case X_VidModeModModeLine:
      return newLayout ? LineLayout{12, kNewMod, kNoLine} : LineLayout{8, kOldMod, kNoLine};
    case X_VidModeAddModeLine:
      return newLayout ? LineLayout{23, kNewBlock, kNewAfter} : LineLayout{15, kOldBlock, kOldAfter};
    default:
      return newLayout ? LineLayout{13, kNewBlock, kNoLine} : LineLayout{9, kOldBlock, kNoLine};
  }
}

uint32_t Get(const uint8_t* request, int16_t offset, int width) {
  if (offset < 0) return 0;
  if (width == 2) {
    uint16_t v;
    std::memcpy(&v, request + offset, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, request + offset, 4);
  return v;
}

void SwapLine(uint8_t* request, const LineFields& f) {
  for (int16_t offset : {f.screen, f.clock, f.flags, f.privsize})
    if (offset >= 0) SwapField32(request + offset);
  for (int16_t offset : f.timing)
    if (offset >= 0) SwapField16(request + offset);
}

struct ModeLine {
  uint32_t screen = 0, clock = 0;
  uint16_t timing[9] = {};  // by mode field index 0 .. 8
  uint32_t flags = 0, privsize = 0;
};

ModeLine ReadLine(const uint8_t* request, const LineFields& f) {
  ModeLine m;
  m.screen = Get(request, f.screen, 4);
  m.clock = Get(request, f.clock, 4);
  for (int i = 0; i < 9; i++) m.timing[i] = static_cast<uint16_t>(Get(request, f.timing[i], 2));
  m.flags = Get(request, f.flags, 4);
  m.privsize = Get(request, f.privsize, 4);
  return m;
}

// The swap of a mode-line request: its layout follows the client's version,
// so the fixed fields and the private words are swapped here.
template <bool Write>
int SwapModeLineRequest(ClientPtr client) {
  client->errorValue = 0;
  if (Write) {
    const int rc = WriteChecks(client);
    if (rc != Success) return rc;
  }
  uint8_t* request = client->requestBuffer;
  const LineLayout layout = LayoutOf(request[1], NewLayout(client));
  if (client->requestLength < layout.units) return BadLength;
  SwapLine(request, layout.line);
  SwapLine(request, layout.after);
  SwapLongs(reinterpret_cast<uint32_t*>(request + 4 * layout.units), client->requestLength - layout.units);
  return Success;
}
template <bool Write>
consteval RequestSwap ModeLineRequestSwap() {
  RequestSwap d = LengthOnlyRequest<xVidModeQueryVersionReq>();
  d.fixup = SwapModeLineRequest<Write>;
  return d;
}

// Reads the request's mode line (and after-mode line) after the length
// check: the fixed part of the client's layout and exactly privsize words.
int ReadModeLineRequest(ClientPtr client, ModeLine* line, ModeLine* after = nullptr) {
  const uint8_t* request = client->requestBuffer;
  const LineLayout layout = LayoutOf(request[1], NewLayout(client));
  if (client->requestLength < layout.units) return BadLength;
  *line = ReadLine(request, layout.line);
  if (client->requestLength - layout.units != line->privsize) return BadLength;
  if (after) *after = ReadLine(request, layout.after);
  return Success;
}

// Each timing of a mode line at or past the one before it: the field that
// falls short of its predecessor, or -1 when the line is consistent.
int OutOfOrder(const ModeLine& m) {
  static constexpr int kOrdered[] = {VIDMODE_H_SYNCSTART, VIDMODE_H_SYNCEND, VIDMODE_H_TOTAL,
                                     VIDMODE_V_SYNCSTART, VIDMODE_V_SYNCEND, VIDMODE_V_TOTAL};
  for (int field : kOrdered) {
    const int before = field == VIDMODE_V_SYNCSTART ? VIDMODE_V_DISPLAY : field - 1;
    if (m.timing[field] < m.timing[before]) return field;
  }
  return -1;
}
bool Consistent(const ModeLine& m) { return OutOfOrder(m) < 0; }

// BadValue for an inconsistent mode line, naming the timing out of order.
int RefuseInconsistent(ClientPtr client, const ModeLine& m) {
  return Refuse(client, BadValue, m.timing[OutOfOrder(m)]);
}

// Whether the back end's mode (with its clock) is the request's mode line;
// the skew takes no part.
bool Matches(int screen, VidModePtr mode, int clock, const ModeLine& m) {
  if (VidModeGetDotClock(screen, static_cast<int>(m.clock)) != clock) return false;
  for (int field : {0, 1, 2, 3, 5, 6, 7, 8})
    if (VidModeGetModeValue(mode, field) != m.timing[field]) return false;
  return static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_FLAGS)) == m.flags;
}

void Fill(VidModePtr mode, const ModeLine& m, const char* request) {
  for (int field = 0; field < 9; field++) VidModeSetModeValue(mode, field, m.timing[field]);
  VidModeSetModeValue(mode, VIDMODE_FLAGS, static_cast<int>(m.flags));
  if (m.privsize != 0) ErrorF("%s - Privates in request have been ignored\n", request);
}

// The back end's checks of a mode: Success, or the error for its status
// naming the mode's horizontal total, vertical total or dot clock.
int MonitorCheck(ClientPtr client, int screen, VidModePtr mode) {
  const int unsuitable = errorBase + VidModeModeUnsuitable;
  switch (VidModeCheckModeForMonitor(screen, mode)) {
    case 0:
      if (VidModeCheckModeForDriver(screen, mode) == 0) return Success;
      return Refuse(client, unsuitable, static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_CLOCK)));
    case 1:
    case 3:
      return Refuse(client, errorBase + VidModeBadHTimings,
                    static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_H_TOTAL)));
    case 2:
    case 4:
      return Refuse(client, errorBase + VidModeBadVTimings,
                    static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_V_TOTAL)));
    default:
      return Refuse(client, unsuitable, static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_CLOCK)));
  }
}

// The first of the back end's modes that is the request's mode line.
VidModePtr FindMode(int screen, const ModeLine& m) {
  VidModePtr mode = nullptr;
  int clock = 0;
  for (bool more = VidModeGetFirstModeline(screen, &mode, &clock); more;
       more = VidModeGetNextModeline(screen, &mode, &clock))
    if (Matches(screen, mode, clock, m)) return mode;
  return nullptr;
}

void Put16(uint8_t* at, uint32_t v) {
  const auto w = static_cast<uint16_t>(v);
  std::memcpy(at, &w, 2);
}
void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// GetModeLine's reply: the newer layout is 52 bytes, the older 36.
void SwapModeLineReply(uint8_t* reply, size_t size) {
  static constexpr SwapLayout newer = ParseSwapLayout("l 10s 5l", 8, 52);
  static constexpr SwapLayout older = ParseSwapLayout("l 8s 2l", 8, 36);
  SwapFieldsInPlace(reply, size == 52 ? newer : older, size);
}

int ProcXF86VidModeGetModeLine(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  VidModePtr mode = nullptr;
  int clock = 0;
  if (!VidModeGetCurrentModeline(stuff->screen, &mode, &clock)) return Refuse(client, BadValue, stuff->screen);
  const bool newer = NewLayout(client);
  uint8_t reply[52] = {};
  const size_t size = newer ? 52 : 36;
  reply[0] = X_Reply;
  Put16(reply + 2, client->sequence);
  Put32(reply + 4, (size - 32) / 4);
  Put32(reply + 8, static_cast<uint32_t>(clock));
  int at = 12;
  for (int field = 0; field < 9; field++) {
    if (field == VIDMODE_H_SKEW && !newer) continue;
    Put16(reply + at, static_cast<uint32_t>(VidModeGetModeValue(mode, field)));
    at += 2;
  }
  Put32(reply + (newer ? 32 : 28), static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_FLAGS)));
  WriteReplyToClient(client, static_cast<int>(size), reply);
  return client->closeException;
}

int ProcXF86VidModeGetAllModeLines(ClientPtr client) {
  auto* stuff = RequestExact<xVidModeScreenReq>(client);
  if (!stuff) return BadLength;
  if (!ValidScreen(stuff->screen)) return Refuse(client, BadValue, stuff->screen);
  const int screen = stuff->screen;
  const int count = VidModeGetNumOfModes(screen);
  if (count < 0) return Refuse(client, errorBase + VidModeExtensionDisabled, 0);
  VidModePtr mode = nullptr;
  int clock = 0;
  if (count > 0 && !VidModeGetFirstModeline(screen, &mode, &clock)) return Refuse(client, BadValue, stuff->screen);
  const bool newer = NewLayout(client);
  const size_t recordSize = newer ? 48 : 28;
  // Records of the modes as the back end walks them; never more than it counted.
  std::vector<uint8_t> records(recordSize * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; i++) {
    uint8_t* r = records.data() + recordSize * static_cast<size_t>(i);
    Put32(r, static_cast<uint32_t>(clock));
    for (int field = 0; field < 4; field++) Put16(r + 4 + 2 * field, VidModeGetModeValue(mode, field));
    const int v = newer ? 16 : 12;
    if (newer) Put32(r + 12, static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_H_SKEW)));
    for (int field = 0; field < 4; field++) Put16(r + v + 2 * field, VidModeGetModeValue(mode, 5 + field));
    Put32(r + (newer ? 28 : 20), static_cast<uint32_t>(VidModeGetModeValue(mode, VIDMODE_FLAGS)));
    if (i + 1 < count && !VidModeGetNextModeline(screen, &mode, &clock)) {
      records.resize(recordSize * static_cast<size_t>(i + 1));
      break;
    }
  }
  const auto written = static_cast<uint32_t>(records.size() / recordSize);
  auto reply = ReplyTo<xVidModeWordsReply>(client, static_cast<uint32_t>(records.size() / 4));
  reply.value[0] = written;
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (client->swapped) {
    static constexpr SwapLayout newerRecord = ParseSwapLayout("l 4s l 4s 6l", 0, 48);
    static constexpr SwapLayout olderRecord = ParseSwapLayout("l 8s 2l", 0, 28);
    SwapItemsInPlace(records.data(), written, newer ? newerRecord : olderRecord);
  }
  if (!records.empty()) WriteToClient(client, static_cast<int>(records.size()), records.data());
  return client->closeException;
}

// The screen's current mode: Success, or BadValue naming the screen.
int CurrentMode(ClientPtr client, int screen, VidModePtr* mode, int* clock) {
  return VidModeGetCurrentModeline(screen, mode, clock) ? Success : Refuse(client, BadValue, screen);
}

// A copy of the current mode for the checks to work on, Xfree'd by the
// caller; null when there is no room.
VidModePtr ScratchOf(VidModePtr current) {
  VidModePtr scratch = VidModeCreateMode();
  if (scratch) VidModeCopyMode(current, scratch);
  return scratch;
}

int ProcXF86VidModeValidateModeLine(ClientPtr client) {
  ModeLine m;
  if (const int rc = ReadModeLineRequest(client, &m); rc != Success) return rc;
  if (!ValidScreen(m.screen)) return Refuse(client, BadValue, m.screen);
  const int screen = static_cast<int>(m.screen);
  int status = -2;
  if (Consistent(m)) {
    VidModePtr current = nullptr;
    int clock = 0;
    if (const int rc = CurrentMode(client, screen, &current, &clock); rc != Success) return rc;
    VidModePtr scratch = ScratchOf(current);
    if (!scratch) return BadAlloc;
    Fill(scratch, m, "ValidateModeLine");
    status = VidModeCheckModeForMonitor(screen, scratch);
    if (status == 0) status = VidModeCheckModeForDriver(screen, scratch);
    Xfree(scratch);
  }
  return WriteWords(client, {static_cast<uint32_t>(status)});
}

int ProcXF86VidModeModModeLine(ClientPtr client) {
  ModeLine m;
  if (const int rc = ReadModeLineRequest(client, &m); rc != Success) return rc;
  if (!Consistent(m)) return RefuseInconsistent(client, m);
  if (!ValidScreen(m.screen)) return Refuse(client, BadValue, m.screen);
  const int screen = static_cast<int>(m.screen);
  VidModePtr current = nullptr;
  int clock = 0;
  if (const int rc = CurrentMode(client, screen, &current, &clock); rc != Success) return rc;
  VidModePtr scratch = ScratchOf(current);
  if (!scratch) return BadAlloc;
  Fill(scratch, m, "ModModeLine");
  const int rc = MonitorCheck(client, screen, scratch);
  Xfree(scratch);
  if (rc != Success) return rc;
  Fill(current, m, "ModModeLine");
  VidModeSetCrtcForMode(screen, current);
  VidModeSwitchMode(screen, current);
  return Success;
}

int ProcXF86VidModeAddModeLine(ClientPtr client) {
  ModeLine m, after;
  if (const int rc = ReadModeLineRequest(client, &m, &after); rc != Success) return rc;
  if (!ValidScreen(m.screen)) return Refuse(client, BadValue, m.screen);
  const int screen = static_cast<int>(m.screen);
  if (!Consistent(m)) return RefuseInconsistent(client, m);
  if (!Consistent(after)) return RefuseInconsistent(client, after);
  // An after-mode that is not among the back end's modes: named by its clock.
  if ((after.timing[VIDMODE_H_TOTAL] != 0 || after.timing[VIDMODE_V_TOTAL] != 0) && !FindMode(screen, after))
    return Refuse(client, BadValue, after.clock);
  VidModePtr mode = VidModeCreateMode();
  if (!mode) return BadAlloc;
  VidModeSetModeValue(mode, VIDMODE_CLOCK, static_cast<int>(m.clock));
  Fill(mode, m, "AddModeLine");
  if (const int rc = MonitorCheck(client, screen, mode); rc != Success) {
    Xfree(mode);
    return rc;
  }
  VidModeSetCrtcForMode(screen, mode);
  VidModeAddModeline(screen, mode);
  return Success;
}

// DeleteModeLine and SwitchToMode: the request names one of the back end's
// modes, and the current mode is treated apart. A refusal names the mode
// line by its dot clock.
int WithNamedMode(ClientPtr client, bool (*act)(int, VidModePtr), int ifCurrent) {
  ModeLine m;
  if (const int rc = ReadModeLineRequest(client, &m); rc != Success) return rc;
  if (!ValidScreen(m.screen)) return Refuse(client, BadValue, m.screen);
  const int screen = static_cast<int>(m.screen);
  VidModePtr current = nullptr;
  int clock = 0;
  if (const int rc = CurrentMode(client, screen, &current, &clock); rc != Success) return rc;
  if (Matches(screen, current, clock, m)) return ifCurrent == Success ? Success : Refuse(client, ifCurrent, m.clock);
  VidModePtr mode = FindMode(screen, m);
  return mode && act(screen, mode) ? Success : Refuse(client, BadValue, m.clock);
}

int ProcXF86VidModeDeleteModeLine(ClientPtr client) {
  // The current mode cannot be deleted.
  return WithNamedMode(client, VidModeDeleteModeline, BadValue);
}

int ProcXF86VidModeSwitchToMode(ClientPtr client) {
  // Already there: nothing to switch.
  return WithNamedMode(client, VidModeSwitchMode, Success);
}

// ---- Registration ------------------------------------------------------------------

constexpr RequestSwap kScreenOnlyLayout = ExactRequest<xVidModeScreenReq>("2s");
constexpr RequestSwap kScreenOnly = Swapped<xVidModeScreenReq, kScreenOnlyLayout>();
constexpr RequestSwap kScreenValue = ExactRequest<xVidModeScreenValueReq>("2s");
constexpr RequestSwap kGamma = ExactRequest<xVidModeGammaReq>("2s 6l");
constexpr ReplySwap kWords = ReplyLayout<xVidModeWordsReply>("6l");
constexpr ReplySwap kRampHead = ReplyLayout<xVidModeGammaRampReply>("2s 5l");

constexpr RequestRow vidmodeRequests[] = {
    {X_VidModeQueryVersion, Handler<ProcXF86VidModeQueryVersion>,
     Swapped<xVidModeQueryVersionReq, ExactRequest<xVidModeQueryVersionReq>("")>(),
     ReplyLayout<xVidModeQueryVersionReply>("2s 20b")},
    {X_VidModeGetModeLine, Handler<ProcXF86VidModeGetModeLine>, kScreenOnly,
     ReplyLayout<xVidModeGetModeLineReply>("44b", SwapModeLineReply)},
    {X_VidModeModModeLine, Writing<ProcXF86VidModeModModeLine>, ModeLineRequestSwap<true>(), NoReply},
    {X_VidModeZoomViewport, Writing<ProcXF86VidModeZoomViewport>,
     WriteRequest<xVidModeScreenValueReq, kScreenValue>(), NoReply},
    {X_VidModeGetMonitor, Handler<ProcXF86VidModeGetMonitor>, kScreenOnly,
     ReplyLayout<xVidModeGetMonitorReply>("4b 5l")},
    {X_VidModeLockZoom, Writing<ProcXF86VidModeLockZoom>, WriteRequest<xVidModeScreenValueReq, kScreenValue>(),
     NoReply},
    {X_VidModeGetAllModeLines, Handler<ProcXF86VidModeGetAllModeLines>, kScreenOnly, kWords},
    {X_VidModeAddModeLine, Writing<ProcXF86VidModeAddModeLine>, ModeLineRequestSwap<true>(), NoReply},
    {X_VidModeDeleteModeLine, Writing<ProcXF86VidModeDeleteModeLine>, ModeLineRequestSwap<true>(), NoReply},
    {X_VidModeValidateModeLine, Handler<ProcXF86VidModeValidateModeLine>, ModeLineRequestSwap<false>(), kWords},
    {X_VidModeSwitchToMode, Writing<ProcXF86VidModeSwitchToMode>, ModeLineRequestSwap<true>(), NoReply},
    {X_VidModeGetViewPort, Handler<ProcXF86VidModeGetViewPort>, kScreenOnly, kWords},
    {X_VidModeSetViewPort, Writing<ProcXF86VidModeSetViewPort>,
     WriteRequest<xVidModeSetViewPortReq, ExactRequest<xVidModeSetViewPortReq>("2s 2l")>(), NoReply},
    {X_VidModeGetDotClocks, Handler<ProcXF86VidModeGetDotClocks>, kScreenOnly,
     ReplyLayout<xVidModeGetDotClocksReply>("6l")},
    {X_VidModeSetClientVersion, Handler<ProcXF86VidModeSetClientVersion>,
     Swapped<xVidModeSetClientVersionReq, ExactRequest<xVidModeSetClientVersionReq>("2s")>(),
     NoReply},
    {X_VidModeSetGamma, Writing<ProcXF86VidModeSetGamma>, WriteRequest<xVidModeGammaReq, kGamma>(), NoReply},
    {X_VidModeGetGamma, Handler<ProcXF86VidModeGetGamma>, Swapped<xVidModeGammaReq, kGamma>(), kWords},
    {X_VidModeGetGammaRamp, Handler<ProcXF86VidModeGetGammaRamp>, Swapped<xVidModeScreenValueReq, kScreenValue>(),
     kRampHead},
    {X_VidModeSetGammaRamp, Writing<ProcXF86VidModeSetGammaRamp>,
     WriteRequest<xVidModeScreenValueReq, VariableRequest<xVidModeScreenValueReq>("2s", ListRule::Card16)>(),
     NoReply},
    {X_VidModeGetGammaRampSize, Handler<ProcXF86VidModeGetGammaRampSize>, kScreenOnly, kRampHead},
    {X_VidModeGetPermissions, Handler<ProcXF86VidModeGetPermissions>, kScreenOnly, kWords},
};

void XF86VidModeResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, VidModeClientCallback, nullptr);
  clientIndex = -1;
}

}  // namespace

void XFree86VidModeExtensionInit() {
  bool any = false;
  for (int i = 0; i < screenInfo.numScreens; i++)
    if (VidModeExtensionInit(screenInfo.screens[i])) any = true;
  if (!any) return;
  const int index = AllocateClientPrivateIndex();
  if (index < 0 || !AllocateClientPrivate(index, sizeof(ClientVersion))) {
    ErrorF("XFree86VidModeExtensionInit: AllocateClientPrivate failed\n");
    return;
  }
  clientIndex = index;
  if (!AddCallback(&ClientStateCallback, VidModeClientCallback, nullptr)) return;
  ExtensionRecord* extension =
      AddExtension(VidModeExtensionName, 0, VidModeNumberErrors, vidmodeRequests, XF86VidModeResetProc);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, VidModeClientCallback, nullptr);
    return;
  }
  errorBase = extension->errorBase;
}
