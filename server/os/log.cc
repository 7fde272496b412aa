// Server messages: plain and marked messages on standard error, audit
// lines, and the fatal path that cleans up and ends the process.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"
#include "dix/hooks.h"

int logVerbosity = 0;
int logFileVerbosity = 3;

namespace {

constexpr int kLogBufferSize = 1024;  // one formatted message, with its NUL
constexpr long kSaveStep = 1024;      // the early-message buffer grows by this

bool logFlush = false;
bool logSync = false;
FILE* logFile = nullptr;
char* logFileName = nullptr;

bool fatalErrorRunning = false;
FatalHook fatalHook = nullptr;
char fatalMessage[kLogBufferSize];

// Messages written before LogInit, kept for a log file opened later.
bool needBuffer = true;
char* saveBuffer = nullptr;
long bufferSize = 0;
long bufferUnused = 0;
long bufferPos = 0;

struct Marker {
  const char* text;
  const char* meaning;
};

// Indexed by MessageType; the last entry stands for any unknown type.
constexpr Marker kMarkers[] = {
    {"(--)", "probed, "},
    {"(**)", "from config file, "},
    {"(==)", "default setting,\n\t"},
    {"(++)", "from command line, "},
    {"(!!)", "notice, "},
    {"(EE)", "error, "},
    {"(WW)", "warning, "},
    {"(II)", "informational,\n\t"},
    {nullptr, nullptr},  // X_NONE: the message is written unchanged
    {"(NI)", "not implemented, "},
    {"(?\?)", "unknown.\n"},
};
constexpr int kUnknownMarker = X_NOT_IMPLEMENTED + 1;

const Marker& MarkerFor(MessageType type) {
  int t = static_cast<int>(type);
  return kMarkers[t >= 0 && t < kUnknownMarker ? t : kUnknownMarker];
}

void FreeEarlyMessages() {
  Xfree(saveBuffer);
  saveBuffer = nullptr;
  bufferSize = bufferUnused = bufferPos = 0;
}

void SaveEarlyMessage(const char* text, long len) {
  if (bufferUnused <= len) {
    // A message is shorter than one step, so a single step always makes room.
    char* grown = static_cast<char*>(Xrealloc(saveBuffer, bufferSize + kSaveStep));
    if (!grown) {
      // Stop buffering first: the fatal message must not come back here.
      FreeEarlyMessages();
      needBuffer = false;
      FatalError("realloc() failed while saving log messages\n");
    }
    saveBuffer = grown;
    bufferSize += kSaveStep;
    bufferUnused += kSaveStep;
  }
  std::memcpy(saveBuffer + bufferPos, text, len + 1);
  bufferPos += len;
  bufferUnused -= len;
}

// Fills a name format with the display number.
char* FillWithDisplay(const char* format) {
  const char* number = display ? display : "";
  int len = std::snprintf(nullptr, 0, format, number);
  char* name = len >= 0 ? static_cast<char*>(Xalloc(len + 1L)) : nullptr;
  if (!name) FatalError("Cannot allocate space for the log file name\n");
  std::snprintf(name, len + 1, format, number);
  return name;
}

}  // namespace

void LogVWrite(int verbosity, const char* format, va_list args) {
  static char tmpBuffer[kLogBufferSize];
  bool toStderr = verbosity < 0 || verbosity <= logVerbosity;
  bool toFile = verbosity < 0 || verbosity <= logFileVerbosity;
  if (!toStderr && !toFile) return;

  int n = std::vsnprintf(tmpBuffer, sizeof tmpBuffer, format, args);
  long len = n < 0 ? 0 : (n < kLogBufferSize ? n : kLogBufferSize - 1);
  if (len == 0) return;

  if (toStderr) std::fwrite(tmpBuffer, 1, len, stderr);
  if (toFile) {
    if (logFile) {
      std::fwrite(tmpBuffer, 1, len, logFile);
      if (logFlush) {
        std::fflush(logFile);
        if (logSync) fsync(fileno(logFile));
      }
    } else if (needBuffer && !fatalErrorRunning) {
      // No log file can be opened any more once the server is ending, and
      // growing the buffer could fail and recurse into FatalError.
      SaveEarlyMessage(tmpBuffer, len);
    }
  }
}

void LogWrite(int verbosity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVWrite(verbosity, format, args);
  va_end(args);
}

void VErrorF(const char* format, va_list args) { LogVWrite(-1, format, args); }

void ErrorF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VErrorF(format, args);
  va_end(args);
}

void DebugF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVWrite(1, format, args);
  va_end(args);
}

void LogVMessageVerb(MessageType type, int verbosity, const char* format, va_list args) {
  if (verbosity > logVerbosity && verbosity > logFileVerbosity && type != X_ERROR) return;
  const Marker& marker = MarkerFor(type);
  if (!marker.text) {
    LogVWrite(verbosity, format, args);
    return;
  }
  // Errors always reach standard error.
  if (type == X_ERROR && verbosity > 0) verbosity = 0;

  // The marker joins the format so that the whole line is one message.
  size_t markerLen = std::strlen(marker.text);
  size_t formatLen = std::strlen(format);
  auto* joined = static_cast<char*>(Xalloc(static_cast<long>(markerLen + 1 + formatLen + 1)));
  if (!joined) return;
  std::memcpy(joined, marker.text, markerLen);
  joined[markerLen] = ' ';
  std::memcpy(joined + markerLen + 1, format, formatLen + 1);
  LogVWrite(verbosity, joined, args);
  Xfree(joined);
}

void LogMessageVerb(MessageType type, int verbosity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVMessageVerb(type, verbosity, format, args);
  va_end(args);
}

void LogMessage(MessageType type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVMessageVerb(type, 1, format, args);
  va_end(args);
}

void LogPrintMarkers() {
  ErrorF("Markers: ");
  constexpr int order[] = {X_PROBED, X_CONFIG,  X_DEFAULT, X_CMDLINE,         X_NOTICE,
                           X_INFO,   X_WARNING, X_ERROR,   X_NOT_IMPLEMENTED, kUnknownMarker};
  for (int type : order) LogWrite(-1, "%s %s", kMarkers[type].text, kMarkers[type].meaning);
}

bool LogSetParameter(LogParameter parameter, int value) {
  switch (parameter) {
    case XLOG_FLUSH:
      logFlush = value != 0;
      return true;
    case XLOG_SYNC:
      logSync = value != 0;
      return true;
    case XLOG_VERBOSITY:
      logVerbosity = value;
      return true;
    case XLOG_FILE_VERBOSITY:
      logFileVerbosity = value;
      return true;
  }
  return false;
}

const char* LogInit(const char* fileNameFormat, const char* backupSuffix) {
  if (!fileNameFormat) {
    FreeEarlyMessages();
    needBuffer = false;
    return nullptr;
  }

  char* name = FillWithDisplay(fileNameFormat);
  if (backupSuffix) {
    struct stat st;
    if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
      char* suffix = FillWithDisplay(backupSuffix);
      size_t nameLen = std::strlen(name), suffixLen = std::strlen(suffix);
      auto* backup = static_cast<char*>(Xalloc(static_cast<long>(nameLen + suffixLen + 1)));
      if (!backup) FatalError("Cannot allocate space for the log file name\n");
      std::memcpy(backup, name, nameLen);
      std::memcpy(backup + nameLen, suffix, suffixLen + 1);
      Xfree(suffix);
      if (std::rename(name, backup) != 0)
        FatalError("Cannot move old log file (\"%s\" to \"%s\"\n", name, backup);
      Xfree(backup);
    }
  }

  FILE* file = std::fopen(name, "w");
  if (!file) FatalError("Cannot open log file \"%s\"\n", name);
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (logFile) std::fclose(logFile);
  logFile = file;
  if (saveBuffer && bufferPos > 0) {
    std::fwrite(saveBuffer, 1, bufferPos, logFile);
    std::fflush(logFile);
    fsync(fileno(logFile));
  }
  FreeEarlyMessages();
  needBuffer = false;

  Xfree(logFileName);
  logFileName = name;
  return logFileName;
}

void LogClose() {
  if (logFile) {
    std::fclose(logFile);
    logFile = nullptr;
  }
}

void VAuditF(const char* format, va_list args) {
  char text[kLogBufferSize];
  std::vsnprintf(text, sizeof text, format, args);

  time_t now = std::time(nullptr);
  char when[64];
  if (!ctime_r(&now, when)) when[0] = '\0';
  when[std::strcspn(when, "\n")] = '\0';
  // The process's own command name: the part of argv[0] after its last '/'.
  const char* program = program_invocation_short_name;
  char prefix[kLogBufferSize];
  std::snprintf(prefix, sizeof prefix, "AUDIT: %s: %ld %s: ", when, static_cast<long>(getpid()), program);
  ErrorF("%s%s", prefix, text);
}

void AuditF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VAuditF(format, args);
  va_end(args);
}

void FreeAuditTimer() {}

void SetFatalHookForTesting(FatalHook hook) {
  fatalHook = hook;
  fatalErrorRunning = false;
}

void AbortServer() {
  OsCleanup(true);
  AbortDDX();
  std::fflush(stderr);
  if (fatalHook) fatalHook(fatalMessage);
  if (CoreDump) std::abort();
  // On a thread other than the process's first (the application's server
  // thread) exit would run the destructors of static objects while the
  // application's thread still uses them; the process ends without them,
  // running only what was registered for a quick exit.
  if (gettid() != getpid()) {
    std::fflush(nullptr);
    std::quick_exit(1);
  }
  std::exit(1);
}

void FatalError(const char* format, ...) {
  // Marked before the back end's hook runs, so that a fatal error inside it
  // or inside the clean-up is caught as a re-entry instead of recursing.
  bool reentered = fatalErrorRunning;
  fatalErrorRunning = true;

  va_list args;
  va_start(args, format);
  std::vsnprintf(fatalMessage, sizeof fatalMessage, format, args);
  va_end(args);

  ErrorF(reentered ? "\nFatalError re-entered, aborting\n" : "\nFatal server error:\n");
  ErrorF("%s", fatalMessage);
  ErrorF("\n");

  if (reentered) std::abort();
  OsVendorFatalError();
  AbortServer();
}

void Error(const char* text) {
  int saved = errno;
  if (text)
    LogWrite(-1, "%s: %s", text, std::strerror(saved));
  else
    LogWrite(-1, "%s", std::strerror(saved));
}
