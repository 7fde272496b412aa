// X Input: feedback controls. Not built yet: each handler answers BadImplementation.
#include "extensions/input/xi/xi.h"

int ProcXGetFeedbackControl(ClientPtr) { return BadImplementation; }
int ProcXChangeFeedbackControl(ClientPtr) { return BadImplementation; }

// The tail is left as it came until the handler is built.
int SProcXChangeFeedbackControlTail(ClientPtr) { return Success; }
