// The server's command line: a table of options tried in order, with the
// back end, XKB, XDMCP and SECURITY asked at fixed points.
#include "os/cmdline.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "os/colour.h"
#include "dix/dispatch.h"
#include "os/access.h"
#include "os/auth.h"
#include "dix/client.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/transport.h"
#include "dix/extension.h"
#include "os/os.h"
#include "os/xdmcp.h"
#include "extensions/input/xkbargs.h"
#include "extensions/protocol/security.h"
#include "extensions/render/render.h"
#include "mi/micmap.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "windows/settings.h"

bool permitOldBugs = false;
int monitorResolution = 0;
char* dev_tty_from_init = nullptr;

namespace {

// A number of minutes or seconds, converted to milliseconds without
// overflowing: out-of-range products are clamped to the int range.
int Scaled(const char* text, long long factor) {
  long long ms = std::atoll(text) * factor;
  if (ms > INT_MAX) return INT_MAX;
  if (ms < INT_MIN) return INT_MIN;
  return static_cast<int>(ms);
}

// Display numbers are canonical decimal numbers (no sign, no leading zero)
// up to 65535: they name the socket and the lock file.
bool GoodDisplayName(const char* name) {
  size_t len = std::strlen(name);
  if (len == 0 || len > 5) return false;
  for (size_t k = 0; k < len; k++)
    if (name[k] < '0' || name[k] > '9') return false;
  if (name[0] == '0' && len > 1) return false;
  return std::atol(name) <= 65535;
}

void ExtensionSwitch(const char* name, bool enable) {
  if (!EnableDisableExtension(name, enable)) EnableDisableExtensionError(name, enable);
}

// Options of the table: the first whose name matches is applied. Options
// with a value take the next argument; when there is none the usage text
// is printed and parsing goes on.
struct Option {
  const char* name;
  bool takesValue;
  void (*apply)(const char* value);
};

// The chain: table options, with the back-end modules asked at fixed
// points. A Hook entry stands for one of those points.
enum class Step { Table, Help, Xkb, Tty, XdmcpAndSecurity, IgnoreRest };
struct Entry {
  Step step;
  Option option;
};

constexpr Entry T(const char* name, void (*apply)(const char*)) { return {Step::Table, {name, false, apply}}; }
constexpr Entry V(const char* name, void (*apply)(const char*)) { return {Step::Table, {name, true, apply}}; }
constexpr Entry S(Step step, const char* name = nullptr) { return {step, {name, false, nullptr}}; }

const Entry kChain[] = {
    V("-a", [](const char* v) { defaultPointerControl.num = std::atoi(v); }),
    T("-ac", [](const char*) { defeatAccessControl = true; }),
    V("-audit", [](const char* v) { auditTrailLevel = std::atoi(v); }),
    V("-auth", [](const char* v) { InitAuthorization(v); }),
    T("bc", [](const char*) { permitOldBugs = true; }),
    T("-br", [](const char*) { blackRoot = true; }),
    T("+bs", [](const char*) { enableBackingStore = true; }),
    T("-bs", [](const char*) { disableBackingStore = true; }),
    V("c", [](const char* v) { defaultKeyboardControl.click = std::atoi(v); }),
    T("-c", [](const char*) { defaultKeyboardControl.click = 0; }),
    V("-cc", [](const char* v) { defaultColorVisualClass = std::atoi(v); }),
    V("-co", [](const char* v) { rgbPath = const_cast<char*>(v); }),
    T("-core", [](const char*) { CoreDump = true; }),
    V("-dpi", [](const char* v) { monitorResolution = std::atoi(v); }),
    V("-deferglyphs", [](const char* v) {
      if (!ParseGlyphCachingMode(v)) UseMsg();
    }),
    V("-f", [](const char* v) { defaultKeyboardControl.bell = std::atoi(v); }),
    V("-fc", [](const char* v) { defaultCursorFont = v; }),
    V("-fn", [](const char* v) { defaultTextFont = v; }),
    V("-fp", [](const char* v) { defaultFontPath = v; }),
    S(Step::Help, "-help"),
    S(Step::Xkb),
    V("-ld", [](const char* v) {
      limitDataSpace = std::atol(v);
      if (limitDataSpace > 0) limitDataSpace *= 1024;
    }),
    V("-lf", [](const char* v) { limitNoFile = std::atol(v); }),
    V("-ls", [](const char* v) {
      limitStackSpace = std::atol(v);
      if (limitStackSpace > 0) limitStackSpace *= 1024;
    }),
    T("-nolock", [](const char*) {
      if (getuid() != 0)
        ErrorF("Warning: the -nolock option can only be used by root\n");
      else
        nolock = true;
    }),
    T("-logo", [](const char*) { logoScreenSaver = true; }),
    T("nologo", [](const char*) { logoScreenSaver = false; }),
    V("-nolisten", [](const char* v) {
      if (_XSERVTransNoListen(v)) FatalError("Failed to disable listen for %s transport", v);
    }),
    T("-noreset", [](const char*) { dispatchExceptionAtReset = 0; }),
    T("-reset", [](const char*) { dispatchExceptionAtReset = DE_RESET; }),
    V("-p", [](const char* v) { defaultScreenSaverInterval = Scaled(v, 60000); }),
    T("-pn", [](const char*) { PartialNetwork = true; }),
    T("-nopn", [](const char*) { PartialNetwork = false; }),
    T("r", [](const char*) { defaultKeyboardControl.autoRepeat = true; }),
    T("-r", [](const char*) { defaultKeyboardControl.autoRepeat = false; }),
    V("-s", [](const char* v) { defaultScreenSaverTime = Scaled(v, 60000); }),
    T("-su", [](const char*) { disableSaveUnders = true; }),
    V("-t", [](const char* v) { defaultPointerControl.threshold = std::atoi(v); }),
    T("-terminate", [](const char*) { dispatchExceptionAtReset = DE_TERMINATE; }),
    V("-to", [](const char* v) { TimeOutValue = Scaled(v, 1000); }),
    T("-tst", [](const char*) { noTestExtensions = true; }),
    T("v", [](const char*) { defaultScreenSaverBlanking = 1; }),
    T("-v", [](const char*) { defaultScreenSaverBlanking = 0; }),
    T("-wm", [](const char*) { defaultBackingStore = 1; }),
    V("-maxbigreqsize", [](const char* v) {
      long n = std::atol(v);
      if (n < 1 || n > 127) {
        ErrorF("-maxbigreqsize %s: the size must be from 1 to 127 (in units of 4 MiB)\n", v);
        UseMsg();
        return;
      }
      maxBigRequestSize = static_cast<uint32_t>(n) * 1048576u - 1;
      // Clients are told they may send this much: the input layer must take it.
      SetRequestLimit(maxBigRequestSize);
    }),
    T("+xinerama", [](const char*) { noPanoramiXExtension = false; }),
    T("-xinerama", [](const char*) { noPanoramiXExtension = true; }),
    V("-x", [](const char*) {}),  // extensions are built in
    S(Step::IgnoreRest, "-I"),
    S(Step::Tty, "tty"),
    S(Step::XdmcpAndSecurity),
    T("-dumbSched", [](const char*) { SmartScheduleDisable = true; }),
    V("-schedInterval", [](const char* v) { SmartScheduleSlice = SmartScheduleInterval = std::atoi(v); }),
    V("-schedMax", [](const char* v) { SmartScheduleMaxSlice = std::atoi(v); }),
    V("-render", [](const char* v) {
      int policy = PictureParseCmapPolicy(v);
      if (policy == -1)
        UseMsg();
      else
        PictureCmapPolicy = policy;
    }),
    V("+extension", [](const char* v) { ExtensionSwitch(v, true); }),
    V("-extension", [](const char* v) { ExtensionSwitch(v, false); }),
};

struct UsageLine {
  const char* option;
  const char* text;
};
constexpr UsageLine kUsage[] = {
    {"-a #", "mouse acceleration (pixels)"},
    {"-ac", "disable access control restrictions"},
    {"-audit int", "set audit trail level"},
    {"-auth file", "select authorization file"},
    {"bc", "enable bug compatibility"},
    {"-br", "create root window with black background"},
    {"+bs", "enable any backing store support"},
    {"-bs", "disable any backing store support"},
    {"-c", "turns off key-click"},
    {"c #", "key-click volume (0-100)"},
    {"-cc int", "default color visual class"},
    {"-co file", "color database file"},
    {"-core", "generate core dump on fatal error"},
    {"-dpi int", "screen resolution in dots per inch"},
    {"-deferglyphs [none|all|16]", "defer loading of [no|all|16-bit] glyphs"},
    {"-f #", "bell base (0-100)"},
    {"-fc string", "cursor font"},
    {"-fn string", "default font name"},
    {"-fp string", "default font path"},
    {"-help", "prints message with these options"},
    {"-I", "ignore all remaining arguments"},
    {"-ld int", "limit data space to N Kb"},
    {"-lf int", "limit number of open files to N"},
    {"-ls int", "limit stack space to N Kb"},
    {"-nolock", "disable the locking mechanism"},
    {"-logo", "enable logo in screen saver"},
    {"nologo", "disable logo in screen saver"},
    {"-nolisten string", "don't listen on protocol"},
    {"-noreset", "don't reset after last client exists"},
    {"-reset", "reset after last client exists"},
    {"-p #", "screen-saver pattern duration (minutes)"},
    {"-pn", "accept failure to listen on all ports"},
    {"-nopn", "reject failure to listen on all ports"},
    {"-r", "turns off auto-repeat"},
    {"r", "turns on auto-repeat "},
    {"-render [default|mono|gray|color]", "set render color alloc policy"},
    {"-s #", "screen-saver timeout (minutes)"},
    {"-sp file", "security policy file"},
    {"-su", "disable any save under support"},
    {"-t #", "mouse threshold (pixels)"},
    {"-terminate", "terminate at server reset"},
    {"-to #", "connection time out"},
    {"-tst", "disable testing extensions"},
    {"ttyxx", "server started from init on /dev/ttyxx"},
    {"v", "video blanking for screen-saver"},
    {"-v", "screen-saver without video blanking"},
    {"-wm", "WhenMapped default backing-store"},
    {"-x string", "loads named extension at init time "},
    {"-maxbigreqsize", "set maximal bigrequest size "},
    {"+xinerama", "Enable XINERAMA extension"},
    {"-xinerama", "Disable XINERAMA extension"},
    {"-dumbSched", "Disable smart scheduling, enable old behavior"},
    {"-schedInterval int", "Set scheduler interval in msec"},
    {"+extension name", "Enable extension"},
    {"-extension name", "Disable extension"},
};

constexpr int kUsageColumn = 23;

}  // namespace

void UseMsg() {
  ErrorF("use: X [:<display>] [option]\n");
  for (const UsageLine& line : kUsage) {
    int len = static_cast<int>(std::strlen(line.option));
    int pad = len < kUsageColumn ? kUsageColumn - len : 1;
    ErrorF("%s%*s%s\n", line.option, pad, "", line.text);
  }
  XdmcpUseMsg();
  XkbUseMsg();
  ddxUseMsg();
}

void ProcessCommandLine(int argc, char* argv[]) {
  defaultKeyboardControl.autoRepeat = true;
  PartialNetwork = true;

  for (int i = 1; i < argc; i++) {
    if (int used = ddxProcessArgument(argc, argv, i)) {
      i += used - 1;
      continue;
    }
    const char* arg = argv[i];
    if (arg[0] == ':') {
      if (!GoodDisplayName(arg + 1)) {
        ErrorF("Bad display name: %s\n", arg);
        UseMsg();
        FatalError("Bad display name, exiting: %s\n", arg);
      }
      display = argv[i] + 1;
      continue;
    }

    bool taken = false;
    for (const Entry& entry : kChain) {
      switch (entry.step) {
        case Step::Table:
          if (std::strcmp(arg, entry.option.name) != 0) continue;
          if (entry.option.takesValue) {
            if (i + 1 < argc)
              entry.option.apply(argv[++i]);
            else
              UseMsg();
          } else {
            entry.option.apply(nullptr);
          }
          taken = true;
          break;
        case Step::Help:
          if (std::strcmp(arg, entry.option.name) != 0) continue;
          UseMsg();
          std::exit(0);
        case Step::Xkb: {
          int used = XkbProcessArguments(argc, argv, i);
          if (used == 0) continue;
          if (used > 0)
            i += used - 1;
          else
            UseMsg();
          taken = true;
          break;
        }
        case Step::IgnoreRest:
          if (std::strcmp(arg, entry.option.name) != 0) continue;
          return;
        case Step::Tty:
          if (std::strncmp(arg, entry.option.name, 3) != 0) continue;
          dev_tty_from_init = argv[i];
          taken = true;
          break;
        case Step::XdmcpAndSecurity: {
          // Each returns the index after what it read, i when not its own.
          int next = XdmcpOptions(argc, argv, i);
          if (next == i) next = XSecurityOptions(argc, argv, i);
          if (next == i) continue;
          i = next - 1;
          taken = true;
          break;
        }
      }
      break;
    }
    if (!taken) {
      ErrorF("Unrecognized option: %s\n", arg);
      UseMsg();
      FatalError("Unrecognized option: %s\n", arg);
    }
  }
}
