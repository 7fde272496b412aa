// DEC-XTRAP (release 3.4, protocols 31 and 32): trap clients receive copies
// of the core requests of the other clients and of the core keyboard's and
// pointer's events, mailed in 24-byte pieces inside data events; they count
// them, can hold all keyboard and pointer input behind a command key,
// inject input as if it came from the devices, and may stay served while
// another client grabs the server.
//
// Trapping works by exchanging entries of the global ProcVector and the
// core devices' input procedures with the extension's own, counted over all
// trap clients: an entry is exchanged when its count goes from 0 to 1 and
// back when it returns to 0. Only the global ProcVector is exchanged:
// clients of the other byte order, untrusted clients and clients with a
// private copy of their request vector are never trapped.
#pragma once

#include <array>
#include <cstdint>

// Per generation, from InitExtensions (follows the XTEST switch).
void DEC_XTRAPInit();

// Converts a copy of a core request in place from the server's byte order
// to the other one: `request` is the copy, `units` the request's own length
// in 4-byte units. A swapper only swaps: it checks nothing and touches
// nothing past the request's 4 x units bytes.
using XETrapSwapProc = void (*)(uint8_t* request, uint32_t units);

// By major opcode; null where there is no core request (opcode 0, 120 to
// 126, and every extension opcode): such a request is mailed as it is.
extern const std::array<XETrapSwapProc, 256> XETSwProcVector;
