// Atoms: the server's one table of interned strings. Atom 0 is None; the
// defined atoms are 1 .. lastAtom, numbered in order of creation, and live
// until the next server generation. The core protocol predefines 1 .. 68.
// A name is any bytes (NUL bytes included), as long as the protocol allows.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/misc.h"
#include "proto/xproto.h"

// The predefined atoms XA_PRIMARY .. XA_WM_TRANSIENT_FOR and their names
// come with the core protocol's encoding.

// One interned string.
struct AtomEntry {
  const char* string;  // length bytes and a NUL; a private copy above the predefined atoms
  uint32_t length;
  uint32_t hash;
};

// The atoms by number: atomTable[atom] for 1 .. lastAtom (entry 0 unused).
extern AtomEntry* atomTable;
extern Atom tableLength;  // entries allocated in atomTable
extern Atom lastAtom;     // highest atom defined, 0 when empty
// The look-up index: an open-addressed hash table of atomIndexSlots slots (a
// power of two, at least four times the atoms), each the atom's hash in the
// high 32 bits and its number in the low 32, 0 when free.
extern uint64_t* atomIndex;
extern uint32_t atomIndexSlots;

// The atom of the first len bytes of string (need not be NUL-terminated).
// Not yet interned: None, or with makeit a new atom. BAD_RESOURCE when
// memory is short; the atoms are then unchanged.
Atom MakeAtom(const char* string, unsigned len, bool makeit);
// The atom's string, or null for None and undefined atoms. Owned by the
// table; it ends at the first NUL, so a name holding NUL bytes is whole only
// through AtomName.
const char* NameForAtom(Atom atom);
// The atom's string with its length; a null view for None and undefined
// atoms.
std::string_view AtomName(Atom atom);
bool ValidAtom(Atom atom);
// A fresh table holding the predefined atoms (each server generation).
void InitAtoms();
// An empty table with no atoms; false when memory is short.
bool StartAtomTable();
void FreeAllAtoms();
void MakePredeclaredAtoms();
[[noreturn]] void AtomError();

// Replaces the string hash, so that tests can make names collide; null
// restores the real one. Takes effect with the next table (InitAtoms).
using AtomHashProc = uint32_t (*)(const char* string, unsigned len);
void SetAtomHashForTesting(AtomHashProc hash);

// The core requests InternAtom (16) and GetAtomName (17).
struct ClientRecord;
int ProcInternAtom(ClientRecord* client);
int ProcGetAtomName(ClientRecord* client);
