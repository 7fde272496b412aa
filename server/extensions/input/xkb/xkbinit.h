// A keyboard's XKB state from its creation to its close: the built-in
// default keymap, the control procedure XKB installs, the rules names
// published on the root window, and the keymap-file library's hooks into
// the server's allocator and atoms.
#pragma once

#include <cstddef>

#include "extensions/input/xkb/xkbdevice.h"

struct XkbRulesNames {
  const char* model;
  const char* layout;
  const char* variant;
  const char* options;
};

// Called by the device layer (through the hooks XkbInstallDeviceHooks
// gives it) when a keyboard's key class is made, and by
// XkbApplyMappingChange for a keyboard without XKB state.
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
// The value of "_XKB_RULES_NAMES": the rules file name, then the model,
// layout, variant and options used, each NUL-terminated (empty when none).
// Writes it to out when given; returns its length.
size_t XkbRulesPropValue(char* out);
char* _XkbDupString(const char* string);
XkbAtom XkbInternAtom(void* display, const char* name, bool onlyIfExists);

// Makes the device layer reach XKB: its event procedures for the core
// devices, its set-up and close of keyboards, its answers to the core
// mapping, control and bell requests, its state in core events, and its
// filter of the events written to clients. Called by XKB's start-up every
// generation, before the devices are made.
void XkbInstallDeviceHooks();
