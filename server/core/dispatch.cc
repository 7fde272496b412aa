#include "core/dispatch.h"

volatile sig_atomic_t dispatchException;
volatile sig_atomic_t isItTimeToYield;
