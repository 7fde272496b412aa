// The shared-memory segments behind MIT-SHM: named objects with a 16-byte
// header, created, attached, detached and queried with System V's
// conventions, and an attached mapping whose object shrinks under it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "extensions/shm/shmemu.h"

namespace {

std::string Name(int id) {
  char name[32];
  ShmEmulatedName(id, name);
  return name;
}

// The object as a client sees it: its length and header.
struct Object {
  off_t length = -1;
  ShmEmulationHeader header{};
};

Object Inspect(int id) {
  Object out;
  const int fd = shm_open(Name(id).c_str(), O_RDONLY, 0);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) == 0) out.length = st.st_size;
  if (pread(fd, &out.header, sizeof(out.header), 0) != static_cast<ssize_t>(sizeof(out.header))) out.length = -1;
  close(fd);
  return out;
}

// Rewrites the object's header or length as a careless or hostile client may.
void Rewrite(int id, const ShmEmulationHeader& header) {
  const int fd = shm_open(Name(id).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
  close(fd);
}
void Truncate(int id, off_t length) {
  const int fd = shm_open(Name(id).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, length), 0);
  close(fd);
}

// Whether the process maps the segment's object at all.
bool Mapped(int id) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(Name(id)) != std::string::npos) return true;
  return false;
}
// The permissions column of the object's mapping ("rw-s", "r--s").
std::string MappingPermissions(int id) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(Name(id)) != std::string::npos) return line.substr(line.find(' ') + 1, 4);
  return "";
}

void* const kFailed = reinterpret_cast<void*>(-1);

// A segment of the test, removed at the end.
class Segment {
 public:
  explicit Segment(size_t size, int mode = 0600) : id(XShmEmulatedShmget(IPC_PRIVATE, size, mode)) {}
  ~Segment() {
    if (id != -1) XShmEmulatedShmctl(id, IPC_RMID, nullptr);
  }
  const int id;
};

// Runs the body in a child process of its own, whose counter has not started
// yet; the body's result is the child's exit status.
int InFreshProcess(int (*body)()) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ShmEmulation, TheFirstIdOfAProcessComesFromItsProcessId) {
  EXPECT_EQ(InFreshProcess([] {
              const uint32_t first = (static_cast<uint32_t>(getpid()) << 16) + 1;
              const int id = XShmEmulatedShmget(IPC_PRIVATE, 64, 0600);
              const bool named = Inspect(id).length == 80 && Name(id).size() == 29 &&
                                 Name(id).substr(21) == Name(static_cast<int>(first)).substr(21);
              XShmEmulatedShmctl(id, IPC_RMID, nullptr);
              return static_cast<uint32_t>(id) == first && named ? 0 : 1;
            }),
            0);
  // A name already taken moves on to the next id.
  EXPECT_EQ(InFreshProcess([] {
              const uint32_t first = (static_cast<uint32_t>(getpid()) << 16) + 1;
              const int taken = shm_open(Name(static_cast<int>(first)).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
              const int id = XShmEmulatedShmget(IPC_PRIVATE, 64, 0600);
              shm_unlink(Name(static_cast<int>(first)).c_str());
              if (taken >= 0) close(taken);
              XShmEmulatedShmctl(id, IPC_RMID, nullptr);
              return taken >= 0 && static_cast<uint32_t>(id) == first + 1 ? 0 : 1;
            }),
            0);
}

TEST(ShmEmulation, CreationLaysOutTheObject) {
  Segment segment(1000, 0640);
  ASSERT_NE(segment.id, -1);
  const Object object = Inspect(segment.id);
  EXPECT_EQ(object.length, 1016);
  EXPECT_EQ(object.header.magic, ShmEmulationMagic);
  EXPECT_EQ(object.header.id, segment.id);
  EXPECT_EQ(object.header.size, 1000);
  EXPECT_EQ(object.header.reserved, 0u);
  shmid_ds status{};
  ASSERT_EQ(XShmEmulatedShmctl(segment.id, IPC_STAT, &status), 0);
  EXPECT_EQ(status.shm_perm.mode & 0777, 0640u) << "the bits asked for, whatever the umask";
  EXPECT_EQ(status.shm_perm.uid, geteuid());
  EXPECT_EQ(status.shm_perm.cuid, geteuid());
  EXPECT_EQ(status.shm_perm.gid, getegid());
  EXPECT_EQ(status.shm_segsz, 1000u);
}

TEST(ShmEmulation, CreationRefusesBadSizesAndKeys) {
  struct Case {
    key_t key;
    size_t size;
    int error;
  };
  const Case cases[] = {
      {IPC_PRIVATE, 0, EINVAL},
      {IPC_PRIVATE, static_cast<size_t>(-4), EINVAL},
      {IPC_PRIVATE, size_t{1} << 31, EINVAL},
      {1234, 64, ENOTSUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    errno = 0;
    EXPECT_EQ(XShmEmulatedShmget(c.key, c.size, 0600), -1);
    EXPECT_EQ(errno, c.error);
  }
}

TEST(ShmEmulation, AttachMapsTheDataSharedWithTheObject) {
  Segment segment(4096);
  auto* data = static_cast<uint8_t*>(XShmEmulatedShmat(segment.id, nullptr, 0));
  ASSERT_NE(data, kFailed);
  EXPECT_EQ(MappingPermissions(segment.id), "rw-s");
  data[0] = 0x5a;
  auto* again = static_cast<uint8_t*>(XShmEmulatedShmat(segment.id, nullptr, SHM_RDONLY));
  ASSERT_NE(again, kFailed);
  EXPECT_NE(again, data) << "every attach is a mapping of its own";
  EXPECT_EQ(again[0], 0x5a);
  EXPECT_EQ(ShmEmulatedSize(again), 4096);
  EXPECT_EQ(XShmEmulatedShmdt(data), 0);
  EXPECT_EQ(MappingPermissions(segment.id), "r--s") << "a read-only attach cannot write";
  EXPECT_EQ(XShmEmulatedShmdt(again), 0);
  EXPECT_FALSE(Mapped(segment.id));
}

TEST(ShmEmulation, AttachRefusesWhatIsNotASegmentAndLeavesNothingMapped) {
  struct Case {
    const char* name;
    void (*spoil)(int id, ShmEmulationHeader& header);
  };
  const Case cases[] = {
      {"another id", [](int, ShmEmulationHeader& h) { h.id++; }},
      {"a wrong magic", [](int, ShmEmulationHeader& h) { h.magic ^= 1; }},
      {"size 0", [](int, ShmEmulationHeader& h) { h.size = 0; }},
      {"a negative size", [](int, ShmEmulationHeader& h) { h.size = -64; }},
      {"a size past the object", [](int, ShmEmulationHeader& h) { h.size = 4097; }},
      {"an object shorter than its header", [](int id, ShmEmulationHeader&) { Truncate(id, 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment segment(4096);
    ShmEmulationHeader header = Inspect(segment.id).header;
    c.spoil(segment.id, header);
    if (Inspect(segment.id).length >= 16) Rewrite(segment.id, header);
    errno = 0;
    EXPECT_EQ(XShmEmulatedShmat(segment.id, nullptr, 0), kFailed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(Mapped(segment.id));
  }
  Segment segment(64);
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmat(segment.id, &segment, 0), kFailed);
  EXPECT_EQ(errno, ENOTSUP);
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmat(0x7ffe0001, nullptr, 0), kFailed) << "no such object";
  EXPECT_EQ(errno, EINVAL);
}

// Whatever else takes a segment's name (a FIFO, a folder) is no segment, and
// looking at it never waits: a FIFO opened for reading would wait for a
// writer forever.
TEST(ShmEmulation, WhatIsNotAnObjectIsRefusedWithoutWaiting) {
  EXPECT_EQ(InFreshProcess([] {
              alarm(10);  // a blocked open ends the child by the alarm
              const int id = 0x7ffd0001;
              const std::string path = "/dev/shm" + Name(id);
              unlink(path.c_str());  // a run that was stopped may have left it
              int refused = 0;
              for (int folder = 0; folder < 2; folder++) {
                if ((folder ? mkdir(path.c_str(), 0700) : mkfifo(path.c_str(), 0600)) != 0) return 2;
                shmid_ds status{};
                refused += XShmEmulatedShmat(id, nullptr, 0) == kFailed && errno == EINVAL;
                refused += XShmEmulatedShmat(id, nullptr, SHM_RDONLY) == kFailed && errno == EINVAL;
                refused += XShmEmulatedShmctl(id, IPC_STAT, &status) == -1 && errno == EINVAL;
                folder ? rmdir(path.c_str()) : unlink(path.c_str());
              }
              return refused == 6 ? 0 : 1;
            }),
            0);
}

TEST(ShmEmulation, DetachTakesOnlyWhatAnAttachReturned) {
  Segment segment(64);
  auto* data = static_cast<uint8_t*>(XShmEmulatedShmat(segment.id, nullptr, 0));
  ASSERT_NE(data, kFailed);
  for (const void* address : {static_cast<const void*>(data - 16), static_cast<const void*>(data + 4),
                              static_cast<const void*>(nullptr)}) {
    errno = 0;
    EXPECT_EQ(XShmEmulatedShmdt(address), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // A header the client overwrote does not keep the server's mapping alive.
  ShmEmulationHeader header = Inspect(segment.id).header;
  header.magic = 0;
  Rewrite(segment.id, header);
  EXPECT_EQ(XShmEmulatedShmdt(data), 0);
  EXPECT_FALSE(Mapped(segment.id));
}

TEST(ShmEmulation, StatusAndRemoval) {
  Segment segment(256);
  ShmEmulationHeader header = Inspect(segment.id).header;
  header.magic = 0;
  header.size = 77;
  Rewrite(segment.id, header);
  shmid_ds status{};
  ASSERT_EQ(XShmEmulatedShmctl(segment.id, IPC_STAT, &status), 0);
  EXPECT_EQ(status.shm_segsz, 77u) << "the header's size, unchecked";
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmctl(segment.id, IPC_STAT, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmctl(segment.id, IPC_SET, &status), -1);
  EXPECT_EQ(errno, ENOTSUP);
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmctl(segment.id, 12345, &status), -1);
  EXPECT_EQ(errno, EINVAL);

  Segment removed(64);
  auto* data = static_cast<uint8_t*>(XShmEmulatedShmat(removed.id, nullptr, 0));
  ASSERT_NE(data, kFailed);
  ASSERT_EQ(XShmEmulatedShmctl(removed.id, IPC_RMID, nullptr), 0);
  data[63] = 1;  // the mapping outlives the name
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmctl(removed.id, IPC_STAT, &status), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(XShmEmulatedShmctl(removed.id, IPC_RMID, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(XShmEmulatedShmdt(data), 0);
}

// The current status of an attached segment holds only while its name still
// names the object that was attached.
TEST(ShmEmulation, CurrentStatusFollowsTheAttachedObjectOnly) {
  Segment segment(128, 0640);
  void* data = XShmEmulatedShmat(segment.id, nullptr, 0);
  ASSERT_NE(data, kFailed);
  shmid_ds status{};
  ASSERT_TRUE(ShmEmulatedCurrentStatus(data, segment.id, &status));
  EXPECT_EQ(status.shm_perm.mode & 0777, 0640u);
  EXPECT_EQ(status.shm_segsz, 128u);
  EXPECT_FALSE(ShmEmulatedCurrentStatus(static_cast<uint8_t*>(data) + 4, segment.id, &status));
  ASSERT_EQ(XShmEmulatedShmctl(segment.id, IPC_RMID, nullptr), 0);
  EXPECT_FALSE(ShmEmulatedCurrentStatus(data, segment.id, &status)) << "the name is gone";
  const int fd = shm_open(Name(segment.id).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const ShmEmulationHeader header{ShmEmulationMagic, segment.id, 128, 0};
  ASSERT_EQ(ftruncate(fd, 16 + 128), 0);
  ASSERT_EQ(pwrite(fd, &header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
  close(fd);
  EXPECT_FALSE(ShmEmulatedCurrentStatus(data, segment.id, &status)) << "another object has the name";
  EXPECT_EQ(XShmEmulatedShmdt(data), 0);
}

// The size an attach checked is the one kept: a header rewritten afterwards
// cannot move the end of the segment.
TEST(ShmEmulation, TheSizeCheckedAtAttachIsKept) {
  Segment segment(4096);
  void* data = XShmEmulatedShmat(segment.id, nullptr, 0);
  ASSERT_NE(data, kFailed);
  ShmEmulationHeader header = Inspect(segment.id).header;
  header.size = 0x7fffffff;
  Rewrite(segment.id, header);
  EXPECT_EQ(ShmEmulatedSize(data), 4096);
  EXPECT_EQ(ShmEmulatedSize(static_cast<uint8_t*>(data) + 4), 0) << "not an attach's address";
  EXPECT_EQ(XShmEmulatedShmdt(data), 0);
}

// The object's owner cuts it below what the process maps: the lost part is
// reported as such, and touching it reads zeros and writes nowhere instead
// of faulting.
TEST(ShmEmulation, AShrunkObjectIsReportedAndItsLostPagesDoNotFault) {
  constexpr size_t kSize = 64 * 1024;
  Segment segment(kSize);
  void* key = XShmEmulatedShmat(segment.id, nullptr, 0);
  ASSERT_NE(key, kFailed);
  auto* data = static_cast<volatile uint8_t*>(key);
  data[kSize - 1] = 9;
  EXPECT_TRUE(ShmEmulatedBacked(key, kSize));
  Truncate(segment.id, 16 + 100);
  EXPECT_TRUE(ShmEmulatedBacked(key, 100));
  EXPECT_TRUE(ShmEmulatedBacked(key, 4000)) << "the rest of the first page is still the object's";
  EXPECT_FALSE(ShmEmulatedBacked(key, 8192));
  EXPECT_FALSE(ShmEmulatedBacked(key, kSize));
  EXPECT_EQ(data[kSize - 1], 0);
  data[20000] = 7;
  EXPECT_EQ(data[20000], 7) << "the replacing page is the process's own";
  EXPECT_FALSE(ShmEmulatedBacked(key, 8192)) << "still lost, though readable now";
  // The object grows back: the pages already replaced stay the process's.
  Truncate(segment.id, 16 + kSize);
  EXPECT_FALSE(ShmEmulatedBacked(key, kSize));
  EXPECT_EQ(XShmEmulatedShmdt(key), 0);
  EXPECT_FALSE(Mapped(segment.id));
}

}  // namespace
