// The window-manager extension: a window manager running as an X client
// draws native frame decorations, asks for their geometry and hit tests,
// freezes screen updates, sets window levels and transient-for relations,
// publishes the window menu, and hears the user's window commands,
// activation changes and pasteboard requests as events.
#pragma once

#include <string>
#include <vector>

#include "dix/client.h"
#include "proto/xproto.h"

struct WindowRecord;
struct xp_box;

// Event types (added to the extension's first event), selection masks and
// the kinds of an activation change.
enum : int {
  AppleWMControllerNotify = 0,
  AppleWMActivationNotify = 1,
  AppleWMPasteboardNotify = 2,
};
enum : unsigned {
  AppleWMControllerNotifyMask = 1,
  AppleWMActivationNotifyMask = 2,
  AppleWMPasteboardNotifyMask = 4,
};
enum : int { AppleWMIsActive = 0, AppleWMIsInactive = 1 };
// Errors (added to the extension's first error).
enum : int { AppleWMClientNotLocal = 0, AppleWMOperationNotSupported = 1 };

// The window-manager services of the display back end. Each answers Success
// or an X error code; SetDockProxy and AttachTransient may be missing.
struct AppleWMProcs {
  int (*DisableUpdate)();
  int (*EnableUpdate)();
  int (*SetWindowLevel)(WindowRecord* window, int level);
  // Library calls: non-zero on failure.
  int (*FrameGetRect)(int kind, int frameClass, const xp_box* outer, const xp_box* inner, xp_box* result);
  int (*FrameHitTest)(int frameClass, int x, int y, const xp_box* outer, const xp_box* inner, int* result);
  int (*FrameDraw)(WindowRecord* window, int frameClass, unsigned attributes, const xp_box* outer,
                   const xp_box* inner, unsigned titleLength, const uint8_t* title);
  int (*SetDockProxy)(uint32_t high, uint32_t low);
  int (*AttachTransient)(WindowRecord* child, WindowRecord* parent);
};

// Registers the extension for this generation with the back end's
// services; without its resource types or registration it is not there.
void AppleWMExtensionInit(const AppleWMProcs* procs);
// The window library back end's set-up of the extension.
void xprAppleWMInit();

// Sends an event to every client selecting a bit of mask.
void AppleWMSendEvent(int type, unsigned mask, int kind, int argument);
// The union of every client's selection (any thread).
unsigned AppleWMSelectedEvents();
// Publishes where the screen of that root lies on the desktop.
void AppleWMSetScreenOrigin(WindowRecord* root);

// Whether a client runs on this machine: the window-manager and direct
// rendering extensions serve others only their version query. Tests that
// need a remote client (the server has no network transport) replace it.
extern bool (*quartzClientIsLocal)(ClientPtr client);
// Tests watch every event asked for through this (null: nobody watches).
extern void (*appleWMEventWatcher)(int type, unsigned mask, int kind, int argument);

// What the window-manager and direct-rendering extensions share: their
// version reply and their one event (a kind, the time and a 32-bit
// argument: a window command's, a surface id).
struct xQuartzQueryVersionReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t majorVersion, minorVersion;
  uint32_t patchVersion;
  uint8_t pad[16];
};
inline constexpr const char* kQuartzVersionReplyLayout = "2s l 16b";
int SendQuartzVersion(ClientPtr client, int major, int minor);
void WriteQuartzNotifyEvent(ClientPtr client, int type, int kind, uint32_t argument);
void SQuartzNotifyEvent(xEvent* from, xEvent* to);

// One item of the window menu: its title and its shortcut key (0 none).
struct WindowMenuItem {
  std::string title;
  uint8_t shortcut;
};
// The items of a set-window-menu request's data: at most count of them,
// each a shortcut byte and a NUL-terminated title; a title cut off by the
// end of the data ends there.
std::vector<WindowMenuItem> ParseWindowMenu(const uint8_t* data, size_t size, unsigned count);
// Hands the window menu to the main thread (MainMsgWindowList: per item the
// shortcut byte, then the title and its NUL).
void QuartzSetWindowMenu(const std::vector<WindowMenuItem>& items);
