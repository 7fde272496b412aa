#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "windows/input/devices.h"
#include "windows/settings.h"

std::atomic<int> quartzUseSysBeep = 0;
vmac::AudioDeviceID quartzAudioDevice = 0;

namespace {

struct Tone {
  double frequency = 0;
  double amplitude = 0;
  uint32_t remaining = 0;  // frames still to play
  uint32_t total = 0;
  uint32_t played = 0;
};

// Shared by the server thread (bells) and the audio thread (rendering).
struct BellTone {
  std::mutex mutex;
  Tone current;
  // The tone a bell cut off, faded out at the start of the next render:
  // where it was cut (0: none) and how much of its fade is written.
  double interruptedFrequency = 0;
  double interruptedAmplitude = 0;
  uint32_t interruptedAt = 0;
  uint32_t fadeOutWritten = 0;
  uint32_t bytesPerFrame = 0;
  double sampleRate = 0;
  uint32_t fadeFrames = 0;  // 5 ms
  bool playing = false;
};
BellTone bell;

// Frame f of a tone of `total` frames: rising over the first fade, falling
// over the last, 0 throughout when the tone is too short for a fade.
double Envelope(uint32_t f, uint32_t total, uint32_t fadeLength) {
  const uint32_t fade = std::min(total / 2, fadeLength);
  if (fade < 1) return 0;
  if (f < fade) return static_cast<double>(f) / fade;
  if (f > total - fade) return static_cast<double>(total - f) / fade;
  return 1;
}

double Sine(uint64_t frame, double frequency) {
  return std::sin(static_cast<double>(frame) * 2 * std::numbers::pi * frequency / bell.sampleRate);
}

void WriteFrame(float* samples, uint32_t channels, uint32_t frame, double value) {
  std::fill_n(samples + static_cast<size_t>(frame) * channels, channels, static_cast<float>(value));
}

// Fills one buffer; the caller holds the tone's lock.
void RenderBuffer(const vmac::AudioBuffer& buffer) {
  auto* samples = static_cast<float*>(buffer.data);
  const uint32_t channels = buffer.channels;
  std::fill_n(samples, buffer.byteSize / sizeof(float), 0.0f);
  if (!bell.playing || channels == 0 || bell.bytesPerFrame == 0) return;
  // Never more frames than the buffer holds at its own channel count.
  const uint32_t frames =
      std::min<uint32_t>(buffer.byteSize / bell.bytesPerFrame, buffer.byteSize / (channels * sizeof(float)));
  const uint32_t fade = bell.fadeFrames;
  uint32_t at = 0;
  if (bell.interruptedAt) {
    // A fade longer than the buffer goes on in the next one.
    const uint32_t n = std::min(fade - bell.fadeOutWritten, frames);
    for (uint32_t j = 0; j < n; j++) {
      const uint32_t f = bell.fadeOutWritten + j;
      WriteFrame(samples, channels, j,
                 Envelope(f + fade, 2 * fade, fade) * bell.interruptedAmplitude *
                     Sine(uint64_t{f} + bell.interruptedAt, bell.interruptedFrequency));
    }
    bell.fadeOutWritten += n;
    at = n;
    if (bell.fadeOutWritten >= fade) bell.interruptedAt = bell.fadeOutWritten = 0;
  }
  Tone& tone = bell.current;
  const uint32_t count = std::min(tone.remaining, frames - at);
  for (uint32_t j = 0; j < count; j++)
    WriteFrame(samples, channels, at + j,
               Envelope(tone.played + j, tone.total, fade) * tone.amplitude *
                   Sine(uint64_t{tone.played} + j, tone.frequency));
  tone.played += count;
  tone.remaining -= count;
  if (tone.remaining == 0 && bell.interruptedAt == 0) {
    bell.playing = false;
    tone.played = 0;
  }
}

}  // namespace

int QuartzAudioIOProc(vmac::AudioDeviceID device, vmac::AudioBuffer* buffers, uint32_t count, void*) {
  std::lock_guard lock(bell.mutex);
  const bool wasPlaying = bell.playing;
  for (uint32_t i = 0; i < count; i++) RenderBuffer(buffers[i]);
  if (wasPlaying && !bell.playing) vmac::StopAudioDevice(device, QuartzAudioIOProc);
  return 0;
}

void QuartzAudioInit() {
  const vmac::AudioDeviceID device = vmac::DefaultAudioOutputDevice();
  if (!device) {
    ErrorF("QuartzAudioInit: No audio output devices available.\n");
    return;
  }
  vmac::AudioStreamFormat format;
  if (int status = vmac::GetAudioStreamFormat(device, &format)) {
    ErrorF("QuartzAudioInit: GetProperty(stream format) returned %d\n", status);
    return;
  }
  {
    std::lock_guard lock(bell.mutex);
    bell.current = {};
    bell.interruptedFrequency = bell.interruptedAmplitude = 0;
    bell.interruptedAt = bell.fadeOutWritten = 0;
    bell.playing = false;
    bell.sampleRate = format.sampleRate;
    bell.bytesPerFrame = format.bytesPerFrame;
    bell.fadeFrames = static_cast<uint32_t>(
        std::min(format.sampleRate / 200, static_cast<double>(std::numeric_limits<uint32_t>::max())));
  }
  if (int status = vmac::AddAudioRenderProc(device, QuartzAudioIOProc, nullptr)) {
    ErrorF("QuartzAudioInit: AddIOProc returned %d\n", status);
    return;
  }
  quartzAudioDevice = device;
}

void DarwinModeBell(int loudness, DeviceIntPtr, void* ctrl, int feedbackClass) {
  int pitch, duration;
  if (feedbackClass == KbdFeedbackClass) {
    pitch = static_cast<KeybdCtrl*>(ctrl)->bell_pitch;
    duration = static_cast<KeybdCtrl*>(ctrl)->bell_duration;
  } else if (feedbackClass == BellFeedbackClass) {
    pitch = static_cast<BellCtrl*>(ctrl)->pitch;
    duration = static_cast<BellCtrl*>(ctrl)->duration;
  } else {
    ErrorF("QuartzBell: bad bell class %d\n", feedbackClass);
    return;
  }
  if (quartzUseSysBeep) {
    if (loudness) vmac::PlayAlertSound();
    return;
  }
  if (!quartzAudioDevice) return;
  std::lock_guard lock(bell.mutex);
  if (bell.current.played) {
    bell.interruptedFrequency = bell.current.frequency;
    bell.interruptedAmplitude = bell.current.amplitude;
    bell.interruptedAt = bell.current.played;
    bell.fadeOutWritten = 0;
  }
  const double frames = std::max(duration, 0) * bell.sampleRate / 1000;
  bell.current.frequency = std::max(pitch, 0);
  bell.current.amplitude = std::clamp(loudness, 0, 100) / 100.0;
  bell.current.played = 0;
  bell.current.total = bell.current.remaining =
      static_cast<uint32_t>(std::min(frames, static_cast<double>(std::numeric_limits<uint32_t>::max())));
  if (!bell.playing) {
    if (int status = vmac::StartAudioDevice(quartzAudioDevice, QuartzAudioIOProc)) {
      ErrorF("QuartzAudioBell: AudioDeviceStart returned %d\n", status);
      return;
    }
    bell.playing = true;
  }
}
