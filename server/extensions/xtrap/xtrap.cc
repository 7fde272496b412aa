#include "extensions/xtrap/xtrap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "proto/xtrapproto.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/window.h"

namespace {

// ---- State -----------------------------------------------------------------------

// One client that has sent a DEC-XTRAP request; it goes with the client's
// resources.
struct XETrapEnvRecord {
  ClientPtr client;
  xXTrapGetCurReply cur;         // the current state, laid out as GetCurrent's reply
  xXTrapGetStatsReply* stats;    // the counters, once statistics were enabled
  uint32_t last_input_time;      // of the last key or pointer event mailed
  uint16_t protocol;             // 31 or 32
};
using XETrapEnv = XETrapEnvRecord;

// A list of clients behind a head node whose client is null.
struct ClientList {
  ClientList* next;
  ClientPtr client;
};

XETrapEnv* XETenv[MAXCLIENTS];
ClientList io_clients;     // trapping active
ClientList stats_clients;  // counting
ClientList cmd_clients;    // with a command key

xXTrapGetAvailReply XETrap_avail;

// Entry m holds XETrapRequestVector until opcode m is trapped; then it holds
// the real handler and ProcVector[m] holds XETrapRequestVector.
ProcFunc XETrapProcVector[256];
uint16_t vectored_requests[256];
uint16_t vectored_events[XETrapCoreEvents];
// By event type: the devices' real procedures and the trap procedures,
// exchanged while the type is trapped (types 2..6).
ProcessInputProc EventProcVector[XETrapCoreEvents];
ProcessInputProc XETrapEventProcVector[XETrapCoreEvents];
DeviceIntPtr XETrapKbdDev;
DeviceIntPtr XETrapPtrDev;

// The command-key gate.
enum NextKey : uint8_t { NextKeyClear = 0, NextKeyEcho = 1, NextKeyOther = 2 };
bool gate_closed;
bool key_ignore;
NextKey next_key;

bool ignore_grabs;
RESTYPE XETrapType;
int XETrapErrorBase;
int XETrapEventBase;
uint8_t XETrapMajor;

// ---- Small helpers -----------------------------------------------------------------

bool FlagIsSet(const uint8_t* flags, int n) { return (flags[n >> 3] >> (n & 7)) & 1; }
void FlipFlag(uint8_t* flags, int n) { flags[n >> 3] ^= static_cast<uint8_t>(1 << (n & 7)); }
void SetFlag(uint8_t* flags, int n, bool on) {
  if (FlagIsSet(flags, n) != on) FlipFlag(flags, n);
}

bool ListHas(const ClientList& head, ClientPtr client) {
  for (const ClientList* n = head.next; n; n = n->next)
    if (n->client == client) return true;
  return false;
}

// Appends the client; false when the node cannot be made.
bool ListAdd(ClientList& head, ClientPtr client) {
  auto* node = static_cast<ClientList*>(Xcalloc(sizeof(ClientList)));
  if (!node) return false;
  node->client = client;
  ClientList* last = &head;
  while (last->next) last = last->next;
  last->next = node;
  return true;
}

void ListRemove(ClientList& head, ClientPtr client) {
  for (ClientList* prev = &head; prev->next; prev = prev->next) {
    if (prev->next->client == client) {
      ClientList* gone = prev->next;
      prev->next = gone->next;
      Xfree(gone);
      return;
    }
  }
}

void ListFree(ClientList& head) {
  while (head.next) {
    ClientList* gone = head.next;
    head.next = gone->next;
    Xfree(gone);
  }
}

XETrapEnv* EnvOf(ClientPtr client) { return client ? XETenv[client->index] : nullptr; }

void OpenGate() {
  gate_closed = false;
  key_ignore = false;
  next_key = NextKeyClear;
}

// ---- Device procedures ---------------------------------------------------------------

void XETrapKeyboard(xEvent* events, DeviceIntPtr keyboard, int count);
void XETrapPointer(xEvent* events, DeviceIntPtr pointer, int count);

// The device's own procedure for an event type, whichever of the two
// vectors holds it now.
ProcessInputProc RealProcOf(int type) {
  const ProcessInputProc trap = type <= KeyRelease ? XETrapKeyboard : XETrapPointer;
  return EventProcVector[type] == trap ? XETrapEventProcVector[type] : EventProcVector[type];
}

// A frozen device keeps queueing; it takes up the procedure when it thaws.
void SetDeviceProc(DeviceIntPtr device, ProcessInputProc proc) {
  device->realInputProc = proc;
  if (!device->sync.frozen) device->processInputProc = proc;
}

// Each device runs through the trap procedure while any of its event types
// is trapped, and through its own procedure otherwise.
void UpdateDeviceProcs() {
  if (XETrapKbdDev)
    SetDeviceProc(XETrapKbdDev, vectored_events[KeyPress] || vectored_events[KeyRelease] ? XETrapKeyboard
                                                                                         : RealProcOf(KeyPress));
  if (XETrapPtrDev) {
    const bool trapped =
        vectored_events[ButtonPress] || vectored_events[ButtonRelease] || vectored_events[MotionNotify];
    SetDeviceProc(XETrapPtrDev, trapped ? XETrapPointer : RealProcOf(ButtonPress));
  }
}

// Once per generation: the core devices' procedures into the vectors.
bool XETrapRedirectDevices() {
  if (XETrapKbdDev && XETrapPtrDev) return true;
  DeviceIntPtr keyboard = LookupKeyboardDevice();
  DeviceIntPtr pointer = LookupPointerDevice();
  if (!keyboard || !pointer) return false;
  for (int t : {KeyPress, KeyRelease}) {
    EventProcVector[t] = keyboard->realInputProc;
    XETrapEventProcVector[t] = XETrapKeyboard;
  }
  for (int t : {ButtonPress, ButtonRelease, MotionNotify}) {
    EventProcVector[t] = pointer->realInputProc;
    XETrapEventProcVector[t] = XETrapPointer;
  }
  XETrapKbdDev = keyboard;
  XETrapPtrDev = pointer;
  return true;
}

// ---- Counting traps in and out ---------------------------------------------------------

int XETrapRequestVector(ClientPtr client);

// One more (in) or one fewer trap client of a request opcode; the vectors
// are exchanged at the first and after the last.
void CountRequest(int major, bool in) {
  if (in) {
    if (vectored_requests[major]++ == 0) std::swap(ProcVector[major], XETrapProcVector[major]);
  } else if (vectored_requests[major] > 0 && --vectored_requests[major] == 0) {
    std::swap(ProcVector[major], XETrapProcVector[major]);
  }
}

void CountEvent(int type, bool in) {
  if (in) {
    if (vectored_events[type]++ == 0) std::swap(EventProcVector[type], XETrapEventProcVector[type]);
  } else if (vectored_events[type] > 0 && --vectored_events[type] == 0) {
    std::swap(EventProcVector[type], XETrapEventProcVector[type]);
  }
}

// ---- Configuration --------------------------------------------------------------------

// Applies a configuration to the environment in its fixed order; a failing
// step leaves the later ones unapplied.
int XETrapConfig(const xXTrapConfigReq& req, XETrapEnv* env, ClientPtr client) {
  uint8_t* data = env->cur.config_flags_data;
  for (int i = 0; i < 4; i++) env->cur.config_flags_valid[i] |= req.config_flags_valid[i] & XETrapAvailableFlags[i];
  auto changes = [&](int n) {
    return FlagIsSet(req.config_flags_valid, n) && FlagIsSet(req.config_flags_data, n) != FlagIsSet(data, n);
  };

  if (FlagIsSet(req.config_flags_valid, XETrapEvent)) {
    const bool in = FlagIsSet(req.config_flags_data, XETrapEvent);
    bool unsupported = false;
    for (int t = 0; t < XETrapCoreEvents; t++) {
      if (!FlagIsSet(req.config_flags_event, t) || FlagIsSet(env->cur.config_flags_event, t) == in) continue;
      CountEvent(t, in);
      FlipFlag(env->cur.config_flags_event, t);
      // Errors and replies are no device events; taking them out again is
      // allowed, so that a reset always undoes everything.
      if (t < KeyPress && in) unsupported = true;
    }
    UpdateDeviceProcs();
    SetFlag(data, XETrapEvent, in);
    if (unsupported) return BadImplementation;
  }

  if (changes(XETrapCmd)) {
    FlipFlag(data, XETrapCmd);
    if (FlagIsSet(data, XETrapCmd)) {
      env->cur.config_cmd_key = req.config_cmd_key;
      if (!ListHas(cmd_clients, client) && !ListAdd(cmd_clients, client)) return BadAlloc;
    } else {
      env->cur.config_cmd_key = 0;
      ListRemove(cmd_clients, client);
    }
  }

  if (changes(XETrapMaxPacket)) {
    FlipFlag(data, XETrapMaxPacket);
    if (FlagIsSet(data, XETrapMaxPacket)) {
      if (req.config_max_pkt_size < XETrapMinPktSize) {
        client->errorValue = req.config_max_pkt_size;
        return BadValue;
      }
      env->cur.config_max_pkt_size = req.config_max_pkt_size;
    } else {
      env->cur.config_max_pkt_size = XETrapNoMaxPacket;
    }
  }

  if (FlagIsSet(req.config_flags_valid, XETrapRequest)) {
    const bool in = FlagIsSet(req.config_flags_data, XETrapRequest);
    for (int m = 0; m < 256; m++) {
      if (!FlagIsSet(req.config_flags_req, m) || FlagIsSet(env->cur.config_flags_req, m) == in) continue;
      CountRequest(m, in);
      FlipFlag(env->cur.config_flags_req, m);
    }
    SetFlag(data, XETrapRequest, in);
  }

  for (int n : {XETrapCmdKeyMod, XETrapTimestamp, XETrapWinXY})
    if (changes(n)) FlipFlag(data, n);

  if (changes(XETrapGrabServer)) {
    FlipFlag(data, XETrapGrabServer);
    ignore_grabs = FlagIsSet(data, XETrapGrabServer);
  }

  if (changes(XETrapStatistics)) {
    FlipFlag(data, XETrapStatistics);
    if (!FlagIsSet(data, XETrapStatistics)) {
      // Once enabled, statistics stay on: turning them off only zeroes them.
      if (env->stats) {
        std::memset(env->stats->requests, 0, sizeof(env->stats->requests));
        std::memset(env->stats->events, 0, sizeof(env->stats->events));
      }
      FlipFlag(data, XETrapStatistics);
    } else if (!env->stats) {
      env->stats = static_cast<xXTrapGetStatsReply*>(Xcalloc(sizeof(xXTrapGetStatsReply)));
      if (!env->stats) return BadAlloc;
      env->stats->type = X_Reply;
      env->stats->length = (sizeof(xXTrapGetStatsReply) - 32) / 4;
      if (!ListAdd(stats_clients, client)) return BadAlloc;
    }
  }
  return Success;
}

// Stops trapping and returns the client's configuration to the defaults:
// every trap of the client is taken out.
int XETrapReset(XETrapEnv* env, ClientPtr client) {
  ListRemove(io_clients, client);
  env->cur.state_flags[0] &= static_cast<uint8_t>(~XETrapTrapActive);
  env->cur.type = X_Reply;
  env->cur.length = (sizeof(xXTrapGetCurReply) - 32) / 4;
  xXTrapConfigReq defaults{};
  std::memset(defaults.config_flags_valid, 0xff, sizeof(defaults.config_flags_valid));
  SetFlag(defaults.config_flags_data, XETrapGrabServer, ignore_grabs);
  std::memset(defaults.config_flags_req, 0xff, sizeof(defaults.config_flags_req));
  std::memset(defaults.config_flags_event, 0xff, sizeof(defaults.config_flags_event));
  const int rc = XETrapConfig(defaults, env, client);
  env->cur.state_flags[0] = env->cur.state_flags[1] = 0;
  env->cur.config_max_pkt_size = XETrapNoMaxPacket;
  return rc;
}

// ---- Environments -----------------------------------------------------------------------

int XETrapDestroyEnv(void* value, XID) {
  const auto index = reinterpret_cast<intptr_t>(value);
  if (index <= 0 || index >= MAXCLIENTS) return Success;
  XETrapEnv* env = XETenv[index];
  if (!env) return Success;
  XETrapReset(env, env->client);
  if (env->stats) {
    ListRemove(stats_clients, env->client);
    Xfree(env->stats);
  }
  // The gate is global: it opens when no client with a command key is left.
  if (!cmd_clients.next) OpenGate();
  Xfree(env);
  XETenv[index] = nullptr;
  return Success;
}

int XETrapCreateEnv(ClientPtr client) {
  if (!XETrapType) return BadAlloc;
  auto* env = static_cast<XETrapEnv*>(Xcalloc(sizeof(XETrapEnv)));
  if (!env) return BadAlloc;
  env->client = client;
  env->protocol = XETrapProtocol31;
  XETenv[client->index] = env;
  // Freed with the client's resources; the database runs the delete
  // procedure itself when it cannot add the resource.
  if (!AddResource(FakeClientID(client->index), XETrapType, reinterpret_cast<void*>(intptr_t{client->index})))
    return BadAlloc;
  if (!XETrapRedirectDevices()) return XETrapErrorBase + BadDevices;
  return XETrapReset(env, client);
}

// ---- Mailing ---------------------------------------------------------------------------

// Sends the datum in 24-byte pieces, each in a data event; the number of
// bytes that went to the client's output.
int XETrapWriteXLib(XETrapEnv* env, const uint8_t* data, uint32_t size) {
  ClientPtr client = env->client;
  constexpr uint32_t kBatch = 64;
  xEvent events[kBatch];
  const uint32_t pieces = (size + XETrapDataBytes - 1) / XETrapDataBytes;
  uint32_t piece = 0;
  while (piece < pieces) {
    const uint32_t batch = std::min(kBatch, pieces - piece);
    for (uint32_t i = 0; i < batch; i++, piece++) {
      auto* ev = reinterpret_cast<xETrapDataEvent*>(&events[i]);
      std::memset(ev, 0, sizeof(*ev));
      ev->type = static_cast<uint8_t>(XETrapEventBase);
      ev->detail = pieces == 1 || piece == 0 ? XETrapDataStart
                   : piece == pieces - 1    ? XETrapDataLast
                                            : XETrapDataContinued;
      ev->sequenceNumber = static_cast<uint16_t>(client->sequence);
      ev->idx = piece;
      const uint32_t offset = piece * XETrapDataBytes;
      std::memcpy(ev->data, data + offset, std::min<uint32_t>(XETrapDataBytes, size - offset));
    }
    WriteEventsToClient(client, static_cast<int>(batch), events);
    if (client->closeException) return static_cast<int>(std::min<uint64_t>((piece - batch) * XETrapDataBytes, size));
  }
  return static_cast<int>(size);
}

void sXETrapHeader(XETrapDatumHeader* h) {
  SwapInPlace(h->count);
  SwapInPlace(h->timestamp);
  SwapInPlace(h->win_x);
  SwapInPlace(h->win_y);
  SwapInPlace(h->client);
}

void sXETrapEvent(xEvent* from, xEvent* to) {
  std::memcpy(to, from, sizeof(xEvent));
  auto* ev = reinterpret_cast<xETrapDataEvent*>(to);
  SwapInPlace(ev->sequenceNumber);
  SwapInPlace(ev->idx);
}

void MailDatum(XETrapEnv* env, const uint8_t* datum, uint32_t size, unsigned minor) {
  if (static_cast<uint32_t>(XETrapWriteXLib(env, datum, size)) < size)
    SendErrorToClient(env->client, XETrapMajor, minor, 0, XETrapErrorBase + BadIO);
}

// Where the drawable the request names first lies, for the datum's header.
void FillWindowCoordinates(XETrapDatumHeader* h, const uint8_t* request) {
  XID id;
  std::memcpy(&id, request + 4, 4);
  auto* drawable = static_cast<DrawablePtr>(LookupIDByClass(id, RC_DRAWABLE));
  if (drawable) {
    h->screen = static_cast<uint8_t>(drawable->pScreen->myNum);
    h->win_x = drawable->x;
    h->win_y = drawable->y;
  } else {
    h->win_x = h->win_y = -1;
  }
}

// Buffers of one trapped request, made the first time a trap client needs
// them and freed at the end.
struct TrappedRequest {
  ClientPtr client;
  uint8_t major;
  uint32_t units;
  uint64_t size = 0;         // of each buffer: the header and room for the request
  uint8_t* datum = nullptr;  // the request as it came
  uint8_t* swapped = nullptr;  // the request in the other byte order
  bool failed = false;

  ~TrappedRequest() {
    Xfree(datum);
    Xfree(swapped);
  }

  uint8_t* Native() {
    if (!datum && !failed) {
      // At least 48 bytes, so that every mailed datum fills two pieces and
      // a request's fixed fields lie inside the buffer.
      size = std::max<uint64_t>(48, 16 + (uint64_t{units} << 2));
      datum = size <= static_cast<uint64_t>(INT32_MAX) ? static_cast<uint8_t*>(Xcalloc(static_cast<long>(size)))
                                                         : nullptr;
      if (datum)
        std::memcpy(datum + sizeof(XETrapDatumHeader), client->requestBuffer, uint64_t{units} << 2);
      else
        failed = true;
    }
    return datum;
  }

  // Core requests by their swappers; an extension request as a request
  // naming one resource.
  uint8_t* Swapped() {
    if (!swapped && Native()) {
      swapped = static_cast<uint8_t*>(Xalloc(static_cast<long>(size)));
      if (!swapped) return nullptr;
      std::memcpy(swapped, datum, size);
      uint8_t* req = swapped + sizeof(XETrapDatumHeader);
      if (major < EXTENSION_BASE) {
        if (XETSwProcVector[major]) XETSwProcVector[major](req, units);
      } else {
        SwapField16(req + 2);
        if (units >= 2) SwapField32(req + 4);
      }
    }
    return swapped;
  }
};

void MailRequest(TrappedRequest& trapped, XETrapEnv* env) {
  ClientPtr trap = env->client;
  uint8_t* datum = trapped.Native();
  if (!datum) return;
  const uint8_t* request = datum + sizeof(XETrapDatumHeader);
  const uint8_t* data = env->cur.config_flags_data;

  XETrapDatumHeader h{};
  // Cut to the client's maximum packet size; the 48 bytes sent at least
  // lie inside the buffer.
  h.count = static_cast<uint32_t>(
      std::min<uint64_t>(env->cur.config_max_pkt_size, sizeof(XETrapDatumHeader) + (uint64_t{trapped.units} << 2)));
  h.timestamp = FlagIsSet(data, XETrapTimestamp) ? GetTimeInMillis() : 0;
  h.type = XETrapDatumRequest;
  if (FlagIsSet(data, XETrapWinXY)) FillWindowCoordinates(&h, request);
  h.client = static_cast<uint16_t>(trapped.client->index);
  const uint32_t size = std::max<uint32_t>(h.count, 48);

  uint8_t* out = datum;
  if (trap->swapped) {
    const bool swappable = trapped.major < EXTENSION_BASE || env->cur.config_max_pkt_size == XETrapMinPktSize;
    if (swappable) {
      out = trapped.Swapped();
      if (!out) {
        SendErrorToClient(trap, XETrapMajor, trapped.major, 0, BadAlloc);
        return;
      }
    } else {
      SendErrorToClient(trap, XETrapMajor, trapped.major, 0, XETrapErrorBase + BadSwapReq);
    }
    sXETrapHeader(&h);
  }
  std::memcpy(out, &h, sizeof(h));
  MailDatum(env, out, size, trapped.major);
}

// What ProcVector holds for a trapped opcode: the request is mailed to the
// trap clients that trap it, counted, and then run by its real handler.
int XETrapRequestVector(ClientPtr client) {
  const uint8_t major = MajorOpcodeOf(client);
  // A vector copied while the opcode was trapped may still lead here after
  // the trap went: the real handler is back in ProcVector then.
  const ProcFunc real = vectored_requests[major] ? XETrapProcVector[major] : ProcVector[major];
  if (real == XETrapRequestVector) return BadImplementation;
  // A client of the other byte order reaches the table through its swapped
  // handler; its requests are not trapped.
  if (client->swapped) return real(client);
  {
    TrappedRequest trapped{client, major, client->requestLength};
    for (ClientList* n = io_clients.next; n; n = n->next) {
      XETrapEnv* env = EnvOf(n->client);
      if (!env || !FlagIsSet(env->cur.config_flags_req, major)) continue;
      if (trapped.failed || !trapped.Native()) {
        SendErrorToClient(env->client, XETrapMajor, major, 0, BadAlloc);
        break;
      }
      MailRequest(trapped, env);
    }
  }
  for (ClientList* n = stats_clients.next; n; n = n->next) {
    XETrapEnv* env = EnvOf(n->client);
    if (env && env->stats && FlagIsSet(env->cur.config_flags_req, major)) env->stats->requests[major]++;
  }
  if (ignore_grabs) {
    // Before the grab takes hold, which stops serving every client that is
    // not impervious by then.
    if (major == X_GrabServer)
      for (ClientList* n = io_clients.next; n; n = n->next) MakeClientGrabImpervious(n->client);
    if (major == X_UngrabServer)
      for (ClientList* n = io_clients.next; n; n = n->next) MakeClientGrabPervious(n->client);
  }
  return real(client);
}

// Mails a device event to every trap client that traps its type.
void XETrapStampAndMail(const xEvent* event) {
  const int type = event->u.u.type & 0177;
  if (type >= XETrapCoreEvents) return;
  for (ClientList* n = io_clients.next; n; n = n->next) {
    XETrapEnv* env = EnvOf(n->client);
    if (!env || !FlagIsSet(env->cur.config_flags_event, type)) continue;
    uint8_t datum[sizeof(XETrapDatumHeader) + sizeof(xEvent)];
    XETrapDatumHeader h{};
    h.count = sizeof(datum);
    h.timestamp = FlagIsSet(env->cur.config_flags_data, XETrapTimestamp) ? GetTimeInMillis() : 0;
    h.type = XETrapDatumEvent;
    h.win_x = h.win_y = -1;
    xEvent ev = *event;
    env->last_input_time = ev.u.keyButtonPointer.time;
    if (!noPanoramiXExtension) {
      // Positions on the combined desktop, relative to screen 0.
      const int screen = XineramaGetCursorScreen();
      ev.u.keyButtonPointer.rootX =
          static_cast<int16_t>(ev.u.keyButtonPointer.rootX + dixScreenOrigins[screen].x - dixScreenOrigins[0].x);
      ev.u.keyButtonPointer.rootY =
          static_cast<int16_t>(ev.u.keyButtonPointer.rootY + dixScreenOrigins[screen].y - dixScreenOrigins[0].y);
    }
    if (env->client->swapped) {
      const EventSwapPtr swap = EventSwapVector[type];
      if (swap && swap != NotImplemented) {
        xEvent swapped;
        swap(&ev, &swapped);
        ev = swapped;
      }
      sXETrapHeader(&h);
    }
    std::memcpy(datum, &h, sizeof(h));
    std::memcpy(datum + sizeof(h), &ev, sizeof(ev));
    MailDatum(env, datum, sizeof(datum), static_cast<unsigned>(type));
  }
}

void CountEventStatistics(int type) {
  if (type >= XETrapCoreEvents) return;
  for (ClientList* n = stats_clients.next; n; n = n->next) {
    XETrapEnv* env = EnvOf(n->client);
    if (env && env->stats && FlagIsSet(env->cur.config_flags_event, type)) env->stats->events[type]++;
  }
}

// The procedure an untrapped type shares the device with a trapped one
// through: whichever vector does not hold the trap procedure.
void PassOn(xEvent* events, DeviceIntPtr device, int count, ProcessInputProc trap) {
  const int type = events->u.u.type & 0177;
  ProcessInputProc next = nullptr;
  if (type >= KeyPress && type < XETrapCoreEvents) {
    next = XETrapEventProcVector[type];
    if (next == trap) next = EventProcVector[type];
  } else {
    next = RealProcOf(trap == XETrapKeyboard ? KeyPress : ButtonPress);
  }
  if (next && next != trap) next(events, device, count);
}

// The command key of one command client acting on a key event.
void CommandKey(const XETrapEnv* env, const xEvent* event) {
  const int type = event->u.u.type & 0177;
  if (event->u.u.detail != env->cur.config_cmd_key) {
    key_ignore = false;
    next_key = NextKeyOther;
    return;
  }
  if (FlagIsSet(env->cur.config_flags_data, XETrapCmdKeyMod)) {
    if (type == KeyPress) {
      key_ignore = false;
      if (next_key != NextKeyEcho) {
        next_key = NextKeyClear;
        gate_closed = true;
      }
    } else if (type == KeyRelease) {
      if (next_key == NextKeyEcho) {
        key_ignore = false;
        next_key = NextKeyClear;
      } else {
        next_key = next_key == NextKeyClear ? NextKeyEcho : NextKeyClear;
        key_ignore = true;
        gate_closed = false;
      }
    } else {
      key_ignore = false;
    }
    return;
  }
  if (type == KeyPress) {
    key_ignore = false;
    if (next_key == NextKeyEcho) {
      gate_closed = false;
    } else if (next_key == NextKeyOther && gate_closed) {
      // held back with the keys before it
    } else {
      next_key = NextKeyClear;
      gate_closed = true;
    }
  } else if (type == KeyRelease) {
    if (next_key == NextKeyClear) {
      key_ignore = false;
      next_key = NextKeyEcho;
    } else if (next_key == NextKeyEcho) {
      key_ignore = false;
      next_key = NextKeyClear;
    } else {
      key_ignore = true;
      next_key = NextKeyClear;
      gate_closed = false;
    }
  } else {
    key_ignore = false;
  }
}

void XETrapKeyboard(xEvent* events, DeviceIntPtr keyboard, int count) {
  const int type = events->u.u.type & 0177;
  CountEventStatistics(type);
  XETrapStampAndMail(events);
  for (ClientList* n = cmd_clients.next; n; n = n->next)
    if (const XETrapEnv* env = EnvOf(n->client)) CommandKey(env, events);
  if (!gate_closed && !key_ignore) PassOn(events, keyboard, count, XETrapKeyboard);
  key_ignore = false;
}

void XETrapPointer(xEvent* events, DeviceIntPtr pointer, int count) {
  const int type = events->u.u.type & 0177;
  CountEventStatistics(type);
  XETrapStampAndMail(events);
  if (!gate_closed) PassOn(events, pointer, count, XETrapPointer);
}

// ---- Requests -----------------------------------------------------------------------------

int Reset(const xXTrapReq&, XETrapEnv* env, ClientPtr client) { return XETrapReset(env, client); }

uint16_t GrantedProtocol(uint16_t wanted) {
  return wanted == XETrapProtocol31 || wanted == XETrapProtocol32 ? wanted : XETrapProtocol31;
}

int XETrapGetAvailable(const xXTrapGetReq& req, XETrapEnv* env, ClientPtr client) {
  env->protocol = GrantedProtocol(req.protocol);
  XETrap_avail.detail = XETrap_GetAvailable;
  XETrap_avail.sequenceNumber = static_cast<uint16_t>(client->sequence);
  XETrap_avail.xtrap_protocol = env->protocol;
  xXTrapGetAvailReply reply = XETrap_avail;
  return SendReply(client, reply);
}

int Config(const xXTrapConfigReq& req, XETrapEnv* env, ClientPtr client) { return XETrapConfig(req, env, client); }

int XETrapStartTrap(const xXTrapReq&, XETrapEnv* env, ClientPtr client) {
  if (!ListHas(io_clients, client) && !ListAdd(io_clients, client)) return BadAlloc;
  env->cur.state_flags[0] |= XETrapTrapActive;
  return Success;
}

int XETrapStopTrap(const xXTrapReq&, XETrapEnv* env, ClientPtr client) {
  ListRemove(io_clients, client);
  env->cur.state_flags[0] &= static_cast<uint8_t>(~XETrapTrapActive);
  return Success;
}

int XETrapGetCurrent(const xXTrapReq&, XETrapEnv* env, ClientPtr client) {
  const bool p32 = env->protocol == XETrapProtocol32;
  const int size = p32 ? static_cast<int>(sizeof(xXTrapGetCurReply)) : XETrapCurReply31Size;
  env->cur.detail = XETrap_GetCurrent;
  env->cur.sequenceNumber = static_cast<uint16_t>(client->sequence);
  env->cur.length = static_cast<uint32_t>((size - 32) / 4);
  // The reply is swapped in place on its way out: a copy, zero after the
  // state for protocol 31.
  uint8_t reply[XETrapCurReply31Size] = {};
  std::memcpy(reply, &env->cur, sizeof(env->cur));
  WriteReplyToClient(client, size, reply);
  return client->closeException;
}

int XETrapGetStatistics(const xXTrapReq&, XETrapEnv* env, ClientPtr client) {
  if (!FlagIsSet(env->cur.config_flags_data, XETrapStatistics) || !env->stats) return XETrapErrorBase + BadStatistics;
  xXTrapGetStatsReply* stats = env->stats;
  stats->detail = XETrap_GetStatistics;
  stats->sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (env->protocol == XETrapProtocol32) {
    xXTrapGetStatsReply reply = *stats;
    WriteReplyToClient(client, sizeof(reply), &reply);
  } else {
    uint8_t reply[XETrapStatsReply31Size];
    std::memcpy(reply, stats, 8);
    const uint32_t length = (XETrapStatsReply31Size - 32) / 4;
    std::memcpy(reply + 4, &length, 4);
    std::memcpy(reply + 8, stats->requests, sizeof(stats->requests));
    std::memcpy(reply + 8 + sizeof(stats->requests), stats->events, sizeof(stats->events));
    WriteReplyToClient(client, sizeof(reply), reply);
  }
  return client->closeException;
}

// Moves the pointer for an injected motion; an X error when the screen
// cannot place the cursor.
int SimulateMotion(ScreenPtr screen, int x, int y) {
  XETrap_avail.cur_x = static_cast<int16_t>(x);
  XETrap_avail.cur_y = static_cast<int16_t>(y);
  WindowPtr current = GetCurrentRootWindow();
  if (!current || current->drawable.pScreen != screen) NewCurrentScreen(screen, x, y);
  if (!screen->SetCursorPosition || !screen->SetCursorPosition(screen, x, y, false)) return BadImplementation;
  return Success;
}

int XETrapSimulateXEvent(const xXTrapSimulateXEventReq& req, XETrapEnv*, ClientPtr client) {
  if (req.screen >= screenInfo.numScreens) return XETrapErrorBase + BadScreen;
  ScreenPtr screen = screenInfo.screens[req.screen];
  const int type = req.type;
  DeviceIntPtr device = type <= KeyRelease ? XETrapKbdDev : XETrapPtrDev;
  if (type < KeyPress || type > MotionNotify) {
    client->errorValue = req.type;
    return BadValue;
  }
  if (!device) return XETrapErrorBase + BadDevices;
  // The devices' processing indexes its tables by the detail: only what a
  // device could send is injected.
  if (type <= KeyRelease) {
    if (!device->key || req.detail < device->key->curKeySyms.minKeyCode ||
        req.detail > device->key->curKeySyms.maxKeyCode) {
      client->errorValue = req.detail;
      return BadValue;
    }
  } else if (type != MotionNotify) {
    if (!device->button || req.detail == 0 || req.detail > device->button->numButtons) {
      client->errorValue = req.detail;
      return BadValue;
    }
  }
  const int x = std::clamp<int>(req.x, 0, screen->width - 1);
  const int y = std::clamp<int>(req.y, 0, screen->height - 1);
  if (type == MotionNotify) {
    const int rc = SimulateMotion(screen, x, y);
    if (rc != Success) return rc;
  }
  UpdateCurrentTime();
  if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_OFF, ScreenSaverReset);
  xEvent ev{};
  ev.u.u.type = static_cast<uint8_t>(type);
  ev.u.u.detail = req.detail;
  ev.u.keyButtonPointer.time = currentTime.milliseconds;
  ev.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  ev.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  // As a device sends it: through the traps when its type is trapped, into
  // the queue while the device is frozen.
  device->processInputProc(&ev, device, 1);
  return client->closeException;
}

int XETrapGetVersion(const xXTrapGetReq& req, XETrapEnv* env, ClientPtr client) {
  env->protocol = GrantedProtocol(req.protocol);
  xXTrapGetVersReply reply{};
  reply.type = X_Reply;
  reply.detail = XETrap_GetVersion;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.xtrap_release = XETrapRelease;
  reply.xtrap_version = XETrapVersion;
  reply.xtrap_revision = XETrapRevision;
  reply.xtrap_protocol = env->protocol;
  return SendReply(client, reply);
}

int XETrapGetLastInpTime(const xXTrapReq&, XETrapEnv* env, ClientPtr client) {
  xXTrapGetLITimReply reply{};
  reply.type = X_Reply;
  reply.detail = XETrap_GetLastInpTime;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.data_last_time = env->last_input_time;
  return SendReply(client, reply);
}

// Every request: its length, then the client's environment (made with its
// first request), then the handler.
template <typename Req, int (*Handler)(const Req&, XETrapEnv*, ClientPtr)>
int XETrapRequestOf(ClientPtr client) {
  const auto* stuff = RequestAtLeast<Req>(client);
  if (!stuff) return BadLength;
  if (!XETenv[client->index]) {
    const int rc = XETrapCreateEnv(client);
    if (rc != Success) return rc;
  }
  XETrapEnv* env = XETenv[client->index];
  if (!env) return BadAlloc;
  if (!XETrapRedirectDevices()) return XETrapErrorBase + BadDevices;
  return Handler(*stuff, env, client);
}

// GetStatistics: the counters sit where the client's protocol puts them.
void SwapStatisticsCounters(uint8_t* reply, size_t size) {
  const size_t counters = XETrapRequestCounters + XETrapEventCounters;
  if (size == XETrapStatsReply31Size)
    SwapLongs(reinterpret_cast<uint32_t*>(reply + 8), counters);
  else if (size == sizeof(xXTrapGetStatsReply))
    SwapLongs(reinterpret_cast<uint32_t*>(reply + offsetof(xXTrapGetStatsReply, requests)), counters);
}

constexpr RequestSwap PlainRequest = VariableRequest<xXTrapReq>("4b");
constexpr RequestSwap GetRequest = VariableRequest<xXTrapGetReq>("s 2b");

constexpr RequestRow xtrapRequests[] = {
    {XETrap_Reset, XETrapRequestOf<xXTrapReq, Reset>, PlainRequest, NoReply},
    {XETrap_GetAvailable, XETrapRequestOf<xXTrapGetReq, XETrapGetAvailable>, GetRequest,
     ReplyLayout<xXTrapGetAvailReply>("l 4s 4b 2l 10b 2b 2s")},
    {XETrap_Config, XETrapRequestOf<xXTrapConfigReq, Config>,
     VariableRequest<xXTrapConfigReq>("4b 4b 32b 4b s 2b"), NoReply},
    {XETrap_StartTrap, XETrapRequestOf<xXTrapReq, XETrapStartTrap>, PlainRequest, NoReply},
    {XETrap_StopTrap, XETrapRequestOf<xXTrapReq, XETrapStopTrap>, PlainRequest, NoReply},
    {XETrap_GetCurrent, XETrapRequestOf<xXTrapReq, XETrapGetCurrent>, PlainRequest,
     ReplyLayout<xXTrapGetCurReply>("2b 2b 4b 4b 32b 4b s 6b")},
    {XETrap_GetStatistics, XETrapRequestOf<xXTrapReq, XETrapGetStatistics>, PlainRequest,
     ReplyLayout<xXTrapGetStatsReply>("1080b", SwapStatisticsCounters)},
    {XETrap_SimulateXEvent, XETrapRequestOf<xXTrapSimulateXEventReq, XETrapSimulateXEvent>,
     VariableRequest<xXTrapSimulateXEventReq>("4b 4b 2s"), NoReply},
    {XETrap_GetVersion, XETrapRequestOf<xXTrapGetReq, XETrapGetVersion>, GetRequest,
     ReplyLayout<xXTrapGetVersReply>("3s 2b 16b")},
    {XETrap_GetLastInpTime, XETrapRequestOf<xXTrapReq, XETrapGetLastInpTime>, PlainRequest,
     ReplyLayout<xXTrapGetLITimReply>("l 20b")},
};

void XETrapCloseDown(ExtensionRecord*) {
  // The devices may be gone already: nothing is handed back to them.
  XETrapKbdDev = XETrapPtrDev = nullptr;
  for (int i = 1; i < MAXCLIENTS; i++)
    if (XETenv[i]) XETrapDestroyEnv(reinterpret_cast<void*>(intptr_t{i}), 0);
  ListFree(io_clients);
  ListFree(stats_clients);
  ListFree(cmd_clients);
  ignore_grabs = false;
}

void XETrapPlatformSetup() {}

}  // namespace

void DEC_XTRAPInit() {
  ExtensionRecord* ext = AddExtension(XTrapExtensionName, XETrapNumEvents, XETrapNumErrors, xtrapRequests,
                                      XETrapCloseDown);
  if (!ext) {
    ErrorF("%s:  AddExtension Failed!\n", XTrapExtensionName);
    return;
  }
  XETrapMajor = static_cast<uint8_t>(ext->base);
  XETrapEventBase = ext->eventBase;
  XETrapErrorBase = ext->errorBase;
  EventSwapVector[XETrapEventBase] = sXETrapEvent;

  const Atom atom = MakeAtom(XTrapExtensionName, static_cast<unsigned>(std::strlen(XTrapExtensionName)), true);
  XETrapType = CreateNewResourceType(XETrapDestroyEnv);
  if (atom == None || atom == BAD_RESOURCE || XETrapType == 0) {
    ErrorF("%s:  Setup can't create new resource type (%d,%d,%d)\n", XTrapExtensionName, static_cast<int>(atom), 0,
           static_cast<int>(XETrapType));
    XETrapType = 0;
    return;
  }
  // Never retained: the environment goes when the client goes, whatever
  // its close-down mode.
  XETrapType |= RC_NEVERRETAIN;

  XETrap_avail = {};
  XETrap_avail.type = X_Reply;
  XETrap_avail.length = (sizeof(xXTrapGetAvailReply) - 32) / 4;
  XETrap_avail.pf_ident = 0;
  XETrap_avail.xtrap_release = XETrapRelease;
  XETrap_avail.xtrap_version = XETrapVersion;
  XETrap_avail.xtrap_revision = XETrapRevision;
  XETrap_avail.max_pkt_size = XETrapNoMaxPacket;
  std::memcpy(XETrap_avail.valid, XETrapAvailableFlags, sizeof(XETrap_avail.valid));
  XETrap_avail.major_opcode = XETrapMajor;
  XETrap_avail.event_base = static_cast<uint32_t>(XETrapEventBase);

  ListFree(io_clients);
  ListFree(stats_clients);
  ListFree(cmd_clients);
  std::fill(std::begin(vectored_requests), std::end(vectored_requests), 0);
  std::fill(std::begin(vectored_events), std::end(vectored_events), 0);
  OpenGate();
  XETrapPlatformSetup();
  std::fill(std::begin(EventProcVector), std::end(EventProcVector), nullptr);
  std::fill(std::begin(XETrapEventProcVector), std::end(XETrapEventProcVector), nullptr);
  XETrapKbdDev = XETrapPtrDev = nullptr;
  std::fill(std::begin(XETrapProcVector), std::end(XETrapProcVector), XETrapRequestVector);
}
