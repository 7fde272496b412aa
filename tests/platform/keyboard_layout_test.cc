// The system's keyboard layouts: what keys type in each modifier state, dead
// keys on the Unicode and the legacy translation, and the selection with its
// seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/vmac/keyboard_layout.h"

namespace {

using vmac::kLayoutCapsLock;
using vmac::kLayoutCommand;
using vmac::kLayoutControl;
using vmac::kLayoutOption;
using vmac::kLayoutShift;

const vmac::KeyboardLayout& Layout(const char* name) {
  const vmac::KeyboardLayout* layout = vmac::FindKeyboardLayout(name);
  EXPECT_NE(layout, nullptr) << name;
  return *layout;
}

// The text of one key press with no dead key pending.
std::u16string Type(const vmac::KeyboardLayout& layout, unsigned key, uint32_t modifiers) {
  uint32_t state = 0;
  std::u16string text;
  EXPECT_TRUE(layout.Translate(key, modifiers, vmac::KeyboardType(), false, &state, &text));
  EXPECT_EQ(state, 0u);
  return text;
}

class KeyboardLayouts : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HW_VMAC_LAYOUT");
    vmac::ResetKeyboardLayoutsForTest();
  }
  void TearDown() override {
    unsetenv("HW_VMAC_LAYOUT");
    vmac::ResetKeyboardLayoutsForTest();
  }
};

TEST_F(KeyboardLayouts, KeysTypeTheirTextInEachModifierState) {
  struct Case {
    const char* layout;
    unsigned key;
    uint32_t modifiers;
    std::u16string text;
  };
  const Case cases[] = {
      {"US", 0, 0, u"a"},
      {"US", 0, kLayoutShift, u"A"},
      {"US", 0, kLayoutOption, u"å"},
      {"US", 0, kLayoutShift | kLayoutOption, u"Å"},
      {"US", 0, kLayoutCapsLock, u"A"},
      {"US", 18, kLayoutCapsLock, u"1"},  // Caps Lock leaves digits alone
      {"US", 0, kLayoutControl, u"\x01"},
      {"US", 0, kLayoutControl | kLayoutShift, u"\x01"},
      {"US", 33, kLayoutControl, u"\x1b"},  // Control-[ is Escape
      {"US", 18, kLayoutControl, u"1"},
      {"US", 0, kLayoutCommand, u"a"},
      {"US", 36, 0, u"\r"},
      {"US", 122, 0, u"\x10"},  // F1
      {"US", 56, 0, u""},       // Shift types nothing
      {"German", 16, 0, u"z"},
      {"German", 6, 0, u"y"},
      {"German", 27, 0, u"ß"},
      {"German", 33, kLayoutShift, u"Ü"},
      {"German", 33, kLayoutCapsLock, u"Ü"},
      {"German", 37, kLayoutOption, u"@"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Type(Layout(c.layout), c.key, c.modifiers), c.text)
        << c.layout << " key " << c.key << " modifiers " << c.modifiers;
}

TEST_F(KeyboardLayouts, ADeadKeyChangesWhatTheNextKeyTypes) {
  struct Case {
    const char* layout;
    unsigned deadKey;
    uint32_t deadModifiers;
    unsigned next;
    uint32_t nextModifiers;
    std::u16string text;
  };
  const Case cases[] = {
      {"US", 14, kLayoutOption, 14, 0, u"é"},             // Option-e, e
      {"US", 14, kLayoutOption, 14, kLayoutShift, u"É"},  // Option-e, E
      {"US", 14, kLayoutOption, 49, 0, u"´"},             // followed by Space: the accent itself
      {"US", 14, kLayoutOption, 7, 0, u"´x"},             // no composition: both
      {"US", 45, kLayoutOption, 45, 0, u"ñ"},
      {"US", 32, kLayoutOption, 32, 0, u"ü"},
      {"US", 50, kLayoutOption, 0, 0, u"à"},
      {"German", 10, 0, 34, 0, u"î"},   // ^ then i
      {"German", 24, 0, 14, 0, u"é"},   // ´ then e
      {"German", 24, kLayoutShift, 14, 0, u"è"},  // ` then e
  };
  for (const Case& c : cases) {
    const vmac::KeyboardLayout& layout = Layout(c.layout);
    uint32_t state = 0;
    std::u16string text;
    ASSERT_TRUE(layout.Translate(c.deadKey, c.deadModifiers, vmac::KeyboardType(), false, &state, &text));
    EXPECT_EQ(text, u"") << c.layout << " dead key " << c.deadKey;
    EXPECT_NE(state, 0u) << c.layout << " dead key " << c.deadKey;
    ASSERT_TRUE(layout.Translate(c.next, c.nextModifiers, vmac::KeyboardType(), false, &state, &text));
    EXPECT_EQ(text, c.text) << c.layout << " dead key " << c.deadKey << " then " << c.next;
    EXPECT_EQ(state, 0u);
  }
}

TEST_F(KeyboardLayouts, ASuppressedDeadKeyTypesItsOwnText) {
  uint32_t state = 0;
  std::u16string text;
  ASSERT_TRUE(Layout("US").Translate(34, kLayoutOption, vmac::KeyboardType(), true, &state, &text));
  EXPECT_EQ(text, u"\u02c6");
  EXPECT_EQ(state, 0u);
  ASSERT_TRUE(Layout("German").Translate(10, 0, vmac::KeyboardType(), true, &state, &text));
  EXPECT_EQ(text, u"^");
}

TEST_F(KeyboardLayouts, TheLegacyLayoutTypesMacRomanBytesOnlyThroughTheLegacyTranslation) {
  const vmac::KeyboardLayout& french = Layout("French (legacy)");
  EXPECT_EQ(french.kind(), vmac::LayoutKind::kLegacy);
  EXPECT_EQ(Layout("US").kind(), vmac::LayoutKind::kUnicode);
  uint32_t state = 0;
  std::u16string text;
  EXPECT_FALSE(french.Translate(12, 0, vmac::KeyboardType(), false, &state, &text));
  EXPECT_EQ(Layout("US").TranslateLegacy(0, &state), 0u);

  struct Case {
    uint32_t keyAndModifiers;
    uint32_t result;
  };
  const Case cases[] = {
      {12, 'a'},             // AZERTY
      {12 | 0x200, 'A'},     // Shift
      {19, 0x8e},            // é
      {29, 0x88},            // à
      {18 | 0x200, '1'},
      {30 | 0x800, 0xdb},    // Option: the euro sign
      {12 | 0x80, 0},        // a release types nothing
  };
  for (const Case& c : cases) {
    state = 0;
    EXPECT_EQ(french.TranslateLegacy(c.keyAndModifiers, &state), c.result) << std::hex << c.keyAndModifiers;
    EXPECT_EQ(state, 0u);
  }
}

TEST_F(KeyboardLayouts, ALegacyDeadKeyComposesOrTypesItsByteOnRelease) {
  const vmac::KeyboardLayout& french = Layout("French (legacy)");
  struct Case {
    uint32_t dead, next, result;
  };
  const Case cases[] = {
      {33, 14, 0x90},                     // ^ then e: ê
      {33 | 0x200, 32, 0x9f},             // ¨ then u: ü
      {33, 49, '^'},                      // ^ then Space
      {33, 1, '^' << 16 | 's'},           // ^ then s: both
      {33, 33 | 0x80, '^'},               // released: the accent itself
      {33 | 0x200, 33 | 0x280, 0xac},     // ¨ released
  };
  for (const Case& c : cases) {
    uint32_t state = 0;
    EXPECT_EQ(french.TranslateLegacy(c.dead, &state), 0u) << std::hex << c.dead;
    EXPECT_NE(state, 0u);
    EXPECT_EQ(french.TranslateLegacy(c.next, &state), c.result) << std::hex << c.dead << " then " << c.next;
    EXPECT_EQ(state, 0u);
  }
}

TEST_F(KeyboardLayouts, KeyCodesAbove127TypeNothing) {
  uint32_t state = 0;
  std::u16string text = u"x";
  EXPECT_FALSE(Layout("US").Translate(128, 0, vmac::KeyboardType(), false, &state, &text));
  EXPECT_EQ(text, u"");
  EXPECT_EQ(Layout("US").Output(200, 0).text, u"");
  // A state no dead key made is forgotten rather than trusted.
  state = 1000;
  EXPECT_TRUE(Layout("US").Translate(0, 0, vmac::KeyboardType(), false, &state, &text));
  EXPECT_EQ(text, u"a");
}

TEST_F(KeyboardLayouts, EverySelectionMovesTheSeedOnAndUnknownNamesChangeNothing) {
  EXPECT_EQ(vmac::KeyboardLayoutNames(), (std::vector<std::string>{"US", "German", "French (legacy)"}));
  EXPECT_EQ(vmac::CurrentKeyboardLayout()->name(), "US");
  EXPECT_EQ(vmac::KeyboardLayoutSeed(), 0u);
  EXPECT_TRUE(vmac::SelectKeyboardLayout("German"));
  EXPECT_EQ(vmac::CurrentKeyboardLayout()->name(), "German");
  EXPECT_EQ(vmac::KeyboardLayoutSeed(), 1u);
  EXPECT_TRUE(vmac::SelectKeyboardLayout("German"));
  EXPECT_EQ(vmac::KeyboardLayoutSeed(), 2u);
  EXPECT_FALSE(vmac::SelectKeyboardLayout("Klingon"));
  EXPECT_EQ(vmac::CurrentKeyboardLayout()->name(), "German");
  EXPECT_EQ(vmac::KeyboardLayoutSeed(), 2u);
}

TEST_F(KeyboardLayouts, TheEnvironmentNamesTheLayoutAtStart) {
  struct Case {
    const char* value;
    const char* layout;
  };
  for (const Case& c : {Case{"German", "German"}, Case{"French (legacy)", "French (legacy)"}, Case{"nonsense", "US"}}) {
    setenv("HW_VMAC_LAYOUT", c.value, 1);
    vmac::ResetKeyboardLayoutsForTest();
    EXPECT_EQ(vmac::CurrentKeyboardLayout()->name(), c.layout) << c.value;
  }
}

}  // namespace
