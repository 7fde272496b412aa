// The one boundary with the keymap-file library (a dependency): it reads
// compiled keymaps and writes keymap descriptions, on the client library's
// keymap records. Everything here converts between those records and the
// server's XkbKeymap; no other file sees the library or its records.
#pragma once

#include <cstddef>
#include <string>

#include "extensions/input/xkb/xkbkeymap.h"

// The components a keymap is built from, each optional (null or empty):
// a whole keymap, or keycodes, types, compatibility map, symbols and
// geometry. "%" stands for the current keymap's component.
struct XkbComponentNames {
  char* keymap;
  char* keycodes;
  char* types;
  char* compat;
  char* symbols;
  char* geometry;
};

// Sections of a compiled keymap file.
enum : unsigned {
  XkmTypesMask = 0x01,
  XkmCompatMapMask = 0x02,
  XkmSymbolsMask = 0x04,
  XkmIndicatorsMask = 0x08,
  XkmKeyNamesMask = 0x10,
  XkmGeometryMask = 0x20,
  XkmVirtualModsMask = 0x40,
  XkmKeymapRequired = 0x17,  // what a whole keymap needs
  XkmKeymapLegal = 0x7f,
};

// Writes to out the keymap description that names the given components;
// "%" components are described from current (which may be null when none
// is used). want and need are file-section masks. False when the library
// cannot describe them.
bool XkbDescribeKeymapForNames(std::string* out, const XkbComponentNames& names, const XkbKeymap* current,
                               unsigned want, unsigned need);

// Reads a compiled keymap (size bytes at data). Returns a new keymap (free
// it with SrvXkbFreeKeyboard) or null, and in *found the file sections it
// held.
XkbKeymap* XkbReadCompiledKeymap(const void* data, size_t size, unsigned need, unsigned want, unsigned* found);

// A separate, whole copy of a keymap; null on failure.
XkbKeymap* XkbCopyKeymap(const XkbKeymap* keymap);
