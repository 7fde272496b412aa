#include "extensions/input/xkb/xkbrequests.h"

uint8_t XkbErrorBase = 0;
uint8_t XkbKeyboardErrorCode = 0;
uint32_t xkbDebugFlags = 0;
uint32_t xkbDebugCtrls = 0;

DeviceIntPtr XkbRequestDevice(ClientPtr client, int spec, XkbDeviceLookup lookup, int* status) {
  int detail = 0;
  DeviceIntPtr device = lookup(spec, &detail);
  if (device) return device;
  client->errorValue = XkbErrorValue(static_cast<unsigned>(detail), static_cast<uint32_t>(spec));
  *status = XkbKeyboardErrorCode;
  return nullptr;
}

int XkbRequestError(ClientPtr client, int code, unsigned detail, uint32_t quantity) {
  client->errorValue = XkbErrorValue(detail, quantity);
  return code;
}
