// LBX tags: data sent to a proxy once and named by a tag afterwards. The
// store, the clients waiting for data a proxy owes, and the extension's
// QueryFont, GetKeyboardMapping and GetModifierMapping.
#include "extensions/lbx/lbxtags.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "extensions/lbx/lbxswap.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/input/devices.h"
#include "windows/properties/property.h"

RESTYPE TagResType;
LbxQueriedTag* queried_tags;
uint32_t keyboard_map_tag;
uint32_t modifier_map_tag;
// The font library hands out private indices for the life of the process:
// one is taken the first time and kept.
int lbx_font_private = -1;

namespace {

bool BitSet(const LbxTagRecord* tag, int pid) { return tag->proxySet[pid >> 3] & (1u << (pid & 7)); }

// Sends an invalidate-tag (3) or send-tag-data (4) event on the proxy's own
// connection, in its byte order.
void SendTagEvent(ClientPtr proxyClient, uint8_t subtype, XID tag, int type) {
  LbxProxyPtr proxy = LbxProxy(proxyClient);
  if (!proxy) return;
  xLbxInvalidateTagEvent ev{};
  ev.type = static_cast<uint8_t>(LbxEventCode);
  ev.lbxType = subtype;
  ev.sequenceNumber = static_cast<uint16_t>(proxyClient->sequence);
  ev.tag = tag;
  ev.tagType = static_cast<uint32_t>(type);
  if (proxyClient->swapped) {
    ev.sequenceNumber = Swap16(ev.sequenceNumber);
    ev.tag = Swap32(ev.tag);
    ev.tagType = Swap32(ev.tagType);
  }
  LbxSendProxyEvent(proxy, reinterpret_cast<const uint8_t*>(&ev), sizeof(ev));
  LbxForceOutput(proxy);
}

// A font by its own id, or the font of the GC with that id.
FontPtr LookupFontOrGC(ClientPtr client, XID id) {
  if (auto* font = static_cast<FontPtr>(SecurityLookupIDByType(client, id, RT_FONT, SecurityReadAccess)))
    return font;
  if (auto* gc = static_cast<GCPtr>(SecurityLookupIDByType(client, id, RT_GC, SecurityReadAccess))) return gc->font;
  return nullptr;
}

LbxFontTagInfo* FontTagInfo(FontPtr font) {
  if (lbx_font_private < 0) return nullptr;
  return static_cast<LbxFontTagInfo*>(fontlib::FontPrivate(LibFont(font), lbx_font_private));
}

// Bits a signed field needs to hold every value from lo to hi.
int BitsFor(int lo, int hi) {
  const unsigned magnitude = static_cast<unsigned>(std::max(std::abs(lo), std::abs(hi)));
  return 1 + static_cast<int>(std::bit_width(magnitude));
}

KeyClassPtr Keys() { return inputInfo.keyboard ? inputInfo.keyboard->key : nullptr; }

// Writes a 32-byte reply whose sequence, length and the word at byte 8 (the
// tag) are swapped for a client of the other byte order.
template <typename Reply>
void WriteTagReply(ClientPtr client, Reply& reply) {
  static_assert(sizeof(Reply) == 32);
  if (client->swapped) {
    reply.sequenceNumber = Swap16(reply.sequenceNumber);
    reply.length = Swap32(reply.length);
    reply.tag = Swap32(reply.tag);
  }
  WriteToClient(client, sizeof(reply), &reply);
}

}  // namespace

// ---- The store -------------------------------------------------------------------

int LbxProxyIdOf(ClientPtr client) {
  LbxProxyPtr proxy = LbxProxy(client);
  return proxy ? proxy->pid : 0;
}

RESTYPE TagInit() {
  TagResType = CreateNewResourceType(tag_free);
  return TagResType;
}

XID TagNewTag() { return FakeClientID(0); }

XID TagSaveTag(int dataType, int size, void* data, uint32_t* tagOut) {
  // Sizes are counts of bytes (keysyms for the keyboard map): never negative,
  // and never more than a reply's 32-bit length in words can carry.
  const bool sizeOk = size >= 0 && (dataType != LbxTagTypeKeymap || size <= (INT32_MAX >> 2));
  auto* tag = sizeOk && TagResType ? static_cast<LbxTagPtr>(Xcalloc(sizeof(LbxTagRecord))) : nullptr;
  if (!tag) {
    if (tagOut) *tagOut = 0;
    return 0;
  }
  tag->tid = TagNewTag();
  tag->dataType = dataType;
  tag->size = size;
  tag->tdata = data;
  tag->global = tagOut;
  const XID id = tag->tid;
  // A failed addition has run tag_free, which cleared the owner's field.
  if (!AddResource(id, TagResType, tag)) return 0;
  if (tagOut) *tagOut = id;
  return id;
}

LbxTagPtr TagGetTag(XID tag) { return TagResType ? static_cast<LbxTagPtr>(LookupIDByType(tag, TagResType)) : nullptr; }

void TagMarkProxy(XID tag, int proxyId) {
  LbxTagPtr t = TagGetTag(tag);
  if (t && proxyId > 0 && proxyId <= kLbxMaxProxies) t->proxySet[proxyId >> 3] |= static_cast<uint8_t>(1u << (proxyId & 7));
}

void TagClearProxy(XID tag, int proxyId) {
  LbxTagPtr t = TagGetTag(tag);
  if (t && proxyId > 0 && proxyId <= kLbxMaxProxies)
    t->proxySet[proxyId >> 3] &= static_cast<uint8_t>(~(1u << (proxyId & 7)));
}

bool TagProxyMarked(XID tag, int proxyId) {
  LbxTagPtr t = TagGetTag(tag);
  return t && proxyId > 0 && proxyId <= kLbxMaxProxies && BitSet(t, proxyId);
}

int tag_free(void* value, XID) {
  auto* tag = static_cast<LbxTagPtr>(value);
  if (tag->global) *tag->global = 0;
  if (tag->dataType == LbxTagTypeFont) {
    auto* info = static_cast<LbxFontTagInfo*>(tag->tdata);
    if (info && info->pfont) {
      fontlib::SetFontPrivate(LibFont(info->pfont), lbx_font_private, nullptr);
      LbxFreeFontInfo(info->fontinfo, info->compression);
      Xfree(info);
    }
  }
  Xfree(tag);
  return Success;
}

void LbxSendInvalidateTag(ClientPtr proxyClient, XID tag, int type) {
  SendTagEvent(proxyClient, LbxInvalidateTagEvent, tag, type);
}

void TagDeleteTag(XID id) {
  LbxTagPtr tag = TagGetTag(id);
  if (!tag) return;
  for (int pid = 1; pid <= kLbxMaxProxies; pid++) {
    if (!BitSet(tag, pid)) continue;
    LbxProxyPtr proxy = LbxPidToProxy(pid);
    if (ClientPtr proxyClient = proxy ? LbxProxyClient(proxy) : nullptr)
      LbxSendInvalidateTag(proxyClient, id, tag->dataType);
    tag->proxySet[pid >> 3] &= static_cast<uint8_t>(~(1u << (pid & 7)));
  }
  // Clients waiting for a property's data are woken and read the property
  // again; the tag stays until the proxy answers, cut loose from it.
  if (tag->dataType == LbxTagTypeProperty && LbxFlushQTag(id)) {
    if (tag->global) *tag->global = 0;
    tag->global = nullptr;
    return;
  }
  FreeResource(id, RT_NONE);
}

void LbxFlushTag(void* value, XID id, void* closure) {
  auto* tag = static_cast<LbxTagPtr>(value);
  auto* proxy = static_cast<LbxProxyPtr>(closure);
  if (tag->dataType == LbxTagTypeProperty) {
    auto* prop = static_cast<PropertyPtr>(tag->tdata);
    // The proxy going away owed the data: they are lost, and the property
    // is left empty.
    if (tag->global && prop && prop->tag_id == id && prop->owner_pid == proxy->pid) {
      LbxFlushQTag(id);
      prop->size = 0;
      prop->owner_pid = 0;
      Xfree(prop->data);
      prop->data = nullptr;
      FreeResource(id, RT_NONE);
      return;
    }
  }
  if (proxy->pid > 0 && proxy->pid <= kLbxMaxProxies)
    tag->proxySet[proxy->pid >> 3] &= static_cast<uint8_t>(~(1u << (proxy->pid & 7)));
  for (uint8_t byte : tag->proxySet)
    if (byte) return;
  FreeResource(id, RT_NONE);
}

void LbxFlushTags(LbxProxyPtr proxy) {
  if (TagResType) FindClientResourcesByType(serverClient, TagResType, LbxFlushTag, proxy);
}

// ---- Waiting for a proxy's data ----------------------------------------------------

void LbxQueryTagData(ClientPtr client, int ownerPid, XID tag, int type) {
  for (LbxQueriedTag* q = queried_tags; q; q = q->next) {
    if (q->tag != tag) continue;
    auto* grown = static_cast<ClientPtr*>(
        Xrealloc(q->clients, static_cast<long>(sizeof(ClientPtr)) * (q->numClients + 1)));
    if (!grown) return;
    q->clients = grown;
    q->clients[q->numClients++] = client;
    return;
  }
  auto* q = static_cast<LbxQueriedTag*>(Xcalloc(sizeof(LbxQueriedTag)));
  auto* waiters = static_cast<ClientPtr*>(Xalloc(sizeof(ClientPtr)));
  if (!q || !waiters) {
    Xfree(q);
    Xfree(waiters);
    return;
  }
  q->tag = tag;
  q->clients = waiters;
  q->clients[0] = client;
  q->numClients = 1;
  LbxQueriedTag** at = &queried_tags;
  while (*at) at = &(*at)->next;
  *at = q;
  LbxProxyPtr owner = LbxPidToProxy(ownerPid);
  if (ClientPtr proxyClient = owner ? LbxProxyClient(owner) : nullptr)
    SendTagEvent(proxyClient, LbxSendTagDataEvent, tag, type);
}

void LbxFreeQTag(LbxQueriedTag* qtag) {
  Xfree(qtag->clients);
  Xfree(qtag);
}

bool LbxFlushQTag(XID tag) {
  for (LbxQueriedTag** at = &queried_tags; *at; at = &(*at)->next) {
    LbxQueriedTag* q = *at;
    if (q->tag != tag) continue;
    *at = q->next;
    for (int i = 0; i < q->numClients; i++) AttendClient(q->clients[i]);
    LbxFreeQTag(q);
    return true;
  }
  return false;
}

void ProcessQTagZombies() {
  for (LbxQueriedTag* q = queried_tags; q; q = q->next) {
    int kept = 0;
    for (int i = 0; i < q->numClients; i++)
      if (!q->clients[i]->gone) q->clients[kept++] = q->clients[i];
    q->numClients = kept;
  }
}

void LbxResetTags() {
  keyboard_map_tag = 0;
  modifier_map_tag = 0;
  while (LbxQueriedTag* q = queried_tags) {
    queried_tags = q->next;
    LbxFreeQTag(q);
  }
}

void LbxDixInit() {
  TagInit();
  if (lbx_font_private < 0) lbx_font_private = fontlib::AllocateFontPrivateIndex();
}

// ---- Requests about tags -------------------------------------------------------------

int LbxInvalidateTag(ClientPtr client, XID tag) {
  TagClearProxy(tag, LbxProxyIdOf(client));
  return client->closeException;
}

int LbxTagData(ClientPtr client, XID tid, unsigned long length, uint8_t* data) {
  LbxTagPtr tag = TagGetTag(tid);
  if (!tag || tag->dataType != LbxTagTypeProperty) return Success;
  if (!tag->global) {
    // Deleted while the proxy was asked for the data: now it can go.
    TagDeleteTag(tid);
    return Success;
  }
  LbxFlushQTag(tid);
  auto* prop = static_cast<PropertyPtr>(tag->tdata);
  if (prop->tag_id != tid || prop->owner_pid != LbxProxyIdOf(client)) return Success;
  prop->owner_pid = 0;
  const int unit = prop->format / 8;
  if (unit <= 0 || length > MAX_PROPERTY_BYTES) {
    prop->size = 0;
    Xfree(prop->data);
    prop->data = nullptr;
    return Success;
  }
  if (length != static_cast<unsigned long>(tag->size)) prop->size = static_cast<uint32_t>(length / unit);
  tag->size = static_cast<int>(length);
  if (length == 0) {
    Xfree(prop->data);
    prop->data = nullptr;
    return Success;
  }
  void* grown = Xrealloc(prop->data, static_cast<long>(length));
  if (!grown) {
    prop->size = 0;
    return Success;
  }
  prop->data = grown;
  if (client->swapped) {
    if (unit == 2) SwapShorts(reinterpret_cast<uint16_t*>(data), length / 2);
    if (unit == 4) SwapLongs(reinterpret_cast<uint32_t*>(data), length / 4);
  }
  std::memcpy(prop->data, data, length);
  return Success;
}

int ProcLbxInvalidateTag(ClientPtr client) {
  auto* stuff = RequestExact<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  return LbxInvalidateTag(client, stuff->value);
}

int ProcLbxTagData(ClientPtr client) {
  auto* stuff = RequestAtLeast<xLbxTagDataReq>(client);
  if (!stuff) return BadLength;
  if (stuff->real_length > RequestTailBytes<xLbxTagDataReq>(client)) return BadLength;
  return LbxTagData(client, stuff->tag, stuff->real_length, RequestTail(stuff));
}

// ---- Font information ------------------------------------------------------------------

bool LbxMetricsPackable(const xCharInfo& lo, const xCharInfo& hi) {
  return lo.attributes == hi.attributes && BitsFor(lo.characterWidth, hi.characterWidth) <= 6 &&
         BitsFor(lo.leftSideBearing, hi.leftSideBearing) <= 6 &&
         BitsFor(lo.rightSideBearing, hi.rightSideBearing) <= 7 && BitsFor(lo.ascent, hi.ascent) <= 6 &&
         BitsFor(lo.descent, hi.descent) <= 7;
}

uint8_t* LbxBuildFontInfo(FontPtr font, int* size, bool* compressed) {
  const fontlib::Info info = FontInfoOf(font);
  auto same = [](const fontlib::Metrics& a, const fontlib::Metrics& b) {
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent;
  };
  // The same bounds as the core QueryFont's: its reply is the information.
  const int64_t chars = same(info.inkMinbounds, info.inkMaxbounds)
                            ? 0
                            : std::max<int64_t>(int64_t{info.lastRow - info.firstRow + 1} *
                                                    (info.lastCol - info.firstCol + 1),
                                                0);
  const int64_t props = std::max(info.nprops, 0);
  const int64_t bytes = int64_t{sizeof(xQueryFontReply)} + int64_t{sizeof(xFontProp)} * props +
                        int64_t{sizeof(xCharInfo)} * chars;
  if (bytes > INT32_MAX) return nullptr;
  auto* reply = static_cast<xQueryFontReply*>(Xcalloc(static_cast<long>(bytes)));
  if (!reply) return nullptr;
  QueryFont(font, reply, static_cast<int>(chars));

  auto* whole = reinterpret_cast<uint8_t*>(reply);
  if (chars > 0 && LbxMetricsPackable(reply->minBounds, reply->maxBounds)) {
    const int64_t head = int64_t{sizeof(xQueryFontReply)} - kLbxFontInfoJunk + int64_t{sizeof(xFontProp)} * props;
    const int64_t packedBytes = head + 4 * chars;
    auto* packed = static_cast<uint8_t*>(Xalloc(static_cast<long>(packedBytes)));
    if (!packed) {
      Xfree(reply);
      return nullptr;
    }
    std::memcpy(packed, whole + kLbxFontInfoJunk, static_cast<size_t>(head));
    const auto* metrics = reinterpret_cast<const xCharInfo*>(whole + kLbxFontInfoJunk + head);
    for (int64_t i = 0; i < chars; i++) {
      const xCharInfo& m = metrics[i];
      const uint32_t word = static_cast<uint32_t>(m.characterWidth) << 26 |
                            (static_cast<uint32_t>(m.leftSideBearing) & 0x3F) << 20 |
                            (static_cast<uint32_t>(m.rightSideBearing) & 0x7F) << 13 |
                            (static_cast<uint32_t>(m.ascent) & 0x3F) << 7 | (static_cast<uint32_t>(m.descent) & 0x7F);
      std::memcpy(packed + head + 4 * i, &word, 4);
    }
    Xfree(reply);
    *size = static_cast<int>(packedBytes);
    *compressed = true;
    return packed;
  }
  *size = static_cast<int>(bytes - kLbxFontInfoJunk);
  *compressed = false;
  return whole + kLbxFontInfoJunk;
}

void LbxFreeFontInfo(uint8_t* info, bool compressed) {
  if (!info) return;
  Xfree(compressed ? info : info - kLbxFontInfoJunk);
}

int ProcLbxQueryFont(ClientPtr client) {
  auto* stuff = RequestExact<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->value;
  FontPtr font = LookupFontOrGC(client, stuff->value);
  if (!font) return BadFont;
  const int pid = LbxProxyIdOf(client);

  XID tag = 0;
  uint8_t* data;
  int size;
  bool compressed;
  bool send;
  bool release = false;  // the information is sent once and not kept
  if (LbxFontTagInfo* held = FontTagInfo(font)) {
    tag = held->tid;
    data = held->fontinfo;
    size = held->size;
    compressed = held->compression;
    send = !TagProxyMarked(tag, pid);
  } else {
    data = LbxBuildFontInfo(font, &size, &compressed);
    if (!data) return BadAlloc;
    send = true;
    auto* info = static_cast<LbxFontTagInfo*>(Xcalloc(sizeof(LbxFontTagInfo)));
    if (info && TagSaveTag(LbxTagTypeFont, size, info, &info->tid)) {
      if (fontlib::SetFontPrivate(LibFont(font), lbx_font_private, info)) {
        info->pfont = font;
        info->size = size;
        info->fontinfo = data;
        info->compression = compressed;
        tag = info->tid;
      } else {
        FreeResource(info->tid, RT_NONE);  // the record only: no font yet
      }
    }
    if (!tag) {
      Xfree(info);
      release = true;
    }
  }
  if (tag) TagMarkProxy(tag, pid);

  xLbxQueryFontReply reply = ReplyTo<xLbxQueryFontReply>(client, send ? static_cast<uint32_t>(size / 4) : 0);
  reply.compression = compressed ? 1 : 0;
  reply.tag = tag;
  WriteTagReply(client, reply);
  if (send && size > 0) {
    if (client->swapped) {
      auto* copy = static_cast<uint8_t*>(Xalloc(size));
      if (copy) {
        std::memcpy(copy, data, static_cast<size_t>(size));
        LbxSwapFontInfo(copy, static_cast<size_t>(size), compressed);
        WriteToClient(client, size, copy);
        Xfree(copy);
      } else {
        MarkClientException(client);
      }
    } else {
      WriteToClient(client, size, data);
    }
  }
  if (release) LbxFreeFontInfo(data, compressed);
  return client->closeException;
}

void LbxFreeFontTag(FontPtr font) {
  if (LbxFontTagInfo* info = FontTagInfo(font)) TagDeleteTag(info->tid);
}

// ---- Keyboard and modifier maps ----------------------------------------------------------

int ProcLbxGetKeyboardMapping(ClientPtr client) {
  auto* stuff = RequestExact<xLbxGetKeyboardMappingReq>(client);
  if (!stuff) return BadLength;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const KeySymsRec& syms = keyc->curKeySyms;
  const unsigned first = stuff->firstKeyCode;
  if (first < syms.minKeyCode || first > syms.maxKeyCode) return Refuse(client, BadValue, first);
  if (first + stuff->count > syms.maxKeyCode + 1u) return Refuse(client, BadValue, stuff->count);
  const uint32_t keysyms = static_cast<uint32_t>(syms.mapWidth) * stuff->count;
  const KeySym* rows = &syms.map[(first - syms.minKeyCode) * syms.mapWidth];
  const int pid = LbxProxyIdOf(client);

  bool send = true;
  if (keyboard_map_tag)
    send = !TagProxyMarked(keyboard_map_tag, pid);
  else
    TagSaveTag(LbxTagTypeKeymap, static_cast<int>(keysyms), const_cast<KeySym*>(rows), &keyboard_map_tag);
  if (keyboard_map_tag) TagMarkProxy(keyboard_map_tag, pid);

  xLbxGetKeyboardMappingReply reply = ReplyTo<xLbxGetKeyboardMappingReply>(client, send ? keysyms : 0);
  reply.keysperkeycode = static_cast<uint8_t>(syms.mapWidth);
  reply.tag = keyboard_map_tag;
  WriteTagReply(client, reply);
  if (send && keysyms) {
    if (client->swapped)
      CopySwap32Write(client, static_cast<int>(keysyms * 4), static_cast<const void*>(rows));
    else
      WriteToClient(client, static_cast<int>(keysyms * 4), rows);
  }
  return client->closeException;
}

int ProcLbxGetModifierMapping(ClientPtr client) {
  if (!RequestExact<xLbxReq>(client)) return BadLength;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const int per = keyc->maxKeysPerModifier;
  const int bytes = MAX_MODIFIERS * per;
  const int pid = LbxProxyIdOf(client);

  bool send = true;
  if (modifier_map_tag)
    send = !TagProxyMarked(modifier_map_tag, pid);
  else
    TagSaveTag(LbxTagTypeModmap, bytes, keyc->modifierKeyMap, &modifier_map_tag);
  if (modifier_map_tag) TagMarkProxy(modifier_map_tag, pid);

  xLbxGetModifierMappingReply reply =
      ReplyTo<xLbxGetModifierMappingReply>(client, send ? static_cast<uint32_t>(2 * per) : 0);
  reply.keyspermod = static_cast<uint8_t>(per);
  reply.tag = modifier_map_tag;
  WriteTagReply(client, reply);
  if (send && bytes) WriteToClient(client, bytes, keyc->modifierKeyMap);
  return client->closeException;
}

void LbxFlushKeyboardMapTag() {
  if (keyboard_map_tag) TagDeleteTag(keyboard_map_tag);
}

void LbxFlushModifierMapTag() {
  if (modifier_map_tag) TagDeleteTag(modifier_map_tag);
}
