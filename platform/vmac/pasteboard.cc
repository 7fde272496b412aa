#include "platform/vmac/pasteboard.h"

#include <map>
#include <mutex>

namespace vmac {

namespace {

struct Pasteboard {
  int changeCount = 0;
  std::vector<std::string> types;
  std::map<std::string, std::string> data;
};

std::mutex pasteboardMutex;
Pasteboard pasteboard;

// Held while observers are called, apart from the pasteboard's own lock.
std::mutex observersMutex;
std::map<int, PasteboardObserver> observers;
int lastObserver = 0;

bool Declared(const std::string& type) {
  for (const std::string& t : pasteboard.types)
    if (t == type) return true;
  return false;
}

// The code point of the UTF-8 sequence at text[i], moving i past it; a
// malformed sequence gives U+FFFD and moves on one byte.
char32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    i++;
    return lead;
  }
  const int extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
  if (extra == 0 || i + extra >= text.size()) {
    i++;
    return 0xfffd;
  }
  char32_t c = lead & (0x3f >> extra);
  for (int k = 1; k <= extra; k++) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      i++;
      return 0xfffd;
    }
    c = c << 6 | (byte(i + k) & 0x3f);
  }
  i += extra + 1;
  return c;
}

}  // namespace

int DeclarePasteboardTypes(const std::vector<std::string>& types) {
  int count;
  {
    std::lock_guard lock(pasteboardMutex);
    pasteboard.types = types;
    pasteboard.data.clear();
    count = ++pasteboard.changeCount;
  }
  std::lock_guard lock(observersMutex);
  for (auto& [id, observer] : observers) observer(count);
  return count;
}

std::vector<std::string> PasteboardTypes() {
  std::lock_guard lock(pasteboardMutex);
  return pasteboard.types;
}

int AddPasteboardObserver(PasteboardObserver observer) {
  std::lock_guard lock(observersMutex);
  observers[++lastObserver] = std::move(observer);
  return lastObserver;
}

void RemovePasteboardObserver(int id) {
  std::lock_guard lock(observersMutex);
  observers.erase(id);
}

bool SetPasteboardString(const std::string& utf8, const std::string& type) {
  std::lock_guard lock(pasteboardMutex);
  if (!Declared(type)) return false;
  pasteboard.data[type] = utf8;
  return true;
}

std::optional<std::string> PasteboardString(const std::string& type) {
  std::lock_guard lock(pasteboardMutex);
  auto it = pasteboard.data.find(type);
  if (it == pasteboard.data.end()) return std::nullopt;
  return it->second;
}

int PasteboardChangeCount() {
  std::lock_guard lock(pasteboardMutex);
  return pasteboard.changeCount;
}

std::string StringFromCString(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

std::string LossyCString(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    out += c < 0x100 ? static_cast<char>(c) : '?';
  }
  return out;
}

void ResetPasteboardForTest() {
  std::lock_guard lock(pasteboardMutex);
  pasteboard = {};
}

}  // namespace vmac
