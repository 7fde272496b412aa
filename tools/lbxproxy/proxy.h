// The LBX proxy: one connection to the server turned into an LBX stream,
// carrying every client that connects to the proxy's own display. One
// poll loop drives all sockets; each client has a small record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/lbxproxy/codec.h"
#include "tools/lbxproxy/gfx.h"
#include "tools/lbxproxy/image.h"
#include "tools/lbxproxy/options.h"
#include "tools/lbxproxy/props.h"
#include "tools/lbxproxy/tags.h"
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

  // The data services (each can be switched off on the command line).
  // -- tags, fonts and keyboard maps
  bool tags = true;  // -notags
  size_t tagBytes = size_t{4} << 20;  // tagged data kept, at most

  // -- proxy-held properties
  bool props = true;  // -noprops
  size_t propsCache = size_t{16} << 20;  // -propcache: bytes of property values kept at most

  // -- compact graphics
  bool gfx = true;  // -nogfx

  // -- fax-coded images
  bool images = true;  // -noimage

  // -- colormap grabs
  bool cmap = true;  // -nocmap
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
  struct Client;
  // What becomes of the server's answer (reply or error) to a request the
  // proxy sent in place of a client's: `answer` gets the message as the
  // server sent it (a reply's length in the proxy connection's order) and
  // writes what the client is to see, or nothing.
  struct ReplyWatch {
    uint32_t sequence;
    std::function<void(Client&, const uint8_t* message, size_t length)> answer;
  };
  struct Client {
    int fd = -1;
    uint32_t id = 0;
    ByteOrder order;
    State state = State::Prefix;
    Bytes in;
    Bytes out;
    uint32_t sequence = 0;  // requests passed on since the set-up
    std::deque<ReplyWatch> watches;  // requests whose answer a service rewrites, oldest first
    bool socketGone = false;  // the client went away: close the virtual client once it runs
    bool closeSent = false;   // CloseClient sent; the id waits for the server's close event
    bool closeAfterWrite = false;  // refused: close the socket once its answer is out
    // -- compact graphics: the server's drawable and GC caches for this client
    GfxClientState gfx;
    // Output from this offset on waits for an answer a service is still
    // asking the server for again (SIZE_MAX: nothing waits).
    size_t heldAt = SIZE_MAX;
    size_t writable() const { return std::min(out.size(), heldAt); }
    // -- fax-coded images (LbxPutImage names its ids through gfx's caches)
    // kinds of image traffic already shown in the verbose log, and whether
    // the client sends LBX image requests itself
    unsigned imageFlags = 0;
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
  // An LBX request of one 32-bit value (after the header): in the proxy's
  // own context and order, or in a client's context and order.
  void sendOwn(uint8_t minorOpcode, uint32_t value);
  void sendForClient(Client& c, uint8_t minorOpcode, uint32_t value);
  void switchTo(uint32_t id);
  void sendRequest(const uint8_t* request, size_t length);
  void sendCloseClient(Client& c);
  void allowMotion(uint32_t n);
  // Passes a reply or error on to the client unchanged (a reply's length
  // turned to the client's order).
  void deliverAnswer(Client& c, const uint8_t* p, size_t length);

  // The data services. Each *Takes is offered every client request (its
  // sequence number already counted) and returns true when it has carried
  // or answered it itself; each *Event handles the LBX events it owns.
  bool serviceTakes(Client& c, uint8_t* request, size_t length);
  // -- tags, fonts and keyboard maps (tags.cc)
  bool tagsTakes(Client& c, uint8_t* request, size_t length);
  void tagsEvent(const uint8_t* event);
  // What a tagged request asked: the type, the core request's opcode, the
  // keycodes fetched from the server and those the client asked for.
  struct TagAsk {
    uint8_t type = 0, coreOpcode = 0;
    uint8_t fetchFirst = 0, fetchCount = 0;
    uint8_t first = 0, count = 0;
    uint32_t font = 0;  // QueryFont: the font or GC asked about
  };
  struct TagPending {
    uint32_t client, sequence;
    uint8_t type;
  };
  void tagsSend(Client& c, const TagAsk& ask, uint32_t sequence, uint16_t clientSequence, bool again);
  void tagsAnswer(Client& c, const TagAsk& ask, uint32_t sequence, uint16_t clientSequence, bool again,
                  const uint8_t* message, size_t length);
  void tagsInvalidate(uint32_t tag);
  void tagsTrim();

  // -- proxy-held properties (props.cc)
  bool propsTakes(Client& c, uint8_t* request, size_t length);
  void propsEvent(const uint8_t* event);
  // The server dropped a tag (from tagsEvent): a value kept under it goes.
  void propsTagInvalidated(uint32_t tag);
  void propsChangeAnswered(Client& c, const uint8_t* message, size_t length, KeptProperty kept);
  void propsGetAnswered(Client& c, const uint8_t* message, size_t length, const GetArgs& args);
  void propsSendTagData(uint32_t tag);
  // On a stop: the values the server has not had go to it first.
  void propsStopping();
  void propsKeep(uint32_t tag, KeptProperty kept);
  void propsForget(uint32_t tag);
  // Drops the least recently used values the server also holds while the
  // store is over its size.
  void propsTrim();

  // -- compact graphics (gfx.cc)
  bool gfxTakes(Client& c, uint8_t* request, size_t length);
  // An error on its way to the client (in its order): one the server reports
  // against a compact request is turned to name the core request sent.
  void gfxRewriteError(Client& c, uint8_t* error);

  // -- fax-coded images (image.cc)
  bool imageTakes(Client& c, uint8_t* request, size_t length);
  // The client's answer to a PutImage or GetImage sent in the LBX form.
  void imageAnswer(Client& c, const uint8_t* message, size_t length, uint8_t coreOpcode, size_t width);
  // An error on its way to the client (in its order): one the server
  // reports against an LbxPutImage is turned to name the core PutImage.
  void imageRewriteError(Client& c, uint8_t* error);
  // The verbose log line of a kind of image traffic, once per client (a
  // line per request would swamp the log).
  void imageLog(Client& c, unsigned kind, const std::string& line);

  // -- colormap grabs (cmap.cc)
  bool cmapTakes(Client& c, uint8_t* request, size_t length);
  void cmapEvent(const uint8_t* event);
  struct CmapTable;
  void cmapAskGrab(Client& c, uint32_t cmap);
  void cmapGrabbed(uint32_t cmap, const uint8_t* reply, size_t length);
  bool cmapNamed(Client& c, uint32_t cmap, const std::string& name, uint8_t* request, size_t length);
  void cmapAnswer(Client& c, uint32_t cmap, bool held, uint32_t pixel, const uint16_t rgb[3], const Bytes& reply,
                  uint8_t coreOpcode);
  void cmapRelease(uint32_t cmap, const std::string& why);
  void cmapNoteShared(uint32_t cmap, uint32_t pixel, const uint16_t rgb[3]);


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
  // On a stop, after the values owed: the end of the proxy's requests.
  void closeServerSide();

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

  // State of the data services.
  // -- tags, fonts and keyboard maps
  TagStore tagStore_{config_.tagBytes};
  std::vector<TagPending> tagPending_;  // tagged requests whose replies are on their way

  // -- proxy-held properties
  std::map<uint32_t, KeptProperty> keptProps_;  // by tag
  unsigned propChangesDue_ = 0;         // LbxChangeProperty replies not come yet
  std::vector<uint32_t> propTagsAsked_;  // asked for before a due reply named them
  unsigned propGetsDue_ = 0;  // LbxGetProperty replies not come yet
  size_t keptBytes_ = 0;      // the values in keptProps_
  uint64_t keptUse_ = 0;      // counts uses, for KeptProperty::lastUse

  // -- compact graphics

  // -- fax-coded images

  // -- colormap grabs
  std::shared_ptr<CmapTable> cmaps_;  // made on the first request
};

}  // namespace lbxproxy
