// A tiny server for the connection-layer tests: real listener, real
// WaitForSomething, and a request loop that hands each request to a test
// handler. Test programs that use it include support/conn_doubles.h once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/client.h"

namespace conn_test {

// Set by the NextAvailableClient stand-in.
extern ClientPtr lastNewClient;
extern bool refuseNewClients;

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
  // Connects a raw client (returned socket) and lets the server accept it.
  int Connect(ClientPtr* client);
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
};

}  // namespace conn_test
