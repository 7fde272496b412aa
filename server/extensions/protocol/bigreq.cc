// BIG-REQUESTS.
#include "extensions/protocol/bigreq.h"

#include <algorithm>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "os/input.h"
#include "extensions/extinit.h"

namespace {

int ProcBigReqEnable(ClientPtr client) {
  if (!RequestExact<xBigReqEnableReq>(client)) return BadLength;
  client->bigRequests = true;
  xBigReqEnableReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  // Announce what the input layer really accepts: a client told it may send
  // more would be cut off mid-request.
  reply.max_request_size = std::min<uint32_t>(maxBigRequestSize, maxRequestBytes / 4);
  return SendReply(client, reply);
}

constexpr RequestRow bigReqRequests[] = {
    {X_BigReqEnable, ProcBigReqEnable, ExactRequest<xBigReqEnableReq>(""),
     ReplyLayout<xBigReqEnableReply>("l 20b")},
};

void BigReqResetProc(ExtensionRecord*) {}

}  // namespace

void BigReqExtensionInit() {
  if (AddExtension(BIGREQ_NAME, 0, 0, bigReqRequests, BigReqResetProc)) DeclareExtensionSecurity(BIGREQ_NAME, true);
}
