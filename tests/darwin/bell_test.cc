// The keyboard bell on the system's sound, checked on the rendered samples:
// a sine of the bell's pitch and loudness for its duration with 5 ms fades
// at both ends, silence for a tone too short to fade, the old tone faded out
// when a bell rings during another, the device stopped when the tone is
// done, the alert sound when chosen, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "platform/vmac/audio.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"
#include "windows/input/devices.h"
#include "windows/settings.h"

namespace {

constexpr uint32_t kBuffer = 512;  // frames per render, as the device's thread asks

// A tone as the bell should play it: frame f of `total`, faded over `fade`
// frames at both ends (no fade possible: silent).
double Expected(uint32_t f, uint32_t total, uint32_t fade, double amplitude, double frequency, double rate) {
  fade = std::min(total / 2, fade);
  if (fade < 1) return 0;
  double envelope = 1;
  if (f < fade) envelope = double(f) / fade;
  else if (f > total - fade) envelope = double(total - f) / fade;
  return envelope * amplitude * std::sin(f * 2 * std::numbers::pi * frequency / rate);
}

class Bell : public testing::Test {
 protected:
  void SetUp() override { Init(44100); }
  void TearDown() override {
    quartzUseSysBeep = 0;
    vmac::ResetAudioForTest();
    quartzAudioDevice = 0;
  }
  // An output device of this rate, rendered only by the test, with the
  // bell's procedure on it.
  static void Init(double rate, bool hasDevice = true) {
    vmac::ResetAudioForTest(
        {.hasDevice = hasDevice, .sampleRate = rate, .channels = 2, .ownThread = false, .capture = true});
    quartzAudioDevice = 0;
    QuartzAudioInit();
  }
  static void Ring(int percent, int pitch, int durationMs) {
    KeybdCtrl ctrl{};
    ctrl.bell_pitch = pitch;
    ctrl.bell_duration = durationMs;
    DarwinModeBell(percent, nullptr, &ctrl, KbdFeedbackClass);
  }
  // Renders buffers until the device stops (at most `limit` buffers); the
  // left channel of everything rendered.
  static std::vector<float> RenderAll(int limit = 100) {
    for (int i = 0; i < limit && vmac::RenderAudioNow(kBuffer); i++) {
    }
    return Left(vmac::AudioCapture());
  }
  static std::vector<float> Left(const std::vector<float>& interleaved) {
    std::vector<float> left;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
      EXPECT_EQ(interleaved[i], interleaved[i + 1]) << "frame " << i / 2;
      left.push_back(interleaved[i]);
    }
    return left;
  }
};

TEST_F(Bell, AToneIsASineFadedInAndOutOver5Ms) {
  Ring(50, 440, 100);
  EXPECT_TRUE(vmac::AudioDeviceRunning());
  const std::vector<float> left = RenderAll();
  // 4410 frames: the buffer that finishes the tone is the last one.
  ASSERT_EQ(left.size(), 9 * kBuffer);
  EXPECT_FALSE(vmac::AudioDeviceRunning());
  for (uint32_t f = 0; f < left.size(); f++) {
    const double want = f < 4410 ? Expected(f, 4410, 220, 0.5, 440, 44100) : 0;
    ASSERT_NEAR(left[f], want, 1e-6) << "frame " << f;
  }
  // The fades are 220 frames long: full loudness from frame 220 to 4190.
  EXPECT_NEAR(left[10], 10.0 / 220 * 0.5 * std::sin(10 * 2 * std::numbers::pi * 440 / 44100), 1e-6);
  EXPECT_NEAR(left[4400], 10.0 / 220 * 0.5 * std::sin(4400 * 2 * std::numbers::pi * 440 / 44100), 1e-6);
  EXPECT_NEAR(left[1000], 0.5 * std::sin(1000 * 2 * std::numbers::pi * 440 / 44100), 1e-6);
  // Another bell starts the device again.
  Ring(50, 440, 10);
  EXPECT_TRUE(vmac::AudioDeviceRunning());
  EXPECT_EQ(vmac::AudioStartCount(), 2);
}

TEST_F(Bell, OnTheDevicesOwnThreadTheTonePlaysAndTheDeviceStopsItself) {
  vmac::ResetAudioForTest({.capture = true});
  quartzAudioDevice = 0;
  QuartzAudioInit();
  Ring(100, 880, 20);  // 882 frames: two buffers
  vmac::WaitForAudioThread();
  EXPECT_FALSE(vmac::AudioDeviceRunning());
  const std::vector<float> left = Left(vmac::AudioCapture());
  ASSERT_EQ(left.size(), 2 * kBuffer);
  for (uint32_t f = 0; f < left.size(); f++)
    ASSERT_NEAR(left[f], f < 882 ? Expected(f, 882, 220, 1.0, 880, 44100) : 0, 1e-6) << "frame " << f;
}

TEST_F(Bell, AToneTooShortToFadeIsSilent) {
  struct Case {
    double rate;
    int durationMs;
    uint32_t frames;
  };
  // 0 frames, 1 frame (a rate of 1000 frames per second), and 10 frames on
  // a device too slow for a fade of even one frame.
  for (const Case& c : {Case{44100, 0, 0}, Case{1000, 1, 1}, Case{100, 100, 10}}) {
    Init(c.rate);
    Ring(100, 440, c.durationMs);
    const std::vector<float> left = RenderAll();
    EXPECT_EQ(left.size(), kBuffer) << c.frames << " frames";
    for (float sample : left) ASSERT_EQ(sample, 0.0f) << c.frames << " frames";
    EXPECT_FALSE(vmac::AudioDeviceRunning());
  }
}

TEST_F(Bell, ABellDuringAToneFadesTheOldOneOutThenPlaysTheNew) {
  Ring(50, 440, 100);
  ASSERT_EQ(vmac::RenderAudioNow(1000), 1000u);
  // The bell feedback's own pitch and duration.
  BellCtrl ctrl{};
  ctrl.pitch = 880;
  ctrl.duration = 20;  // 882 frames
  DarwinModeBell(100, nullptr, &ctrl, BellFeedbackClass);
  const std::vector<float> left = RenderAll();
  ASSERT_EQ(left.size(), 1000 + 3 * kBuffer);  // 220 + 882 frames
  for (uint32_t j = 0; j < 220; j++) {
    // The falling half of a fade, in the old tone's phase.
    const double fade = j == 0 ? 1 : double(220 - j) / 220;
    ASSERT_NEAR(left[1000 + j], fade * 0.5 * std::sin((1000 + j) * 2 * std::numbers::pi * 440 / 44100), 1e-6)
        << "fade-out frame " << j;
  }
  for (uint32_t f = 0; f < 882; f++)
    ASSERT_NEAR(left[1220 + f], Expected(f, 882, 220, 1.0, 880, 44100), 1e-6) << "new tone frame " << f;
  for (size_t f = 1220 + 882; f < left.size(); f++) ASSERT_EQ(left[f], 0.0f) << f;
}

TEST_F(Bell, AFadeOutLongerThanTheBufferGoesOnInTheNext) {
  Ring(50, 440, 100);
  ASSERT_EQ(vmac::RenderAudioNow(300), 300u);
  Ring(50, 440, 100);
  ASSERT_EQ(vmac::RenderAudioNow(100), 100u);
  ASSERT_EQ(vmac::RenderAudioNow(200), 200u);
  const std::vector<float> left = Left(vmac::AudioCapture());
  for (uint32_t j = 0; j < 220; j++) {
    const double fade = j == 0 ? 1 : double(220 - j) / 220;
    ASSERT_NEAR(left[300 + j], fade * 0.5 * std::sin((300 + j) * 2 * std::numbers::pi * 440 / 44100), 1e-6) << j;
  }
  for (uint32_t f = 0; f < 80; f++)
    ASSERT_NEAR(left[520 + f], Expected(f, 4410, 220, 0.5, 440, 44100), 1e-6) << "new tone frame " << f;
}

TEST_F(Bell, ABufferOfMoreChannelsThanTheFormatIsFilledWithinItsBounds) {
  Ring(100, 440, 100);
  // 4 channels of 16 frames: the format's 8 bytes per frame would make it 32.
  std::vector<float> samples(64 + 4, 7.0f);  // 4 guard samples
  vmac::AudioBuffer buffer{4, 64 * sizeof(float), samples.data()};
  QuartzAudioIOProc(quartzAudioDevice, &buffer, 1, nullptr);
  for (uint32_t f = 0; f < 16; f++)
    for (int c = 0; c < 4; c++)
      ASSERT_NEAR(samples[f * 4 + c], Expected(f, 4410, 220, 1.0, 440, 44100), 1e-6) << f;
  for (size_t i = 64; i < samples.size(); i++) EXPECT_EQ(samples[i], 7.0f) << "written past the buffer";
}

TEST_F(Bell, TheAlertSoundWhenChosenAndNothingForOtherClassesOrWithoutADevice) {
  quartzUseSysBeep = 1;
  Ring(0, 440, 100);
  EXPECT_EQ(vmac::AlertSoundCount(), 0);
  Ring(30, 440, 100);
  EXPECT_EQ(vmac::AlertSoundCount(), 1);
  EXPECT_EQ(vmac::AudioStartCount(), 0);
  quartzUseSysBeep = 0;

  {
    StderrCapture err;
    KeybdCtrl ctrl{};
    DarwinModeBell(50, nullptr, &ctrl, 1);
    EXPECT_EQ(err.Take(), "QuartzBell: bad bell class 1\n");
  }
  EXPECT_EQ(vmac::AudioStartCount(), 0);

  {
    StderrCapture err;
    Init(44100, false);
    EXPECT_EQ(err.Take(), "QuartzAudioInit: No audio output devices available.\n");
  }
  EXPECT_EQ(quartzAudioDevice, 0u);
  Ring(50, 440, 100);
  EXPECT_EQ(vmac::AudioStartCount(), 0);
  EXPECT_EQ(vmac::AlertSoundCount(), 0);
}

}  // namespace
