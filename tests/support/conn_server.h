// A tiny server for the connection-layer tests: real listener, real
// WaitForSomething, real client creation, connection set-up and close-down,
// and a request loop that hands each request of a set-up client to a test
// handler. There are no screens: the set-up reply lists no roots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dix/client.h"

namespace conn_test {

// Test requests: opcode, a data byte, a length and a body. Big requests
// carry a 16-bit length of 0 and the 32-bit length after the header.
std::vector<uint8_t> Request(uint8_t opcode, uint8_t data, const std::vector<uint8_t>& body, bool big = false,
                             bool bigEndian = false);
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);
uint32_t Checksum(const uint8_t* p, size_t n);

// What the echo handler answers for every request (32 bytes): byte 0 = 1,
// byte 1 = opcode, then the request length in units, the byte length the
// reader returned, a checksum of the request as handed out and the header's
// data byte.
struct EchoReply {
  uint8_t type, opcode;
  uint16_t sequence;
  uint32_t length;
  uint32_t requestLength;
  uint32_t bytes;
  uint32_t checksum;
  uint32_t dataByte;
  uint32_t unused[2];
};
static_assert(sizeof(EchoReply) == 32);

class ConnServerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the wait loop and serves ready clients until nothing is ready.
  void Serve();
  // Connects a client (returned socket), lets the server accept it and
  // completes the connection set-up in the given byte order ('l' or 'B'),
  // reading the whole set-up reply; requests sent after it reach handler.
  int Connect(ClientPtr* client, char byteOrder = 'l');
  // Connects and lets the server accept the connection, nothing more: the
  // client is still in set-up (its first bytes must be the prefix).
  int ConnectOnly(ClientPtr* client);
  // The connection prefix a client sends first: byte order, protocol
  // version, no authorization.
  static std::vector<uint8_t> Prefix(char byteOrder = 'l');
  // Reads the set-up reply (prefix and its body) a client was sent; true
  // when it was a success. A refusal fails the test with its reason.
  bool ReadSetUpReply(int fd, char byteOrder = 'l');
  // Sends everything, serving the server whenever the socket is full.
  void SendServing(int fd, const std::vector<uint8_t>& bytes);
  // Reads n bytes, serving the server until they have arrived.
  std::vector<uint8_t> ReceiveServing(int fd, size_t n);
  bool ClientAlive(ClientPtr client) const;

  // Called for each whole request; the default answers an EchoReply.
  std::function<void(ClientPtr, int)> handler;
  std::string socketPath;
  int displayNumber = 0;
  std::string displayText;
  // Wait loop results seen by Serve.
  int idlePolls = 0;

 private:
  int savedExceptionAtReset = 0;
};

}  // namespace conn_test
