#include "windows/fonts/fontsize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fontsize {
namespace {

// XLFD fields, by their place after the leading '-'.
enum Field { kPixelSize = 7, kPointSize = 8, kResolutionX = 9, kResolutionY = 10, kAverageWidth = 12, kRegistry = 13 };
constexpr size_t kXlfdParts = 15;  // the empty part before the first '-', then 14 fields

constexpr double kPointsPerInch = 72.27;

// Character sets of at most 256 glyphs (a set's registry, as it starts).
constexpr std::string_view kSingleByteSets[] = {"iso8859", "iso646.1991", "koi8", "microsoft", "adobe",
                                                "dec",     "ibm",         "viscii1.1", "tis620"};

bool SingleByteSet(std::string_view registry) {
  std::string lower(registry);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  for (std::string_view set : kSingleByteSets)
    if (lower.starts_with(set)) return true;
  return false;
}

// The magnitude a field gives: a whole number ("~" for minus) or the largest
// entry of a matrix "[a b c d]". Nothing (false) for a wildcard or text; a
// number too long to hold, or not finite, is infinite.
bool Magnitude(std::string_view field, double* out) {
  if (field.empty()) return false;
  if (field.front() == '[') {
    if (field.back() != ']') return false;
    std::string text(field.substr(1, field.size() - 2));
    std::replace(text.begin(), text.end(), '~', '-');
    const char* at = text.c_str();
    double largest = 0;
    bool any = false;
    for (;;) {
      while (*at == ' ') at++;
      if (!*at) break;
      char* end = nullptr;
      const double v = std::strtod(at, &end);
      if (end == at) return false;  // not a matrix the library reads
      largest = std::max(largest, std::isfinite(v) ? std::fabs(v) : HUGE_VAL);
      any = true;
      at = end;
    }
    if (!any) return false;
    *out = largest;
    return true;
  }
  size_t i = field.front() == '~' || field.front() == '+' ? 1 : 0;
  if (i == field.size()) return false;
  double v = 0;
  for (; i < field.size(); i++) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  *out = v;
  return true;
}

std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); i++)
    if (i == name.size() || name[i] == '-') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}  // namespace

bool Allowed(const char* name, int length, double dpi) {
  if (length <= 0 || name[0] != '-') return true;
  const std::vector<std::string_view> parts = Parts(std::string_view(name, static_cast<size_t>(length)));
  double size = 0;
  if (parts.size() != kXlfdParts) {
    // Fields a wildcard may have run together: any number may be a pixel size.
    for (std::string_view part : parts) {
      double v = 0;
      if (Magnitude(part, &v)) size = std::max(size, v);
    }
    return size <= kMaxPixelsManyGlyphs;
  }
  double v = 0;
  if (Magnitude(parts[kPixelSize], &v)) size = v;
  // A point size (tenths of a point, or points in a matrix) at the name's
  // larger resolution, or the given one.
  double resolution = 0, r = 0;
  for (Field f : {kResolutionX, kResolutionY})
    if (Magnitude(parts[f], &r) && parts[f].front() != '[') resolution = std::max(resolution, r);
  if (resolution == 0) resolution = dpi;
  if (Magnitude(parts[kPointSize], &v)) {
    const double points = parts[kPointSize].front() == '[' ? v : v / 10;
    size = std::max(size, points * resolution / kPointsPerInch);
  }
  if (Magnitude(parts[kAverageWidth], &v)) size = std::max(size, v / 10);  // tenths of a pixel
  return size <= (SingleByteSet(parts[kRegistry]) ? kMaxPixels : kMaxPixelsManyGlyphs);
}

}  // namespace fontsize
