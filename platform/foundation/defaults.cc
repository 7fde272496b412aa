#include "platform/foundation/defaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"

namespace platform {
namespace {

// Creates every missing folder of the path (private to the user: the
// preferences may hold what others need not read). Answers the errno of a
// failure, or 0.
int makeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string prefix = folder.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return err == EEXIST ? ENOTDIR : err;
  }
  return 0;
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string standardDomain() {
  std::string id = Bundle::main()->bundleIdentifier();
  if (!id.empty()) return id;
  return program_invocation_short_name;
}

}  // namespace

std::string UserDefaults::preferencesPath(std::string_view domain) {
  std::string name(domain);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  std::string home = process::homeDirectory();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return format("%@/Library/Preferences/%@.plist", home, name);
}

namespace {
std::atomic<UserDefaults*> standardMade{nullptr};
}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
  // Never destroyed: the X server thread may still read settings while the
  // process exits.
  static UserDefaults* shared = [] {
    std::string domain = standardDomain();
    auto* made = new UserDefaults(domain, preferencesPath(domain));
    made->savesSoon_ = true;
    standardMade.store(made);
    return made;
  }();
  return *shared;
}

void UserDefaults::synchronizeStandardUserDefaults() {
  if (UserDefaults* standard = standardMade.load()) standard->synchronize();
}

void UserDefaults::queueSave() {
  if (!savesSoon_ || saveQueued_.exchange(true)) return;
  // The delay runs on the main loop, so that a burst of changes costs one
  // write; from another thread it is handed there first.
  auto later = [this] {
    RunLoop::main().performAfterDelay(
        this, "synchronize",
        [this] {
          saveQueued_.store(false);
          synchronize();
        },
        kSaveDelay);
  };
  if (RunLoop::isMainThread())
    later();
  else
    RunLoop::main().perform(later);
}

UserDefaults::UserDefaults(std::string domain, std::string path) : domain_(std::move(domain)), path_(std::move(path)) {}

std::string UserDefaults::load() const {
  PlistReadResult r = readPropertyListFile(path_);
  if (r.status == PlistStatus::Missing) return {};
  if (!r.ok()) return format("Ignoring the preferences of %@ in %@: %@", domain_, path_, r.error);
  if (!r.value.asDictionary()) return format("Ignoring the preferences of %@ in %@: not a dictionary", domain_, path_);
  std::lock_guard lock(mutex_);
  persistent_ = *r.value.asDictionary();
  return {};
}

void UserDefaults::ensureLoaded() const {
  std::string failure;
  std::call_once(loaded_, [&] { failure = load(); });
  if (!failure.empty()) log("%@", failure);
}

void UserDefaults::registerDefaults(const Dictionary& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) registered_.set(key, value);
}

Value UserDefaults::objectForKey(std::string_view key) const {
  ensureLoaded();
  std::lock_guard lock(mutex_);
  if (const Value* v = persistent_.find(key)) return *v;
  return registered_.get(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.asString() || v.isNumber()) return v.stringValue();
  return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }

double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (const Array* a = v.asArray()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (const Dictionary* d = v.asDictionary()) return *d;
  return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (const Data* d = v.asData()) return *d;
  return std::nullopt;
}

bool UserDefaults::setObject(std::string_view key, Value value) {
  if (!value.isNull() && !isPropertyList(value)) return false;
  ensureLoaded();
  bool changed = true;
  {
    std::lock_guard lock(mutex_);
    if (value.isNull()) {
      changed = persistent_.erase(key);
      if (changed) ++changes_;
    } else {
      persistent_.set(key, std::move(value));
      ++changes_;
    }
  }
  if (changed) queueSave();
  return true;
}

bool UserDefaults::synchronize() {
  ensureLoaded();
  std::string failure;
  {
    // Snapshots are taken and written in one order, so the file never goes
    // back to an older state than one already written.
    std::lock_guard writing(writeMutex_);
    Value snapshot;
    std::uint64_t count = 0;
    {
      std::lock_guard lock(mutex_);
      if (changes_ == written_) return true;
      snapshot = Value(persistent_);
      count = changes_;
    }
    if (int err = makeFolders(folderOf(path_)); err != 0) {
      failure = format("Cannot save the preferences of %@: cannot make the folder of %@: %s", domain_, path_,
                       std::strerror(err));
    } else if (std::string why; !writePropertyListFile(path_, snapshot, &why)) {
      failure = format("Cannot save the preferences of %@: %@", domain_, why);
    } else {
      std::lock_guard lock(mutex_);
      written_ = count;
    }
  }
  if (failure.empty()) return true;
  log("%@", failure);
  return false;
}

Dictionary UserDefaults::persistentDomain() const {
  ensureLoaded();
  std::lock_guard lock(mutex_);
  return persistent_;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  ensureLoaded();
  std::lock_guard lock(mutex_);
  Dictionary all = registered_;
  for (const auto& [key, value] : persistent_) all.set(key, value);
  return all;
}

}  // namespace platform
