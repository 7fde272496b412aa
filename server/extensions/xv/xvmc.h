// XVideo-MotionCompensation: decoding contexts, surfaces and subpictures on
// the ports of adaptors that a display back end declares capable of motion
// compensation (XvMCScreenInit). The server keeps the records and resources
// and hands each creation and destruction to the back end's procedures.
// The extension registers only in a generation in which some screen was set
// up; this system's display back end sets up none.
#pragma once

#include <cstdint>

#include "extensions/xv/xv.h"

struct XvMCImageIdList {
  int num;
  const uint32_t* ids;
};

struct XvMCSurfaceInfoRecord {
  uint32_t surfaceTypeId;
  uint32_t chromaFormat;
  uint32_t color_description;
  uint16_t maxWidth, maxHeight;
  uint16_t subpictureMaxWidth, subpictureMaxHeight;
  uint32_t mcType;
  uint32_t flags;
  const XvMCImageIdList* compatibleSubpictures;  // may be null
};

struct XvMCContextRecord {
  XID id;
  ScreenPtr screen;
  int adaptorIndex;
  uint32_t surfaceTypeId;
  uint16_t width, height;
  uint32_t flags;
  int refcnt;
  void* driverPriv;
  void* devPriv;
};

struct XvMCSurfaceRecord {
  XID id;
  uint32_t surfaceTypeId;
  XvMCContextRecord* context;
  void* driverPriv;
};

struct XvMCSubpictureRecord {
  XID id;
  uint32_t xvimageId;
  uint16_t width, height;
  uint32_t numPaletteEntries;
  uint32_t entryBytes;
  uint8_t componentOrder[4];
  XvMCContextRecord* context;
  void* driverPriv;
};

// The creating procedures answer 0 or an X error code and may hand out
// private words (Xalloc'd; sent to the client, then freed).
using XvMCCreateContextProc = int (*)(XvPortRecord* port, XvMCContextRecord* context, int* count,
                                      uint32_t** words);
using XvMCDestroyContextProc = void (*)(XvMCContextRecord* context);
using XvMCCreateSurfaceProc = int (*)(XvMCSurfaceRecord* surface, int* count, uint32_t** words);
using XvMCDestroySurfaceProc = void (*)(XvMCSurfaceRecord* surface);
using XvMCCreateSubpictureProc = int (*)(XvMCSubpictureRecord* subpicture, int* count, uint32_t** words);
using XvMCDestroySubpictureProc = void (*)(XvMCSubpictureRecord* subpicture);

struct XvMCAdaptorRecord {
  XvAdaptorRecord* xv_adaptor;
  int num_surfaces;
  XvMCSurfaceInfoRecord** surfaces;
  int num_subpictures;
  XvImageRecord** subpictures;
  XvMCCreateContextProc CreateContext;
  XvMCDestroyContextProc DestroyContext;
  XvMCCreateSurfaceProc CreateSurface;
  XvMCDestroySurfaceProc DestroySurface;
  XvMCCreateSubpictureProc CreateSubpicture;
  XvMCDestroySubpictureProc DestroySubpicture;
};

extern int XvMCScreenIndex;
extern int XvMCReqCode;
extern int XvMCEventBase;
extern int XvMCErrorBase;

// For display back ends: 0, or BadAlloc.
int XvMCScreenInit(ScreenPtr screen, int count, XvMCAdaptorRecord* adaptors);
