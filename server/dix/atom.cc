// The table of atoms: an array from atom number to string for constant-time
// NameForAtom, and an open-addressed hash index from string to number.
// Atoms are never removed within a generation, so the index needs no
// tombstones: a slot is free or holds an atom for good.
#include "dix/atom.h"

#include <cstring>

#include "os/os.h"

AtomEntry* atomTable = nullptr;
Atom tableLength = 0;
Atom lastAtom = 0;
uint64_t* atomIndex = nullptr;
uint32_t atomIndexSlots = 0;

namespace {

constexpr Atom kInitialTableLength = 100;
// The index keeps at least kSlotsPerAtom slots per atom. At a quarter full,
// linear probing finds an atom in about 1.2 probes and a missing name in
// about 1.4 (at half full, 1.5 and 2.5); a slot is 8 bytes, so the room
// costs little next to the names.
constexpr uint32_t kSlotsPerAtom = 4;
constexpr uint32_t kInitialIndexSlots = 512;  // the predefined atoms and as many again

AtomHashProc hashForTesting = nullptr;

// One step of mixing: the 128-bit product folded onto 64 bits.
inline uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// 16 bytes per multiplication; the last (up to 16) bytes are read as two
// words that may overlap, never past the end. The length is mixed in, so
// overlapping reads of different lengths do not meet. Inlined into the
// look-up, which every InternAtom makes.
[[gnu::always_inline]] inline uint32_t StringHash(const char* s, unsigned len) {
  constexpr uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xC2B2AE3D27D4EB4Full, k2 = 0x165667B19E3779F9ull;
  uint64_t h = k0 ^ len;
  unsigned rest = len;
  // Most names are 32 bytes or shorter: their one step comes before the
  // loop, which they then skip.
  if (rest > 16) {
    h = Fold(Load64(s) ^ k1, Load64(s + 8) ^ h);
    rest -= 16, s += 16;
    for (; rest > 16; rest -= 16, s += 16) h = Fold(Load64(s) ^ k1, Load64(s + 8) ^ h);
  }
  uint64_t a = 0, b = 0;
  if (rest > 8) {
    a = Load64(s);
    b = Load64(s + rest - 8);
  } else if (rest >= 4) {
    a = Load32(s) << 32 | Load32(s + rest - 4);
  } else if (rest > 0) {
    a = static_cast<uint64_t>(static_cast<uint8_t>(s[0])) << 16 |
        static_cast<uint64_t>(static_cast<uint8_t>(s[rest / 2])) << 8 | static_cast<uint8_t>(s[rest - 1]);
  }
  h = Fold(Fold(a ^ k1, b ^ h), len ^ k2);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Whether two names of len bytes are the same, a word at a time (the last
// word may overlap the one before; nothing past either name is read).
// A name of 9 to 32 bytes is compared in one piece, with one branch: four
// words that may overlap (two of them the same below 17 bytes).
inline bool SameBytes(const char* a, const char* b, unsigned len) {
  if (len > 8 && len <= 32) {
    const unsigned second = len > 16 ? 8 : len - 8;
    const unsigned third = len > 16 ? len - 16 : 0;
    return ((Load64(a) ^ Load64(b)) | (Load64(a + second) ^ Load64(b + second)) |
            (Load64(a + third) ^ Load64(b + third)) | (Load64(a + len - 8) ^ Load64(b + len - 8))) == 0;
  }
  if (len >= 8) {
    for (unsigned i = 0; i + 8 < len; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    return Load64(a + len - 8) == Load64(b + len - 8);
  }
  if (len >= 4) return Load32(a) == Load32(b) && Load32(a + len - 4) == Load32(b + len - 4);
  for (unsigned i = 0; i < len; i++)
    if (a[i] != b[i]) return false;
  return true;
}

inline uint32_t HashOf(const char* s, unsigned len) { return hashForTesting ? hashForTesting(s, len) : StringHash(s, len); }

inline uint64_t Slot(uint32_t hash, Atom atom) { return uint64_t{hash} << 32 | atom; }

// The slot holding the string, or the free slot where it would go. The
// index always has free slots (at most a quarter of its slots are used).
[[gnu::always_inline]] inline uint64_t* FindSlot(const char* string, unsigned len, uint32_t hash) {
  const uint32_t mask = atomIndexSlots - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t* slot = &atomIndex[i];
    if (*slot == 0) return slot;
    if (*slot >> 32 != hash) continue;
    const AtomEntry& entry = atomTable[static_cast<Atom>(*slot)];
    if (entry.length == len && SameBytes(entry.string, string, len)) return slot;
  }
}

// Doubles the index; false (the index unchanged) when memory is short.
bool GrowIndex() {
  const uint32_t slots = 2 * atomIndexSlots;
  auto* index = static_cast<uint64_t*>(Xcalloc(static_cast<long>(slots) * static_cast<long>(sizeof(uint64_t))));
  if (!index) return false;
  for (uint32_t i = 0; i < atomIndexSlots; i++) {
    const uint64_t slot = atomIndex[i];
    if (!slot) continue;
    uint32_t j = static_cast<uint32_t>(slot >> 32) & (slots - 1);
    while (index[j]) j = (j + 1) & (slots - 1);
    index[j] = slot;
  }
  Xfree(atomIndex);
  atomIndex = index;
  atomIndexSlots = slots;
  return true;
}

// Doubles the numbering array; false (the array unchanged) when memory is
// short.
bool GrowTable() {
  if (tableLength > 0x7FFFFFFF) return false;
  auto* table = static_cast<AtomEntry*>(
      Xrealloc(atomTable, 2L * static_cast<long>(tableLength) * static_cast<long>(sizeof(AtomEntry))));
  if (!table) return false;
  atomTable = table;
  tableLength *= 2;
  return true;
}

}  // namespace

void SetAtomHashForTesting(AtomHashProc hash) { hashForTesting = hash; }

namespace {

// Interns a string that the index does not hold, at its free slot.
[[gnu::noinline]] Atom AddAtom(const char* string, unsigned len, uint32_t hash, uint64_t* slot) {
  // Room first, so that a failure leaves the atoms as they were.
  if (lastAtom + 1 >= tableLength && !GrowTable()) return BAD_RESOURCE;
  if (kSlotsPerAtom * (lastAtom + 1) > atomIndexSlots) {
    if (!GrowIndex()) return BAD_RESOURCE;
    slot = FindSlot(string, len, hash);
  }
  const char* stored = string;
  if (lastAtom >= XA_LAST_PREDEFINED) {
    char* copy = static_cast<char*>(Xalloc(static_cast<long>(len) + 1));
    if (!copy) return BAD_RESOURCE;
    std::memcpy(copy, string, len);
    copy[len] = '\0';
    stored = copy;
  }
  const Atom atom = ++lastAtom;
  atomTable[atom] = AtomEntry{stored, len, hash};
  *slot = Slot(hash, atom);
  return atom;
}

}  // namespace

// The look-up is all that most calls do: it stays free of the insertion's
// register saving and calls.
Atom MakeAtom(const char* string, unsigned len, bool makeit) {
  // Between FreeAllAtoms and InitAtoms there is no table.
  if (!atomIndex) return makeit ? BAD_RESOURCE : None;
  const uint32_t hash = HashOf(string, len);
  uint64_t* slot = FindSlot(string, len, hash);
  if (*slot) return static_cast<Atom>(*slot);
  return makeit ? AddAtom(string, len, hash, slot) : None;
}

const char* NameForAtom(Atom atom) {
  if (atom == None || atom > lastAtom) return nullptr;
  return atomTable[atom].string;
}

std::string_view AtomName(Atom atom) {
  if (atom == None || atom > lastAtom) return {};
  return {atomTable[atom].string, atomTable[atom].length};
}

bool ValidAtom(Atom atom) { return atom != None && atom <= lastAtom; }

void AtomError() { FatalError("initializing atoms"); }

void FreeAllAtoms() {
  for (Atom atom = XA_LAST_PREDEFINED + 1; atom <= lastAtom; atom++) Xfree(const_cast<char*>(atomTable[atom].string));
  Xfree(atomTable);
  atomTable = nullptr;
  tableLength = 0;
  lastAtom = 0;
  Xfree(atomIndex);
  atomIndex = nullptr;
  atomIndexSlots = 0;
}

bool StartAtomTable() {
  FreeAllAtoms();
  atomTable = static_cast<AtomEntry*>(Xcalloc(kInitialTableLength * static_cast<long>(sizeof(AtomEntry))));
  atomIndex = static_cast<uint64_t*>(Xcalloc(kInitialIndexSlots * static_cast<long>(sizeof(uint64_t))));
  if (!atomTable || !atomIndex) {
    FreeAllAtoms();
    return false;
  }
  tableLength = kInitialTableLength;
  atomIndexSlots = kInitialIndexSlots;
  return true;
}

void MakePredeclaredAtoms() {
  for (Atom atom = 1; atom <= XA_LAST_PREDEFINED; atom++) {
    const char* name = PredefinedAtomNames[atom];
    if (MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true) != atom) AtomError();
  }
}

void InitAtoms() {
  if (!StartAtomTable()) AtomError();
  MakePredeclaredAtoms();
  if (lastAtom != XA_LAST_PREDEFINED) AtomError();
}
