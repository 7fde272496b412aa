// A video client written on the stock XVideo client library, as players
// use it: it reports what it sees, one "key: value" line per step.
//
//   hw_xv_probe session [shmid]  two connections drive the first image port
//                                 of screen 0: grabs, notifications, an
//                                 attribute, videos and images (with shmid:
//                                 also an image from that shared segment,
//                                 whose bytes the caller wrote)
//   hw_xv_probe xvmc              whether the motion-compensation extension
//                                 is there, and its surface types
//   hw_xv_probe planes W H        the size, pitches and offsets the library
//                                 gives a YUY2 and an I420 image of W x H
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XvMClib.h>
#include <X11/extensions/Xvlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int kYUY2 = 0x32595559;
constexpr int kI420 = 0x30323449;

uint32_t Checksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// The VideoNotify and PortNotify events queued for the display, printed.
void PrintEvents(Display* d, const char* who, int eventBase) {
  XSync(d, False);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == eventBase + XvVideoNotify) {
      const auto* v = reinterpret_cast<XvVideoNotifyEvent*>(&e);
      std::printf("%s VideoNotify: reason=%d\n", who, static_cast<int>(v->reason));
    } else if (e.type == eventBase + XvPortNotify) {
      const auto* p = reinterpret_cast<XvPortNotifyEvent*>(&e);
      char* name = XGetAtomName(d, p->attribute);
      std::printf("%s PortNotify: %s=%ld\n", who, name ? name : "?", p->value);
      XFree(name);
    } else if (e.type == XShmGetEventBase(d) + ShmCompletion) {
      std::printf("%s ShmCompletion\n", who);
    }
  }
}

int Session(int shmid) {
  Display* d1 = XOpenDisplay(nullptr);
  Display* d2 = XOpenDisplay(nullptr);
  if (!d1 || !d2) return 2;
  unsigned version, revision, requestBase, eventBase, errorBase;
  if (XvQueryExtension(d1, &version, &revision, &requestBase, &eventBase, &errorBase) != Success) return 3;
  std::printf("version: %u.%u\n", version, revision);
  unsigned count = 0;
  XvAdaptorInfo* adaptors = nullptr;
  if (XvQueryAdaptors(d1, DefaultRootWindow(d1), &count, &adaptors) != Success || count == 0) return 4;
  XvPortID port = 0;
  for (unsigned i = 0; i < count && !port; i++)
    if (adaptors[i].type & XvImageMask) port = adaptors[i].base_id;
  XvFreeAdaptorInfo(adaptors);
  if (!port) return 5;

  const Window w1 = XCreateSimpleWindow(d1, DefaultRootWindow(d1), 0, 0, 64, 48, 0, 0, 0);
  const GC gc1 = XCreateGC(d1, w1, 0, nullptr);
  XSync(d1, False);
  const GC gc2 = XCreateGC(d2, w1, 0, nullptr);

  std::printf("grab first: %d\n", XvGrabPort(d1, port, CurrentTime));
  std::printf("grab second: %d\n", XvGrabPort(d2, port, CurrentTime));

  XvSelectPortNotify(d1, port, True);
  XvSelectVideoNotify(d1, w1, True);
  XvSelectVideoNotify(d2, w1, True);
  XSync(d2, False);

  XvSetPortAttribute(d1, port, XInternAtom(d1, "XV_BRIGHTNESS", False), 250);
  PrintEvents(d1, "first", static_cast<int>(eventBase));
  int brightness = 0;
  XvGetPortAttribute(d1, port, XInternAtom(d1, "XV_BRIGHTNESS", False), &brightness);
  std::printf("brightness: %d\n", brightness);

  // The second client's still on the grabbed port: busy, for both selectors.
  XvPutStill(d2, port, w1, gc2, 0, 0, 720, 480, 0, 0, 64, 48);
  PrintEvents(d2, "second", static_cast<int>(eventBase));
  PrintEvents(d1, "first", static_cast<int>(eventBase));

  XvPutVideo(d1, port, w1, gc1, 0, 0, 720, 480, 0, 0, 64, 48);
  PrintEvents(d1, "first", static_cast<int>(eventBase));
  XvStopVideo(d1, port, w1);
  PrintEvents(d1, "first", static_cast<int>(eventBase));

  XvImage* image = XvCreateImage(d1, port, kYUY2, nullptr, 8, 4);
  if (!image) return 6;
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->data_size)));
  for (int i = 0; i < image->data_size; i++) image->data[i] = static_cast<char>(i * 7 + 3);
  XvPutImage(d1, port, w1, gc1, image, 0, 0, 8, 4, 10, 20, 16, 8);
  XSync(d1, False);
  std::printf("image: %dx%d size=%d sum=0x%08x\n", image->width, image->height, image->data_size,
              Checksum(reinterpret_cast<uint8_t*>(image->data), static_cast<size_t>(image->data_size)));
  std::free(image->data);
  XFree(image);

  if (shmid >= 0) {
    // The segment's bytes are the caller's; only its id is attached here.
    XShmSegmentInfo shm{};
    shm.shmid = shmid;
    shm.readOnly = True;
    XvImage* planar = XvShmCreateImage(d1, port, kI420, nullptr, 6, 4, &shm);
    if (!planar) return 7;
    static char base[1];
    shm.shmaddr = base;
    planar->data = base;
    if (!XShmAttach(d1, &shm)) return 8;
    XvShmPutImage(d1, port, w1, gc1, planar, 0, 0, 6, 4, 0, 0, 12, 8, True);
    std::printf("shm image: %dx%d size=%d planes=%d\n", planar->width, planar->height, planar->data_size,
                planar->num_planes);
    PrintEvents(d1, "first", static_cast<int>(eventBase));
    XShmDetach(d1, &shm);
    XFree(planar);
  }

  XvUngrabPort(d1, port, CurrentTime);
  XSync(d1, False);
  std::printf("grab second after ungrab: %d\n", XvGrabPort(d2, port, CurrentTime));
  XCloseDisplay(d2);
  XCloseDisplay(d1);
  return 0;
}

// The first image port of screen 0, or 0.
XvPortID ImagePort(Display* d) {
  unsigned count = 0;
  XvAdaptorInfo* adaptors = nullptr;
  if (XvQueryAdaptors(d, DefaultRootWindow(d), &count, &adaptors) != Success) return 0;
  XvPortID port = 0;
  for (unsigned i = 0; i < count && !port; i++)
    if (adaptors[i].type & XvImageMask) port = adaptors[i].base_id;
  XvFreeAdaptorInfo(adaptors);
  return port;
}

int Planes(int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const XvPortID port = ImagePort(d);
  if (!port) return 5;
  for (auto [id, name] : {std::pair{kYUY2, "YUY2"}, std::pair{kI420, "I420"}}) {
    XvImage* image = XvCreateImage(d, port, id, nullptr, width, height);
    if (!image) return 6;
    std::printf("%s: %dx%d size=%d planes=%d", name, image->width, image->height, image->data_size,
                image->num_planes);
    for (int i = 0; i < image->num_planes; i++)
      std::printf(" pitch=%d offset=%d", image->pitches[i], image->offsets[i]);
    std::printf("\n");
    XFree(image);
  }
  XCloseDisplay(d);
  return 0;
}

int MotionCompensation() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  int eventBase = 0, errorBase = 0;
  const bool present = XvMCQueryExtension(d, &eventBase, &errorBase);
  std::printf("XvMCQueryExtension: %s\n", present ? "true" : "false");
  if (present) {
    int major = 0, minor = 0;
    XvMCQueryVersion(d, &major, &minor);
    std::printf("XvMC version: %d.%d\n", major, minor);
    unsigned count = 0;
    XvAdaptorInfo* adaptors = nullptr;
    if (XvQueryAdaptors(d, DefaultRootWindow(d), &count, &adaptors) == Success && count > 0) {
      int types = 0;
      XvMCSurfaceInfo* info = XvMCListSurfaceTypes(d, adaptors[0].base_id, &types);
      for (int i = 0; i < types; i++)
        std::printf("surface type: 0x%x chroma=%d max=%dx%d subpicture max=%dx%d\n", info[i].surface_type_id,
                    info[i].chroma_format, info[i].max_width, info[i].max_height, info[i].subpicture_max_width,
                    info[i].subpicture_max_height);
      XFree(info);
      XvFreeAdaptorInfo(adaptors);
    }
  }
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "session") == 0) return Session(argc >= 3 ? std::atoi(argv[2]) : -1);
  if (argc >= 2 && std::strcmp(argv[1], "xvmc") == 0) return MotionCompensation();
  if (argc >= 4 && std::strcmp(argv[1], "planes") == 0) return Planes(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: hw_xv_probe session [shmid] | xvmc | planes W H\n");
  return 1;
}
