// Helpers for the connection-layer tests: display numbers that parallel
// test processes do not share, private directories and raw client sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace conn_test {

// A display number that no other live test process uses (derived from the
// process ID, which is unique among running processes), plus an offset for
// tests that need more than one.
int UniqueDisplay(int offset = 0);
std::string SocketPath(int display);
std::string SocketPath(const std::string& port);

// A private directory under /tmp, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A connected client socket to a UNIX socket path; -1 on failure.
int ConnectUnix(const std::string& path);
void SetNonBlocking(int fd);
// Writes everything (the socket is blocking or has room); false on error.
bool WriteAll(int fd, const void* data, size_t size);
// Reads exactly size bytes, waiting at most timeoutMs for each piece; false
// on end of file, error or time-out (a safety net, not a measurement).
bool ReadExactly(int fd, void* data, size_t size, int timeoutMs = 10000);
// Everything the socket holds right now (non-blocking drain).
std::vector<uint8_t> Drain(int fd);
// True when the peer has closed the connection (read gives end of file or
// a reset), waiting at most timeoutMs.
bool PeerClosed(int fd, int timeoutMs = 10000);

}  // namespace conn_test
