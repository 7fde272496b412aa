#include "extensions/input/xkb/xkbbynamereq.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <tuple>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbcompatreq.h"
#include "extensions/input/xkb/xkbddxload.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "extensions/input/xkb/xkbgeomreq.h"
#include "extensions/input/xkb/xkbleds.h"
#include "extensions/input/xkb/xkbmapreq.h"
#include "extensions/input/xkb/xkbnamesreq.h"
#include "os/os.h"
#include "os/output.h"

char* GetComponentSpec(const uint8_t** pos, const uint8_t* end, bool expressions, bool* truncated, int* status) {
  const uint8_t* p = *pos;
  if (p >= end) {
    *truncated = true;
    return nullptr;
  }
  size_t length = *p++;
  if (length > static_cast<size_t>(end - p)) {
    *truncated = true;
    length = static_cast<size_t>(end - p);
  }
  *pos = p + length;
  size_t legal = 0;
  for (size_t i = 0; i < length; i++) legal += XkbLegalNameChar(p[i], expressions);
  if (legal == 0) return nullptr;
  auto* copy = static_cast<char*>(Xalloc(static_cast<long>(legal + 1)));
  if (!copy) {
    *status = BadAlloc;
    return nullptr;
  }
  char* out = copy;
  for (size_t i = 0; i < length; i++)
    if (XkbLegalNameChar(p[i], expressions)) *out++ = static_cast<char>(p[i]);
  *out = '\0';
  return copy;
}

namespace {

// Reads the six counted names after a request's fixed part; Success,
// BadAlloc, or BadLength when they do not fill the request exactly.
int ReadSpecs(ClientPtr client, size_t fixed, bool expressions, char* specs[kXkbNumComponentKinds]) {
  const uint8_t* start = client->requestBuffer + fixed;
  const uint8_t* end = client->requestBuffer + (size_t{client->requestLength} << 2);
  const uint8_t* pos = start;
  bool truncated = false;
  int status = Success;
  for (int i = 0; i < kXkbNumComponentKinds; i++) {
    specs[i] = GetComponentSpec(&pos, end, expressions, &truncated, &status);
    if (status != Success) return status;
  }
  if (truncated || RequestUnits(static_cast<uint64_t>(pos - client->requestBuffer)) != client->requestLength)
    return BadLength;
  return Success;
}

void FreeSpecs(char* specs[kXkbNumComponentKinds]) {
  for (int i = 0; i < kXkbNumComponentKinds; i++) {
    Xfree(specs[i]);
    specs[i] = nullptr;
  }
}

// The start both requests share: the length, XKB-awareness, the keyboard,
// and the six counted names read into a new record of the request. Success
// with *stuff and *record set, or the error.
template <typename Record, typename Req>
int StartRequest(ClientPtr client, bool expressions, Req** stuff, Record** record) {
  *stuff = RequestAtLeast<Req>(client);
  if (!*stuff) return BadLength;
  int status = Success;
  if (!XkbAwareRequestDevice(client, (*stuff)->deviceSpec, _XkbLookupKeyboard, &status)) return status;
  auto* r = new (std::nothrow) Record{};
  if (!r) return BadAlloc;
  r->client = client;
  status = ReadSpecs(client, sizeof(Req), expressions, r->specs);
  if (status != Success) {
    FreeSpecs(r->specs);
    delete r;
    return status;
  }
  *record = r;
  return Success;
}

// Ends a request that slept: its error (if any) goes out now, and the
// client is attended again.
void EndSleep(ClientPtr client, bool slept, int minor, int status) {
  if (!slept) return;
  if (status != Success && !client->gone) SendErrorToClient(client, XkbReqCode, minor, client->errorValue, status);
  ClientWakeup(client);
}

void SignalClient(void* closure) { ClientSignal(*static_cast<ClientPtr*>(closure)); }

// ---- ListComponents -----------------------------------------------------------------------

struct ListRequest {
  ClientPtr client;  // first: the closure of SignalClient
  char* specs[kXkbNumComponentKinds];
  XkbComponentList list;
  XkbListing listing;
  bool slept = false;
};

void FreeListRequest(ListRequest* r) {
  XkbEndListing(&r->listing);
  FreeSpecs(r->specs);
  delete r;
}

int SendListing(ClientPtr client, ListRequest* r) {
  const XkbComponentList& list = r->list;
  xkbListComponentsReply reply{};
  reply.type = X_Reply;
  reply.deviceID = 0;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(RequestUnits(list.pool.size()));
  reply.nKeymaps = static_cast<uint16_t>(list.found[0]);
  reply.nKeycodes = static_cast<uint16_t>(list.found[1]);
  reply.nTypes = static_cast<uint16_t>(list.found[2]);
  reply.nCompatMaps = static_cast<uint16_t>(list.found[3]);
  reply.nSymbols = static_cast<uint16_t>(list.found[4]);
  reply.nGeometries = static_cast<uint16_t>(list.found[5]);
  reply.extra = static_cast<uint16_t>(list.total > list.maxNames ? list.total - list.maxNames : 0);
  // The pool padded to whole units; sized before the reply, which a
  // swapped client's write swaps in place.
  std::string data = list.pool;
  data.resize(reply.length * 4u, '\0');
  WriteReplyToClient(client, sizeof reply, &reply);
  if (!data.empty()) WriteToClient(client, static_cast<int>(data.size()), data.data());
  return Success;
}

bool ContinueListing(ClientPtr client, ListRequest* r);

// A compiler run of the listing has ended, or the client is closing.
bool ResumeListing(ClientPtr client, void* closure) {
  auto* r = static_cast<ListRequest*>(closure);
  if (!ClientIsAsleep(client)) return true;  // a second signal of a closing client: already ended
  if (client->gone) {
    ClientWakeup(client);
    FreeListRequest(r);
    return true;
  }
  if (ContinueListing(client, r)) FreeListRequest(r);
  return true;
}

// Lists until the compiler runs (the client sleeps) or the listing ends.
// True once the request is over.
bool ContinueListing(ClientPtr client, ListRequest* r) {
  if (XkbListStep(&r->listing, SignalClient, &r->client)) {
    if (!r->slept) {
      if (!ClientSleep(client, ResumeListing, r)) {
        r->listing.status = BadAlloc;
        XkbEndListing(&r->listing);
        return true;
      }
      r->slept = true;
    }
    return false;
  }
  int status = r->listing.status;
  if (status == Success) status = SendListing(client, r);
  EndSleep(client, r->slept, X_kbListComponents, status);
  return true;
}

}  // namespace

int ProcXkbListComponents(ClientPtr client) {
  xkbListComponentsReq* stuff = nullptr;
  ListRequest* r = nullptr;
  int status = StartRequest(client, false, &stuff, &r);
  if (status != Success) return status;
  r->list.maxNames = stuff->maxNames;
  r->list.swapped = client->swapped;
  for (int i = 0; i < kXkbNumComponentKinds; i++) r->list.patterns[i] = r->specs[i];
  r->listing.list = &r->list;
  if (!ContinueListing(client, r)) return Success;  // asleep: the reply comes later
  status = r->listing.status;
  const bool slept = r->slept;
  FreeListRequest(r);
  return slept ? Success : status;
}

// ---- GetKbdByName -------------------------------------------------------------------------

namespace {

struct ByNameRequest {
  ClientPtr client;  // first: the closure of SignalClient
  char* specs[kXkbNumComponentKinds];
  int deviceSpec = 0;
  unsigned want = 0, need = 0;
  bool load = false;
  bool geometryChanged = false;
  unsigned reported = 0;  // request bits
  XkbKeymapBuild* build = nullptr;
  bool slept = false;
};

void FreeByNameRequest(ByNameRequest* r) {
  if (r->build) {
    XkbKeymap* keymap = nullptr;
    XkbFinishKeymapBuild(r->build, &keymap);
    if (keymap) SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true);
  }
  FreeSpecs(r->specs);
  delete r;
}

// The part replies of a new keymap, prepared before anything is written so
// that the reply's length can count them.
struct PartReplies {
  xkbGetMapReply map{};
  xkbGetCompatMapReply compat{};
  xkbGetIndicatorMapReply indicators{};
  xkbGetNamesReply names{};
  xkbGetGeometryReply geometry{};
};

constexpr unsigned kMapParts = XkbGBN_TypesMask | XkbGBN_ClientSymbolsMask | XkbGBN_ServerSymbolsMask;
constexpr unsigned kNameParts = XkbGBN_KeyNamesMask | XkbGBN_OtherNamesMask;

// Drops the parts the keymap lacks, sizes the others; returns the parts
// reported and adds their units to *length.
unsigned PrepareParts(XkbKeymap* keymap, unsigned reported, uint8_t deviceID, PartReplies* parts, uint32_t* length) {
  if (!keymap->map) reported &= ~kMapParts;
  if (!keymap->compat) reported &= ~XkbGBN_CompatMapMask;
  if (!keymap->indicators) reported &= ~XkbGBN_IndicatorMapMask;
  if (!keymap->names) reported &= ~kNameParts;
  if (!keymap->geom) reported &= ~XkbGBN_GeometryMask;
  const uint8_t keys = static_cast<uint8_t>(keymap->maxKeyCode - keymap->minKeyCode + 1);
  auto allKeys = [&](uint8_t& first, uint8_t& count) {
    first = keymap->minKeyCode;
    count = keys;
  };

  if (reported & kMapParts) {
    xkbGetMapReply& m = parts->map;
    m.deviceID = deviceID;
    m.length = (sizeof(xkbGetMapReply) - 32) / 4;
    if (reported & (XkbGBN_TypesMask | XkbGBN_ClientSymbolsMask)) {
      m.present |= XkbKeyTypesMask;
      m.nTypes = m.totalTypes = keymap->map->numTypes;
    }
    if (reported & XkbGBN_ClientSymbolsMask) {
      m.present |= XkbKeySymsMask | XkbModifierMapMask;
      allKeys(m.firstKeySym, m.nKeySyms);
      allKeys(m.firstModMapKey, m.nModMapKeys);
    }
    if (reported & XkbGBN_ServerSymbolsMask) {
      m.present |= XkbExplicitComponentsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask | XkbVirtualModsMask |
                   XkbVirtualModMapMask;
      allKeys(m.firstKeyExplicit, m.nKeyExplicit);
      allKeys(m.firstKeyAct, m.nKeyActs);
      allKeys(m.firstKeyBehavior, m.nKeyBehaviors);
      allKeys(m.firstVModMapKey, m.nVModMapKeys);
      m.virtualMods = 0xffff;
    }
    XkbComputeGetMapReplySize(keymap, &m);
    *length += 8 + m.length;
  }
  if (reported & XkbGBN_CompatMapMask) {
    xkbGetCompatMapReply& c = parts->compat;
    c.deviceID = deviceID;
    c.groups = 0x0f;
    c.nSI = c.nTotalSI = keymap->compat->numSI;
    // Each interpretation is 16 bytes, each group's modifiers 4.
    *length += 8 + c.nSI * 4u + XkbNumKbdGroups;
  }
  if (reported & XkbGBN_IndicatorMapMask) {
    xkbGetIndicatorMapReply& i = parts->indicators;
    i.deviceID = deviceID;
    i.which = 0xffffffff;
    XkbComputeGetIndicatorMapReplySize(keymap->indicators, &i);
    *length += 8 + i.length;
  }
  if (reported & kNameParts) {
    xkbGetNamesReply& n = parts->names;
    n.deviceID = deviceID;
    if (reported & XkbGBN_OtherNamesMask)
      n.which |= XkbAllNamesMask & ~(XkbKTLevelNamesMask | XkbKeyNamesMask | XkbKeyAliasesMask);
    if (reported & XkbGBN_KeyNamesMask) {
      n.which |= XkbKeyNamesMask;
      if (keymap->names->numKeyAliases) n.which |= XkbKeyAliasesMask;
    }
    XkbComputeGetNamesReplySize(keymap, &n);
    *length += 8 + n.length;
  }
  if (reported & XkbGBN_GeometryMask) {
    xkbGetGeometryReply& g = parts->geometry;
    g.deviceID = deviceID;
    XkbComputeGetGeometryReplySize(keymap->geom, &g, keymap->geom->name);
    *length += 8 + g.length;
  }
  return reported;
}

// The part replies after GetKbdByName's own, in their fixed order.
void SendParts(ClientPtr client, XkbKeymap* keymap, unsigned reported, PartReplies* parts) {
  if (reported & kMapParts) XkbSendMap(client, keymap, &parts->map);
  if (reported & XkbGBN_CompatMapMask) XkbSendCompatMap(client, keymap->compat, &parts->compat);
  if (reported & XkbGBN_IndicatorMapMask) XkbSendIndicatorMap(client, keymap->indicators, &parts->indicators);
  if (reported & kNameParts) XkbSendNames(client, keymap, &parts->names);
  if (reported & XkbGBN_GeometryMask) XkbSendGeometry(client, keymap->geom, &parts->geometry, false);
}

// The largest number of groups of any key, at most 4.
uint8_t LargestGroupCount(const XkbKeymap* keymap) {
  int groups = 0;
  if (keymap->map && keymap->map->keySymMap)
    for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++)
      groups = std::max(groups, XkbKeyNumGroups(keymap, key));
  return static_cast<uint8_t>(std::min(groups, XkbNumKbdGroups));
}

// A keymap compiled for a model's key codes names keys this keyboard may not
// have (a mode switch key at the lowest code, say). Bound to a modifier, such
// a key is what clients that press modifiers pick, and its press gives what
// the key's own action does rather than the modifier: the keyboard's missing
// keys carry no modifier. Done before the virtual modifiers are bound, which
// then come from the keys the keyboard has.
void UnbindAbsentKeys(DeviceIntPtr keyboard, XkbKeymap* keymap) {
  if (!keymap->map || !keymap->map->modmap) return;
  const uint8_t* absent = keyboard->key->absent;
  for (int key = keymap->minKeyCode; key <= keymap->maxKeyCode; key++)
    if (absent[key / 8] & (1u << (key % 8))) keymap->map->modmap[key] = 0;
}

// Puts a new keymap on the keyboard; returns the replaced one.
XkbKeymap* InstallKeymap(DeviceIntPtr keyboard, XkbKeymap* keymap, bool geometryChanged) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  XkbKeymap* old = info->desc;
  // The controls stay the keyboard's.
  SrvXkbFreeControls(keymap, XkbAllComponentsMask, true);
  keymap->ctrls = old->ctrls;
  old->ctrls = nullptr;
  if (keymap->ctrls) keymap->ctrls->numGroups = LargestGroupCount(keymap);
  info->desc = keymap;
  if (keymap->map && keymap->map->modmap)
    std::memcpy(keyboard->key->modifierMap, keymap->map->modmap, static_cast<size_t>(keymap->maxKeyCode) + 1);
  XkbUpdateCoreDescription(keyboard, true);

  KbdFeedbackPtr feedback = keyboard->kbdfeed;
  if (feedback && feedback->xkb_sli) {
    auto* oldLeds = static_cast<XkbLedInfo*>(feedback->xkb_sli);
    feedback->xkb_sli = nullptr;
    if (XkbLedInfo* leds = XkbAllocSrvLedInfo(keyboard, feedback, nullptr, 0)) {
      leds->explicitState = oldLeds->explicitState;
      leds->effectiveState = oldLeds->effectiveState;
    }
    XkbFreeSrvLedInfo(oldLeds);
  }

  xkbNewKeyboardNotify event{};
  event.deviceID = event.oldDeviceID = static_cast<uint8_t>(keyboard->id);
  event.minKeyCode = keymap->minKeyCode;
  event.maxKeyCode = keymap->maxKeyCode;
  event.oldMinKeyCode = old->minKeyCode;
  event.oldMaxKeyCode = old->maxKeyCode;
  event.requestMajor = XkbReqCode;
  event.requestMinor = X_kbGetKbdByName;
  event.changed = static_cast<uint16_t>(0x01 | (geometryChanged ? 0x02 : 0));
  XkbSendNewKeyboardNotify(keyboard, &event);
  return old;
}

// The build has ended: report it, install it when asked. Success or the
// error to send.
int FinishByName(ClientPtr client, ByNameRequest* r) {
  int status = Success;
  DeviceIntPtr keyboard = XkbRequestDevice(client, r->deviceSpec, _XkbLookupKeyboard, &status);
  XkbKeymap* keymap = nullptr;
  const unsigned found = XkbFinishKeymapBuild(r->build, &keymap);
  r->build = nullptr;
  if (!keyboard) {
    if (keymap) SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true);
    return status;
  }
  const XkbKeymap* current = XkbInfoOf(keyboard)->desc;
  xkbGetKbdByNameReply reply{};
  reply.type = X_Reply;
  reply.deviceID = static_cast<uint8_t>(keyboard->id);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.minKeyCode = current->minKeyCode;
  reply.maxKeyCode = current->maxKeyCode;
  reply.found = static_cast<uint16_t>(XkbConvertFileToRequest(found));
  unsigned reported = keymap ? r->reported : 0;
  if (keymap) {
    reply.loaded = r->load;
    UnbindAbsentKeys(keyboard, keymap);
    if (r->load || ((reported & (XkbGBN_ClientSymbolsMask | XkbGBN_ServerSymbolsMask)) && keymap->compat)) {
      XkbChanges scratch{};
      if (keymap->map && keymap->server && XkbValidKeycodeRange(keymap))
        XkbUpdateDescActions(keymap, keymap->minKeyCode, keymap->maxKeyCode - keymap->minKeyCode + 1, &scratch);
    }
  }
  PartReplies parts;
  std::apply([&](auto&... part) { ((part.type = X_Reply, part.sequenceNumber = reply.sequenceNumber), ...); },
             std::tie(parts.map, parts.compat, parts.indicators, parts.names, parts.geometry));
  if (keymap) reported = PrepareParts(keymap, reported, reply.deviceID, &parts, &reply.length);
  reply.reported = static_cast<uint16_t>(reported);
  WriteReplyToClient(client, sizeof reply, &reply);
  if (keymap) SendParts(client, keymap, reported, &parts);
  if (keymap && r->load) keymap = InstallKeymap(keyboard, keymap, r->geometryChanged);
  if (keymap) SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true);
  return Success;
}

bool ResumeByName(ClientPtr client, void* closure) {
  auto* r = static_cast<ByNameRequest*>(closure);
  if (!ClientIsAsleep(client)) return true;  // a second signal of a closing client: already ended
  if (!client->gone)
    EndSleep(client, true, X_kbGetKbdByName, FinishByName(client, r));
  else
    ClientWakeup(client);
  FreeByNameRequest(r);
  return true;
}

}  // namespace

int ProcXkbGetKbdByName(ClientPtr client) {
  xkbGetKbdByNameReq* stuff = nullptr;
  ByNameRequest* r = nullptr;
  int status = StartRequest(client, true, &stuff, &r);
  if (status != Success) return status;
  if (stuff->want > 0xff) status = XkbRequestError(client, BadValue, 1, stuff->want);
  if (status == Success && stuff->need > 0xff) status = XkbRequestError(client, BadValue, 2, stuff->need);
  if (status != Success) {
    FreeByNameRequest(r);
    return status;
  }
  r->deviceSpec = stuff->deviceSpec;
  r->load = stuff->load != 0;
  r->need = stuff->need;
  r->want = r->load ? unsigned{XkbGBN_AllComponentsMask} : unsigned{stuff->want} | stuff->need;

  char** specs = r->specs;  // keymap, keycodes, types, compat, symbols, geometry
  auto defaultTo = [](char*& spec) {
    if (!spec) spec = Xstrdup("%");
  };
  if (!specs[0]) {
    if (r->want & (XkbGBN_CompatMapMask | XkbGBN_IndicatorMapMask)) defaultTo(specs[3]);
    if (r->want & XkbGBN_TypesMask) defaultTo(specs[2]);
    if (r->want & (XkbGBN_ClientSymbolsMask | XkbGBN_ServerSymbolsMask)) defaultTo(specs[4]);
    if (specs[5] && std::strcmp(specs[5], "%") != 0) r->geometryChanged = true;
    if (!specs[5] && (r->want & XkbGBN_GeometryMask)) defaultTo(specs[5]);
  } else {
    r->geometryChanged = true;
  }

  unsigned fileWant = XkbConvertRequestToFile(r->want) | XkmVirtualModsMask;
  unsigned fileNeed = XkbConvertRequestToFile(stuff->need);
  r->reported = XkbConvertFileToRequest(fileWant | fileNeed);
  if (r->load) {
    fileNeed |= XkmKeymapRequired;
    fileWant = XkmKeymapLegal;
  }
  if ((fileWant | fileNeed) & XkmSymbolsMask) {
    fileNeed |= XkmSymbolsMask;
    fileWant |= XkmTypesMask | XkmCompatMapMask;
  }
  r->want |= r->need;

  const XkbComponentNames names{specs[0], specs[1], specs[2], specs[3], specs[4], specs[5]};
  bool running = false;
  r->build = XkbStartKeymapBuild(XkbRequestDevice(client, r->deviceSpec, _XkbLookupKeyboard, &status), names, fileWant,
                                 fileNeed, SignalClient, &r->client, &running);
  if (!r->build) {
    FreeByNameRequest(r);
    return BadAlloc;
  }
  if (running) {
    if (ClientSleep(client, ResumeByName, r)) {
      r->slept = true;
      return Success;
    }
    FreeByNameRequest(r);
    return BadAlloc;
  }
  status = FinishByName(client, r);
  FreeByNameRequest(r);
  return status;
}
