// The system's sound: the output device's format, its render procedure
// called on the device's own thread in fixed buffers while started (and
// the wait for that thread to end), the
// synchronous renderer and capture that tests use, stopping from within the
// procedure, and the alert sound's counter.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vmac/audio.h"

namespace {

// What the test procedure saw, and what it does.
struct Calls {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<uint32_t> byteSizes;
  std::vector<std::thread::id> threads;
  uint32_t next = 0;        // the value of the next frame written
  int stopAfter = -1;       // stop the device from within this call (-1: never)
};
Calls calls;

// Writes each frame's running number into every channel.
int Ramp(vmac::AudioDeviceID device, vmac::AudioBuffer* buffers, uint32_t count, void* context) {
  EXPECT_EQ(context, &calls);
  std::lock_guard lock(calls.mutex);
  for (uint32_t b = 0; b < count; b++) {
    auto* samples = static_cast<float*>(buffers[b].data);
    const uint32_t frames = buffers[b].byteSize / (4 * buffers[b].channels);
    for (uint32_t f = 0; f < frames; f++)
      for (uint32_t c = 0; c < buffers[b].channels; c++) samples[f * buffers[b].channels + c] = float(calls.next + f);
    calls.next += frames;
    calls.byteSizes.push_back(buffers[b].byteSize);
  }
  calls.threads.push_back(std::this_thread::get_id());
  if (static_cast<int>(calls.threads.size()) == calls.stopAfter) vmac::StopAudioDevice(device, Ramp);
  calls.called.notify_all();
  return 0;
}

class Audio : public testing::Test {
 protected:
  void SetUp() override { Reset({}); }
  void TearDown() override { vmac::ResetAudioForTest(); }
  void Reset(const vmac::AudioTestOptions& options) {
    vmac::ResetAudioForTest(options);
    std::lock_guard lock(calls.mutex);
    calls.byteSizes.clear();
    calls.threads.clear();
    calls.next = 0;
    calls.stopAfter = -1;
  }
  static vmac::AudioDeviceID Device() {
    const vmac::AudioDeviceID device = vmac::DefaultAudioOutputDevice();
    EXPECT_NE(device, 0u);
    EXPECT_EQ(vmac::AddAudioRenderProc(device, Ramp, &calls), vmac::kAudioNoError);
    return device;
  }
};

TEST_F(Audio, TheOutputDeviceTellsItsFormatAndAMissingOneRefusesEverything) {
  vmac::AudioStreamFormat format{};
  ASSERT_EQ(vmac::GetAudioStreamFormat(vmac::DefaultAudioOutputDevice(), &format), vmac::kAudioNoError);
  EXPECT_EQ(format.sampleRate, 44100);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.bytesPerFrame, 8u);
  EXPECT_EQ(vmac::GetAudioStreamFormat(7, &format), vmac::kAudioBadDevice);

  Reset({.hasDevice = false});
  EXPECT_EQ(vmac::DefaultAudioOutputDevice(), 0u);
  EXPECT_EQ(vmac::GetAudioStreamFormat(1, &format), vmac::kAudioBadDevice);
  EXPECT_EQ(vmac::AddAudioRenderProc(1, Ramp, nullptr), vmac::kAudioBadDevice);
  EXPECT_EQ(vmac::StartAudioDevice(1, Ramp), vmac::kAudioBadDevice);
}

TEST_F(Audio, RenderingNowFillsOneBufferOnlyWhileStartedAndIsCaptured) {
  Reset({.sampleRate = 8000, .channels = 1, .ownThread = false, .capture = true});
  const vmac::AudioDeviceID device = Device();
  EXPECT_EQ(vmac::RenderAudioNow(10), 0u);  // not started
  EXPECT_EQ(vmac::StartAudioDevice(device, nullptr), vmac::kAudioNoRenderProc);
  ASSERT_EQ(vmac::StartAudioDevice(device, Ramp), vmac::kAudioNoError);
  EXPECT_TRUE(vmac::AudioDeviceRunning());
  EXPECT_EQ(vmac::RenderAudioNow(3), 3u);
  EXPECT_EQ(vmac::RenderAudioNow(2), 2u);
  EXPECT_EQ(vmac::AudioCapture(), (std::vector<float>{0, 1, 2, 3, 4}));
  EXPECT_EQ(calls.byteSizes, (std::vector<uint32_t>{12, 8}));
  EXPECT_EQ(calls.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
  ASSERT_EQ(vmac::StopAudioDevice(device, Ramp), vmac::kAudioNoError);
  EXPECT_EQ(vmac::RenderAudioNow(3), 0u);
  EXPECT_EQ(vmac::AudioStartCount(), 1);
}

TEST_F(Audio, StoppingFromWithinTheProcedureTakesEffectWhenItReturns) {
  Reset({.ownThread = false});
  const vmac::AudioDeviceID device = Device();
  calls.stopAfter = 2;
  ASSERT_EQ(vmac::StartAudioDevice(device, Ramp), vmac::kAudioNoError);
  EXPECT_EQ(vmac::RenderAudioNow(4), 4u);
  EXPECT_EQ(vmac::RenderAudioNow(4), 4u);  // stops within
  EXPECT_FALSE(vmac::AudioDeviceRunning());
  EXPECT_EQ(vmac::RenderAudioNow(4), 0u);
}

TEST_F(Audio, AStartedDeviceRendersFixedBuffersOnItsOwnThreadUntilItStopsItself) {
  Reset({.sampleRate = 96000, .bufferFrames = 64, .capture = true});
  const vmac::AudioDeviceID device = Device();
  for (int round = 0; round < 2; round++) {  // a second start after the thread ended
    {
      std::lock_guard lock(calls.mutex);
      calls.threads.clear();
      calls.stopAfter = 3;
    }
    ASSERT_EQ(vmac::StartAudioDevice(device, Ramp), vmac::kAudioNoError);
    std::unique_lock lock(calls.mutex);
    calls.called.wait(lock, [] { return calls.threads.size() >= 3; });
    for (std::thread::id id : calls.threads) EXPECT_NE(id, std::this_thread::get_id());
  }
  vmac::WaitForAudioThread();  // the thread ended: no render after this
  EXPECT_FALSE(vmac::AudioDeviceRunning());
  EXPECT_EQ(vmac::AudioCapture().size(), 6u * 64 * 2);
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(calls.threads.size(), 3u);
  for (uint32_t size : calls.byteSizes) EXPECT_EQ(size, 64u * 8);
  EXPECT_EQ(calls.next, 6u * 64);
}

TEST_F(Audio, TheAlertSoundIsCounted) {
  EXPECT_EQ(vmac::AlertSoundCount(), 0);
  vmac::PlayAlertSound();
  vmac::PlayAlertSound();
  EXPECT_EQ(vmac::AlertSoundCount(), 2);
  vmac::ResetAudioForTest();
  EXPECT_EQ(vmac::AlertSoundCount(), 0);
}

}  // namespace
