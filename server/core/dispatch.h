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
