// Stand-in bodies until this module is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "extensions/input/xkb/xkbinit.h"

void XkbInitDevice(DeviceIntPtr keyboard) {  }
bool XkbFinishDeviceInit(DeviceIntPtr keyboard) { return false; }
void XkbFreeInfo(XkbDeviceInfo* info) {  }
const char* GetXkbBaseDirectory() { return nullptr; }
const char* XkbGetRulesDflts(XkbRulesNames* defaults) { return nullptr; }
void XkbSetRulesDflts(const char* rulesFile, const char* model, const char* layout, const char* variant, const char* options) {  }
void XkbSetRulesUsed(const XkbRulesNames* names) {  }
bool XkbWriteRulesProp(ClientPtr client, void* closure) { return false; }
char* _XkbDupString(const char* string) { return nullptr; }
XkbAtom XkbInternAtom(void* display, const char* name, bool onlyIfExists) { return 0; }
