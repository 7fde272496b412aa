// Feedback controls of extension devices: GetFeedbackControl lists the
// state of every feedback, ChangeFeedbackControl changes one.
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xiutil.h"
#include "os/os.h"
#include "os/output.h"
#include "windows/input/devices.h"

namespace {

// The control records that follow ChangeFeedbackControl's fixed part, by
// feedback class.
struct xFeedbackCtlHeader {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
};
struct xKbdFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  uint8_t key;
  uint8_t auto_repeat_mode;
  int8_t click;
  int8_t percent;
  int16_t pitch;
  int16_t duration;
  uint32_t led_mask;
  uint32_t led_values;
};
static_assert(sizeof(xKbdFeedbackCtl) == 20);
struct xPtrFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  uint8_t pad[2];
  int16_t num;
  int16_t denom;
  int16_t thresh;
};
static_assert(sizeof(xPtrFeedbackCtl) == 12);
struct xIntegerFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  int32_t int_to_display;
};
static_assert(sizeof(xIntegerFeedbackCtl) == 8);
// Followed by num_keysyms key symbols.
struct xStringFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  uint8_t pad[2];
  uint16_t num_keysyms;
};
static_assert(sizeof(xStringFeedbackCtl) == 8);
struct xBellFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  int8_t percent;
  uint8_t pad[3];
  int16_t pitch;
  int16_t duration;
};
static_assert(sizeof(xBellFeedbackCtl) == 12);
struct xLedFeedbackCtl {
  uint8_t c_class;
  uint8_t id;
  uint16_t length;
  uint32_t led_mask;
  uint32_t led_values;
};
static_assert(sizeof(xLedFeedbackCtl) == 12);

// Value-mask bits of a keyboard, pointer or bell feedback change.
enum : uint32_t {
  DvKeyClickPercent = 0x1,
  DvPercent = 0x2,
  DvPitch = 0x4,
  DvDuration = 0x8,
  DvLed = 0x10,
  DvLedMode = 0x20,
  DvKey = 0x40,
  DvAutoRepeatMode = 0x80,
};
enum : uint32_t { DvAccelNum = 0x1, DvAccelDenom = 0x2, DvThreshold = 0x4 };
enum : uint8_t { AutoRepeatModeOff = 0, AutoRepeatModeOn = 1, AutoRepeatModeDefault = 2 };

// ---- GetFeedbackControl -------------------------------------------------------------------

// Bytes of each state record (a string feedback adds its symbols).
constexpr int KbdStateSize = 52;
constexpr int PtrStateSize = 12;
constexpr int IntegerStateSize = 16;
constexpr int StringStateSize = 8;
constexpr int BellStateSize = 12;
constexpr int LedStateSize = 12;

template <typename Feedback, typename Each>
void ForEach(Feedback* list, Each&& each) {
  for (Feedback* f = list; f; f = f->next) each(*f);
}

// Walks the device's feedbacks in the reply's order: keyboard, pointer,
// string, integer, LED, bell.
template <typename Visitor>
void VisitFeedbacks(DeviceIntPtr dev, Visitor&& visit) {
  ForEach(dev->kbdfeed, [&](KbdFeedbackRec& f) { visit(f); });
  ForEach(dev->ptrfeed, [&](PtrFeedbackRec& f) { visit(f); });
  ForEach(dev->stringfeed, [&](StringFeedbackRec& f) { visit(f); });
  ForEach(dev->intfeed, [&](IntegerFeedbackRec& f) { visit(f); });
  ForEach(dev->leds, [&](LedFeedbackRec& f) { visit(f); });
  ForEach(dev->bell, [&](BellFeedbackRec& f) { visit(f); });
}

struct StateSizer {
  int count = 0;
  long bytes = 0;
  void operator()(const KbdFeedbackRec&) { Add(KbdStateSize); }
  void operator()(const PtrFeedbackRec&) { Add(PtrStateSize); }
  void operator()(const StringFeedbackRec& f) { Add(StringStateSize + 4L * f.ctrl.num_symbols_supported); }
  void operator()(const IntegerFeedbackRec&) { Add(IntegerStateSize); }
  void operator()(const LedFeedbackRec&) { Add(LedStateSize); }
  void operator()(const BellFeedbackRec&) { Add(BellStateSize); }
  void Add(long n) {
    count++;
    bytes += n;
  }
};

// Writes each state record at the writer's position.
struct StateWriter {
  XIDataWriter& w;
  void Header(int feedbackClass, uint8_t id, int length) {
    w.Put8(static_cast<uint8_t>(feedbackClass));
    w.Put8(id);
    w.Put16(static_cast<uint16_t>(length));
  }
  void operator()(const KbdFeedbackRec& f) {
    Header(KbdFeedbackClass, f.ctrl.id, KbdStateSize);
    w.Put16(static_cast<uint16_t>(f.ctrl.bell_pitch));
    w.Put16(static_cast<uint16_t>(f.ctrl.bell_duration));
    // Both the LED mask and values are the keyboard's current LED state.
    w.Put32(f.ctrl.leds);
    w.Put32(f.ctrl.leds);
    w.Put8(f.ctrl.autoRepeat);
    w.Put8(static_cast<uint8_t>(f.ctrl.click));
    w.Put8(static_cast<uint8_t>(f.ctrl.bell));
    w.Put8(0);
    w.PutBytes(f.ctrl.autoRepeats, 32);
  }
  void operator()(const PtrFeedbackRec& f) {
    Header(PtrFeedbackClass, f.ctrl.id, PtrStateSize);
    w.Put16(0);
    w.Put16(static_cast<uint16_t>(f.ctrl.num));
    w.Put16(static_cast<uint16_t>(f.ctrl.den));
    w.Put16(static_cast<uint16_t>(f.ctrl.threshold));
  }
  void operator()(const StringFeedbackRec& f) {
    const int n = f.ctrl.num_symbols_supported;
    Header(StringFeedbackClass, f.ctrl.id, StringStateSize + 4 * n);
    w.Put16(static_cast<uint16_t>(f.ctrl.max_symbols));
    w.Put16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; i++) w.Put32(f.ctrl.symbols_supported[i]);
  }
  void operator()(const IntegerFeedbackRec& f) {
    Header(IntegerFeedbackClass, f.ctrl.id, IntegerStateSize);
    w.Put32(static_cast<uint32_t>(f.ctrl.resolution));
    w.Put32(static_cast<uint32_t>(f.ctrl.min_value));
    w.Put32(static_cast<uint32_t>(f.ctrl.max_value));
  }
  void operator()(const LedFeedbackRec& f) {
    Header(LedFeedbackClass, f.ctrl.id, LedStateSize);
    w.Put32(f.ctrl.led_mask);
    w.Put32(f.ctrl.led_values);
  }
  void operator()(const BellFeedbackRec& f) {
    Header(BellFeedbackClass, f.ctrl.id, BellStateSize);
    w.Put8(static_cast<uint8_t>(f.ctrl.percent));
    w.Put8(0);
    w.Put8(0);
    w.Put8(0);
    w.Put16(static_cast<uint16_t>(f.ctrl.pitch));
    w.Put16(static_cast<uint16_t>(f.ctrl.duration));
  }
};

// ---- ChangeFeedbackControl ------------------------------------------------------------------

int BadValueOf(ClientPtr client, int value) {
  client->errorValue = static_cast<XID>(value);
  return BadValue;
}

// A percentage of 0 to 100, or -1 for the default; a pitch or duration of 0
// or more, or -1. Each false with the client's error value set.
bool PercentOk(ClientPtr client, int value, int* out, int fallback) {
  if (value == -1) {
    *out = fallback;
    return true;
  }
  if (value < 0 || value > 100) {
    client->errorValue = static_cast<XID>(value);
    return false;
  }
  *out = value;
  return true;
}
bool NonNegativeOk(ClientPtr client, int value, int* out, int fallback) {
  if (value == -1) {
    *out = fallback;
    return true;
  }
  if (value < 0) {
    client->errorValue = static_cast<XID>(value);
    return false;
  }
  *out = value;
  return true;
}

int ChangeKbdFeedback(ClientPtr client, DeviceIntPtr dev, uint32_t mask, KbdFeedbackRec* k, const xKbdFeedbackCtl* f) {
  KeybdCtrl kctrl = k->ctrl;
  if ((mask & DvKeyClickPercent) && !PercentOk(client, f->click, &kctrl.click, defaultKeyboardControl.click))
    return BadValue;
  if ((mask & DvPercent) && !PercentOk(client, f->percent, &kctrl.bell, defaultKeyboardControl.bell)) return BadValue;
  if ((mask & DvPitch) && !NonNegativeOk(client, f->pitch, &kctrl.bell_pitch, defaultKeyboardControl.bell_pitch))
    return BadValue;
  if ((mask & DvDuration) &&
      !NonNegativeOk(client, f->duration, &kctrl.bell_duration, defaultKeyboardControl.bell_duration))
    return BadValue;
  if (mask & DvLed) kctrl.leds = (kctrl.leds & ~f->led_mask) | (f->led_values & f->led_mask);
  int key = -1;
  if (mask & DvKey) {
    if (f->key < 8) return BadValueOf(client, f->key);
    if (!(mask & DvAutoRepeatMode)) return BadMatch;
    key = f->key;
  }
  if (mask & DvAutoRepeatMode) {
    const int mode = f->auto_repeat_mode;
    if (mode > AutoRepeatModeDefault) return BadValueOf(client, mode);
    if (key < 0) {
      kctrl.autoRepeat = mode == AutoRepeatModeDefault ? defaultKeyboardControl.autoRepeat : mode == AutoRepeatModeOn;
    } else {
      const bool on = mode == AutoRepeatModeDefault ? BitIsOn(defaultKeyboardControl.autoRepeats, key)
                                                   : mode == AutoRepeatModeOn;
      if (on)
        SetBit(kctrl.autoRepeats, key);
      else
        ClearBit(kctrl.autoRepeats, key);
    }
  }
  k->ctrl = kctrl;
  if (k->CtrlProc) k->CtrlProc(dev, &k->ctrl);
  return Success;
}

int ChangePtrFeedback(ClientPtr client, DeviceIntPtr dev, uint32_t mask, PtrFeedbackRec* p, const xPtrFeedbackCtl* f) {
  PtrCtrl pctrl = p->ctrl;
  if ((mask & DvAccelNum) && !NonNegativeOk(client, f->num, &pctrl.num, defaultPointerControl.num)) return BadValue;
  if (mask & DvAccelDenom) {
    if (f->denom == -1)
      pctrl.den = defaultPointerControl.den;
    else if (f->denom < 1)
      return BadValueOf(client, f->denom);
    else
      pctrl.den = f->denom;
  }
  if ((mask & DvThreshold) && !NonNegativeOk(client, f->thresh, &pctrl.threshold, defaultPointerControl.threshold))
    return BadValue;
  p->ctrl = pctrl;
  if (p->CtrlProc) p->CtrlProc(dev, &p->ctrl);
  return Success;
}

int ChangeStringFeedback(ClientPtr client, DeviceIntPtr dev, StringFeedbackRec* s, const xStringFeedbackCtl* f) {
  const int n = f->num_keysyms;
  if (n > s->ctrl.max_symbols) return BadValueOf(client, n);
  const auto* syms = reinterpret_cast<const uint8_t*>(f + 1);
  auto symbol = [&](int i) {
    KeySym k;
    std::memcpy(&k, syms + 4 * i, 4);
    return k;
  };
  for (int i = 0; i < n; i++) {
    bool supported = false;
    for (int j = 0; j < s->ctrl.num_symbols_supported && !supported; j++)
      supported = s->ctrl.symbols_supported[j] == symbol(i);
    if (!supported) return BadMatch;
  }
  // The displayed symbols have room for the feedback's maximum.
  if (!s->ctrl.symbols_displayed && n > 0) {
    s->ctrl.symbols_displayed = static_cast<KeySym*>(Xalloc(4L * s->ctrl.max_symbols));
    if (!s->ctrl.symbols_displayed) return BadAlloc;
  }
  for (int i = 0; i < n; i++) s->ctrl.symbols_displayed[i] = symbol(i);
  s->ctrl.num_symbols_displayed = n;
  if (s->CtrlProc) s->CtrlProc(dev, &s->ctrl);
  return Success;
}

int ChangeBellFeedback(ClientPtr client, DeviceIntPtr dev, uint32_t mask, BellFeedbackRec* b,
                       const xBellFeedbackCtl* f) {
  BellCtrl bctrl = b->ctrl;
  if ((mask & DvPercent) && !PercentOk(client, f->percent, &bctrl.percent, defaultKeyboardControl.bell))
    return BadValue;
  if ((mask & DvPitch) && !NonNegativeOk(client, f->pitch, &bctrl.pitch, defaultKeyboardControl.bell_pitch))
    return BadValue;
  if ((mask & DvDuration) &&
      !NonNegativeOk(client, f->duration, &bctrl.duration, defaultKeyboardControl.bell_duration))
    return BadValue;
  b->ctrl = bctrl;
  if (b->CtrlProc) b->CtrlProc(dev, &b->ctrl);
  return Success;
}

void ChangeLedFeedback(DeviceIntPtr dev, uint32_t mask, LedFeedbackRec* l, const xLedFeedbackCtl* f) {
  // Only the LEDs the feedback has.
  LedCtrl lctrl{};
  lctrl.id = l->ctrl.id;
  lctrl.led_mask = f->led_mask & l->ctrl.led_mask;
  lctrl.led_values = f->led_values & l->ctrl.led_mask;
  if (mask & DvLed) {
    if (l->CtrlProc) l->CtrlProc(dev, &lctrl);
    l->ctrl.led_values = (l->ctrl.led_values & ~lctrl.led_mask) | (lctrl.led_values & lctrl.led_mask);
  }
}

template <typename Feedback>
Feedback* FindFeedback(Feedback* list, uint8_t id) {
  for (Feedback* f = list; f; f = f->next)
    if (f->ctrl.id == id) return f;
  return nullptr;
}

// The request length each class's record needs, in 4-byte units.
uint64_t ControlUnits(int feedbackClass, const uint8_t* record, uint64_t tailBytes) {
  switch (feedbackClass) {
    case KbdFeedbackClass:
      return 8;
    case PtrFeedbackClass:
    case LedFeedbackClass:
    case BellFeedbackClass:
      return 6;
    case IntegerFeedbackClass:
      return 5;
    case StringFeedbackClass:
      // A record too short to hold its count is a length error too.
      if (tailBytes < sizeof(xStringFeedbackCtl)) return 5;
      return 5 + uint64_t{reinterpret_cast<const xStringFeedbackCtl*>(record)->num_keysyms};
    default:
      return 0;
  }
}

}  // namespace

int ProcXGetFeedbackControl(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  StateSizer sizer;
  VisitFeedbacks(dev, sizer);
  if (sizer.count == 0) return BadMatch;
  auto* data = static_cast<uint8_t*>(Xcalloc(sizer.bytes));
  if (!data) return BadAlloc;
  XIDataWriter w(data, client->swapped);
  VisitFeedbacks(dev, StateWriter{w});

  xXICountReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = X_GetFeedbackControl;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = static_cast<uint32_t>(sizer.bytes / 4);
  rep.count = static_cast<uint16_t>(sizer.count);
  WriteReplyToClient(client, sizeof(rep), &rep);
  WriteToClient(client, static_cast<int>(sizer.bytes), data);
  Xfree(data);
  return client->closeException;
}

int ProcXChangeFeedbackControl(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeFeedbackControlReq>(client);
  if (!stuff || client->requestLength < 3) return BadLength;
  const uint8_t* record = RequestTail(stuff);
  const uint64_t tail = RequestTailBytes<xChangeFeedbackControlReq>(client);
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  const int feedbackClass = stuff->feedbackid;
  const uint64_t units = ControlUnits(feedbackClass, record, tail);
  if (units == 0) return BadMatch;
  if (client->requestLength != units) return BadLength;
  const uint8_t id = reinterpret_cast<const xFeedbackCtlHeader*>(record)->id;
  const uint32_t mask = stuff->mask;
  switch (feedbackClass) {
    case KbdFeedbackClass:
      if (auto* k = FindFeedback(dev->kbdfeed, id))
        return ChangeKbdFeedback(client, dev, mask, k, reinterpret_cast<const xKbdFeedbackCtl*>(record));
      break;
    case PtrFeedbackClass:
      if (auto* p = FindFeedback(dev->ptrfeed, id))
        return ChangePtrFeedback(client, dev, mask, p, reinterpret_cast<const xPtrFeedbackCtl*>(record));
      break;
    case StringFeedbackClass:
      if (auto* s = FindFeedback(dev->stringfeed, id))
        return ChangeStringFeedback(client, dev, s, reinterpret_cast<const xStringFeedbackCtl*>(record));
      break;
    case IntegerFeedbackClass:
      if (auto* i = FindFeedback(dev->intfeed, id)) {
        i->ctrl.integer_displayed = reinterpret_cast<const xIntegerFeedbackCtl*>(record)->int_to_display;
        if (i->CtrlProc) i->CtrlProc(dev, &i->ctrl);
        return Success;
      }
      break;
    case LedFeedbackClass:
      if (auto* l = FindFeedback(dev->leds, id)) {
        ChangeLedFeedback(dev, mask, l, reinterpret_cast<const xLedFeedbackCtl*>(record));
        return Success;
      }
      break;
    case BellFeedbackClass:
      if (auto* b = FindFeedback(dev->bell, id))
        return ChangeBellFeedback(client, dev, mask, b, reinterpret_cast<const xBellFeedbackCtl*>(record));
      break;
  }
  return BadMatch;
}

// Swaps the control record after the fixed part, as its class says; the
// handler checks the length, so only what lies inside the request is touched.
int SProcXChangeFeedbackControlTail(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeFeedbackControlReq>(client);
  if (!stuff) return Success;
  uint8_t* record = RequestTail(stuff);
  const uint64_t tail = RequestTailBytes<xChangeFeedbackControlReq>(client);
  if (tail < sizeof(xFeedbackCtlHeader)) return Success;
  SwapField16(record + 2);
  auto swapIn = [&](size_t offset, int width) {
    if (offset + width > tail) return;
    if (width == 2)
      SwapField16(record + offset);
    else
      SwapField32(record + offset);
  };
  switch (stuff->feedbackid) {
    case KbdFeedbackClass:
      swapIn(8, 2);
      swapIn(10, 2);
      swapIn(12, 4);
      swapIn(16, 4);
      break;
    case PtrFeedbackClass:
      swapIn(6, 2);
      swapIn(8, 2);
      swapIn(10, 2);
      break;
    case IntegerFeedbackClass:
      swapIn(4, 4);
      break;
    case StringFeedbackClass: {
      swapIn(6, 2);
      for (size_t at = sizeof(xStringFeedbackCtl); at + 4 <= tail; at += 4) swapIn(at, 4);
      break;
    }
    case BellFeedbackClass:
      swapIn(8, 2);
      swapIn(10, 2);
      break;
    case LedFeedbackClass:
      swapIn(4, 4);
      swapIn(8, 4);
      break;
  }
  return Success;
}
