// Extended-Visual-Information: the request half, and the generic screen
// side that describes every visual as plain and opaque.
#include "extensions/protocol/evi.h"

#include <algorithm>

#include "dix/extension.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"

namespace {

constexpr SwapLayout kInfoLayout = RecordLayout<xExtendedVisualInfo>("l 4b l 2b s");

// One entry per screen and asked-for visual, the ID echoed as given.
int SampleGetVisualInfo(const uint32_t* visuals, int count, xExtendedVisualInfo** infos, int* infoCount,
                        uint32_t** conflicts, int* conflictCount) {
  const int screens = screenInfo.numScreens;
  const size_t entries = size_t(screens) * size_t(count);
  *infos = entries ? static_cast<xExtendedVisualInfo*>(Xcalloc(entries * sizeof(xExtendedVisualInfo))) : nullptr;
  if (!*infos) return BadAlloc;
  int mostVisuals = 0;
  for (int s = 0; s < screens; s++) mostVisuals = std::max<int>(mostVisuals, screenInfo.screens[s]->numVisuals);
  // Room for every possible conflict, as the screen side promises; none is
  // ever reported.
  *conflicts = static_cast<uint32_t*>(Xcalloc(std::max<size_t>(1, entries * mostVisuals) * sizeof(uint32_t)));
  if (!*conflicts) {
    Xfree(*infos);
    *infos = nullptr;
    return BadAlloc;
  }
  for (int s = 0; s < screens; s++)
    for (int v = 0; v < count; v++) {
      xExtendedVisualInfo& info = (*infos)[size_t(s) * count + v];
      info.core_visual_id = visuals[v];
      info.screen = static_cast<int8_t>(s);
      info.min_hw_colormaps = 1;
      info.max_hw_colormaps = 1;
    }
  *infoCount = static_cast<int>(entries);
  *conflictCount = 0;
  return Success;
}

void SampleFreeVisualInfo(xExtendedVisualInfo* infos, uint32_t* conflicts) {
  Xfree(infos);
  Xfree(conflicts);
}

constexpr EviPrivRec eviPriv = {SampleGetVisualInfo, SampleFreeVisualInfo};

int ProcEVIQueryVersion(ClientPtr client) {
  if (!RequestExact<xEVIQueryVersionReq>(client)) return BadLength;
  xEVIQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = EVIMajorVersion;
  reply.minorVersion = EVIMinorVersion;
  return SendReply(client, reply);
}

int ProcEVIGetVisualInfo(ClientPtr client) {
  auto* stuff = RequestAtLeast<xEVIGetVisualInfoReq>(client);
  if (!stuff || !RequestWithBytes<xEVIGetVisualInfoReq>(client, uint64_t{stuff->n_visual} * 4)) return BadLength;
  xExtendedVisualInfo* infos = nullptr;
  uint32_t* conflicts = nullptr;
  int infoCount = 0, conflictCount = 0;
  const int status = eviPriv.getVisualInfo(reinterpret_cast<const uint32_t*>(RequestTail(stuff)),
                                           static_cast<int>(stuff->n_visual), &infos, &infoCount, &conflicts,
                                           &conflictCount);
  if (status != Success) return status;
  xEVIGetVisualInfoReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.n_info = static_cast<uint32_t>(infoCount);
  reply.n_conflicts = static_cast<uint32_t>(conflictCount);
  reply.length = static_cast<uint32_t>((size_t(infoCount) * sizeof(xExtendedVisualInfo) + size_t(conflictCount) * 4) / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (client->swapped) {
    SwapItemsInPlace(reinterpret_cast<uint8_t*>(infos), infoCount, kInfoLayout);
    SwapLongs(conflicts, conflictCount);
  }
  WriteToClient(client, static_cast<int>(infoCount * sizeof(xExtendedVisualInfo)), infos);
  WriteToClient(client, conflictCount * 4, conflicts);
  eviPriv.freeVisualInfo(infos, conflicts);
  return client->closeException;
}

constexpr RequestRow eviRequests[] = {
    {X_EVIQueryVersion, ProcEVIQueryVersion, ExactRequest<xEVIQueryVersionReq>(""),
     ReplyLayout<xEVIQueryVersionReply>("2s 20b")},
    {X_EVIGetVisualInfo, ProcEVIGetVisualInfo, VariableRequest<xEVIGetVisualInfoReq>("l", ListRule::Card32),
     ReplyLayout<xEVIGetVisualInfoReply>("2l 16b")},
};

void EVIResetProc(ExtensionRecord*) {}

}  // namespace

void EVIExtensionInit() { AddExtension(EVIExtensionName, 0, 0, eviRequests, EVIResetProc); }
