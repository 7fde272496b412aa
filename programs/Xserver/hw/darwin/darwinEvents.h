// The back end's input: its event ring and the processing of the events in
// it. The server core calls ProcessInputEvents whenever the input check
// (core/dispatch.h) shows pending events.
#pragma once

// Turns every pending entry of the event ring into X input events; afterwards
// the input check shows no pending events.
void ProcessInputEvents();
