#include "os/colour.h"

#include <cstdio>
#include <cstring>

#include "dix/dixutils.h"
#include "os/os.h"

namespace {
char defaultRgbPath[] = "/etc/X11/rgb";
}  // namespace

char* rgbPath = defaultRgbPath;

namespace {

constexpr int HASHSIZE = 511;
// The longest line of the file, its newline not counted. No name can be
// longer, which also bounds the names worth looking up.
constexpr size_t MaxLineLength = 1023;

// One colour; its lower-cased, terminated name follows the record in the
// same allocation.
struct dbEntry {
  dbEntry* next;
  uint16_t red, green, blue;
};

char* EntryName(dbEntry* entry) { return reinterpret_cast<char*>(entry + 1); }

dbEntry* hashTab[HASHSIZE];
bool was_here;  // the database has been loaded in this process

// Each byte counts as a signed 8-bit value, as the database's hash has
// always been computed; the arithmetic itself is unsigned.
uint32_t Hash(const unsigned char* name, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; i++) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(name[i])));
    uint32_t g = h;
    if (g & 0xF0000000u) h ^= g >> 24;
    h &= g;
  }
  return h % HASHSIZE;
}

// Finds the entry of `name` (case folded); with `create`, appends a new
// entry when there is none. Null when not found or out of memory.
dbEntry* lookup(const char* name, size_t length, bool create) {
  if (length > MaxLineLength) return nullptr;
  unsigned char lowered[MaxLineLength + 1];
  CopyISOLatin1Lowered(lowered, reinterpret_cast<const unsigned char*>(name), static_cast<int>(length));

  dbEntry** link = &hashTab[Hash(lowered, length)];
  for (dbEntry* entry; (entry = *link); link = &entry->next) {
    const char* entryName = EntryName(entry);
    if (std::strlen(entryName) == length && std::memcmp(entryName, lowered, length) == 0) return entry;
  }
  if (!create) return nullptr;

  auto* entry = static_cast<dbEntry*>(Xalloc(static_cast<long>(sizeof(dbEntry) + length + 1)));
  if (!entry) return nullptr;
  *entry = dbEntry{nullptr, 0, 0, 0};
  std::memcpy(EntryName(entry), lowered, length + 1);
  *link = entry;
  return entry;
}

enum class LineRead { Line, TooLong, End };

// Reads one line into `line` (at most MaxLineLength characters, terminated,
// newline dropped). A longer line is consumed to its end and reported as
// TooLong with its first MaxLineLength characters in `line`.
LineRead ReadLine(FILE* file, char (&line)[MaxLineLength + 1], size_t* length) {
  size_t n = 0;
  bool tooLong = false;
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    if (n < MaxLineLength)
      line[n++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  line[n] = '\0';
  if (c == EOF && n == 0 && !tooLong) return LineRead::End;
  // Text ends at a zero byte, whatever follows it on the line.
  *length = std::strlen(line);
  return tooLong ? LineRead::TooLong : LineRead::Line;
}

constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optionally signed decimal number after optional white space. Large
// values saturate: anything beyond a colour value is out of range anyway.
bool ScanNumber(const char*& p, const char* end, long* value) {
  while (p < end && IsSpace(*p)) p++;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end || !IsDigit(*p)) return false;
  long v = 0;
  for (; p < end && IsDigit(*p); p++)
    if (v < 1000000) v = v * 10 + (*p - '0');
  *value = negative ? -v : v;
  return true;
}

// A colour line: red, green and blue, then, after white space, the name to
// the end of the line (inner and trailing blanks belong to it).
struct ColourLine {
  long red, green, blue;
  const char* name;
  size_t nameLength;
};

bool ParseLine(const char* line, size_t length, ColourLine* out) {
  const char* p = line;
  const char* end = line + length;
  if (!ScanNumber(p, end, &out->red) || !ScanNumber(p, end, &out->green) || !ScanNumber(p, end, &out->blue))
    return false;
  while (p < end && IsSpace(*p)) p++;
  if (p == end) return false;
  out->name = p;
  out->nameLength = static_cast<size_t>(end - p);
  return true;
}

bool IsComment(const char* line, size_t length) { return length == 0 || line[0] == '!' || line[0] == '#'; }

bool InRange(long v) { return v >= 0 && v <= 255; }

void LoadColours(FILE* rgb, const char* path) {
  char line[MaxLineLength + 1];
  size_t length = 0;
  int lineno = 0;
  for (LineRead r; (r = ReadLine(rgb, line, &length)) != LineRead::End;) {
    lineno++;
    ColourLine colour;
    if (r == LineRead::Line && ParseLine(line, length, &colour)) {
      if (!InRange(colour.red) || !InRange(colour.green) || !InRange(colour.blue)) {
        ErrorF("Value out of range: %s:%d\n", path, lineno);
        continue;
      }
      if (dbEntry* entry = lookup(colour.name, colour.nameLength, true)) {
        entry->red = static_cast<uint16_t>(colour.red * 257);
        entry->green = static_cast<uint16_t>(colour.green * 257);
        entry->blue = static_cast<uint16_t>(colour.blue * 257);
      }
    } else if (!IsComment(line, length)) {
      ErrorF("Syntax Error: %s:%d\n", path, lineno);
    }
  }
}

}  // namespace

bool OsInitColors() {
  if (was_here) return true;

  size_t n = std::strlen(rgbPath);
  auto* path = static_cast<char*>(Xalloc(static_cast<long>(n + sizeof(".txt"))));
  if (!path) return false;
  std::memcpy(path, rgbPath, n);
  std::memcpy(path + n, ".txt", sizeof(".txt"));

  FILE* rgb = std::fopen(path, "r");
  if (!rgb) {
    ErrorF("Couldn't open RGB_DB '%s'\n", rgbPath);
    Xfree(path);
    return false;
  }
  LoadColours(rgb, path);
  std::fclose(rgb);
  Xfree(path);
  was_here = true;
  return true;
}

bool OsLookupColor(int /*screen*/, const char* name, unsigned length, uint16_t* red, uint16_t* green,
                   uint16_t* blue) {
  dbEntry* entry = lookup(name, length, false);
  if (!entry) return false;
  *red = entry->red;
  *green = entry->green;
  *blue = entry->blue;
  return true;
}

void ResetColorDatabaseForTesting() {
  for (dbEntry*& head : hashTab) {
    while (dbEntry* entry = head) {
      head = entry->next;
      Xfree(entry);
    }
  }
  was_here = false;
}
