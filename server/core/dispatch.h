// The request loop's shared flags and the input check.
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

// The input check: device events are pending while the two pointed-to ints
// differ. The back end points them at the head and tail of its event ring,
// which other threads advance without a lock; a stale read only delays the
// processing of input by one step. Null pointers mean "never pending".
extern const volatile int* checkForInput[2];

inline void SetInputCheck(const volatile int* c0, const volatile int* c1) {
  checkForInput[0] = c0;
  checkForInput[1] = c1;
}

inline bool InputCheckPending() {
  const volatile int* c0 = checkForInput[0];
  const volatile int* c1 = checkForInput[1];
  return c0 && c1 && *c0 != *c1;
}
