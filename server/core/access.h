// Host access control.
#pragma once

// "-ac": access control off, and anybody may change the host list.
extern bool defeatAccessControl;
