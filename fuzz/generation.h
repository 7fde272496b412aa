// One server generation in the fuzzing process, run by the server's own
// request loop: the generation steps of the process entry, the real
// listener, connection set-up, request reading, dispatch, replies, events
// and client close-down. The harness drives it from the loop's idle moments.
// Every request is timed: one that costs more than a second of CPU aborts
// the process with a description (a finding).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fuzz {

// Called whenever the server has nothing left to do (no input, no output it
// could write, nothing due); returns false once the harness has nothing more
// to give, which ends the generation as soon as no client is left.
using IdleStep = std::function<bool()>;

// The listening socket's path (valid after the first generation has begun).
const char* ListenerPath();

// The screen a generation has: its depth (24, 15 or 8, as the back end's
// "-depth" option gives them) and, for depth 24, 24 to store it packed;
// whether the generation runs Composite (off unless "+extension Composite");
// the display mode (the screen held in memory, of the size given, or the
// product's rootless mode on the virtual Mac, each top-level window a frame
// of the window library, of the main display's mode given, with a second
// display beside it as one screen now and then; or two screens held in
// memory that XINERAMA joins).
struct ScreenKind {
  int depth = 24;
  int fbBpp = 0;
  bool composite = false;
  bool rootless = false;
  int width = 64;  // the screen held in memory
  int height = 48;
  int displayMode = 0;       // rootless: the main display's mode (0: the preset's own)
  bool twoDisplays = false;  // rootless: a second display, one screen over both
  // Held in memory: two screens of the size given side by side, joined by
  // XINERAMA into one root.
  bool xinerama = false;
};

// Builds a generation, runs the request loop until the harness is done and
// every client has gone, and tears the generation down in the loop's order.
void RunGeneration(const ScreenKind& screen, const IdleStep& idle);

class WireClient;

// A generation with one client of the given byte order: `turn` queues what
// the client sends next (the connection prefix first) and returns false once
// it has nothing more; the client's bytes are written between the server's
// turns and it closes at the end.
using ClientTurn = std::function<bool(WireClient& client)>;
void RunOneClient(bool bigEndian, const ClientTurn& turn);

// The connection prefix of a well-formed client without authorization.
std::vector<uint8_t> PlainPrefix(const WireClient& client);

}  // namespace fuzz
