// XC-MISC: free resource IDs of the client's range.
#include "extensions/protocol/xcmisc.h"

#include <algorithm>
#include <cstring>

#include "dix/extension.h"
#include "os/io.h"
#include "os/os.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"

namespace {

// How each request and reply is byte-swapped for a client of the other byte
// order.
constexpr RequestSwap getVersionSwap = ExactRequest<xXCMiscGetVersionReq>("2s");
constexpr RequestSwap getXIDRangeSwap = ExactRequest<xXCMiscGetXIDRangeReq>("");
constexpr RequestSwap getXIDListSwap = ExactRequest<xXCMiscGetXIDListReq>("l");
constexpr ReplySwap getVersionReplySwap = ReplyLayout<xXCMiscGetVersionReply>("2s 20b");
constexpr ReplySwap getXIDRangeReplySwap = ReplyLayout<xXCMiscGetXIDRangeReply>("2l 16b");
constexpr ReplySwap getXIDListReplySwap = ReplyLayout<xXCMiscGetXIDListReply>("l 20b");

void XCMiscResetProc(ExtensionRecord*) {}

template <typename Req>
Req ReadRequest(ClientPtr client) {
  Req req;
  std::memcpy(&req, client->requestBuffer, sizeof(req));
  return req;
}

int ProcXCMiscGetVersion(ClientPtr client) {
  if (client->requestLength != sizeof(xXCMiscGetVersionReq) / 4) return BadLength;
  xXCMiscGetVersionReply reply{};
  reply.type = 1;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = XCMiscMajorVersion;
  reply.minorVersion = XCMiscMinorVersion;
  WriteReplyWithLayout(client, reply, getVersionReplySwap);
  return client->closeException;
}

int ProcXCMiscGetXIDRange(ClientPtr client) {
  if (client->requestLength != sizeof(xXCMiscGetXIDRangeReq) / 4) return BadLength;
  XID min_id = 0, max_id = 0;
  GetXIDRange(client->index, false, &min_id, &max_id);
  xXCMiscGetXIDRangeReply reply{};
  reply.type = 1;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.start_id = min_id;
  // No free ID at all: the range is reported empty.
  reply.count = (min_id == 0 && max_id == 0) ? 0 : max_id - min_id + 1;
  WriteReplyWithLayout(client, reply, getXIDRangeReplySwap);
  return client->closeException;
}

int ProcXCMiscGetXIDList(ClientPtr client) {
  if (client->requestLength != sizeof(xXCMiscGetXIDListReq) / 4) return BadLength;
  auto req = ReadRequest<xXCMiscGetXIDListReq>(client);
  // A byte size that does not fit 32 bits cannot be answered.
  if (req.count > UINT32_MAX / sizeof(XID)) return BadAlloc;
  // No client range holds more IDs than this; asking for more only costs memory.
  uint32_t wanted = std::min<uint32_t>(req.count, RESOURCE_ID_MASK + 1);
  XID* ids = nullptr;
  if (wanted > 0) {
    ids = static_cast<XID*>(Xalloc(static_cast<long>(wanted) * static_cast<long>(sizeof(XID))));
    if (!ids) return BadAlloc;
  }
  uint32_t found = wanted > 0 ? GetXIDList(client, wanted, ids) : 0;

  xXCMiscGetXIDListReply reply{};
  reply.type = 1;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = found;
  reply.count = found;
  WriteReplyWithLayout(client, reply, getXIDListReplySwap);
  if (found > 0) {
    if (client->swapped) SwapLongs(ids, found);
    WriteToClient(client, static_cast<int>(found * sizeof(XID)), ids);
  }
  Xfree(ids);
  return client->closeException;
}

// The swapped forms swap the request in place (length first, then checked),
// then run the plain handler.
int SProcXCMiscGetVersion(ClientPtr client) {
  if (int result = SwapRequestInPlace(client, getVersionSwap); result != Success) return result;
  return ProcXCMiscGetVersion(client);
}

int SProcXCMiscGetXIDRange(ClientPtr client) {
  if (int result = SwapRequestInPlace(client, getXIDRangeSwap); result != Success) return result;
  return ProcXCMiscGetXIDRange(client);
}

int SProcXCMiscGetXIDList(ClientPtr client) {
  if (int result = SwapRequestInPlace(client, getXIDListSwap); result != Success) return result;
  return ProcXCMiscGetXIDList(client);
}

}  // namespace

int ProcXCMiscDispatch(ClientPtr client) {
  switch (client->requestBuffer[1]) {
    case X_XCMiscGetVersion:
      return ProcXCMiscGetVersion(client);
    case X_XCMiscGetXIDRange:
      return ProcXCMiscGetXIDRange(client);
    case X_XCMiscGetXIDList:
      return ProcXCMiscGetXIDList(client);
    default:
      return BadRequest;
  }
}

int SProcXCMiscDispatch(ClientPtr client) {
  switch (client->requestBuffer[1]) {
    case X_XCMiscGetVersion:
      return SProcXCMiscGetVersion(client);
    case X_XCMiscGetXIDRange:
      return SProcXCMiscGetXIDRange(client);
    case X_XCMiscGetXIDList:
      return SProcXCMiscGetXIDList(client);
    default:
      return BadRequest;
  }
}

void XCMiscExtensionInit() {
  if (AddExtension(XCMiscExtensionName, 0, 0, ProcXCMiscDispatch, SProcXCMiscDispatch, XCMiscResetProc,
                   StandardMinorOpcode))
    DeclareExtensionSecurity(XCMiscExtensionName, true);
}
