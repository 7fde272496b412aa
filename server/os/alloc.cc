// The server's allocator: sizes rounded up to 4, null for sizes of 0 or
// less, and the never-failing XNF forms.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "os/os.h"

bool Must_have_memory = false;

namespace {

AllocFailHook failHook = nullptr;
bool failRequired = true;

bool InjectedFailure(long size, bool mustHave) {
  return failHook && (failRequired || !(mustHave || Must_have_memory)) && failHook(size);
}

// Rounds a positive size up to a multiple of 4; 0 when that overflows.
size_t RoundedSize(long size) {
  if (size > std::numeric_limits<long>::max() - 3) return 0;
  return static_cast<size_t>((size + 3) & ~3L);
}

void* AllocOrDie(long size, bool mustHave) {
  if (size <= 0) return nullptr;
  size_t n = RoundedSize(size);
  void* p = n && !InjectedFailure(size, mustHave) ? std::malloc(n) : nullptr;
  if (!p && (mustHave || Must_have_memory)) FatalError("Out of memory");
  return p;
}

void* ReallocOrDie(void* block, long size, bool mustHave) {
  if (size < 0) return nullptr;
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  size_t n = RoundedSize(size);
  void* p = n && !InjectedFailure(size, mustHave) ? std::realloc(block, n) : nullptr;
  if (!p && (mustHave || Must_have_memory)) FatalError("Out of memory");
  return p;
}

char* DupOrDie(const char* s, bool mustHave) {
  if (!s) return nullptr;
  size_t len = std::strlen(s) + 1;
  char* p = static_cast<char*>(AllocOrDie(static_cast<long>(len), mustHave));
  if (p) std::memcpy(p, s, len);
  return p;
}

}  // namespace

void* Xalloc(long size) { return AllocOrDie(size, false); }

void* Xcalloc(long size) {
  void* p = Xalloc(size);
  if (p) std::memset(p, 0, RoundedSize(size));
  return p;
}

void* Xrealloc(void* block, long size) { return ReallocOrDie(block, size, false); }

void Xfree(void* block) { std::free(block); }

char* Xstrdup(const char* s) { return DupOrDie(s, false); }

void* XNFalloc(long size) { return AllocOrDie(size, true); }

void* XNFcalloc(long size) {
  void* p = XNFalloc(size);
  if (p) std::memset(p, 0, RoundedSize(size));
  return p;
}

void* XNFrealloc(void* block, long size) { return ReallocOrDie(block, size, true); }

char* XNFstrdup(const char* s) { return DupOrDie(s, true); }

void OsInitAllocator() {}

void SetAllocFailHookForTesting(AllocFailHook hook, bool requiredToo) {
  failHook = hook;
  failRequired = requiredToo;
}

long XallocArraySize(long count, long size) {
  long total;
  if (count < 0 || size < 0 || __builtin_mul_overflow(count, size, &total)) return -1;
  return total;
}
