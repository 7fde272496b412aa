// File handles and pipes: blocking reads and writes on non-blocking
// descriptors, writes to a gone reader, and background reads and accepts on
// the run loop (modes, one connection per request, cancelling).
#include "platform/foundation/filehandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/notification_recorder.h"
#include "platform/foundation/notification.h"

namespace platform {
namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }
std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

using Recorder = test_support::NotificationRecorder;

bool runUntil(std::string_view mode, const std::function<bool()>& done) {
  const TimePoint limit = after(30);  // a safety net only
  while (!done() && Clock::now() < limit) RunLoop::current().runMode(mode, limit);
  return done();
}

std::string dataOf(const Notification& n) {
  const Value& v = n.userInfo().get(kFileHandleNotificationDataItem);
  return v.asData() ? text(*v.asData()) : "(no data)";
}

// A pipe whose reader has everything: the bytes and the end of file.
Ref<Pipe> filledPipe(std::string_view content) {
  Ref<Pipe> p = Pipe::create();
  p->fileHandleForWriting()->writeString(content);
  p->fileHandleForWriting()->closeFile();
  return p;
}

class FileHandleTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(RunLoop::current().hasSources(kDefaultMode)); }
};

TEST_F(FileHandleTest, PipeEndsAreCloseOnExec) {
  Ref<Pipe> p = Pipe::create();
  ASSERT_TRUE(p);
  for (const Ref<FileHandle>& h : {p->fileHandleForReading(), p->fileHandleForWriting()}) {
    EXPECT_TRUE(fcntl(h->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
  }
}

TEST_F(FileHandleTest, HandleClosesItsDescriptorOnlyWhenItOwnsIt) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  FileHandle::create(fds[0], false).reset();
  EXPECT_GE(fcntl(fds[0], F_GETFD), 0) << "a borrowed descriptor stays open";
  Ref<FileHandle> borrowed = FileHandle::create(fds[0], false);
  borrowed->closeFile();
  EXPECT_EQ(borrowed->fileDescriptor(), -1);
  EXPECT_GE(fcntl(fds[0], F_GETFD), 0) << "closing a borrowing handle only lets go of it";
  FileHandle::create(fds[0], true).reset();
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "an owned one is closed with the handle";
  close(fds[1]);
}

TEST_F(FileHandleTest, BlockingReadsWaitOnANonBlockingDescriptor) {
  Ref<Pipe> p = Pipe::create();
  Ref<FileHandle> reader = p->fileHandleForReading();
  ASSERT_TRUE(reader->setNonBlocking(true));
  EXPECT_TRUE(fcntl(reader->fileDescriptor(), F_GETFL) & O_NONBLOCK);
  std::thread writer([w = p->fileHandleForWriting()] {
    for (const char* part : {"ab", "cd", "efg"}) w->writeString(part);
    w->closeFile();
  });
  EXPECT_EQ(text(reader->readDataOfLength(4)), "abcd");
  EXPECT_EQ(text(reader->readDataOfLength(10)), "efg") << "fewer bytes only at end of file";
  EXPECT_TRUE(reader->availableData().empty());
  EXPECT_TRUE(reader->readDataToEndOfFile().empty());
  writer.join();
}

TEST_F(FileHandleTest, WritesEverythingThroughAFullNonBlockingPipe) {
  Ref<Pipe> p = Pipe::create();
  ASSERT_TRUE(p->fileHandleForWriting()->setNonBlocking(true));
  Data big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  Data got;
  std::thread reader([&got, r = p->fileHandleForReading()] { got = r->readDataToEndOfFile(); });
  p->fileHandleForWriting()->writeData(big);
  p->fileHandleForWriting()->closeFile();
  reader.join();
  EXPECT_EQ(got, big);
}

TEST_F(FileHandleTest, WriteToAGoneReaderRaisesAndTheProcessLives) {
  struct Case {
    const char* what;
    std::function<std::pair<Ref<FileHandle>, Ref<FileHandle>>()> make;
  };
  const Case cases[] = {
      {"pipe",
       [] {
         Ref<Pipe> p = Pipe::create();
         return std::make_pair(p->fileHandleForReading(), p->fileHandleForWriting());
       }},
      {"socket",
       [] {
         int s[2];
         EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
         return std::make_pair(FileHandle::create(s[0], true), FileHandle::create(s[1], true));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [reader, writer] = c.make();
    reader->closeFile();
    try {
      writer->writeData(bytes("lost"));
      ADD_FAILURE() << "the write did not raise";
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.name(), exception_names::kFileHandleOperation);
      EXPECT_NE(e.reason().find(std::strerror(EPIPE)), std::string::npos) << e.reason();
    }
    sigset_t pending, mask;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE left waiting";
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's mask is as it was";
  }
}

TEST_F(FileHandleTest, ClosedHandleRaisesOnUse) {
  Ref<FileHandle> h = FileHandle::nullDevice();
  h->closeFile();
  h->closeFile();  // twice is harmless
  EXPECT_EQ(h->fileDescriptor(), -1);
  EXPECT_THROW(h->readDataToEndOfFile(), PlatformException);
  EXPECT_THROW(h->writeString("x"), PlatformException);
  EXPECT_THROW(h->readToEndOfFileInBackgroundAndNotify(), PlatformException);
}

TEST_F(FileHandleTest, NullDeviceReadsNothingAndTakesEverything) {
  Ref<FileHandle> h = FileHandle::nullDevice();
  ASSERT_TRUE(h);
  EXPECT_TRUE(fcntl(h->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(h->readDataToEndOfFile().empty());
  EXPECT_NO_THROW(h->writeString("gone"));
  EXPECT_NE(FileHandle::nullDevice()->fileDescriptor(), -1);
}

TEST_F(FileHandleTest, BackgroundReadDeliversEverythingOnceAtEndOfFile) {
  Ref<Pipe> p = Pipe::create();
  Ref<FileHandle> reader = p->fileHandleForReading();
  Recorder done(kFileHandleReadToEndOfFileCompletionNotification, reader.get());
  reader->readToEndOfFileInBackgroundAndNotify();
  EXPECT_THROW(reader->readToEndOfFileInBackgroundAndNotify(), PlatformException) << "one at a time";
  // More than one read's worth, written from another thread while the loop runs.
  const std::string content(200 * 1024, 'x');
  std::thread writer([w = p->fileHandleForWriting(), &content] {
    w->writeString(content);
    w->closeFile();
  });
  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return !done.seen.empty(); }));
  writer.join();
  ASSERT_EQ(done.seen.size(), 1u);
  EXPECT_EQ(done.seen[0]->object(), reader.get());
  EXPECT_EQ(dataOf(*done.seen[0]), content);
  EXPECT_FALSE(reader->hasBackgroundOperation());
}

TEST_F(FileHandleTest, ReadsInTheBackgroundDeliverEachChunkAsItComesAndEmptyDataAtTheEnd) {
  Ref<Pipe> p = Pipe::create();
  Ref<FileHandle> reader = p->fileHandleForReading();
  Ref<FileHandle> writer = p->fileHandleForWriting();
  Recorder chunks(kFileHandleReadCompletionNotification, reader.get());
  std::vector<std::string> got;
  for (const char* piece : {"first", "second"}) {
    reader->readInBackgroundAndNotify();
    EXPECT_THROW(reader->readInBackgroundAndNotify(), PlatformException) << "one at a time";
    writer->writeString(piece);
    const std::size_t before = chunks.seen.size();
    ASSERT_TRUE(runUntil(kDefaultMode, [&] { return chunks.seen.size() > before; }));
    EXPECT_FALSE(reader->hasBackgroundOperation()) << "each request reads once";
    got.push_back(dataOf(*chunks.seen.back()));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second"})) << "each before the writer is done";
  writer->closeFile();
  reader->readInBackgroundAndNotify();
  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return chunks.seen.size() == 3; }));
  EXPECT_EQ(dataOf(*chunks.seen[2]), "") << "the end of file";
}

TEST_F(FileHandleTest, BackgroundReadIsServedOnlyInItsModes) {
  const std::string kPrivate = "UpdateMenusRunloopMode";
  struct Case {
    const char* what;
    Modes modes;
    std::string run;
    bool served;
  };
  const Case cases[] = {
      {"private, run default", {kPrivate}, std::string(kDefaultMode), false},
      {"private, run private", {kPrivate}, kPrivate, true},
      {"default and private, run private", {std::string(kDefaultMode), kPrivate}, kPrivate, true},
      {"default, run private", defaultModes(), kPrivate, false},
      {"common, run default", commonModes(), std::string(kDefaultMode), true},
      {"common, run modal panel", commonModes(), std::string(kModalPanelMode), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The subject has all of its input waiting; a witness read in the run
    // mode proves that the loop did run there and poll.
    Ref<Pipe> subject = filledPipe("subject");
    Ref<Pipe> witness = filledPipe("witness");
    Recorder subjectDone(kFileHandleReadToEndOfFileCompletionNotification, subject->fileHandleForReading().get());
    Recorder witnessDone(kFileHandleReadToEndOfFileCompletionNotification, witness->fileHandleForReading().get());
    subject->fileHandleForReading()->readToEndOfFileInBackgroundAndNotify(c.modes);
    witness->fileHandleForReading()->readToEndOfFileInBackgroundAndNotify({c.run});
    ASSERT_TRUE(runUntil(c.run, [&] { return !witnessDone.seen.empty() && (!c.served || !subjectDone.seen.empty()); }));
    EXPECT_EQ(subjectDone.seen.size(), c.served ? 1u : 0u);
    if (!c.served) {
      // Asked in another mode, it is served there.
      const std::string other = c.modes[0] == kCommonModes ? std::string(kDefaultMode) : c.modes[0];
      ASSERT_TRUE(runUntil(other, [&] { return !subjectDone.seen.empty(); }));
    }
    EXPECT_EQ(dataOf(*subjectDone.seen.at(0)), "subject");
  }
}

TEST_F(FileHandleTest, ReleasingOrClosingAHandleCancelsItsBackgroundOperation) {
  struct Case {
    const char* what;
    void (FileHandle::*start)(const Modes&);
    bool close;  // closeFile instead of releasing
  };
  const Case cases[] = {
      {"read, released", &FileHandle::readToEndOfFileInBackgroundAndNotify, false},
      {"read, closed", &FileHandle::readToEndOfFileInBackgroundAndNotify, true},
      {"accept, released", &FileHandle::acceptConnectionInBackgroundAndNotify, false},
      {"accept, closed", &FileHandle::acceptConnectionInBackgroundAndNotify, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Pipe> p = filledPipe("never read");
    Recorder any("", nullptr);
    {
      Ref<FileHandle> reader = p->fileHandleForReading();
      ((*reader).*c.start)(defaultModes());
      EXPECT_TRUE(RunLoop::current().hasSources(kDefaultMode));
      if (c.close) {
        reader->closeFile();
        EXPECT_FALSE(reader->hasBackgroundOperation());
      }
      p = nullptr;  // the pipe's reference goes; the handle's last one ends the scope
    }
    EXPECT_FALSE(RunLoop::current().hasSources(kDefaultMode));
    // With nothing left in the mode the run returns at once and tells nobody.
    RunLoop::current().runMode(kDefaultMode, after(30));
    for (const Ref<Notification>& n : any.seen) {
      EXPECT_NE(n->name(), kFileHandleReadToEndOfFileCompletionNotification);
      EXPECT_NE(n->name(), kFileHandleConnectionAcceptedNotification);
    }
  }
}

class AcceptTest : public FileHandleTest {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path().string() + "/filehandle_test.XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    address_.sun_family = AF_UNIX;
    const std::string path = dir_ + "/socket";
    ASSERT_LT(path.size(), sizeof address_.sun_path);
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    listener_ = FileHandle::create(fd, true);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0);
    ASSERT_EQ(listen(fd, 5), 0);
  }
  void TearDown() override {
    listener_ = nullptr;
    std::filesystem::remove_all(dir_);
    FileHandleTest::TearDown();
  }

  // A client that connects and writes one 32-bit word, as a launched
  // program reports that it is up.
  Ref<FileHandle> connectAndSend(std::uint32_t word) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_), 0) << strerror(errno);
    Ref<FileHandle> client = FileHandle::create(fd, true);
    client->writeData(Data(reinterpret_cast<std::uint8_t*>(&word), reinterpret_cast<std::uint8_t*>(&word) + 4));
    return client;
  }

  static std::uint32_t wordFrom(const Notification& n) {
    FileHandle* connection = n.userInfo().get(kFileHandleNotificationFileHandleItem).as<FileHandle>();
    EXPECT_NE(connection, nullptr);
    if (!connection) return 0;
    EXPECT_TRUE(fcntl(connection->fileDescriptor(), F_GETFD) & FD_CLOEXEC);
    const Data d = connection->readDataOfLength(4);
    std::uint32_t word = 0;
    if (d.size() == 4) std::memcpy(&word, d.data(), 4);
    return word;
  }

  std::string dir_;
  sockaddr_un address_{};
  Ref<FileHandle> listener_;
};

TEST_F(AcceptTest, EachRequestAcceptsExactlyOneConnection) {
  Recorder accepted(kFileHandleConnectionAcceptedNotification, listener_.get());
  listener_->acceptConnectionInBackgroundAndNotify();
  // Both connect at once: the backlog holds the second.
  Ref<FileHandle> first = connectAndSend(289);
  Ref<FileHandle> second = connectAndSend(290);

  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return !accepted.seen.empty(); }));
  EXPECT_EQ(accepted.seen[0]->object(), listener_.get());
  EXPECT_EQ(wordFrom(*accepted.seen[0]), 289u);
  EXPECT_FALSE(listener_->hasBackgroundOperation());
  EXPECT_FALSE(RunLoop::current().hasSources(kDefaultMode)) << "not armed again by itself";
  RunLoop::current().runMode(kDefaultMode, after(30));
  EXPECT_EQ(accepted.seen.size(), 1u) << "the second connection waits for the next request";

  // The next request, in the default and a private mode, run in the latter.
  const std::string kPrivate = "UpdateMenusRunloopMode";
  listener_->acceptConnectionInBackgroundAndNotify({std::string(kDefaultMode), kPrivate});
  ASSERT_TRUE(runUntil(kPrivate, [&] { return accepted.seen.size() == 2; }));
  EXPECT_EQ(wordFrom(*accepted.seen[1]), 290u);
}

TEST_F(AcceptTest, ConnectionsAreReadToTheirEndInTheBackground) {
  Recorder accepted(kFileHandleConnectionAcceptedNotification, listener_.get());
  listener_->acceptConnectionInBackgroundAndNotify();
  Ref<FileHandle> client = connectAndSend(0x64636261);  // "abcd"
  client->writeString("<menu/>");
  client->closeFile();
  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return !accepted.seen.empty(); }));

  // The handler keeps the connection until it is read to its end.
  Ref<FileHandle> connection =
      retained(accepted.seen[0]->userInfo().get(kFileHandleNotificationFileHandleItem).as<FileHandle>());
  ASSERT_TRUE(connection);
  Recorder read(kFileHandleReadToEndOfFileCompletionNotification, connection.get());
  connection->readToEndOfFileInBackgroundAndNotify();
  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return !read.seen.empty(); }));
  EXPECT_EQ(dataOf(*read.seen[0]), "abcd<menu/>");
}

TEST_F(FileHandleTest, AcceptOnASocketThatDoesNotListenPostsTheError) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  Ref<FileHandle> h = FileHandle::create(fd, true);
  Recorder accepted(kFileHandleConnectionAcceptedNotification, h.get());
  h->acceptConnectionInBackgroundAndNotify();
  ASSERT_TRUE(runUntil(kDefaultMode, [&] { return !accepted.seen.empty(); }));
  const Dictionary& info = accepted.seen[0]->userInfo();
  EXPECT_EQ(info.get(kFileHandleError).integerValue(), EINVAL);
  EXPECT_FALSE(info.contains(kFileHandleNotificationFileHandleItem));
}

TEST_F(FileHandleTest, MethodsReachTheHandleBySelector) {
  Ref<Pipe> p = Pipe::create();
  Value writer = p->perform("fileHandleForWriting");
  ASSERT_NE(writer.as<FileHandle>(), nullptr);
  writer.as<FileHandle>()->perform("writeData:", {Value(bytes("by selector"))});
  writer.as<FileHandle>()->perform("closeFile");
  Value reader = p->perform("fileHandleForReading");
  EXPECT_EQ(text(*reader.as<FileHandle>()->perform("readDataToEndOfFile").asData()), "by selector");
}

}  // namespace
}  // namespace platform
