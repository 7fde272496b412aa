#include "extensions/input/xkb/xkbrequests.h"

#include <cstring>

#include "extensions/input/xkb/xkbevents.h"
#include "os/output.h"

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

DeviceIntPtr XkbAwareRequestDevice(ClientPtr client, int spec, XkbDeviceLookup lookup, int* status) {
  if (!XkbClientIsAware(client)) {
    *status = BadAccess;
    return nullptr;
  }
  return XkbRequestDevice(client, spec, lookup, status);
}

void XkbWriteSharedReply(ClientPtr client, void* reply, const ReplySwap& layout, const void* data, size_t bytes) {
  // Every reply starts with the same 8 bytes: type, a data byte (here the
  // device), sequence number, length.
  auto* head = static_cast<uint8_t*>(reply);
  const uint16_t sequence = static_cast<uint16_t>(client->sequence);
  const uint32_t length = static_cast<uint32_t>(bytes / 4);
  head[0] = X_Reply;
  std::memcpy(head + 2, &sequence, sizeof sequence);
  std::memcpy(head + 4, &length, sizeof length);
  if (client->swapped) SwapReplyInPlace(static_cast<uint8_t*>(reply), layout.fields.size, layout);
  WriteToClient(client, layout.fields.size, reply);
  if (bytes) WriteToClient(client, static_cast<int>(bytes), data);
}
