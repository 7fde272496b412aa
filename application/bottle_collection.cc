#include "application/bottle_collection.h"

#include <algorithm>

#include "application/hw_application.h"
#include "application/hw_log.h"
#include "application/python_bridge.h"
#include "application/python_host.h"
#include "application/select_bottle_controller.h"
#include "application/shutdown_controller.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/observing.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::Array;
using platform::Object;
using platform::PlatformException;
using platform::Ref;
using platform::Value;

namespace {

constexpr const char* kBottleListKey = "bottleList";

// Class-wide state.
std::recursive_mutex& classLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}
BottleCollection* sharedInstance = nullptr;  // never freed
std::atomic<bool> creationFailed{false};
bool creating = false;  // guarded by classLock(): a request made while the collection is being made
bool settingsFetched = false;
Value* configSettings = nullptr;  // the configuration settings object, fetched by the first init

const platform::Predicate& needingUpdatePredicate() {
  static const Ref<platform::Predicate> p =
      platform::Predicate::withFormat("is_managed == TRUE AND up_to_date == FALSE");
  return *p;
}

// A bottle's keys; a bottle that cannot answer has no name and is ordinary.
std::string nameOf(const Object& bottle) {
  try {
    return bottle.valueForKey("name").stringValue();
  } catch (const PlatformException&) {
    return {};
  }
}
bool isGames(const Object& bottle) {
  try {
    return bottle.valueForKey("needs_import").boolValue();
  } catch (const PlatformException&) {
    return false;
  }
}

std::string defaultBottleName() {
  Object* query = HWSetupLib::bottleQueryClass();
  return query ? query->perform("defaultBottle").stringValue() : std::string();
}

// Sends a message to a bottle on behalf of a loop over many: what it
// raises is logged, so the others are still told.
Value tell(Object& bottle, platform::Selector sel) {
  try {
    return bottle.perform(sel);
  } catch (const PlatformException& e) {
    platform::log("The bottle %@ failed %@: %@", nameOf(bottle), sel.name(), e.reason());
    return Value();
  }
}

void showCreationFailure() {
  const Ref<platform::Bundle> bundle = platform::Bundle::main();
  auto text = [&](const char* key) { return bundle ? bundle->localizedString(key) : std::string(key); };
  platform::Alert alert;
  alert.setMessageText(text("Failed to initialize"));
  alert.addButtonWithTitle(text("OK"));
  alert.setInformativeText(platform::format(
      text("%1$@ is unable to initialize a critical component. Without this, %1$@ is unable to run, and will now "
           "exit.\n"),
      kProductDisplayName));
  alert.runModal();
  platform::App().terminate(nullptr);
}

std::vector<std::size_t> indexesFrom(const Array& values) {
  std::vector<std::size_t> out;
  for (const Value& v : values)
    if (v.isNumber() && v.integerValue() >= 0) out.push_back(static_cast<std::size_t>(v.integerValue()));
  return out;
}

}  // namespace

const platform::Class& BottleCollection::staticClass() {
  using C = BottleCollection;
  static const platform::Class& c =
      platform::ClassBuilder<C>("BottleCollection", HWObject::staticClass())
          .property(kBottleListKey, &C::bottleList)
          .property("isEmpty", &C::isEmpty)
          .property("canRunFilterPredicate", &C::canRunFilterPredicateValue)
          .property("cancelShutdown", &C::cancelShutdown, &C::setCancelShutdown)
          .property("forceShutdown", &C::forceShutdown, &C::setForceShutdown)
          .method("bottleList", &C::bottleList)
          .method("countOfBottleList", &C::countOfBottleList)
          .method("objectInBottleListAtIndex:", &C::objectInBottleListAtIndex)
          .method("insertObject:inBottleListAtIndex:", &C::insertValue)
          .method("removeObjectFromBottleListAtIndex:", &C::removeObjectFromBottleListAtIndex)
          .method("removeBottleListAtIndexes:", &C::removeAtIndexesValue)
          .method("isEmpty", &C::isEmpty)
          .method("canRunFilterPredicate", &C::canRunFilterPredicateValue)
          .method("populateBottleList", &C::populateBottleList)
          .method("addDefaultBottleToBottleList", &C::addDefaultBottleToBottleList)
          .method("addOtherBottlesToBottleList", &C::addOtherBottlesToBottleList)
          .method("addBottleToListByName:", &C::addBottleToListByName)
          .method("addGamesBottleToListByName:", &C::addGamesBottleToListByName)
          .method("addBottleObjToList:", &C::addBottleObjToList)
          .method("addGamesBottleObjToList:", &C::addGamesBottleObjToList)
          .method("bottleInCollection:", &C::bottleInCollection)
          .method("gamesBottleInCollection:", &C::gamesBottleInCollection)
          .method("indexOfBottleWithName:", &C::indexOfBottleWithName)
          .method("indexOfGamesBottleWithName:", &C::indexOfGamesBottleWithName)
          .method("bottleWithName:", &C::bottleWithName)
          .method("gamesBottleWithName:", &C::gamesBottleWithName)
          .method("removeBottleFromList:", &C::removeBottleFromList)
          .method("removeGamesBottleFromList:", &C::removeGamesBottleFromList)
          .method("getDefaultBottle", &C::getDefaultBottle)
          .method("getUniqueBottleName:", &C::getUniqueBottleName)
          .method("managedBottlesNeedingUpdate", &C::managedBottlesNeedingUpdate)
          .method("setDefault:", &C::setDefault)
          .method("deleteBottle:errorString:", &C::deleteBottleValue)
          .method("doWineEject:", &C::doWineEject)
          .method("killBottle:", &C::killBottle)
          .method("resetBottle:", &C::resetBottle)
          .method("killAllBottles", &C::killAllBottles)
          .method("cancelShutdownStatus", &C::cancelShutdownStatus)
          .method("loadInfoForBottle:", &C::loadInfoForBottle)
          .method("loadApplicationsForBottle:", &C::loadApplicationsForBottle)
          .method("postBottleLoadedNotification:", &C::postBottleLoadedNotification)
          .method("setWineReportingState:", &C::setWineReportingState)
          .method("getWineReportingState", &C::getWineReportingState)
          .method("shutdownAllBottles:withSelector:", &C::shutdownWithSelectorValue)
          .method("shutdownAllBottlesBackground", &C::shutdownAllBottlesBackground)
          .method("cancelShutdown", &C::cancelShutdown)
          .method("forceShutdown", &C::forceShutdown)
          .method("setCancelShutdown:", &C::setCancelShutdown)
          .method("setForceShutdown:", &C::setForceShutdown)
          .build();
  return c;
}

// ---- The shared instance ------------------------------------------------

BottleCollection::BottleCollection() = default;

BottleCollection* BottleCollection::sharedCollection() {
  if (creationFailed.load()) return nullptr;
  {
    std::lock_guard lock(classLock());
    if (sharedInstance) return sharedInstance;
    // Making the collection runs the Python side, which may ask for it
    // again; until it is made there is none to give.
    if (creating) return nullptr;
    creating = true;
    auto made = Ref<BottleCollection>::adopt(new BottleCollection);
    bool ok = made->init();
    creating = false;
    if (ok) {
      sharedInstance = made.leak();
      return sharedInstance;
    }
  }
  if (creationFailed.exchange(true)) return nullptr;
  if (platform::RunLoop::isMainThread()) showCreationFailure();
  else platform::RunLoop::main().perform(showCreationFailure);
  return nullptr;
}

bool BottleCollection::init() {
  try {
    if (!HWSetupLib::bottleQueryClass()) {
      platform::log("The bottle collection cannot be made: the Python class BottleQuery is missing.");
      return false;
    }
    if (!settingsFetched) {
      settingsFetched = true;
      configSettings = new Value;
      if (Object* config = HWSetupLib::hearthwayConfigClass()) {
        try {
          *configSettings = config->perform("hearthwayConfigSettings");
        } catch (const PlatformException& e) {
          platform::log("The configuration settings cannot be read: %@", e.reason());
        }
      }
    }
    populateBottleList();
    setCancelShutdown(false);
    setForceShutdown(false);
    canRunFilterPredicate_ = platform::Predicate::withFormat("can_run_commands == TRUE");
    return true;
  } catch (const PlatformException& e) {
    platform::log("The bottle collection cannot be made: %@", e.reason());
    return false;
  }
}

// ---- The list -----------------------------------------------------------

std::vector<Ref<Object>> BottleCollection::snapshot() const {
  std::lock_guard lock(listMutex_);
  return bottleList_;
}

Array BottleCollection::bottleList() const {
  Array out;
  for (Ref<Object>& b : snapshot()) out.emplace_back(std::move(b));
  return out;
}

std::int64_t BottleCollection::countOfBottleList() const {
  std::lock_guard lock(listMutex_);
  return static_cast<std::int64_t>(bottleList_.size());
}

Value BottleCollection::objectInBottleListAtIndex(std::int64_t index) const {
  std::lock_guard lock(listMutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= bottleList_.size()) return Value();
  return Value(bottleList_[static_cast<std::size_t>(index)]);
}

void BottleCollection::insertObjectInBottleListAtIndex(Value bottle, std::int64_t index) {
  Object* object = bottle.asObject();
  if (!object) platform::raise(platform::exception_names::kInvalidArgument, "A bottle list entry must be an object");
  if (index < 0 || index > countOfBottleList())
    platform::raise(platform::exception_names::kRange, platform::format("Index %d is past the bottle list", index));
  std::vector<std::size_t> at{static_cast<std::size_t>(index)};
  platform::willChange(*this, platform::KeyValueChange::Insertion, at, kBottleListKey);
  {
    std::lock_guard lock(listMutex_);
    std::size_t i = std::min(static_cast<std::size_t>(index), bottleList_.size());
    bottleList_.insert(bottleList_.begin() + static_cast<std::ptrdiff_t>(i), Ref<Object>(object));
  }
  platform::didChange(*this, platform::KeyValueChange::Insertion, at, kBottleListKey);
}

void BottleCollection::removeObjectFromBottleListAtIndex(std::int64_t index) {
  if (index < 0 || index >= countOfBottleList())
    platform::raise(platform::exception_names::kRange, platform::format("Index %d is past the bottle list", index));
  removeBottleListAtIndexes({static_cast<std::size_t>(index)});
}

void BottleCollection::removeBottleListAtIndexes(std::vector<std::size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes.empty()) return;
  if (indexes.back() >= static_cast<std::size_t>(countOfBottleList()))
    platform::raise(platform::exception_names::kRange, "An index is past the bottle list");
  platform::willChange(*this, platform::KeyValueChange::Removal, indexes, kBottleListKey);
  std::vector<Ref<Object>> removed;  // released once the lock is given back
  {
    std::lock_guard lock(listMutex_);
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      if (*it >= bottleList_.size()) continue;
      removed.push_back(std::move(bottleList_[*it]));
      bottleList_.erase(bottleList_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  }
  platform::didChange(*this, platform::KeyValueChange::Removal, indexes, kBottleListKey);
}

void BottleCollection::removeAtIndexesValue(const Array& indexes) { removeBottleListAtIndexes(indexesFrom(indexes)); }

Value BottleCollection::canRunFilterPredicateValue() const { return Value(canRunFilterPredicate_); }

// ---- Filling ------------------------------------------------------------

void BottleCollection::populateBottleList() {
  std::int64_t count = countOfBottleList();
  if (count > 0) {
    std::vector<std::size_t> all(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    removeBottleListAtIndexes(std::move(all));
  }
  addDefaultBottleToBottleList();
  addOtherBottlesToBottleList();
}

void BottleCollection::addDefaultBottleToBottleList() {
  std::string name = defaultBottleName();
  if (!name.empty()) addBottleToListByName(name);
}

void BottleCollection::addOtherBottlesToBottleList() {
  platform::AutoreleasePool pool;
  Object* query = HWSetupLib::bottleQueryClass();
  if (!query) return;
  auto sortedNames = [&](const char* selector) {
    std::vector<std::string> names;
    Value list = query->perform(selector);
    if (const Array* a = list.asArray())
      for (const Value& v : *a)
        if (const std::string* s = v.asString()) names.push_back(*s);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return platform::unicode::localizedCompareIgnoringCase(a, b) < 0;
    });
    return names;
  };
  for (const std::string& name : sortedNames("bottles"))
    if (!bottleInCollection(name)) addBottleToListByName(name);
  for (const std::string& name : sortedNames("gamesBottles"))
    if (!gamesBottleInCollection(name)) addGamesBottleToListByName(name);
}

bool BottleCollection::isAcceptableBottleName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Value BottleCollection::makeBottle(Object* cls, const std::string& name) const {
  if (!cls) return Value();
  try {
    Value allocated = cls->perform("alloc");
    Object* instance = allocated.asObject();
    if (!instance) return Value();
    Value made = instance->perform("initWithName:", {Value(name)});
    return made.asObject() ? made : Value();
  } catch (const PlatformException& e) {
    platform::log("The bottle %@ cannot be read: %@", name, e.reason());
    return Value();
  }
}

bool BottleCollection::addBottleToListByName(const std::string& name) {
  if (!isAcceptableBottleName(name)) {
    platform::log("Not a bottle's name: \"%@\"", name);
    return false;
  }
  Value bottle = makeBottle(HWSetupLib::bottleWrapperClass(), name);
  return !bottle.isNull() && addBottleObjToList(bottle);
}

bool BottleCollection::addGamesBottleToListByName(const std::string& name) {
  if (!isAcceptableBottleName(name)) {
    platform::log("Not a bottle's name: \"%@\"", name);
    return false;
  }
  Value bottle = makeBottle(HWSetupLib::bottleWrapperBaseClass(), name);
  return !bottle.isNull() && addGamesBottleObjToList(bottle);
}

bool BottleCollection::addBottleObjToList(Value bottle) {
  if (!bottle.asObject()) return false;
  insertObjectInBottleListAtIndex(std::move(bottle), countOfBottleList());
  return true;
}

bool BottleCollection::addGamesBottleObjToList(Value bottle) { return addBottleObjToList(std::move(bottle)); }

// ---- Searching ----------------------------------------------------------

bool BottleCollection::listedWithName(const std::string& name, bool games) const {
  for (const Ref<Object>& b : snapshot())
    if (isGames(*b) == games && nameOf(*b) == name) return true;
  return false;
}

bool BottleCollection::bottleInCollection(const std::string& name) const { return listedWithName(name, false); }
bool BottleCollection::gamesBottleInCollection(const std::string& name) const { return listedWithName(name, true); }

std::int64_t BottleCollection::indexWithName(const Value& name, bool games) const {
  const std::string* wanted = name.asString();
  if (!wanted) return kNotFound;
  std::vector<Ref<Object>> list = snapshot();
  for (std::size_t i = list.size(); i-- > 0;)
    if (isGames(*list[i]) == games && platform::unicode::equalIgnoringCase(nameOf(*list[i]), *wanted))
      return static_cast<std::int64_t>(i);
  return kNotFound;
}

std::int64_t BottleCollection::indexOfBottleWithName(const Value& name) const { return indexWithName(name, false); }
std::int64_t BottleCollection::indexOfGamesBottleWithName(const Value& name) const {
  return indexWithName(name, true);
}

Value BottleCollection::bottleWithName(const Value& name) const {
  std::int64_t i = indexOfBottleWithName(name);
  return i == kNotFound ? Value() : objectInBottleListAtIndex(i);
}

Value BottleCollection::gamesBottleWithName(const Value& name) const {
  std::int64_t i = indexOfGamesBottleWithName(name);
  return i == kNotFound ? Value() : objectInBottleListAtIndex(i);
}

void BottleCollection::removeBottleFromList(const Value& name) {
  std::int64_t i = indexOfBottleWithName(name);
  if (i != kNotFound) removeObjectFromBottleListAtIndex(i);
}

void BottleCollection::removeGamesBottleFromList(const Value& name) {
  std::int64_t i = indexOfGamesBottleWithName(name);
  if (i != kNotFound) removeObjectFromBottleListAtIndex(i);
}

Value BottleCollection::getDefaultBottle() const {
  std::string name = defaultBottleName();
  if (name.empty()) return Value();
  for (Ref<Object>& b : snapshot())
    if (nameOf(*b) == name) return Value(std::move(b));
  return Value();
}

std::string BottleCollection::getUniqueBottleName(const std::string& base) const {
  if (!isAcceptableBottleName(base)) return {};
  if (indexOfBottleWithName(Value(base)) == kNotFound) return base;
  for (int n = 2;; ++n) {
    std::string candidate = platform::format("%@-%d", base, n);
    if (indexOfBottleWithName(Value(candidate)) == kNotFound) return candidate;
  }
}

Array BottleCollection::managedBottlesNeedingUpdate() const {
  Array out;
  for (Ref<Object>& b : snapshot()) {
    bool matches = false;
    try {
      matches = needingUpdatePredicate().evaluate(*b);
    } catch (const PlatformException& e) {
      platform::log("The bottle %@ cannot say whether it needs an update: %@", nameOf(*b), e.reason());
    }
    if (matches) out.emplace_back(std::move(b));
  }
  return out;
}

// ---- Operations ---------------------------------------------------------

void BottleCollection::setDefault(const Value& bottle) {
  Object* object = bottle.asObject();
  if (!object) return;
  Value current = getDefaultBottle();
  if (Object* old = current.asObject()) old->setValueForKey("is_default", Value(false));
  if (Object* management = HWSetupLib::bottleManagementClass())
    management->perform("setBottle:isDefault:", {Value(nameOf(*object)), Value(true)});
  object->setValueForKey("is_default", Value(true));
}

bool BottleCollection::deleteBottle(const Value& bottle, std::string* errorString) {
  Object* management = HWSetupLib::bottleManagementClass();
  if (!management || !bottle.asObject()) return false;
  Value answer = management->perform("deleteBottle:", {bottle});
  const Array* pair = answer.asArray();
  if (!pair || pair->empty()) return false;
  if (errorString) *errorString = pair->size() > 1 ? (*pair)[1].stringValue() : std::string();
  return (*pair)[0].boolValue();
}

bool BottleCollection::doWineEject(const Value& bottle) {
  Object* management = HWSetupLib::bottleManagementClass();
  return management && management->perform("wineEjectForBottle:", {bottle}).boolValue();
}

void BottleCollection::killBottle(const Value& bottle) {
  platform::AutoreleasePool pool;
  Object* object = bottle.asObject();
  if (!object) return;
  object->perform("forceQuit");
  object->perform("cancelShutdown");
}

bool BottleCollection::resetBottle(const Value& bottle) {
  platform::AutoreleasePool pool;
  Object* object = bottle.asObject();
  if (!object) return false;
  bool quit = object->perform("quit").boolValue();
  object->perform("cancelShutdown");
  return quit;
}

void BottleCollection::killAllBottles() {
  for (const Ref<Object>& b : snapshot()) {
    if (cancelShutdown()) break;
    tell(*b, "forceQuit");
  }
}

void BottleCollection::cancelShutdownStatus() {
  for (const Ref<Object>& b : snapshot()) tell(*b, "cancelShutdown");
}

namespace {

// The loaders' outer steps run on the main thread; the middle one where
// the caller is.
void loadInThreeSteps(const Value& bottle, const char* pre, const char* load, const char* post) {
  Ref<Object> object(bottle.asObject());
  if (!object) return;
  platform::RunLoop::main().perform([object, pre] { object->perform(pre); }, platform::commonModes(), true);
  object->perform(load);
  platform::RunLoop::main().perform([object, post] { tell(*object, post); }, platform::commonModes(), false);
}

}  // namespace

void BottleCollection::loadInfoForBottle(const Value& bottle) {
  loadInThreeSteps(bottle, "preLoadControlPanelInfo", "loadControlPanelInfo", "postLoadControlPanelInfo");
  loadApplicationsForBottle(bottle);
}

void BottleCollection::loadApplicationsForBottle(const Value& bottle) {
  loadInThreeSteps(bottle, "preLoadInstalledApplications", "loadInstalledApplications",
                   "postLoadInstalledApplications");
}

void BottleCollection::postBottleLoadedNotification(const Value& bottle) {
  platform::NotificationCenter::defaultCenter().post("BottleLoadedInfo", bottle.asObject());
}

void BottleCollection::setWineReportingState(const Value& value) {
  if (Object* config = HWSetupLib::hearthwayConfigClass()) config->perform("setReportWineUsage:", {value});
}

Value BottleCollection::getWineReportingState() const {
  Object* settings = configSettings ? configSettings->asObject() : nullptr;
  if (!settings) return Value();
  try {
    return settings->valueForKey("ReportWineUsage");
  } catch (const PlatformException&) {
    return Value();
  }
}

// ---- Shut-down ----------------------------------------------------------

void BottleCollection::shutdownAllBottles(Object* target, platform::Selector selector) {
  HWLog("Shutting down all bottles.\n");
  shutdownCallbackObject_ = target;
  shutdownCallbackSelector_ = selector;
  walkDone_.lock();
  walking_ = true;
  walkDone_.unlock();
  platform::Thread::detach([this] { shutdownAllBottlesBackground(); });
}

void BottleCollection::shutdownAllBottlesBackground() {
  walkDone_.lock();
  walking_ = true;
  walkDone_.unlock();
  {
    platform::AutoreleasePool pool;
    for (const Ref<Object>& b : snapshot()) {
      bool quit = tell(*b, "quit").boolValue();
      // A press during this bottle's quit counts once it has answered.
      if (quit && !cancelShutdown() && !forceShutdown()) continue;
      if (forceShutdown()) {
        HWLog("Forcing shutdown.\n");
      } else {
        HWLog("Canceling shutdown.\n");
        setCancelShutdown(true);
      }
      break;
    }
    if (forceShutdown() && !cancelShutdown()) {
      setForceShutdown(false);
      killAllBottles();
    }
    if (shutdownCallbackObject_ && !shutdownCallbackSelector_.empty())
      platform::performSelectorOnMainThread(shutdownCallbackObject_, shutdownCallbackSelector_,
                                            Value(!cancelShutdown()), false);
    if (cancelShutdown()) {
      cancelShutdownStatus();
      setCancelShutdown(false);
      setForceShutdown(false);
    }
  }
  walkDone_.lock();
  walking_ = false;
  walkDone_.broadcast();
  walkDone_.unlock();
}

bool BottleCollection::waitForShutdownToEnd(platform::TimePoint limit) {
  walkDone_.lock();
  bool ended = true;
  while (walking_)
    if (!walkDone_.waitUntil(limit)) {
      ended = !walking_;
      break;
    }
  walkDone_.unlock();
  return ended;
}

// ---- BottleInitializationOp --------------------------------------------

const platform::Class& BottleInitializationOp::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<BottleInitializationOp>("BottleInitializationOp", platform::Operation::staticClass())
          .build();
  return c;
}

void BottleInitializationOp::main() {
  for (const Ref<platform::Operation>& d : dependencies()) removeDependency(d.get());
}

void RegisterBottleClasses() {
  ShutdownController::registerNib();
  SelectBottleController::registerNib();
  // The Python side reaches the collection through the bridge.
  setBridgeCollectionProvider([] { return platform::Ref<platform::Object>(BottleCollection::sharedCollection()); });
}

}  // namespace hw
