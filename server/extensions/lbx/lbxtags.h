// LBX tags: server-made ids that stand for data sent to a proxy once (font
// information, the keyboard and modifier maps, property values). The store
// remembers which proxies hold each tag's data; when the data change the tag
// is deleted and every holding proxy is told to forget it. Property data may
// also be held by a proxy alone: clients that need them wait on the tag
// while the server asks the proxy for them.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/hooks.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/lbx/lbxserve.h"
#include "proto/misc.h"
#include "proto/xproto.h"

// What a tag stands for.
enum : int {
  LbxTagTypeModmap = 1,
  LbxTagTypeKeymap = 2,
  // LbxTagTypeProperty = 3 (the core's, dix/hooks.h)
  LbxTagTypeFont = 4,
};
static_assert(LbxTagTypeProperty == 3);

struct LbxTagRecord {
  XID tid;
  int dataType;
  uint8_t proxySet[(kLbxMaxProxies + 1 + 7) / 8];  // bit n: proxy id n holds the data
  int size;     // bytes; keysyms for the keyboard map
  void* tdata;  // the map, the PropertyRec, or the LbxFontTagInfo
  uint32_t* global;  // where the owner keeps the id; cleared when the tag goes
};
using LbxTagPtr = LbxTagRecord*;

// Clients waiting for property data that a proxy still holds.
struct LbxQueriedTag {
  XID tag;
  int numClients;
  ClientPtr* clients;
  LbxQueriedTag* next;
};

// Kept in the font's private slot while the font has a tag.
struct LbxFontTagInfo {
  XID tid;
  FontPtr pfont;
  int size;          // bytes of fontinfo
  bool compression;  // character metrics packed one word each
  uint8_t* fontinfo;  // uncompressed: 8 bytes into a QueryFont reply buffer
};

// The bytes of a QueryFont reply ahead of the font information.
inline constexpr int kLbxFontInfoJunk = 8;

extern RESTYPE TagResType;
extern LbxQueriedTag* queried_tags;
extern uint32_t keyboard_map_tag;
extern uint32_t modifier_map_tag;
extern int lbx_font_private;

RESTYPE TagInit();
LbxTagPtr TagGetTag(XID tag);
XID TagNewTag();
void TagClearProxy(XID tag, int proxyId);
bool TagProxyMarked(XID tag, int proxyId);
int tag_free(void* value, XID id);
void LbxFlushTag(void* value, XID id, void* proxy);

void LbxQueryTagData(ClientPtr client, int ownerPid, XID tag, int type);
bool LbxFlushQTag(XID tag);
void LbxFreeQTag(LbxQueriedTag* qtag);

int LbxInvalidateTag(ClientPtr client, XID tag);
int LbxTagData(ClientPtr client, XID tag, unsigned long length, uint8_t* data);
void LbxSendInvalidateTag(ClientPtr proxyClient, XID tag, int type);

// The proxy id of a client behind a proxy (or of the proxy's own
// connection); 0 for an ordinary client.
int LbxProxyIdOf(ClientPtr client);

// The font information a QueryFont sends for the font: the core reply
// without its first 8 bytes, its character metrics packed when they fit.
// Sets *size and *compressed; returns the buffer to release with
// LbxFreeFontInfo, or null without memory.
uint8_t* LbxBuildFontInfo(FontPtr font, int* size, bool* compressed);
// Whether character metrics between these bounds pack into one word each:
// equal attributes, and each field's signed range within its bits (width 6,
// left bearing 6, right bearing 7, ascent 6, descent 7).
bool LbxMetricsPackable(const xCharInfo& minBounds, const xCharInfo& maxBounds);
void LbxFreeFontInfo(uint8_t* info, bool compressed);

struct xLbxGetPropertyReply;
void LbxWriteGetpropReply(ClientPtr client, xLbxGetPropertyReply* reply);
