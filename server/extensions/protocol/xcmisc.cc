// XC-MISC: free resource IDs of the client's range.
#include "extensions/protocol/xcmisc.h"

#include <algorithm>

#include "dix/extension.h"
#include "dix/request.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"

namespace {

int ProcXCMiscGetVersion(ClientPtr client) {
  if (!RequestExact<xXCMiscGetVersionReq>(client)) return BadLength;
  xXCMiscGetVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = XCMiscMajorVersion;
  reply.minorVersion = XCMiscMinorVersion;
  return SendReply(client, reply);
}

int ProcXCMiscGetXIDRange(ClientPtr client) {
  if (!RequestExact<xXCMiscGetXIDRangeReq>(client)) return BadLength;
  XID min_id = 0, max_id = 0;
  GetXIDRange(client->index, false, &min_id, &max_id);
  xXCMiscGetXIDRangeReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.start_id = min_id;
  // No free ID at all: the range is reported empty.
  reply.count = (min_id == 0 && max_id == 0) ? 0 : max_id - min_id + 1;
  return SendReply(client, reply);
}

int ProcXCMiscGetXIDList(ClientPtr client) {
  auto* stuff = RequestExact<xXCMiscGetXIDListReq>(client);
  if (!stuff) return BadLength;
  // A byte size that does not fit 32 bits cannot be answered.
  if (stuff->count > UINT32_MAX / sizeof(XID)) return BadAlloc;
  // No client range holds more IDs than this; asking for more only costs memory.
  uint32_t wanted = std::min<uint32_t>(stuff->count, RESOURCE_ID_MASK + 1);
  XID* ids = nullptr;
  if (wanted > 0) {
    ids = static_cast<XID*>(Xalloc(static_cast<long>(wanted) * static_cast<long>(sizeof(XID))));
    if (!ids) return BadAlloc;
  }
  uint32_t found = wanted > 0 ? GetXIDList(client, wanted, ids) : 0;

  xXCMiscGetXIDListReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = found;
  reply.count = found;
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (found > 0) {
    client->replySwapProc = Swap32Write;
    WriteSwappedDataToClient(client, static_cast<int>(found * sizeof(XID)), ids);
  }
  Xfree(ids);
  return client->closeException;
}

constexpr RequestRow xcmiscRequests[] = {
    {X_XCMiscGetVersion, ProcXCMiscGetVersion, ExactRequest<xXCMiscGetVersionReq>("2s"),
     ReplyLayout<xXCMiscGetVersionReply>("2s 20b")},
    {X_XCMiscGetXIDRange, ProcXCMiscGetXIDRange, ExactRequest<xXCMiscGetXIDRangeReq>(""),
     ReplyLayout<xXCMiscGetXIDRangeReply>("2l 16b")},
    {X_XCMiscGetXIDList, ProcXCMiscGetXIDList, ExactRequest<xXCMiscGetXIDListReq>("l"),
     ReplyLayout<xXCMiscGetXIDListReply>("l 20b")},
};

void XCMiscResetProc(ExtensionRecord*) {}

}  // namespace

void XCMiscExtensionInit() {
  if (AddExtension(XCMiscExtensionName, 0, 0, xcmiscRequests, XCMiscResetProc))
    DeclareExtensionSecurity(XCMiscExtensionName, true);
}
