// The display back end's command-line options.
#include "programs/Xserver/hw/darwin/darwinargs.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "os/cmdline.h"
#include "os/os.h"
#include "extensions/extinit.h"
#include "programs/Xserver/hw/darwin/darwinAuthority.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

std::atomic<int> darwinFakeButtons = 0;
std::atomic<uint32_t> darwinFakeMouse2Mask = 0x100000;  // command
std::atomic<uint32_t> darwinFakeMouse3Mask = 0x80000;   // option
int darwinSwapAltMeta = 0;
int darwinSyncKeymap = 0;
int darwinDesiredWidth = 0, darwinDesiredHeight = 0;
const char* darwinHeadlessScreens = nullptr;
int darwinDesiredDepth = -1;
int darwinDesiredRefresh = -1;
int darwinFramebufferBpp = 0;

namespace {

struct ModifierName {
  const char* name;
  uint32_t mask;
};
constexpr ModifierName kModifiers[] = {
    {"shift", 0x20000}, {"control", 0x40000}, {"option", 0x80000}, {"command", 0x100000}, {"fn", 0x800000},
};

bool Is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// The back end sees every argument first, even a display name.
const OptionGroupRegistrar registrar({
    .name = "back end",
    .rank = 0,
    .parse = [](int argc, char* argv[], int i) { return i + ddxProcessArgument(argc, argv, i); },
    .usagePart = {1020, ddxUseMsg},
    .begin = DarwinBeginAuthorityArguments,
});

}  // namespace

uint32_t DarwinParseModifierList(const char* text) {
  if (!text) return 0;
  uint32_t mask = 0;
  const char* p = text;
  for (;;) {
    size_t len = std::strcspn(p, " ,+&|/");
    bool known = false;
    for (const ModifierName& m : kModifiers) {
      if (std::strlen(m.name) == len && strncasecmp(m.name, p, len) == 0) {
        mask |= m.mask;
        known = true;
        break;
      }
    }
    if (!known) ErrorF("fakebuttons: Unknown modifier \"%.*s\"\n", static_cast<int>(len), p);
    if (p[len] == '\0') break;
    p += len + 1;
  }
  return mask;
}

std::vector<std::string> DarwinLaunchDocuments(int argc, char* const argv[]) {
  std::vector<std::string> documents;
  std::string folder;
  for (int i = 1; i + 1 < argc; i++) {
    if (!Is(argv[i], "-open")) continue;
    std::string path = argv[++i];
    if (!path.empty() && path.front() != '/') {
      if (folder.empty()) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) folder = buffer;
      }
      // Left relative when the folder is unknown: the application refuses it.
      if (!folder.empty()) path = folder + "/" + path;
    }
    if (!path.empty()) documents.push_back(std::move(path));
  }
  return documents;
}

void DarwinPrintBanner() {
  ErrorF("\nRelease Date: %s\n", "18 December 2003");
  ErrorF("X Protocol Version %d, Revision %d, %s\n", 11, 0, "Release 6.8.2");
  ErrorF("Build Operating System:%s%s\n", " Mac OS X", " Apple Computer, Inc.");
  utsname name;
  if (uname(&name) >= 0)
    ErrorF("Current Operating System: %s %s %s %s %s\n", name.sysname, name.nodename, name.release, name.version,
           name.machine);
  ErrorF("\tBefore reporting problems, check the support pages of this product\n");
  ErrorF("\tto make sure that you have the latest version.\n");
}

int ddxProcessArgument(int argc, char* argv[], int i) {
  const char* arg = argv[i];
  // Display modes: chosen by the application before the server starts.
  if (Is(arg, "-fullscreen")) {
    ErrorF("Running full screen in parallel with Mac OS X Quartz window server.\n");
    return 1;
  }
  if (Is(arg, "-rootless")) {
    ErrorF("Running rootless inside Mac OS X window server.\n");
    return 1;
  }
  if (Is(arg, "-quartz")) {
    ErrorF("Running in parallel with Mac OS X Quartz window server.\n");
    return 1;
  }
  if (Is(arg, "-nostartx") || std::strncmp(arg, "-psn_", 5) == 0) return 1;
  // The screen held in memory, for tests (DarwinHandleGUI saw it first).
  if (Is(arg, "-headless")) {
    quartzHeadless = 1;
    return 1;
  }

  // The OS layer reads the authority file; the back end notes its name for
  // the product's own clients.
  if (Is(arg, "-auth")) {
    if (i + 1 < argc) DarwinNoteAuthorityFile(argv[i + 1]);
    return 0;
  }

  // Rootless, the Xinerama choice means one X screen over all displays,
  // whose XINERAMA the back end answers; the core still takes the word.
  if (Is(arg, "+xinerama") || Is(arg, "-xinerama")) {
    noPseudoramiXExtension = arg[0] == '-';
    return 0;
  }

  if (Is(arg, "-fakebuttons")) {
    darwinFakeButtons = 1;
    ErrorF("Faking a three button mouse\n");
    return 1;
  }
  if (Is(arg, "-nofakebuttons")) {
    darwinFakeButtons = 0;
    ErrorF("Not faking a three button mouse\n");
    return 1;
  }
  if (Is(arg, "-fakemouse2") || Is(arg, "-fakemouse3")) {
    if (i + 1 >= argc) FatalError("%s must be followed by a modifer list\n", arg);
    const char* list = argv[i + 1];
    uint32_t mask = (list[0] == '\0' || strcasecmp(list, "none") == 0) ? 0 : DarwinParseModifierList(list);
    int button = arg[10] - '0';
    (button == 2 ? darwinFakeMouse2Mask : darwinFakeMouse3Mask) = mask;
    ErrorF("Modifier mask to fake mouse button %d = 0x%x\n", button, mask);
    return 2;
  }
  if (Is(arg, "-swapAltMeta")) {
    darwinSwapAltMeta = 1;
    return 1;
  }
  if (Is(arg, "+synckeymap") || Is(arg, "-synckeymap")) {
    darwinSyncKeymap = arg[0] == '+';
    return 1;
  }
  if (Is(arg, "-headless-screens")) {
    if (i + 1 >= argc) FatalError("-headless-screens must be followed by a list of screens\n");
    darwinHeadlessScreens = argv[i + 1];
    return 2;
  }
  if (Is(arg, "-size")) {
    if (i >= argc - 2) FatalError("-size must be followed by two numbers\n");
    darwinDesiredWidth = std::atoi(argv[i + 1]);
    darwinDesiredHeight = std::atoi(argv[i + 2]);
    ErrorF("Attempting to use width x height = %i x %i\n", darwinDesiredWidth, darwinDesiredHeight);
    return 3;
  }
  if (Is(arg, "-depth")) {
    if (i + 1 >= argc) FatalError("-depth must be followed by a number\n");
    int depth = std::atoi(argv[i + 1]);
    if (depth == 8)
      darwinDesiredDepth = 0;
    else if (depth == 15)
      darwinDesiredDepth = 1;
    else if (depth == 24)
      darwinDesiredDepth = 2;
    else
      FatalError("Unsupported pixel depth. Use 8, 15, or 24 bits\n");
    ErrorF("Attempting to use pixel depth of %i\n", depth);
    return 2;
  }
  // The in-memory display's storage at depth 24: 24 keeps it packed (three
  // bytes a pixel) behind the 32-bit images clients see.
  if (Is(arg, "-fbbpp")) {
    if (i + 1 >= argc) FatalError("-fbbpp must be followed by a number\n");
    const int bpp = std::atoi(argv[i + 1]);
    if (bpp != 24 && bpp != 32) FatalError("Unsupported frame buffer bits per pixel. Use 24 or 32\n");
    darwinFramebufferBpp = bpp;
    ErrorF("Attempting to use %i bits per pixel in the frame buffer\n", bpp);
    return 2;
  }
  if (Is(arg, "-refresh")) {
    if (i + 1 >= argc) FatalError("-refresh must be followed by a number\n");
    darwinDesiredRefresh = std::atoi(argv[i + 1]);
    ErrorF("Attempting to use refresh rate of %i\n", darwinDesiredRefresh);
    return 2;
  }
  if (Is(arg, "-showconfig") || Is(arg, "-version")) {
    DarwinPrintBanner();
    std::exit(0);
  }
  if (Is(arg, "-iokit")) return 1;
  // A document the application opens at launch (DarwinLaunchDocuments).
  if (Is(arg, "-open")) {
    if (i + 1 >= argc) FatalError("-open must be followed by a path\n");
    return 2;
  }
  return 0;
}

void ddxUseMsg() {
  ErrorF("\n");
  ErrorF("\n");
  ErrorF("Device Dependent Usage:\n");
  ErrorF("\n");
  ErrorF("-fakebuttons : fake a three button mouse with Command and Option keys.\n");
  ErrorF("-nofakebuttons : don't fake a three button mouse.\n");
  ErrorF("-fakemouse2 <modifiers> : fake middle mouse button with modifier keys.\n");
  ErrorF("-fakemouse3 <modifiers> : fake right mouse button with modifier keys.\n");
  ErrorF("  ex: -fakemouse2 \"option,shift\" = option-shift-click is middle button.\n");
  ErrorF("-version : show the server version.\n");
  ErrorF("-open <path> : open this document as the application starts.\n");
  ErrorF("\n");
  ErrorF("Quartz modes:\n");
  ErrorF("-fullscreen : run full screen in parallel with Mac OS X window server.\n");
  ErrorF("-rootless : run rootless inside Mac OS X window server.\n");
  ErrorF("-quartz : use default Mac OS X window server mode\n");
  ErrorF("-headless : hold the screen in memory, without the window server (for tests).\n");
  ErrorF("-headless-screens <WxH+X+Y,...|dual> : the in-memory screens and their origins.\n");
  ErrorF("\n");
  ErrorF("Options ignored in rootless mode:\n");
  ErrorF("-size <height> <width> : use a screen resolution of <height> x <width>.\n");
  ErrorF("-depth <8,15,24> : use this bit depth.\n");
  ErrorF("-refresh <rate> : use a monitor refresh rate of <rate> Hz.\n");
  ErrorF("-fbbpp <24,32> : store a depth-24 frame buffer with this many bits per pixel.\n");
  ErrorF("\n");
}
