// The calls of a test's own stand-ins for the back end's display-mode slots
// and hooks, recorded in the order they are made so that a test can compare
// what the back end asked for with what it expects.
//
//   quartzProcs->SuspendScreen = [](ScreenPtr s) { QuartzRecordStandInCall("SuspendScreen(0)"); };
//   ...
//   EXPECT_EQ(QuartzTakeStandInCalls(), (std::vector<std::string>{"SuspendScreen(0)"}));
#pragma once

#include <string>
#include <vector>

// Adds a call to the record (from any thread).
void QuartzRecordStandInCall(std::string call);

// The calls made so far, one line each ("SuspendScreen(0)"), oldest first;
// taking them empties the record.
std::vector<std::string> QuartzTakeStandInCalls();
