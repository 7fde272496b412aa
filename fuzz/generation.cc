#include "generation.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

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
#include "os/auth.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "support/conn_harness.h"
#include "windows/generation.h"

namespace fuzz {

namespace {

std::string displayText;
std::string socketPath;
const IdleStep* currentIdle;
bool harnessDone;

// Every request's handler runs through Measured, which times it on the
// thread's CPU clock: one request may cost at most kRequestBudgetSeconds
// (ASan and UBSan included), which catches requests that run for minutes
// and never a normal one.
constexpr double kRequestBudgetSeconds = 1.0;
ProcFunc* const kVectors[] = {ProcVector, SwappedProcVector, UntrustedProcVector, SwappedUntrustedProcVector};
constexpr int kVectorCount = 4;
ProcFunc savedVectors[kVectorCount][256];

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int measuredDepth = 0;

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
  measuredDepth++;
  const int result = savedVectors[v][major](client);
  measuredDepth--;
  const double spent = ThreadCpuSeconds() - start;
  if (spent > kRequestBudgetSeconds) {
    std::fprintf(stderr, "==fuzz== request %d (data or minor opcode %d) took %.2f s of CPU\n", major, minor, spent);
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
  // reset the server).
  if (harnessDone && nClients == 0) {
    bool connected = false;
    for (int i = 1; i < currentMaxClients; i++) connected = connected || (clients[i] && !clients[i]->gone);
    if (!connected) dispatchException = dispatchException | DE_RESET;
  }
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
  // The listening socket goes with the process.
  std::atexit(CloseWellKnownConnections);
}

}  // namespace

const char* ListenerPath() { return socketPath.c_str(); }

void RunGeneration(const ScreenKind& screen, const IdleStep& idle) {
  if (serverGeneration == 0) StartProcess();
  currentIdle = &idle;
  harnessDone = false;

  darwinDesiredDepth = screen.depth == 8 ? 0 : screen.depth == 15 ? 1 : 2;
  darwinFramebufferBpp = screen.fbBpp;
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
}

}  // namespace fuzz
