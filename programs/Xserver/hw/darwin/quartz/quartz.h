// The display mode: the table of procedures through which the back end's
// hooks reach the code that shows screens (the window library's back end,
// quartz/xpr), the mode chosen on the command line, and the glue the hooks
// call. Every caller skips an empty slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "dix/screen.h"
#include "rootless/rootless.h"
#include "windows/tree/window.h"

struct QuartzModeProcsRec {
  void (*DisplayInit)() = nullptr;
  bool (*AddScreen)(int index, ScreenPtr screen) = nullptr;
  bool (*SetupScreen)(int index, ScreenPtr screen) = nullptr;
  void (*InitInput)(int argc, char** argv) = nullptr;
  bool (*InitCursor)(ScreenPtr screen) = nullptr;
  void (*CursorUpdate)() = nullptr;
  void (*SuspendScreen)(ScreenPtr screen) = nullptr;
  void (*ResumeScreen)(ScreenPtr screen, int x, int y) = nullptr;
  void (*CaptureScreens)() = nullptr;
  void (*ReleaseScreens)() = nullptr;
  void (*ScreenChanged)() = nullptr;
  void (*AddPseudoramiXScreens)(int* x, int* y, int* width, int* height) = nullptr;
  void (*UpdateScreen)(ScreenPtr screen) = nullptr;
  bool (*IsX11Window)(void* nativeWindow, int windowNumber) = nullptr;
  void (*HideWindows)(bool hide) = nullptr;
  RootlessFrameID (*FrameForWindow)(WindowPtr window, bool create) = nullptr;
  WindowPtr (*TopLevelParent)(WindowPtr window) = nullptr;
  bool (*CreateSurface)(ScreenPtr screen, uint32_t drawable, uint32_t clientId, uint32_t* surfaceId,
                        unsigned key[2], void (*notify)(void* data, void* notifyData), void* notifyData) = nullptr;
  bool (*DestroySurface)(ScreenPtr screen, uint32_t drawable, void (*notify)(void* data, void* notifyData),
                         void* notifyData) = nullptr;
};

// The selected table (null until a display mode was bound) and the GL bundle
// name the mode chose.
extern QuartzModeProcsRec* quartzProcs;
extern const char* quartzOpenGLBundle;

// 1 rootless, 0 full screen, -1 not chosen.
extern int quartzRootless;
// Set by "-nostartx": the application starts no clients of its own.
extern int quartzStartClients;
// The heap-framebuffer screen, for tests: no window library, no frames; the
// root window is an ordinary readable screen ("-headless").
extern int quartzHeadless;
// Height of the platform's menu bar, which the main display's screen leaves
// out.
extern int aquaMenuBarHeight;
// Key equivalents of the application's menus take precedence over X (a
// preference; the main thread's event translation reads it while the panel
// or the X server thread sets it: atomic).
extern std::atomic<int> quartzEnableKeyEquivalents;
// GLX through the platform's GL (the display mode's GL bundle) rather than
// the software one; set from the preferences on the X server thread.
extern int quartzUseAGL;
// 1: one X screen per display; 0: one X screen over all displays
// (PseudoramiX).
extern int noPseudoramiXExtension;

// The display mode's screen private slot (allocated every generation).
extern int quartzScreenIndex;

// The glue the hooks call.
void DarwinModeInitOutput(int argc, char** argv);
bool DarwinModeAddScreen(int index, ScreenPtr screen);
bool DarwinModeSetupScreen(int index, ScreenPtr screen);
void DarwinModeGiveUp();
// Re-reads the displays after a configuration change: with one X screen
// over all displays, the screen takes their new union. The root's clients
// get a ConfigureNotify unless the caller tells them itself.
void QuartzUpdateScreens(bool notifyRoot = true);
// The display mode's input glue, from InitInput: tells the main thread that
// the server has started (MainMsgServerStarted), then the mode's own.
void DarwinModeInitInput(int argc, char** argv);
