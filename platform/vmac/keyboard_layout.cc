#include "platform/vmac/keyboard_layout.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vmac {

namespace {

using Row = KeyboardLayout::Row;
using DeadRow = KeyboardLayout::DeadRow;

// Keys that type the same in every state.
Row Same(uint8_t code, const char16_t* text) { return {code, {text, text, text, text}}; }

// The keys every layout shares: editing keys type the control characters the
// platform uses for them, function keys the one code (0x10) they all share,
// keypad keys their characters (keypad Enter 0x03). Modifier keys type
// nothing.
void AddCommonKeys(std::vector<Row>& rows) {
  const Row common[] = {
      Same(36, u"\r"),    Same(48, u"\t"),    Same(51, u"\b"),    Same(53, u"\x1b"),  Same(65, u"."),
      Same(67, u"*"),     Same(69, u"+"),     Same(71, u"\x1b"),  Same(75, u"/"),     Same(76, u"\x03"),
      Same(78, u"-"),     Same(81, u"="),     Same(82, u"0"),     Same(83, u"1"),     Same(84, u"2"),
      Same(85, u"3"),     Same(86, u"4"),     Same(87, u"5"),     Same(88, u"6"),     Same(89, u"7"),
      Same(91, u"8"),     Same(92, u"9"),     Same(114, u"\x05"), Same(115, u"\x01"), Same(116, u"\x0b"),
      Same(117, u"\x7f"), Same(119, u"\x04"), Same(121, u"\x0c"), Same(123, u"\x1c"), Same(124, u"\x1d"),
      Same(125, u"\x1f"), Same(126, u"\x1e"),
  };
  rows.insert(rows.end(), std::begin(common), std::end(common));
  for (uint8_t fkey : {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106})
    rows.push_back(Same(fkey, u"\x10"));
}

// Dead keys of the Unicode layouts, with what they make of the vowels.
const DeadKey kAcute{u"\u00b4", u"aáeéiíoóuúyýAÁEÉIÍOÓUÚYÝ"};
const DeadKey kGrave{u"`", u"aàeèiìoòuùAÀEÈIÌOÒUÙ"};
const DeadKey kCircumflexModifier{u"\u02c6", u"aâeêiîoôuûAÂEÊIÎOÔUÛ"};
const DeadKey kCircumflex{u"^", u"aâeêiîoôuûAÂEÊIÎOÔUÛ"};
const DeadKey kTildeModifier{u"\u02dc", u"aãnñoõAÃNÑOÕ"};
const DeadKey kTilde{u"~", u"aãnñoõAÃNÑOÕ"};
const DeadKey kDiaeresis{u"\u00a8", u"aäeëiïoöuüyÿAÄEËIÏOÖUÜ"};

std::unique_ptr<KeyboardLayout> MakeUS() {
  std::vector<Row> rows = {
      {0, {u"a", u"A", u"å", u"Å"}},   {1, {u"s", u"S", u"ß", u"Í"}},   {2, {u"d", u"D", u"∂", u"Î"}},
      {3, {u"f", u"F", u"ƒ", u"Ï"}},   {4, {u"h", u"H", u"˙", u"Ó"}},   {5, {u"g", u"G", u"©", u"˝"}},
      {6, {u"z", u"Z", u"Ω", u"¸"}},   {7, {u"x", u"X", u"≈", u"˛"}},   {8, {u"c", u"C", u"ç", u"Ç"}},
      {9, {u"v", u"V", u"√", u"◊"}},   {10, {u"§", u"±", u"§", u"±"}},  {11, {u"b", u"B", u"∫", u"ı"}},
      {12, {u"q", u"Q", u"œ", u"Œ"}},  {13, {u"w", u"W", u"∑", u"„"}},  {14, {u"e", u"E", nullptr, u"´"}},
      {15, {u"r", u"R", u"®", u"‰"}},  {16, {u"y", u"Y", u"¥", u"Á"}},  {17, {u"t", u"T", u"†", u"ˇ"}},
      {18, {u"1", u"!", u"¡", u"⁄"}},  {19, {u"2", u"@", u"™", u"€"}},  {20, {u"3", u"#", u"£", u"‹"}},
      {21, {u"4", u"$", u"¢", u"›"}},  {22, {u"6", u"^", u"§", u"ﬂ"}},  {23, {u"5", u"%", u"∞", u"ﬁ"}},
      {24, {u"=", u"+", u"≠", u"±"}},  {25, {u"9", u"(", u"ª", u"·"}},  {26, {u"7", u"&", u"¶", u"‡"}},
      {27, {u"-", u"_", u"–", u"—"}},  {28, {u"8", u"*", u"•", u"°"}},  {29, {u"0", u")", u"º", u"‚"}},
      {30, {u"]", u"}", u"‘", u"’"}},  {31, {u"o", u"O", u"ø", u"Ø"}},  {32, {u"u", u"U", nullptr, u"¨"}},
      {33, {u"[", u"{", u"“", u"”"}},  {34, {u"i", u"I", nullptr, u"ˆ"}}, {35, {u"p", u"P", u"π", u"∏"}},
      {37, {u"l", u"L", u"¬", u"Ò"}},  {38, {u"j", u"J", u"∆", u"Ô"}},  {39, {u"'", u"\"", u"æ", u"Æ"}},
      {40, {u"k", u"K", u"˚", u"\uf8ff"}}, {41, {u";", u":", u"…", u"Ú"}}, {42, {u"\\", u"|", u"«", u"»"}},
      {43, {u",", u"<", u"≤", u"¯"}},  {44, {u"/", u"?", u"÷", u"¿"}},  {45, {u"n", u"N", nullptr, u"˜"}},
      {46, {u"m", u"M", u"µ", u"Â"}},  {47, {u".", u">", u"≥", u"˘"}},  {49, {u" ", u" ", u"\u00a0", u"\u00a0"}},
      {50, {u"`", u"~", nullptr, u"`"}},
  };
  AddCommonKeys(rows);
  const std::vector<DeadRow> dead = {
      {14, 2, kAcute}, {32, 2, kDiaeresis}, {34, 2, kCircumflexModifier}, {45, 2, kTildeModifier}, {50, 2, kGrave},
  };
  return std::make_unique<KeyboardLayout>("US", 0, LayoutKind::kUnicode, rows, dead);
}

std::unique_ptr<KeyboardLayout> MakeGerman() {
  std::vector<Row> rows = {
      {0, {u"a", u"A", u"å", u"Å"}},   {1, {u"s", u"S", u"‚", u"Í"}},   {2, {u"d", u"D", u"∂", u"™"}},
      {3, {u"f", u"F", u"ƒ", u"Ï"}},   {4, {u"h", u"H", u"ª", u"Ó"}},   {5, {u"g", u"G", u"©", u"Ì"}},
      {6, {u"y", u"Y", u"¥", u"‡"}},   {7, {u"x", u"X", u"≈", u"Ù"}},   {8, {u"c", u"C", u"ç", u"Ç"}},
      {9, {u"v", u"V", u"√", u"◊"}},   {10, {nullptr, u"°", u"„", u"“"}}, {11, {u"b", u"B", u"∫", u"‹"}},
      {12, {u"q", u"Q", u"«", u"»"}},  {13, {u"w", u"W", u"∑", u"„"}},  {14, {u"e", u"E", u"€", u"‰"}},
      {15, {u"r", u"R", u"®", u"¸"}},  {16, {u"z", u"Z", u"Ω", u"˝"}},  {17, {u"t", u"T", u"†", u"ˇ"}},
      {18, {u"1", u"!", u"¡", u"¬"}},  {19, {u"2", u"\"", u"“", u"”"}}, {20, {u"3", u"§", u"¶", u"#"}},
      {21, {u"4", u"$", u"¢", u"£"}},  {22, {u"6", u"&", u"]", u"ﬂ"}},  {23, {u"5", u"%", u"[", u"ﬁ"}},
      {24, {nullptr, nullptr, u"'", u"˙"}}, {25, {u"9", u")", u"}", u"˛"}}, {26, {u"7", u"/", u"|", u"\\"}},
      {27, {u"ß", u"?", u"¿", u"˘"}},  {28, {u"8", u"(", u"{", u"·"}},  {29, {u"0", u"=", u"≠", u"¯"}},
      {30, {u"+", u"*", u"±", u"\uf8ff"}}, {31, {u"o", u"O", u"ø", u"Ø"}}, {32, {u"u", u"U", nullptr, u"Û"}},
      {33, {u"ü", u"Ü", u"•", u"°"}},  {34, {u"i", u"I", u"⁄", u"Û"}},  {35, {u"p", u"P", u"π", u"∏"}},
      {37, {u"l", u"L", u"@", u"ﬂ"}},  {38, {u"j", u"J", u"º", u"ı"}},  {39, {u"ä", u"Ä", u"æ", u"Æ"}},
      {40, {u"k", u"K", u"∆", u"˚"}},  {41, {u"ö", u"Ö", u"œ", u"Œ"}},  {42, {u"#", u"'", u"‘", u"’"}},
      {43, {u",", u";", u"∞", u"˛"}},  {44, {u"-", u"_", u"–", u"—"}},  {45, {u"n", u"N", nullptr, u"˜"}},
      {46, {u"m", u"M", u"µ", u"˘"}},  {47, {u".", u":", u"…", u"÷"}},  {49, {u" ", u" ", u"\u00a0", u"\u00a0"}},
      {50, {u"<", u">", u"≤", u"≥"}},
  };
  AddCommonKeys(rows);
  const std::vector<DeadRow> dead = {
      {10, 0, kCircumflex}, {24, 0, kAcute}, {24, 1, kGrave}, {32, 2, kDiaeresis}, {45, 2, kTilde},
  };
  return std::make_unique<KeyboardLayout>("German", 3, LayoutKind::kUnicode, rows, dead);
}

// A legacy layout types Mac Roman bytes: é 0x8e, è 0x8f, à 0x88, ç 0x8d,
// ù 0x9d, § 0xa4, ° 0xa1, £ 0xa3, µ 0xb5, € 0xdb...
std::unique_ptr<KeyboardLayout> MakeFrenchLegacy() {
  std::vector<Row> rows = {
      {0, {u"q", u"Q", u"\xc7", u"\xb7"}}, {1, {u"s", u"S", u"\xd2", u"\xd3"}}, {2, {u"d", u"D", u"\xb6", u"\xc6"}},
      {3, {u"f", u"F", u"\xc4", u"\xa5"}}, {4, {u"h", u"H", u"\xfa", u"\xee"}}, {5, {u"g", u"G", u"\xa9", u"\xe8"}},
      {6, {u"w", u"W", u"\xc3", u"\xe9"}}, {7, {u"x", u"X", u"\xe1", u"\xe0"}}, {8, {u"c", u"C", u"\xa9", u"\xa2"}},
      {9, {u"v", u"V", u"\xc5", u"\xd7"}}, {10, {u"@", u"#", u"\xa5", u"\xde"}}, {11, {u"b", u"B", u"\xa7", u"\xf5"}},
      {12, {u"a", u"A", u"\xbe", u"\xae"}}, {13, {u"z", u"Z", u"\xc2", u"\xc1"}},
      {14, {u"e", u"E", u"\x90", u"\xe6"}}, {15, {u"r", u"R", u"\xa8", u"\xe2"}},
      {16, {u"y", u"Y", u"\xdb", u"\xf1"}}, {17, {u"t", u"T", u"\xa0", u"\xfa"}},
      {18, {u"&", u"1", u"\xf0", u"\xfe"}}, {19, {u"\x8e", u"2", u"\xeb", u"\xc9"}},
      {20, {u"\"", u"3", u"\xd2", u"\xd3"}}, {21, {u"'", u"4", u"\xd4", u"\xd5"}},
      {22, {u"\xa4", u"6", u"\xb6", u"\xe5"}}, {23, {u"(", u"5", u"{", u"[" }}, {24, {u"-", u"_", u"\xd0", u"\xd1"}},
      {25, {u"\x8d", u"9", u"\x82", u"\xc1"}}, {26, {u"\x8f", u"7", u"\xc8", u"\xc9"}},
      {27, {u")", u"\xa1", u"}", u"]"}},
      {28, {u"!", u"8", u"\xde", u"\xdf"}}, {29, {u"\x88", u"0", u"\xde", u"\x80"}},
      {30, {u"$", u"*", u"\xdb", u"\xa5"}}, {31, {u"o", u"O", u"\xcf", u"\xce"}},
      {32, {u"u", u"U", u"\xbc", u"\xf3"}}, {33, {nullptr, nullptr, u"\xf6", u"\xfb"}},
      {34, {u"i", u"I", u"\x94", u"\xef"}}, {35, {u"p", u"P", u"\xb9", u"\xb8"}}, {37, {u"l", u"L", u"\xc2", u"|"}},
      {38, {u"j", u"J", u"\xcf", u"\xce"}}, {39, {u"\x9d", u"%", u"\xdb", u"\x96"}},
      {40, {u"k", u"K", u"\xc8", u"\xc7"}}, {41, {u"m", u"M", u"\xb5", u"\xc3"}}, {42, {u"`", u"\xa3", u"@", u"#"}},
      {43, {u";", u".", u"\xc9", u"\xb7"}}, {44, {u"=", u"+", u"\xad", u"\xb1"}}, {45, {u"n", u"N", u"~", u"\xb1"}},
      {46, {u",", u"?", u"\xb0", u"\xc0"}}, {47, {u":", u"/", u"\xd6", u"\\"}}, {49, {u" ", u" ", u"\xca", u"\xca"}},
      {50, {u"<", u">", u"\xb2", u"\xb3"}},
  };
  AddCommonKeys(rows);
  const DeadKey circumflex{u"^", u"a\x89" u"e\x90" u"i\x94" u"o\x99" u"u\x9e" u"A\xe5" u"E\xe6" u"I\xeb" u"O\xef"
                                 u"U\xf3"};
  const DeadKey diaeresis{u"\xac", u"a\x8a" u"e\x91" u"i\x95" u"o\x9a" u"u\x9f" u"y\xd8" u"A\x80" u"E\xe8" u"I\xec"
                                   u"O\x85" u"U\x86"};
  const std::vector<DeadRow> dead = {{33, 0, circumflex}, {33, 1, diaeresis}};
  return std::make_unique<KeyboardLayout>("French (legacy)", 1, LayoutKind::kLegacy, rows, dead);
}

const std::vector<std::unique_ptr<KeyboardLayout>>& Layouts() {
  static const auto* layouts = [] {
    auto* all = new std::vector<std::unique_ptr<KeyboardLayout>>;
    all->push_back(MakeUS());
    all->push_back(MakeGerman());
    all->push_back(MakeFrenchLegacy());
    return all;
  }();
  return *layouts;
}

// The selection: read by the server thread, changed by the application's.
std::mutex selectionMutex;
const KeyboardLayout* selected = nullptr;  // null: not chosen yet
std::atomic<uint32_t> seed{0};
std::atomic<uint32_t> keyboardType{kDefaultKeyboardType};

const KeyboardLayout* LayoutFromEnvironment() {
  const char* name = std::getenv("HW_VMAC_LAYOUT");
  const KeyboardLayout* layout = name ? FindKeyboardLayout(name) : nullptr;
  return layout ? layout : FindKeyboardLayout("US");
}

bool IsLetter(char16_t c, LayoutKind kind) {
  if (c >= u'a' && c <= u'z') return true;
  return kind == LayoutKind::kUnicode && c >= 0xe0 && c <= 0xfe && c != 0xf7;
}

// The control character of a key typed with Control, or 0.
char16_t ControlCharacter(const std::u16string& text) {
  if (text.size() != 1) return 0;
  const char16_t c = text[0];
  if ((c >= u'a' && c <= u'z') || (c >= u'@' && c <= u'_')) return c & 0x1f;
  return 0;
}

}  // namespace

KeyboardLayout::KeyboardLayout(std::string name, int id, LayoutKind kind, const std::vector<Row>& rows,
                               const std::vector<DeadRow>& deadRows)
    : name_(std::move(name)), id_(id), kind_(kind) {
  for (const Row& row : rows)
    for (int column = 0; column < 4; column++)
      if (row.text[column]) keys_[row.code & 127][column].text = row.text[column];
  for (const DeadRow& dead : deadRows) {
    KeyOutput& out = keys_[dead.code & 127][dead.column & 3];
    out.text.clear();
    out.deadKey = static_cast<int>(deadKeys_.size());
    deadKeys_.push_back(dead.key);
  }
}

KeyOutput KeyboardLayout::Output(unsigned keyCode, uint32_t modifiers) const {
  if (keyCode > 127) return {};
  const int column = (modifiers & kLayoutShift ? 1 : 0) + (modifiers & kLayoutOption ? 2 : 0);
  const std::array<KeyOutput, 4>& key = keys_[keyCode];
  if (modifiers & kLayoutControl) {
    if (const char16_t c = ControlCharacter(key[column & 2].text)) return {std::u16string(1, c)};
  } else if ((modifiers & kLayoutCapsLock) && !(modifiers & kLayoutShift)) {
    const KeyOutput& plain = key[column];
    if (plain.text.size() == 1 && IsLetter(plain.text[0], kind_) && key[column + 1].deadKey < 0)
      return key[column + 1];
  }
  return key[column];
}

std::u16string KeyboardLayout::Compose(uint32_t deadKeyState, const std::u16string& typed) const {
  const DeadKey& dead = deadKeys_[deadKeyState - 1];
  if (typed == u" ") return dead.alone;
  if (typed.size() == 1)
    for (size_t i = 0; i + 1 < dead.compose.size(); i += 2)
      if (dead.compose[i] == typed[0]) return dead.compose.substr(i + 1, 1);
  return dead.alone + typed;
}

bool KeyboardLayout::Translate(unsigned keyCode, uint32_t modifiers, uint32_t, bool suppressDeadKeys,
                               uint32_t* deadKeyState, std::u16string* text) const {
  text->clear();
  if (kind_ != LayoutKind::kUnicode || keyCode > 127) return false;
  const KeyOutput out = Output(keyCode, modifiers);
  const bool dead = out.deadKey >= 0;
  const std::u16string typed = dead ? deadKeys_[out.deadKey].alone : out.text;
  if (*deadKeyState > deadKeys_.size()) *deadKeyState = 0;
  if (*deadKeyState) {
    *text = Compose(*deadKeyState, typed);
    *deadKeyState = 0;
  } else if (dead && !suppressDeadKeys) {
    *deadKeyState = static_cast<uint32_t>(out.deadKey) + 1;
  } else {
    *text = typed;
  }
  return true;
}

uint32_t KeyboardLayout::TranslateLegacy(uint32_t keyAndModifiers, uint32_t* state) const {
  if (kind_ != LayoutKind::kLegacy) return 0;
  if (*state > deadKeys_.size()) *state = 0;
  const auto byte = [](const std::u16string& s) -> uint32_t { return s.empty() ? 0 : s[0] & 0xff; };
  if (keyAndModifiers & 0x80) {  // a release types only a pending dead key
    const uint32_t pending = *state ? byte(deadKeys_[*state - 1].alone) : 0;
    *state = 0;
    return pending;
  }
  const KeyOutput out = Output(keyAndModifiers & 0x7f, (keyAndModifiers >> 8) & 0xff);
  const bool dead = out.deadKey >= 0;
  const std::u16string typed = dead ? deadKeys_[out.deadKey].alone : out.text;
  if (*state) {
    const std::u16string composed = Compose(*state, typed);
    *state = 0;
    return composed.size() == 2 ? byte(composed.substr(0, 1)) << 16 | byte(composed.substr(1)) : byte(composed);
  }
  if (dead) {
    *state = static_cast<uint32_t>(out.deadKey) + 1;
    return 0;
  }
  return byte(typed);
}

std::vector<std::string> KeyboardLayoutNames() {
  std::vector<std::string> names;
  for (const auto& layout : Layouts()) names.push_back(layout->name());
  return names;
}

const KeyboardLayout* FindKeyboardLayout(const std::string& name) {
  for (const auto& layout : Layouts())
    if (layout->name() == name) return layout.get();
  return nullptr;
}

const KeyboardLayout* CurrentKeyboardLayout() {
  std::lock_guard lock(selectionMutex);
  if (!selected) selected = LayoutFromEnvironment();
  return selected;
}

bool SelectKeyboardLayout(const std::string& name) {
  const KeyboardLayout* layout = FindKeyboardLayout(name);
  if (!layout) return false;
  std::lock_guard lock(selectionMutex);
  selected = layout;
  seed++;
  return true;
}

uint32_t KeyboardLayoutSeed() { return seed; }

uint32_t KeyboardType() { return keyboardType; }

void SetKeyboardType(uint32_t type) { keyboardType = type; }

void ResetKeyboardLayoutsForTest() {
  std::lock_guard lock(selectionMutex);
  selected = LayoutFromEnvironment();
  seed = 0;
  keyboardType = kDefaultKeyboardType;
}

}  // namespace vmac
