// The request loop's shared flags.
#pragma once

#include <csignal>

// Bits of dispatchException.
enum : int {
  DE_RESET = 1,
  DE_TERMINATE = 2,
  DE_PRIORITYCHANGE = 4,
};

// Set from signal handlers, read by the request loop.
extern volatile sig_atomic_t dispatchException;
extern volatile sig_atomic_t isItTimeToYield;

// The input check: device events are pending while the two ints differ
// (SetInputCheck points them at the back end's event ring).
extern volatile int* checkForInput[2];
inline bool InputCheckPending() { return *checkForInput[0] != *checkForInput[1]; }
