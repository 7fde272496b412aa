// BIG-REQUESTS.
#include "extensions/protocol/bigreq.h"

#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "os/io.h"
#include "dix/swap.h"
#include "dix/extension.h"
#include "extensions/extinit.h"

namespace {

constexpr ReplySwap enableReplySwap = ReplyLayout<xBigReqEnableReply>("l 20b");

void BigReqResetProc(ExtensionRecord*) {}

}  // namespace

int ProcBigReqDispatch(ClientPtr client) {
  // One handler serves both byte orders: the length field is swapped here.
  if (client->swapped) {
    uint16_t length;
    std::memcpy(&length, client->requestBuffer + 2, 2);
    length = __builtin_bswap16(length);
    std::memcpy(client->requestBuffer + 2, &length, 2);
  }
  if (client->requestBuffer[1] != X_BigReqEnable) return BadRequest;
  if (client->requestLength != sizeof(xBigReqEnableReq) / 4) return BadLength;

  client->bigRequests = true;
  xBigReqEnableReply reply{};
  reply.type = 1;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  // Announce what the input layer really accepts: a client told it may send
  // more would be cut off mid-request.
  reply.max_request_size = std::min<uint32_t>(maxBigRequestSize, MAXBUFSIZE / 4);
  WriteReplyWithLayout(client, reply, enableReplySwap);
  return client->closeException;
}

void BigReqExtensionInit() {
  if (AddExtension(BIGREQ_NAME, 0, 0, ProcBigReqDispatch, ProcBigReqDispatch, BigReqResetProc,
                   StandardMinorOpcode))
    DeclareExtensionSecurity(BIGREQ_NAME, true);
}
