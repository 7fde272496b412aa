// The security policy file and the property rules read from it.
#include "extensions/protocol/secpolicy.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dix/atom.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/properties/property.h"
#include "windows/tree/window.h"

const char* SecurityPolicyFile = nullptr;
bool SecPolFileInited = false;

PropertyAccessRule* PropertyAccessList = nullptr;
Atom SecurityMaxPropertyName = 0;

namespace {

char** SecurityPolicyStrings = nullptr;
int nSecurityPolicyStrings = 0;

// The built-in path, once it is moved beside the running program.
char SecPolFileBuf[1024];

// The file is read in chunks of at most this many bytes less one: a longer
// line becomes several lines.
constexpr int kPolicyLineBuffer = 200;

constexpr UsageLine kUsage[] = {
    {380, "-sp file", "security policy file"},
};
const OptionGroupRegistrar registrar({.name = "SECURITY", .rank = 70, .parse = XSecurityOptions, .usage = kUsage});

// ---- Reading a line ---------------------------------------------------------------

// The unread part of one line; nothing past `end` is ever looked at.
struct Cursor {
  char* p;
  char* end;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void SkipBlanks(Cursor& c) {
  while (c.p < c.end && IsBlank(*c.p)) c.p++;
}

// The next string, NUL-terminated in place (the byte that ends it is
// overwritten; the buffer always has room for one byte past the line).
// Null when a quoted string has no closing quote.
char* ParseString(Cursor& c) {
  SkipBlanks(c);
  if (c.p < c.end && (*c.p == '"' || *c.p == '\'')) {
    const char quote = *c.p;
    char* start = c.p + 1;
    char* close = static_cast<char*>(std::memchr(start, quote, static_cast<size_t>(c.end - start)));
    if (!close) return nullptr;
    *close = '\0';
    c.p = close + 1;
    return start;
  }
  char* start = c.p;
  while (c.p < c.end && !IsBlank(*c.p)) c.p++;
  if (c.p < c.end) {
    *c.p = '\0';  // the blank that ends the string is consumed
    c.p++;
  } else {
    *c.p = '\0';  // one past the line: the buffer's spare byte
  }
  return start;
}

enum Keyword : int { KeywordNone = -1, KeywordComment, KeywordProperty, KeywordSitePolicy, KeywordRoot, KeywordAny };

// The keyword the text begins with, as a prefix; the cursor moves past it.
// Without one the cursor stays at the first non-blank character.
Keyword ParseKeyword(Cursor& c) {
  static constexpr const char* kKeywords[] = {"#", "property", "sitepolicy", "root", "any"};
  SkipBlanks(c);
  for (int k = 0; k < 5; k++) {
    const size_t n = std::strlen(kKeywords[k]);
    if (static_cast<size_t>(c.end - c.p) >= n && std::memcmp(c.p, kKeywords[k], n) == 0) {
      c.p += n;
      return static_cast<Keyword>(k);
    }
  }
  return KeywordNone;
}

// ---- Entries -------------------------------------------------------------------

void InsertRule(PropertyAccessRule* rule) {
  PropertyAccessRule** link = &PropertyAccessList;
  while (*link && (*link)->name <= rule->name) link = &(*link)->next;
  rule->next = *link;
  *link = rule;
}

bool ParsePropertyLine(Cursor& c) {
  char* name = ParseString(c);
  if (!name || !*name) return false;

  uint8_t restriction;
  char* mustHave = nullptr;
  char* value = nullptr;
  Cursor target = c;
  const Keyword keyword = ParseKeyword(target);
  if (keyword == KeywordRoot || keyword == KeywordAny) {
    restriction = keyword == KeywordRoot ? SecurityRootWindow : SecurityAnyWindow;
    c = target;
  } else {
    restriction = SecurityWindowWithProperty;
    mustHave = ParseString(c);
    if (!mustHave || !*mustHave) return false;
    SkipBlanks(c);
    if (c.p < c.end && *c.p == '=') {
      c.p++;
      value = ParseString(c);
      if (!value) return false;
    }
  }

  uint8_t action = SecurityErrorAction;
  uint8_t read = SecurityErrorAction, write = SecurityErrorAction, destroy = SecurityErrorAction;
  for (; c.p < c.end; c.p++) {
    switch (*c.p) {
      case 'a': action = SecurityAllowAction; break;
      case 'i': action = SecurityIgnoreAction; break;
      case 'e': action = SecurityErrorAction; break;
      case 'r': read = action; break;
      case 'w': write = action; break;
      case 'd': destroy = action; break;
      default:
        if (!IsBlank(*c.p)) return false;
    }
  }

  const Atom nameAtom = MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true);
  if (nameAtom == None) return false;
  Atom mustHaveAtom = None;
  if (mustHave) {
    mustHaveAtom = MakeAtom(mustHave, static_cast<unsigned>(std::strlen(mustHave)), true);
    if (mustHaveAtom == None) return false;
  }
  const size_t valueBytes = value ? std::strlen(value) + 1 : 0;
  auto* rule = static_cast<PropertyAccessRule*>(Xalloc(static_cast<long>(sizeof(PropertyAccessRule) + valueBytes)));
  if (!rule) return false;
  *rule = PropertyAccessRule{};
  rule->name = nameAtom;
  rule->mustHaveProperty = mustHaveAtom;
  if (value) {
    rule->mustHaveValue = reinterpret_cast<char*>(rule + 1);
    std::memcpy(rule->mustHaveValue, value, valueBytes);
  }
  rule->windowRestriction = restriction;
  rule->readAction = read;
  rule->writeAction = write;
  rule->destroyAction = destroy;
  if (nameAtom > SecurityMaxPropertyName) SecurityMaxPropertyName = nameAtom;
  InsertRule(rule);
  return true;
}

// A site policy is appended; when memory runs out the line is dropped, but
// it is not invalid.
bool ParseSitePolicyLine(Cursor& c) {
  char* policy = ParseString(c);
  if (!policy) return false;
  char* copy = Xstrdup(policy);
  if (!copy) return true;
  auto** grown = static_cast<char**>(
      Xrealloc(SecurityPolicyStrings, static_cast<long>(nSecurityPolicyStrings + 1) * static_cast<long>(sizeof(char*))));
  if (!grown) {
    Xfree(copy);
    return true;
  }
  SecurityPolicyStrings = grown;
  SecurityPolicyStrings[nSecurityPolicyStrings++] = copy;
  return true;
}

bool ParseLine(Cursor c) {
  const Keyword keyword = ParseKeyword(c);
  switch (keyword) {
    case KeywordComment:
      return true;
    case KeywordProperty:
      return ParsePropertyLine(c);
    case KeywordSitePolicy:
      return ParseSitePolicyLine(c);
    case KeywordRoot:
    case KeywordAny:
      // Nothing but the keyword: only a last line without its newline.
      return c.p == c.end;
    case KeywordNone:
      return c.p == c.end;
  }
  return false;
}

// Reads the next chunk of the file: up to kPolicyLineBuffer - 1 bytes,
// ending after a newline. Returns the number of bytes read, 0 at the end.
int ReadChunk(std::FILE* file, char* buffer) {
  int n = 0;
  while (n < kPolicyLineBuffer - 1) {
    const int ch = std::getc(file);
    if (ch == EOF) break;
    buffer[n++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  buffer[n] = '\0';
  return n;
}

bool SitePropertyMatches(WindowPtr window, const PropertyAccessRule& rule) {
  PropertyPtr prop = FindWindowProperty(window, rule.mustHaveProperty);
  if (!prop) return false;
  if (!rule.mustHaveValue) return true;
  if (prop->type != XA_STRING || prop->format != 8 || !prop->data) return false;
  // The data as strings, split at each NUL; the last need not end with one.
  const char* p = static_cast<const char*>(prop->data);
  const char* end = p + prop->size;
  char chunk[kPolicyLineBuffer * 4];
  while (p < end) {
    const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    const char* stop = nul ? nul : end;
    const size_t length = static_cast<size_t>(stop - p);
    bool match;
    if (nul) {
      match = SecurityMatchString(rule.mustHaveValue, p);
    } else if (length < sizeof chunk) {
      std::memcpy(chunk, p, length);
      chunk[length] = '\0';
      match = SecurityMatchString(rule.mustHaveValue, chunk);
    } else {
      char* copy = static_cast<char*>(Xalloc(static_cast<long>(length + 1)));
      if (!copy) return false;
      std::memcpy(copy, p, length);
      copy[length] = '\0';
      match = SecurityMatchString(rule.mustHaveValue, copy);
      Xfree(copy);
    }
    if (match) return true;
    p = stop + 1;
  }
  return false;
}

bool RuleApplies(WindowPtr window, const PropertyAccessRule& rule) {
  switch (rule.windowRestriction) {
    case SecurityAnyWindow:
      return true;
    case SecurityRootWindow:
      return !window->parent;
    case SecurityWindowWithProperty:
      return SitePropertyMatches(window, rule);
  }
  return false;
}

}  // namespace

int XSecurityOptions(int argc, char* argv[], int i) {
  if (std::strcmp(argv[i], "-sp") != 0) return i;
  if (i + 1 < argc) {
    SecurityPolicyFile = argv[i + 1];
    SecPolFileInited = true;
    return i + 2;
  }
  return i + 1;
}

bool SecurityMatchString(const char* pattern, const char* text) {
  while (*pattern && *text) {
    if (*pattern == '*') {
      const char* rest = pattern + 1;
      // The shortest run first.
      for (const char* t = text;; t++) {
        if (SecurityMatchString(rest, t)) return true;
        if (!*t) return false;
      }
    }
    if (*pattern != *text) return false;
    pattern++;
    text++;
  }
  return (!*pattern && !*text) || (!*text && pattern[0] == '*' && pattern[1] == '\0');
}

void SecurityReadPolicyFile(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) {
    ErrorF("error opening security policy file %s\n", path);
    return;
  }
  // One spare byte past the longest chunk, for the strings' terminators.
  char buffer[kPolicyLineBuffer + 1];
  int lineNumber = 0;
  int n;
  while ((n = ReadChunk(file, buffer)) > 0) {
    lineNumber++;
    Cursor c{buffer, buffer + n};
    if (lineNumber == 1) {
      const char* version = ParseString(c);
      if (!version || std::strcmp(version, "version-1") != 0) {
        ErrorF("%s: invalid security policy file version, ignoring file\n", path);
        break;
      }
      continue;
    }
    if (!ParseLine(c)) ErrorF("Line %d of %s invalid, ignoring\n", lineNumber, path);
  }
  std::fclose(file);
}

void SecurityLoadPropertyAccessList() {
  if (!SecPolFileInited) {
    // The built-in file lies beside the server's program.
    SecPolFileInited = true;
    char exe[sizeof SecPolFileBuf];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      if (char* slash = std::strrchr(exe, '/')) {
        *slash = '\0';
        const int made = std::snprintf(SecPolFileBuf, sizeof SecPolFileBuf, "%s/%s", exe, SecurityPolicyFileName);
        if (made > 0 && static_cast<size_t>(made) < sizeof SecPolFileBuf) SecurityPolicyFile = SecPolFileBuf;
      }
    }
  }
  if (!SecurityPolicyFile) {
    ErrorF("error opening security policy file %s\n", SecurityPolicyFileName);
    return;
  }
  SecurityReadPolicyFile(SecurityPolicyFile);
}

void SecurityFreePropertyAccessList() {
  while (PropertyAccessRule* rule = PropertyAccessList) {
    PropertyAccessList = rule->next;
    Xfree(rule);
  }
  SecurityMaxPropertyName = 0;
}

void SecurityFreeSitePolicyStrings() {
  for (int i = 0; i < nSecurityPolicyStrings; i++) Xfree(SecurityPolicyStrings[i]);
  Xfree(SecurityPolicyStrings);
  SecurityPolicyStrings = nullptr;
  nSecurityPolicyStrings = 0;
}

char** SecurityGetSitePolicyStrings(int* count) {
  *count = nSecurityPolicyStrings;
  return SecurityPolicyStrings;
}

int SecurityCheckPropertyAccess(ClientPtr client, WindowPtr window, Atom property, Mask access) {
  if (client->trustLevel == XSecurityClientTrusted) return SecurityAllowOperation;
  const int ownerIndex = CLIENT_ID(window->drawable.id);
  ClientPtr owner = ownerIndex < MAXCLIENTS ? clients[ownerIndex] : nullptr;
  if (owner && owner->trustLevel != XSecurityClientTrusted) return SecurityAllowOperation;

  int action = SecurityErrorAction;
  if (property <= SecurityMaxPropertyName) {
    for (const PropertyAccessRule* rule = PropertyAccessList; rule && rule->name <= property; rule = rule->next) {
      if (rule->name != property || !RuleApplies(window, *rule)) continue;
      action = SecurityAllowAction;
      if ((access & SecurityReadAccess) && rule->readAction > action) action = rule->readAction;
      if ((access & SecurityWriteAccess) && rule->writeAction > action) action = rule->writeAction;
      if ((access & SecurityDestroyAccess) && rule->destroyAction > action) action = rule->destroyAction;
      break;
    }
  }
  if (action != SecurityAllowAction) {
    const char* name = NameForAtom(property);
    SecurityAudit("client %d attempted request %d with window 0x%x property %s (atom 0x%x) of client %d, %s\n",
                  client->index, client->requestBuffer ? client->requestBuffer[0] : 0,
                  static_cast<unsigned>(window->drawable.id), name ? name : "unknown", static_cast<unsigned>(property),
                  ownerIndex, action == SecurityIgnoreAction ? "ignored" : "error");
  }
  return action;
}
