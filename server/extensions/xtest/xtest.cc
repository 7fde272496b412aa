#include "extensions/xtest/xtest.h"

#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/sleepuntil.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/protocol/panoramix.h"
#include "os/connection.h"
#include "os/input.h"
#include "proto/xproto.h"
#include "proto/xtestproto.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/saver/screensaver.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

int ProcXTestGetVersion(ClientPtr client) {
  if (!RequestExact<xXTestGetVersionReq>(client)) return BadLength;
  xXTestGetVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = XTestMajorVersion;
  reply.minorVersion = XTestMinorVersion;
  return SendReply(client, reply);
}

int ProcXTestCompareCursor(ClientPtr client) {
  auto* stuff = RequestExact<xXTestCompareCursorReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindow(stuff->window, client);
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  CursorPtr cursor;
  if (stuff->cursor == XTestNoCursor) {
    cursor = nullptr;
  } else if (stuff->cursor == XTestCurrentCursor) {
    cursor = GetSpriteCursor();
  } else {
    cursor = static_cast<CursorPtr>(SecurityLookupIDByType(client, stuff->cursor, RT_CURSOR, SecurityReadAccess));
    if (!cursor) {
      client->errorValue = stuff->cursor;
      return BadCursor;
    }
  }
  // The window's own cursor, not one it inherits.
  CursorPtr own = window->optional ? window->optional->cursor : nullptr;
  xXTestCompareCursorReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.same = own == cursor;
  return SendReply(client, reply);
}

// The events after the request header; the count is checked by the caller.
xEvent* FakeEvents(ClientPtr client) { return reinterpret_cast<xEvent*>(client->requestBuffer + 4); }

// 1 + 8 n units with n >= 1; 0 otherwise.
uint32_t FakeEventCount(ClientPtr client) {
  const uint32_t units = client->requestLength;
  if (units < 9 || (units - 1) % 8 != 0) return 0;
  return (units - 1) / 8;
}

// Swaps each event in place by its type's swapper (they are their own
// inverse); BadValue for a type nobody can swap.
int SwapFakeEvents(ClientPtr client, xEvent* events, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    const int type = events[i].u.u.type & 0177;
    EventSwapPtr swap = EventSwapVector[type];
    if (!swap || swap == NotImplemented) {
      client->errorValue = events[i].u.u.type;
      return BadValue;
    }
    xEvent swapped;
    swap(&events[i], &swapped);
    events[i] = swapped;
  }
  return Success;
}

// The swapped form: the length is checked by the handler; the events are
// swapped here, and a type without a swapper stops the request.
int SProcXTestFakeInputEvents(ClientPtr client) {
  const uint32_t count = FakeEventCount(client);
  if (count == 0) return BadLength;
  return SwapFakeEvents(client, FakeEvents(client), count);
}

constexpr RequestSwap FakeInputSwap() {
  RequestSwap d = LengthOnlyRequest<xXTestFakeInputReq>();
  d.fixup = SProcXTestFakeInputEvents;
  return d;
}

// Parks the client until the event's delay has passed; the request is then
// read again, this time without a delay, and keeps its sequence number.
int DelayFakeInput(ClientPtr client, xEvent* events, uint32_t count) {
  TimeStamp activate = currentTime;
  const uint32_t delay = events[0].u.keyButtonPointer.time;
  activate.milliseconds += delay;
  if (activate.milliseconds < currentTime.milliseconds) activate.months++;
  events[0].u.keyButtonPointer.time = 0;
  if (!ClientSleepUntil(client, activate, nullptr, nullptr)) return BadAlloc;
  if (client->swapped) {
    // The registry swaps the request again when it is read again.
    SwapFakeEvents(client, events, count);
    SwapField16(client->requestBuffer + 2);
  }
  ResetCurrentRequest(client);
  client->sequence--;
  return Success;
}

// ---- On the combined screen ----------------------------------------------------
// While XINERAMA joins the screens a motion's point is a point of the
// combined space (from screen 0's origin): one beyond the root's screen
// goes to the screen that holds it, in that screen's coordinates.
void MoveToCombinedScreen(WindowPtr* root, int* x, int* y) {
  const int from = (*root)->drawable.pScreen->myNum;
  const int cx = *x + panoramiXdataPtr[0].x, cy = *y + panoramiXdataPtr[0].y;
  Box box;
  if (miPointInRegion(&XineramaScreenRegions[from], cx, cy, &box)) return;
  for (int s = 0; s < PanoramiXNumScreens; s++) {
    if (s == from || !miPointInRegion(&XineramaScreenRegions[s], cx, cy, &box)) continue;
    *root = WindowTable[s];
    *x = cx - panoramiXdataPtr[s].x;
    *y = cy - panoramiXdataPtr[s].y;
    return;
  }
}

// Moves the pointer for a core motion event; false when it moved to
// another screen (no event then). An X error in *error.
bool FakeMotion(ClientPtr client, xEvent* event, int* error) {
  auto& ev = event->u.keyButtonPointer;
  WindowPtr root;
  if (ev.root == None) {
    root = GetCurrentRootWindow();
  } else {
    root = LookupWindow(ev.root, client);
    if (!root) {
      client->errorValue = ev.root;
      *error = BadWindow;
      return false;
    }
    if (root->parent) {
      client->errorValue = ev.root;
      *error = BadValue;
      return false;
    }
  }
  if (!root) {
    *error = BadImplementation;
    return false;
  }
  int x = ev.rootX, y = ev.rootY;
  if (event->u.u.detail == 1) {
    int px, py;
    GetSpritePosition(&px, &py);
    x += px;
    y += py;
  } else if (event->u.u.detail != 0) {
    client->errorValue = event->u.u.detail;
    *error = BadValue;
    return false;
  }
  if (!noPanoramiXExtension) MoveToCombinedScreen(&root, &x, &y);
  ScreenPtr screen = root->drawable.pScreen;
  x = std::clamp(x, 0, screen->width - 1);
  y = std::clamp(y, 0, screen->height - 1);
  ev.rootX = static_cast<int16_t>(x);
  ev.rootY = static_cast<int16_t>(y);
  WindowPtr current = GetCurrentRootWindow();
  const bool otherScreen = noPanoramiXExtension ? !current || current->drawable.pScreen != screen
                                                : XineramaGetCursorScreen() != screen->myNum;
  if (otherScreen) {
    NewCurrentScreen(screen, x, y);
    *error = Success;
    return false;
  }
  if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, false);
  *error = Success;
  return true;
}

int ProcXTestFakeInput(ClientPtr client) {
  if (!RequestAtLeast<xXTestFakeInputReq>(client)) return BadLength;
  const uint32_t count = FakeEventCount(client);
  if (count == 0) return BadLength;
  xEvent* events = FakeEvents(client);
  UpdateCurrentTime();

  // Input-device events (types from 64) belong to the input extension,
  // which is not here: no device can take them.
  const int type = events[0].u.u.type & 0177;
  if (type >= EXTENSION_EVENT_BASE) {
    client->errorValue = events[0].u.u.type;
    return BadValue;
  }
  if (count != 1) return BadLength;
  if (type < KeyPress || type > MotionNotify) {
    client->errorValue = events[0].u.u.type;
    return BadValue;
  }

  if (events[0].u.keyButtonPointer.time) return DelayFakeInput(client, events, count);
  // The devices see the type without the sent-event bit.
  events[0].u.u.type = static_cast<uint8_t>(type);

  DeviceIntPtr device = nullptr;
  switch (type) {
    case KeyPress:
    case KeyRelease: {
      device = LookupKeyboardDevice();
      if (!device || !device->key) return BadImplementation;
      const KeySymsRec& keys = device->key->curKeySyms;
      if (events[0].u.u.detail < keys.minKeyCode || events[0].u.u.detail > keys.maxKeyCode) {
        client->errorValue = events[0].u.u.detail;
        return BadValue;
      }
      break;
    }
    case ButtonPress:
    case ButtonRelease:
      device = LookupPointerDevice();
      if (!device || !device->button) return BadImplementation;
      if (events[0].u.u.detail == 0 || events[0].u.u.detail > device->button->numButtons) {
        client->errorValue = events[0].u.u.detail;
        return BadValue;
      }
      break;
    case MotionNotify: {
      device = LookupPointerDevice();
      if (!device) return BadImplementation;
      int error = Success;
      if (!FakeMotion(client, &events[0], &error)) return error;
      break;
    }
  }

  if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_OFF, ScreenSaverReset);
  events[0].u.keyButtonPointer.time = currentTime.milliseconds;
  // The device's processing may re-enter the client's output; the request
  // buffer stays as it is until the request ends.
  device->processInputProc(events, device, static_cast<int>(count));
  return client->closeException;
}

int ProcXTestGrabControl(ClientPtr client) {
  auto* stuff = RequestExact<xXTestGrabControlReq>(client);
  if (!stuff) return BadLength;
  if (stuff->impervious > 1) {
    client->errorValue = stuff->impervious;
    return BadValue;
  }
  if (stuff->impervious)
    MakeClientGrabImpervious(client);
  else
    MakeClientGrabPervious(client);
  return client->closeException;
}

constexpr RequestRow xtestRequests[] = {
    {X_XTestGetVersion, ProcXTestGetVersion, ExactRequest<xXTestGetVersionReq>("2b s"),
     ReplyLayout<xXTestGetVersionReply>("2s 5l")},
    {X_XTestCompareCursor, ProcXTestCompareCursor, ExactRequest<xXTestCompareCursorReq>("2l"),
     ReplyLayout<xXTestCompareCursorReply>("24b")},
    {X_XTestFakeInput, ProcXTestFakeInput, FakeInputSwap(), NoReply},
    {X_XTestGrabControl, ProcXTestGrabControl, ExactRequest<xXTestGrabControlReq>("4b"), NoReply},
};

void XTestResetProc(ExtensionRecord*) {}

}  // namespace

void XTestExtensionInit() { AddExtension(XTestExtensionName, 0, 0, xtestRequests, XTestResetProc); }
