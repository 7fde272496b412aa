// The LBX proxy: one connection to the server turned into an LBX stream,
// carrying every client that connects to the proxy's own display. One
// poll loop drives all sockets; each client has a small record.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "tools/lbxproxy/codec.h"
#include "tools/lbxproxy/options.h"
#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

struct ProxyConfig {
  std::string serverSocket;  // the server's Unix socket
  std::string listenPath;    // the proxy's own Unix socket
  std::string lockPath;      // the display's lock file, holding the proxy's process id
  ProxyOptions options;
  bool requestDeltas = true;    // send requests as deltas when they are close to a recent one
  bool queryExtension = true;   // ask for extensions with the LBX form of QueryExtension
  bool verbose = false;
  bool trace = false;  // every message from the server, in hex
};

// Whether the (unpadded) core QueryExtension request can be carried in the
// LBX form, and that form (lengths in `lengthOrder`, fields in `order`).
Bytes LbxQueryExtensionFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order,
                           ByteOrder lengthOrder);
// The core QueryExtension reply made from the LBX one (32 bytes, the
// request-mask data dropped).
Bytes CoreQueryExtensionReply(const uint8_t* reply, ByteOrder clientOrder);

// The bytes that crossed the proxy's connection to the server, set-up
// included, as they went on the wire (compressed when the stream is).
struct WireStats {
  uint64_t toServer = 0;
  uint64_t fromServer = 0;
};

// The line -stats prints on exit: "stats: to-server N from-server M".
std::string WireStatsLine(const WireStats& stats);
// Reads that line back; false when `line` is not one.
bool ParseWireStatsLine(const std::string& line, WireStats* stats);

class Proxy {
 public:
  explicit Proxy(ProxyConfig config);
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // Connects to the server and turns the connection into an LBX stream.
  bool connectServer(std::string* error);
  // Listens on the proxy's own socket.
  bool listen(std::string* error);
  // Runs until the server goes away or a stop is asked for; the exit status.
  int run();
  // Asks run() to return (safe from a signal handler).
  static void requestStop();

  const Negotiated& negotiated() const { return negotiated_; }
  const WireStats& wireStats() const { return wire_; }

 private:
  enum class State { Prefix, WaitSetup, Running };
  struct Client {
    int fd = -1;
    uint32_t id = 0;
    ByteOrder order;
    State state = State::Prefix;
    Bytes in;
    Bytes out;
    uint32_t sequence = 0;  // requests passed on since the set-up
    std::deque<uint32_t> lbxQueryExtensions;  // sequence numbers of substituted QueryExtension requests
    bool socketGone = false;  // the client went away: close the virtual client once it runs
    bool closeSent = false;   // CloseClient sent; the id waits for the server's close event
    bool closeAfterWrite = false;  // refused: close the socket once its answer is out
  };

  bool writeServerAll(const uint8_t* p, size_t n);
  bool readServerHandshake(size_t want, std::string* error);
  bool handshakeReply(uint16_t sequence, Bytes* reply, std::string* error);
  void acceptClient();
  void readClient(Client& c);
  void processClientInput(Client& c);
  void clientGone(Client& c);
  void closeClientSocket(Client& c);
  void forwardRequest(Client& c, uint8_t* request, size_t length);
  void sendForClient(uint32_t id, ByteOrder order, uint8_t* request, size_t length);
  void switchTo(uint32_t id);
  void sendRequest(const uint8_t* request, size_t length);
  void sendCloseClient(Client& c);
  void allowMotion(uint32_t n);

  bool readServer();
  bool parseServerInput();
  size_t serverMessageLength(const uint8_t* p, size_t avail) const;
  void handleServerMessage(const uint8_t* p, size_t length, bool fromDelta);
  void handleLbxEvent(const uint8_t* p, size_t length);
  void deliverToCurrent(const uint8_t* p, size_t length);
  void deliverMotion(const std::array<uint8_t, 32>& event);
  Client* findClient(uint32_t id);
  void writeClient(Client& c);
  bool flushServer();

  void log(const std::string& message) const;

  ProxyConfig config_;
  ByteOrder order_;  // the proxy connection's order (this machine's)
  int serverFd_ = -1;
  int listenFd_ = -1;
  bool locked_ = false;
  Bytes connBlock_;  // the server's connection block for the proxy itself
  uint8_t lbxOpcode_ = 0, lbxEvent_ = 0, lbxError_ = 0;
  Negotiated negotiated_;
  WireStats wire_;
  DeltaCache requestCache_, responseCache_;
  ZlibWriter zwriter_;
  ZlibReader zreader_;
  bool compressed_ = false;

  Bytes serverPlainOut_;  // requests not framed yet
  Bytes serverOut_;       // bytes waiting for the server socket
  Bytes serverIn_;        // plain bytes from the server not parsed yet
  uint32_t wireClient_ = 0;     // the client the server reads requests for
  uint32_t currentClient_ = 0;  // the client the server's output is for
  bool wireClientKnown_ = true;
  int64_t grabHolder_ = -1;  // -1: no grab; otherwise the client allowed to talk (0xffffffff: none of ours)
  bool grabbed_ = false;
  uint32_t motionSeen_ = 0;
  MotionCache motion_;
  std::map<uint32_t, std::unique_ptr<Client>> clients_;  // by id
};

}  // namespace lbxproxy
