// User defaults: the application's settings, looked up through two domains.
//
// - The registration domain holds the values the program registers at start
//   (registerDefaults). It is never stored; a later registration replaces
//   the earlier value of a key, key by key.
// - The persistent domain holds what the user (or the program on the user's
//   behalf) set. It lives in an XML property list, by default
//   $HOME/Library/Preferences/<domain>.plist, is read on first use and
//   written by synchronize() when it changed.
//
// The standard defaults also reach the file on their own, as a person
// expects of settings: kSaveDelay seconds after a change (one write, on the
// main run loop, for the changes that come meanwhile) and when the
// application quits (synchronizeStandardUserDefaults).
//
// A key's value is the persistent one when there is one, else the
// registered one, else null. The stored kind is kept: a bool set stays a
// bool in the file, the string "NO" stays a string, so a caller can tell a
// number whose value is NO from a string that reads NO.
//
// A file that cannot be read or parsed is taken as empty (and logged); it
// is not written over until something is changed, so a hand-edited file with
// a typo survives a run that only reads it.
//
// Thread-safe: one object is shared by the main thread and the X server
// thread. Every call takes one mutex for a moment and never calls out
// (logging included) while holding it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

class UserDefaults {
 public:
  // The shared defaults of this program: its domain is the main bundle's
  // identifier (the executable's name when the bundle has none), stored in
  // preferencesPath(domain). Made on first use; lives until the process
  // ends.
  static UserDefaults& standardUserDefaults();
  // <home>/Library/Preferences/<domain>.plist, the home being HOME or else
  // the password database's (process::homeDirectory). "/" in the domain
  // becomes "_" so a domain can never name a file outside that folder.
  static std::string preferencesPath(std::string_view domain);
  // Writes the standard defaults' changes, when they were ever made.
  static void synchronizeStandardUserDefaults();
  static constexpr double kSaveDelay = 0.5;

  // Defaults of the domain stored at the path (for tests and tools).
  UserDefaults(std::string domain, std::string path);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& domain() const { return domain_; }
  const std::string& path() const { return path_; }

  // Merges the values into the registration domain key by key.
  void registerDefaults(const Dictionary& values);

  // The persistent value, else the registered one, else null.
  Value objectForKey(std::string_view key) const;
  // A string as it is, a number (bools too) as its decimal text, else none.
  std::optional<std::string> stringForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;             // Value::boolValue; false when absent
  std::int64_t integerForKey(std::string_view key) const;  // Value::integerValue; 0 when absent
  double doubleForKey(std::string_view key) const;         // Value::doubleValue; 0 when absent
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;

  // Sets the persistent value; a null value removes the key. A value that
  // cannot be stored in a property list (an object, a null inside an
  // array or dictionary, a text that is not UTF-8) is refused: nothing
  // changes and the answer is false.
  bool setObject(std::string_view key, Value value);
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  // After this the registered value (if any) applies again.
  void removeObjectForKey(std::string_view key) { setObject(key, Value()); }

  // Writes the persistent domain when it changed since it was read or last
  // written, creating the file's folders (0700) as needed. Answers whether
  // the file now holds the domain; a failure is logged.
  bool synchronize();

  // Copies of the domains: the persistent one alone, and both merged (the
  // persistent value winning).
  Dictionary persistentDomain() const;
  Dictionary dictionaryRepresentation() const;

 private:
  void ensureLoaded() const;
  // The standard defaults' write soon after a change, asked for once
  // until it runs.
  void queueSave();

  std::string load() const;  // answers what to log, if anything

  const std::string domain_, path_;
  mutable std::once_flag loaded_;
  mutable std::mutex mutex_;  // guards the two domains and the counters
  std::mutex writeMutex_;     // orders file writes: the newest snapshot lands last
  mutable Dictionary persistent_;
  Dictionary registered_;
  std::uint64_t changes_ = 0;  // persistent changes made so far
  std::uint64_t written_ = 0;  // the count that the file holds
  bool savesSoon_ = false;     // set for the standard defaults alone, before they are shared
  std::atomic<bool> saveQueued_{false};
};

}  // namespace platform
