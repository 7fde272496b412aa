// A fake client of the fuzzing harness: a socket to the server's listener,
// the request stream it sends (built in its own byte order) and the checks
// on what comes back: every reply and error carries the sequence number of
// a request the client sent, in order, replies only for requests that have
// one, and every record is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class WireClient {
 public:
  WireClient(bool bigEndian, int index);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool Connect(const char* path);
  bool open() const { return fd_ >= 0; }
  bool bigEndian() const { return bigEndian_; }
  // The base of the IDs this client may create (valid once running).
  uint32_t idBase() const { return idBase_; }

  // Queues bytes for the server: the connection prefix, a request the
  // client counts (`framed` false when its length field does not give its
  // true size), or raw bytes. After raw bytes or a request that is not
  // framed, the server's framing of what follows is unknown: the sequence
  // checks keep only those that hold regardless (numbers never go back).
  void QueueSetUp(const std::vector<uint8_t>& prefixAndAuth);
  void QueueRequest(const std::vector<uint8_t>& request, bool hasReply, bool framed);
  void QueueRaw(const std::vector<uint8_t>& bytes);
  bool HasPending() const { return sentTo_ < pending_.size(); }
  // Writes what the socket takes now; true when it took anything.
  bool Flush();
  // Reads and checks everything the server has sent; aborts the process
  // with a description on a fault.
  void Receive();
  void Close();
  // Stops checking what comes back once the reply or error of the last
  // request queued (StartProxy) has arrived: a proxy connection's output is
  // the multiplexed (and perhaps compressed) output of the clients behind
  // it, which this client does not take apart; it is read and dropped.
  void StopCheckingAfterLast() { uncheckedFrom_ = sequence_; }

  // Puts a value into a request in this client's byte order.
  void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) const;
  void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) const;

 private:
  enum class State { SettingUp, Running, Refused };
  uint16_t Get16(size_t at) const;
  uint32_t Get32(size_t at) const;
  // Parses whole records from the front of received_; false when one is
  // still partial.
  bool ParseOne();
  void CheckSequence(uint32_t seq, const char* what, uint8_t code);
  [[noreturn]] void Fault(const std::string& what) const;

  bool bigEndian_;
  int index_;
  int fd_ = -1;
  State state_ = State::SettingUp;
  std::vector<uint8_t> pending_;
  size_t sentTo_ = 0;
  std::vector<uint8_t> received_;
  size_t parsed_ = 0;
  uint32_t sequence_ = 0;      // requests sent, as the server counts them while framed
  bool framed_ = true;
  std::vector<bool> hasReply_;  // by sequence number, while framed
  std::vector<uint8_t> errors_;  // errors seen by sequence number
  uint32_t lastSeen_ = 0;
  uint32_t idBase_ = 0;
  uint32_t uncheckedFrom_ = 0;  // the request whose answer ends the checks (0: none)
};

}  // namespace fuzz
