// A listening UNIX-domain socket inside a fresh folder of its own (mode
// 0700, made by mkdtemp in the temporary folder), so that no other user
// can reach it or put a socket of theirs in its place. The launch-notify
// socket and the menu socket are made this way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hw {

struct PrivateSocket {
  int fd = -1;         // listening, close-on-exec
  std::string folder;  // the private folder
  std::string path;    // the socket in it
};

// The longest path a socket address of the platform holds.
inline constexpr std::size_t kMaxPrivateSocketPath = 103;

// Makes "<tmp>/<prefix>XXXXXX/<name>" and listens on it with the backlog.
// On failure nothing is left behind and *error holds the error number
// (ENAMETOOLONG when the path would not fit the address).
std::optional<PrivateSocket> ListenOnPrivateSocket(std::string_view prefix, std::string_view name, int backlog,
                                                   int* error);

// Removes the socket and its folder (either may be empty).
void RemovePrivateSocket(const std::string& path, const std::string& folder);

}  // namespace hw
