// Shared-memory segments for MIT-SHM, kept as named POSIX shared-memory
// objects instead of System V segments. Four procedures with the System V
// calling conventions create, attach, detach and query them; their format is
// shared with client programs (which create segments, the server attaches
// them by id):
//
//   name    "/mmap_emulated_shm_id%08x" of the id (its 32 bits, lower-case hex)
//   length  data size + 16
//   bytes 0-15: magic 0xcce3fa9d, id, data size (signed, > 0), 0  (native order)
//   then the data, whose address an attach returns.
//
// Errors are reported the System V way: -1 (for an attach, the address -1)
// with the error number in errno.
//
// Safety against the client: a segment's owner can shrink its object at any
// time, and a mapped page past the end of a shared-memory object faults
// (SIGBUS) when touched. The attach therefore installs, once per process, a
// fault handler that replaces the pages of an attached mapping that lost
// their memory with private zero pages, so that the access completes on
// memory of the server's own and nothing outside the segment is reached;
// ShmEmulatedBacked lets a request refuse a shrunk segment cleanly before it
// touches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/ipc.h>
#include <sys/shm.h>

inline constexpr uint32_t ShmEmulationMagic = 0xcce3fa9d;

// The head of every emulated segment's object.
struct ShmEmulationHeader {
  uint32_t magic;
  int32_t id;
  int32_t size;
  uint32_t reserved;
};
static_assert(sizeof(ShmEmulationHeader) == 16);

// shmget: a new segment of size bytes; only IPC_PRIVATE keys, only the
// permission bits of flags. The id, or -1.
int XShmEmulatedShmget(key_t key, size_t size, int flags);
// shmat: maps the segment (address must be null; flags may hold
// SHM_RDONLY) and returns its data address, or (void*)-1.
void* XShmEmulatedShmat(int id, const void* address, int flags);
// shmdt: unmaps what an attach returned; 0 or -1.
int XShmEmulatedShmdt(const void* address);
// shmctl: IPC_STAT fills the owner, creator, group, mode and size of status;
// IPC_RMID removes the segment's name; 0 or -1.
int XShmEmulatedShmctl(int id, int command, struct shmid_ds* status);

// The status of the segment `id` (as IPC_STAT fills it) when its name still
// names the very object attached at `data`; false when the name is gone or
// was given to another object since (the object it named then may belong
// to someone else).
bool ShmEmulatedCurrentStatus(const void* data, int id, struct shmid_ds* status);

// The data size of the segment attached at `data`, as its header said when
// the attach checked it against the object's length (later writes to the
// header change nothing); 0 for an address no attach returned.
int32_t ShmEmulatedSize(const void* data);

// Whether the first `bytes` bytes of the data of the segment attached at
// `data` still have the segment's memory behind them: false
// once the client shrank the object below their end.
bool ShmEmulatedBacked(const void* data, uint64_t bytes);

// The name of the object of a segment id (29 characters and the null).
void ShmEmulatedName(int id, char name[32]);
