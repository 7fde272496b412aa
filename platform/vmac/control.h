// The control socket: a running process's desktop, pictured on request. The
// process that owns the desktop (the server) serves at the path
// HW_VMAC_CONTROL names; every other program linking this library (the
// snapshot tool, the control tool) sees the same environment but is a client
// and never serves. The socket is created with mode
// 0600 and answers only peers of the same user. The picture travels over the
// socket as PNG bytes; whoever asked writes it where it wants: the serving
// process never writes a path a peer names.
//
// Requests are one line: "snapshot" (the whole desktop), "snapshot cursor"
// (with the cursor), "snapshot display N" (the N-th display, 0 the main one),
// the two options combinable. Answer: "OK <bytes>\n" and the PNG, or
// "ERR <reason>\n". "gamma display N" answers the N-th display's gamma as
// text in place of the PNG: "formula E E E\n" (the three exponents) or
// "table COUNT\n" and one "R G B\n" line per entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmac {

// Serves at `path` on a thread of its own. False (with a reason) when the
// path is taken by anything but a socket of ours that nobody serves any
// more, or the socket cannot be made; a second start stops the first.
bool StartControlServer(const std::string& path, std::string* error);
void StopControlServer();
// Serves at the path HW_VMAC_CONTROL names, if it names one, once per process
// (later calls answer the first one's outcome); a failure is told on
// standard error. True when serving began.
bool ServeControlFromEnvironment();

// Asks the process serving at `path` for a picture (or another answer).
bool RequestSnapshot(const std::string& path, const std::string& request, std::vector<uint8_t>* png,
                     std::string* error);

}  // namespace vmac
