// RANDR: the screen sizes, refresh rates and rotations a screen offers, and
// the switch among them. A display back end that can change its screen's
// configuration calls RRScreenInit on the screen and stores its two hooks in
// the record; the extension is registered only when some screen did.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "dix/client.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "proto/misc.h"
#include "proto/randrproto.h"

struct RRRateRecord {
  int rate;  // Hz
  bool offered;
  bool previouslyOffered;  // before the last refresh
};

struct RRSizeRecord {
  int id;  // among the sizes offered at the last refresh; meaningful only while offered
  int16_t width, height, mmWidth, mmHeight;
  std::vector<RRRateRecord> rates;
  int ratesInUse;
  bool offered;
  bool previouslyOffered;
};

// The back end's hooks. GetInfo runs with every size and rate marked not
// offered: it stores the supported rotations, registers every size and rate
// it offers and sets the configuration in force; false when it cannot list
// them. SetConfig is called only with a validated configuration; on success
// the screen (its pixel and millimetre sizes, its root window) is in it.
using RRGetInfoProc = bool (*)(ScreenPtr screen, Rotation* rotations);
using RRSetConfigProc = bool (*)(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size);

struct RRScreenRecord {
  RRSetConfigProc rrSetConfig = nullptr;
  RRGetInfoProc rrGetInfo = nullptr;
  TimeStamp lastSetTime{};     // of the last change a client made
  TimeStamp lastConfigTime{};  // of the last change in what is offered
  Wrap<CloseScreenProcPtr> CloseScreen{};
  Rotation rotations = RR_Rotate_0;
  // Sizes only accumulate. A deque never moves its entries when it grows, so
  // a size the back end holds stays valid across later registrations.
  std::deque<RRSizeRecord> sizes;
  int sizesInUse = 0;
  Rotation rotation = RR_Rotate_0;
  int size = -1;  // index into sizes; -1 none
  int rate = 0;
};

// ---- For the display back end --------------------------------------------------------
bool RRScreenInit(ScreenPtr screen);
// The screen's record; null when the screen has none.
RRScreenRecord* RRGetScreen(ScreenPtr screen);
// A size (an existing one with the same four values, marked offered, or a
// new one); null without a record or on allocation failure.
RRSizeRecord* RRRegisterSize(ScreenPtr screen, int16_t width, int16_t height, int16_t mmWidth, int16_t mmHeight);
bool RRRegisterRate(ScreenPtr screen, RRSizeRecord* size, int rate);
void RRSetCurrentConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size);
// Puts the screen into a configuration (refreshing and validating first);
// an X error code.
int RRSetScreenConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size);

// Number of screens with a record.
extern int RRNScreens;

// ---- Within the extension -------------------------------------------------------------
extern int RREventBase;
// Refreshes what the screen offers from the back end; false when the back
// end cannot list it.
bool RRGetInfo(ScreenPtr screen);
// Sends the screen-change event to every client that selected it on any
// window of the screen (one window when `only` is given).
void RRTellChanged(ScreenPtr screen, WindowPtr only = nullptr);
// Success or the X error of a rotation the screen cannot take.
int RRCheckRotation(const RRScreenRecord* record, Rotation rotation);
// A rate of 0 (any) or one offered for the size.
bool RRRateOffered(const RRSizeRecord* size, int rate);
// Applies a validated configuration: the back end's hook, the events, the
// connection block and the pointer's limits. False when the hook failed.
bool RRChangeConfig(ScreenPtr screen, Rotation rotation, int rate, RRSizeRecord* size);
// The list of selections on a window (the extension's resources); null when
// the extension is not registered or the window has none.
struct RREventRecord {
  RREventRecord* next;
  ClientPtr client;
  WindowPtr window;
  uint16_t mask;
  XID clientResource;  // the record's own resource, owned by its client
};
RREventRecord* RRWindowSelections(WindowPtr window);
