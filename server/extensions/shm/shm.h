// MIT-SHM: a local client hands images to the server, and takes images from
// it, through a shared-memory segment instead of the connection, and can
// wrap part of a segment as a pixmap (a shared pixmap). Segments are the
// emulated ones of shmemu.h, attached once per segment id and shared by
// every client that names it.
#pragma once

#include <cstdint>

#include "dix/resource.h"
#include "dix/screen.h"
#include "windows/gc/gc.h"

// One attached segment, shared by every ID that names it and every shared
// pixmap built on it; detached when the last of them goes.
struct ShmSegmentRecord {
  ShmSegmentRecord* next;
  int32_t shmid;
  int32_t refcnt;  // ShmSegType resources and shared pixmaps that use it
  uint8_t* addr;   // the data, mapped in the server
  bool writable;
  int32_t size;  // data bytes
};

// How a screen draws images lying in memory and makes pixmaps over memory.
struct ShmScreenOps {
  // A pixmap whose bits are the given memory, or null; may be absent (the
  // screen cannot make shared pixmaps).
  PixmapPtr (*CreatePixmap)(ScreenPtr screen, int width, int height, int depth, char* data);
  // Draws the source rectangle of an image of totalWidth x totalHeight.
  void (*PutImage)(DrawablePtr drawable, GCPtr gc, int depth, unsigned format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* data);
};

void ShmRegisterFuncs(ScreenPtr screen, const ShmScreenOps* ops);
void ShmSetPixmapFormat(ScreenPtr screen, int format);
// The framebuffer renderer's operations: images drawn straight from shared
// memory, shared pixmaps offered.
void ShmRegisterFbFuncs(ScreenPtr screen);

// What other extensions use to find a client's segment, report a bad one and
// send a completion event; set by every generation's start-up.
extern RESTYPE ShmSegType;
extern int BadShmSegCode;
extern int ShmCompletionCode;
extern int ShmReqCode;
