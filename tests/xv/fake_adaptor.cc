// A video adaptor for each of the first two screens, linked only into the
// test server (hearthway-fakexv): it fills the screen's XVideo record as a
// display back end with video hardware would, and registers a
// motion-compensation adaptor on screen 0's. What the adaptor is asked to do (images put, videos
// started and stopped, attributes set, contexts made and destroyed) it
// appends as one line each to the file HW_FAKEXV_LOG names, so that a test
// can read back what reached it.
//
//   PutImage port=0x... drawable=0x... id=0x32595559 src=0,0,8x4 drw=10,20,16x8 image=8x4 sync=0 size=64 sum=0x...
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "dix/atom.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/xv/xv.h"
#include "extensions/xv/xvmc.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "proto/xvproto.h"
#include "windows/gc/gc.h"

namespace {

constexpr uint32_t kYUY2 = 0x32595559;
constexpr uint32_t kI420 = 0x30323449;
constexpr uint32_t kIA44 = 0x34344149;
constexpr int kPorts = 2;
constexpr uint16_t kMaxImageSide = 2048;

// Appends one line to the log the environment names (nothing without one).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  const char* path = getenv("HW_FAKEXV_LOG");
  if (!path || !*path) return;
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof(line) - 1, format, args);
  va_end(args);
  if (n <= 0) return;
  size_t length = static_cast<size_t>(n) < sizeof(line) - 1 ? static_cast<size_t>(n) : sizeof(line) - 2;
  line[length++] = '\n';
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (write(fd, line, length) < 0) {
  }
  close(fd);
}

// FNV-1a over the bytes the adaptor reads.
uint32_t Checksum(const uint8_t* data, uint64_t size) {
  uint32_t h = 2166136261u;
  for (uint64_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

struct PortState {
  int32_t brightness;
  int32_t colorkey;
  int32_t encoding;
};

// Everything of one generation's adaptors; filled again at each start-up.
struct FakeState {
  XvAdaptorRecord adaptor;
  XvPortRecord ports[kPorts];
  PortState portState[kPorts];
  XvEncodingRecord encodings[3];
  XvFormatRecord formats[1];
  XvAttributeRecord attributes[3];
  XvImageRecord images[2];
  XvImageRecord subpictureImages[1];
  XvImageRecord* subpictures[1];
  XvMCSurfaceInfoRecord surfaceInfo;
  XvMCSurfaceInfoRecord* surfaces[1];
  XvMCAdaptorRecord mcAdaptor;
};
// Per screen (the first two).
FakeState states[2];
const uint32_t kCompatibleIds[] = {kIA44};
const XvMCImageIdList kCompatible = {1, kCompatibleIds};
Atom brightnessAtom, colorkeyAtom, encodingAtom;

FakeState& ScreenState(const XvPortRecord* port) { return states[port->adaptor->screen->myNum]; }
PortState& StateOf(XvPortRecord* port) { return ScreenState(port).portState[port - ScreenState(port).ports]; }

XvImageRecord YUVImage(uint32_t id, bool planar) {
  XvImageRecord image{};
  image.id = id;
  image.type = XvYUV;
  image.byteOrder = 0;  // LSBFirst
  const uint8_t guid[16] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                            static_cast<uint8_t>(id >> 24), 0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00,
                            0x38, 0x9B, 0x71};
  std::memcpy(image.guid, guid, 16);
  image.bitsPerPixel = planar ? 12 : 16;
  image.format = planar ? XvPlanar : XvPacked;
  image.numPlanes = planar ? 3 : 1;
  image.ySampleBits = image.uSampleBits = image.vSampleBits = 8;
  image.horzYPeriod = 1;
  image.horzUPeriod = image.horzVPeriod = 2;
  image.vertYPeriod = 1;
  image.vertUPeriod = image.vertVPeriod = planar ? 2 : 1;
  std::memcpy(image.componentOrder, planar ? "YUV" : "YUYV", planar ? 3 : 4);
  image.scanlineOrder = XvTopToBottom;
  return image;
}

// ---- The adaptor's procedures -------------------------------------------------------

int AllocatePort(XID, XvPortRecord* port, XvPortRecord** result) {
  *result = port;
  return Success;
}

int FreePort(XvPortRecord*) { return Success; }

int PutVideo(ClientPtr, DrawablePtr drawable, XvPortRecord* port, GCPtr, int16_t vidX, int16_t vidY, uint16_t vidW,
             uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  port->drawable = drawable;
  Log("PutVideo port=0x%x drawable=0x%x vid=%d,%d,%ux%u drw=%d,%d,%ux%u encoding=%d", port->id, drawable->id, vidX,
      vidY, vidW, vidH, drwX, drwY, drwW, drwH, StateOf(port).encoding);
  return Success;
}

int PutStill(ClientPtr, DrawablePtr drawable, XvPortRecord* port, GCPtr, int16_t vidX, int16_t vidY, uint16_t vidW,
             uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  Log("PutStill port=0x%x drawable=0x%x vid=%d,%d,%ux%u drw=%d,%d,%ux%u", port->id, drawable->id, vidX, vidY, vidW,
      vidH, drwX, drwY, drwW, drwH);
  return Success;
}

int StopVideo(ClientPtr, XvPortRecord* port, DrawablePtr drawable) {
  Log("StopVideo port=0x%x drawable=0x%x", port->id, drawable->id);
  return Success;
}

int SetPortAttribute(ClientPtr, XvPortRecord* port, Atom attribute, int32_t value) {
  PortState& s = StateOf(port);
  const FakeState& state = ScreenState(port);
  int32_t* slot = nullptr;
  const XvAttributeRecord* record = nullptr;
  if (attribute == brightnessAtom) {
    slot = &s.brightness;
    record = &state.attributes[0];
  } else if (attribute == colorkeyAtom) {
    slot = &s.colorkey;
    record = &state.attributes[1];
  } else if (attribute == encodingAtom) {
    // An encoding the adaptor does not have is the bad-encoding error.
    bool known = false;
    for (const XvEncodingRecord& e : state.encodings) known = known || e.id == static_cast<XID>(value);
    if (!known) return XvErrorBase + XvBadEncoding;
    s.encoding = value;
    Log("SetPortAttribute port=0x%x XV_ENCODING=%d", port->id, value);
    return Success;
  } else {
    return BadMatch;
  }
  if (value < record->minValue || value > record->maxValue) return BadValue;
  *slot = value;
  Log("SetPortAttribute port=0x%x %s=%d", port->id, record->name, value);
  return Success;
}

int GetPortAttribute(ClientPtr, XvPortRecord* port, Atom attribute, int32_t* value) {
  PortState& s = StateOf(port);
  if (attribute == brightnessAtom)
    *value = s.brightness;
  else if (attribute == colorkeyAtom)
    *value = s.colorkey;
  else if (attribute == encodingAtom)
    *value = s.encoding;
  else
    return BadMatch;
  return Success;
}

int QueryBestSize(ClientPtr, XvPortRecord*, uint8_t, uint16_t vidW, uint16_t vidH, uint16_t drwW, uint16_t drwH,
                  unsigned* width, unsigned* height) {
  // Scaling by whole steps only: the drawable size rounded down to the
  // video size's multiple, at least the video size.
  *width = drwW < vidW || !vidW ? vidW : drwW - drwW % vidW;
  *height = drwH < vidH || !vidH ? vidH : drwH - drwH % vidH;
  return Success;
}

int QueryImageAttributes(ClientPtr, XvPortRecord*, XvImageRecord* image, uint16_t* width, uint16_t* height,
                         int32_t* offsets, int32_t* pitches) {
  if (*width > kMaxImageSide) *width = kMaxImageSide;
  if (*height > kMaxImageSide) *height = kMaxImageSide;
  const uint32_t w = *width, h = *height;
  switch (image->id) {
    case kYUY2: {
      *width = static_cast<uint16_t>((w + 1) & ~1u);
      const uint32_t pitch = *width * 2u;
      if (offsets) offsets[0] = 0;
      if (pitches) pitches[0] = static_cast<int32_t>(pitch);
      return static_cast<int>(pitch * h);
    }
    case kI420: {
      *width = static_cast<uint16_t>((w + 1) & ~1u);
      *height = static_cast<uint16_t>((h + 1) & ~1u);
      const uint32_t yPitch = (*width + 3u) & ~3u;
      const uint32_t cPitch = ((*width / 2u) + 3u) & ~3u;
      const uint32_t ySize = yPitch * *height;
      const uint32_t cSize = cPitch * (*height / 2u);
      if (offsets) {
        offsets[0] = 0;
        offsets[1] = static_cast<int32_t>(ySize);
        offsets[2] = static_cast<int32_t>(ySize + cSize);
      }
      if (pitches) {
        pitches[0] = static_cast<int32_t>(yPitch);
        pitches[1] = pitches[2] = static_cast<int32_t>(cPitch);
      }
      return static_cast<int>(ySize + 2 * cSize);
    }
    case kIA44:
      if (offsets) offsets[0] = 0;
      if (pitches) pitches[0] = static_cast<int32_t>(w);
      return static_cast<int>(w * h);
    default:
      return 0;
  }
}

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// A video-range YUV sample as a 24-bit TrueColor pixel.
uint32_t Rgb(int y, int u, int v) {
  const int c = 298 * (y - 16), d = u - 128, e = v - 128;
  return uint32_t{Clamp((c + 409 * e + 128) >> 8)} << 16 | uint32_t{Clamp((c - 100 * d - 208 * e + 128) >> 8)} << 8 |
         Clamp((c + 516 * d + 128) >> 8);
}

// Shows the source rectangle scaled to the drawable's (as overlay hardware
// would), so that tests read a player's picture back: the image's planes
// where QueryImageAttributes places them, nearest sample, through the GC.
// Only depth-24 drawables of 32-bit pixels are drawn; the part of the
// rectangle outside the drawable is not.
void Show(DrawablePtr drawable, GCPtr gc, const XvImageRecord* image, const uint8_t* data, uint16_t width,
          uint16_t height, int srcX, int srcY, int srcW, int srcH, int drwX, int drwY, int drwW, int drwH) {
  if (drawable->depth != 24 || drawable->bitsPerPixel != 32 || !gc || !srcW || !srcH) return;
  int32_t offsets[3] = {}, pitches[3] = {};
  uint16_t w = width, h = height;
  QueryImageAttributes(nullptr, nullptr, const_cast<XvImageRecord*>(image), &w, &h, offsets, pitches);
  const int x0 = drwX < 0 ? 0 : drwX, y0 = drwY < 0 ? 0 : drwY;
  const int x1 = drwX + drwW < drawable->width ? drwX + drwW : drawable->width;
  const int y1 = drwY + drwH < drawable->height ? drwY + drwH : drawable->height;
  if (x1 <= x0 || y1 <= y0) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
  for (int y = y0; y < y1; y++) {
    int sy = srcY + static_cast<int>(static_cast<int64_t>(y - drwY) * srcH / drwH);
    sy = sy < 0 ? 0 : sy >= h ? h - 1 : sy;
    for (int x = x0; x < x1; x++) {
      int sx = srcX + static_cast<int>(static_cast<int64_t>(x - drwX) * srcW / drwW);
      sx = sx < 0 ? 0 : sx >= w ? w - 1 : sx;
      uint32_t pixel = 0;
      if (image->id == kYUY2) {
        const uint8_t* pair = data + offsets[0] + sy * pitches[0] + (sx & ~1) * 2;
        pixel = Rgb(pair[(sx & 1) * 2], pair[1], pair[3]);
      } else if (image->id == kI420) {
        const auto sample = [&](int plane, int px, int py) { return data[offsets[plane] + py * pitches[plane] + px]; };
        pixel = Rgb(sample(0, sx, sy), sample(1, sx / 2, sy / 2), sample(2, sx / 2, sy / 2));
      }
      pixels[static_cast<size_t>(y - y0) * static_cast<size_t>(x1 - x0) + static_cast<size_t>(x - x0)] = pixel;
    }
  }
  gc->ops->PutImage(drawable, gc, 24, x0, y0, x1 - x0, y1 - y0, 0, ZPixmap, reinterpret_cast<char*>(pixels.data()));
}

int PutImage(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t srcX, int16_t srcY,
             uint16_t srcW, uint16_t srcH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH,
             XvImageRecord* image, const uint8_t* data, bool sync, uint16_t width, uint16_t height) {
  // The layer has checked that the data hold the whole image of this size.
  uint16_t w = width, h = height;
  const int size = QueryImageAttributes(client, port, image, &w, &h, nullptr, nullptr);
  Show(drawable, gc, image, data, width, height, srcX, srcY, srcW, srcH, drwX, drwY, drwW, drwH);
  Log("PutImage port=0x%x drawable=0x%x id=0x%x src=%d,%d,%ux%u drw=%d,%d,%ux%u image=%ux%u sync=%d size=%d "
      "sum=0x%08x",
      port->id, drawable->id, image->id, srcX, srcY, srcW, srcH, drwX, drwY, drwW, drwH, width, height, sync ? 1 : 0,
      size, Checksum(data, static_cast<uint64_t>(size)));
  return Success;
}

bool CloseScreen(int, ScreenPtr) { return true; }

int QueryAdaptors(ScreenPtr screen, XvAdaptorRecord** adaptors, int* count) {
  *adaptors = &states[screen->myNum].adaptor;
  *count = 1;
  return Success;
}

// ---- Motion compensation ----------------------------------------------------------------

// Hands out `count` words: a tag, then the object's ID.
uint32_t* Words(int count, uint32_t tag, XID id, int* out) {
  auto* words = static_cast<uint32_t*>(Xalloc(4L * count));
  if (!words) return nullptr;
  words[0] = tag;
  if (count > 1) words[1] = id;
  *out = count;
  return words;
}

int CreateContext(XvPortRecord* port, XvMCContextRecord* context, int* count, uint32_t** words) {
  Log("CreateContext 0x%x port=0x%x %ux%u", context->id, port->id, context->width, context->height);
  *words = Words(2, 0xC0DE0001, context->id, count);
  return *words ? Success : BadAlloc;
}

void DestroyContext(XvMCContextRecord* context) { Log("DestroyContext 0x%x", context->id); }

int CreateSurface(XvMCSurfaceRecord* surface, int* count, uint32_t** words) {
  Log("CreateSurface 0x%x context=0x%x", surface->id, surface->context->id);
  *words = Words(1, 0xC0DE0002, surface->id, count);
  return *words ? Success : BadAlloc;
}

void DestroySurface(XvMCSurfaceRecord* surface) { Log("DestroySurface 0x%x", surface->id); }

int CreateSubpicture(XvMCSubpictureRecord* subpicture, int* count, uint32_t** words) {
  Log("CreateSubpicture 0x%x context=0x%x", subpicture->id, subpicture->context->id);
  subpicture->numPaletteEntries = 16;
  subpicture->entryBytes = 3;
  std::memcpy(subpicture->componentOrder, "YUV", 4);
  *count = 0;
  *words = nullptr;
  return Success;
}

void DestroySubpicture(XvMCSubpictureRecord* subpicture) { Log("DestroySubpicture 0x%x", subpicture->id); }

// ---- Set-up --------------------------------------------------------------------------

void SetUpScreen(ScreenPtr screen) {
  if (screen->myNum >= static_cast<int>(std::size(states))) return;
  if (XvScreenInit(screen) != Success) return;
  XvScreenRecord* rec = XvScreenOf(screen);
  FakeState& state = states[screen->myNum];
  state = FakeState{};
  brightnessAtom = MakeAtom("XV_BRIGHTNESS", 13, true);
  colorkeyAtom = MakeAtom("XV_COLORKEY", 11, true);
  encodingAtom = MakeAtom("XV_ENCODING", 11, true);

  state.encodings[0] = {FakeClientID(0), screen, "NTSC-composite", 720, 480, 30000, 1001};
  state.encodings[1] = {FakeClientID(0), screen, "PAL-composite", 720, 576, 25, 1};
  // The encoding image clients read the largest image size from.
  state.encodings[2] = {FakeClientID(0), screen, "XV_IMAGE", kMaxImageSide, kMaxImageSide, 1, 1};
  state.formats[0] = {screen->rootDepth, screen->rootVisual};
  state.attributes[0] = {XvGettable | XvSettable, -1000, 1000, "XV_BRIGHTNESS"};
  state.attributes[1] = {XvGettable | XvSettable, 0, 0xffffff, "XV_COLORKEY"};
  state.attributes[2] = {XvGettable | XvSettable, 0, 0x7fffffff, "XV_ENCODING"};
  state.images[0] = YUVImage(kYUY2, false);
  state.images[1] = YUVImage(kI420, true);

  XvAdaptorRecord& a = state.adaptor;
  a.type = XvInputMask | XvVideoMask | XvStillMask | XvImageMask;
  a.name = "Hearthway Test Video";
  a.nEncodings = 3;
  a.encodings = state.encodings;
  a.nFormats = 1;
  a.formats = state.formats;
  a.nAttributes = 3;
  a.attributes = state.attributes;
  a.nImages = 2;
  a.images = state.images;
  a.nPorts = kPorts;
  a.ports = state.ports;
  a.screen = screen;
  a.AllocatePort = AllocatePort;
  a.FreePort = FreePort;
  a.PutVideo = PutVideo;
  a.PutStill = PutStill;
  a.StopVideo = StopVideo;
  a.SetPortAttribute = SetPortAttribute;
  a.GetPortAttribute = GetPortAttribute;
  a.QueryBestSize = QueryBestSize;
  a.PutImage = PutImage;
  a.QueryImageAttributes = QueryImageAttributes;
  for (int i = 0; i < kPorts; i++) {
    const XID id = FakeClientID(0);
    if (i == 0) a.baseId = id;
    // Port i must be base + i: the server's IDs come in order.
    if (id != a.baseId + static_cast<XID>(i)) FatalError("fake adaptor: port IDs out of order\n");
    XvPortRecord& port = state.ports[i];
    port.id = id;
    port.adaptor = &a;
    state.portState[i] = {0, 0x0101fe, static_cast<int32_t>(state.encodings[0].id)};
    AddResource(id, XvRTPort, &port);
  }
  rec->version = XvVersion;
  rec->revision = XvRevision;
  rec->nAdaptors = 1;
  rec->adaptors = &state.adaptor;
  rec->ddCloseScreen = CloseScreen;
  rec->ddQueryAdaptors = QueryAdaptors;
  if (screen->myNum != 0) return;

  state.subpictureImages[0] = YUVImage(kIA44, false);
  state.subpictureImages[0].bitsPerPixel = 8;
  std::memcpy(state.subpictureImages[0].componentOrder, "AI", 3);
  state.subpictures[0] = &state.subpictureImages[0];
  state.surfaceInfo = {0x101, 1 /* 4:2:0 */, 0, 720, 576, 720, 576, 1, 0, &kCompatible};
  state.surfaces[0] = &state.surfaceInfo;
  XvMCAdaptorRecord& mc = state.mcAdaptor;
  mc.xv_adaptor = &a;
  mc.num_surfaces = 1;
  mc.surfaces = state.surfaces;
  mc.num_subpictures = 1;
  mc.subpictures = state.subpictures;
  mc.CreateContext = CreateContext;
  mc.DestroyContext = DestroyContext;
  mc.CreateSurface = CreateSurface;
  mc.DestroySurface = DestroySurface;
  mc.CreateSubpicture = CreateSubpicture;
  mc.DestroySubpicture = DestroySubpicture;
  XvMCScreenInit(screen, 1, &mc);
}

[[maybe_unused]] const bool registered = (XvRegisterAdaptorSetup(SetUpScreen), true);

}  // namespace
