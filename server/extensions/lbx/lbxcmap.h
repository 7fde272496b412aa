// LBX colormap grabs: the per-colormap grab state and the description of a
// colormap that a proxy grabbing it receives.
#pragma once

#include <cstdint>

#include "extensions/lbx/lbxserve.h"
#include "windows/colormaps/colormap.h"

// A client whose colour request waits for a proxy to give a colormap back.
struct LbxStallRecord {
  XID id;  // a fake ID of the waiting client, registered as StalledResType
  LbxStallRecord* next;
};

enum : uint8_t { LbxCmapNotGrabbed = 0, LbxCmapGrabbed = 1, LbxCmapReleasing = 2 };

// In the colormap's private slot from its first grab on.
struct LbxColormapPrivate {
  uint8_t grab_status;  // LbxCmapNotGrabbed, LbxCmapGrabbed, LbxCmapReleasing
  uint8_t smart_grab;   // nothing changed since last_grabber released it
  LbxProxyPtr grabber;
  uint32_t grabber_uid;  // the grabber's uid, to tell it from a later proxy at the same address
  uint32_t last_grabber;  // uid of the proxy that last released it smartly; 0 none
  LbxStallRecord* stalled_clients;  // owned
  ColormapRec* next;  // in the grabber's list of grabbed colormaps
  ColormapRec* next_grabbed;  // in the list of every grabbed colormap
};

// Flags of the GrabCmap reply (byte 1).
inline constexpr uint8_t LbxCmapBitsPerRGBMask = 0x0f;  // bits per RGB value - 1
inline constexpr uint8_t LbxCmap2BytePixels = 0x10;
inline constexpr uint8_t LbxCmapThreeChannels = 0x20;
inline constexpr uint8_t LbxCmapStaticVisual = 0x40;
inline constexpr uint8_t LbxCmapSmartGrab = 0x80;

// Entry codes of the colormap description.
enum : uint8_t {
  LbxCmapEnd = 0,
  LbxCmapPixelPrivate = 1,
  LbxCmapPixelShared = 2,
  LbxCmapRangePrivate = 3,
  LbxCmapRangeShared = 4,
  LbxCmapNextChannel = 5,
};

// The colormap's grab state; null when it has none (never grabbed, or the
// extension is not set up in this generation).
LbxColormapPrivate* LbxCmapPrivate(ColormapRec* colormap);

// The GrabCmap reply for the colormap as it is now, sequence and length in
// server order: flags 0x80 alone when smart, else the flags and the
// description from byte 8, zero-filled to whole words and at least 32 bytes.
// *size gets its bytes; the caller frees it (Xfree). Null without memory.
uint8_t* LbxGrabCmapReply(ColormapRec* colormap, bool smart, uint16_t sequence, int* size);

// Where release-colormap and free-cells events go; LbxSendProxyEvent unless
// a test watches them.
using LbxCmapEventSink = void (*)(LbxProxyPtr proxy, const uint8_t* event, int length);
void LbxSetCmapEventSink(LbxCmapEventSink sink);
