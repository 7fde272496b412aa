// RANDR's requests: the version a client announces, screen-change event
// selection on windows, the offered sizes and rates, and a change of
// configuration. The screen state behind them is in rrscreen.cc.
#include <cstring>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/randr/randr.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

namespace {

struct ScreenTimes {
  TimeStamp setTime, configTime;
};

// What a client announced and the screen times it has seen.
struct RRClientRecord {
  uint32_t major, minor;
  ScreenTimes screens[MAXSCREENS];
};

// A window's selections, newest first.
struct RREventHead {
  RREventRecord* first;
};

int clientPrivateIndex = -1;
RESTYPE ClientType = 0;  // one selection record
RESTYPE EventType = 0;   // a window's list of them

RRClientRecord* ClientRecordOf(ClientPtr client) {
  if (clientPrivateIndex < 0 || !client->privates) return nullptr;
  return static_cast<RRClientRecord*>(client->privates[clientPrivateIndex].ptr);
}

bool KnowsRates(const RRClientRecord* rec) { return rec && (rec->major > 1 || (rec->major == 1 && rec->minor >= 1)); }

void RRClientCallback(CallbackListPtr*, void*, void* data) {
  auto* info = static_cast<ClientStateInfo*>(data);
  RRClientRecord* rec = ClientRecordOf(info->client);
  if (!rec) return;
  rec->major = rec->minor = 0;
  for (int i = 0; i < screenInfo.numScreens; i++)
    if (const RRScreenRecord* screen = RRGetScreen(screenInfo.screens[i]))
      rec->screens[i] = {screen->lastSetTime, screen->lastConfigTime};
}

RREventHead* WindowHead(WindowPtr window, ClientPtr client, Mask access) {
  if (!EventType) return nullptr;
  return static_cast<RREventHead*>(SecurityLookupIDByType(client, window->drawable.id, EventType, access));
}

// Takes a record out of its window's list (when the list is still there).
void Unlink(RREventRecord* record) {
  RREventHead* head = WindowHead(record->window, nullptr, 0);
  if (!head) return;
  for (RREventRecord** link = &head->first; *link; link = &(*link)->next)
    if (*link == record) {
      *link = record->next;
      return;
    }
}

int RRFreeClient(void* value, XID) {
  auto* record = static_cast<RREventRecord*>(value);
  Unlink(record);
  Xfree(record);
  return Success;
}

int RRFreeEvents(void* value, XID) {
  auto* head = static_cast<RREventHead*>(value);
  for (RREventRecord* e = head->first; e;) {
    RREventRecord* next = e->next;
    FreeResource(e->clientResource, ClientType);
    Xfree(e);
    e = next;
  }
  Xfree(head);
  return Success;
}

template <typename Reply>
Reply ReplyFor(ClientPtr client) {
  Reply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  return reply;
}

// ---- Requests -------------------------------------------------------------------------

int ProcRRQueryVersion(ClientPtr client) {
  auto* stuff = RequestExact<xRRQueryVersionReq>(client);
  if (!stuff) return BadLength;
  if (RRClientRecord* rec = ClientRecordOf(client)) {
    rec->major = stuff->majorVersion;
    rec->minor = stuff->minorVersion;
  }
  auto reply = ReplyFor<xRRQueryVersionReply>(client);
  reply.majorVersion = RANDR_MAJOR;
  reply.minorVersion = RANDR_MINOR;
  return SendReply(client, reply);
}

int ProcRRSelectInput(ClientPtr client) {
  auto* stuff = RequestExact<xRRSelectInputReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  RREventHead* head = WindowHead(window, client, SecurityWriteAccess);
  RREventRecord* mine = nullptr;
  for (RREventRecord* e = head ? head->first : nullptr; e; e = e->next)
    if (e->client == client) mine = e;
  if (stuff->enable == 0) {
    if (mine) {
      FreeResource(mine->clientResource, ClientType);
      Unlink(mine);
      Xfree(mine);
    }
    return Success;
  }
  if (!(stuff->enable & RRScreenChangeNotifyMask)) {
    client->errorValue = stuff->enable;
    return BadValue;
  }
  if (mine) return Success;
  auto* record = static_cast<RREventRecord*>(Xcalloc(sizeof(RREventRecord)));
  if (!record) return BadAlloc;
  *record = RREventRecord{nullptr, client, window, stuff->enable, FakeClientID(client->index)};
  // On failure the resource layer has run the delete procedure, which frees
  // the record.
  if (!AddResource(record->clientResource, ClientType, record)) return BadAlloc;
  if (!head) {
    head = static_cast<RREventHead*>(Xcalloc(sizeof(RREventHead)));
    if (!head || !AddResource(window->drawable.id, EventType, head)) {
      FreeResource(record->clientResource, RT_NONE);
      return BadAlloc;
    }
  }
  record->next = head->first;
  head->first = record;
  // A client that has not seen the screen's latest change hears of it now.
  ScreenPtr screen = window->drawable.pScreen;
  const RRScreenRecord* rr = RRGetScreen(screen);
  const RRClientRecord* rec = ClientRecordOf(client);
  if (rr && rec) {
    const ScreenTimes& seen = rec->screens[screen->myNum];
    if (CompareTimeStamps(seen.setTime, rr->lastSetTime) || CompareTimeStamps(seen.configTime, rr->lastConfigTime))
      RRTellChanged(screen, window);
  }
  return Success;
}

int ProcRRGetScreenInfo(ClientPtr client) {
  auto* stuff = RequestExact<xRRGetScreenInfoReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  ScreenPtr screen = window->drawable.pScreen;
  auto reply = ReplyFor<xRRGetScreenInfoReply>(client);
  reply.root = WindowTable[screen->myNum]->drawable.id;
  RRScreenRecord* rr = RRGetScreen(screen);
  if (!rr) {
    reply.setOfRotations = RR_Rotate_0;
    reply.timestamp = reply.configTimestamp = currentTime.milliseconds;
    reply.rotation = RR_Rotate_0;
    return SendReply(client, reply);
  }
  if (!RRGetInfo(screen)) return BadAlloc;
  if (rr->size < 0) return BadImplementation;
  const bool rates = KnowsRates(ClientRecordOf(client));
  std::vector<uint16_t> data;  // 16-bit values throughout
  for (const RRSizeRecord& size : rr->sizes)
    if (size.offered)
      for (int16_t v : {size.width, size.height, size.mmWidth, size.mmHeight}) data.push_back(static_cast<uint16_t>(v));
  const size_t sizeWords = data.size();
  if (rates)
    for (const RRSizeRecord& size : rr->sizes) {
      if (!size.offered) continue;
      data.push_back(static_cast<uint16_t>(size.ratesInUse));
      for (const RRRateRecord& r : size.rates)
        if (r.offered) data.push_back(static_cast<uint16_t>(r.rate));
    }
  reply.setOfRotations = static_cast<uint8_t>(rr->rotations);
  reply.timestamp = rr->lastSetTime.milliseconds;
  reply.configTimestamp = rr->lastConfigTime.milliseconds;
  reply.nSizes = static_cast<uint16_t>(rr->sizesInUse);
  reply.sizeID = static_cast<uint16_t>(rr->sizes[static_cast<size_t>(rr->size)].id);
  reply.rotation = rr->rotation;
  reply.rate = static_cast<uint16_t>(rr->rate);
  reply.nrateEnts = static_cast<uint16_t>(data.size() - sizeWords);
  if (sizeWords != size_t{4} * static_cast<size_t>(rr->sizesInUse))
    FatalError("RRGetScreenInfo bad extra len %ld != %ld\n", static_cast<long>(sizeWords),
               static_cast<long>(4 * rr->sizesInUse));
  if (data.size() % 2) data.push_back(0);
  const int bytes = static_cast<int>(data.size() * 2);
  reply.length = static_cast<uint32_t>(bytes / 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (bytes) {
    client->replySwapProc = CopySwap16Write;
    WriteSwappedDataToClient(client, bytes, data.data());
  }
  return client->closeException;
}

int ProcRRSetScreenConfig(ClientPtr client) {
  UpdateCurrentTime();
  RRClientRecord* rec = ClientRecordOf(client);
  const bool rates = KnowsRates(rec);
  auto* stuff = RequestAtLeast<xRRSetScreenConfigReq>(client);
  if (!stuff || client->requestLength != (rates ? 6 : 5)) return BadLength;
  DrawablePtr drawable = SecurityLookupDrawable(stuff->drawable, client, SecurityWriteAccess);
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  ScreenPtr screen = drawable->pScreen;
  const TimeStamp time = ClientTimeToServerTime(stuff->timestamp);
  const TimeStamp configTime = ClientTimeToServerTime(stuff->configTimestamp);
  auto reply = ReplyFor<xRRSetScreenConfigReply>(client);
  reply.root = WindowTable[screen->myNum]->drawable.id;
  RRScreenRecord* rr = RRGetScreen(screen);
  const auto answer = [&](uint8_t status) {
    reply.status = status;
    reply.newTimestamp = rr ? rr->lastSetTime.milliseconds : currentTime.milliseconds;
    reply.newConfigTimestamp = rr ? rr->lastConfigTime.milliseconds : currentTime.milliseconds;
    return SendReply(client, reply);
  };
  if (!rr) return answer(RRSetConfigFailed);
  if (!RRGetInfo(screen)) return BadAlloc;
  if (CompareTimeStamps(configTime, rr->lastConfigTime) != SAMETIME) return answer(RRSetConfigInvalidConfigTime);
  RRSizeRecord* size = nullptr;
  for (RRSizeRecord& s : rr->sizes)
    if (s.offered && s.id == stuff->sizeID) size = &s;
  if (!size) {
    client->errorValue = stuff->sizeID;
    return BadValue;
  }
  if (int error = RRCheckRotation(rr, stuff->rotation); error != Success) {
    client->errorValue = stuff->rotation;
    return error;
  }
  uint16_t rate = 0;
  if (rates) std::memcpy(&rate, reinterpret_cast<const uint8_t*>(stuff) + sizeof(*stuff), sizeof(rate));
  if (!RRRateOffered(size, rate)) {
    client->errorValue = rate;
    return BadValue;
  }
  if (CompareTimeStamps(time, rr->lastSetTime) == EARLIER) return answer(RRSetConfigInvalidTime);
  if (!RRChangeConfig(screen, stuff->rotation, rate, size)) return answer(RRSetConfigFailed);
  rr->lastSetTime = time;
  return answer(RRSetConfigSuccess);
}

void SRRScreenChangeNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xRRScreenChangeNotifyEvent>("4l 6s");
  SwapEventCopy(from, to, layout);
}

// RRSetScreenConfig's rate and pad (length 6) are swapped as the 16-bit
// words after the fixed part; the handler checks the length.
constexpr RequestRow randrRequests[] = {
    {X_RRQueryVersion, ProcRRQueryVersion, ExactRequest<xRRQueryVersionReq>("2l"),
     ReplyLayout<xRRQueryVersionReply>("2l 16b")},
    {X_RRSetScreenConfig, ProcRRSetScreenConfig, VariableRequest<xRRSetScreenConfigReq>("3l 2s", ListRule::Card16),
     ReplyLayout<xRRSetScreenConfigReply>("3l s 10b")},
    {X_RRSelectInput, ProcRRSelectInput, ExactRequest<xRRSelectInputReq>("l 2s"), NoReply},
    {X_RRGetScreenInfo, ProcRRGetScreenInfo, ExactRequest<xRRGetScreenInfoReq>("l"),
     ReplyLayout<xRRGetScreenInfoReply>("3l 6s")},
};

void RRResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, RRClientCallback, nullptr);
  clientPrivateIndex = -1;
  ClientType = EventType = 0;
}

}  // namespace

RREventRecord* RRWindowSelections(WindowPtr window) {
  RREventHead* head = WindowHead(window, nullptr, 0);
  return head ? head->first : nullptr;
}

void RRExtensionInit() {
  if (RRNScreens == 0) return;
  const int index = AllocateClientPrivateIndex();
  if (index < 0 || !AllocateClientPrivate(index, sizeof(RRClientRecord))) return;
  ClientType = CreateNewResourceType(RRFreeClient);
  EventType = CreateNewResourceType(RRFreeEvents);
  if (!ClientType || !EventType) return;
  if (!AddCallback(&ClientStateCallback, RRClientCallback, nullptr)) return;
  ExtensionRecord* extension = AddExtension(RANDR_NAME, RRNumberEvents, 0, randrRequests, RRResetProc);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, RRClientCallback, nullptr);
    ClientType = EventType = 0;
    return;
  }
  clientPrivateIndex = index;
  RREventBase = extension->eventBase;
  EventSwapVector[RREventBase + RRScreenChangeNotify] = SRRScreenChangeNotifyEvent;
}
