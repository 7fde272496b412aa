// Bundles: a folder of a program (or of a plug-in) with its resources.
//
// An application bundle is laid out as
//   X.app/Contents/Info.plist              the information dictionary
//   X.app/Contents/MacOS/<executable>
//   X.app/Contents/Resources/...           resources, and the localisation
//   X.app/Contents/Resources/English.lproj/Localizable.strings   folders
//   X.app/Contents/SharedSupport/...       the product's own files
//   X.app/Contents/PlugIns/...             plug-ins
// A folder with no Contents folder is a flat bundle: the same names lie in
// the folder itself (X/Info.plist, X/SharedSupport, X/PlugIns, the
// executable in X), and X itself holds the resources and localisation
// folders. That is how a program run from the build tree, outside any
// bundle, finds what lies beside it.
//
// Resources are looked up in the resource folder first, then in the
// localisation folders English.lproj, en.lproj and Base.lproj in that order.
// String tables (<table>.strings, found the same way) are read once and
// kept; a key the table lacks gives the caller's value, or the key itself.
//
// Bundles are immutable after creation except for that cache, which is
// locked, so one bundle may be used from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

namespace platform {

class Bundle : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // The bundle of the running program, found from /proc/self/exe: the
  // folder X when the executable is X/Contents/MacOS/<name>, else the
  // executable's own folder. Made once.
  static Ref<Bundle> main();
  // The bundle at a folder; null when the path is not a folder.
  static Ref<Bundle> withPath(const std::string& path);
  // The bundle folder an executable at this path belongs to (the rule of
  // main()).
  static std::string bundlePathForExecutable(const std::string& executable);

  const std::string& bundlePath() const { return path_; }
  // The main bundle's running executable; for another bundle, the file
  // named by CFBundleExecutable in its executable folder when it exists;
  // else empty.
  const std::string& executablePath() const { return executable_; }
  const std::string& resourcePath() const { return resources_; }
  std::string sharedSupportPath() const { return contents_ + "/SharedSupport"; }
  std::string builtInPlugInsPath() const { return contents_ + "/PlugIns"; }

  // Info.plist's dictionary; empty when it is missing or not a dictionary.
  const Dictionary& infoDictionary() const { return info_; }
  Value objectForInfoDictionaryKey(std::string_view key) const { return info_.get(key); }
  // CFBundleIdentifier, or empty.
  std::string bundleIdentifier() const;

  // The path of the resource "<name>.<type>" (just "<name>" when the type
  // is empty; a type may be given with or without its dot), optionally in a
  // subfolder of each place looked in; empty when there is none.
  std::string pathForResource(const std::string& name, const std::string& type) const;
  std::string pathForResource(const std::string& name, const std::string& type, const std::string& subfolder) const;

  // The text for a key of a string table ("Localizable" when the table is
  // empty). When the table lacks the key: the value when it is not empty,
  // else the key.
  std::string localizedString(const std::string& key, const std::string& value = "",
                              const std::string& table = "") const;

  std::string description() const override;

  // Use main() or withPath(); public for makeRef.
  Bundle(std::string path, std::string executable);

 private:
  const Dictionary& stringTable(const std::string& table) const;

  std::string path_;       // the bundle folder
  std::string contents_;   // path_/Contents, or path_ for a flat bundle
  std::string resources_;  // contents_/Resources, or path_ for a flat bundle
  std::string executable_;
  Dictionary info_;
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, Dictionary, std::less<>> tables_;
};

}  // namespace platform
