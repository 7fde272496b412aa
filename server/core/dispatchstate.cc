// State of the request loop that other modules read and set: the flags of
// the signal handlers and the OS layer, the server grab, the selection table
// and the callback lists. It stands alone so that programs with only some
// layers (the connection layer's tests) link without the request loop.
#include "core/dispatch.h"

volatile sig_atomic_t dispatchException;
volatile sig_atomic_t isItTimeToYield;

const volatile int* checkForInput[2] = {nullptr, nullptr};

uint32_t maxBigRequestSize = 4194303;

int grabState = GrabNone;
ClientPtr grabClient;
uint32_t grabWaiters[MAXCLIENTS / 32];

SelectionRecord* CurrentSelections;
int NumCurrentSelections;

CallbackListPtr ClientStateCallback;
CallbackListPtr EventCallback;
CallbackListPtr DeviceEventCallback;
CallbackListPtr SelectionCallback;
