// The request loop's flags, which signal handlers and the OS layer set.
// They stand alone so that programs with only the OS layer link without the
// request loop.
#include "core/dispatch.h"

volatile sig_atomic_t dispatchException;
volatile sig_atomic_t isItTimeToYield;

const volatile int* checkForInput[2] = {nullptr, nullptr};

uint32_t maxBigRequestSize = 4194303;
