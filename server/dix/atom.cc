// The table of atoms: a search tree keyed by a fingerprint of the string
// (compared first, as 32-bit numbers) and then by the string itself, and an
// array from atom number to node for constant-time NameForAtom.
#include "dix/atom.h"

#include <cstring>

#include "os/os.h"

AtomNode* atomRoot = nullptr;
AtomNode** nodeTable = nullptr;
Atom tableLength = 0;
Atom lastAtom = 0;

namespace {

constexpr Atom kInitialTableLength = 100;


// The string is consumed from both ends at once, one byte from each end per
// step, each step multiplying by 27; bytes count as signed. Two steps are
// taken at a time (the four bytes weighted by 27^3 .. 1, the running value
// by 27^4): the same value modulo 2^32, with a quarter of the dependent
// multiplications, which is what InternAtom spends its time on.
inline uint32_t Byte(const char* s, unsigned i) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
}

uint32_t Fingerprint(const char* s, unsigned len) {
  const unsigned steps = (len + 1) / 2;
  uint32_t fp = 0;
  unsigned i = 0;
  for (; i + 2 <= steps; i += 2) {
    const uint32_t four = Byte(s, i) * 19683u + Byte(s, len - 1 - i) * 729u + Byte(s, i + 1) * 27u +
                          Byte(s, len - 2 - i);
    fp = fp * 531441u + four;
  }
  if (i < steps) {
    fp = fp * 27 + Byte(s, i);
    fp = fp * 27 + Byte(s, len - 1 - i);
  }
  return fp;
}

}  // namespace

Atom MakeAtom(const char* string, unsigned len, bool makeit) {
  uint32_t fp = Fingerprint(string, len);
  AtomNode** np = &atomRoot;
  while (AtomNode* node = *np) {
    if (fp < node->fingerprint) {
      np = &node->left;
    } else if (fp > node->fingerprint) {
      np = &node->right;
    } else {
      int c = std::strncmp(string, node->string, len);
      if (c < 0) {
        np = &node->left;
      } else if (c > 0) {
        np = &node->right;
      } else if (len >= std::strlen(node->string)) {
        return node->atom;
      } else {
        np = &node->left;  // a proper prefix of the node's string
      }
    }
  }
  if (!makeit) return None;

  auto* node = static_cast<AtomNode*>(Xalloc(sizeof(AtomNode)));
  if (!node) return BAD_RESOURCE;
  bool copied = lastAtom >= XA_LAST_PREDEFINED;
  if (copied) {
    char* copy = static_cast<char*>(Xalloc(static_cast<long>(len) + 1));
    if (!copy) {
      Xfree(node);
      return BAD_RESOURCE;
    }
    std::memcpy(copy, string, len);
    copy[len] = '\0';
    node->string = copy;
  } else {
    node->string = string;
  }
  // Between FreeAllAtoms and InitAtoms there is no table to grow.
  if (lastAtom + 1 >= tableLength) {
    AtomNode** table = nullptr;
    if (nodeTable && tableLength <= 0x7FFFFFFF)
      table = static_cast<AtomNode**>(Xrealloc(nodeTable, 2L * tableLength * static_cast<long>(sizeof(AtomNode*))));
    if (!table) {
      if (copied) Xfree(const_cast<char*>(node->string));
      Xfree(node);
      return BAD_RESOURCE;
    }
    nodeTable = table;
    tableLength *= 2;
  }
  node->left = node->right = nullptr;
  node->fingerprint = fp;
  node->atom = ++lastAtom;
  nodeTable[node->atom] = node;
  *np = node;
  return node->atom;
}

const char* NameForAtom(Atom atom) {
  if (atom == None || atom > lastAtom) return nullptr;
  return nodeTable[atom]->string;
}

bool ValidAtom(Atom atom) { return atom != None && atom <= lastAtom; }

void AtomError() { FatalError("initializing atoms"); }

// Every node is also in nodeTable, so the tree is freed without walking it
// (a degenerate tree could be as deep as the number of atoms).
void FreeAllAtoms() {
  if (!atomRoot) return;
  for (Atom atom = 1; atom <= lastAtom; atom++) {
    AtomNode* node = nodeTable[atom];
    if (atom > XA_LAST_PREDEFINED) Xfree(const_cast<char*>(node->string));
    Xfree(node);
  }
  atomRoot = nullptr;
  Xfree(nodeTable);
  nodeTable = nullptr;
  tableLength = 0;
  lastAtom = 0;
}

void MakePredeclaredAtoms() {
  for (Atom atom = 1; atom <= XA_LAST_PREDEFINED; atom++) {
    const char* name = PredefinedAtomNames[atom];
    if (MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true) != atom) AtomError();
  }
}

void InitAtoms() {
  FreeAllAtoms();
  tableLength = kInitialTableLength;
  nodeTable = static_cast<AtomNode**>(Xalloc(tableLength * static_cast<long>(sizeof(AtomNode*))));
  if (!nodeTable) AtomError();
  nodeTable[0] = nullptr;
  MakePredeclaredAtoms();
  if (lastAtom != XA_LAST_PREDEFINED) AtomError();
}
