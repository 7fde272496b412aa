#include "programs/Xserver/hw/darwin/darwinEvents.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "dix/dispatch.h"
#include "dix/screen.h"
#include "mi/mipointer.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "dix/dixutils.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/quartzPasteboard.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/dri.h"
#include "programs/Xserver/hw/darwin/quartz/quartzVidMode.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "windows/input/devices.h"
#include "windows/saver/screensaver.h"
#include "windows/input/sprite.h"

int darwinEventReadFD = -1;
int darwinEventWriteFD = -1;
int darwinScrollThreshold = 6;
int quartzServerVisible = 1;

namespace {

struct DarwinEventRecord {
  xEvent event;
  ScreenPtr screen;
};

// The ring. Head is written only by the server thread, tail only by
// producers (serialised among themselves by producerLock, which the server
// thread takes only to empty the ring at set-up, never while draining); each
// reads the other's index with acquire and publishes its own with release,
// so an entry is complete before it is seen.
struct DarwinEventQueue {
  alignas(64) int head;
  alignas(64) int tail;
  uint32_t lastEventTime;
  DarwinEventRecord events[DARWIN_EVENT_RING];
  DeviceIntPtr keyboard;
  DeviceIntPtr pointer;
  ScreenPtr enqueueScreen;
  ScreenPtr dequeueScreen;
};
DarwinEventQueue darwinEventQueue;
std::mutex producerLock;
// Events a full ring dropped: counted by producers, reported by the server
// thread (producers never log: the log is the server thread's).
std::atomic<unsigned> eventsDropped;
unsigned droppedReported;

int LoadIndex(int& index) { return std::atomic_ref<int>(index).load(std::memory_order_acquire); }
void StoreIndex(int& index, int value) { std::atomic_ref<int>(index).store(value, std::memory_order_release); }
// The enqueue screen is set by the server thread and read by producers.
ScreenPtr EnqueueScreen() {
  return std::atomic_ref<ScreenPtr>(darwinEventQueue.enqueueScreen).load(std::memory_order_acquire);
}
void SetEnqueueScreen(ScreenPtr screen) {
  std::atomic_ref<ScreenPtr>(darwinEventQueue.enqueueScreen).store(screen, std::memory_order_release);
}

// State of the consumer.
uint32_t oldFlags;
int fakeButton;           // 0, 2 or 3
uint32_t fakeButtonMask;  // the modifiers that made it
int16_t lastScrollDirection;
int scrollRemainder;
unsigned lastSeed;

void ToKeyboard(xEvent* event) {
  DeviceIntPtr keyboard = darwinEventQueue.keyboard;
  keyboard->processInputProc(event, keyboard, 1);
}

void ToPointer(xEvent* event) {
  DeviceIntPtr pointer = darwinEventQueue.pointer;
  pointer->processInputProc(event, pointer, 1);
}

int32_t Argument(const xEvent* event, int n) {
  int32_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(event) + 8 + 4 * n, 4);
  return value;
}

void DarwinCheckKeyboardSeed() {
  if (!darwinSyncKeymap) return;
  const unsigned seed = DarwinModeSystemKeymapSeed();
  if (seed != lastSeed) {
    lastSeed = seed;
    DarwinKeyboardReload(darwinEventQueue.keyboard);
  }
}

void DarwinPressModifierMask(xEvent* event, uint32_t mask) {
  const int key = DarwinModifierNXMaskToNXKey(mask);
  if (key < 0) return;
  const int keycode = DarwinModifierNXKeyToNXKeycode(key, 0);
  if (keycode == 0) return;
  event->u.u.detail = static_cast<uint8_t>(keycode + MIN_KEYCODE);
  ToKeyboard(event);
}

void DarwinUpdateModifiers(xEvent* event, int type, uint32_t flags) {
  if (flags & NX_ALPHASHIFTMASK) {
    event->u.u.type = KeyPress;
    DarwinPressModifierMask(event, NX_ALPHASHIFTMASK);
    event->u.u.type = KeyRelease;
    DarwinPressModifierMask(event, NX_ALPHASHIFTMASK);
  }
  event->u.u.type = static_cast<uint8_t>(type);
  constexpr uint32_t sideMasks[] = {NX_DEVICELCTLKEYMASK,  NX_DEVICERCTLKEYMASK,  NX_DEVICELSHIFTKEYMASK,
                                    NX_DEVICERSHIFTKEYMASK, NX_DEVICELCMDKEYMASK,  NX_DEVICERCMDKEYMASK,
                                    NX_DEVICELALTKEYMASK,  NX_DEVICERALTKEYMASK,  NX_SECONDARYFNMASK};
  for (uint32_t mask : sideMasks)
    if (flags & mask) DarwinPressModifierMask(event, mask);
}

void DarwinSimulateMouseClick(xEvent* event, int button, uint32_t modifierMask) {
  DarwinUpdateModifiers(event, KeyRelease, modifierMask);
  event->u.u.type = ButtonPress;
  event->u.u.detail = static_cast<uint8_t>(button);
  ToPointer(event);
}

void PressAndRelease(xEvent* event, int button) {
  event->u.u.detail = static_cast<uint8_t>(button);
  event->u.u.type = ButtonPress;
  ToPointer(event);
  event->u.u.type = ButtonRelease;
  ToPointer(event);
}

void Scroll(xEvent* event, int amount) {
  if (amount == 0) return;
  const int threshold = static_cast<int16_t>(darwinScrollThreshold);
  // A non-positive threshold would never end the clicks: one click a step.
  const int step = threshold > 0 ? threshold : 1;
  int button;
  if (amount > 0) {
    button = 4;
    if (lastScrollDirection != 1) scrollRemainder = step - 1;
    lastScrollDirection = 1;
  } else {
    button = 5;
    amount = -amount;
    if (lastScrollDirection != -1) scrollRemainder = step - 1;
    lastScrollDirection = -1;
  }
  amount += scrollRemainder;
  for (; amount >= step; amount -= step) PressAndRelease(event, button);
  scrollRemainder = amount;
}

void Buttons(xEvent* event) {
  const int changed = Argument(event, 1);
  const int pressed = Argument(event, 2);
  for (int bit = 1; bit <= 4; bit++) {
    if (!(changed & (1 << bit))) continue;
    event->u.u.detail = static_cast<uint8_t>(bit == 1 ? 3 : bit == 2 ? 2 : bit + 1);
    event->u.u.type = (pressed & (1 << bit)) ? ButtonPress : ButtonRelease;
    ToPointer(event);
  }
}

template <typename Procedure>
void ForEachScreen(Procedure procedure) {
  for (int i = 0; i < screenInfo.numScreens; i++) procedure(screenInfo.screens[i]);
}

// The back end's own events that reach no device.
void DarwinModeProcessEvent(xEvent* event) {
  const auto& kbp = event->u.keyButtonPointer;
  switch (event->u.u.type) {
    case AppEventShow:
      if (!quartzServerVisible) {
        quartzServerVisible = 1;
        if (quartzProcs && quartzProcs->ResumeScreen)
          ForEachScreen([&](ScreenPtr screen) { quartzProcs->ResumeScreen(screen, kbp.rootX, kbp.rootY); });
      }
      AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask, AppleWMIsActive, 0);
      break;
    case AppEventHide:
      AppleWMSendEvent(AppleWMActivationNotify, AppleWMActivationNotifyMask, AppleWMIsInactive, 0);
      if (quartzServerVisible && quartzProcs && quartzProcs->SuspendScreen) ForEachScreen(quartzProcs->SuspendScreen);
      quartzServerVisible = 0;
      QuartzMessageMainThread(MainMsgReleaseScreens, nullptr, 0);
      ForEachScreen([](ScreenPtr screen) { VidModeSetActive(screen, false); });
      break;
    case AppEventRootClip:
      if (quartzServerVisible) {
        const bool enable = (Argument(event, 1) & 0xff) != 0;
        ForEachScreen([enable](ScreenPtr screen) { xf86SetRootClip(screen, enable); });
      }
      break;
    case AppEventQuit:
      GiveUp(0);
      break;
    case AppEventReadPasteboard:
      QuartzReadPasteboard();
      break;
    case AppEventWritePasteboard:
      QuartzWritePasteboard();
      break;
    case AppEventWindowCommand:
      AppleWMSendEvent(AppleWMControllerNotify, AppleWMControllerNotifyMask, Argument(event, 1), Argument(event, 2));
      break;
    case AppEventPasteboardCommand:
      AppleWMSendEvent(AppleWMPasteboardNotify, AppleWMPasteboardNotifyMask, Argument(event, 1), Argument(event, 2));
      break;
    case AppEventDisplaysChanged:
      QuartzUpdateScreens();
      if (screenInfo.numScreens > 0) xf86SetRootClip(screenInfo.screens[0], true);
      break;
    case AppEventFrameState:
    case AppEventFrameMoved:
      break;
    case AppEventGammaReset:
      ForEachScreen(VidModeReset);
      break;
    case AppEventGammaOn:
      ForEachScreen([](ScreenPtr screen) { VidModeSetActive(screen, true); });
      break;
    case AppEventGammaOff:
      ForEachScreen([](ScreenPtr screen) { VidModeSetActive(screen, false); });
      break;
    case AppEventHideWindows:
      xprHideWindowsNow(Argument(event, 1) != 0);
      break;
    case AppEventSurfaceNotify:
      DRISurfaceNotifyNow(static_cast<uint32_t>(Argument(event, 1)),
                          Argument(event, 2) ? DRISurfaceDestroyed : DRISurfaceChanged);
      break;
    default:
      ErrorF("Unknown application defined event type %d.\n", event->u.u.type);
  }
}

void ProcessOne(xEvent* event) {
  auto& kbp = event->u.keyButtonPointer;
  switch (event->u.u.type) {
    case KeyPress:
      if (oldFlags == 0) DarwinCheckKeyboardSeed();
      [[fallthrough]];
    case KeyRelease: {
      const int code = DarwinMacKeycodeToXKeycode(event->u.u.detail);
      if (code < 0) {
        ErrorF("ProcessInputEvents key press/release got bad X keycode %d for Mac keycode %d\n", code,
               event->u.u.detail);
        return;
      }
      event->u.u.detail = static_cast<uint8_t>(code + MIN_KEYCODE);
      ToKeyboard(event);
      return;
    }
    case ButtonPress:
      miPointerAbsoluteCursor(kbp.rootX, kbp.rootY, kbp.time);
      if (darwinFakeButtons && event->u.u.detail == 1) {
        for (auto [button, mask] : {std::pair{2, darwinFakeMouse2Mask.load()}, std::pair{3, darwinFakeMouse3Mask.load()}})
          if ((oldFlags & mask) == mask) {
            DarwinSimulateMouseClick(event, button, mask);
            fakeButton = button;
            fakeButtonMask = mask;
            return;
          }
      }
      ToPointer(event);
      return;
    case ButtonRelease:
      miPointerAbsoluteCursor(kbp.rootX, kbp.rootY, kbp.time);
      if (darwinFakeButtons && event->u.u.detail == 1 && fakeButton) {
        event->u.u.detail = static_cast<uint8_t>(fakeButton);
        ToPointer(event);
        fakeButton = 0;
        DarwinUpdateModifiers(event, KeyPress, fakeButtonMask & oldFlags);
        fakeButtonMask = 0;
        return;
      }
      ToPointer(event);
      return;
    case MotionNotify:
      miPointerAbsoluteCursor(kbp.rootX, kbp.rootY, kbp.time);
      return;
    case AppEventModifiers: {
      if (oldFlags == 0) DarwinCheckKeyboardSeed();
      const uint32_t newFlags = static_cast<uint32_t>(Argument(event, 1)) & ~0x180u;
      DarwinUpdateModifiers(event, KeyRelease, oldFlags & ~newFlags);
      DarwinUpdateModifiers(event, KeyPress, newFlags & ~oldFlags);
      oldFlags = newFlags;
      return;
    }
    case AppEventButtons:
      Buttons(event);
      return;
    case AppEventScroll:
      Scroll(event, Argument(event, 1));
      return;
    case AppEventRestoreRandR:
      QuartzRestoreRandRSize();
      return;
    default:
      DarwinModeProcessEvent(event);
  }
}

void DrainWakeupPipe() {
  if (darwinEventReadFD < 0) return;
  char drain[32];
  while (read(darwinEventReadFD, drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
  }
}

// The wake-up byte of an event that was processed before its byte arrived
// would keep select returning with nothing to process: drain it whenever
// the pipe is readable, whether or not the ring holds events.
void WakeupPipeBlock(void*, void*, void*) {}
void WakeupPipeWakeup(void*, int result, void* readmask) {
  if (result > 0 && FdSetHas(*static_cast<FdSet*>(readmask), darwinEventReadFD)) DrainWakeupPipe();
}

}  // namespace

bool DarwinCreateWakeupPipe() {
  if (darwinEventReadFD >= 0) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Both ends non-blocking: the server thread drains without stalling, and
  // a producer finding the pipe full goes on (the server has a wake-up
  // pending already) instead of blocking the application's thread.
  for (int fd : fds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  darwinEventReadFD = fds[0];
  std::atomic_ref<int>(darwinEventWriteFD).store(fds[1], std::memory_order_release);
  return true;
}

bool DarwinEQInit(DeviceIntRec* keyboard, DeviceIntRec* pointer) {
  ScreenPtr first = screenInfo.numScreens > 0 ? screenInfo.screens[0] : nullptr;
  {
    // The only time the server thread takes the producers' lock: emptying
    // the ring must not cross a post in progress.
    std::lock_guard<std::mutex> lock(producerLock);
    // A quit posted while the server reset (the application waits for the
    // server to end) outlives the old generation's input.
    bool quitPending = false;
    for (int i = LoadIndex(darwinEventQueue.head); i != darwinEventQueue.tail; i = i + 1 == DARWIN_EVENT_RING ? 0 : i + 1)
      quitPending = quitPending || darwinEventQueue.events[i].event.u.u.type == AppEventQuit;
    StoreIndex(darwinEventQueue.head, 0);
    StoreIndex(darwinEventQueue.tail, 0);
    darwinEventQueue.lastEventTime = GetTimeInMillis();
    SetEnqueueScreen(first);
    if (quitPending) {
      DarwinEventRecord& entry = darwinEventQueue.events[0];
      entry = {};
      entry.event.u.u.type = AppEventQuit;
      entry.event.u.keyButtonPointer.time = darwinEventQueue.lastEventTime;
      entry.screen = first;
      StoreIndex(darwinEventQueue.tail, 1);
    }
  }
  darwinEventQueue.keyboard = keyboard;
  darwinEventQueue.pointer = pointer;
  darwinEventQueue.dequeueScreen = first;
  oldFlags = 0;
  fakeButton = 0;
  fakeButtonMask = 0;
  SetInputCheck(&darwinEventQueue.head, &darwinEventQueue.tail);
  if (darwinEventReadFD >= 0) RegisterBlockAndWakeupHandlers(WakeupPipeBlock, WakeupPipeWakeup, nullptr);
  return true;
}

void DarwinEQEnqueue(const xEvent* event) {
  {
    std::lock_guard<std::mutex> lock(producerLock);
    const int tail = darwinEventQueue.tail;
    const int next = tail + 1 == DARWIN_EVENT_RING ? 0 : tail + 1;
    if (next == LoadIndex(darwinEventQueue.head)) {
      eventsDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    DarwinEventRecord& entry = darwinEventQueue.events[tail];
    entry.event = *event;
    // A time a little earlier than the last one is taken as the last one,
    // so that device times never run backwards by less than ten seconds.
    uint32_t& time = entry.event.u.keyButtonPointer.time;
    if (time < darwinEventQueue.lastEventTime && darwinEventQueue.lastEventTime - time <= 9999)
      time = darwinEventQueue.lastEventTime;
    darwinEventQueue.lastEventTime = time;
    entry.screen = EnqueueScreen();
    StoreIndex(darwinEventQueue.tail, next);
  }
  const int wakeup = std::atomic_ref<int>(darwinEventWriteFD).load(std::memory_order_acquire);
  if (wakeup >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(wakeup, &byte, 1);
  }
}

void QuartzMessageServerThread(int type, int argc, ...) {
  xEvent event{};
  event.u.u.type = static_cast<uint8_t>(type);
  auto* bytes = reinterpret_cast<uint8_t*>(&event);
  const int32_t type32 = type;
  std::memcpy(bytes + 8, &type32, 4);
  if (argc >= 1 && argc <= 4) {
    va_list args;
    va_start(args, argc);
    for (int i = 0; i < argc; i++) {
      const int32_t value = va_arg(args, int);
      std::memcpy(bytes + 12 + 4 * i, &value, 4);
    }
    va_end(args);
  }
  DarwinEQEnqueue(&event);
}

unsigned DarwinEQDroppedEvents() { return eventsDropped.load(std::memory_order_relaxed); }

void ProcessInputEvents() {
  DrainWakeupPipe();
  const unsigned dropped = DarwinEQDroppedEvents();
  if (dropped != droppedReported) {
    const unsigned count = dropped - droppedReported;
    ErrorF("Event ring full: dropped %u event%s.\n", count, count == 1 ? "" : "s");
    droppedReported = dropped;
  }
  while (true) {
    const int head = darwinEventQueue.head;
    if (head == LoadIndex(darwinEventQueue.tail)) break;
    if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_OFF, ScreenSaverReset);
    DarwinEventRecord& entry = darwinEventQueue.events[head];
    xEvent event = entry.event;
    ScreenPtr screen = entry.screen;
    const int next = head + 1 == DARWIN_EVENT_RING ? 0 : head + 1;
    // Global coordinates become the current screen's.
    auto& kbp = event.u.keyButtonPointer;
    DixScreenOrigin origin;
    if (ScreenPtr current = miPointerCurrentScreen()) origin = dixScreenOrigins[current->myNum];
    kbp.rootX = static_cast<int16_t>(kbp.rootX - origin.x - darwinMainScreenX);
    kbp.rootY = static_cast<int16_t>(kbp.rootY - origin.y - darwinMainScreenY);
    StoreIndex(darwinEventQueue.head, next);
    if (screen != darwinEventQueue.dequeueScreen) {
      darwinEventQueue.dequeueScreen = screen;
      if (screen) NewCurrentScreen(screen, kbp.rootX, kbp.rootY);
      continue;
    }
    // Without devices (a failed start) there is nothing to hand events to.
    if (!darwinEventQueue.keyboard || !darwinEventQueue.pointer) continue;
    ProcessOne(&event);
  }
  miPointerUpdate();
}

void DarwinEQPointerPost(xEvent* event) { ToPointer(event); }

void DarwinEQSwitchScreen(ScreenRecord* screen, bool fromDIX) {
  SetEnqueueScreen(screen);
  if (fromDIX) darwinEventQueue.dequeueScreen = screen;
}
