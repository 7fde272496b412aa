#include "extensions/input/xkb/xkbddxload.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dix/dixutils.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkb/xkbrequests.h"
#include "os/os.h"
#include "os/waitfor.h"

extern char** environ;

namespace {

constexpr unsigned kDefaultTimeoutMs = 10000;
// How often a child that closed its output is checked for its exit.
constexpr unsigned kReapPollMs = 5;

std::string compilerPath;  // empty: the default
unsigned compilerTimeoutMs = 0;

const char* const kFirstErrorMessage = "\"The XKEYBOARD keymap compiler (xkbcomp) reports:\"";
const char* const kErrorPrefix = "> ";
const char* const kLastErrorMessage = "\"Errors from xkbcomp are not fatal to the X server\"";

bool Fits(const std::string& s) { return s.size() < kXkbMaxPath; }

}  // namespace

// ---- Settings -----------------------------------------------------------------------------

const char* XkbCompilerPath() {
  if (!compilerPath.empty()) return compilerPath.c_str();
  const char* env = std::getenv("HW_XKB_COMPILER");
  return env && *env ? env : "xkbcomp";
}

void XkbSetCompilerPath(const char* path) { compilerPath = path ? path : ""; }

unsigned XkbCompilerTimeoutMs() {
  if (compilerTimeoutMs) return compilerTimeoutMs;
  const char* env = std::getenv("HW_XKB_COMPILER_TIMEOUT_MS");
  long ms = env ? std::strtol(env, nullptr, 10) : 0;
  return ms > 0 && ms < INT_MAX ? static_cast<unsigned>(ms) : kDefaultTimeoutMs;
}

void XkbSetCompilerTimeoutMs(unsigned ms) { compilerTimeoutMs = ms; }

// ---- Names --------------------------------------------------------------------------------

bool XkbLegalNameChar(unsigned char c, bool expressions) {
  if (std::isalnum(c)) return true;
  if (std::strchr("()*-/:?_", c) && c) return true;
  if (c >= 192 && c != 215 && c != 247) return true;
  return expressions && c && std::strchr("%+|", c);
}

bool XkbAcceptableName(const char* name, bool expressions) {
  if (!name || !*name || name[0] == '-' || name[0] == '/' || std::strlen(name) >= kXkbMaxPath) return false;
  for (const char* p = name; *p; p++)
    if (!XkbLegalNameChar(static_cast<unsigned char>(*p), expressions)) return false;
  return true;
}

int XkbCompilerWarningLevel() {
  if (xkbDebugFlags < 2) return 1;
  return xkbDebugFlags > 10 ? 10 : static_cast<int>(xkbDebugFlags);
}

// ---- Argument vectors -----------------------------------------------------------------------

namespace {

// The compiler, its warning level and root folder, and the compile-mode
// options up to the input.
std::vector<std::string> CompileArgvHead(const char* base) {
  std::vector<std::string> argv{XkbCompilerPath(), "-w", std::to_string(XkbCompilerWarningLevel())};
  if (base) argv.push_back(std::string("-R") + base);
  argv.push_back("-xkm");
  return argv;
}

void AddMessages(std::vector<std::string>& argv) {
  argv.insert(argv.end(), {"-em1", kFirstErrorMessage, "-emp", kErrorPrefix, "-eml", kLastErrorMessage});
}

// Refuses the whole vector when one of its words is too long.
std::vector<std::string> Checked(std::vector<std::string> argv) {
  for (const std::string& word : argv)
    if (!Fits(word)) return {};
  return argv;
}

}  // namespace

std::vector<std::string> XkbComponentsCompileArgv(const char* base) {
  std::vector<std::string> argv = CompileArgvHead(base);
  argv.push_back("-");  // the description comes on standard input
  AddMessages(argv);
  argv.insert(argv.end(), {"-o", "-"});
  return Checked(argv);
}

std::vector<std::string> XkbNamedCompileArgv(const char* base, const char* keymapName) {
  if (!XkbAcceptableName(keymapName, false)) return {};
  std::string file = keymapName;
  std::string map;
  const size_t open = file.find('(');
  if (open != std::string::npos) {
    const size_t close = file.find(')', open);
    if (close == std::string::npos || close + 1 != file.size()) return {};
    map = file.substr(open + 1, close - open - 1);
    file.resize(open);
    if (map.empty() || map.find_first_of("()") != std::string::npos) return {};
  }
  if (file.empty() || file.find_first_of("()") != std::string::npos) return {};
  std::vector<std::string> argv = CompileArgvHead(base);
  if (!map.empty()) argv.insert(argv.end(), {"-m", map});
  AddMessages(argv);
  argv.insert(argv.end(), {"keymap/" + file, "-o", "-"});
  return Checked(argv);
}

std::vector<std::string> XkbListArgv(const char* base, const char* folder, const char* pattern) {
  if (!XkbAcceptableName(pattern, false)) return {};
  std::string root = base ? std::string(base) + "/" + folder : std::string(folder);
  return Checked({XkbCompilerPath(), "-R" + root, "-w", std::to_string(XkbCompilerWarningLevel()), "-l",
                  "-vlfhpR", pattern});
}

// ---- Running the compiler -----------------------------------------------------------------

namespace {

// One of the child's output pipes: its read end (-1 once closed) and what
// came through it.
struct CompilerPipe {
  int fd = -1;
  std::string data;
  bool cut = false;  // more came than is kept
};

}  // namespace

struct XkbCompileJob {
  XkbCompileJob* next = nullptr;
  pid_t pid = -1;  // -1 once reaped
  uint32_t deadline = 0;
  int status = -1;
  bool killed = false;    // over its time or its output limit
  bool finished = false;  // reaped
  CompilerPipe output;    // standard output: the compiled keymap or the listing
  CompilerPipe messages;  // standard error: the compiler's errors and warnings
  XkbCompileDone done = nullptr;
  void* closure = nullptr;
};

namespace {

XkbCompileJob* jobs;  // running children, newest first
bool handlersRegistered;

void ClosePipe(CompilerPipe* pipe) {
  if (pipe->fd < 0) return;
  WaitForgetFd(pipe->fd);
  close(pipe->fd);
  pipe->fd = -1;
}

void CloseOutput(XkbCompileJob* job) {
  ClosePipe(&job->output);
  ClosePipe(&job->messages);
}

bool PipesOpen(const XkbCompileJob* job) { return job->output.fd >= 0 || job->messages.fd >= 0; }

// The child runs in a process group of its own, so that whatever it
// started goes with it.
void Kill(XkbCompileJob* job) {
  if (job->pid > 0 && !job->finished) {
    kill(-job->pid, SIGKILL);
    kill(job->pid, SIGKILL);
  }
  job->killed = true;
  CloseOutput(job);
}

// Takes in what the child has written to one pipe. Output past its limit
// kills the child; messages past theirs are read and dropped, so that the
// child never waits on a full pipe.
void ReadPipe(XkbCompileJob* job, CompilerPipe* pipe) {
  const bool isOutput = pipe == &job->output;
  const size_t limit = isOutput ? kXkbCompilerOutputLimit : kXkbCompilerMessageLimit;
  char buffer[65536];
  while (pipe->fd >= 0) {
    ssize_t n = read(pipe->fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t kept = static_cast<size_t>(n);
      if (pipe->data.size() + kept > limit) {
        if (isOutput) {
          Kill(job);
          return;
        }
        kept = limit - pipe->data.size();
        pipe->cut = true;
      }
      pipe->data.append(buffer, kept);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ClosePipe(pipe);  // end of output, or an error
  }
}

void ReadOutput(XkbCompileJob* job) {
  ReadPipe(job, &job->output);
  ReadPipe(job, &job->messages);
}

// The compiler's messages go into the server's log line by line, as it
// framed them (its first and last message lines and each line's prefix).
void LogMessages(const XkbCompileJob* job) {
  const std::string& text = job->messages.data;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ErrorF("%.*s\n", static_cast<int>(end - start), text.data() + start);
    start = end + 1;
  }
  if (job->messages.cut) ErrorF("(the keymap compiler wrote more messages than are kept)\n");
}

// Once the child has ended, what it wrote last is still in the pipe (the
// wait may have seen the pipe empty just before): it is taken in before the
// pipe is closed.
void Reap(XkbCompileJob* job, bool block) {
  if (job->finished || job->pid <= 0) return;
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(job->pid, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return;
  job->status = rc == job->pid ? status : -1;
  job->finished = true;
  job->pid = -1;
  if (!job->killed) ReadOutput(job);
  CloseOutput(job);
  LogMessages(job);
}

// Advances a job after a wait: its time, its exit. True once finished.
bool Progress(XkbCompileJob* job) {
  if (job->finished) return true;
  if (static_cast<int32_t>(GetTimeInMillis() - job->deadline) >= 0) Kill(job);
  Reap(job, job->killed);
  return job->finished;
}

void Unlink(XkbCompileJob* job) {
  for (XkbCompileJob** p = &jobs; *p; p = &(*p)->next) {
    if (*p == job) {
      *p = job->next;
      break;
    }
  }
  job->next = nullptr;
}

void CompilerBlockHandler(void*, void* timeout, void* readmask) {
  const uint32_t now = GetTimeInMillis();
  for (XkbCompileJob* job = jobs; job; job = job->next) {
    if (job->finished) continue;
    for (const CompilerPipe* pipe : {&job->output, &job->messages})
      if (pipe->fd >= 0) FdSetAdd(*static_cast<FdSet*>(readmask), pipe->fd);
    const int32_t left = static_cast<int32_t>(job->deadline - now);
    unsigned long wait = left > 0 ? static_cast<unsigned long>(left) : 0;
    if (!PipesOpen(job) && wait > kReapPollMs) wait = kReapPollMs;
    AdjustWaitForDelay(timeout, wait);
  }
}

void UpdateHandlers();

XkbCompileJob* FirstFinished() {
  for (XkbCompileJob* job = jobs; job; job = job->next)
    if (job->finished) return job;
  return nullptr;
}

void CompilerWakeupHandler(void*, int result, void* readmask) {
  for (XkbCompileJob* job = jobs; job; job = job->next) {
    if (job->finished) continue;
    for (CompilerPipe* pipe : {&job->output, &job->messages})
      if (pipe->fd >= 0 && result > 0 && FdSetHas(*static_cast<FdSet*>(readmask), pipe->fd)) ReadPipe(job, pipe);
    Progress(job);
  }
  // Finished jobs leave the list before their owners hear of it: an owner
  // may free its job at once.
  while (XkbCompileJob* job = FirstFinished()) {
    Unlink(job);
    if (job->done) job->done(job->closure);
  }
  UpdateHandlers();
}

void UpdateHandlers() {
  if (jobs && !handlersRegistered) {
    handlersRegistered = RegisterBlockAndWakeupHandlers(CompilerBlockHandler, CompilerWakeupHandler, nullptr);
  } else if (!jobs && handlersRegistered) {
    RemoveBlockAndWakeupHandlers(CompilerBlockHandler, CompilerWakeupHandler, nullptr);
    handlersRegistered = false;
  }
}

// A private, unnamed memory file holding the child's input.
int InputFile(const std::string& input) {
  int fd = memfd_create("xkb-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Spawns argv with in as standard input, out as standard output, err as
// standard error and no other descriptor; -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const bool searched = std::strchr(args[0], '/') == nullptr;
  int rc = searched ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                    : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

XkbCompileJob* XkbStartCompiler(const std::vector<std::string>& argv, const std::string& input, XkbCompileDone done,
                                void* closure) {
  if (argv.empty()) return nullptr;
  auto* job = new (std::nothrow) XkbCompileJob;
  if (!job) return nullptr;
  int in = InputFile(input);
  int outFds[2] = {-1, -1}, errFds[2] = {-1, -1};
  if (in < 0 || pipe2(outFds, O_CLOEXEC) != 0 || pipe2(errFds, O_CLOEXEC) != 0) {
    for (int fd : {in, outFds[0], outFds[1]})
      if (fd >= 0) close(fd);
    delete job;
    return nullptr;
  }
  for (int fd : {outFds[0], errFds[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  job->pid = Spawn(argv, in, outFds[1], errFds[1]);
  for (int fd : {in, outFds[1], errFds[1]}) close(fd);
  if (job->pid <= 0) {
    close(outFds[0]);
    close(errFds[0]);
    delete job;
    return nullptr;
  }
  job->output.fd = outFds[0];
  job->messages.fd = errFds[0];
  job->deadline = GetTimeInMillis() + XkbCompilerTimeoutMs();
  job->done = done;
  job->closure = closure;
  job->next = jobs;
  jobs = job;
  UpdateHandlers();
  return job;
}

void XkbWaitCompiler(XkbCompileJob* job) {
  while (!Progress(job)) {
    const int32_t left = static_cast<int32_t>(job->deadline - GetTimeInMillis());
    int wait = left > 0 ? left : 0;
    if (PipesOpen(job)) {
      pollfd p[2] = {{job->output.fd, POLLIN, 0}, {job->messages.fd, POLLIN, 0}};
      if (poll(p, 2, wait) > 0) ReadOutput(job);
    } else {
      Reap(job, false);
      if (!job->finished) usleep(kReapPollMs * 1000);
    }
  }
  Unlink(job);
  UpdateHandlers();
}

bool XkbCompilerFinished(const XkbCompileJob* job) { return job->finished; }

bool XkbCompilerSucceeded(const XkbCompileJob* job) {
  return job->finished && !job->killed && WIFEXITED(job->status) && WEXITSTATUS(job->status) == 0;
}

const std::string& XkbCompilerOutput(const XkbCompileJob* job) { return job->output.data; }

const std::string& XkbCompilerMessages(const XkbCompileJob* job) { return job->messages.data; }

void XkbFreeCompileJob(XkbCompileJob* job) {
  if (!job) return;
  if (!job->finished) {
    Kill(job);
    Reap(job, true);
  }
  CloseOutput(job);
  Unlink(job);
  UpdateHandlers();
  delete job;
}

int XkbRunningCompilers() {
  int n = 0;
  for (XkbCompileJob* job = jobs; job; job = job->next) n++;
  return n;
}

// ---- Keymaps by name ----------------------------------------------------------------------

struct XkbKeymapBuild {
  XkbCompileJob* job = nullptr;
  unsigned want = 0;
  unsigned need = 0;
  unsigned found = 0;
  XkbKeymap* keymap = nullptr;
};

namespace {

bool Given(const char* name) { return name && *name; }

bool AnyComponentGiven(const XkbComponentNames& names) {
  return Given(names.keycodes) || Given(names.types) || Given(names.compat) || Given(names.symbols) ||
         Given(names.geometry);
}

// Every given name is one the compiler may see.
bool NamesAcceptable(const XkbComponentNames& names) {
  for (const char* name : {names.keymap, names.keycodes, names.types, names.compat, names.symbols, names.geometry})
    if (Given(name) && !XkbAcceptableName(name, true)) return false;
  return true;
}

const XkbKeymap* KeymapOf(DeviceIntPtr keyboard) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  return info ? info->desc : nullptr;
}

}  // namespace

XkbKeymapBuild* XkbStartKeymapBuild(DeviceIntPtr keyboard, const XkbComponentNames& names, unsigned want,
                                    unsigned need, XkbCompileDone done, void* closure, bool* running) {
  *running = false;
  auto* build = new (std::nothrow) XkbKeymapBuild;
  if (!build) return nullptr;
  build->want = want;
  build->need = need;
  const char* base = GetXkbBaseDirectory();
  if (AnyComponentGiven(names)) {
    std::string description;
    if (NamesAcceptable(names) &&
        XkbDescribeKeymapForNames(&description, names, KeymapOf(keyboard), want, need))
      build->job = XkbStartCompiler(XkbComponentsCompileArgv(base), description, done, closure);
  } else if (Given(names.keymap)) {
    build->job = XkbStartCompiler(XkbNamedCompileArgv(base, names.keymap), std::string(), done, closure);
  } else if (const XkbKeymap* current = KeymapOf(keyboard)) {
    // Nothing named: a copy of the keyboard's own keymap, never the live one.
    XkbKeymap* copy = XkbCopyKeymap(current);
    const unsigned sections = XkbKeymapSections(copy);
    if (copy && (need & ~sections) == 0) {
      build->keymap = copy;
      build->found = sections;
    } else if (copy) {
      SrvXkbFreeKeyboard(copy, XkbAllComponentsMask, true);
    }
  }
  *running = build->job != nullptr;
  return build;
}

unsigned XkbFinishKeymapBuild(XkbKeymapBuild* build, XkbKeymap** result) {
  *result = nullptr;
  if (!build) return 0;
  if (build->job) {
    // A run still going is given up; a finished one is read.
    if (XkbCompilerSucceeded(build->job)) {
      const std::string& out = XkbCompilerOutput(build->job);
      build->keymap = XkbReadCompiledKeymap(out.data(), out.size(), build->need, build->want, &build->found);
      if (!build->keymap) LogMessage(X_ERROR, "Error loading the keymap the compiler made\n");
    }
    XkbFreeCompileJob(build->job);
  }
  *result = build->keymap;
  unsigned found = build->keymap ? build->found : 0;
  delete build;
  return found;
}

unsigned XkbDDXLoadKeymapByNames(DeviceIntPtr keyboard, const XkbComponentNames& names, unsigned want,
                                 unsigned need, XkbKeymap** result) {
  bool running = false;
  XkbKeymapBuild* build = XkbStartKeymapBuild(keyboard, names, want, need, nullptr, nullptr, &running);
  if (running) XkbWaitCompiler(build->job);
  return XkbFinishKeymapBuild(build, result);
}

unsigned XkbKeymapSections(const XkbKeymap* k) {
  if (!k) return 0;
  unsigned sections = 0;
  if (k->map && k->map->types && k->map->numTypes) sections |= XkmTypesMask;
  if (k->compat) sections |= XkmCompatMapMask;
  if (k->map && k->map->keySymMap && k->map->syms) sections |= XkmSymbolsMask;
  if (k->indicators) sections |= XkmIndicatorsMask;
  if (k->names && k->names->keys) sections |= XkmKeyNamesMask;
  if (k->geom) sections |= XkmGeometryMask;
  if (k->server || k->names) sections |= XkmVirtualModsMask;
  return sections;
}

namespace {

// Request component bits and the file section each stands for.
struct ComponentPair {
  unsigned request;
  unsigned file;
};
constexpr ComponentPair kComponentPairs[] = {
    {0x01, XkmTypesMask},      {0x02, XkmCompatMapMask}, {0x04 | 0x08, XkmSymbolsMask},
    {0x10, XkmIndicatorsMask}, {0x20, XkmKeyNamesMask},  {0x40, XkmGeometryMask},
};
constexpr unsigned kOtherNames = 0x80;

}  // namespace

unsigned XkbConvertRequestToFile(unsigned request) {
  unsigned file = 0;
  for (const ComponentPair& p : kComponentPairs)
    if (request & p.request) file |= p.file;
  return file;
}

unsigned XkbConvertFileToRequest(unsigned file) {
  unsigned request = 0;
  for (const ComponentPair& p : kComponentPairs)
    if (file & p.file) request |= p.request;
  return file ? request | kOtherNames : request;
}

// ---- Compiled keymap files ------------------------------------------------------------------

FILE* XkbDDXOpenConfigFile(const char* mapName, char* fileName, size_t length) {
  std::string path;
  if (mapName && std::strchr(mapName, '/')) {
    path = mapName;
  } else if (mapName) {
    const char* outputDir = geteuid() == 0 ? "compiled/" : "/var/tmp/";
    const char* base = GetXkbBaseDirectory();
    path = base && outputDir[0] != '/' ? std::string(base) + "/" + outputDir + mapName + ".xkm"
                                       : std::string(outputDir) + mapName + ".xkm";
  }
  if (!Fits(path)) path.clear();
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rbe");
  if (fileName && length) {
    std::strncpy(fileName, path.c_str(), length - 1);
    fileName[length - 1] = '\0';
  }
  return file;
}

// ---- Listing ------------------------------------------------------------------------------

const char* const kXkbComponentFolders[kXkbNumComponentKinds] = {"keymap",  "keycodes", "types",
                                                                  "compat", "symbols",  "geometry"};

namespace {

// Reads one group of 8 flag characters (a letter sets the bit of its
// place, '-' leaves it clear) and the white space after it.
bool ReadFlagGroup(const char*& p, int firstBit, unsigned* flags) {
  for (int i = 0; i < 8; i++, p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalpha(c))
      *flags |= 1u << (firstBit + i);
    else if (c != '-')
      return false;
  }
  if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  return true;
}

void Put16(std::string& pool, unsigned value, bool swapped) {
  const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  if (little != swapped)
    pool.append({bytes[0], bytes[1]});
  else
    pool.append({bytes[1], bytes[0]});
}

}  // namespace

XkbListLine XkbParseListLine(const char* line, unsigned* flags, std::string* name) {
  *flags = 0;
  name->clear();
  if (line[0] == '#' || std::strncmp(line, "Warning:", 8) == 0 || std::strncmp(line, "        ", 8) == 0)
    return XkbListLine::Skip;
  // Blank lines (the listing's last newline) carry nothing.
  const char* p = line;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
  if (!*p) return XkbListLine::Skip;
  p = line;
  if (!ReadFlagGroup(p, 0, flags) || !ReadFlagGroup(p, 8, flags)) return XkbListLine::Bad;
  const char* end = std::strchr(p, ')');
  if (!end) end = std::strchr(p, '(');
  if (end) {
    name->assign(p, static_cast<size_t>(end - p + 1));
  } else {
    size_t n = std::strlen(p);
    while (n && std::isspace(static_cast<unsigned char>(p[n - 1]))) n--;
    name->assign(p, n);
  }
  return XkbListLine::Entry;
}

int XkbAddListing(XkbComponentList* list, int kind, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    unsigned flags;
    std::string name;
    const XkbListLine kind_ = XkbParseListLine(line.c_str(), &flags, &name);
    if (kind_ == XkbListLine::Bad) return BadImplementation;
    if (kind_ == XkbListLine::Skip) continue;
    int returned = 0;
    for (int n : list->found) returned += n;
    if (returned < list->maxNames && name.size() <= 0xffff) {
      Put16(list->pool, flags, list->swapped);
      Put16(list->pool, static_cast<unsigned>(name.size()), list->swapped);
      list->pool += name;
      if (name.size() % 2) list->pool.push_back('\0');
      list->found[kind]++;
    }
    list->total++;
  }
  return Success;
}

bool XkbListablePattern(const char* pattern) {
  if (!pattern || !*pattern) return false;
  const char* open = std::strchr(pattern, '(');
  if (!open) return true;
  const char* close = std::strchr(open, ')');
  return close && close[1] == '\0';
}

bool XkbReadDirFile(const char* base, int kind, std::string* text) {
  std::string path = base ? std::string(base) + "/" + kXkbComponentFolders[kind] + ".dir"
                          : std::string(kXkbComponentFolders[kind]) + ".dir";
  if (!Fits(path)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  text->clear();
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text->size() < kXkbCompilerOutputLimit)
    text->append(buffer, static_cast<size_t>(n));
  close(fd);
  return true;
}

bool XkbListStep(XkbListing* listing, XkbCompileDone done, void* closure) {
  XkbComponentList* list = listing->list;
  const char* base = GetXkbBaseDirectory();
  while (listing->status == Success && listing->kind < kXkbNumComponentKinds) {
    const int kind = listing->kind;
    std::string text;
    if (listing->job) {
      // The compiler's listing of this kind has come in.
      text = XkbCompilerOutput(listing->job);
      XkbFreeCompileJob(listing->job);
      listing->job = nullptr;
    } else {
      const char* pattern = list->patterns[kind];
      if (!XkbListablePattern(pattern)) {
        listing->kind++;
        continue;
      }
      if (!(std::strcmp(pattern, "*") == 0 && XkbReadDirFile(base, kind, &text))) {
        listing->job = XkbStartCompiler(XkbListArgv(base, kXkbComponentFolders[kind], pattern), std::string(), done,
                                        closure);
        if (listing->job) return true;
        listing->status = BadImplementation;
        break;
      }
    }
    listing->status = XkbAddListing(list, kind, text);
    listing->kind++;
  }
  return false;
}

void XkbEndListing(XkbListing* listing) {
  XkbFreeCompileJob(listing->job);
  listing->job = nullptr;
}

int XkbDDXList(XkbComponentList* list) {
  XkbListing listing{list};
  while (XkbListStep(&listing, nullptr, nullptr)) XkbWaitCompiler(listing.job);
  return listing.status;
}
