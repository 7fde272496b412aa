// X Input's event side: selections of extension devices on windows.
#include "extensions/input/xi/xievents.h"

void XIEventsInit() {}
void XIEventsReset() {}
