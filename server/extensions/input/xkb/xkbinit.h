// A keyboard's XKB state from its creation to its close: the built-in
// default keymap, the control procedure XKB installs, the rules names
// published on the root window, and the keymap-file library's hooks into
// the server's allocator and atoms.
#pragma once

#include "extensions/input/xkb/xkbdevice.h"

struct XkbRulesNames {
  const char* model;
  const char* layout;
  const char* variant;
  const char* options;
};

void XkbInitDevice(DeviceIntPtr keyboard);
// Returns whether software auto-repeat is on.
bool XkbFinishDeviceInit(DeviceIntPtr keyboard);
void XkbFreeInfo(XkbDeviceInfo* info);
const char* GetXkbBaseDirectory();
const char* XkbGetRulesDflts(XkbRulesNames* defaults);
void XkbSetRulesDflts(const char* rulesFile, const char* model, const char* layout, const char* variant,
                      const char* options);
void XkbSetRulesUsed(const XkbRulesNames* names);
// A work procedure: true when done.
bool XkbWriteRulesProp(ClientPtr client, void* closure);
char* _XkbDupString(const char* string);
XkbAtom XkbInternAtom(void* display, const char* name, bool onlyIfExists);
