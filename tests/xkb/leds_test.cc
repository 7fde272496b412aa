// XKB's LED records: which record a class and id name, what the default
// record shares with the keymap, the automatic state of every kind of
// indicator map, LEDs set explicitly (refused, or driving the keyboard),
// the reports collected for clients, and virtual-modifier changes reaching
// the LEDs of devices without keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbleds.h"
#include "proto/xkbproto.h"
#include "tests/xkb/state_keyboard.h"

namespace {

constexpr uint8_t Shift = 0x1, Lock = 0x2, Mod2 = 0x10, Mod3 = 0x20;

XkbIndicatorMap ModsMap(uint8_t which, uint8_t realMods, uint16_t vmods = 0, uint8_t flags = 0) {
  XkbIndicatorMap map{};
  map.flags = flags;
  map.whichMods = which;
  map.mods.realMods = realMods;
  map.mods.vmods = vmods;
  return map;
}
XkbIndicatorMap GroupsMap(uint8_t which, uint8_t groups, uint8_t flags = 0) {
  XkbIndicatorMap map{};
  map.flags = flags;
  map.whichGroups = which;
  map.groups = groups;
  return map;
}
XkbIndicatorMap CtrlsMap(uint32_t ctrls, uint8_t flags = 0) {
  XkbIndicatorMap map{};
  map.flags = flags;
  map.ctrls = ctrls;
  return map;
}

// A button's action is 8 bytes laid out as a key action, however the
// button class holds them.
template <typename Buttons>
void SetButtonActions(Buttons& buttons, XkbKeyAction* actions, int count) {
  if constexpr (std::is_pointer_v<decltype(buttons.xkb_acts)>)
    buttons.xkb_acts = actions;
  else
    memcpy(buttons.xkb_acts, actions, count * sizeof *actions);
}
template <typename Buttons>
XkbKeyAction ButtonAction(const Buttons& buttons, int index) {
  XkbKeyAction action;
  memcpy(&action, reinterpret_cast<const uint8_t*>(buttons.xkb_acts) + index * sizeof action, sizeof action);
  return action;
}

// The core keyboard alone, its default LED record made.
class Leds : public testing::Test {
 protected:
  HandKeyboard kb;
  ScopedDevices devices = ScopedDevices({&kb.device});

  void SetUp() override {
    kb.ctrls.numGroups = 4;
    kb.server.vmods[0] = Mod2;
  }
  XkbLedInfo* DefaultRecord() { return XkbFindSrvLedInfo(&kb.device, XkbDfltXIClass, XkbDfltXIId, 0); }
  // Sets LED 0's map and the keyboard state, and computes LED 0.
  bool Lit(const XkbIndicatorMap& map, void (*state)(XkbState&)) {
    kb.indicators.maps[0] = map;
    XkbLedInfo* sli = DefaultRecord();
    XkbCheckIndicatorMaps(&kb.device, sli, 0x1);
    kb.info.state = XkbState{};
    state(kb.info.state);
    XkbComputeDerivedState(&kb.info);
    XkbChanges changes{};
    xkbExtensionDeviceNotify event{};
    XkbUpdateLedAutoState(&kb.device, sli, 0x1, &event, &changes, nullptr);
    return sli->autoState & 0x1;
  }
};

TEST_F(Leds, AutomaticStateOfEveryKindOfMap) {
  struct Case {
    const char* name;
    XkbIndicatorMap map;
    void (*state)(XkbState&);
    uint32_t enabledCtrls;
    bool lit;
  };
  auto none = [](XkbState&) {};
  const Case cases[] = {
      {"base modifier set", ModsMap(XkbIM_UseBase, Shift), [](XkbState& s) { s.base_mods = Shift; }, 0, true},
      {"base map, modifier only latched", ModsMap(XkbIM_UseBase, Shift), [](XkbState& s) { s.latched_mods = Shift; },
       0, false},
      {"latched", ModsMap(XkbIM_UseLatched, Shift), [](XkbState& s) { s.latched_mods = Shift; }, 0, true},
      {"locked", ModsMap(XkbIM_UseLocked, Lock), [](XkbState& s) { s.locked_mods = Lock; }, 0, true},
      {"locked map, modifier only set", ModsMap(XkbIM_UseLocked, Lock), [](XkbState& s) { s.base_mods = Lock; }, 0,
       false},
      {"effective", ModsMap(XkbIM_UseEffective, Shift), [](XkbState& s) { s.latched_mods = Shift; }, 0, true},
      {"compatibility state of group 2", ModsMap(XkbIM_UseCompat, Mod3), [](XkbState& s) { s.locked_group = 1; }, 0,
       true},
      {"virtual modifier bound to Mod2", ModsMap(XkbIM_UseLocked, 0, 0x1), [](XkbState& s) { s.locked_mods = Mod2; },
       0, true},
      {"no modifiers: lit when none locked", ModsMap(XkbIM_UseLocked, 0), none, 0, true},
      {"no modifiers: dark when one is locked", ModsMap(XkbIM_UseLocked, 0), [](XkbState& s) { s.locked_mods = Shift; },
       0, false},
      {"unbound virtual modifier is not 'no modifiers'", ModsMap(XkbIM_UseLocked, 0, 0x2), none, 0, false},
      {"never automatic", ModsMap(XkbIM_UseLocked, Lock, 0, XkbIM_NoAutomatic),
       [](XkbState& s) { s.locked_mods = Lock; }, 0, false},
      {"base group", GroupsMap(XkbIM_UseBase, 0x2), [](XkbState& s) { s.base_group = 1; }, 0, true},
      {"base group elsewhere", GroupsMap(XkbIM_UseBase, 0x2), [](XkbState& s) { s.base_group = 2; }, 0, false},
      {"latched group", GroupsMap(XkbIM_UseLatched, 0x2), [](XkbState& s) { s.latched_group = 1; }, 0, true},
      {"locked group", GroupsMap(XkbIM_UseLocked, 0x4), [](XkbState& s) { s.locked_group = 2; }, 0, true},
      {"effective group", GroupsMap(XkbIM_UseEffective, 0x4),
       [](XkbState& s) {
         s.locked_group = 1;
         s.latched_group = 1;
       },
       0, true},
      {"effective map, group 1", GroupsMap(XkbIM_UseEffective, 0x4), none, 0, false},
      {"no groups named: always lit", GroupsMap(XkbIM_UseLocked, 0), none, 0, true},
      // A base group of -1 (a key setting the group back by one) names no
      // group: no bit, whatever the map's groups.
      {"base group -1", GroupsMap(XkbIM_UseBase, 0xf), [](XkbState& s) { s.base_group = 0xffff; }, 0, false},
      {"latched group 40", GroupsMap(XkbIM_UseLatched, 0xf), [](XkbState& s) { s.latched_group = 40; }, 0, false},
      {"control enabled", CtrlsMap(XkbMouseKeysMask), none, XkbMouseKeysMask, true},
      {"control disabled", CtrlsMap(XkbMouseKeysMask), none, XkbSlowKeysMask, false},
      {"any condition lights", [] {
         XkbIndicatorMap m = ModsMap(XkbIM_UseLocked, Lock);
         m.ctrls = XkbSlowKeysMask;
         return m;
       }(),
       none, XkbSlowKeysMask, true},
  };
  kb.compat.groups[1].mask = Mod3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kb.ctrls.enabledCtrls = c.enabledCtrls;
    EXPECT_EQ(Lit(c.map, c.state), c.lit);
  }
}

TEST_F(Leds, LockingLockLightsTheCapsLockLedAndReportsIt) {
  // The built-in LED 1: locked Lock, not settable explicitly.
  kb.indicators.physIndicators = 0x7;
  kb.indicators.maps[0] = ModsMap(XkbIM_UseLocked, Lock, 0, XkbIM_NoExplicit);
  XkbLedInfo* sli = DefaultRecord();
  ASSERT_NE(sli, nullptr);
  EXPECT_EQ(sli->physIndicators, 0x7u);
  kb.info.state.locked_mods = Lock;
  XkbComputeDerivedState(&kb.info);
  const unsigned update = XkbIndicatorsToUpdate(&kb.device, XkbModifierLockMask | XkbModifierStateMask, false);
  EXPECT_EQ(update, 0x1u);
  XkbChanges changes{};
  XkbUpdateIndicators(&kb.device, update, false, &changes, nullptr);
  EXPECT_EQ(sli->effectiveState, 0x1u);
  EXPECT_EQ(changes.indicators.stateChanges, 0x1u);
  // Nothing changes the second time.
  XkbChanges again{};
  XkbUpdateIndicators(&kb.device, update, true, &again, nullptr);
  EXPECT_EQ(again.indicators.stateChanges, 0u);
  EXPECT_EQ(kb.feedback.ctrl.leds, 0u) << "the caller's changes are the caller's to send";

  // Without the caller's changes they are sent at once, and the back end
  // lights the LED.
  kb.info.state.locked_mods = 0;
  XkbComputeDerivedState(&kb.info);
  XkbUpdateIndicators(&kb.device, update, false, nullptr, nullptr);
  kb.info.state.locked_mods = Lock;
  XkbComputeDerivedState(&kb.info);
  kbdCtrlProcCalls = 0;
  XkbUpdateIndicators(&kb.device, update, false, nullptr, nullptr);
  EXPECT_EQ(kb.feedback.ctrl.leds, 0x1u);
  EXPECT_EQ(kbdCtrlProcCalls, 1);
}

TEST_F(Leds, TheEventCarriesOneRecordsNews) {
  kb.indicators.maps[2] = ModsMap(XkbIM_UseLocked, Lock);
  kb.names.indicators[5] = 77;
  kb.feedback.ctrl.id = 3;
  XkbLedInfo* sli = DefaultRecord();
  kb.info.state.locked_mods = Lock;
  XkbComputeDerivedState(&kb.info);
  xkbExtensionDeviceNotify event{};
  // News of another record (an LED feedback) is sent first, not mixed in.
  event.reason = XkbXI_IndicatorMapsMask_Event;
  event.ledClass = LedFeedbackClass;
  event.ledID = 9;
  XkbChanges changes{};
  XkbUpdateLedAutoState(&kb.device, sli, ~0u, &event, &changes, nullptr);
  EXPECT_EQ(event.reason, XkbXI_IndicatorStateMask);
  EXPECT_EQ(event.ledClass, KbdFeedbackClass);
  EXPECT_EQ(event.ledID, 3);
  EXPECT_EQ(event.ledsDefined, (1u << 2) | (1u << 5));
  EXPECT_EQ(event.ledState, 1u << 2);
  EXPECT_EQ(event.supported, 0x1e);
  EXPECT_EQ(event.unsupported, 0);
  EXPECT_EQ(changes.indicators.stateChanges, 1u << 2);
}

TEST_F(Leds, ExplicitSettingRespectsNoExplicitAndDrivesTheKeyboard) {
  kb.indicators.maps[0] = ModsMap(XkbIM_UseLocked, Lock, 0, XkbIM_NoExplicit);
  kb.indicators.maps[1] = XkbIndicatorMap{};  // no map: plain explicit LED
  kb.indicators.maps[2] = ModsMap(XkbIM_UseLocked, Lock, 0, XkbIM_LEDDrivesKB);
  kb.indicators.maps[3] = CtrlsMap(XkbMouseKeysMask, XkbIM_LEDDrivesKB);
  kb.indicators.maps[4] = GroupsMap(XkbIM_UseLocked, 0x4, XkbIM_LEDDrivesKB);
  XkbLedInfo* sli = DefaultRecord();

  XkbSetIndicators(&kb.device, 0x3, 0x3, nullptr);
  EXPECT_EQ(sli->explicitState, 0x2u) << "LED 0 cannot be set explicitly";
  EXPECT_EQ(sli->effectiveState, 0x2u);
  EXPECT_EQ(kb.info.state.locked_mods, 0);

  XkbSetIndicators(&kb.device, 0x1c, 0x1c, nullptr);
  EXPECT_EQ(kb.info.state.locked_mods, Lock);
  EXPECT_EQ(kb.info.state.mods, Lock) << "the derived state follows";
  EXPECT_EQ(kb.ctrls.enabledCtrls, XkbMouseKeysMask);
  EXPECT_EQ(kb.info.state.locked_group, 2);
  EXPECT_EQ(kb.info.state.group, 2);
  // The maps now light what the LEDs drove, and the locked Lock lights
  // LED 0 too.
  EXPECT_EQ(sli->autoState, 0x1du);
  EXPECT_EQ(sli->effectiveState, 0x1fu);

  XkbSetIndicators(&kb.device, 0xc, 0x0, nullptr);
  EXPECT_EQ(kb.info.state.locked_mods, 0);
  EXPECT_EQ(kb.ctrls.enabledCtrls, 0u);
}

TEST_F(Leds, LedStateChangesReportTheKeyboardStateTheyDrove) {
  kb.indicators.maps[2] = ModsMap(XkbIM_UseLocked, Lock, 0, XkbIM_LEDDrivesKB);
  XkbLedInfo* sli = DefaultRecord();
  sli->explicitState = 0x4;
  XkbChanges changes{};
  xkbExtensionDeviceNotify event{};
  XkbApplyLedStateChanges(&kb.device, sli, 0x4, &event, &changes, nullptr);
  EXPECT_EQ(changes.stateChanges & (XkbModifierLockMask | XkbModifierStateMask),
            XkbModifierLockMask | XkbModifierStateMask);
  EXPECT_EQ(changes.indicators.stateChanges, 0x4u);
  EXPECT_EQ(event.reason, XkbXI_IndicatorStateMask);
  EXPECT_EQ(event.ledState, 0x4u);
}

TEST_F(Leds, LedChangesToTheKeyboardByKindOfMap) {
  struct Case {
    const char* name;
    XkbIndicatorMap map;
    bool on;
    uint8_t lockedModsBefore, lockedGroupBefore;
    bool result;
    uint8_t lockedMods, lockedGroup, latchedMods, latchedGroup;
    uint32_t enabled;  // mouseKeys before
  };
  const uint8_t drives = XkbIM_LEDDrivesKB;
  const uint32_t mouse = XkbMouseKeysMask;
  const Case cases[] = {
      {"not driving the keyboard", ModsMap(XkbIM_UseLocked, Lock), true, 0, 0, false, 0, 0, 0, 0, mouse},
      {"no explicit", ModsMap(XkbIM_UseLocked, Lock, 0, drives | XkbIM_NoExplicit), true, 0, 0, false, 0, 0, 0, 0,
       mouse},
      {"locked modifiers on", ModsMap(XkbIM_UseLocked, Lock, 0, drives), true, 0, 0, true, Lock, 0, 0, 0, mouse},
      {"locked modifiers off", ModsMap(XkbIM_UseLocked, Mod3, 0, drives), false, Mod3 | Lock, 0, true, Lock, 0, 0, 0,
       mouse},
      {"latched modifiers on", ModsMap(XkbIM_UseLatched, Shift, 0, drives), true, 0, 0, true, 0, 0, Shift, 0, mouse},
      {"effective modifiers lock and latch", ModsMap(XkbIM_UseEffective, Shift, 0, drives), true, 0, 0, true, Shift, 0,
       Shift, 0, mouse},
      {"base modifiers cannot be driven", ModsMap(XkbIM_UseBase, Lock, 0, drives), true, 0, 0, false, 0, 0, 0, 0,
       mouse},
      {"locked group on: the first of its groups", GroupsMap(XkbIM_UseLocked, 0x6, drives), true, 0, 0, true, 0, 1, 0,
       0, mouse},
      {"locked group off: the first group not in it", GroupsMap(XkbIM_UseLocked, 0x1, drives), false, 0, 3, true, 0, 1,
       0, 0, mouse},
      {"latched group: unlocked and latched", GroupsMap(XkbIM_UseLatched, 0x4, drives), true, 0, 3, true, 0, 0, 0, 2,
       mouse},
      {"every group named, off: no group to lock", GroupsMap(XkbIM_UseLocked, 0xf, drives), false, 0, 3, false, 0, 3,
       0, 0, mouse},
      {"controls on", CtrlsMap(XkbSlowKeysMask, drives), true, 0, 0, true, 0, 0, 0, 0, XkbSlowKeysMask | mouse},
      {"controls off", CtrlsMap(mouse, drives), false, 0, 0, true, 0, 0, 0, 0, 0},
      {"controls already so", CtrlsMap(mouse, drives), true, 0, 0, false, 0, 0, 0, 0, mouse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kb.info.state = XkbState{};
    kb.info.state.locked_mods = c.lockedModsBefore;
    kb.info.state.locked_group = c.lockedGroupBefore;
    kb.ctrls.enabledCtrls = mouse;
    XkbIndicatorMap map = c.map;
    map.mods.mask = map.mods.realMods;
    XkbChanges changes{};
    EXPECT_EQ(XkbApplyLEDChangeToKeyboard(&kb.info, &map, c.on, &changes), c.result);
    EXPECT_EQ(kb.info.state.locked_mods, c.lockedMods);
    EXPECT_EQ(kb.info.state.locked_group, c.lockedGroup);
    EXPECT_EQ(kb.info.state.latched_mods, c.latchedMods);
    EXPECT_EQ(kb.info.state.latched_group, c.latchedGroup);
    EXPECT_EQ(kb.ctrls.enabledCtrls, c.enabled);
    EXPECT_EQ(changes.ctrls.enabledCtrlsChanges, c.enabled ^ mouse);
    EXPECT_EQ(changes.ctrls.changedCtrls, c.enabled != mouse ? XkbControlsEnabledMask : 0u);
  }
}

TEST_F(Leds, MapAndNameChangesAreReported) {
  XkbLedInfo* sli = DefaultRecord();
  kb.indicators.maps[1] = ModsMap(XkbIM_UseLocked, 0);  // lit while nothing is locked
  XkbChanges changes{};
  xkbExtensionDeviceNotify event{};
  XkbApplyLedMapChanges(&kb.device, sli, 0x2, &event, &changes, nullptr);
  EXPECT_EQ(changes.indicators.mapChanges, 0x2u);
  EXPECT_EQ(changes.indicators.stateChanges, 0x2u);
  EXPECT_EQ(sli->mapsPresent, 0x2u);
  EXPECT_EQ(event.reason, XkbXI_IndicatorMapsMask_Event | XkbXI_IndicatorStateMask);
  EXPECT_EQ(event.ledsDefined, 0x2u);

  kb.names.indicators[4] = 99;
  XkbChanges nameChanges{};
  xkbExtensionDeviceNotify nameEvent{};
  XkbApplyLedNameChanges(&kb.device, sli, 0x10, &nameEvent, &nameChanges, nullptr);
  EXPECT_EQ(nameChanges.names.changed, XkbIndicatorNamesMask);
  EXPECT_EQ(nameChanges.names.changedIndicators, 0x10u);
  EXPECT_EQ(nameEvent.reason, XkbXI_IndicatorNamesMask_Event);
  EXPECT_EQ(nameEvent.ledsDefined, 0x12u);
}

TEST_F(Leds, UsesMasksAndComponentsFollowTheMaps) {
  struct Case {
    const char* name;
    XkbIndicatorMap map;
    uint32_t XkbLedInfo::*uses;
    unsigned components;
    unsigned stateChange;  // a change that must select the LED
  };
  const Case cases[] = {
      {"base", ModsMap(XkbIM_UseBase, Shift), &XkbLedInfo::usesBase, 0x22, XkbModifierBaseMask},
      {"latched group", GroupsMap(XkbIM_UseLatched, 1), &XkbLedInfo::usesLatched, 0x44, XkbGroupLatchMask},
      {"locked", ModsMap(XkbIM_UseLocked, Lock), &XkbLedInfo::usesLocked, 0x88, XkbModifierLockMask},
      {"effective group", GroupsMap(XkbIM_UseEffective, 1), &XkbLedInfo::usesEffective, 0x11, XkbGroupStateMask},
      {"compatibility", ModsMap(XkbIM_UseCompat, Shift), &XkbLedInfo::usesCompat, 0x100, XkbCompatStateMask},
      {"controls", CtrlsMap(XkbSlowKeysMask), &XkbLedInfo::usesControls, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kb.indicators.maps[7] = c.map;
    XkbLedInfo* sli = DefaultRecord();
    XkbCheckIndicatorMaps(&kb.device, sli, ~0u);
    EXPECT_EQ(sli->*c.uses, 1u << 7);
    EXPECT_EQ(sli->mapsPresent, 1u << 7);
    EXPECT_EQ(sli->usedComponents, c.components);
    EXPECT_EQ(XkbIndicatorsToUpdate(&kb.device, c.stateChange, c.stateChange == 0), 1u << 7);
    EXPECT_EQ(XkbIndicatorsToUpdate(&kb.device, XkbPointerButtonMask, false), 0u);
  }
  // Only the named LEDs are looked at again.
  kb.indicators.maps[7] = XkbIndicatorMap{};
  XkbCheckIndicatorMaps(&kb.device, DefaultRecord(), 1u << 6);
  EXPECT_EQ(DefaultRecord()->mapsPresent, 1u << 7);
}

TEST_F(Leds, ControlsSwitchedOnLightTheirLeds) {
  kb.indicators.maps[5] = CtrlsMap(XkbMouseKeysMask);
  XkbLedInfo* sli = DefaultRecord();
  XkbChanges changes{};
  EXPECT_TRUE(XkbEnableDisableControls(&kb.info, XkbMouseKeysMask, XkbMouseKeysMask, &changes, nullptr));
  EXPECT_EQ(sli->effectiveState, 1u << 5);
  EXPECT_EQ(changes.indicators.stateChanges, 1u << 5);
}

// With the indicator feedback wanted, a change of LEDs sounds: on when
// some LED is lit, off when none is; other reports stay silent.
TEST_F(Leds, TheIndicatorFeedbackSoundsWhenLedsChangeOnly) {
  static int bells;
  bells = 0;
  kb.feedback.BellProc = [](int, DeviceIntPtr, void*, int) { bells++; };
  kb.ctrls.enabledCtrls = XkbAccessXFeedbackMask | XkbAudibleBellMask;
  kb.ctrls.axOptions = XkbAX_IndicatorFBMask;
  kb.indicators.maps[0] = ModsMap(XkbIM_UseLocked, Lock);
  XkbLedInfo* sli = DefaultRecord();
  kb.names.indicators[0] = 5;
  XkbApplyLedNameChanges(&kb.device, sli, 0x1, nullptr, nullptr, nullptr);
  XkbUpdateIndicators(&kb.device, 0x1, true, nullptr, nullptr);
  EXPECT_EQ(bells, 0) << "a name changed, no LED";

  kb.info.state.locked_mods = Lock;
  XkbComputeDerivedState(&kb.info);
  XkbUpdateIndicators(&kb.device, 0x1, true, nullptr, nullptr);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(kb.info.beepType, XkbLedOnBeep);
  kb.info.state.locked_mods = 0;
  XkbComputeDerivedState(&kb.info);
  XkbUpdateIndicators(&kb.device, 0x1, true, nullptr, nullptr);
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(kb.info.beepType, XkbLedOffBeep);
}

// ---- Records of every feedback ------------------------------------------------------------

TEST(LedRecords, ClassAndIdNameTheFeedbackDefaultsTakeTheFirst) {
  HandKeyboard kb;
  kb.feedback.ctrl.id = 0;
  kb.feedback.ctrl.leds = 0x5;
  kb.indicators.physIndicators = 0x7;
  KbdFeedbackRec secondKbd{};
  secondKbd.ctrl.id = 5;
  kb.feedback.next = &secondKbd;
  LedFeedbackRec led1{}, led7{};
  led1.ctrl.id = 1;
  led1.ctrl.led_mask = 0xf0;
  led1.ctrl.led_values = 0x30;
  led7.ctrl.id = 7;
  led1.next = &led7;
  kb.device.leds = &led1;
  DeviceIntRec ledsOnly{};  // a device without XKB state, only LEDs
  ledsOnly.id = 1;
  LedFeedbackRec otherLed{};
  otherLed.ctrl.id = 4;
  ledsOnly.leds = &otherLed;
  DeviceIntRec kbdOnly{};  // a keyboard feedback, no LED feedback
  kbdOnly.id = 2;
  KbdFeedbackRec kbdOnlyFeedback{};
  kbdOnly.kbdfeed = &kbdOnlyFeedback;
  DeviceIntRec bare{};
  bare.id = 3;
  ScopedDevices devices({&kb.device, &ledsOnly, &kbdOnly, &bare});

  struct Case {
    const char* name;
    DeviceIntPtr device;
    unsigned ledClass, ledId;
    void* feedback;  // whose record, or none
  };
  const Case cases[] = {
      {"default class and id", &kb.device, XkbDfltXIClass, XkbDfltXIId, &kb.feedback},
      {"default class, keyboard feedback 5", &kb.device, XkbDfltXIClass, 5, &secondKbd},
      {"keyboard feedback, default id", &kb.device, KbdFeedbackClass, XkbDfltXIId, &kb.feedback},
      {"keyboard feedback 5", &kb.device, KbdFeedbackClass, 5, &secondKbd},
      {"no keyboard feedback 9", &kb.device, KbdFeedbackClass, 9, nullptr},
      {"LED feedback, default id", &kb.device, LedFeedbackClass, XkbDfltXIId, &led1},
      {"LED feedback 7", &kb.device, LedFeedbackClass, 7, &led7},
      {"no LED feedback 5", &kb.device, LedFeedbackClass, 5, nullptr},
      {"another class", &kb.device, 2, XkbDfltXIId, nullptr},
      {"default class without keyboard feedback", &ledsOnly, XkbDfltXIClass, XkbDfltXIId, &otherLed},
      {"keyboard class without keyboard feedback", &ledsOnly, KbdFeedbackClass, XkbDfltXIId, nullptr},
      {"LED class without LED feedback", &kbdOnly, LedFeedbackClass, XkbDfltXIId, nullptr},
      {"no feedback at all", &bare, XkbDfltXIClass, XkbDfltXIId, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XkbLedInfo* sli = XkbFindSrvLedInfo(c.device, c.ledClass, c.ledId, 0);
    if (!c.feedback) {
      EXPECT_EQ(sli, nullptr);
      continue;
    }
    ASSERT_NE(sli, nullptr);
    EXPECT_TRUE(sli->fb.kf == c.feedback || sli->fb.lf == c.feedback);
  }

  // What each record starts with.
  auto* dflt = static_cast<XkbLedInfo*>(kb.feedback.xkb_sli);
  EXPECT_EQ(dflt->flags, XkbSLI_IsDefault | XkbSLI_HasOwnState);
  EXPECT_EQ(dflt->physIndicators, 0x7u);
  EXPECT_EQ(dflt->maps, kb.indicators.maps);
  EXPECT_EQ(dflt->names, kb.names.indicators);
  EXPECT_EQ(dflt->explicitState, 0x5u);
  EXPECT_EQ(dflt->effectiveState, 0x5u);
  auto* second = static_cast<XkbLedInfo*>(secondKbd.xkb_sli);
  EXPECT_EQ(second->flags, XkbSLI_HasOwnState);
  EXPECT_EQ(second->physIndicators, ~0u);
  EXPECT_EQ(second->id, 5);
  EXPECT_EQ(second->maps, nullptr);
  auto* led = static_cast<XkbLedInfo*>(led1.xkb_sli);
  EXPECT_EQ(led->_class, LedFeedbackClass);
  EXPECT_EQ(led->physIndicators, 0xf0u);
  EXPECT_EQ(led->explicitState, 0x30u);
  auto* other = static_cast<XkbLedInfo*>(otherLed.xkb_sli);
  EXPECT_EQ(other->flags, 0) << "its device has no XKB state";

  // Needed parts make the arrays; the default record's are the keymap's.
  XkbLedInfo* withArrays =
      XkbFindSrvLedInfo(&ledsOnly, LedFeedbackClass, 4, XkbXI_IndicatorNamesMask | XkbXI_IndicatorMapsMask);
  EXPECT_NE(withArrays->maps, nullptr);
  EXPECT_NE(withArrays->names, nullptr);
  XkbFindSrvLedInfo(&kb.device, XkbDfltXIClass, XkbDfltXIId, XkbXI_IndicatorNamesMask | XkbXI_IndicatorMapsMask);
  EXPECT_EQ(dflt->maps, kb.indicators.maps);

  for (void* record : {secondKbd.xkb_sli, led1.xkb_sli, led7.xkb_sli, otherLed.xkb_sli})
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(record));
}

TEST(LedRecords, ADefaultRecordMadeAfterANewKeymapUsesItsMapsAndNames) {
  HandKeyboard kb;
  ScopedDevices devices({&kb.device});
  kb.server.vmods[0] = Mod2;
  kb.indicators.maps[3] = ModsMap(XkbIM_UseLocked, Shift, 0x1);
  kb.names.indicators[2] = 41;
  XkbLedInfo* sli = XkbFindSrvLedInfo(&kb.device, XkbDfltXIClass, XkbDfltXIId, 0);
  EXPECT_EQ(sli->maps, kb.indicators.maps);
  EXPECT_EQ(sli->mapsPresent, 1u << 3);
  EXPECT_EQ(sli->namesPresent, 1u << 2);
  EXPECT_EQ(kb.indicators.maps[3].mods.mask, Shift | Mod2);
}

TEST(LedRecords, DevicesWithoutKeysFollowTheCoreKeyboard) {
  HandKeyboard kb;
  DeviceIntRec pointer{};
  pointer.id = 1;
  LedFeedbackRec led{};
  led.ctrl.id = 2;
  static int ledCtrlProcCalls;
  ledCtrlProcCalls = 0;
  led.CtrlProc = [](DeviceIntPtr, LedCtrl*) { ledCtrlProcCalls++; };
  pointer.leds = &led;
  ButtonClassRec buttons{};
  XkbKeyAction actions[3] = {{XkbSA_PtrBtn, {}}, {XkbSA_LockMods, {0, 0, Shift, 0, 0x1}}, {XkbSA_SetMods, {}}};
  buttons.numButtons = 3;
  SetButtonActions(buttons, actions, 3);
  pointer.button = &buttons;
  ScopedDevices devices({&kb.device, &pointer}, &pointer);
  XkbLedInfo* sli = XkbFindSrvLedInfo(&pointer, LedFeedbackClass, 2, XkbXI_IndicatorMapsMask);
  ASSERT_NE(sli, nullptr);
  sli->maps[0] = ModsMap(XkbIM_UseLocked, 0, 0x1);  // virtual modifier 0, bound to nothing yet
  sli->maps[1] = ModsMap(XkbIM_UseLocked, Lock);
  XkbCheckIndicatorMaps(&pointer, sli, ~0u);
  EXPECT_EQ(sli->mapsPresent, 0x3u);

  kb.info.state.locked_mods = Lock | Mod2;
  XkbComputeDerivedState(&kb.info);
  XkbUpdateAllDeviceIndicators(nullptr, nullptr);
  EXPECT_EQ(sli->effectiveState, 0x2u);
  EXPECT_EQ(ledCtrlProcCalls, 1) << "the back end is told";

  // Binding the virtual modifier reaches the pointer's maps only through
  // the core keyboard.
  kb.server.vmods[0] = Mod2;
  XkbApplyVModChangesToAllDevices(&pointer, &kb.keymap, 0x1, nullptr);
  EXPECT_EQ(sli->maps[0].mods.mask, 0);
  EXPECT_EQ(ButtonAction(buttons, 1).data[1], 0);
  XkbApplyVModChangesToAllDevices(&kb.device, &kb.keymap, 0x1, nullptr);
  EXPECT_EQ(ButtonAction(buttons, 1).data[1], Shift | Mod2) << "button 2's action";
  EXPECT_EQ(sli->maps[0].mods.mask, Mod2);
  EXPECT_EQ(sli->effectiveState, 0x3u);
  EXPECT_EQ(ledCtrlProcCalls, 2);
  XkbFreeSrvLedInfo(sli);
}

// The keyboard's own LED feedbacks beside its default record reach the
// back end too: their news go with their event, not with the keyboard's
// changes.
TEST(LedRecords, TheKeyboardsOtherLedFeedbacksReachTheBackEnd) {
  HandKeyboard kb;
  LedFeedbackRec led{};
  led.ctrl.id = 4;
  static int ledCtrlProcCalls;
  ledCtrlProcCalls = 0;
  led.CtrlProc = [](DeviceIntPtr, LedCtrl*) { ledCtrlProcCalls++; };
  kb.device.leds = &led;
  ScopedDevices devices({&kb.device});
  XkbLedInfo* sli = XkbFindSrvLedInfo(&kb.device, LedFeedbackClass, 4, XkbXI_IndicatorMapsMask);
  ASSERT_NE(sli, nullptr);
  sli->maps[3] = ModsMap(XkbIM_UseLocked, Lock);
  XkbCheckIndicatorMaps(&kb.device, sli, ~0u);
  kb.info.state.locked_mods = Lock;
  XkbComputeDerivedState(&kb.info);
  XkbUpdateAllDeviceIndicators(nullptr, nullptr);
  EXPECT_EQ(sli->effectiveState, 1u << 3);
  EXPECT_EQ(ledCtrlProcCalls, 1);
  XkbFreeSrvLedInfo(sli);
}

}  // namespace
