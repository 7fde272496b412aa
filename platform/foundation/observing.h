// Key-value observing on runtime objects.
//
// An observer registers for a key of an object and is told each change of
// it: a value set (kind Setting), or objects inserted into, removed from or
// replaced in a to-many key at some indexes. A change is announced by the
// code that makes it, bracketed by willChange... and didChange... on the
// changing thread; setValueForKey through a class's property announces
// itself. Observers are told on the thread that made the change, after it
// (and, with the Prior option, before it too).
//
// Observers are not retained: remove each registration before the observer
// goes. Removing waits for deliveries to that registration running on
// other threads, so that once it returns the observer is not called again.
// An object that is destroyed takes its registrations with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

enum class KeyValueChange { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

namespace observing_options {
inline constexpr unsigned kNew = 1;      // the change carries the new value
inline constexpr unsigned kOld = 2;      // ... and the old one
inline constexpr unsigned kInitial = 4;  // one notification at once, when registering
inline constexpr unsigned kPrior = 8;    // one before each change too
}  // namespace observing_options

struct KeyValueChangeInfo {
  KeyValueChange kind = KeyValueChange::Setting;
  // Setting: the key's values; indexed kinds: an array of the objects at
  // the indexes (the inserted or replacing ones, the removed or replaced
  // ones). Null when not asked for.
  Value newValue;
  Value oldValue;
  std::vector<std::size_t> indexes;  // ascending; empty for Setting
  bool prior = false;                // told before the change
};

// What an observer is. The default answer to a change nobody handles is
// the platform's: an internal-inconsistency exception, so that a subclass
// passes on what it does not recognise (by its context) to its base.
class KeyValueObserver {
 public:
  virtual ~KeyValueObserver() = default;
  virtual void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                                  void* context);
};

void addObserver(Object& object, KeyValueObserver* observer, std::string_view key, unsigned options,
                 void* context);
// The registration of that observer, key and context; with a null context,
// every registration of the observer for the key.
void removeObserver(Object& object, KeyValueObserver* observer, std::string_view key, void* context = nullptr);
// Whether the object has any observer for the key.
bool hasObservers(const Object& object, std::string_view key);

// Dependent keys: on objects of the class (or a subclass) that are
// observed for the key, a change of any of the key paths ("a.b": the key b
// of the object that the key a holds) is announced as a change of the key
// too, before and after. The paths are followed while the key has
// observers, and again through an intermediate object that changes.
void setKeyPathsAffectingKey(const Class& cls, std::string_view key, std::vector<std::string> keyPaths);

// Announcing a change of a key's value.
void willChangeValueForKey(Object& object, std::string_view key);
void didChangeValueForKey(Object& object, std::string_view key);
// Announcing a change of a to-many key at indexes (ascending; for an
// insertion, the indexes the new objects will have).
void willChange(Object& object, KeyValueChange kind, std::vector<std::size_t> indexes, std::string_view key);
void didChange(Object& object, KeyValueChange kind, std::vector<std::size_t> indexes, std::string_view key);

namespace observing_detail {
// Whether anything is observed at all, and the hook of an observed
// object's end.
bool anyObserved();
void forgetObject(const Object* object);
}  // namespace observing_detail

}  // namespace platform
