// Active grabs and device freezing.
//
// A device frozen by a synchronous grab has its events queued (EnqueueEvent
// is its processing procedure meanwhile); ComputeFreezes plays the queue as
// devices thaw and replays a held event when AllowEvents asks for it.
#include "windows/input/grabs.h"

#include <cstring>

#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/crossing.h"
#include "windows/cursors/cursor.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

// One queued event of a frozen device; its events follow in the same block.
struct QueuedEvent {
  QueuedEvent* next;
  DeviceIntPtr device;
  ScreenPtr pScreen;  // the screen the pointer was on when it was queued
  uint32_t months;
  xEvent* event;
  int evcount;
};

struct SyncEvents {
  QueuedEvent* pending;
  QueuedEvent* last;
  int queued;
  DeviceIntPtr replayDev;
  WindowPtr replayWin;
  bool playingEvents;
  TimeStamp time;  // of the event being played
};
SyncEvents syncEvents;

ClientPtr GrabClient(GrabPtr grab) { return clients[CLIENT_ID(grab->resource)]; }

bool SameClient(GrabPtr a, GrabPtr b) { return CLIENT_ID(a->resource) == CLIENT_ID(b->resource); }

bool GrabbedBy(DeviceIntPtr device, ClientPtr client) {
  return device->grab && CLIENT_ID(device->grab->resource) == client->index;
}

bool IsFrozen(DeviceIntPtr device) { return device->sync.other || device->sync.state >= FrozenNoEvent; }

void SetFrozen(DeviceIntPtr device, bool frozen) {
  device->sync.frozen = frozen;
  device->processInputProc = frozen ? device->enqueueInputProc : device->realInputProc;
}

bool AllFrozen() {
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
    if (!d->sync.frozen) return false;
  return true;
}

void Unlink(QueuedEvent* prev, QueuedEvent* q) {
  (prev ? prev->next : syncEvents.pending) = q->next;
  if (syncEvents.last == q) syncEvents.last = prev;
  syncEvents.queued--;
}

// Makes room in a full queue: the oldest key or button event goes (motion
// is already compressed), else the oldest event.
void DropOldestEvent() {
  QueuedEvent* prev = nullptr;
  QueuedEvent* victim = nullptr;
  QueuedEvent* victimPrev = nullptr;
  for (QueuedEvent* q = syncEvents.pending; q; prev = q, q = q->next)
    if (q->event->u.u.type != MotionNotify) {
      victim = q;
      victimPrev = prev;
      break;
    }
  if (!victim) victim = syncEvents.pending;
  if (!victim) return;
  LogMessage(X_WARNING, "frozen device queue full (%d events): dropping the oldest %s event\n", syncEvents.queued,
             victim->event->u.u.type == MotionNotify ? "motion" : "key or button");
  Unlink(victim == syncEvents.pending ? nullptr : victimPrev, victim);
  Xfree(victim);
}

WindowPtr ResolvedCoreFocus(WindowPtr focus) { return focus == FollowKeyboardWin ? CoreFocusWindow() : focus; }

// The device's focus window; a device without a focus counts as PointerRoot.
WindowPtr DeviceFocus(DeviceIntPtr device) {
  if (device->focus) return ResolvedCoreFocus(device->focus->win);
  return PointerRootWin;
}

void DeliverNormally(DeviceIntPtr device, xEvent* events, WindowPtr window, int count) {
  if (device->focus || device == inputInfo.keyboard)
    DeliverFocusedEvent(device, events, window, count);
  else
    DeliverDeviceEvents(window, events, nullptr, nullptr, device, count);
}

void ReplayHeldEvent() {
  DeviceIntPtr device = syncEvents.replayDev;
  xEvent* events = device->sync.event;
  const int count = device->sync.evcount;
  syncEvents.replayDev = nullptr;
  WindowPtr window = XYToWindow(events->u.keyButtonPointer.rootX, events->u.keyButtonPointer.rootY);
  for (int i = 0; i < SpriteTraceDepth(); i++) {
    if (SpriteTraceWindow(i) != syncEvents.replayWin) continue;
    // Only grabs below the replayed grab's window may take the event now.
    if (!CheckDeviceGrabs(device, events, i + 1, count)) DeliverNormally(device, events, window, count);
    return;
  }
  DeliverNormally(device, events, window, count);
}

void PlayQueue() {
  while (!AllFrozen()) {
    QueuedEvent* prev = nullptr;
    QueuedEvent* q = syncEvents.pending;
    while (q && q->device->sync.frozen) {
      prev = q;
      q = q->next;
    }
    if (!q) return;
    Unlink(prev, q);
    if (q->event->u.u.type == MotionNotify) CheckVirtualMotion(q->event, &q->pScreen, nullptr);
    syncEvents.time.months = q->months;
    syncEvents.time.milliseconds = q->event->u.keyButtonPointer.time;
    if (q->event->u.u.type == MotionNotify) {
      // On the combined screen the queue holds screen 0's coordinates; the
      // pointer's processing takes those of the screen it is shown on.
      int x = q->event->u.keyButtonPointer.rootX, y = q->event->u.keyButtonPointer.rootY;
      XineramaFromScreen0(&x, &y);
      q->event->u.keyButtonPointer.rootX = static_cast<int16_t>(x);
      q->event->u.keyButtonPointer.rootY = static_cast<int16_t>(y);
    }
    q->device->processInputProc(q->event, q->device, q->evcount);
    Xfree(q);
  }
}

// Clears every other device's link to this grab, or sets it.
void ClearOthersLinkedTo(GrabPtr grab) {
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
    if (d->sync.other == grab) d->sync.other = nullptr;
}

void InstallGrab(DeviceIntPtr device, GrabPtr grab, TimeStamp time, bool fromPassive) {
  device->grabTime = syncEvents.playingEvents ? syncEvents.time : time;
  device->activeGrab = *grab;
  // The copy must not share the passive grab's exclusion masks, which an
  // ungrab may free while this grab is active.
  device->activeGrab.next = device->activeGrab.prev = nullptr;
  device->activeGrab.detail.pMask = nullptr;
  device->activeGrab.modifiersDetail.pMask = nullptr;
  device->grab = &device->activeGrab;
  device->fromPassiveGrab = fromPassive;
}

bool TimeOutOfRange(TimeStamp time, DeviceIntPtr device) {
  return CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, device->grabTime) == EARLIER;
}

}  // namespace

// ---- The queue ------------------------------------------------------------------------

bool PlayingEvents() { return syncEvents.playingEvents; }

TimeStamp PlayingEventTime() { return syncEvents.time; }

int QueuedEventCount() { return syncEvents.queued; }

void FreeQueuedEvents() {
  while (QueuedEvent* q = syncEvents.pending) {
    syncEvents.pending = q->next;
    Xfree(q);
  }
  syncEvents = SyncEvents{};
}

void EnqueueEvent(xEvent* events, DeviceIntPtr device, int count) {
  if (count <= 0) return;
  TakeEventTime(events);
  ScreenPtr screen = GetPhysicalScreen();
  if (events->u.u.type == MotionNotify) {
    // The device has moved the pointer there already; the logical position
    // follows when the event is played.
    int x = events->u.keyButtonPointer.rootX, y = events->u.keyButtonPointer.rootY;
    XineramaToScreen0(&x, &y);
    events->u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    events->u.keyButtonPointer.rootY = static_cast<int16_t>(y);
    SetPhysicalPosition(x, y);
    // Motion compression: only the latest position on a screen matters.
    QueuedEvent* last = syncEvents.last;
    if (last && last->event->u.u.type == MotionNotify && last->pScreen == screen) {
      last->event->u.keyButtonPointer.rootX = events->u.keyButtonPointer.rootX;
      last->event->u.keyButtonPointer.rootY = events->u.keyButtonPointer.rootY;
      last->event->u.keyButtonPointer.time = events->u.keyButtonPointer.time;
      last->months = currentTime.months;
      return;
    }
  }
  if (syncEvents.queued >= MaxQueuedEvents) DropOldestEvent();
  auto* q = static_cast<QueuedEvent*>(Xalloc(sizeof(QueuedEvent) + sizeof(xEvent) * count));
  if (!q) return;
  q->next = nullptr;
  q->device = device;
  q->pScreen = screen;
  q->months = currentTime.months;
  q->event = reinterpret_cast<xEvent*>(q + 1);
  q->evcount = count;
  std::memcpy(q->event, events, sizeof(xEvent) * count);
  (syncEvents.last ? syncEvents.last->next : syncEvents.pending) = q;
  syncEvents.last = q;
  syncEvents.queued++;
}

void HoldFrozenEvents(DeviceIntPtr device, const xEvent* events, int count) {
  if (count > device->sync.evcount)
    device->sync.event = static_cast<xEvent*>(XNFrealloc(device->sync.event, sizeof(xEvent) * count));
  std::memcpy(device->sync.event, events, sizeof(xEvent) * count);
  device->sync.evcount = count;
  device->sync.state = FrozenWithEvent;
}

void ComputeFreezes() {
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) SetFrozen(d, IsFrozen(d));
  if (syncEvents.playingEvents || (!syncEvents.replayDev && !syncEvents.pending)) return;
  syncEvents.playingEvents = true;
  if (syncEvents.replayDev) ReplayHeldEvent();
  PlayQueue();
  syncEvents.playingEvents = false;
  // The played events moved the logical position only: the confinement
  // (and with it the pointer the device shows) and the cursor catch up.
  RedoPointerConfinement();
  PostNewCursor();
}

void CheckGrabForSyncs(DeviceIntPtr device, int thisMode, int otherMode) {
  GrabPtr grab = device->grab;
  if (thisMode == GrabModeSync) {
    device->sync.state = FrozenNoEvent;
  } else {
    device->sync.state = Thawed;
    if (device->sync.other && SameClient(device->sync.other, grab)) device->sync.other = nullptr;
  }
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
    if (d == device) continue;
    if (otherMode == GrabModeSync)
      d->sync.other = grab;
    else if (d->sync.other && SameClient(d->sync.other, grab))
      d->sync.other = nullptr;
  }
  ComputeFreezes();
}

// ---- Activation ---------------------------------------------------------------------

void ActivatePointerGrab(DeviceIntPtr pointer, GrabPtr grab, TimeStamp time, bool implicit) {
  WindowPtr oldWin = pointer->grab ? pointer->grab->window : GetSpriteWindow();
  if (grab->confineTo) ConfineCursorToGrabWindow(grab->confineTo, false);
  DoEnterLeaveEvents(oldWin, grab->window, NotifyGrab);
  SetMotionHintWindow(nullptr);
  if (grab->cursor) grab->cursor->refcnt++;
  InstallGrab(pointer, grab, time, implicit);
  PostNewCursor();
  CheckGrabForSyncs(pointer, grab->pointerMode, grab->keyboardMode);
}

void DeactivatePointerGrab(DeviceIntPtr pointer) {
  GrabPtr grab = pointer->grab;
  if (!grab) return;
  CursorPtr cursor = grab->cursor;
  SetMotionHintWindow(nullptr);
  pointer->grab = nullptr;
  pointer->sync.state = NotGrabbed;
  pointer->fromPassiveGrab = false;
  ClearOthersLinkedTo(grab);
  DoEnterLeaveEvents(grab->window, GetSpriteWindow(), NotifyUngrab);
  if (grab->confineTo)
    if (WindowPtr root = GetCurrentRootWindow()) ConfineCursorToWindow(root, false, false);
  PostNewCursor();
  if (cursor) FreeCursor(cursor, 0);
  ComputeFreezes();
}

void ActivateKeyboardGrab(DeviceIntPtr keyboard, GrabPtr grab, TimeStamp time, bool passive) {
  WindowPtr oldWin = keyboard->grab ? keyboard->grab->window : DeviceFocus(keyboard);
  if (oldWin == PointerRootWin && !keyboard->focus && keyboard != inputInfo.keyboard) oldWin = GetSpriteWindow();
  if (keyboard->valuator) keyboard->valuator->motionHintWindow = nullptr;
  DoFocusEvents(oldWin, grab->window, NotifyGrab, keyboard);
  InstallGrab(keyboard, grab, time, passive);
  CheckGrabForSyncs(keyboard, grab->keyboardMode, grab->pointerMode);
}

void DeactivateKeyboardGrab(DeviceIntPtr keyboard) {
  GrabPtr grab = keyboard->grab;
  if (!grab) return;
  WindowPtr focus = DeviceFocus(keyboard);
  if (focus == PointerRootWin && !keyboard->focus && keyboard != inputInfo.keyboard) focus = GetSpriteWindow();
  if (keyboard->valuator) keyboard->valuator->motionHintWindow = nullptr;
  keyboard->grab = nullptr;
  keyboard->sync.state = NotGrabbed;
  keyboard->fromPassiveGrab = false;
  ClearOthersLinkedTo(grab);
  DoFocusEvents(grab->window, focus, NotifyUngrab, keyboard);
  ComputeFreezes();
}

// ---- Delivery under a grab -------------------------------------------------------------

void DeliverGrabbedEvent(xEvent* event, DeviceIntPtr device, bool deactivating, int count) {
  GrabPtr grab = device->grab;
  const int type = event->u.u.type;
  int deliveries = 0;
  if (grab->ownerEvents) {
    WindowPtr focus = DeviceFocus(device);
    WindowPtr spriteWin = GetSpriteWindow();
    if (focus == PointerRootWin)
      deliveries = DeliverDeviceEvents(spriteWin, event, grab, nullptr, device, count);
    else if (focus && (focus == spriteWin || IsParent(focus, spriteWin)))
      deliveries = DeliverDeviceEvents(spriteWin, event, grab, focus, device, count);
    else if (focus)
      deliveries = DeliverDeviceEvents(focus, event, grab, focus, device, count);
  }
  if (deliveries <= 0) {
    FixUpEventFromWindow(event, grab->window, None, true);
    deliveries = TryClientEvents(GrabClient(grab), event, count, grab->eventMask, filters[type & 0177], grab);
    if (deliveries > 0 && type == MotionNotify) SetMotionHintWindow(grab->window);
  }
  if (deliveries <= 0 || deactivating || type == MotionNotify) return;
  switch (device->sync.state) {
    case FreezeBothNextEvent:
      for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == device) continue;
        if (d->grab && SameClient(d->grab, grab) && d->sync.state == FreezeBothNextEvent)
          d->sync.state = FrozenNoEvent;
        else
          d->sync.other = grab;
        SetFrozen(d, true);
      }
      [[fallthrough]];
    case FreezeNextEvent:
      SetFrozen(device, true);
      HoldFrozenEvents(device, event, count);
      break;
    default:
      break;
  }
}

// ---- Grab requests --------------------------------------------------------------------

int GrabDevice(ClientPtr client, DeviceIntPtr device, unsigned thisMode, unsigned otherMode, XID windowId,
               unsigned ownerEvents, uint32_t ctime, Mask mask, uint8_t* status) {
  UpdateCurrentTime();
  for (unsigned value : {thisMode, otherMode, ownerEvents})
    if (value > 1) {
      client->errorValue = value;
      return BadValue;
    }
  WindowPtr window = SecurityLookupWindow(windowId, client, SecurityReadAccess);
  if (!window) return BadWindow;
  const TimeStamp time = ClientTimeToServerTime(ctime);
  GrabPtr grab = device->grab;
  if (grab && CLIENT_ID(grab->resource) != client->index) {
    *status = AlreadyGrabbed;
  } else if (!window->realized) {
    *status = GrabNotViewable;
  } else if (TimeOutOfRange(time, device)) {
    *status = GrabInvalidTime;
  } else if (device->sync.frozen && device->sync.other && CLIENT_ID(device->sync.other->resource) != client->index) {
    *status = GrabFrozen;
  } else {
    GrabRec temp{};
    temp.window = window;
    temp.resource = client->resourceBase;
    temp.ownerEvents = ownerEvents;
    temp.keyboardMode = thisMode;
    temp.pointerMode = otherMode;
    temp.eventMask = mask;
    temp.device = device;
    device->ActivateGrab(device, &temp, time, false);
    *status = GrabSuccess;
  }
  return Success;
}

namespace {

void ReplyStatus(ClientPtr client, uint8_t status) {
  xGrabPointerReply rep{};
  rep.type = X_Reply;
  rep.status = status;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = 0;
  WriteReplyToClient(client, sizeof(rep), &rep);
}

// UngrabPointer and UngrabKeyboard: an out-of-date time is ignored.
int Ungrab(ClientPtr client, DeviceIntPtr device) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  if (!device) return Success;
  const TimeStamp time = ClientTimeToServerTime(stuff->id);
  if (!TimeOutOfRange(time, device) && GrabbedBy(device, client)) device->DeactivateGrab(device);
  return Success;
}

}  // namespace

int ProcGrabKeyboard(ClientPtr client) {
  auto* stuff = RequestExact<xGrabKeyboardReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr keyboard = inputInfo.keyboard;
  uint8_t status = AlreadyGrabbed;
  // An untrusted client may not take the keyboard from the others.
  if (keyboard && SecurityCheckDeviceAccess(client, keyboard, true)) {
    const int result = GrabDevice(client, keyboard, stuff->keyboardMode, stuff->pointerMode, stuff->grabWindow,
                                  stuff->ownerEvents, stuff->time, KeyPressMask | KeyReleaseMask, &status);
    if (result != Success) return result;
  }
  ReplyStatus(client, status);
  return Success;
}

int LookupGrabTargets(ClientPtr client, XID grabWindow, XID confineTo, XID cursorId, WindowPtr* window,
                      WindowPtr* confine, CursorPtr* cursor) {
  *window = SecurityLookupWindow(grabWindow, client, SecurityReadAccess);
  if (!*window) return BadWindow;
  *confine = nullptr;
  if (confineTo != None) {
    *confine = SecurityLookupWindow(confineTo, client, SecurityReadAccess);
    if (!*confine) return BadWindow;
  }
  *cursor = nullptr;
  if (cursorId != None) {
    *cursor = static_cast<CursorPtr>(SecurityLookupIDByType(client, cursorId, RT_CURSOR, SecurityReadAccess));
    if (!*cursor) {
      client->errorValue = cursorId;
      return BadCursor;
    }
  }
  return Success;
}

int ProcGrabPointer(ClientPtr client) {
  auto* stuff = RequestExact<xGrabPointerReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  for (unsigned value : {unsigned{stuff->pointerMode}, unsigned{stuff->keyboardMode}, unsigned{stuff->ownerEvents}})
    if (value > 1) {
      client->errorValue = value;
      return BadValue;
    }
  if ((stuff->eventMask & PointerGrabMask) && !permitOldBugs) {
    client->errorValue = stuff->eventMask;
    return BadValue;
  }
  WindowPtr window, confineTo;
  CursorPtr cursor;
  if (int status = LookupGrabTargets(client, stuff->grabWindow, stuff->confineTo, stuff->cursor, &window, &confineTo,
                                     &cursor);
      status != Success)
    return status;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer) {
    ReplyStatus(client, AlreadyGrabbed);
    return Success;
  }
  const TimeStamp time = ClientTimeToServerTime(stuff->time);
  GrabPtr grab = pointer->grab;
  uint8_t status;
  if (grab && CLIENT_ID(grab->resource) != client->index) {
    status = AlreadyGrabbed;
  } else if (!window->realized || (confineTo && !(confineTo->realized && BorderSizeNotEmpty(confineTo)))) {
    status = GrabNotViewable;
  } else if (pointer->sync.frozen && pointer->sync.other && CLIENT_ID(pointer->sync.other->resource) != client->index) {
    status = GrabFrozen;
  } else if (TimeOutOfRange(time, pointer)) {
    status = GrabInvalidTime;
  } else {
    CursorPtr oldCursor = nullptr;
    if (grab) {
      if (grab->confineTo && !confineTo)
        if (WindowPtr root = GetCurrentRootWindow()) ConfineCursorToWindow(root, false, false);
      oldCursor = grab->cursor;
    }
    GrabRec temp{};
    temp.cursor = cursor;
    temp.resource = client->resourceBase;
    temp.ownerEvents = stuff->ownerEvents;
    temp.eventMask = stuff->eventMask;
    temp.confineTo = confineTo;
    temp.window = window;
    temp.keyboardMode = stuff->keyboardMode;
    temp.pointerMode = stuff->pointerMode;
    temp.device = pointer;
    pointer->ActivateGrab(pointer, &temp, time, false);
    if (oldCursor) FreeCursor(oldCursor, 0);
    status = GrabSuccess;
  }
  ReplyStatus(client, status);
  return Success;
}

int ProcUngrabPointer(ClientPtr client) { return Ungrab(client, inputInfo.pointer); }

int ProcUngrabKeyboard(ClientPtr client) { return Ungrab(client, inputInfo.keyboard); }

int ProcChangeActivePointerGrab(ClientPtr client) {
  auto* stuff = RequestExact<xChangeActivePointerGrabReq>(client);
  if (!stuff) return BadLength;
  if ((stuff->eventMask & PointerGrabMask) && !permitOldBugs) {
    client->errorValue = stuff->eventMask;
    return BadValue;
  }
  CursorPtr cursor = nullptr;
  if (stuff->cursor != None) {
    cursor = static_cast<CursorPtr>(SecurityLookupIDByType(client, stuff->cursor, RT_CURSOR, SecurityReadAccess));
    if (!cursor) {
      client->errorValue = stuff->cursor;
      return BadCursor;
    }
  }
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !GrabbedBy(pointer, client)) return Success;
  const TimeStamp time = ClientTimeToServerTime(stuff->time);
  if (TimeOutOfRange(time, pointer)) return Success;
  GrabPtr grab = pointer->grab;
  CursorPtr oldCursor = grab->cursor;
  grab->cursor = cursor;
  if (cursor) cursor->refcnt++;
  PostNewCursor();
  if (oldCursor) FreeCursor(oldCursor, 0);
  grab->eventMask = stuff->eventMask;
  return Success;
}

// ---- AllowEvents ----------------------------------------------------------------------

void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr device, int newState) {
  const bool thisGrabbed = GrabbedBy(device, client);
  TimeStamp grabTime = device->grabTime;
  bool othersFrozen = true;
  bool thisSynced = false;
  bool seenClientGrab = thisGrabbed;
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
    if (d == device) continue;
    if (GrabbedBy(d, client)) {
      if (!seenClientGrab || CompareTimeStamps(d->grabTime, grabTime) == LATER) grabTime = d->grabTime;
      seenClientGrab = true;
      if (device->sync.other == d->grab) thisSynced = true;
      if (d->sync.state < FrozenNoEvent) othersFrozen = false;
    } else if (!d->sync.other || CLIENT_ID(d->sync.other->resource) != client->index) {
      othersFrozen = false;
    }
  }
  if (!((thisGrabbed && device->sync.state >= FrozenNoEvent) || thisSynced)) return;
  if (CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, grabTime) == EARLIER) return;
  auto forClientDevices = [&](int state, bool skipThis) {
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
      if (skipThis && d == device) continue;
      if (GrabbedBy(d, client)) d->sync.state = state;
      if (d->sync.other && CLIENT_ID(d->sync.other->resource) == client->index) d->sync.other = nullptr;
    }
    ComputeFreezes();
  };
  switch (newState) {
    case Thawed:
      if (thisGrabbed) device->sync.state = Thawed;
      if (thisSynced) device->sync.other = nullptr;
      ComputeFreezes();
      break;
    case FreezeNextEvent:
      if (!thisGrabbed) break;
      device->sync.state = FreezeNextEvent;
      if (thisSynced) device->sync.other = nullptr;
      ComputeFreezes();
      break;
    case ThawedBoth:
      if (othersFrozen) forClientDevices(Thawed, false);
      break;
    case FreezeBothNextEvent:
      if (othersFrozen) forClientDevices(FreezeBothNextEvent, false);
      break;
    case ThawOthers:
      if (othersFrozen) forClientDevices(Thawed, true);
      break;
    case NotGrabbed:
      if (!thisGrabbed || device->sync.state != FrozenWithEvent) break;
      if (thisSynced) device->sync.other = nullptr;
      syncEvents.replayDev = device;
      syncEvents.replayWin = device->grab->window;
      device->DeactivateGrab(device);
      syncEvents.replayDev = nullptr;
      break;
    default:
      break;
  }
}

int ProcAllowEvents(ClientPtr client) {
  auto* stuff = RequestExact<xAllowEventsReq>(client);
  if (!stuff) return BadLength;
  struct Mode {
    bool pointer;
    int state;
  };
  static constexpr Mode kModes[] = {
      {true, Thawed},               // AsyncPointer
      {true, FreezeNextEvent},      // SyncPointer
      {true, NotGrabbed},           // ReplayPointer
      {false, Thawed},              // AsyncKeyboard
      {false, FreezeNextEvent},     // SyncKeyboard
      {false, NotGrabbed},          // ReplayKeyboard
      {false, ThawedBoth},          // AsyncBoth
      {false, FreezeBothNextEvent}, // SyncBoth
  };
  if (stuff->mode > SyncBoth) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  const Mode& mode = kModes[stuff->mode];
  DeviceIntPtr device = mode.pointer ? inputInfo.pointer : inputInfo.keyboard;
  if (device) AllowSome(client, ClientTimeToServerTime(stuff->time), device, mode.state);
  return Success;
}

void ReleaseActiveGrabs(ClientPtr client) {
  bool done;
  do {
    done = true;
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
      if (GrabbedBy(d, client)) {
        d->DeactivateGrab(d);
        done = false;
      }
  } while (!done);
}

// ---- What event delivery and the window tree ask ------------------------------------

bool PointerIsGrabbed() { return inputInfo.pointer && inputInfo.pointer->grab; }

bool KeyboardIsGrabbed() { return inputInfo.keyboard && inputInfo.keyboard->grab; }

bool GrabBelongsTo(GrabPtr grab, ClientPtr client) { return !grab || CLIENT_ID(grab->resource) == client->index; }

void ActivateImplicitGrab(WindowPtr window, ClientPtr client, Mask deliveryMask) {
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->ActivateGrab || !client) return;
  GrabRec temp{};
  temp.device = pointer;
  temp.resource = client->resourceBase;
  temp.window = window;
  temp.ownerEvents = (deliveryMask & OwnerGrabButtonMask) ? 1 : 0;
  temp.keyboardMode = GrabModeAsync;
  temp.pointerMode = GrabModeAsync;
  temp.eventMask = deliveryMask;
  pointer->ActivateGrab(pointer, &temp, currentTime, true);
}

void DeactivateGrabsOnWindow(WindowPtr window) {
  for (DeviceIntPtr device : {inputInfo.pointer, inputInfo.keyboard}) {
    if (!device || !device->grab || !device->DeactivateGrab) continue;
    if (device->grab->window == window || device->grab->confineTo == window) device->DeactivateGrab(device);
  }
}
