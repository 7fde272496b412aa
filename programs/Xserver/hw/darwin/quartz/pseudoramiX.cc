// XINERAMA answered from the displays under the one X screen. The list is
// emptied at the end of every generation and whenever the displays are read
// again; the back end refills it.
#include "programs/Xserver/hw/darwin/quartz/pseudoramiX.h"

#include <cstdint>
#include <vector>

#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/protocol/panoramix.h"
#include "os/os.h"
#include "os/output.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "proto/xproto.h"

namespace {

struct Display {
  int x, y, width, height;
};
std::vector<Display> displays;

// ---- Wire records ------------------------------------------------------------------------------
struct xXineramaQueryVersionReq {
  uint8_t reqType, minorOpcode;
  uint16_t length;
  uint8_t clientMajor, clientMinor;
  uint16_t pad;
};
struct xXineramaWindowReq {  // get state, get screen count
  uint8_t reqType, minorOpcode;
  uint16_t length;
  uint32_t window;
};
struct xXineramaGetScreenSizeReq {
  uint8_t reqType, minorOpcode;
  uint16_t length;
  uint32_t window, screen;
};
struct xXineramaPlainReq {  // is active, query screens
  uint8_t reqType, minorOpcode;
  uint16_t length;
};
struct xXineramaQueryVersionReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t majorVersion, minorVersion;
  uint8_t pad[20];
};
// Get state and get screen count: the answer in byte 1, the window echoed.
struct xXineramaWindowReply {
  uint8_t type, value;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t window;
  uint8_t pad[20];
};
struct xXineramaGetScreenSizeReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t width, height, window, screen;
  uint8_t pad[8];
};
// Is active and query screens: one 32-bit number.
struct xXineramaNumberReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t number;
  uint8_t pad[20];
};
struct xXineramaScreenInfo {
  int16_t x, y;
  uint16_t width, height;
};

enum : uint8_t {
  X_XineramaQueryVersion = 0,
  X_XineramaGetState = 1,
  X_XineramaGetScreenCount = 2,
  X_XineramaGetScreenSize = 3,
  X_XineramaIsActive = 4,
  X_XineramaQueryScreens = 5,
};

// Get state and get screen count: the window must exist.
int AnswerForWindow(ClientPtr client, uint8_t value) {
  auto* stuff = RequestExact<xXineramaWindowReq>(client);
  if (!stuff) return BadLength;
  if (!LookupWindow(stuff->window, client)) return BadWindow;
  auto reply = ReplyTo<xXineramaWindowReply>(client);
  reply.value = value;
  reply.window = stuff->window;
  return SendReply(client, reply);
}

int ProcGetState(ClientPtr client) { return AnswerForWindow(client, !noPseudoramiXExtension); }

int ProcGetScreenCount(ClientPtr client) {
  return AnswerForWindow(client, static_cast<uint8_t>(std::min<size_t>(displays.size(), 255)));
}

int ProcGetScreenSize(ClientPtr client) {
  auto* stuff = RequestExact<xXineramaGetScreenSizeReq>(client);
  if (!stuff) return BadLength;
  if (!LookupWindow(stuff->window, client)) return BadWindow;
  // A display that is not there has no size to give.
  if (stuff->screen >= displays.size()) {
    client->errorValue = stuff->screen;
    return BadValue;
  }
  auto reply = ReplyTo<xXineramaGetScreenSizeReply>(client);
  reply.width = static_cast<uint32_t>(displays[stuff->screen].width);
  reply.height = static_cast<uint32_t>(displays[stuff->screen].height);
  reply.window = stuff->window;
  reply.screen = stuff->screen;
  return SendReply(client, reply);
}

int ProcIsActive(ClientPtr client) {
  if (!RequestExact<xXineramaPlainReq>(client)) return BadLength;
  auto reply = ReplyTo<xXineramaNumberReply>(client);
  reply.number = !noPseudoramiXExtension;
  return SendReply(client, reply);
}

int ProcQueryScreens(ClientPtr client) {
  if (!RequestExact<xXineramaPlainReq>(client)) return BadLength;
  const size_t count = noPseudoramiXExtension ? 0 : displays.size();
  std::vector<xXineramaScreenInfo> records;
  records.reserve(count);
  for (size_t i = 0; i < count; i++) {
    const Display& d = displays[i];
    records.push_back({static_cast<int16_t>(d.x), static_cast<int16_t>(d.y), static_cast<uint16_t>(d.width),
                       static_cast<uint16_t>(d.height)});
  }
  auto reply = ReplyTo<xXineramaNumberReply>(client);
  reply.number = static_cast<uint32_t>(count);
  reply.length = static_cast<uint32_t>(count * sizeof(xXineramaScreenInfo) / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count > 0) {
    // Every field of a record is 16 bits wide.
    client->replySwapProc = CopySwap16Write;
    WriteSwappedDataToClient(client, static_cast<int>(count * sizeof(xXineramaScreenInfo)), records.data());
  }
  return client->closeException;
}

constexpr RequestRow xineramaRequests[] = {
    {X_XineramaQueryVersion, ProcPanoramiXQueryVersion, ExactRequest<xXineramaQueryVersionReq>("2b s"),
     ReplyLayout<xXineramaQueryVersionReply>("2s 20b")},
    {X_XineramaGetState, ProcGetState, ExactRequest<xXineramaWindowReq>("l"),
     ReplyLayout<xXineramaWindowReply>("l 20b")},
    {X_XineramaGetScreenCount, ProcGetScreenCount, ExactRequest<xXineramaWindowReq>("l"),
     ReplyLayout<xXineramaWindowReply>("l 20b")},
    {X_XineramaGetScreenSize, ProcGetScreenSize, ExactRequest<xXineramaGetScreenSizeReq>("2l"),
     ReplyLayout<xXineramaGetScreenSizeReply>("4l 8b")},
    {X_XineramaIsActive, ProcIsActive, ExactRequest<xXineramaPlainReq>(""),
     ReplyLayout<xXineramaNumberReply>("l 20b")},
    {X_XineramaQueryScreens, ProcQueryScreens, ExactRequest<xXineramaPlainReq>(""),
     ReplyLayout<xXineramaNumberReply>("l 20b")},
};

void PseudoramiXResetProc(ExtensionRecord*) { PseudoramiXResetScreens(); }

}  // namespace

void PseudoramiXExtensionInit() {
  if (noPseudoramiXExtension) return;
  // The protocol's own XINERAMA would join screens that do not exist here.
  noPanoramiXExtension = true;
  if (CheckExtension("XINERAMA")) return;
  if (!AddExtension("XINERAMA", 0, 0, xineramaRequests, PseudoramiXResetProc)) {
    ErrorF("PseudoramiXExtensionInit(): AddExtension failed\n");
    ErrorF("%s Extension (PseudoramiX) failed to initialize\n", "XINERAMA");
  }
}

void PseudoramiXResetScreens() { displays.clear(); }

void PseudoramiXAddScreen(int x, int y, int width, int height) {
  if (noPseudoramiXExtension) return;
  displays.push_back({x, y, width, height});
}
