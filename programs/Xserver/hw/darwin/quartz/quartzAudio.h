// The X keyboard bell on the system's sound: either the system alert sound
// or a sine tone of the bell's pitch, loudness and duration, faded in and
// out over 5 ms so that it does not click. A bell during a tone fades the
// old tone out while the new one fades in.
//
// DarwinModeBell, the keyboard's bell procedure, is declared with the
// keyboard (darwinKeyboard.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/vmac/audio.h"

// Play the system alert sound instead of a tone (a preference, changed by
// the panel on the main thread while the server rings: atomic).
extern std::atomic<int> quartzUseSysBeep;

// Finds the output device and installs the tone's render procedure; the
// server runs it on its first generation. A failure is reported and leaves
// bells silent (unless the alert sound is chosen).
void QuartzAudioInit();

// The output device the tone plays on; 0 when there is none.
extern vmac::AudioDeviceID quartzAudioDevice;

// The output device's render procedure (the audio thread).
int QuartzAudioIOProc(vmac::AudioDeviceID device, vmac::AudioBuffer* buffers, uint32_t count, void* context);
