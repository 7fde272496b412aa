#include "windows/devices.h"

void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode) {
  *minCode = 8;
  *maxCode = 255;
}

int NumMotionEvents() { return 0; }

int InitAndStartDevices() { return Success; }

void CloseDownDevices() {}
