// The display back end's command-line options (its group of the command
// line, asked first) and usage text, and its entry in the extension start-up
// list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The preferences panel changes these on the main thread while the X server
// thread reads them: atomic.
extern std::atomic<int> darwinFakeButtons;        // emulate buttons 2 and 3 with modifier-clicks
extern std::atomic<uint32_t> darwinFakeMouse2Mask;  // modifiers that make a button-1 press button 2
extern std::atomic<uint32_t> darwinFakeMouse3Mask;  // ... button 3
extern int darwinSwapAltMeta;
extern int darwinSyncKeymap;
extern int darwinDesiredWidth, darwinDesiredHeight;  // "-size": the in-memory display's size
// "-headless-screens": the in-memory screens, "WxH+X+Y" each, separated by
// commas, or a preset name ("dual": two 1024x768 side by side); null for one.
extern const char* darwinHeadlessScreens;
extern int darwinDesiredDepth;    // "-depth": 0 (8 bits), 1 (15), 2 (24); -1 not chosen
extern int darwinDesiredRefresh;  // "-refresh": stored only
extern int darwinFramebufferBpp;   // "-fbbpp": 24 or 32 for a depth-24 display; 0 its own (32)

// The number of arguments the back end takes at argv[i] (0: not its own).
int ddxProcessArgument(int argc, char* argv[], int i);
// The back end's part of the usage text.
void ddxUseMsg();
// The release banner of "-version" and "-showconfig".
void DarwinPrintBanner();
// The documents named by "-open PATH" (any number of times), in order: the
// application opens them as it finishes launching, as when the desktop
// opens it by them, and then does not open an untitled one. A relative
// path counts from the working folder.
std::vector<std::string> DarwinLaunchDocuments(int argc, char* const argv[]);
// Modifier names ("shift,option" ...) to the platform's modifier mask.
uint32_t DarwinParseModifierList(const char* text);
