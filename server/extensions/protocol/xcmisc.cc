// XC-MISC: free resource IDs of the client's range.
#include "extensions/protocol/xcmisc.h"

#include <algorithm>
#include <cstring>

#include "core/io.h"
#include "core/extension.h"
#include "core/os.h"
#include "core/resource.h"
#include "extensions/extinit.h"

namespace {

void XCMiscResetProc(ExtensionRecord*) {}

template <typename Req>
Req ReadRequest(ClientPtr client) {
  Req req;
  std::memcpy(&req, client->requestBuffer, sizeof(req));
  return req;
}

template <typename Req>
void WriteBack(ClientPtr client, const Req& req) {
  std::memcpy(client->requestBuffer, &req, sizeof(req));
}

uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }

int ProcXCMiscGetVersion(ClientPtr client) {
  if (client->requestLength != sizeof(xXCMiscGetVersionReq) / 4) return BadLength;
  xXCMiscGetVersionReply reply{};
  reply.type = 1;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = XCMiscMajorVersion;
  reply.minorVersion = XCMiscMinorVersion;
  if (client->swapped) {
    reply.sequenceNumber = Swap(reply.sequenceNumber);
    reply.majorVersion = Swap(reply.majorVersion);
    reply.minorVersion = Swap(reply.minorVersion);
  }
  WriteToClient(client, sizeof(reply), &reply);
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
  if (client->swapped) {
    reply.sequenceNumber = Swap(reply.sequenceNumber);
    reply.start_id = Swap(reply.start_id);
    reply.count = Swap(reply.count);
  }
  WriteToClient(client, sizeof(reply), &reply);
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
  if (client->swapped) {
    reply.sequenceNumber = Swap(reply.sequenceNumber);
    reply.length = Swap(reply.length);
    reply.count = Swap(reply.count);
    for (uint32_t k = 0; k < found; k++) ids[k] = Swap(ids[k]);
  }
  WriteToClient(client, sizeof(reply), &reply);
  if (found > 0) WriteToClient(client, static_cast<int>(found * sizeof(XID)), ids);
  Xfree(ids);
  return client->closeException;
}

// The swapped forms swap the length and their fields in place, then run
// the plain handler.
void SwapLength(ClientPtr client) {
  uint16_t length;
  std::memcpy(&length, client->requestBuffer + 2, 2);
  length = Swap(length);
  std::memcpy(client->requestBuffer + 2, &length, 2);
}

int SProcXCMiscGetVersion(ClientPtr client) {
  SwapLength(client);
  if (client->requestLength != sizeof(xXCMiscGetVersionReq) / 4) return BadLength;
  auto req = ReadRequest<xXCMiscGetVersionReq>(client);
  req.majorVersion = Swap(req.majorVersion);
  req.minorVersion = Swap(req.minorVersion);
  WriteBack(client, req);
  return ProcXCMiscGetVersion(client);
}

int SProcXCMiscGetXIDRange(ClientPtr client) {
  SwapLength(client);
  return ProcXCMiscGetXIDRange(client);
}

int SProcXCMiscGetXIDList(ClientPtr client) {
  SwapLength(client);
  if (client->requestLength != sizeof(xXCMiscGetXIDListReq) / 4) return BadLength;
  auto req = ReadRequest<xXCMiscGetXIDListReq>(client);
  req.count = Swap(req.count);
  WriteBack(client, req);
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
