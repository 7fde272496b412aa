// What the desktop's local services (the control and snapshot socket, the
// pasteboard service, the application's control port) share of their
// sockets: the address of a path, and whole writes and reads that go on
// after a signal and never raise SIGPIPE.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>

namespace vmac {

// The address of a socket path; false with *error set when the path is
// empty or too long for one.
bool MakeLocalAddress(const std::string& path, sockaddr_un* address, std::string* error);
// Sends all of the bytes; false when the peer went or the socket failed.
bool SendAll(int fd, const void* data, size_t length);
// Receives exactly `length` bytes; false at the end of the stream first.
bool ReceiveExactly(int fd, char* data, size_t length);
// One line of at most `limit` bytes, without its newline.
bool ReceiveLine(int fd, size_t limit, std::string* line);

}  // namespace vmac
