// XDMCP on its own: the display side of the protocol, started with
// "-query" at a fake display manager on the loopback interface, reads
// datagrams from the input. The display's handlers are called by the target
// and its clock is the target's, as in the protocol's own tests.
//
//   byte 0      options: -once (bit 0), -cookie (bit 1), -class (bit 2)
//   then steps  a byte each: a datagram (b < 160: its opcode from the next
//               byte, its body from a length byte and the bytes after it,
//               the header's length right unless b >= 150), the clock moved
//               on by a wait that saw no input, or the session's client
//               connection opening or closing
#include <cstdint>
#include <deque>
#include <poll.h>
#include <string>
#include <vector>

#include "core/xdmcp_fake_manager.h"
#include "dix/dispatch.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "os/xdmcp.h"
#include "reader.h"

namespace {

using fuzz::Reader;
using xdmcptest::FakeManager;
using xdmcptest::PacketWriter;

uint32_t fakeNow = 0;
uint32_t FakeClock() { return fakeNow; }

struct FatalCalled {};
[[noreturn]] void ThrowOnFatal(const char*) { throw FatalCalled{}; }

constexpr int kSessionFd = 42;

// The descriptor the display's block handler asks select to read.
int DisplaySocket() {
  FdSet mask{};
  timeval* wait = nullptr;
  XdmcpBlockHandler(nullptr, &wait, &mask);
  int fd = -1;
  ForEachFd(mask, [&](int f) { fd = f; });
  return fd;
}

class Session {
 public:
  explicit Session(Reader& in) : in_(in) {}

  void Run() {
    const uint8_t options = in_.Byte();
    std::vector<std::string> words = {"-port", std::to_string(manager_.port()), "-query", "127.0.0.1"};
    if (options & 1) words.push_back("-once");
    if (options & 2) words.insert(words.end(), {"-cookie", "0123456789abcdef"});
    if (options & 4) words.insert(words.end(), {"-class", "FUZZ"});
    // The module keeps pointers into argv, as into a process's arguments.
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(words_.emplace_back(w).data());
    const int argc = static_cast<int>(argv.size());
    for (int i = 0; i < argc;) {
      const int next = XdmcpOptions(argc, argv.data(), i);
      if (next <= i) return;
      i = next;
    }
    XdmcpInit();
    socket_ = DisplaySocket();
    LearnDisplayAddress();
    while (!in_.empty() && socket_ >= 0) Step();
  }

 private:
  // What the display sends goes to the manager; the first datagram gives
  // the address to answer.
  void LearnDisplayAddress() {
    while (std::optional<xdmcptest::Packet> p = manager_.receive(haveAddress_ ? 0 : 1000)) {
      if (!haveAddress_) address_ = p->from;
      haveAddress_ = true;
    }
  }

  void Step() {
    const uint8_t op = in_.Byte();
    if (op < 160) {
      const uint8_t opcode = in_.Byte();
      const std::string body = in_.Bytes(in_.Byte());
      PacketWriter w;
      w.raw(body);
      Deliver(op < 150 ? w.packet(opcode % 16) : w.packet(opcode % 16, in_.Byte(), op & 1 ? 1 : in_.Byte()));
    } else if (op < 224) {
      fakeNow += 100u * (op - 159);
      FdSet none{};
      XdmcpWakeupHandler(nullptr, 0, &none);
    } else if (op < 240) {
      XdmcpOpenDisplay(kSessionFd);
    } else {
      XdmcpCloseDisplay(kSessionFd);
    }
    LearnDisplayAddress();
    socket_ = DisplaySocket();
  }

  void Deliver(const std::vector<uint8_t>& bytes) {
    if (!haveAddress_ || !manager_.sendTo(address_, bytes)) return;
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return;
    FdSet ready{};
    FdSetAdd(ready, socket_);
    XdmcpWakeupHandler(nullptr, 1, &ready);
  }

  Reader& in_;
  FakeManager manager_;
  std::deque<std::string> words_;
  int socket_ = -1;
  sockaddr_in address_{};
  bool haveAddress_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char displayName[] = "5";
  XdmcpResetForTesting();
  fakeNow = 1000000;
  SetTimeSourceForTesting(FakeClock);
  SetFatalHookForTesting(ThrowOnFatal);
  display = displayName;
  dispatchException = 0;
  Reader in(data, size);
  try {
    Session(in).Run();
  } catch (const FatalCalled&) {
    // The display gave up (a refused session with -once): an orderly end.
  }
  XdmcpResetForTesting();
  FdSetClear(EnabledDevices);
  FdSetClear(AllClients);
  SetTimeSourceForTesting(nullptr);
  SetFatalHookForTesting(nullptr);
  return 0;
}
