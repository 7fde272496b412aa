#include "application/private_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "application/string_additions.h"
#include "platform/foundation/filemanager.h"

namespace hw {

namespace {
// The random part mkdtemp puts after the prefix.
constexpr std::size_t kRandomPart = 6;
}  // namespace

std::optional<PrivateSocket> ListenOnPrivateSocket(std::string_view prefix, std::string_view name, int backlog,
                                                   int* error) {
  // The whole path must fit the address record before anything is made.
  const std::size_t length = platform::temporaryDirectory().size() + prefix.size() + kRandomPart + 1 + name.size();
  if (length > kMaxPrivateSocketPath) {
    *error = ENAMETOOLONG;
    return std::nullopt;
  }
  std::optional<std::string> folder = platform::makePrivateTemporaryDirectory(prefix, error);
  if (!folder) return std::nullopt;
  PrivateSocket s;
  s.folder = *folder;
  s.path = stringInFileSystemRepresentationForm(s.folder + "/" + std::string(name));
  if (s.path.empty() || s.path.size() > kMaxPrivateSocketPath) {
    ::rmdir(s.folder.c_str());
    *error = ENAMETOOLONG;
    return std::nullopt;
  }
  s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0) {
    *error = errno;
    ::rmdir(s.folder.c_str());
    return std::nullopt;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, s.path.c_str(), s.path.size() + 1);
  if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd, backlog) != 0) {
    *error = errno;
    ::close(s.fd);
    RemovePrivateSocket(s.path, s.folder);
    return std::nullopt;
  }
  return s;
}

void RemovePrivateSocket(const std::string& path, const std::string& folder) {
  if (!path.empty()) ::unlink(path.c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());
}

}  // namespace hw
