// A private folder for a file test, with HOME, TMPDIR and XDG_DATA_HOME
// pointed at folders inside it while it lives. Built and removed with the
// standard library alone, so that the code under test neither makes nor
// cleans up its own test ground.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

class FileSandbox {
 public:
  FileSandbox() {
    const char* outer = std::getenv("TMPDIR");
    std::string pattern = std::string(outer && *outer ? outer : "/tmp") + "/hw-files.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    makeFolder("home");
    makeFolder("tmp");
    makeFolder("data");
    ::setenv("HOME", path("home").c_str(), 1);
    ::setenv("TMPDIR", path("tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
  }
  ~FileSandbox() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Read-only folders a test left behind are opened up first; links are
    // not followed by either walk.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code statusError;
      if (fs::is_directory(it->symlink_status(statusError)))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    ::chmod(root_.c_str(), 0700);
    fs::remove_all(root_, ec);
  }
  FileSandbox(const FileSandbox&) = delete;
  FileSandbox& operator=(const FileSandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  std::string makeFolder(std::string_view relative, mode_t mode = 0755) const {
    std::string p = path(relative);
    if (::mkdir(p.c_str(), mode) != 0 || ::chmod(p.c_str(), mode) != 0) throw std::runtime_error("mkdir " + p);
    return p;
  }
  std::string makeFile(std::string_view relative, std::string_view contents = "", mode_t mode = 0644) const {
    std::string p = path(relative);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("create " + p);
    bool ok = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    ::close(fd);
    if (!ok || ::chmod(p.c_str(), mode) != 0) throw std::runtime_error("write " + p);
    return p;
  }
  std::string makeLink(std::string_view relative, const std::string& target) const {
    std::string p = path(relative);
    if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p);
    return p;
  }

  // The permission bits of what is at the path itself, or -1.
  static int mode(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  static bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A file's whole contents; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Permission checks mean nothing to the superuser.
inline bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace test_support
