// XKEYBOARD's command-line options: the settings they make (read by XKB's
// start-up, its keymap loading and AccessX), the parser of XKB's group of
// the command line and its part of the usage text.
#pragma once

#include <cstdint>

extern char* XkbBaseDirectory;  // "-xkbdir"; null: the built-in directory
extern char* XkbInitialMap;     // "-xkbmap": keymap loaded at start-up
extern char* XkbDB;             // "-xkbdb": stored only
extern bool XkbAutoLoad;        // cleared by "-noloadxkb"
extern bool XkbWantAccessX;     // "+accessx" / "-accessx"
extern uint16_t XkbDfltAccessXTimeout;      // seconds
extern uint32_t XkbDfltAccessXTimeoutMask;
extern uint32_t XkbDfltAccessXFeedback;
extern uint16_t XkbDfltAccessXOptions;
extern uint32_t XkbDfltRepeatDelay;     // ms, "-ar1"
extern uint32_t XkbDfltRepeatInterval;  // ms, "-ar2"

// The number of words used by the XKB option at argv[i]; 0 when argv[i] is
// not an XKB option; -1 when it is malformed.
int XkbProcessArguments(int argc, char* argv[], int i);
// XKB's part of the usage text.
void XkbUseMsg();
