#include "platform/foundation/filehandle.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/notification.h"

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void raiseError(const char* operation, int err) {
  raise(exception_names::kFileHandleOperation,
        std::string("FileHandle ") + operation + " failed: " + std::strerror(err));
}

// Writing to a pipe whose reader has gone raises SIGPIPE in the writing
// thread, whose default action ends the process. The platform keeps it
// blocked in this thread for the length of a write and takes back the one
// the write caused, so the write fails with EPIPE instead and no process-wide
// disposition changes under the application's feet.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      const timespec none{};
      while (sigtimedwait(&pipeOnly_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void noteEpipe() { raised_ = true; }

 private:
  sigset_t pipeOnly_, previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

Modes modesFrom(const Value& v) {
  Modes modes;
  if (const Array* a = v.asArray()) {
    for (const Value& m : *a) modes.push_back(m.stringValue());
  }
  return modes.empty() ? defaultModes() : modes;
}

}  // namespace

const Class& FileHandle::staticClass() {
  static const Class& c =
      ClassBuilder<FileHandle>("FileHandle", Object::staticClass())
          .method("fileDescriptor", &FileHandle::fileDescriptor)
          .method("readDataToEndOfFile", &FileHandle::readDataToEndOfFile)
          .method("readDataOfLength:", &FileHandle::readDataOfLength)
          .method("availableData", &FileHandle::availableData)
          .method("writeData:", &FileHandle::writeData)
          .method("closeFile", &FileHandle::closeFile)
          .method("setNonBlocking:", &FileHandle::setNonBlocking)
          .method("readToEndOfFileInBackgroundAndNotify",
                  [](Object& self, std::span<const Value>) {
                    static_cast<FileHandle&>(self).readToEndOfFileInBackgroundAndNotify();
                    return Value();
                  })
          .method("readToEndOfFileInBackgroundAndNotifyForModes:",
                  [](Object& self, std::span<const Value> args) {
                    static_cast<FileHandle&>(self).readToEndOfFileInBackgroundAndNotify(modesFrom(args[0]));
                    return Value();
                  })
          .method("readInBackgroundAndNotify",
                  [](Object& self, std::span<const Value>) {
                    static_cast<FileHandle&>(self).readInBackgroundAndNotify();
                    return Value();
                  })
          .method("acceptConnectionInBackgroundAndNotify",
                  [](Object& self, std::span<const Value>) {
                    static_cast<FileHandle&>(self).acceptConnectionInBackgroundAndNotify();
                    return Value();
                  })
          .method("acceptConnectionInBackgroundAndNotifyForModes:",
                  [](Object& self, std::span<const Value> args) {
                    static_cast<FileHandle&>(self).acceptConnectionInBackgroundAndNotify(modesFrom(args[0]));
                    return Value();
                  })
          .build();
  return c;
}

FileHandle::FileHandle(int fd, bool closeOnRelease) : fd_(fd), closeOnRelease_(closeOnRelease) {
  struct stat st {};
  isSocket_ = fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
}

FileHandle::~FileHandle() {
  cancelBackground();
  if (closeOnRelease_ && fd_ >= 0) ::close(fd_);
}

Ref<FileHandle> FileHandle::create(int fd, bool closeOnRelease) { return makeRef<FileHandle>(fd, closeOnRelease); }

Ref<FileHandle> FileHandle::nullDevice() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return create(fd, true);
}

void FileHandle::requireOpen(const char* operation) const {
  if (fd_ < 0) raiseError(operation, EBADF);
}

void FileHandle::waitFor(short events) const {
  pollfd p{fd_, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n > 0) {
      if (p.revents & POLLNVAL) raiseError("poll", EBADF);
      return;  // ready, or an error or hang-up the next call reports
    }
    if (n < 0 && errno != EINTR) raiseError("poll", errno);
  }
}

// One read of what is there, waiting for it when a non-blocking descriptor
// has none yet: 0 only at end of file.
std::size_t FileHandle::readSome(std::uint8_t* buf, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) raiseError("read", errno);
    waitFor(POLLIN);
  }
}

Data FileHandle::readDataOfLength(std::size_t length) {
  requireOpen("read");
  Data data;
  while (data.size() < length) {
    const std::size_t want = std::min(length - data.size(), kChunk);
    const std::size_t at = data.size();
    data.resize(at + want);
    const std::size_t got = readSome(data.data() + at, want);
    data.resize(at + got);
    if (got == 0) break;
  }
  return data;
}

Data FileHandle::readDataToEndOfFile() {
  requireOpen("read");
  Data data;
  for (;;) {
    const std::size_t at = data.size();
    data.resize(at + kChunk);
    const std::size_t got = readSome(data.data() + at, kChunk);
    data.resize(at + got);
    if (got == 0) return data;
  }
}

Data FileHandle::availableData() {
  requireOpen("read");
  Data data(kChunk);
  data.resize(readSome(data.data(), data.size()));
  return data;
}

void FileHandle::writeData(const Data& data) {
  requireOpen("write");
  SigpipeGuard guard;
  std::size_t done = 0;
  while (done < data.size()) {
    const std::uint8_t* at = data.data() + done;
    const std::size_t left = data.size() - done;
    const ssize_t n = isSocket_ ? ::send(fd_, at, left, MSG_NOSIGNAL) : ::write(fd_, at, left);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(POLLOUT);
      continue;
    }
    const int err = errno;
    if (err == EPIPE) guard.noteEpipe();
    raiseError("write", err);
  }
}

void FileHandle::writeString(std::string_view text) { writeData(Data(text.begin(), text.end())); }

void FileHandle::closeFile() {
  cancelBackground();
  if (closeOnRelease_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileHandle::setNonBlocking(bool nonBlocking) {
  if (fd_ < 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || ::fcntl(fd_, F_SETFL, wanted) == 0;
}

void FileHandle::startBackground(const char* operation, const Modes& modes, void (FileHandle::*handler)(short)) {
  requireOpen(operation);
  if (pending_) {
    raise(exception_names::kFileHandleOperation,
          std::string("FileHandle ") + operation + ": a background operation is already pending");
  }
  RunLoop& loop = RunLoop::current();
  const RunLoop::SourceId id =
      loop.addDescriptor(fd_, POLLIN, [this, handler](short revents) { (this->*handler)(revents); }, modes);
  pending_ = Pending{&loop, id};
}

void FileHandle::cancelBackground() {
  if (!pending_) return;
  const Pending p = *pending_;
  pending_.reset();
  backgroundData_.clear();
  p.loop->removeDescriptor(p.source);
}

void FileHandle::readToEndOfFileInBackgroundAndNotify(const Modes& modes) {
  startBackground("background read", modes, &FileHandle::backgroundRead);
}

void FileHandle::readInBackgroundAndNotify(const Modes& modes) {
  startBackground("background read", modes, &FileHandle::backgroundReadOnce);
}

void FileHandle::acceptConnectionInBackgroundAndNotify(const Modes& modes) {
  startBackground("background accept", modes, &FileHandle::backgroundAccept);
}

void FileHandle::backgroundRead(short) {
  // One read per wake-up: on a blocking descriptor a second one could wait.
  const std::size_t at = backgroundData_.size();
  backgroundData_.resize(at + kChunk);
  ssize_t n;
  do {
    n = ::read(fd_, backgroundData_.data() + at, kChunk);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  backgroundData_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  if (n > 0) return;
  if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return;
  if (n < 0) {
    finishBackground(kFileHandleReadToEndOfFileCompletionNotification, Dictionary{{kFileHandleError, err}});
    return;
  }
  Data data = std::move(backgroundData_);
  finishBackground(kFileHandleReadToEndOfFileCompletionNotification,
                   Dictionary{{kFileHandleNotificationDataItem, Value(std::move(data))}});
}

void FileHandle::backgroundReadOnce(short) {
  Data data(kChunk);
  ssize_t n;
  do {
    n = ::read(fd_, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // woken for nothing
  if (n < 0) {
    finishBackground(kFileHandleReadCompletionNotification, Dictionary{{kFileHandleError, errno}});
    return;
  }
  data.resize(static_cast<std::size_t>(n));
  finishBackground(kFileHandleReadCompletionNotification,
                   Dictionary{{kFileHandleNotificationDataItem, Value(std::move(data))}});
}

void FileHandle::backgroundAccept(short) {
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      // Nothing to take after all (the peer gave up, or a signal came):
      // keep waiting for the one connection asked for.
      case EINTR:
      case EAGAIN:
#if EAGAIN != EWOULDBLOCK
      case EWOULDBLOCK:
#endif
      case ECONNABORTED:
      case EPROTO:
        return;
      default:
        finishBackground(kFileHandleConnectionAcceptedNotification, Dictionary{{kFileHandleError, errno}});
        return;
    }
  }
  Ref<FileHandle> connection = create(fd, true);
  finishBackground(kFileHandleConnectionAcceptedNotification,
                   Dictionary{{kFileHandleNotificationFileHandleItem, Value(connection)}});
}

void FileHandle::finishBackground(const char* name, Dictionary userInfo) {
  // An observer may drop the last reference to this handle while being told.
  Ref<FileHandle> keep = retained(this);
  cancelBackground();
  NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

std::string FileHandle::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<FileHandle: %p fd %d>", static_cast<const void*>(this), fd_);
  return text;
}

const Class& Pipe::staticClass() {
  static const Class& c = ClassBuilder<Pipe>("Pipe", Object::staticClass())
                              .method("fileHandleForReading", &Pipe::fileHandleForReading)
                              .method("fileHandleForWriting", &Pipe::fileHandleForWriting)
                              .build();
  return c;
}

Pipe::Pipe(int readFd, int writeFd)
    : reading_(FileHandle::create(readFd, true)), writing_(FileHandle::create(writeFd, true)) {}

Ref<Pipe> Pipe::create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  return makeRef<Pipe>(fds[0], fds[1]);
}

}  // namespace platform
