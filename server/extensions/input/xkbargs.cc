// XKEYBOARD's command-line options: the settings they make, with their
// defaults, the parser of XKB's group of the command line ("-kb", "+kb",
// "-xkbdir", "-xkbmap", "-xkbdb", "-noloadxkb", "[+-]accessx", "-ar1",
// "-ar2") and its part of the usage text.
#include "extensions/input/xkbargs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "os/cmdline.h"
#include "dix/extension.h"
#include "extensions/extinit.h"
#include "extensions/input/xkb/xkbinit.h"
#include "os/os.h"

char* XkbBaseDirectory = nullptr;
char* XkbInitialMap = nullptr;
char* XkbDB = nullptr;
bool XkbAutoLoad = true;
bool XkbWantAccessX = false;
uint16_t XkbDfltAccessXTimeout = 120;
uint32_t XkbDfltAccessXTimeoutMask = 0x1e;
uint32_t XkbDfltAccessXFeedback = 0x100;
uint16_t XkbDfltAccessXOptions = 0xcef;
uint32_t XkbDfltRepeatDelay = 660;
uint32_t XkbDfltRepeatInterval = 40;

namespace {

constexpr size_t kPathMax = 1024;

// "-xkbdir", "-xkbmap", "-xkbdb": a following word shorter than 1024
// characters.
int TakePath(int argc, char* argv[], int i, const char* option, char** setting) {
  if (i + 1 >= argc) return -1;
  if (std::strlen(argv[i + 1]) >= kPathMax) {
    LogMessage(X_ERROR, "%s pathname too long\n", option);
    return -1;
  }
  *setting = argv[i + 1];
  return 2;
}

// "+accessx" takes its decimal numbers (the timeout, the feedback switch)
// when they begin with a decimal digit, its hexadecimal masks when they
// begin with a hexadecimal one ("c0").
bool StartsWithDigit(const char* s) { return std::isdigit(static_cast<unsigned char>(s[0])) != 0; }
bool StartsWithHexDigit(const char* s) { return std::isxdigit(static_cast<unsigned char>(s[0])) != 0; }

// A malformed option prints the usage text; parsing goes on after it.
int ParseXkbArgument(int argc, char* argv[], int i) {
  int used = XkbProcessArguments(argc, argv, i);
  if (used >= 0) return i + used;
  UseMsg();
  return i + 1;
}

// XKB's start-up reads the settings above, which keeps the file, and this
// group, in the server.
const OptionGroupRegistrar registrar({
    .name = "XKB",
    .rank = 60,
    .parse = ParseXkbArgument,
    .usagePart = {1010, XkbUseMsg},
});

}  // namespace

int XkbProcessArguments(int argc, char* argv[], int i) {
  const char* arg = argv[i];
  if (std::strcmp(arg, "-kb") == 0) {
    noXkbExtension = true;
    return 1;
  }
  if (std::strcmp(arg, "+kb") == 0) {
    noXkbExtension = false;
    return 1;
  }
  if (std::strncmp(arg, "-xkbdir", 7) == 0) {
    if (getuid() != geteuid()) {
      LogMessage(X_WARNING, "-xkbdir is not available for setuid X servers\n");
      return -1;
    }
    return TakePath(argc, argv, i, "-xkbdir", &XkbBaseDirectory);
  }
  if (std::strncmp(arg, "-xkbmap", 7) == 0) return TakePath(argc, argv, i, "-xkbmap", &XkbInitialMap);
  if (std::strcmp(arg, "-xkbdb") == 0) return TakePath(argc, argv, i, "-xkbdb", &XkbDB);
  if (std::strncmp(arg, "-noload", 7) == 0) {
    XkbAutoLoad = false;
    return 1;
  }
  if (std::strcmp(arg, "-accessx") == 0) {
    XkbWantAccessX = false;
    return 1;
  }
  if (std::strcmp(arg, "+accessx") == 0) {
    XkbWantAccessX = true;
    int used = 1;
    if (i + used < argc && StartsWithDigit(argv[i + used])) {
      XkbDfltAccessXTimeout = static_cast<uint16_t>(std::atoi(argv[i + used]));
      used++;
      if (i + used < argc && StartsWithHexDigit(argv[i + used])) {
        XkbDfltAccessXTimeoutMask = static_cast<uint32_t>(std::strtoul(argv[i + used], nullptr, 16));
        used++;
        if (i + used < argc && StartsWithDigit(argv[i + used])) {
          XkbDfltAccessXFeedback = argv[i + used][0] == '1' ? 0x100 : 0;
          used++;
          if (i + used < argc && StartsWithHexDigit(argv[i + used])) {
            unsigned long options = std::strtoul(argv[i + used], nullptr, 16);
            XkbDfltAccessXOptions = static_cast<uint16_t>((XkbDfltAccessXOptions & ~0xffu) | (options & 0xff));
            used++;
          }
        }
      }
    }
    return used;
  }
  if (std::strcmp(arg, "-ar1") == 0 || std::strcmp(arg, "-ar2") == 0) {
    if (i + 1 >= argc) {
      UseMsg();
      return -1;
    }
    uint32_t value = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (arg[3] == '1')
      XkbDfltRepeatDelay = value;
    else
      XkbDfltRepeatInterval = value;
    return 2;
  }
  return 0;
}

void XkbUseMsg() {
  ErrorF("The X Keyboard Extension adds the following arguments:\n");
  ErrorF("-kb                    disable the X Keyboard Extension\n");
  ErrorF("+kb                    enable the X Keyboard Extension\n");
  ErrorF("[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n");
  ErrorF("                       enable/disable accessx key sequences\n");
  ErrorF("-ar1                   set XKB autorepeat delay\n");
  ErrorF("-ar2                   set XKB autorepeat interval\n");
  ErrorF("-noloadxkb             don't load XKB keymap description\n");
  ErrorF("-xkbdb                 file that contains default XKB keymaps\n");
  ErrorF("-xkbmap                XKB keyboard description to load on startup\n");
}
