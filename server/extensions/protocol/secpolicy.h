// The security policy file: site-policy strings that proxies' policies are
// compared with, and property rules that decide what an untrusted client
// may do with the properties of trusted clients' windows. Read once per
// generation when SECURITY starts; freed when it closes down.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/hooks.h"
#include "proto/misc.h"

// The policy file ("-sp file") and whether its path is settled (given with
// "-sp", or the built-in one moved beside the installed server).
extern const char* SecurityPolicyFile;
extern bool SecPolFileInited;

// "-sp file": returns the index after what it consumed, or i when argv[i]
// is not its option.
int XSecurityOptions(int argc, char* argv[], int i);

// What a rule does with one kind of access.
enum : uint8_t { SecurityAllowAction = 0, SecurityIgnoreAction = 1, SecurityErrorAction = 2 };
// Which windows a rule applies to.
enum : uint8_t { SecurityAnyWindow = 0, SecurityRootWindow = 1, SecurityWindowWithProperty = 2 };

// One "property" line of the policy file. The pattern, when there is one,
// is stored right behind the record.
struct PropertyAccessRule {
  Atom name;
  Atom mustHaveProperty;  // 0 when the rule names none
  char* mustHaveValue;    // null when no value is required
  uint8_t windowRestriction;
  uint8_t readAction;
  uint8_t writeAction;
  uint8_t destroyAction;
  PropertyAccessRule* next;
};

// The rules in ascending order of their atoms (rules of one atom in the
// order of the file), and the largest atom any of them names.
extern PropertyAccessRule* PropertyAccessList;
extern Atom SecurityMaxPropertyName;

// Reads the policy file at SecurityPolicyFile (moving the built-in path
// beside the running server first, once): adds its rules and site-policy
// strings, reporting every line it cannot use.
void SecurityLoadPropertyAccessList();
// Reads one policy file at the path.
void SecurityReadPolicyFile(const char* path);
// Frees every rule and site-policy string.
void SecurityFreePropertyAccessList();
void SecurityFreeSitePolicyStrings();

// Whether the text matches the pattern, in which "*" stands for any run
// of characters.
bool SecurityMatchString(const char* pattern, const char* text);

// The built-in location of the policy file when no "-sp" names one: the
// file beside the running server's program. The name it has there.
inline constexpr const char* SecurityPolicyFileName = "SecurityPolicy";
