// The back end's input: its event ring and the processing of the events in
// it. The server core calls ProcessInputEvents whenever the input check
// (dix/dispatch.h) shows pending events.
#pragma once

// Empties the event ring and makes its head and tail the server's input
// check, so that the request loop processes input only when the ring holds
// events. Runs at every generation, from InitInput.
bool DarwinEQInit();

// Turns every pending entry of the event ring into X input events; afterwards
// the input check shows no pending events.
void ProcessInputEvents();
