// The window-manager extension's requests, replies and events as bytes.
// The window manager runs beside the server and in its byte order (the
// extension serves other clients only its version query), so every field
// is in the host's order. Each request is a whole request: the major
// opcode, the minor opcode, the length in 4-byte units, the fields and the
// padding to a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quartzwm {

inline constexpr char kAppleWMName[] = "Apple-WM";

enum AppleWMMinor : uint8_t {
  kQueryVersion = 0,
  kFrameGetRect = 1,
  kFrameHitTest = 2,
  kFrameDraw = 3,
  kDisableUpdate = 4,
  kReenableUpdate = 5,
  kSelectInput = 6,
  kSetWindowMenuCheck = 7,
  kSetFrontProcess = 8,
  kSetWindowLevel = 9,
  kSetCanQuit = 10,
  kSetWindowMenu = 11,
  kSendPSN = 12,
  kAttachTransient = 13,
};

// Selection masks and event types (offsets from the extension's first event).
enum : uint32_t { kControllerNotifyMask = 1, kActivationNotifyMask = 2, kPasteboardNotifyMask = 4 };
enum : int { kControllerNotify = 0, kActivationNotify = 1, kPasteboardNotify = 2 };
enum : int { kActivated = 0, kDeactivated = 1 };

// What the user asks of the window manager through the application's menus
// and Dock.
enum ControllerKind : int {
  kMinimizeWindow = 0,
  kZoomWindow = 1,
  kCloseWindow = 2,
  kBringAllToFront = 3,
  kHideAll = 5,
  kShowAll = 6,
  kWindowMenuItem = 9,
  kWindowMenuChanged = 10,
  kNextWindow = 11,
  kPreviousWindow = 12,
};

// The window library's frame decorations: the one frame class used, the
// attribute of the key window's frame, the rectangle kinds and hit results.
enum : int { kFrameClassDocument = 0 };
enum : unsigned { kFrameActive = 0x1 };
enum : int { kFrameRectTitleBar = 1, kFrameRectTracking = 2, kFrameRectGrowBox = 3 };
enum FrameHit : int {
  kHitNone = 0,
  kHitTitleBar = 1,
  kHitClose = 2,
  kHitMinimize = 3,
  kHitZoom = 4,
  kHitGrowBox = 5,
  kHitContent = 6,
};

// Window levels, lowest first.
enum : uint32_t { kLevelNormal = 0, kLevelFloating = 1, kLevelTornOff = 2, kLevelDock = 3, kLevelDesktop = 4 };

struct WireRect {
  int16_t x = 0, y = 0;
  uint16_t width = 0, height = 0;
  bool operator==(const WireRect&) const = default;
};

struct MenuItem {
  std::string title;
  uint8_t shortcut = 0;  // 0: none; otherwise the number the item's key shows
  bool operator==(const MenuItem&) const = default;
};

using Bytes = std::vector<uint8_t>;

Bytes QueryVersionRequest(uint8_t major);
Bytes FrameGetRectRequest(uint8_t major, int frameClass, int kind, WireRect inner, WireRect outer);
Bytes FrameHitTestRequest(uint8_t major, int frameClass, int x, int y, WireRect inner, WireRect outer);
Bytes FrameDrawRequest(uint8_t major, uint32_t screen, uint32_t window, int frameClass, unsigned attributes,
                       WireRect inner, WireRect outer, const std::string& title);
Bytes DisableUpdateRequest(uint8_t major, uint32_t screen);
Bytes ReenableUpdateRequest(uint8_t major, uint32_t screen);
Bytes SelectInputRequest(uint8_t major, uint32_t mask);
Bytes SetWindowMenuCheckRequest(uint8_t major, uint32_t index);
Bytes SetFrontProcessRequest(uint8_t major);
Bytes SetWindowLevelRequest(uint8_t major, uint32_t window, uint32_t level);
Bytes SetCanQuitRequest(uint8_t major, bool canQuit);
Bytes SetWindowMenuRequest(uint8_t major, const std::vector<MenuItem>& items);
Bytes AttachTransientRequest(uint8_t major, uint32_t child, uint32_t parent);

// Replies (32 bytes): the version, a frame rectangle, a hit result.
struct Version {
  int major = 0, minor = 0, patch = 0;
};
bool ParseVersionReply(const uint8_t* reply, size_t size, Version* version);
bool ParseFrameRectReply(const uint8_t* reply, size_t size, WireRect* rect);
bool ParseHitTestReply(const uint8_t* reply, size_t size, int* hit);

// An event of the extension (32 bytes), given its first event code.
struct Notify {
  int type = -1;  // kControllerNotify, kActivationNotify, kPasteboardNotify; -1 not ours
  int kind = 0;
  uint32_t time = 0;
  uint32_t argument = 0;
};
Notify ParseNotify(const uint8_t* event, uint8_t firstEvent);

}  // namespace quartzwm
