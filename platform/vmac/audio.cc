#include "platform/vmac/audio.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vmac {

namespace {

constexpr AudioDeviceID kOutputDevice = 1;

struct AudioSystem {
  std::mutex mutex;
  std::condition_variable wake;  // the device stopped, or its thread ended
  AudioTestOptions options;
  AudioRenderProc proc = nullptr;
  void* context = nullptr;
  bool running = false;
  bool threadAlive = false;
  std::thread thread;
  std::vector<float> capture;
  int alerts = 0;
  int starts = 0;
};

// Never destroyed: the device's thread may still run while the process ends.
AudioSystem& Audio() {
  static AudioSystem* audio = new AudioSystem;
  return *audio;
}

bool Known(AudioDeviceID device) {
  return device == kOutputDevice && Audio().options.hasDevice;
}

// One render of `frames` frames through the installed procedure, without the
// system's lock (the procedure may stop the device or take locks of its own).
uint32_t Render(uint32_t frames) {
  AudioSystem& audio = Audio();
  AudioRenderProc proc;
  void* context;
  uint32_t channels;
  {
    std::lock_guard lock(audio.mutex);
    if (!audio.running || !audio.proc) return 0;
    proc = audio.proc;
    context = audio.context;
    channels = audio.options.channels;
  }
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  AudioBuffer buffer{channels, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()};
  proc(kOutputDevice, &buffer, 1, context);
  std::lock_guard lock(audio.mutex);
  if (audio.options.capture) audio.capture.insert(audio.capture.end(), samples.begin(), samples.end());
  return frames;
}

void DeviceThread() {
  AudioSystem& audio = Audio();
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t frames;
    std::chrono::duration<double> period;
    {
      std::unique_lock lock(audio.mutex);
      if (!audio.running) {
        audio.threadAlive = false;
        audio.wake.notify_all();
        return;
      }
      frames = audio.options.bufferFrames;
      period = std::chrono::duration<double>(frames / audio.options.sampleRate);
    }
    Render(frames);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::unique_lock lock(audio.mutex);
    audio.wake.wait_until(lock, next, [&] { return !audio.running; });
  }
}

}  // namespace

AudioDeviceID DefaultAudioOutputDevice() {
  std::lock_guard lock(Audio().mutex);
  return Audio().options.hasDevice ? kOutputDevice : 0;
}

int GetAudioStreamFormat(AudioDeviceID device, AudioStreamFormat* format) {
  AudioSystem& audio = Audio();
  std::lock_guard lock(audio.mutex);
  if (!Known(device)) return kAudioBadDevice;
  *format = {audio.options.sampleRate, audio.options.channels, audio.options.channels * 4};
  return kAudioNoError;
}

int AddAudioRenderProc(AudioDeviceID device, AudioRenderProc proc, void* context) {
  AudioSystem& audio = Audio();
  std::lock_guard lock(audio.mutex);
  if (!Known(device)) return kAudioBadDevice;
  audio.proc = proc;
  audio.context = context;
  return kAudioNoError;
}

int StartAudioDevice(AudioDeviceID device, AudioRenderProc proc) {
  AudioSystem& audio = Audio();
  std::lock_guard lock(audio.mutex);
  if (!Known(device)) return kAudioBadDevice;
  if (!proc || proc != audio.proc) return kAudioNoRenderProc;
  if (audio.running) return kAudioNoError;
  audio.running = true;
  audio.starts++;
  if (audio.options.ownThread && !audio.threadAlive) {
    // A thread that saw the device stopped has left its loop and holds no
    // lock: joining it is quick.
    if (audio.thread.joinable()) audio.thread.join();
    audio.threadAlive = true;
    audio.thread = std::thread(DeviceThread);
  }
  return kAudioNoError;
}

int StopAudioDevice(AudioDeviceID device, AudioRenderProc) {
  AudioSystem& audio = Audio();
  std::lock_guard lock(audio.mutex);
  if (!Known(device)) return kAudioBadDevice;
  audio.running = false;
  audio.wake.notify_all();
  return kAudioNoError;
}

bool AudioDeviceRunning() {
  std::lock_guard lock(Audio().mutex);
  return Audio().running;
}

void PlayAlertSound() {
  std::lock_guard lock(Audio().mutex);
  Audio().alerts++;
}

int AlertSoundCount() {
  std::lock_guard lock(Audio().mutex);
  return Audio().alerts;
}

int AudioStartCount() {
  std::lock_guard lock(Audio().mutex);
  return Audio().starts;
}

void ResetAudioForTest(const AudioTestOptions& options) {
  AudioSystem& audio = Audio();
  std::thread old;
  {
    std::lock_guard lock(audio.mutex);
    audio.running = false;
    audio.wake.notify_all();
    old = std::move(audio.thread);
  }
  if (old.joinable()) old.join();
  std::lock_guard lock(audio.mutex);
  audio.threadAlive = false;
  audio.options = options;
  audio.proc = nullptr;
  audio.context = nullptr;
  audio.capture.clear();
  audio.alerts = 0;
  audio.starts = 0;
}

uint32_t RenderAudioNow(uint32_t frames) { return Render(frames); }

void WaitForAudioThread() {
  AudioSystem& audio = Audio();
  std::unique_lock lock(audio.mutex);
  audio.wake.wait(lock, [&] { return !audio.threadAlive; });
}

std::vector<float> AudioCapture() {
  std::lock_guard lock(Audio().mutex);
  return Audio().capture;
}

}  // namespace vmac
