#include "application/tools/quartz-wm/icccm.h"

namespace quartzwm {

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

std::string TitleForFrame(std::string_view in, size_t limit) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= in.size();
    for (size_t k = 1; valid && k < length; k++) valid = (static_cast<unsigned char>(in[i + k]) & 0xc0) == 0x80;
    if (!valid) {
      // A stray byte: shown as the replacement character.
      if (out.size() + 3 > limit) break;
      out += "\xef\xbf\xbd";
      i++;
      continue;
    }
    if (out.size() + length > limit) break;
    if (length == 1 && (c < 0x20 || c == 0x7f))
      out.push_back(' ');
    else
      out.append(in.substr(i, length));
    i += length;
  }
  return out;
}

WmHints ParseWmHints(const uint32_t* words, size_t count) {
  WmHints h;
  if (count == 0) return h;
  const uint32_t flags = words[0];
  if ((flags & 1) && count >= 2) h.input = words[1] != 0;
  if ((flags & 2) && count >= 3) h.startIconic = words[2] == 3;
  return h;
}

}  // namespace quartzwm
