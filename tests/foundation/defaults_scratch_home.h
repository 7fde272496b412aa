// Helpers of the property-list, defaults and bundle tests.
//
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/foundation/log.h"
#include "platform/foundation/value.h"
#include "foundation/log_capture.h"

namespace foundation_test {

// The user's home of a test: the home folder of a file sandbox, which
// points HOME, TMPDIR and XDG_DATA_HOME into itself while it lives.
class ScratchHome {
 public:
  const std::string& path() const { return home_; }
  std::string operator/(const std::string& relative) const { return home_ + "/" + relative; }

 private:
  test_support::FileSandbox sandbox_;
  std::string home_ = sandbox_.path("home");
};

// Makes the folders of a path below a folder, then the file with the text.
inline void writeFile(const std::string& path, const std::string& text) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using LogCapture = test_support::LogCapture;

// Equal and of the same kinds all the way down (Value's own == lets a bool
// equal the integer 1, which is exactly what a stored file must not do).
inline bool sameValue(const platform::Value& a, const platform::Value& b) {
  using Kind = platform::Value::Kind;
  if (a.kind() != b.kind()) return false;
  if (a.kind() == Kind::Array) {
    if (a.asArray()->size() != b.asArray()->size()) return false;
    for (std::size_t i = 0; i < a.asArray()->size(); ++i)
      if (!sameValue((*a.asArray())[i], (*b.asArray())[i])) return false;
    return true;
  }
  if (a.kind() == Kind::Dictionary) {
    const auto& x = a.asDictionary()->entries();
    const auto& y = b.asDictionary()->entries();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].first != y[i].first || !sameValue(x[i].second, y[i].second)) return false;
    return true;
  }
  return a == b;
}

}  // namespace foundation_test
