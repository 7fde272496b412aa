// A record of calls, for the back end's stand-ins: a procedure that
// arrives later records its calls here (those the event ring's tests and
// the display mode's tests look for) until the real procedure takes its
// name. Every procedure of the back end has arrived; tests' own stand-ins
// of display-mode slots still record here.
#pragma once

#include <string>
#include <vector>

// Adds a call to the record, for a test's own stand-in of a display-mode
// slot, so that its calls are seen in order with the others.
void QuartzRecordStandInCall(std::string call);

// The calls made so far, one line each ("xf86SetRootClip(0, 1)"), oldest
// first; taking them empties the record.
std::vector<std::string> QuartzTakeStandInCalls();
