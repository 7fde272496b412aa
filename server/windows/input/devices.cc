// Input devices: creation, the two lists, start-up and close-down, and the
// class and feedback initialisers.
#include "windows/input/devices.h"

#include <algorithm>
#include <cstring>

#include "dix/dixutils.h"
#include "os/os.h"
#include "windows/events/focus.h"
#include "windows/input/xkbhooks.h"

InputInfo inputInfo;

IntegerCtrl defaultIntegerControl = {1000, 0, 100, 0, 0};
BellCtrl defaultBellControl = {50, 400, 100, 0};
LedCtrl defaultLedControl = {0, 0xffffffff, 0};

namespace {

void NoopInput(xEvent*, DeviceIntPtr, int) {}

// Allocates a zeroed record; null when memory ran out.
template <typename T>
T* NewRecord(long extra = 0) {
  return static_cast<T*>(Xcalloc(static_cast<long>(sizeof(T)) + extra));
}

// The id of a new feedback: 0 for the first, one more than the head's.
template <typename F>
uint8_t NextFeedbackId(F* head) {
  return head ? static_cast<uint8_t>(head->ctrl.id + 1) : 0;
}

bool OnList(DeviceIntPtr list, DeviceIntPtr device) {
  for (DeviceIntPtr d = list; d; d = d->next)
    if (d == device) return true;
  return false;
}

// Unlinks the device from a list; false when it was not on it.
bool Unlink(DeviceIntPtr* list, DeviceIntPtr device) {
  for (DeviceIntPtr* prev = list; *prev; prev = &(*prev)->next)
    if (*prev == device) {
      *prev = device->next;
      device->next = nullptr;
      return true;
    }
  return false;
}

template <typename F>
void FreeFeedbackList(F* head) {
  while (head) {
    F* next = head->next;
    Xfree(head);
    head = next;
  }
}

void FreeKeyClass(KeyClassPtr key) {
  if (!key) return;
  Xfree(key->curKeySyms.map);
  Xfree(key->modifierKeyMap);
  Xfree(key);
}

void CloseDevice(DeviceIntPtr device) {
  if (device->inited) device->deviceProc(device, DEVICE_CLOSE);
  // XKB's records hang from the classes and feedbacks freed below.
  if (xkbDeviceHooks) xkbDeviceHooks->closeDevice(device);
  Xfree(device->name);
  FreeKeyClass(device->key);
  Xfree(device->valuator);  // axes and values share its block
  if (device->button) Xfree(device->button->xkb_acts);
  Xfree(device->button);
  if (device->focus) {
    Xfree(device->focus->trace);
    Xfree(device->focus);
  }
  Xfree(device->proximity);
  FreeFeedbackList(device->kbdfeed);
  FreeFeedbackList(device->ptrfeed);
  FreeFeedbackList(device->intfeed);
  for (StringFeedbackPtr s = device->stringfeed; s;) {
    StringFeedbackPtr next = s->next;
    Xfree(s->ctrl.symbols_supported);
    Xfree(s->ctrl.symbols_displayed);
    Xfree(s);
    s = next;
  }
  FreeFeedbackList(device->bell);
  FreeFeedbackList(device->leds);
  Xfree(device->sync.event);
  Xfree(device);
}

}  // namespace

bool RebuildModifierKeyMap(KeyClassPtr key) {
  int counts[MAX_MODIFIERS] = {};
  int widest = 0;
  for (int code = 8; code < 256; code++)
    for (int m = 0; m < MAX_MODIFIERS; m++)
      if (key->modifierMap[code] & (1 << m)) widest = std::max(widest, ++counts[m]);
  KeyCode* map = nullptr;
  if (widest > 0) {
    map = static_cast<KeyCode*>(Xcalloc(MAX_MODIFIERS * widest));
    if (!map) return false;
    int filled[MAX_MODIFIERS] = {};
    for (int code = 8; code < 256; code++)
      for (int m = 0; m < MAX_MODIFIERS; m++)
        if (key->modifierMap[code] & (1 << m)) map[m * widest + filled[m]++] = static_cast<KeyCode>(code);
  }
  Xfree(key->modifierKeyMap);
  key->modifierKeyMap = map;
  key->maxKeysPerModifier = static_cast<uint8_t>(widest);
  return true;
}

DeviceIntPtr AddInputDevice(DeviceProc deviceProc, bool autoStart) {
  if (inputInfo.numDevices >= MAX_DEVICES) return nullptr;
  auto* device = NewRecord<DeviceIntRec>();
  if (!device) return nullptr;
  device->id = static_cast<uint8_t>(inputInfo.numDevices++);
  device->processInputProc = NoopInput;
  device->realInputProc = NoopInput;
  // A frozen device's events wait in the queue of frozen events.
  device->enqueueInputProc = EnqueueEvent;
  device->deviceProc = deviceProc;
  device->startup = autoStart;
  device->grabTime = currentTime;
  device->next = inputInfo.off_devices;
  inputInfo.off_devices = device;
  return device;
}

void RegisterKeyboardDevice(DeviceIntPtr device) {
  inputInfo.keyboard = device;
  const ProcessInputProc process = xkbDeviceHooks ? xkbDeviceHooks->processKeyboardEvent : CoreProcessKeyboardEvent;
  device->processInputProc = process;
  device->realInputProc = process;
  device->ActivateGrab = ActivateKeyboardGrab;
  device->DeactivateGrab = DeactivateKeyboardGrab;
  if (!device->name) device->name = Xstrdup("keyboard");
}

void RegisterPointerDevice(DeviceIntPtr device) {
  inputInfo.pointer = device;
  const ProcessInputProc process = xkbDeviceHooks ? xkbDeviceHooks->processPointerEvent : CoreProcessPointerEvent;
  device->processInputProc = process;
  device->realInputProc = process;
  device->ActivateGrab = ActivatePointerGrab;
  device->DeactivateGrab = DeactivatePointerGrab;
  if (!device->name) device->name = Xstrdup("pointer");
}

bool EnableDevice(DeviceIntPtr device) {
  if (!device->inited || !OnList(inputInfo.off_devices, device)) return false;
  if (device->deviceProc(device, DEVICE_ON) != Success) return false;
  Unlink(&inputInfo.off_devices, device);
  device->next = inputInfo.devices;
  inputInfo.devices = device;
  return true;
}

bool DisableDevice(DeviceIntPtr device) {
  if (!Unlink(&inputInfo.devices, device)) return false;
  device->deviceProc(device, DEVICE_OFF);
  device->next = inputInfo.off_devices;
  inputInfo.off_devices = device;
  return true;
}

int InitAndStartDevices() {
  for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next) d->inited = d->deviceProc(d, DEVICE_INIT) == Success;
  // EnableDevice moves devices off the list being walked: take the next first.
  for (DeviceIntPtr d = inputInfo.off_devices, next; d; d = next) {
    next = d->next;
    if (d->inited && d->startup) EnableDevice(d);
  }
  if (!inputInfo.keyboard || !OnList(inputInfo.devices, inputInfo.keyboard)) {
    ErrorF("No core keyboard\n");
    return BadImplementation;
  }
  if (!inputInfo.pointer || !OnList(inputInfo.devices, inputInfo.pointer)) {
    ErrorF("No core pointer\n");
    return BadImplementation;
  }
  return Success;
}

void CloseDownDevices() {
  for (DeviceIntPtr* list : {&inputInfo.devices, &inputInfo.off_devices}) {
    for (DeviceIntPtr d = *list, next; d; d = next) {
      next = d->next;
      CloseDevice(d);
    }
    *list = nullptr;
  }
  inputInfo.keyboard = nullptr;
  inputInfo.pointer = nullptr;
  inputInfo.numDevices = 0;
  // The next generation's extension start-up installs them again, if XKB
  // still runs.
  SetXkbDeviceHooks(nullptr);
}

int RemoveDevice(DeviceIntPtr device) {
  if (!Unlink(&inputInfo.devices, device) && !Unlink(&inputInfo.off_devices, device)) {
    ErrorF("Internal Error! Attempt to remove a non-existent device\n");
    return BadImplementation;
  }
  if (inputInfo.keyboard == device) inputInfo.keyboard = nullptr;
  if (inputInfo.pointer == device) inputInfo.pointer = nullptr;
  CloseDevice(device);
  inputInfo.numDevices--;
  return Success;
}

DeviceIntPtr LookupKeyboardDevice() { return inputInfo.keyboard; }
DeviceIntPtr LookupPointerDevice() { return inputInfo.pointer; }

DeviceIntPtr LookupDevice(int id) {
  for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
    for (DeviceIntPtr d = list; d; d = d->next)
      if (d->id == id) return d;
  return nullptr;
}

int NumMotionEvents() {
  DeviceIntPtr pointer = inputInfo.pointer;
  return pointer && pointer->valuator ? pointer->valuator->numMotionEvents : 0;
}

void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode) {
  DeviceIntPtr keyboard = inputInfo.keyboard;
  if (!keyboard || !keyboard->key) {
    // Callers keep the answer without looking: the widest range stands in.
    *minCode = 8;
    *maxCode = 255;
    return;
  }
  *minCode = keyboard->key->curKeySyms.minKeyCode;
  *maxCode = keyboard->key->curKeySyms.maxKeyCode;
}

bool SetKeySymsMap(KeySymsPtr dst, KeySymsPtr src) {
  if (src->minKeyCode < dst->minKeyCode || src->maxKeyCode > dst->maxKeyCode) return false;
  const int rows = src->maxKeyCode - src->minKeyCode + 1;
  if (src->mapWidth <= 0) return true;
  if (src->mapWidth < dst->mapWidth) {
    for (int r = 0; r < rows; r++) {
      KeySym* out = dst->map + (src->minKeyCode - dst->minKeyCode + r) * dst->mapWidth;
      const KeySym* in = src->map + r * src->mapWidth;
      for (int c = 0; c < dst->mapWidth; c++) out[c] = c < src->mapWidth ? in[c] : NoSymbol;
    }
    return true;
  }
  if (src->mapWidth > dst->mapWidth) {
    const int dstRows = dst->maxKeyCode - dst->minKeyCode + 1;
    auto* map = static_cast<KeySym*>(Xcalloc(static_cast<long>(dstRows) * src->mapWidth * sizeof(KeySym)));
    if (!map) return false;
    if (dst->map)
      for (int r = 0; r < dstRows; r++)
        std::memcpy(map + r * src->mapWidth, dst->map + r * dst->mapWidth, dst->mapWidth * sizeof(KeySym));
    Xfree(dst->map);
    dst->map = map;
    dst->mapWidth = src->mapWidth;
  }
  std::memcpy(dst->map + (src->minKeyCode - dst->minKeyCode) * dst->mapWidth, src->map,
              static_cast<size_t>(rows) * dst->mapWidth * sizeof(KeySym));
  return true;
}

bool InitKeyClassDeviceStruct(DeviceIntPtr device, KeySymsPtr keySyms, const uint8_t* modifiers) {
  auto* key = NewRecord<KeyClassRec>();
  if (!key) return false;
  key->curKeySyms = KeySymsRec{nullptr, keySyms->minKeyCode, keySyms->maxKeyCode, 0};
  if (modifiers) std::memcpy(key->modifierMap, modifiers, sizeof key->modifierMap);
  if (!SetKeySymsMap(&key->curKeySyms, keySyms) || !RebuildModifierKeyMap(key)) {
    FreeKeyClass(key);
    return false;
  }
  device->key = key;
  if (xkbDeviceHooks) xkbDeviceHooks->initDevice(device);
  return true;
}

bool InitButtonClassDeviceStruct(DeviceIntPtr device, int numButtons, const uint8_t* map) {
  auto* button = NewRecord<ButtonClassRec>();
  if (!button) return false;
  button->numButtons = static_cast<uint8_t>(numButtons);
  for (int i = 1; i <= numButtons && i < 256; i++) button->map[i] = map[i];
  device->button = button;
  return true;
}

bool InitValuatorClassDeviceStruct(DeviceIntPtr device, int numAxes, GetMotionProcPtr motionProc, int numMotionEvents,
                                   int mode) {
  const long axesBytes = static_cast<long>(numAxes) * sizeof(AxisInfo);
  auto* valuator = NewRecord<ValuatorClassRec>(axesBytes + static_cast<long>(numAxes) * sizeof(int));
  if (!valuator) return false;
  valuator->GetMotionProc = motionProc;
  valuator->numMotionEvents = numMotionEvents;
  valuator->numAxes = static_cast<uint16_t>(numAxes);
  valuator->mode = static_cast<uint8_t>(mode);
  valuator->axes = reinterpret_cast<AxisInfoPtr>(valuator + 1);
  valuator->axisVal = reinterpret_cast<int*>(reinterpret_cast<char*>(valuator->axes) + axesBytes);
  device->valuator = valuator;
  return true;
}

void InitValuatorAxisStruct(DeviceIntPtr device, int axnum, int minval, int maxval, int resolution, int min_res,
                            int max_res) {
  ValuatorClassPtr v = device->valuator;
  if (!v || axnum < 0 || axnum >= v->numAxes) return;
  v->axes[axnum] = AxisInfo{resolution, min_res, max_res, minval, maxval};
}

bool InitFocusClassDeviceStruct(DeviceIntPtr device) {
  auto* focus = NewRecord<FocusClassRec>();
  if (!focus) return false;
  focus->win = PointerRootWin;
  focus->revert = 0;  // None
  focus->time = currentTime;
  device->focus = focus;
  return true;
}

bool InitKbdFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, KbdCtrlProcPtr controlProc) {
  auto* feed = NewRecord<KbdFeedbackRec>();
  if (!feed) return false;
  feed->BellProc = bellProc;
  feed->CtrlProc = controlProc;
  defaultKeyboardControl.autoRepeat = true;
  feed->ctrl = defaultKeyboardControl;
  feed->ctrl.id = NextFeedbackId(device->kbdfeed);
  feed->next = device->kbdfeed;
  device->kbdfeed = feed;
  // XKB may put its own control procedure in front of the device's.
  if (xkbDeviceHooks) xkbDeviceHooks->finishDeviceInit(device);
  if (feed->CtrlProc) feed->CtrlProc(device, &feed->ctrl);
  return true;
}

bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr device, PtrCtrlProcPtr controlProc) {
  auto* feed = NewRecord<PtrFeedbackRec>();
  if (!feed) return false;
  feed->CtrlProc = controlProc;
  feed->ctrl = defaultPointerControl;
  feed->ctrl.id = NextFeedbackId(device->ptrfeed);
  feed->next = device->ptrfeed;
  device->ptrfeed = feed;
  if (controlProc) controlProc(device, &feed->ctrl);
  return true;
}

bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr device, IntegerCtrlProcPtr controlProc) {
  auto* feed = NewRecord<IntegerFeedbackRec>();
  if (!feed) return false;
  feed->CtrlProc = controlProc;
  feed->ctrl = defaultIntegerControl;
  feed->ctrl.id = NextFeedbackId(device->intfeed);
  feed->next = device->intfeed;
  device->intfeed = feed;
  if (controlProc) controlProc(device, &feed->ctrl);
  return true;
}

bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr device, StringCtrlProcPtr controlProc, int maxSymbols,
                                         int numSymbolsSupported, const KeySym* symbols) {
  if (maxSymbols < 0 || numSymbolsSupported < 0) return false;
  auto* feed = NewRecord<StringFeedbackRec>();
  if (!feed) return false;
  feed->ctrl.symbols_supported = static_cast<KeySym*>(Xcalloc(static_cast<long>(numSymbolsSupported) * sizeof(KeySym)));
  feed->ctrl.symbols_displayed = static_cast<KeySym*>(Xcalloc(static_cast<long>(maxSymbols) * sizeof(KeySym)));
  if ((numSymbolsSupported && !feed->ctrl.symbols_supported) || (maxSymbols && !feed->ctrl.symbols_displayed)) {
    Xfree(feed->ctrl.symbols_supported);
    Xfree(feed->ctrl.symbols_displayed);
    Xfree(feed);
    return false;
  }
  if (numSymbolsSupported) std::memcpy(feed->ctrl.symbols_supported, symbols, numSymbolsSupported * sizeof(KeySym));
  feed->CtrlProc = controlProc;
  feed->ctrl.max_symbols = maxSymbols;
  feed->ctrl.num_symbols_supported = numSymbolsSupported;
  feed->ctrl.num_symbols_displayed = 0;
  feed->ctrl.id = NextFeedbackId(device->stringfeed);
  feed->next = device->stringfeed;
  device->stringfeed = feed;
  if (controlProc) controlProc(device, &feed->ctrl);
  return true;
}

bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, BellCtrlProcPtr controlProc) {
  auto* feed = NewRecord<BellFeedbackRec>();
  if (!feed) return false;
  feed->BellProc = bellProc;
  feed->CtrlProc = controlProc;
  feed->ctrl = defaultBellControl;
  feed->ctrl.id = NextFeedbackId(device->bell);
  feed->next = device->bell;
  device->bell = feed;
  if (controlProc) controlProc(device, &feed->ctrl);
  return true;
}

bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr device, LedCtrlProcPtr controlProc) {
  auto* feed = NewRecord<LedFeedbackRec>();
  if (!feed) return false;
  feed->CtrlProc = controlProc;
  feed->ctrl = defaultLedControl;
  feed->ctrl.id = NextFeedbackId(device->leds);
  feed->next = device->leds;
  device->leds = feed;
  if (controlProc) controlProc(device, &feed->ctrl);
  return true;
}

bool InitPointerDeviceStruct(DeviceIntPtr device, const uint8_t* map, int numButtons, GetMotionProcPtr motionProc,
                             PtrCtrlProcPtr controlProc, int numMotionEvents) {
  return InitButtonClassDeviceStruct(device, numButtons, map) &&
         InitValuatorClassDeviceStruct(device, 2, motionProc, numMotionEvents, Relative) &&
         InitPtrFeedbackClassDeviceStruct(device, controlProc);
}

bool InitKeyboardDeviceStruct(DeviceIntPtr device, KeySymsPtr keySyms, const uint8_t* modifiers, BellProcPtr bellProc,
                              KbdCtrlProcPtr controlProc) {
  return InitKeyClassDeviceStruct(device, keySyms, modifiers) && InitFocusClassDeviceStruct(device) &&
         InitKbdFeedbackClassDeviceStruct(device, bellProc, controlProc);
}
