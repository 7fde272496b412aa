// The system's keyboard layouts: what each key types in each modifier state,
// dead keys (a key that types nothing itself but changes what the next key
// types), and the layout the user has selected.
//
// A layout is either a Unicode layout, which types UTF-16 text, or a legacy
// layout, which types bytes of a legacy single-byte character set (Mac
// Roman) and is reached only through the legacy translation. Key codes are
// the platform's (0 to 127); a modifier state is a combination of the bits
// below (the event record's modifier word shifted right by 8).
//
// The selected layout starts as the one named by the environment variable
// HW_VMAC_LAYOUT ("US" when unset or unknown); every selection, even of the
// layout already selected, moves the layout seed on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vmac {

enum : uint32_t {
  kLayoutCommand = 0x01,
  kLayoutShift = 0x02,
  kLayoutCapsLock = 0x04,
  kLayoutOption = 0x08,
  kLayoutControl = 0x10,
};

enum class LayoutKind { kUnicode, kLegacy };

// What a key types in one modifier state. For a legacy layout each code unit
// is one byte of its character set.
struct KeyOutput {
  std::u16string text;
  int deadKey = -1;  // the layout's dead key this key starts, or -1
};

struct DeadKey {
  // Typed when the next key is Space, or when dead keys are suppressed.
  std::u16string alone;
  // What the next key's text becomes: pairs of (typed, composed) units.
  std::u16string compose;
};

// The keyboard type of the attached keyboard (the same for every layout).
inline constexpr uint32_t kDefaultKeyboardType = 40;

class KeyboardLayout {
 public:
  // One row of a layout's description: a key code and its text alone, with
  // Shift, with Option and with Shift and Option (nullptr: nothing).
  struct Row {
    uint8_t code;
    const char16_t* text[4];
  };
  // A key and column (0 alone, 1 Shift, 2 Option, 3 Shift and Option) that
  // starts a dead key.
  struct DeadRow {
    uint8_t code;
    int column;
    DeadKey key;
  };

  KeyboardLayout(std::string name, int id, LayoutKind kind, const std::vector<Row>& rows,
                 const std::vector<DeadRow>& deadRows);

  const std::string& name() const { return name_; }
  // The legacy layout manager's identifier of the layout.
  int id() const { return id_; }
  LayoutKind kind() const { return kind_; }

  // What the key gives in the modifier state (nothing for a key code above
  // 127). Caps Lock capitalises letters, Control turns letters and @[\]^_
  // into control characters, Command changes nothing.
  KeyOutput Output(unsigned keyCode, uint32_t modifiers) const;

  // A key press on a Unicode layout. *deadKeyState carries a pending dead
  // key from one call to the next (0: none). A dead key leaves the state set
  // and *text empty, unless dead keys are suppressed: then it types its own
  // text. The key after a dead key types its composition, or the dead key's
  // own text followed by its own. False (and nothing typed) for a legacy
  // layout or a key code above 127.
  bool Translate(unsigned keyCode, uint32_t modifiers, uint32_t keyboardType, bool suppressDeadKeys,
                 uint32_t* deadKeyState, std::u16string* text) const;

  // A key event on a legacy layout: key code in bits 0-6, bit 7 set for a
  // key release, the modifier state in bits 8-15. Returns the typed byte in
  // the low byte and, when a pending dead key does not compose, the dead
  // key's byte before it in bits 16-23; 0 when nothing is typed. A dead key
  // pressed sets *state and types nothing; a release while a dead key is
  // pending types the dead key's byte and clears *state. 0 for a Unicode
  // layout.
  uint32_t TranslateLegacy(uint32_t keyAndModifiers, uint32_t* state) const;

 private:
  std::u16string Compose(uint32_t deadKeyState, const std::u16string& typed) const;

  std::string name_;
  int id_;
  LayoutKind kind_;
  std::array<std::array<KeyOutput, 4>, 128> keys_;
  std::vector<DeadKey> deadKeys_;
};

// The names of the system's layouts: "US", "German", "French (legacy)".
std::vector<std::string> KeyboardLayoutNames();
// The layout of that name; null when there is none. Layouts live for the
// whole process.
const KeyboardLayout* FindKeyboardLayout(const std::string& name);

// The selected layout (never null).
const KeyboardLayout* CurrentKeyboardLayout();
// Selects a layout by name; false (and no change) for an unknown name.
bool SelectKeyboardLayout(const std::string& name);
// Moves on with every selection; 0 before the first.
uint32_t KeyboardLayoutSeed();

uint32_t KeyboardType();
void SetKeyboardType(uint32_t type);

// The layout named by HW_VMAC_LAYOUT again, the default keyboard type, and
// the seed back at 0.
void ResetKeyboardLayoutsForTest();

}  // namespace vmac
