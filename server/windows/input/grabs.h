// Grabs of the input devices: the grab record shared by passive grabs
// (kept on windows) and active grabs (copied into the device), device
// freezing under synchronous grabs with the queue of frozen events, and the
// grab requests.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

struct DeviceIntRec;
struct CursorRec;
using CursorPtr = CursorRec*;

// A key code, button or modifier set with an optional exclusion mask (eight
// 32-bit words: a set bit means that value is still covered by a wildcard).
struct DetailRec {
  uint16_t exact;
  Mask* pMask;
};

// One grab: a passive grab on a window, or a device's copy of its active
// grab.
struct GrabRec {
  GrabRec* next;  // a passive grab's neighbours in its chain (see PassiveGrabChain)
  GrabRec* prev;
  uint64_t order;     // a passive grab linked later has a higher one
  int confinedSlot;   // a passive grab's place among those with a confine-to window
  XID resource;
  DeviceIntRec* device;
  WindowPtr window;
  unsigned ownerEvents : 1;
  unsigned keyboardMode : 1;
  unsigned pointerMode : 1;
  unsigned coreGrab : 1;
  unsigned coreMods : 1;
  uint8_t type;
  DetailRec modifiersDetail;
  DeviceIntRec* modifierDevice;
  DetailRec detail;
  WindowPtr confineTo;
  CursorRec* cursor;
  Mask eventMask;
};
using GrabPtr = GrabRec*;

struct xEvent;

// Device synchronisation states (DeviceSyncRec::state). ThawedBoth and
// ThawOthers only name AllowEvents requests; NotGrabbed is also the replay.
enum : int {
  NotGrabbed = 0,
  Thawed = 1,
  ThawedBoth = 2,
  FreezeNextEvent = 3,
  FreezeBothNextEvent = 4,
  FrozenNoEvent = 5,
  FrozenWithEvent = 6,
  ThawOthers = 7,
};

// Queued events of frozen devices beyond this many make room by dropping
// the oldest key or button event (a client holding a synchronous grab that
// never allows events must not grow the server without bound).
inline constexpr int MaxQueuedEvents = 1000;

// Event-mask bits a pointer grab cannot ask for: KeyPress, KeyRelease,
// Exposure. GrabButton refuses them always; GrabPointer and
// ChangeActivePointerGrab unless the bug-compatibility mode is on.
inline constexpr Mask PointerGrabMask = 0x8003;

// ---- Active grabs and freezing (grabs.cc) --------------------------------------------
// The enqueue procedure of every device: holds the events of a frozen device.
void EnqueueEvent(xEvent* events, DeviceIntRec* device, int count);
// True while queued events are being played.
bool PlayingEvents();
// The time of the queued event being played.
TimeStamp PlayingEventTime();
// The number of events waiting in the frozen-event queue.
int QueuedEventCount();
// Frees whatever is left in the queue (each generation).
void FreeQueuedEvents();
// Copies the events that froze the device into its held-event buffer
// (grown as needed, never shrunk) and marks it FrozenWithEvent.
void HoldFrozenEvents(DeviceIntRec* device, const xEvent* events, int count);
// Recomputes every device's frozen state and plays what can be played.
void ComputeFreezes();
void CheckGrabForSyncs(DeviceIntRec* device, int thisMode, int otherMode);
// The core devices' ActivateGrab and DeactivateGrab.
void ActivatePointerGrab(DeviceIntRec* pointer, GrabPtr grab, TimeStamp time, bool implicit);
void DeactivatePointerGrab(DeviceIntRec* pointer);
void ActivateKeyboardGrab(DeviceIntRec* keyboard, GrabPtr grab, TimeStamp time, bool passive);
void DeactivateKeyboardGrab(DeviceIntRec* keyboard);
// Delivery of a device event under the device's active grab, then the
// freeze step of synchronous grabs.
void DeliverGrabbedEvent(xEvent* event, DeviceIntRec* device, bool deactivating, int count);
// GrabKeyboard's work: Success or an X error; the grab status in *status.
int GrabDevice(ClientPtr client, DeviceIntRec* device, unsigned thisMode, unsigned otherMode, XID windowId,
               unsigned ownerEvents, uint32_t ctime, Mask mask, uint8_t* status);
void AllowSome(ClientPtr client, TimeStamp time, DeviceIntRec* device, int newState);
// Ends every active grab that belongs to the client (it is closing).
void ReleaseActiveGrabs(ClientPtr client);

// The windows and cursor a grab request names: the grab window, the
// confine-to window and the cursor (both may be None, giving null). Success,
// or BadWindow / BadCursor (with the cursor's ID as the error value).
int LookupGrabTargets(ClientPtr client, XID grabWindow, XID confineTo, XID cursorId, WindowPtr* window,
                      WindowPtr* confine, CursorPtr* cursor);
int ProcGrabPointer(ClientPtr client);
int ProcUngrabPointer(ClientPtr client);
int ProcGrabKeyboard(ClientPtr client);
int ProcUngrabKeyboard(ClientPtr client);
int ProcChangeActivePointerGrab(ClientPtr client);
int ProcAllowEvents(ClientPtr client);

// ---- Passive grabs (passivegrab.cc) --------------------------------------------------
// Wildcards of a grab's detail and modifiers.
inline constexpr uint16_t AnyModifierDetail = 0x8000;
inline constexpr uint16_t AnyDetail = 0;

// A new grab holding a reference on the cursor, or null.
GrabPtr CreateGrab(int client, DeviceIntRec* device, WindowPtr window, Mask eventMask, bool ownerEvents,
                   bool keyboardMode, bool pointerMode, DeviceIntRec* modDevice, uint16_t modifiers, int type,
                   uint8_t keybut, WindowPtr confineTo, CursorRec* cursor);
void FreeGrab(GrabPtr grab);
// Delete function of RT_PASSIVEGRAB.
int DeletePassiveGrab(void* value, XID id);
// A copy of the mask (all ones when null) with the value's bit cleared;
// null when memory ran out.
Mask* DeleteDetailFromMask(const Mask* mask, unsigned value);
bool GrabSupersedesSecond(GrabPtr first, GrabPtr second);
bool GrabMatchesSecond(GrabPtr first, GrabPtr second);
// Success, BadAccess or BadAlloc; the grab is consumed in every case.
int AddPassiveGrabToList(GrabPtr grab);
// Removes what the template names (splitting wildcard grabs); false when
// memory ran out, and then nothing changed.
bool DeletePassiveGrabFromList(GrabPtr templ);
// Looks for a passive grab to activate on a key or button press, from the
// trace depth given; true when one was activated.
bool CheckDeviceGrabs(DeviceIntRec* device, xEvent* event, int checkFirst, int count);

// ---- The index of a window's passive grabs (passivegrab.cc) ------------------------------
// A window's passive grabs are kept in buckets by event type and detail (the
// wildcard detail in a bucket of its own), and within a bucket in chains by
// modifier set (AnyModifier in a chain of its own), so that an event or a
// new grab looks only at the grabs it could concern. Within a window, the
// grab linked last is the one an event activates when several would.

// The grabs of one modifier set, newest first.
struct PassiveGrabChain {
  uint16_t modifiers;
  GrabRec* head;
};
// The chains of one type and detail, sorted by modifiers (AnyModifier last).
struct PassiveGrabBucket {
  uint32_t key;  // type << 16 | detail
  PassiveGrabChain* chains;
  int used;
  int room;
};

// Makes room for a grab of the type, detail and modifiers on the window (its
// optional record, index, bucket and chain); false when memory ran out.
// Linking such a grab cannot fail afterwards.
bool ReservePassiveGrab(WindowPtr window, int type, unsigned detail, unsigned modifiers);
// Links a grab, its room reserved, as the newest on its window.
void LinkPassiveGrab(GrabPtr grab);
// Unlinks a grab from its window (nothing for a grab never linked); the
// window's index goes with its last grab.
void UnlinkPassiveGrab(GrabPtr grab);
// Unlinks every grab of the window, returning them chained by next.
GrabPtr TakePassiveGrabs(WindowPtr window);
int PassiveGrabCount(WindowPtr window);

// The grabs on a window that could take an event of one type and detail, or
// conflict with a grab of them: those of the detail and of the wildcard (for
// the wildcard, those of every detail of the type). With modifiers other
// than AnyModifierDetail, only grabs of those modifiers or of the wildcard.
// In no particular order; Next gives null at the end. The window's grabs
// must not change meanwhile, but the grab just given may be freed.
class PassiveGrabCandidates {
 public:
  PassiveGrabCandidates(WindowPtr window, int type, unsigned detail, unsigned modifiers = AnyModifierDetail);
  GrabPtr Next();

 private:
  // Starts on the chains of a bucket that the walk visits.
  void Enter(const PassiveGrabBucket& bucket);

  struct Run {
    const PassiveGrabBucket* begin;
    const PassiveGrabBucket* end;
  };
  struct Chains {
    const PassiveGrabChain* begin;
    const PassiveGrabChain* end;
  };
  Run runs_[2]{};
  int run_ = 0;
  Chains chains_[2]{};  // of the bucket being walked
  int chainRun_ = 2;
  unsigned modifiers_;
  GrabPtr grab_ = nullptr;
};

int ProcGrabButton(ClientPtr client);
int ProcUngrabButton(ClientPtr client);
int ProcGrabKey(ClientPtr client);
int ProcUngrabKey(ClientPtr client);
