// Host access control.
#pragma once

// "-ac": access control off, and anybody may change the host list.
extern bool defeatAccessControl;

// XDMCP's calls: XDMCP takes over host access; the host's own addresses
// join the host list; a display manager's address is one of the host's.
void AccessUsingXdmcp();
void AddLocalHosts();
void AugmentSelf(const void* from, int len);
