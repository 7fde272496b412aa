// A recording client of the stock RECORD client library: it records the
// clients that connect after it and prints every element the library hands
// it, one line each, until enough clients have died (or enough device
// events came), then disables its context and prints "end".
//
//   hw_record_probe --died N     requests, replies, errors, events, clients
//   hw_record_probe --device N   device events only
//   hw_record_probe --watch 0    extension requests, until it is killed
//
// It tells that it records by setting the root property _HW_RECORD_PROBE
// (and printing "ready"); it exits 0 after "end".
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct State {
  Display* control = nullptr;
  XRecordContext context = 0;
  bool device = false;
  bool watch = false;
  int wanted = 1;
  int seen = 0;  // clients died, or device events
  bool disabling = false;
  bool ended = false;
};

unsigned Card16(const unsigned char* p, bool swapped) {
  return swapped ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}
unsigned long Card32(const unsigned char* p, bool swapped) {
  return swapped ? (static_cast<unsigned long>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                 : (static_cast<unsigned long>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

void Intercept(XPointer closure, XRecordInterceptData* data) {
  auto* state = reinterpret_cast<State*>(closure);
  const unsigned char* d = data->data;
  const unsigned long bytes = data->data_len * 4ul;
  const bool swapped = data->client_swapped;
  std::printf("cat=%d base=%#lx seq=%lu swapped=%d bytes=%lu", data->category, data->id_base, data->client_seq,
              swapped ? 1 : 0, bytes);
  if (bytes >= 4)
    std::printf(" op=%u b1=%u len16=%u", d[0], d[1], Card16(d + 2, swapped));
  if (bytes >= 8) std::printf(" len32=%lu", Card32(d + 4, swapped));
  std::printf("\n");
  std::fflush(stdout);
  switch (data->category) {
    case XRecordStartOfData: {
      const unsigned char yes = 1;
      XChangeProperty(state->control, DefaultRootWindow(state->control),
                      XInternAtom(state->control, "_HW_RECORD_PROBE", False), XA_INTEGER, 8, PropModeReplace, &yes,
                      1);
      XFlush(state->control);
      std::printf("ready\n");
      std::fflush(stdout);
      break;
    }
    case XRecordClientDied:
      if (!state->device) state->seen++;
      break;
    case XRecordFromServer:
      if (state->device) state->seen++;
      break;
    case XRecordEndOfData:
      state->ended = true;
      break;
    default:
      break;
  }
  if (!state->watch && !state->disabling && state->seen >= state->wanted) {
    state->disabling = true;
    XRecordDisableContext(state->control, state->context);
    XFlush(state->control);
  }
  XRecordFreeData(data);
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--died")) {
      state.wanted = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--watch")) {
      state.watch = true;
    } else if (!std::strcmp(argv[i], "--device")) {
      state.device = true;
      state.wanted = std::atoi(argv[i + 1]);
    }
  }
  state.control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  if (!state.control || !data) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(state.control, &major, &minor)) {
    std::fprintf(stderr, "no RECORD\n");
    return 2;
  }
  std::printf("version %d.%d\n", major, minor);
  XRecordRange* range = XRecordAllocRange();
  if (state.watch) {
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 65535;
  } else if (state.device) {
    range->device_events.first = KeyPress;
    range->device_events.last = MotionNotify;
  } else {
    range->core_requests.first = 1;
    range->core_requests.last = 127;
    range->core_replies.first = 1;
    range->core_replies.last = 127;
    range->errors.first = 0;
    range->errors.last = 255;
    range->delivered_events.first = KeyPress;
    range->delivered_events.last = MappingNotify;
    range->client_started = True;
    range->client_died = True;
  }
  XRecordClientSpec spec = XRecordFutureClients;
  const int headers = XRecordFromServerTime | XRecordFromClientTime | XRecordFromClientSequence;
  state.context = XRecordCreateContext(state.control, headers, &spec, 1, &range, 1);
  XFree(range);
  if (!state.context) {
    std::fprintf(stderr, "no context\n");
    return 2;
  }
  XSync(state.control, False);
  if (!XRecordEnableContextAsync(data, state.context, Intercept, reinterpret_cast<XPointer>(&state))) {
    std::fprintf(stderr, "cannot enable\n");
    return 2;
  }
  while (!state.ended) {
    XRecordProcessReplies(data);
    if (state.ended) break;
    pollfd p{ConnectionNumber(data), POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) {
      std::fprintf(stderr, "nothing recorded for a minute\n");
      return 3;
    }
  }
  std::printf("end\n");
  XRecordFreeContext(state.control, state.context);
  XCloseDisplay(data);
  XCloseDisplay(state.control);
  return 0;
}
