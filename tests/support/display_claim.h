// The one way a test, a benchmark or a tool run by them takes a display
// number: a claim that every display search respects. A number is free when
// no server holds its lock file or socket, nothing would shadow a link to
// its socket, and no live process claims it
// ("/tmp/.X11-unix/.hw-claim-<n>", locked with flock for as long as its
// holder runs: scripts/with-server, a DisplayClaim). The claim is taken
// before the server or proxy that is to serve the number starts, and held
// while it runs; the program then takes the number's lock file and socket
// itself.
//
// Kept apart from the test framework: the benchmarks take their displays the
// same way.
#pragma once

#include <string>

namespace hwtest {

// A display number claimed the way the display search respects, for as long
// as the object lives: a server started on it then does not meet another
// test's server there, and a program started later can take the number's
// lock file and socket itself. The kernel lets the claim go with the
// process, however it ends.
class DisplayClaim {
 public:
  DisplayClaim() = default;
  // The first free display from `first`, claimed; number() is -1 when none is.
  explicit DisplayClaim(int first);
  ~DisplayClaim() { release(); }
  DisplayClaim(DisplayClaim&& other) noexcept;
  DisplayClaim& operator=(DisplayClaim&& other) noexcept;
  DisplayClaim(const DisplayClaim&) = delete;
  DisplayClaim& operator=(const DisplayClaim&) = delete;

  // Claims n as it is, free or not, unless another process claims it.
  bool take(int n);
  void release();
  int number() const { return n_; }

 private:
  int n_ = -1;
  int fd_ = -1;
};

// The first display from `first` that is free (see above), or -1. Only a
// claim keeps it free: a number found here and not claimed may be another's
// a moment later.
int FindFreeDisplay(int first);

// The first of sixteen display numbers, from 1000 up, that no other test
// process is given while this one runs, for tests of the display search
// itself: they must see numbers that nobody claims, which a claim of their
// own would hide. The block is reserved by a claim on a number of its own
// far above those servers search (from 50000), held for the process's life.
int ReservedDisplayBlock();

// No server holds n and nothing would shadow a link to its socket (claims
// aside).
bool DisplayUnheld(int n);
// Whether a live process claims n.
bool DisplayClaimed(int n);
// The process ID in the lock file of n, or -1.
long DisplayLockOwner(int n);
// The folder of client links and claims, made with mode 01777 when missing;
// false with *error set when it cannot be made or is no folder.
bool MakeClientSocketDir(std::string* error);

}  // namespace hwtest
