// hwstart: the product's launcher. Opens a Windows program, a document or a
// URL in a bottle under Debian's wine, and tells the application once the
// program is up.
//
//   hwstart [OPTIONS] --untrusted PATH      a file opened from outside: a
//                                           program (.exe .com .bat .cmd .msi)
//                                           runs, anything else opens in the
//                                           program the bottle associates
//                                           with it
//   hwstart [OPTIONS] [--] PROGRAM [ARG...] a command line: PROGRAM is a file
//                                           here, or a name or path that wine
//                                           finds in the bottle
//   hwstart [OPTIONS] [--] URL
//
//   --bottle NAME       the bottle; "default" (also without the option) is
//                       the one the bottle folder's .default_bottle names
//   --workdir DIR       the program's working directory (else the folder of
//                       the program or document)
//   --debugmsg LIST     wine's debug channels (WINEDEBUG; else "-all")
//   --hw-log PATH       wine's error output, debug channels included, goes
//                       to the file PATH
//
// A bottle is a folder of the bottle folder (HW_BOTTLE_PATH, else the
// product's in the home folder), of a folder of HW_MANAGED_BOTTLE_PATH, or
// of the bottle folder's ".games"; the folder is the wine prefix. Wine is
// found in HW_WINE_PATH when that is set (a missing folder: no wine), else
// in /usr/bin, else on PATH; it always runs with an argument vector.
//
// Standard error carries what wine writes there, and the failures the
// application recognises, each as one line: "hwstart: PATH: No such file
// or directory", "hwstart: bottle NAME: No such file or directory", and a
// line with "(error 31)" when no program is associated with a document.
// That last is asked of the bottle's registry before the document opens:
// wine's shell would put up a dialog of its own for it, beside the
// application's alert.
// The exit status is wine's (128 + the signal that ended it), 1 when
// hwstart could not start it, 2 for a usage error.
//
// Reporting in: with HW_LAUNCH_NOTIFY_SOCKET set, hwstart watches DISPLAY
// for the first top-level window the program maps, or the window manager's
// frame around it (wine sets _NET_WM_PID on its windows, and WM_CLASS to
// the program's file name) and then
// connects to that socket and writes the 32-bit word 289 in the machine's
// byte order. Without a display it reports as soon as wine runs, and when
// no window comes within kWindowSeconds it reports anyway. A program that
// ends first does not report: its launch ends when hwstart's standard
// error closes.
//
// The product's `wine` reports the same way through hwstart's second form,
//
//   hwstart --report-launch PID [PROGRAM]
//
// which watches for the first top-level window of the process PID (of a
// program named PROGRAM, or of another wine process of WINEPREFIX), reports
// it on HW_LAUNCH_NOTIFY_SOCKET (at once without a display, after
// kWindowSeconds at the latest) and ends; it ends without a report when
// PID ends first, and does nothing without the socket.
//
// hwstart stays until the program ends. Wine's output reaches it through
// pipes of its own, so that wine's background processes (its server, the
// services it starts) never hold hwstart's standard output or error: the
// application reads those to their end, and learns the outcome there.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char kProductName[] = "Quillet Pro";
// How long a program gets to show a window before its launch is reported
// anyway (a first start of a bottle, or a program without windows).
constexpr int kWindowSeconds = 90;
constexpr uint32_t kLaunchNotifyWord = 289;
// How long a question to the bottle's registry may take.
constexpr int kQuerySeconds = 60;
// Programs wine runs itself; everything else opens through `start`.
constexpr std::string_view kProgramExtensions[] = {"exe", "com", "bat", "cmd", "msi"};
// Wine's own programs of a bottle, whose windows are never the launched one.
constexpr std::string_view kWineBackground[] = {"explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe",
                                                "svchost.exe",  "rpcss.exe",    "conhost.exe",    "start.exe"};

int logFd = -1;  // --hw-log, once open

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a reader that went away: nothing more to say
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// One line of hwstart's own on standard error (and in the log).
void Say(const std::string& text) {
  const std::string line = "hwstart: " + text + "\n";
  WriteAll(2, line);
  if (logFd >= 0) WriteAll(logFd, line);
}

int Usage(const std::string& problem) {
  if (!problem.empty()) Say(problem);
  std::fputs(
      "usage: hwstart [--bottle NAME] [--workdir DIR] [--debugmsg LIST] [--hw-log PATH] --untrusted PATH\n"
      "       hwstart [--bottle NAME] [--workdir DIR] [--debugmsg LIST] [--hw-log PATH] [--] PROGRAM [ARG...]\n"
      "       hwstart [--bottle NAME] [--] URL\n"
      "       hwstart --report-launch PID [PROGRAM]\n",
      stderr);
  return 2;
}

std::string NotFound(const std::string& what) { return what + ": " + std::strerror(ENOENT); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return path;
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + (cwd == "/" ? "" : "/") + path;
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Extension(const std::string& path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  const auto dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(base.substr(dot + 1));
}

// ---- the command line --------------------------------------------------------

struct Options {
  std::string bottle = "default";
  std::optional<std::string> workdir, debugChannels, logPath;
  bool untrusted = false;  // words holds the one file opened from outside
  std::vector<std::string> words;
};

// Answers the options, or sets *problem ("" for a bare usage error).
std::optional<Options> Parse(int argc, char** argv, std::string* problem) {
  Options o;
  int i = 1;
  const auto value = [&](std::optional<std::string>& into) {
    if (i + 1 >= argc) {
      *problem = std::string(argv[i]) + " needs a value";
      return false;
    }
    into = argv[++i];
    return true;
  };
  for (; i < argc; i++) {
    const std::string_view a = argv[i];
    std::optional<std::string> v;
    if (a == "--bottle") {
      if (!value(v)) return std::nullopt;
      o.bottle = *v;
    } else if (a == "--workdir") {
      if (!value(o.workdir)) return std::nullopt;
    } else if (a == "--debugmsg") {
      if (!value(o.debugChannels)) return std::nullopt;
    } else if (a == "--hw-log") {
      if (!value(o.logPath)) return std::nullopt;
    } else if (a == "--untrusted") {
      // The file is taken as it is, never as an option or a command line.
      if (i + 2 != argc) {
        *problem = "--untrusted takes one file, last";
        return std::nullopt;
      }
      o.untrusted = true;
      o.words = {argv[i + 1]};
      return o;
    } else if (a == "--") {
      i++;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      *problem = "unknown option " + std::string(a);
      return std::nullopt;
    } else {
      break;
    }
  }
  o.words.assign(argv + i, argv + argc);
  if (o.words.empty() || o.words[0].empty()) {
    *problem = "nothing to open";
    return std::nullopt;
  }
  return o;
}

// ---- bottles and wine ----------------------------------------------------------

// A bottle's name is one entry of a folder, never a hidden one.
bool IsBottleName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

std::string BottleFolder() {
  if (std::optional<std::string> set = Env("HW_BOTTLE_PATH")) {
    while (set->size() > 1 && set->back() == '/') set->pop_back();
    return *set;
  }
  std::string home = Env("HOME").value_or("");
  if (home.empty())
    if (const passwd* user = getpwuid(getuid())) home = user->pw_dir ? user->pw_dir : "";
  return home + "/Library/Application Support/" + kProductName + "/Bottles";
}

// The name in the bottle folder's ".default_bottle", or "".
std::string DefaultBottleName(const std::string& folder) {
  const int fd = open((folder + "/.default_bottle").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return "";
  std::string name(buffer, static_cast<size_t>(n));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return IsBottleName(name) && name.find('\0') == std::string::npos ? name : "";
}

// The bottle's folder: an ordinary bottle first, then a managed one, then
// a games bottle of that name.
std::optional<std::string> FindBottle(const std::string& name, const std::string& folder) {
  if (!IsBottleName(name)) return std::nullopt;
  std::vector<std::string> places{folder};
  const std::string managed = Env("HW_MANAGED_BOTTLE_PATH").value_or("");
  for (size_t start = 0; start <= managed.size();) {
    const size_t end = std::min(managed.find(':', start), managed.size());
    if (end > start) places.push_back(managed.substr(start, end - start));
    start = end + 1;
  }
  places.push_back(folder + "/.games");
  for (const std::string& place : places)
    if (IsDirectory(place + "/" + name)) return place + "/" + name;
  return std::nullopt;
}

std::optional<std::string> FindWine() {
  if (std::optional<std::string> folder = Env("HW_WINE_PATH")) {
    const std::string path = *folder + "/wine";
    return IsExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  if (IsExecutableFile("/usr/bin/wine")) return std::string("/usr/bin/wine");
  const std::string path = Env("PATH").value_or("");
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    if (end > start && IsExecutableFile(path.substr(start, end - start) + "/wine"))
      return path.substr(start, end - start) + "/wine";
    start = end + 1;
  }
  return std::nullopt;
}

// ---- what to run -----------------------------------------------------------------

struct Launch {
  std::vector<std::string> wineArgs;  // after wine's own path
  std::string workdir;                // "" to keep hwstart's
  std::string shown;                  // the thing opened, as messages name it
  std::string programName;            // the program's file name, lower case, when known
  std::string documentType;           // a document's extension, lower case
  bool isDocument = false;
  bool isUrl = false;
};

// "scheme:rest" with a scheme of two letters or more (C:\... is a drive).
bool IsUrl(const std::string& word) {
  const auto colon = word.find(':');
  if (colon == std::string::npos || colon < 2 || colon + 1 == word.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// A file of this machine: a program wine runs itself, or a document (or
// folder) that opens through `start` in the program associated with it;
// hwstart waits for that program as for any other. The path is made
// absolute, so that wine never takes it for one of its options.
std::optional<Launch> ForFile(const std::string& path, const std::vector<std::string>& args) {
  if (!Exists(path)) {
    Say(NotFound(path));
    return std::nullopt;
  }
  Launch l;
  const std::string absolute = Absolute(path);
  const std::string extension = Extension(absolute);
  if (std::find(std::begin(kProgramExtensions), std::end(kProgramExtensions), extension) !=
      std::end(kProgramExtensions)) {
    l.wineArgs = {absolute};
    l.programName = Lower(absolute.substr(absolute.rfind('/') + 1));
  } else {
    l.wineArgs = {"start", "/wait", "/unix", absolute};
    l.isDocument = !IsDirectory(absolute);
    l.documentType = extension;
  }
  l.wineArgs.insert(l.wineArgs.end(), args.begin(), args.end());
  l.workdir = Folder(absolute);
  l.shown = path;
  return l;
}

std::optional<Launch> Classify(const Options& o) {
  const std::string& first = o.words[0];
  const std::vector<std::string> rest(o.words.begin() + 1, o.words.end());
  if (o.untrusted) return ForFile(first, {});
  Launch l;
  l.shown = first;
  if (IsUrl(first) && !Exists(first)) {
    l.wineArgs = {"start", first};
    l.isUrl = true;
    return l;
  }
  // A word that names a file here is that file; one starting with "-" is
  // never one of wine's options.
  if (first.find('/') != std::string::npos || first[0] == '-' || (Exists(first) && !IsDirectory(first)))
    return ForFile(first, rest);
  // A name or a Windows path that wine looks up in the bottle (notepad,
  // C:\Program Files\...).
  l.wineArgs = o.words;
  const auto backslash = first.rfind('\\');
  std::string base = backslash == std::string::npos ? first : first.substr(backslash + 1);
  if (base.find('.') == std::string::npos) base += ".exe";
  l.programName = Lower(base);
  return l;
}

// ---- the bottle's registry -----------------------------------------------------------

struct WineRun {
  int status = -1;  // -1: it could not run, or did not end in time
  std::string out;
};

// Runs one of wine's programs to its end, its output into a file of its own
// (what wine leaves running may keep that open for long).
WineRun RunWine(const std::string& wine, std::vector<std::string> args, std::vector<std::string> env) {
  WineRun run;
  const int out = memfd_create("hwstart-query", MFD_CLOEXEC);
  if (out < 0) return run;
  args.insert(args.begin(), wine);
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, wine.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    close(out);
    return run;
  }
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd p{ended, POLLIN, 0};
  const bool inTime = ended < 0 || poll(&p, 1, kQuerySeconds * 1000) == 1;
  if (!inTime) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (ended >= 0) close(ended);
  run.status = inTime && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[4096];
  lseek(out, 0, SEEK_SET);
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
  close(out);
  return run;
}

// Whether the bottle has a program for documents of the type: a class that
// the type names and that has verbs, or verbs of the type's own. When the
// registry cannot be asked, `start` is left to find out.
bool HasProgramFor(const std::string& type, const std::string& wine, const std::vector<std::string>& env) {
  if (type.empty()) return false;
  const std::string key = "HKEY_CLASSES_ROOT\\." + type;
  const WineRun named = RunWine(wine, {"reg", "query", key, "/ve"}, env);
  if (named.status < 0) return true;
  // "    (Default)    REG_SZ    txtfile"
  const auto at = named.out.find("REG_SZ");
  if (named.status == 0 && at != std::string::npos) {
    std::string name = named.out.substr(at + 6, named.out.find_first_of("\r\n", at) - at - 6);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty() && name.find('\\') == std::string::npos) {
      const WineRun verbs = RunWine(wine, {"reg", "query", "HKEY_CLASSES_ROOT\\" + name + "\\shell"}, env);
      if (verbs.status != 1) return true;
    }
  }
  return named.status == 0 && RunWine(wine, {"reg", "query", key + "\\shell"}, env).status != 1;
}

// ---- wine's error output -----------------------------------------------------------

// Reads wine's error output line by line for the failures the application
// knows by their words: a file wine could not find, and a document that no
// program is associated with (`start` says so for every failure of the
// shell's execution, with the reason after the colon).
class FailureScan {
 public:
  explicit FailureScan(std::string shown) : shown_(std::move(shown)) {}

  void feed(std::string_view data) {
    for (char c : data) {
      if (c != '\n') {
        if (line_.size() < 4096) line_ += c;
        continue;
      }
      check(line_);
      line_.clear();
    }
  }
  void finish() {
    if (!line_.empty()) check(line_);
    line_.clear();
  }

 private:
  void check(std::string_view line) {
    if (said_) return;
    const bool missing = line.rfind("wine: cannot find", 0) == 0 || line.rfind("wine: failed to open", 0) == 0;
    const auto shell = line.find("ShellExecuteEx failed:");
    if (missing || (shell != std::string_view::npos && (line.find("File not found") != std::string_view::npos ||
                                                        line.find("Path not found") != std::string_view::npos))) {
      Say(NotFound(shown_));
      said_ = true;
    } else if (shell != std::string_view::npos) {
      Say(shown_ + ": no program is associated with it (error 31)");
      said_ = true;
    }
  }

  std::string shown_, line_;
  bool said_ = false;
};

// ---- the program's first window --------------------------------------------------------

bool IsProcessOfPrefix(pid_t pid, const std::string& prefix) {
  const std::string base = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  const char* name = std::strrchr(exe, '/');
  if (std::strncmp(name ? name + 1 : exe, "wine", 4) != 0) return false;
  const int fd = open((base + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string env;
  char buffer[8192];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) env.append(buffer, static_cast<size_t>(got));
  close(fd);
  char wanted[PATH_MAX];
  if (!realpath(prefix.c_str(), wanted)) return false;
  for (size_t at = 0; at < env.size();) {
    const size_t end = std::min(env.find('\0', at), env.size());
    const std::string_view entry(env.data() + at, end - at);
    if (entry.rfind("WINEPREFIX=", 0) == 0) {
      char resolved[PATH_MAX];
      const std::string value(entry.substr(11));
      return !value.empty() && value[0] == '/' && realpath(value.c_str(), resolved) &&
             std::strcmp(resolved, wanted) == 0;
    }
    at = end + 1;
  }
  return false;
}

// Watches every screen's root for the top-level windows mapped from now on.
class WindowWatch {
 public:
  ~WindowWatch() { close(); }

  bool start(const std::string& prefix, std::string programName) {
    prefix_ = prefix;
    programName_ = std::move(programName);
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
      close();
      return false;
    }
    fcntl(xcb_get_file_descriptor(c_), F_SETFD, FD_CLOEXEC);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
    if (atom) pidAtom_ = atom->atom;
    std::free(atom);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    bool selected = false;
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s)) {
      xcb_generic_error_t* e =
          xcb_request_check(c_, xcb_change_window_attributes_checked(c_, s.data->root, XCB_CW_EVENT_MASK, &mask));
      selected |= e == nullptr;
      std::free(e);
    }
    if (!selected) close();
    return selected;
  }
  void close() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }
  bool watching() const { return c_ != nullptr; }
  int fd() const { return xcb_get_file_descriptor(c_); }
  void setProgram(pid_t pid) { program_ = pid; }

  // Reads what came; true once the program has mapped a window (or the
  // connection has ended: there is nothing more to wait for).
  bool shown() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      bool mine = false;
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
        mine = holdsProgramWindow(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
      std::free(event);
      if (mine) return true;
    }
    return xcb_connection_has_error(c_) != 0;
  }
  // Whether a window of the program is mapped already: a watch that starts
  // beside the program, not before it, may have missed the map.
  bool shownBefore() {
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s)) {
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, s.data->root), nullptr);
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree);
      bool found = false;
      for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; i++) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
        const bool mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
        found = mapped && holdsProgramWindow(children[i]);
      }
      std::free(tree);
      if (found) return true;
    }
    return false;
  }

 private:
  // A top-level window is the program's, or the window manager's frame
  // around one of the program's (the program's own window is then mapped
  // inside the frame before the frame is).
  bool holdsProgramWindow(xcb_window_t w) {
    if (isProgramWindow(w)) return true;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    bool found = false;
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; i++) found = isProgramWindow(children[i]);
    std::free(tree);
    return found;
  }

  bool isProgramWindow(xcb_window_t w) {
    const xcb_get_property_cookie_t pidCookie = xcb_get_property(c_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
    const xcb_get_property_cookie_t classCookie = xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
    pid_t pid = 0;
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c_, pidCookie, nullptr)) {
      if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
        pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(r)));
      std::free(r);
    }
    std::vector<std::string> classes;  // instance and class
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(c_, classCookie, nullptr)) {
      const char* text = static_cast<const char*>(xcb_get_property_value(r));
      const std::string value(text, static_cast<size_t>(xcb_get_property_value_length(r)));
      for (size_t at = 0; at < value.size();) {
        const size_t end = std::min(value.find('\0', at), value.size());
        classes.push_back(Lower(value.substr(at, end - at)));
        at = end + 1;
      }
      std::free(r);
    }
    if (pid > 0 && pid == program_) return true;
    if (!programName_.empty() && std::find(classes.begin(), classes.end(), programName_) != classes.end()) return true;
    // A program the launched one started in the bottle (the one a document
    // opens in, an installer's second stage), but none of wine's own.
    const bool wines = !classes.empty() && std::find(std::begin(kWineBackground), std::end(kWineBackground),
                                                     classes[0]) != std::end(kWineBackground);
    return pid > 0 && !wines && IsProcessOfPrefix(pid, prefix_);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
  std::string prefix_, programName_;
  pid_t program_ = 0;
};

// Tells the application's launch-notify socket that the program is up. A
// socket that is gone or no longer listening is no error: the launch's
// feedback has ended anyway.
void ReportLaunch(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const uint32_t word = kLaunchNotifyWord;
    if (send(fd, &word, sizeof word, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof word))
      Say("could not report the launch to " + path + ": " + std::strerror(errno));
  }
  ::close(fd);
}

// ---- running wine --------------------------------------------------------------------

std::vector<std::string> WineEnvironment(const std::string& prefix, const std::string& bottle, const Options& o) {
  std::vector<std::pair<std::string, std::string>> set{{"WINEPREFIX", prefix}, {"HW_BOTTLE", bottle}};
  if (o.debugChannels)
    set.emplace_back("WINEDEBUG", *o.debugChannels);
  else if (!Env("WINEDEBUG"))
    set.emplace_back("WINEDEBUG", "-all");
  // No offer to download the .NET and HTML engines into a bottle.
  if (!Env("WINEDLLOVERRIDES")) set.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
  // Wine's scripts start its loader by name.
  if (std::optional<std::string> folder = Env("HW_WINE_PATH"))
    set.emplace_back("PATH", *folder + ":" + Env("PATH").value_or("/usr/bin:/bin"));
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // The launch is hwstart's to report, not the program's.
    if (name == "HW_LAUNCH_NOTIFY_SOCKET") continue;
    if (std::any_of(set.begin(), set.end(), [&](const auto& kv) { return kv.first == name; })) continue;
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Moves what is waiting in a pipe on; false at its end.
bool Forward(int from, int to, FailureScan* scan) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view data(buffer, static_cast<size_t>(n));
      WriteAll(to, data);
      if (scan) scan->feed(data);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// hwstart --report-launch PID [PROGRAM]: the report alone, for a wine that
// another launcher runs as PID.
int ReportLaunchOf(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage("--report-launch needs a process and at most a program");
  char* end = nullptr;
  const long pid = std::strtol(argv[2], &end, 10);
  if (!*argv[2] || *end || pid <= 0 || pid > INT_MAX) return Usage(std::string("not a process: ") + argv[2]);
  const std::optional<std::string> notify = Env("HW_LAUNCH_NOTIFY_SOCKET");
  if (!notify) return 0;
  std::string name = argc == 4 ? argv[3] : "";
  name = Lower(name.substr(name.find_last_of("/\\") + 1));
  const std::optional<std::string> home = Env("HOME");
  const std::string prefix = Env("WINEPREFIX").value_or(home.value_or("") + "/.wine");
  WindowWatch watch;
  if (!Env("DISPLAY") || !watch.start(prefix, name)) {
    ReportLaunch(*notify);
    return 0;
  }
  watch.setProgram(static_cast<pid_t>(pid));
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (exited < 0) return 0;  // it has gone already
  const double deadline = Now() + kWindowSeconds;
  bool shown = watch.shownBefore();
  while (!shown) {
    pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {exited, POLLIN, 0}};
    const int timeout = static_cast<int>(std::max(0.0, deadline - Now()) * 1000) + 1;
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    // A window that came with the program's end still counts.
    shown = (fds[0].revents && watch.shown()) || Now() >= deadline;
    if (fds[1].revents) break;
  }
  if (shown) ReportLaunch(*notify);
  ::close(exited);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ignored here, and so in wine and everything it starts: a process wine
  // leaves behind that writes into a pipe of hwstart's after hwstart has
  // gone gets an error, never the signal.
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 2 && std::string_view(argv[1]) == "--report-launch") return ReportLaunchOf(argc, argv);

  std::string problem;
  const std::optional<Options> options = Parse(argc, argv, &problem);
  if (!options) return Usage(problem);
  const Options& o = *options;

  if (o.logPath) {
    logFd = open(o.logPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (logFd < 0) {
      Say(*o.logPath + ": " + std::strerror(errno));
      return 1;
    }
  }

  const std::string bottles = BottleFolder();
  const std::string bottle = o.bottle == "default" ? DefaultBottleName(bottles) : o.bottle;
  const std::optional<std::string> prefix = FindBottle(bottle, bottles);
  if (!prefix) {
    Say(NotFound("bottle " + (bottle.empty() ? o.bottle : bottle)));
    return 1;
  }
  std::optional<Launch> launch = Classify(o);
  if (!launch) return 1;
  if (o.workdir) {
    if (!IsDirectory(*o.workdir)) {
      Say(NotFound(*o.workdir));
      return 1;
    }
    launch->workdir = *o.workdir;
  }
  const std::optional<std::string> wine = FindWine();
  if (!wine) {
    Say("wine is not installed");
    return 1;
  }

  std::vector<std::string> env = WineEnvironment(*prefix, bottle, o);
  if (launch->isDocument && !HasProgramFor(launch->documentType, *wine, env)) {
    Say(launch->shown + ": no program is associated with it (error 31)");
    return 1;
  }
  std::vector<std::string> args{*wine};
  args.insert(args.end(), launch->wineArgs.begin(), launch->wineArgs.end());
  if (logFd >= 0) {
    std::string line = "hwstart: bottle " + bottle + " (" + *prefix + "), running";
    for (const std::string& a : args) line += " " + a;
    WriteAll(logFd, line + "\n");
  }

  // The socket is told about programs that show something; a URL opens
  // elsewhere.
  const std::optional<std::string> notify = launch->isUrl ? std::nullopt : Env("HW_LAUNCH_NOTIFY_SOCKET");
  WindowWatch watch;
  if (notify && Env("DISPLAY")) watch.start(*prefix, launch->programName);

  int out[2], err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || (logFd < 0 && pipe2(err, O_CLOEXEC) != 0)) {
    Say(std::string("cannot make a pipe: ") + std::strerror(errno));
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, logFd >= 0 ? logFd : err[1], 2);
  if (!launch->workdir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch->workdir.c_str());
  // Signals hwstart takes for itself go back to their defaults in wine;
  // SIGPIPE stays ignored (above).
  sigset_t handled, none;
  sigemptyset(&handled);
  sigemptyset(&none);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&handled, s);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &handled);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Asked for while the program runs, they are passed on to it.
  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&forwarded, s);
  sigprocmask(SIG_BLOCK, &forwarded, nullptr);
  const int signals = signalfd(-1, &forwarded, SFD_CLOEXEC | SFD_NONBLOCK);

  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int failed = posix_spawn(&child, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  if (failed) {
    Say(args[0] + ": " + std::strerror(failed));
    return 1;
  }
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));

  bool reported = !notify;
  if (notify && !watch.watching()) {
    // Nothing to watch: the program runs, as far as anyone here can tell.
    ReportLaunch(*notify);
    reported = true;
  }
  watch.setProgram(child);
  const double deadline = Now() + kWindowSeconds;
  FailureScan scan(launch->shown);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  if (err[0] >= 0) fcntl(err[0], F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = err[0] >= 0;
  int status = 0;
  for (;;) {
    pollfd fds[5];
    nfds_t n = 0;
    const auto add = [&](int fd) {
      fds[n++] = {fd, POLLIN, 0};
      return static_cast<int>(n - 1);
    };
    const int outAt = outOpen ? add(out[0]) : -1;
    const int errAt = errOpen ? add(err[0]) : -1;
    const int exitAt = exited >= 0 ? add(exited) : -1;
    const int signalAt = signals >= 0 ? add(signals) : -1;
    const int xAt = !reported && watch.watching() ? add(watch.fd()) : -1;
    int timeout = -1;
    if (!reported) timeout = static_cast<int>(std::max(0.0, deadline - Now()) * 1000) + 1;
    // Without a pidfd, the end of wine is learnt often enough by asking.
    if (exited < 0) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    if (poll(fds, n, timeout) < 0 && errno != EINTR) break;
    if (outAt >= 0 && fds[outAt].revents) outOpen = Forward(out[0], 1, nullptr);
    if (errAt >= 0 && fds[errAt].revents) errOpen = Forward(err[0], 2, &scan);
    if (signalAt >= 0 && fds[signalAt].revents) {
      signalfd_siginfo info;
      while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        kill(child, static_cast<int>(info.ssi_signo));
    }
    if (!reported && ((xAt >= 0 && fds[xAt].revents && watch.shown()) || Now() >= deadline)) {
      ReportLaunch(*notify);
      reported = true;
      watch.close();
    }
    if ((exitAt >= 0 && fds[exitAt].revents) || exited < 0) {
      const pid_t r = waitpid(child, &status, exited < 0 ? WNOHANG : 0);
      if (r == child) break;
      if (r < 0 && errno != EINTR) break;
    }
  }
  // What wine wrote before it ended is in the pipes; what is left of its
  // processes may keep them open, and is not waited for.
  if (outOpen) Forward(out[0], 1, nullptr);
  if (errOpen) Forward(err[0], 2, &scan);
  scan.finish();
  return ExitCode(status);
}
