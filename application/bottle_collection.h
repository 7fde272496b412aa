// The shared, observable list of bottles over the Python side's bottle
// objects, and the shut-down of every bottle before the application quits.
//
// A bottle object is an instance of the Python class BottleWrapper (an
// ordinary bottle) or BottleWrapperBase (a games bottle: its "needs_import"
// is true), read and written by key. The list is kept in key-value form for
// the key "bottleList", so that observers and array controllers see each
// insertion and removal with its indexes.
//
// The shared collection is made on first use, under a lock, and never
// freed. When it cannot be made (the Python classes are missing, or making
// it raised) the user is told with an alert and the application terminates;
// every later request answers null without asking again.
//
// The list is changed on the main thread; the shut-down walk and the
// loaders read a copy of it from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "application/hw_object.h"
#include "platform/foundation/operation.h"
#include "platform/foundation/predicate.h"
#include "platform/foundation/thread.h"

namespace hw {

class BottleCollection : public HWObject {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // What the index look-ups answer when no bottle matches.
  static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

  static BottleCollection* sharedCollection();

  // The list in key-value form.
  platform::Array bottleList() const;
  std::int64_t countOfBottleList() const;
  platform::Value objectInBottleListAtIndex(std::int64_t index) const;  // null out of range
  void insertObjectInBottleListAtIndex(platform::Value bottle, std::int64_t index);
  void removeObjectFromBottleListAtIndex(std::int64_t index);
  void removeBottleListAtIndexes(std::vector<std::size_t> indexes);
  bool isEmpty() const { return false; }
  platform::Predicate* canRunFilterPredicate() const { return canRunFilterPredicate_.get(); }

  // Filling and searching.
  void populateBottleList();
  void addDefaultBottleToBottleList();
  void addOtherBottlesToBottleList();
  bool addBottleToListByName(const std::string& name);
  bool addGamesBottleToListByName(const std::string& name);
  bool addBottleObjToList(platform::Value bottle);
  bool addGamesBottleObjToList(platform::Value bottle);
  bool bottleInCollection(const std::string& name) const;
  bool gamesBottleInCollection(const std::string& name) const;
  std::int64_t indexOfBottleWithName(const platform::Value& name) const;
  std::int64_t indexOfGamesBottleWithName(const platform::Value& name) const;
  platform::Value bottleWithName(const platform::Value& name) const;
  platform::Value gamesBottleWithName(const platform::Value& name) const;
  void removeBottleFromList(const platform::Value& name);
  void removeGamesBottleFromList(const platform::Value& name);
  platform::Value getDefaultBottle() const;
  // Empty when the base cannot name a bottle (empty, ".", ".." or with a
  // "/" in it).
  std::string getUniqueBottleName(const std::string& base) const;
  platform::Array managedBottlesNeedingUpdate() const;

  // Whether a name may name a bottle: the name of one folder, never a path.
  static bool isAcceptableBottleName(const std::string& name);

  // Operations on bottles, through the Python classes.
  void setDefault(const platform::Value& bottle);
  bool deleteBottle(const platform::Value& bottle, std::string* errorString);
  bool doWineEject(const platform::Value& bottle);
  void killBottle(const platform::Value& bottle);
  bool resetBottle(const platform::Value& bottle);
  void killAllBottles();
  void cancelShutdownStatus();
  void loadInfoForBottle(const platform::Value& bottle);
  void loadApplicationsForBottle(const platform::Value& bottle);
  void postBottleLoadedNotification(const platform::Value& bottle);
  void setWineReportingState(const platform::Value& value);
  platform::Value getWineReportingState() const;

  // Shut-down: quits every bottle on a thread of its own, then performs
  // the selector on the target (not retained) on the main thread with a
  // bool that is YES when the shut-down went through.
  void shutdownAllBottles(platform::Object* target, platform::Selector selector);
  void shutdownAllBottlesBackground();
  bool cancelShutdown() const { return cancelShutdown_.load(); }
  void setCancelShutdown(bool on) { cancelShutdown_.store(on); }
  bool forceShutdown() const { return forceShutdown_.load(); }
  void setForceShutdown(bool on) { forceShutdown_.store(on); }
  // Waits until no shut-down walk is running, or until the limit; answers
  // whether none is.
  bool waitForShutdownToEnd(platform::TimePoint limit);


 private:
  BottleCollection();  // only sharedCollection() makes one
  bool init();
  platform::Value makeBottle(platform::Object* cls, const std::string& name) const;
  std::vector<platform::Ref<platform::Object>> snapshot() const;
  std::int64_t indexWithName(const platform::Value& name, bool games) const;
  bool listedWithName(const std::string& name, bool games) const;
  // By selector there is no out pointer: the error text stays behind.
  bool deleteBottleValue(const platform::Value& bottle, const platform::Value&) { return deleteBottle(bottle, nullptr); }
  void insertValue(platform::Value bottle, std::int64_t index) { insertObjectInBottleListAtIndex(bottle, index); }
  void removeAtIndexesValue(const platform::Array& indexes);
  void shutdownWithSelectorValue(platform::Object* target, const std::string& selector) {
    shutdownAllBottles(target, platform::Selector(selector));
  }
  platform::Value canRunFilterPredicateValue() const;

  mutable std::mutex listMutex_;
  std::vector<platform::Ref<platform::Object>> bottleList_;
  platform::Object* shutdownCallbackObject_ = nullptr;
  platform::Selector shutdownCallbackSelector_;
  std::atomic<bool> cancelShutdown_{false}, forceShutdown_{false};
  platform::Ref<platform::Predicate> canRunFilterPredicate_;
  platform::Condition walkDone_;
  bool walking_ = false;  // guarded by walkDone_
};

// An operation whose work is to let go of what it waited for.
class BottleInitializationOp : public platform::Operation {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  // Removes every dependency the operation has when it starts, one by one.
  void main() override;
};

// Registers the nibs of the bottle windows (the shut-down progress window
// and the bottle picker's view).
void RegisterBottleClasses();

}  // namespace hw
