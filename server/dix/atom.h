// Atoms: the server's one table of interned strings. Atom 0 is None; the
// defined atoms are 1 .. lastAtom, numbered in order of creation, and live
// until the next server generation. The core protocol predefines 1 .. 68.
#pragma once

#include <cstdint>

#include "proto/misc.h"
#include "proto/xproto.h"

// The predefined atoms XA_PRIMARY .. XA_WM_TRANSIENT_FOR and their names
// come with the core protocol's encoding.

// One interned string. The nodes form a search tree ordered by fingerprint
// and then by string; it is never rebalanced.
struct AtomNode {
  AtomNode* left;
  AtomNode* right;
  Atom atom;
  uint32_t fingerprint;
  const char* string;  // NUL-terminated; a private copy above the predefined atoms
};

extern AtomNode* atomRoot;
extern AtomNode** nodeTable;  // indexed by atom; entry 0 is null
extern Atom tableLength;      // entries allocated in nodeTable
extern Atom lastAtom;         // highest atom defined, 0 when empty

// The atom of the first len bytes of string (need not be NUL-terminated).
// Not yet interned: None, or with makeit a new atom. BAD_RESOURCE when
// memory is short; the table is then unchanged.
Atom MakeAtom(const char* string, unsigned len, bool makeit);
// The atom's string, or null for None and undefined atoms. Owned by the table.
const char* NameForAtom(Atom atom);
bool ValidAtom(Atom atom);
void InitAtoms();
void FreeAllAtoms();
void MakePredeclaredAtoms();
[[noreturn]] void AtomError();

// The core requests InternAtom (16) and GetAtomName (17).
struct ClientRecord;
int ProcInternAtom(ClientRecord* client);
int ProcGetAtomName(ClientRecord* client);
