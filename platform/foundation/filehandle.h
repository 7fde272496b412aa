// File handles and pipes: descriptors as runtime objects.
//
// A FileHandle wraps one descriptor, closing it when the handle goes if it
// was made to. Its reads and writes block (a non-blocking descriptor is
// waited for with poll), restart after signals and never let SIGPIPE end
// the process. Background reads to end of file and background accepts run
// on the calling thread's run loop and report through the default
// notification centre with the handle as the object:
//
//   kFileHandleReadToEndOfFileCompletionNotification
//       user info kFileHandleNotificationDataItem: every byte read (Data)
//   kFileHandleReadCompletionNotification
//       user info kFileHandleNotificationDataItem: what one read gave
//       (Data), empty at end of file; ask again for the next
//   kFileHandleConnectionAcceptedNotification
//       user info kFileHandleNotificationFileHandleItem: a new FileHandle
//       for the accepted connection, which closes it when released
//
// When the read or accept fails, the user info holds kFileHandleError (the
// error number) instead. A background operation does not keep its handle
// alive: whoever wants the notification keeps the handle, and a handle
// released (or closed) while an operation is pending cancels it. Only one
// background operation can be pending on a handle at a time, and it belongs
// to the thread that started it: release or close the handle there.
//
// A Pipe is a pair of handles from pipe2, both close-on-exec, each closing
// its end when released.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace platform {

inline constexpr const char* kFileHandleReadToEndOfFileCompletionNotification =
    "FileHandleReadToEndOfFileCompletionNotification";
inline constexpr const char* kFileHandleReadCompletionNotification = "FileHandleReadCompletionNotification";
inline constexpr const char* kFileHandleConnectionAcceptedNotification = "FileHandleConnectionAcceptedNotification";
inline constexpr const char* kFileHandleNotificationDataItem = "FileHandleNotificationDataItem";
inline constexpr const char* kFileHandleNotificationFileHandleItem = "FileHandleNotificationFileHandleItem";
inline constexpr const char* kFileHandleError = "FileHandleError";

class FileHandle : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // Takes a descriptor; with closeOnRelease the handle owns it.
  FileHandle(int fd, bool closeOnRelease);
  ~FileHandle() override;
  static Ref<FileHandle> create(int fd, bool closeOnRelease);

  // A new handle on /dev/null, open for reading and writing, that closes
  // it when released. Null when /dev/null cannot be opened.
  static Ref<FileHandle> nullDevice();

  // The descriptor, or -1 once the handle is closed.
  int fileDescriptor() const { return fd_; }

  // Blocking reads. They raise kFileHandleOperation when the read fails or
  // the handle is closed. readDataOfLength answers fewer bytes only at end
  // of file; availableData answers what one read gives (empty at end of
  // file), waiting for it when none is there yet.
  Data readDataToEndOfFile();
  Data readDataOfLength(std::size_t length);
  Data availableData();

  // Writes every byte, waiting while a non-blocking descriptor is full.
  // Raises kFileHandleOperation when a write fails (EPIPE included) or the
  // handle is closed.
  void writeData(const Data& data);
  void writeString(std::string_view text);

  // Cancels a pending background operation and closes the descriptor when
  // the handle owns it; from then on the handle has none. Closing twice
  // does nothing.
  void closeFile();

  // Switches O_NONBLOCK on the descriptor; false when fcntl fails.
  bool setNonBlocking(bool nonBlocking);

  // Background operations on the calling thread's run loop, in those modes.
  // Both raise kFileHandleOperation when the handle is closed or already
  // has a pending operation.
  void readToEndOfFileInBackgroundAndNotify(const Modes& modes = defaultModes());
  // Reads what is there once the descriptor is readable: a stream read
  // chunk by chunk as it arrives, without the whole of it kept.
  void readInBackgroundAndNotify(const Modes& modes = defaultModes());
  // Accepts one connection; ask again for the next.
  void acceptConnectionInBackgroundAndNotify(const Modes& modes = defaultModes());
  bool hasBackgroundOperation() const { return pending_.has_value(); }

  std::string description() const override;

 private:
  struct Pending {
    RunLoop* loop;
    RunLoop::SourceId source;
  };
  void requireOpen(const char* operation) const;
  void startBackground(const char* operation, const Modes& modes, void (FileHandle::*handler)(short));
  void cancelBackground();
  void backgroundRead(short revents);
  void backgroundReadOnce(short revents);
  void backgroundAccept(short revents);
  // Ends the pending operation and posts its notification; the handle stays
  // alive until the observers are done with it.
  void finishBackground(const char* name, Dictionary userInfo);
  void waitFor(short events) const;
  std::size_t readSome(std::uint8_t* buf, std::size_t size) const;

  int fd_;
  bool closeOnRelease_;
  bool isSocket_ = false;
  std::optional<Pending> pending_;
  Data backgroundData_;
};

class Pipe : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // Null when pipe2 fails.
  static Ref<Pipe> create();
  const Ref<FileHandle>& fileHandleForReading() const { return reading_; }
  const Ref<FileHandle>& fileHandleForWriting() const { return writing_; }

  Pipe(int readFd, int writeFd);

 private:
  Ref<FileHandle> reading_, writing_;
};

}  // namespace platform
