// The server's command line: options become settings before the first
// server generation. The OS layer owns the parser and the usage text; every
// layer with settings of its own declares its options next to them and
// registers them here as a group.
#pragma once

#include <span>

// Parses argv[1] .. argv[argc - 1]. Each argument is offered to the groups
// in increasing rank; the first that takes it has it. Ends the server on a
// bad display name or an argument no group takes; exits with status 0 after
// "-help".
void ProcessCommandLine(int argc, char* argv[]);
// The usage text, through ErrorF.
void UseMsg();

// Settings that only the command line writes.
extern bool permitOldBugs;            // "bc": bug-compatibility mode
extern int monitorResolution;         // "-dpi": 0 = from the screen size
extern char* dev_tty_from_init;       // "ttyxx": started from init on that tty

// ---- Groups of options ---------------------------------------------------------
// A layer registers its group from the file that defines its settings, with
// a static registrar:
//
//   constexpr CommandLineOption kOptions[] = {
//       {"-br", NoValue, [](const char*) { blackRoot = true; }},
//       {"-fn", TakesValue, [](const char* v) { defaultTextFont = v; }},
//   };
//   constexpr UsageLine kUsage[] = {
//       {60, "-br", "create root window with black background"},
//       {180, "-fn string", "default font name"},
//   };
//   const OptionGroupRegistrar registrar({.name = "windows", .rank = 30, .options = kOptions, .usage = kUsage});
//
// The linker leaves out an object file of the server's archive that nothing
// refers to, and a registrar in it would be lost with it: keep the registrar
// in a file whose settings or functions other code uses.

// An option of a table: the whole argument must be its name. An option with
// a value takes the next argument; when there is none the usage text is
// printed and parsing goes on after the option.
enum OptionValue : bool { NoValue = false, TakesValue = true };
struct CommandLineOption {
  const char* name;
  OptionValue value;
  void (*apply)(const char* value);  // null value for an option without one
};

// One line of the usage text: the option as shown with its value ("-a #"),
// spaces up to column 23 (one when the option is longer), and what it does.
struct UsageLine {
  int place;
  const char* option;
  const char* text;
};
// A part of the usage text a group prints itself.
struct UsagePart {
  int place;
  void (*print)();
};

struct OptionGroup {
  const char* name;  // whose options: "windows", "XKB"
  // Groups are asked in increasing rank, so a word two groups know belongs
  // to the lower rank. The back end has rank 0: it sees every argument
  // first. Ranks are unique.
  int rank;
  // For options a table cannot say: the index after what it read, or i when
  // argv[i] is not its own. Asked before the table.
  int (*parse)(int argc, char* argv[], int i) = nullptr;
  std::span<const CommandLineOption> options = {};
  // After "use: X [:<display>] [option]", the lines and parts of every group
  // are printed in increasing place: the option lines from place 10 in
  // steps of 10, the parts from place 1000.
  std::span<const UsageLine> usage = {};
  UsagePart usagePart = {};
  // Called at the start of every parse, for settings each parse starts from.
  void (*begin)() = nullptr;
};

// Adds the group; the registrars call it during static initialisation.
void RegisterOptionGroup(const OptionGroup& group);
// The registered groups, in rank order.
std::span<const OptionGroup> OptionGroups();

struct OptionGroupRegistrar {
  explicit OptionGroupRegistrar(const OptionGroup& group) { RegisterOptionGroup(group); }
};

// The table's option at argv[i], applied: the index after the option and its
// value, or i when no option of the table has that name.
int ParseOptionTable(std::span<const CommandLineOption> table, int argc, char* argv[], int i);

// A count of minutes or seconds in milliseconds (factor: milliseconds a
// unit), clamped to the int range.
int ScaledOptionValue(const char* text, long long factor);
