// MIT-SUNDRY-NONSTANDARD: the bug-compatibility mode ("-bc") as a client
// may set and read it.
#include "extensions/protocol/mitmisc.h"

#include "dix/extension.h"
#include "dix/request.h"
#include "extensions/extinit.h"
#include "dix/swap.h"
#include "os/cmdline.h"
#include "proto/xproto.h"
#include "os/output.h"

namespace {

int ProcMITSetBugMode(ClientPtr client) {
  auto* stuff = RequestExact<xMITSetBugModeReq>(client);
  if (!stuff) return BadLength;
  if (stuff->onOff > 1) {
    client->errorValue = stuff->onOff;
    return BadValue;
  }
  permitOldBugs = stuff->onOff != 0;
  return Success;
}

int ProcMITGetBugMode(ClientPtr client) {
  if (!RequestExact<xMITGetBugModeReq>(client)) return BadLength;
  xMITGetBugModeReply reply{};
  reply.type = X_Reply;
  reply.onOff = permitOldBugs ? 1 : 0;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  return SendReply(client, reply);
}

constexpr RequestRow mitMiscRequests[] = {
    {X_MITSetBugMode, ProcMITSetBugMode, ExactRequest<xMITSetBugModeReq>("4b"), ReplySwap{}},
    {X_MITGetBugMode, ProcMITGetBugMode, ExactRequest<xMITGetBugModeReq>(""),
     ReplyLayout<xMITGetBugModeReply>("24b")},
};

void MITMiscResetProc(ExtensionRecord*) {}

}  // namespace

void MITMiscExtensionInit() { AddExtension(MITMiscExtensionName, 0, 0, mitMiscRequests, MITMiscResetProc); }
