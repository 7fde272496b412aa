#include "platform/foundation/process.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

extern char** environ;

namespace platform::process {
namespace {

void requireMainThread(std::string_view what) {
  if (!RunLoop::isMainThread())
    raise(exception_names::kInternalInconsistency,
          std::string(what) + ": the environment is changed only on the main thread");
}

void checkName(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    raise(exception_names::kInvalidArgument, "not an environment variable name: " + std::string(name));
}

const passwd* passwordEntry(std::vector<char>& buffer, passwd& entry) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  buffer.resize(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd* result = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return result;
}

}  // namespace

Dictionary environment() {
  Dictionary d;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (!d.contains(entry.substr(0, eq))) d.set(entry.substr(0, eq), Value(entry.substr(eq + 1)));
  }
  return d;
}

std::optional<std::string> environmentValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void setEnvironmentValue(std::string_view name, std::string_view value) {
  requireMainThread("setEnvironmentValue");
  checkName(name);
  if (value.find('\0') != std::string_view::npos)
    raise(exception_names::kInvalidArgument, "an environment value holds a zero byte: " + std::string(name));
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unsetEnvironmentValue(std::string_view name) {
  requireMainThread("unsetEnvironmentValue");
  checkName(name);
  ::unsetenv(std::string(name).c_str());
}

int processIdentifier() { return static_cast<int>(::getpid()); }

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

std::string userName() {
  std::vector<char> buffer;
  passwd entry;
  const passwd* p = passwordEntry(buffer, entry);
  return p && p->pw_name ? p->pw_name : "";
}

std::string userHomeDirectory() {
  std::vector<char> buffer;
  passwd entry;
  const passwd* p = passwordEntry(buffer, entry);
  return p && p->pw_dir ? p->pw_dir : "";
}

std::string homeDirectory() {
  if (auto home = environmentValue("HOME"); home && !home->empty()) return *home;
  return userHomeDirectory();
}

}  // namespace platform::process
