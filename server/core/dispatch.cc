#include "core/dispatch.h"

volatile sig_atomic_t dispatchException;
volatile sig_atomic_t isItTimeToYield;

const volatile int* checkForInput[2] = {nullptr, nullptr};
