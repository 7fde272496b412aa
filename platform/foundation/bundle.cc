#include "platform/foundation/bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace platform {
namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string_view lastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string runningExecutable() {
  std::array<char, PATH_MAX + 1> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// Where the executable of a bundle that is not the running one lies.
std::string declaredExecutable(const Dictionary& info, const std::string& contents, bool flat) {
  const std::string* name = info.get("CFBundleExecutable").asString();
  if (!name || name->empty() || name->find('/') != std::string::npos) return {};
  std::string path = flat ? contents + "/" + *name : contents + "/MacOS/" + *name;
  return exists(path) ? path : std::string();
}

// The localisation folders looked in after the resource folder, in order.
constexpr std::array<const char*, 3> kLocalizations = {"English.lproj", "en.lproj", "Base.lproj"};

std::string joined(const std::string& folder, const std::string& subfolder, const std::string& file) {
  std::string path = folder;
  if (!subfolder.empty()) path += "/" + subfolder;
  return path + "/" + file;
}

}  // namespace

const Class& Bundle::staticClass() {
  using PathOf = std::string (Bundle::*)(const std::string&, const std::string&) const;
  // Paths the runtime sees are null when there is none, as callers test.
  auto orNull = [](std::string s) { return s.empty() ? Value() : Value(std::move(s)); };
  static const Class& c =
      ClassBuilder<Bundle>("Bundle")
          .property("bundlePath", &Bundle::bundlePath)
          .property("executablePath", &Bundle::executablePath)
          .property("resourcePath", &Bundle::resourcePath)
          .property("sharedSupportPath", &Bundle::sharedSupportPath)
          .property("builtInPlugInsPath", &Bundle::builtInPlugInsPath)
          .property("bundleIdentifier", &Bundle::bundleIdentifier)
          .property("infoDictionary", &Bundle::infoDictionary)
          .method("objectForInfoDictionaryKey:",
                  [](Object& self, std::span<const Value> args) {
                    return static_cast<Bundle&>(self).objectForInfoDictionaryKey(args[0].stringValue());
                  })
          .method("pathForResource:ofType:",
                  [orNull](Object& self, std::span<const Value> args) {
                    PathOf f = &Bundle::pathForResource;
                    return orNull((static_cast<Bundle&>(self).*f)(args[0].stringValue(), args[1].stringValue()));
                  })
          .method("pathForResource:ofType:inDirectory:",
                  [orNull](Object& self, std::span<const Value> args) {
                    return orNull(static_cast<Bundle&>(self).pathForResource(
                        args[0].stringValue(), args[1].stringValue(), args[2].stringValue()));
                  })
          .method("localizedStringForKey:value:table:",
                  [](Object& self, std::span<const Value> args) {
                    return Value(static_cast<Bundle&>(self).localizedString(
                        args[0].stringValue(), args[1].stringValue(), args[2].stringValue()));
                  })
          .build();
  return c;
}

std::string Bundle::bundlePathForExecutable(const std::string& executable) {
  std::string folder = parentOf(executable);
  std::string contents = parentOf(folder);
  if (lastComponent(folder) == "MacOS" && lastComponent(contents) == "Contents") return parentOf(contents);
  return folder;
}

Ref<Bundle> Bundle::main() {
  // Never destroyed: other threads may still ask for texts while the
  // process exits.
  static Bundle* const bundle = [] {
    std::string exe = runningExecutable();
    return makeRef<Bundle>(bundlePathForExecutable(exe), exe).leak();
  }();
  return Ref<Bundle>(bundle);
}

Ref<Bundle> Bundle::withPath(const std::string& path) {
  if (path.empty() || !isFolder(path)) return nullptr;
  return makeRef<Bundle>(withoutTrailingSlashes(path), std::string());
}

Bundle::Bundle(std::string path, std::string executable) : path_(std::move(path)) {
  bool flat = !isFolder(path_ + "/Contents");
  contents_ = flat ? path_ : path_ + "/Contents";
  resources_ = flat ? path_ : contents_ + "/Resources";
  PlistReadResult info = readPropertyListFile(contents_ + "/Info.plist");
  if (info.ok() && info.value.asDictionary()) {
    info_ = *info.value.asDictionary();
  } else if (info.status != PlistStatus::Missing) {
    log("Bundle %@: ignoring its information dictionary: %@", path_, info.ok() ? "not a dictionary" : info.error);
  }
  executable_ = executable.empty() ? declaredExecutable(info_, contents_, flat) : std::move(executable);
}

std::string Bundle::bundleIdentifier() const {
  const std::string* id = info_.get("CFBundleIdentifier").asString();
  return id ? *id : std::string();
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type) const {
  return pathForResource(name, type, std::string());
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type,
                                    const std::string& subfolder) const {
  if (name.empty()) return {};
  std::string file = name;
  if (!type.empty()) file += type.front() == '.' ? type : "." + type;
  std::string path = joined(resources_, subfolder, file);
  if (exists(path)) return path;
  for (const char* localization : kLocalizations) {
    path = joined(resources_ + "/" + localization, subfolder, file);
    if (exists(path)) return path;
  }
  return {};
}

const Dictionary& Bundle::stringTable(const std::string& table) const {
  {
    std::lock_guard lock(tablesMutex_);
    if (auto it = tables_.find(table); it != tables_.end()) return it->second;
  }
  // Read outside the lock (a log line may run a sink); two threads reading
  // the same table at once both parse it and the first to finish is kept.
  Dictionary entries;
  std::string path = pathForResource(table, "strings");
  if (!path.empty()) {
    PlistReadResult r = readStringsFile(path);
    if (r.ok()) {
      entries = *r.value.asDictionary();
    } else {
      log("Bundle %@: cannot read the string table %@: %@", path_, path, r.error);
    }
  }
  std::lock_guard lock(tablesMutex_);
  // std::map never moves its elements, so the reference outlives the lock.
  return tables_.try_emplace(table, std::move(entries)).first->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
  const Dictionary& entries = stringTable(table.empty() ? "Localizable" : table);
  if (const Value* text = entries.find(key); text && text->asString()) return *text->asString();
  return value.empty() ? key : value;
}

std::string Bundle::description() const { return format("Bundle <%@>", path_); }

}  // namespace platform
