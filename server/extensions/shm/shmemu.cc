#include "extensions/shm/shmemu.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <search.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One mapping made by an attach, found by the data address it returned.
struct ShmEmulatedAttachment {
  uint8_t* data;    // mapping start + 16: the key
  uint8_t* base;    // mapping start, where the header lies
  uint64_t length;  // the object's whole length when attached: what is mapped
  int32_t size;     // the header's data size, checked against length at attach
  int prot;
  dev_t device;  // the object, whatever name it has later
  ino_t inode;
  // Bytes from base that may still have the object's memory behind them:
  // the fault handler lowers it when it replaces lost pages.
  std::atomic<uint64_t> backed;
};

// Every live attachment, ordered by data address. Only the server's own
// thread attaches and detaches; the fault handler only reads it.
void* shmseg_tree = nullptr;
std::atomic<uint32_t> last_shmid{0};

int CompareShmSegTreeNodes(const void* a, const void* b) {
  const auto x = reinterpret_cast<uintptr_t>(static_cast<const ShmEmulatedAttachment*>(a)->data);
  const auto y = reinterpret_cast<uintptr_t>(static_cast<const ShmEmulatedAttachment*>(b)->data);
  return x < y ? -1 : x > y ? 1 : 0;
}

ShmEmulatedAttachment* FindAttachment(const void* data) {
  ShmEmulatedAttachment key{};
  key.data = static_cast<uint8_t*>(const_cast<void*>(data));
  void* node = tfind(&key, &shmseg_tree, CompareShmSegTreeNodes);
  return node ? *static_cast<ShmEmulatedAttachment**>(node) : nullptr;
}

// Never waits: whatever else may have taken a segment's name (a FIFO, say,
// whose open would wait for a writer) is opened at once and refused by the
// caller for not being a regular object.
int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = shm_open(name, flags | O_NONBLOCK, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// ---- Lost pages ----------------------------------------------------------------------
// A client may shrink its object while the server holds it mapped; the pages
// past the new end then fault when touched. The handler gives such a page,
// and every page after it in the mapping, private zero memory with the
// mapping's protection, and the access that faulted completes there.

struct sigaction previousBusAction;
uintptr_t pageSize = 4096;
std::atomic<bool> busHandlerInstalled{false};

struct FaultSearch {
  uintptr_t address;
  ShmEmulatedAttachment* found;
};

void FindFaultingMapping(const void* node, VISIT which, void* closure) {
  if (which != postorder && which != leaf) return;
  auto* search = static_cast<FaultSearch*>(closure);
  auto* attachment = *static_cast<ShmEmulatedAttachment* const*>(node);
  const auto base = reinterpret_cast<uintptr_t>(attachment->base);
  if (search->address >= base && search->address - base < attachment->length) search->found = attachment;
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  FaultSearch search{reinterpret_cast<uintptr_t>(info->si_addr), nullptr};
  twalk_r(shmseg_tree, FindFaultingMapping, &search);
  if (ShmEmulatedAttachment* attachment = search.found) {
    const auto base = reinterpret_cast<uintptr_t>(attachment->base);
    const uintptr_t start = search.address & ~(pageSize - 1);
    const uintptr_t end = base + ((attachment->length + pageSize - 1) & ~(pageSize - 1));
    void* replaced = mmap(reinterpret_cast<void*>(start), end - start, attachment->prot,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced != MAP_FAILED) {
      uint64_t backed = attachment->backed.load();
      while (start - base < backed && !attachment->backed.compare_exchange_weak(backed, start - base)) {
      }
      errno = savedErrno;
      return;
    }
  }
  // Not a segment's page: whoever handled the signal before, or the default
  // action when the access faults again.
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    previousBusAction.sa_sigaction(sig, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(sig);
  } else {
    signal(SIGBUS, SIG_DFL);
  }
  errno = savedErrno;
}

void InstallBusHandler() {
  if (busHandlerInstalled.exchange(true)) return;
  pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

// Reads the header through the descriptor, which never faults whatever the
// client does to the object meanwhile. False when fewer than 16 bytes exist.
bool ReadHeader(int fd, ShmEmulationHeader* header) {
  ssize_t got;
  do got = pread(fd, header, sizeof(*header), 0);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof(*header));
}

// The object's status and header, read through a descriptor of its own
// (opened for reading, retried when interrupted); false with errno as the
// status query reports it.
bool ReadObject(int id, struct stat* st, ShmEmulationHeader* header) {
  char name[32];
  ShmEmulatedName(id, name);
  const int fd = OpenRetrying(name, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) errno = EINVAL;
    return false;
  }
  const bool read = fstat(fd, st) == 0 && S_ISREG(st->st_mode) && ReadHeader(fd, header);
  close(fd);
  if (!read) errno = EINVAL;
  return read;
}

// The fields of the status that the emulation fills.
void FillStatus(const struct stat& st, const ShmEmulationHeader& header, struct shmid_ds* status) {
  status->shm_perm.uid = st.st_uid;
  status->shm_perm.cuid = st.st_uid;
  status->shm_perm.gid = st.st_gid;
  status->shm_perm.cgid = st.st_gid;
  status->shm_perm.mode = static_cast<unsigned short>(st.st_mode & 0xffff);
  status->shm_segsz = static_cast<size_t>(static_cast<uint32_t>(header.size));
}

}  // namespace

void ShmEmulatedName(int id, char name[32]) {
  std::snprintf(name, 32, "/mmap_emulated_shm_id%08x", static_cast<unsigned>(id));
}

int XShmEmulatedShmget(key_t key, size_t size, int flags) {
  if (key != IPC_PRIVATE) {
    errno = ENOTSUP;
    return -1;
  }
  // The header keeps the size as a positive 32-bit number.
  if (size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    errno = EINVAL;
    return -1;
  }
  // The first creation of the process starts the counter from its ID.
  uint32_t unset = 0;
  last_shmid.compare_exchange_strong(unset, static_cast<uint32_t>(getpid()) << 16);
  const mode_t mode = static_cast<mode_t>(flags & 0777);
  for (;;) {
    const uint32_t id = last_shmid.fetch_add(1) + 1;
    char name[32];
    ShmEmulatedName(static_cast<int>(id), name);
    const int fd = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EINVAL || errno == ENFILE || errno == EMFILE || errno == ENAMETOOLONG) errno = ENOSPC;
      return -1;
    }
    // The permission bits exactly as asked, as a System V segment has them,
    // whatever the creator's umask.
    fchmod(fd, mode);
    const ShmEmulationHeader header{ShmEmulationMagic, static_cast<int32_t>(id), static_cast<int32_t>(size), 0};
    if (ftruncate(fd, static_cast<off_t>(size + sizeof(header))) != 0) {
      close(fd);
      shm_unlink(name);
      errno = ENOMEM;
      return -1;
    }
    if (pwrite(fd, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) {
      const int error = errno;
      close(fd);
      shm_unlink(name);
      errno = error ? error : EIO;
      return -1;
    }
    close(fd);
    return static_cast<int>(id);
  }
}

void* XShmEmulatedShmat(int id, const void* address, int flags) {
  void* const failed = reinterpret_cast<void*>(-1);
  if (address) {
    errno = ENOTSUP;
    return failed;
  }
  auto* attachment = static_cast<ShmEmulatedAttachment*>(std::calloc(1, sizeof(ShmEmulatedAttachment)));
  if (!attachment) return failed;
  const bool readOnly = flags & SHM_RDONLY;
  char name[32];
  ShmEmulatedName(id, name);
  const int fd = OpenRetrying(name, readOnly ? O_RDONLY : O_RDWR);
  if (fd < 0) {
    const int error = errno;
    std::free(attachment);
    errno = error == ENOENT || error == ENAMETOOLONG ? EINVAL : error == ENFILE ? EMFILE : error;
    return failed;
  }
  struct stat st;
  ShmEmulationHeader header;
  // The mapping must cover the whole object, and the header must describe
  // data that lies inside it (64-bit comparison).
  const bool valid = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(header)) &&
                     static_cast<uint64_t>(st.st_size) <= static_cast<uint64_t>(PTRDIFF_MAX) &&
                     ReadHeader(fd, &header) && header.magic == ShmEmulationMagic && header.id == id &&
                     header.size > 0 &&
                     static_cast<uint64_t>(header.size) <= static_cast<uint64_t>(st.st_size) - sizeof(header);
  if (!valid) {
    close(fd);
    std::free(attachment);
    errno = EINVAL;
    return failed;
  }
  InstallBusHandler();
  const int prot = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  const auto length = static_cast<uint64_t>(st.st_size);
  void* base = mmap(nullptr, static_cast<size_t>(length), prot, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const int error = errno;
    close(fd);
    std::free(attachment);
    errno = error;
    return failed;
  }
  close(fd);
  attachment->base = static_cast<uint8_t*>(base);
  attachment->data = attachment->base + sizeof(ShmEmulationHeader);
  attachment->length = length;
  attachment->size = header.size;
  attachment->prot = prot;
  attachment->device = st.st_dev;
  attachment->inode = st.st_ino;
  attachment->backed.store(length);
  if (!tsearch(attachment, &shmseg_tree, CompareShmSegTreeNodes)) {
    munmap(base, static_cast<size_t>(length));
    std::free(attachment);
    errno = ENOMEM;
    return failed;
  }
  return attachment->data;
}

int XShmEmulatedShmdt(const void* address) {
  // The tree says the address is an attach's; the header, which the client
  // may have overwritten, is not consulted.
  ShmEmulatedAttachment* attachment = address ? FindAttachment(address) : nullptr;
  if (!attachment) {
    errno = EINVAL;
    return -1;
  }
  tdelete(attachment, &shmseg_tree, CompareShmSegTreeNodes);
  munmap(attachment->base, static_cast<size_t>(attachment->length));
  std::free(attachment);
  return 0;
}

int XShmEmulatedShmctl(int id, int command, struct shmid_ds* status) {
  char name[32];
  ShmEmulatedName(id, name);
  switch (command) {
    case IPC_STAT: {
      if (!status) {
        errno = EFAULT;
        return -1;
      }
      struct stat st;
      ShmEmulationHeader header;
      if (!ReadObject(id, &st, &header)) return -1;
      FillStatus(st, header, status);
      return 0;
    }
    case IPC_RMID:
      if (shm_unlink(name) == 0) return 0;
      if (errno == ENOENT) errno = EINVAL;
      if (errno == EACCES) errno = EPERM;
      return -1;
    case IPC_SET:
      errno = ENOTSUP;
      return -1;
    default:
      errno = EINVAL;
      return -1;
  }
}

bool ShmEmulatedBacked(const void* data, uint64_t bytes) {
  ShmEmulatedAttachment* attachment = FindAttachment(data);
  if (!attachment) return false;
  const uint64_t end = sizeof(ShmEmulationHeader) + bytes;
  if (bytes == 0) return true;
  if (end > attachment->length || end > attachment->backed.load()) return false;
  // The object shrinks from its end: when the last byte still has memory,
  // every byte before it does. Reading it through the kernel reports a lost
  // page as an error instead of a fault.
  char byte;
  iovec local{&byte, 1};
  iovec remote{attachment->base + end - 1, 1};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1 || errno == ENOSYS || errno == EPERM;
}

bool ShmEmulatedCurrentStatus(const void* data, int id, struct shmid_ds* status) {
  const ShmEmulatedAttachment* attachment = FindAttachment(data);
  if (!attachment) return false;
  struct stat st;
  ShmEmulationHeader header;
  if (!ReadObject(id, &st, &header)) return false;
  if (st.st_dev != attachment->device || st.st_ino != attachment->inode) return false;
  FillStatus(st, header, status);
  return true;
}

int32_t ShmEmulatedSize(const void* data) {
  const ShmEmulatedAttachment* attachment = FindAttachment(data);
  return attachment ? attachment->size : 0;
}
