#include "generation.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

#include <sanitizer/allocator_interface.h>

#include "dix/atom.h"
#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/input/xkb/xkbddxload.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "support/conn_harness.h"
#include "wire_client.h"
#include "windows/generation.h"
#include "windows/settings.h"

namespace fuzz {

namespace {

std::string displayText;
std::string socketPath;
const IdleStep* currentIdle;
bool harnessDone;

// Every request's handler runs through Measured, which times it on the
// thread's CPU clock: one request may cost at most kRequestBudgetSeconds
// (ASan and UBSan included) plus a second for each kBytesPerSecond it
// allocates (a pixmap of half a gigabyte is cleared, legitimately) and
// kSecondsPerPixel for each pixel of the screen (rootless: of the largest
// frame), enough to paint it several times over by the slowest fill, which
// catches requests that run for minutes and never a normal one; on the
// small screen it stays about a second.
constexpr double kRequestBudgetSeconds = 1.0;
constexpr double kBytesPerSecond = 32.0 * (1 << 20);
constexpr double kSecondsPerPixel = 4e-6;
// The window library's frames are held whole in memory (the image and
// what the desktop shows of it): one of two sides in the thousands is
// beyond the fuzzing process's largest allocation, and painting one costs
// seconds. Such a frame is refused as a window library out of memory
// refuses it, which the server must survive too; one of a side at the
// protocol's limit still fits.
constexpr uint64_t kLargestFramePixels = uint64_t{1} << 22;
double screenSeconds = 0;
ProcFunc* const kVectors[] = {ProcVector, SwappedProcVector, UntrustedProcVector, SwappedUntrustedProcVector};
constexpr int kVectorCount = 4;
ProcFunc savedVectors[kVectorCount][256];

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int measuredDepth = 0;
double allocatedBytes = 0;

void CountAllocation(const volatile void*, size_t size) {
  if (measuredDepth > 0) allocatedBytes += static_cast<double>(size);
}

// The handler a request reaches through its client's vector. A swapper of
// the other byte order's vector calls on through ProcVector once it has
// swapped the request: that nested call reaches ProcVector's own handler
// and is part of the same request.
int Measured(ClientPtr client) {
  const uint8_t major = MajorOpcodeOf(client);
  if (measuredDepth > 0) return savedVectors[0][major](client);
  int v = 0;
  while (v < kVectorCount - 1 && client->requestVector != kVectors[v]) v++;
  const uint8_t minor = client->requestBuffer[1];
  const double start = ThreadCpuSeconds();
  allocatedBytes = 0;
  measuredDepth++;
  const int result = savedVectors[v][major](client);
  measuredDepth--;
  const double spent = ThreadCpuSeconds() - start;
  if (spent > kRequestBudgetSeconds + allocatedBytes / kBytesPerSecond + screenSeconds) {
    std::fprintf(stderr, "==fuzz== request %d (data or minor opcode %d) took %.2f s of CPU, allocating %.0f bytes\n",
                 major, minor, spent, allocatedBytes);
    std::abort();
  }
  return result;
}

void MeasureRequests() {
  for (int v = 0; v < kVectorCount; v++)
    for (int i = 0; i < 256; i++) {
      savedVectors[v][i] = kVectors[v][i];
      kVectors[v][i] = Measured;
    }
}

// What the generation itself set in the vectors stays; the rest is as before.
void StopMeasuringRequests() {
  for (int v = 0; v < kVectorCount; v++)
    for (int i = 0; i < 256; i++)
      if (kVectors[v][i] == Measured) kVectors[v][i] = savedVectors[v][i];
}

// The loop never blocks: the harness acts whenever it would.
void NeverBlock(void*, void* timeout, void*) { AdjustWaitForDelay(timeout, 0); }

void OnWakeup(void*, int result, void*) {
  if (result != 0 || FdSetAny(ClientsWithInput) || dispatchException) return;
  if (!harnessDone) harnessDone = !(*currentIdle)();
  // Nothing more will come: once no client is connected the generation
  // ends, as the server would when its last client leaves. It ends here
  // too when no client ever completed set-up (none was counted), or when
  // the last one to leave kept its resources (a retained client does not
  // reset the server). A client the server has set aside (held by an Await
  // whose condition may never come, or asleep) is not read, so its leaving
  // goes unseen: once every harness client has closed, only the attended
  // ones keep the generation going; the reset closes the others.
  if (harnessDone) {
    bool connected = false;
    for (int i = 1; i < currentMaxClients; i++)
      connected = connected || (clients[i] && !clients[i]->gone && clients[i]->connection &&
                                FdSetHas(AllClients, ClientConnectionNumber(clients[i])));
    if (!connected) dispatchException |= DE_RESET;
  }
}

// A font directory of a few of the installed fonts (the aliased fixed
// fonts and the cursor font, with their aliases), made once per process:
// every generation reads its font path again, and the whole installed one
// would cost more than most generations' requests. The same directory code
// reads it; the requests can still set any path.
std::string SmallFontPath() {
  static conn_test::TempDir dir;
  const std::string misc = "/usr/share/fonts/X11/misc";
  const std::set<std::string> aliases = {"fixed", "6x13", "9x15bold"};
  std::ifstream aliasIn(misc + "/fonts.alias");
  std::ofstream aliasOut(dir.path() + "/fonts.alias");
  std::set<std::string> wanted = {"cursor"};
  for (std::string line; std::getline(aliasIn, line);) {
    std::istringstream fields(line);
    std::string alias, target;
    if (!(fields >> alias >> target) || !aliases.count(alias)) continue;
    aliasOut << line << "\n";
    wanted.insert(target);
  }
  std::ifstream dirIn(misc + "/fonts.dir");
  std::vector<std::string> entries;
  for (std::string line; std::getline(dirIn, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || !wanted.count(line.substr(space + 1))) continue;
    const std::string file = line.substr(0, space);
    if (symlink((misc + "/" + file).c_str(), (dir.path() + "/" + file).c_str()) == 0) entries.push_back(line);
  }
  std::ofstream dirOut(dir.path() + "/fonts.dir");
  dirOut << entries.size() << "\n";
  for (const std::string& e : entries) dirOut << e << "\n";
  return entries.empty() ? std::string("built-ins") : dir.path() + ",built-ins";
}

// What the process does once, before its first generation.
void StartProcess() {
  // A display of its own, so that parallel fuzzing processes never meet.
  displayText = std::to_string(conn_test::UniqueDisplay());
  display = displayText.data();
  socketPath = conn_test::SocketPath(displayText);
  // The display is the process's own: no lock file is needed.
  nolock = true;
  // Deterministic scheduling: a client runs until its input is used up.
  SmartScheduleDisable = true;
  InitGlobals();
  InitConnectionLimits();
  // No authority file: local clients are let in by the host list.
  InitAuthorization(nullptr);
  static const std::string fontPath = SmallFontPath();
  defaultFontPath = fontPath.c_str();
  // The listening socket goes with the process.
  std::atexit(CloseWellKnownConnections);
  // GetKbdByName and ListComponents would start the keymap compiler, a
  // process per request; one that is not there fails them at once.
  XkbSetCompilerPath("/nonexistent/keymap-compiler");
  __sanitizer_install_malloc_and_free_hooks(CountAllocation, [](const volatile void*) {});
}

// The screen held in memory, of the depth and size asked for: a small one
// makes a generation cheap (painting a large frame buffer, each exposure,
// each window's background, costs most of its time), a real one reaches
// what only windows and coordinates of real sizes reach.
// With XINERAMA, two such screens side by side make one root.
void SelectHeadless(const ScreenKind& screen) {
  darwinDesiredDepth = screen.depth == 8 ? 0 : screen.depth == 15 ? 1 : 2;
  darwinFramebufferBpp = screen.fbBpp;
  darwinDesiredWidth = screen.width;
  darwinDesiredHeight = screen.height;
  quartzHeadless = 1;
  static std::string twoScreens;
  twoScreens = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "+0+0," +
               std::to_string(screen.width) + "x" + std::to_string(screen.height) + "+" +
               std::to_string(screen.width) + "+0";
  darwinHeadlessScreens = screen.xinerama ? twoScreens.c_str() : nullptr;
  noPanoramiXExtension = !screen.xinerama;
}

decltype(xplugin.xp_create_window) boundCreateWindow;
decltype(xplugin.xp_configure_window) boundConfigureWindow;

bool FrameTooLarge(unsigned mask, const xp_window_changes* values) {
  return values && (mask & XP_SIZE) && uint64_t{values->width} * values->height > kLargestFramePixels;
}

xp_error CreateFrame(unsigned mask, const xp_window_changes* values, xp_window_id* id) {
  return FrameTooLarge(mask, values) ? XP_NoMemory : boundCreateWindow(mask, values, id);
}

xp_error ConfigureFrame(xp_window_id id, unsigned mask, const xp_window_changes* values) {
  return FrameTooLarge(mask, values) ? XP_NoMemory : boundConfigureWindow(id, mask, values);
}

bool BindWindowLibrary() {
  if (!QuartzModeBundleInit()) return false;
  boundCreateWindow = std::exchange(xplugin.xp_create_window, CreateFrame);
  boundConfigureWindow = std::exchange(xplugin.xp_configure_window, ConfigureFrame);
  return true;
}

// The product's mode: the window library bound (once per process, as the
// application does), the virtual Mac's displays set before the generation
// starts, each top-level window drawn in a frame of its own with the
// safe-alpha painting. The screen has no pixels of its own, so its size
// costs nothing; each frame costs its window's size.
void SelectRootless(const ScreenKind& screen) {
  static const bool bound = BindWindowLibrary();
  if (!bound) {
    std::fprintf(stderr, "==fuzz== cannot bind the window library\n");
    std::abort();
  }
  quartzProcs = &xprModeProcs;
  quartzHeadless = 0;
  darwinHeadlessScreens = nullptr;
  noPanoramiXExtension = true;
  quartzRootless = 1;
  vmac::ResetDisplaysForTest();
  vmac::SelectPreset(screen.twoDisplays ? "side-by-side" : "single");
  if (screen.displayMode) vmac::SwitchMode(vmac::MainDisplay(), screen.displayMode);
  noPseudoramiXExtension = !screen.twoDisplays;
  // The window library's screens take the depths 8 and 15 as themselves,
  // and the main display's own (24) when none is chosen.
  darwinDesiredDepth = screen.depth == 24 ? -1 : screen.depth;
  darwinFramebufferBpp = 0;
}

}  // namespace

const char* ListenerPath() { return socketPath.c_str(); }

void RunGeneration(const ScreenKind& screen, const IdleStep& idle) {
  if (serverGeneration == 0) StartProcess();
  currentIdle = &idle;
  harnessDone = false;

  if (screen.rootless)
    SelectRootless(screen);
  else
    SelectHeadless(screen);
  noCompositeExtension = !screen.composite;
  // Off by default in the server; its requests only act when a client starts it.
  noXevieExtension = false;
  screenSeconds = kSecondsPerPixel * static_cast<double>(screen.rootless ? kLargestFramePixels
                                                                         : uint64_t(screen.width) * screen.height);
  StartGeneration(0, nullptr);
  // The server ends on SIGTERM and SIGINT by finishing its generation;
  // the fuzzing process (and whoever limits its time) wants them to end it.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  RegisterBlockAndWakeupHandlers(NeverBlock, OnWakeup, nullptr);
  // The last client leaving ends the generation, as in a server that resets.
  dispatchExceptionAtReset = DE_RESET;

  MeasureRequests();
  Dispatch();
  StopMeasuringRequests();

  EndGeneration();
  dispatchException = 0;
  currentIdle = nullptr;
  // The window library's events stop with the generation: the next one's
  // display changes are made before it listens.
  if (screen.rootless) xplugin.xp_select_events(0, nullptr, nullptr);
}

void RunOneClient(bool bigEndian, const ClientTurn& turn) {
  WireClient client(bigEndian, 0);
  bool started = false;
  RunGeneration(ScreenKind{}, [&] {
    client.Receive();
    if (!started) {
      started = true;
      if (!client.Connect(ListenerPath())) {
        std::fprintf(stderr, "==fuzz== cannot connect to %s\n", ListenerPath());
        std::abort();
      }
    } else if (client.Flush()) {
      return true;  // the server reads what it could not before
    }
    if (!client.open() || !turn(client)) {
      client.Close();
      return false;
    }
    client.Flush();
    return true;
  });
}

std::vector<uint8_t> PlainPrefix(const WireClient& client) {
  std::vector<uint8_t> p(12, 0);
  p[0] = client.bigEndian() ? 'B' : 'l';
  client.Put16(p, 2, 11);
  return p;
}

}  // namespace fuzz
