// The system's sound: one default output device that plays interleaved
// 32-bit float samples, pulled from a render procedure the client installs,
// and the system alert sound.
//
// While the device is started, a thread of its own asks the render procedure
// for a fixed number of frames at a time, paced by the clock. Tests can make
// the device run without that thread and render synchronously on their own
// (RenderAudioNow), and can keep everything rendered (the capture).
#pragma once

#include <cstdint>
#include <vector>

namespace vmac {

using AudioDeviceID = uint32_t;  // 0: no device

struct AudioStreamFormat {
  double sampleRate;
  uint32_t channels;
  uint32_t bytesPerFrame;  // channels * 4
};

// One buffer of interleaved float samples to fill.
struct AudioBuffer {
  uint32_t channels;
  uint32_t byteSize;
  void* data;
};

// Called with the buffers to fill (and the context given when installed), on
// the device's thread or the thread that renders now. Returns 0.
using AudioRenderProc = int (*)(AudioDeviceID device, AudioBuffer* buffers, uint32_t bufferCount, void* context);

// Status codes.
enum : int { kAudioNoError = 0, kAudioBadDevice = -1, kAudioNoRenderProc = -2 };

// The default output device; 0 when the system has none.
AudioDeviceID DefaultAudioOutputDevice();
// The device's stream format; kAudioBadDevice for an unknown device.
int GetAudioStreamFormat(AudioDeviceID device, AudioStreamFormat* format);
// Installs the render procedure (one per device; a second replaces the first).
int AddAudioRenderProc(AudioDeviceID device, AudioRenderProc proc, void* context);
// Starts or stops pulling from the procedure. Stopping from within the
// render procedure takes effect when it returns.
int StartAudioDevice(AudioDeviceID device, AudioRenderProc proc);
int StopAudioDevice(AudioDeviceID device, AudioRenderProc proc);
bool AudioDeviceRunning();

// Plays the system alert sound.
void PlayAlertSound();
// How many times the alert sound was played.
int AlertSoundCount();
// How many times the output device was started.
int AudioStartCount();

// What tests choose of the system's sound.
struct AudioTestOptions {
  bool hasDevice = true;
  double sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t bufferFrames = 512;  // frames per render on the device's thread
  bool ownThread = true;        // false: a started device renders only through RenderAudioNow
  bool capture = false;         // keep every sample rendered
};
// Stops the device, removes its procedure, clears the counters and the
// capture, and makes the system's sound as described.
void ResetAudioForTest(const AudioTestOptions& options = {});
// Renders that many frames now on the calling thread, one buffer, when the
// device is started; returns the frames rendered (0 when stopped).
uint32_t RenderAudioNow(uint32_t frames);
// Waits until the device's thread has ended (at once when none runs): the
// device stopped and its last render is captured.
void WaitForAudioThread();
// The samples rendered so far (interleaved), when capturing.
std::vector<float> AudioCapture();

}  // namespace vmac
