// The server's command line: the groups of options the layers register,
// asked in rank order for every argument, and the usage text made of their
// lines. The OS layer's own options are a group like the others.
#include "os/cmdline.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "os/colour.h"
#include "dix/dispatch.h"
#include "os/access.h"
#include "os/auth.h"
#include "dix/client.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/transport.h"
#include "os/os.h"

bool permitOldBugs = false;
int monitorResolution = 0;
char* dev_tty_from_init = nullptr;

namespace {

// Built on first use: the registrars run during static initialisation, in
// an order nothing fixes.
std::vector<OptionGroup>& Groups() {
  static std::vector<OptionGroup> groups;
  return groups;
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

// ":<display>", "-help", "-I" (ignore the rest) and "ttyxx": what a table
// cannot say.
int ParseOsArgument(int argc, char* argv[], int i) {
  const char* arg = argv[i];
  if (arg[0] == ':') {
    if (!GoodDisplayName(arg + 1)) {
      ErrorF("Bad display name: %s\n", arg);
      UseMsg();
      FatalError("Bad display name, exiting: %s\n", arg);
    }
    display = argv[i] + 1;
    return i + 1;
  }
  if (std::strcmp(arg, "-help") == 0) {
    UseMsg();
    std::exit(0);
  }
  if (std::strcmp(arg, "-I") == 0) return argc;
  if (std::strncmp(arg, "tty", 3) == 0) {
    dev_tty_from_init = argv[i];
    return i + 1;
  }
  return i;
}

constexpr CommandLineOption kOsOptions[] = {
    {"-ac", NoValue, [](const char*) { defeatAccessControl = true; }},
    {"-audit", TakesValue, [](const char* v) { auditTrailLevel = std::atoi(v); }},
    {"-auth", TakesValue, [](const char* v) { InitAuthorization(v); }},
    {"bc", NoValue, [](const char*) { permitOldBugs = true; }},
    {"-co", TakesValue, [](const char* v) { rgbPath = const_cast<char*>(v); }},
    {"-core", NoValue, [](const char*) { CoreDump = true; }},
    {"-dpi", TakesValue, [](const char* v) { monitorResolution = std::atoi(v); }},
    {"-ld", TakesValue,
     [](const char* v) {
       limitDataSpace = std::atol(v);
       if (limitDataSpace > 0) limitDataSpace *= 1024;
     }},
    {"-lf", TakesValue, [](const char* v) { limitNoFile = std::atol(v); }},
    {"-ls", TakesValue,
     [](const char* v) {
       limitStackSpace = std::atol(v);
       if (limitStackSpace > 0) limitStackSpace *= 1024;
     }},
    {"-nolock", NoValue,
     [](const char*) {
       if (getuid() != 0)
         ErrorF("Warning: the -nolock option can only be used by root\n");
       else
         nolock = true;
     }},
    {"-nolisten", TakesValue,
     [](const char* v) {
       if (_XSERVTransNoListen(v)) FatalError("Failed to disable listen for %s transport", v);
     }},
    {"-noreset", NoValue, [](const char*) { dispatchExceptionAtReset = 0; }},
    {"-reset", NoValue, [](const char*) { dispatchExceptionAtReset = DE_RESET; }},
    {"-pn", NoValue, [](const char*) { PartialNetwork = true; }},
    {"-nopn", NoValue, [](const char*) { PartialNetwork = false; }},
    {"-terminate", NoValue, [](const char*) { dispatchExceptionAtReset = DE_TERMINATE; }},
    {"-to", TakesValue, [](const char* v) { TimeOutValue = ScaledOptionValue(v, 1000); }},
    {"-maxbigreqsize", TakesValue,
     [](const char* v) {
       long n = std::atol(v);
       if (n < 1 || n > 127) {
         ErrorF("-maxbigreqsize %s: the size must be from 1 to 127 (in units of 4 MiB)\n", v);
         UseMsg();
         return;
       }
       maxBigRequestSize = static_cast<uint32_t>(n) * 1048576u - 1;
       // Clients are told they may send this much: the input layer must take it.
       SetRequestLimit(maxBigRequestSize);
     }},
    {"-x", TakesValue, [](const char*) {}},  // extensions are built in
    {"-dumbSched", NoValue, [](const char*) { SmartScheduleDisable = true; }},
    {"-schedInterval", TakesValue,
     [](const char* v) { SmartScheduleSlice = SmartScheduleInterval = std::atoi(v); }},
    {"-schedMax", TakesValue, [](const char* v) { SmartScheduleMaxSlice = std::atoi(v); }},
};

constexpr UsageLine kOsUsage[] = {
    {20, "-ac", "disable access control restrictions"},
    {30, "-audit int", "set audit trail level"},
    {40, "-auth file", "select authorization file"},
    {50, "bc", "enable bug compatibility"},
    {120, "-co file", "color database file"},
    {130, "-core", "generate core dump on fatal error"},
    {140, "-dpi int", "screen resolution in dots per inch"},
    {200, "-help", "prints message with these options"},
    {210, "-I", "ignore all remaining arguments"},
    {220, "-ld int", "limit data space to N Kb"},
    {230, "-lf int", "limit number of open files to N"},
    {240, "-ls int", "limit stack space to N Kb"},
    {250, "-nolock", "disable the locking mechanism"},
    {280, "-nolisten string", "don't listen on protocol"},
    {290, "-noreset", "don't reset after last client exists"},
    {300, "-reset", "reset after last client exists"},
    {320, "-pn", "accept failure to listen on all ports"},
    {330, "-nopn", "reject failure to listen on all ports"},
    {410, "-terminate", "terminate at server reset"},
    {420, "-to #", "connection time out"},
    {440, "ttyxx", "server started from init on /dev/ttyxx"},
    {480, "-x string", "loads named extension at init time "},
    {490, "-maxbigreqsize", "set maximal bigrequest size "},
    {520, "-dumbSched", "Disable smart scheduling, enable old behavior"},
    {530, "-schedInterval int", "Set scheduler interval in msec"},
};

const OptionGroupRegistrar osOptions({
    .name = "OS",
    .rank = 10,
    .parse = ParseOsArgument,
    .options = kOsOptions,
    .usage = kOsUsage,
    .begin = [] { PartialNetwork = true; },
});

constexpr int kUsageColumn = 23;

// The index after what the group took at argv[i], or i.
int Offer(const OptionGroup& group, int argc, char* argv[], int i) {
  if (group.parse) {
    int next = group.parse(argc, argv, i);
    if (next > i) return next;
  }
  return ParseOptionTable(group.options, argc, argv, i);
}

}  // namespace

void RegisterOptionGroup(const OptionGroup& group) {
  std::vector<OptionGroup>& groups = Groups();
  auto after = std::upper_bound(groups.begin(), groups.end(), group.rank,
                                [](int rank, const OptionGroup& g) { return rank < g.rank; });
  groups.insert(after, group);
}

std::span<const OptionGroup> OptionGroups() { return Groups(); }

int ParseOptionTable(std::span<const CommandLineOption> table, int argc, char* argv[], int i) {
  for (const CommandLineOption& option : table) {
    if (std::strcmp(argv[i], option.name) != 0) continue;
    if (!option.value) {
      option.apply(nullptr);
      return i + 1;
    }
    if (i + 1 < argc) {
      option.apply(argv[i + 1]);
      return i + 2;
    }
    UseMsg();
    return i + 1;
  }
  return i;
}

int ScaledOptionValue(const char* text, long long factor) {
  long long ms = std::atoll(text) * factor;
  if (ms > INT_MAX) return INT_MAX;
  if (ms < INT_MIN) return INT_MIN;
  return static_cast<int>(ms);
}

void UseMsg() {
  // Every group's lines and parts, merged by place.
  struct Piece {
    int place;
    const UsageLine* line;
    void (*print)();
  };
  std::vector<Piece> pieces;
  for (const OptionGroup& group : Groups()) {
    for (const UsageLine& line : group.usage) pieces.push_back({line.place, &line, nullptr});
    if (group.usagePart.print) pieces.push_back({group.usagePart.place, nullptr, group.usagePart.print});
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.place < b.place; });

  ErrorF("use: X [:<display>] [option]\n");
  for (const Piece& piece : pieces) {
    if (piece.print) {
      piece.print();
      continue;
    }
    int len = static_cast<int>(std::strlen(piece.line->option));
    int pad = len < kUsageColumn ? kUsageColumn - len : 1;
    ErrorF("%s%*s%s\n", piece.line->option, pad, "", piece.line->text);
  }
}

void ProcessCommandLine(int argc, char* argv[]) {
  for (const OptionGroup& group : Groups())
    if (group.begin) group.begin();

  for (int i = 1; i < argc;) {
    int next = i;
    for (const OptionGroup& group : Groups()) {
      next = Offer(group, argc, argv, i);
      if (next > i) break;
    }
    if (next <= i) {
      ErrorF("Unrecognized option: %s\n", argv[i]);
      UseMsg();
      FatalError("Unrecognized option: %s\n", argv[i]);
    }
    i = next;
  }
}
