#include "programs/Xserver/hw/darwin/quartz/quartzPasteboard.h"

// Not connected to the pasteboard yet.
void QuartzReadPasteboard() {}

void QuartzWritePasteboard() {}
