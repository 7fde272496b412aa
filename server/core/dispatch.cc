#include "core/dispatch.h"

volatile sig_atomic_t dispatchException;
volatile sig_atomic_t isItTimeToYield;

namespace {
volatile int noInputPending[2];
}  // namespace
volatile int* checkForInput[2] = {&noInputPending[0], &noInputPending[1]};
