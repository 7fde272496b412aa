// The shared bottle collection over stand-ins for the Python classes: the
// list's order and look-ups, unique names, the operations through the
// Python classes, the loaders' threads, what observers see, refused names
// and a collection that cannot be made.
#include "application/bottle_collection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "bottle_fakes.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/observing.h"
#include "platform/vmac/desktop.h"

namespace hw {
namespace {

using bottle_fakes::FakeBottle;
using bottle_fakes::world;
using platform::Array;
using platform::Value;
using ::testing::ElementsAre;

class BottleCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::clearModalResponses();
    platform::clearShownModals();
  }
  // The collection over the world described so far.
  BottleCollection& collection() {
    bottle_fakes::installFakeClasses();
    BottleCollection* c = BottleCollection::sharedCollection();
    if (!c) throw std::runtime_error("no collection");
    return *c;
  }
  static std::vector<std::string> listed(BottleCollection& c) {
    std::vector<std::string> out;
    for (const Value& b : c.bottleList()) {
      auto* bottle = b.as<FakeBottle>();
      out.push_back((bottle->needsImport() ? "games " : "") + bottle->name());
    }
    return out;
  }
  static std::string nameOf(const Value& bottle) { return bottle.isNull() ? "(nil)" : bottle.as<FakeBottle>()->name(); }
};

TEST_F(BottleCollectionTest, ListsTheDefaultFirstThenOrdinaryThenGamesBottles) {
  world().defaultName = "Work";
  for (const char* name : {"zeta", "Alpha", "Work", "beta", "Émile"}) world().ordinary[name] = {};
  for (const char* name : {"Zed", "apple", "Work"}) world().games[name] = {};
  BottleCollection& c = collection();
  EXPECT_THAT(listed(c), ElementsAre("Work", "Alpha", "beta", "Émile", "zeta", "games apple", "games Work",
                                     "games Zed"));
  EXPECT_EQ(c.countOfBottleList(), 8);
  EXPECT_EQ(nameOf(c.getDefaultBottle()), "Work");

  // One name, two bottles: the look-ups ignore case but keep to their kind.
  Value ordinary = c.bottleWithName(Value("WORK"));
  Value games = c.gamesBottleWithName(Value("work"));
  ASSERT_FALSE(ordinary.isNull());
  ASSERT_FALSE(games.isNull());
  EXPECT_FALSE(ordinary.as<FakeBottle>()->needsImport());
  EXPECT_TRUE(games.as<FakeBottle>()->needsImport());
  EXPECT_EQ(c.indexOfBottleWithName(Value("work")), 0);
  EXPECT_EQ(c.indexOfGamesBottleWithName(Value("WORK")), 6);
  EXPECT_EQ(c.indexOfBottleWithName(Value()), BottleCollection::kNotFound);
  EXPECT_EQ(c.indexOfBottleWithName(Value("apple")), BottleCollection::kNotFound);
  EXPECT_TRUE(c.bottleInCollection("Work"));
  EXPECT_FALSE(c.bottleInCollection("work"));  // exact names only
  EXPECT_TRUE(c.gamesBottleInCollection("Zed"));
  EXPECT_FALSE(c.gamesBottleInCollection("zeta"));

  // The same through the runtime, as the Python side and bindings reach it.
  EXPECT_EQ(c.perform("countOfBottleList").integerValue(), 8);
  EXPECT_EQ(nameOf(c.perform("bottleWithName:", {Value("alpha")})), "Alpha");
  EXPECT_EQ(c.valueForKey("bottleList").asArray()->size(), 8u);

  c.removeBottleFromList(Value("work"));
  c.removeGamesBottleFromList(Value("ZED"));
  EXPECT_THAT(listed(c), ElementsAre("Alpha", "beta", "Émile", "zeta", "games apple", "games Work"));
}

TEST_F(BottleCollectionTest, LeavesOutBottlesThatCannotBeMadeOrNamed) {
  world().ordinary["good"] = {};
  // Listed by the query and made by the fake if asked, but no folder's name.
  for (const char* bad : {"a/b", "..", ".", "../up"}) world().ordinary[bad] = {};
  world().games["g/h"] = {};
  BottleCollection& c = collection();
  // A name the wrapper class does not know is left out too.
  EXPECT_FALSE(c.addBottleToListByName("ghost"));
  EXPECT_THAT(listed(c), ElementsAre("good"));
  for (const char* bad : {"a/b", "..", ".", "", "../up"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(c.addBottleToListByName(bad));
    EXPECT_FALSE(c.addGamesBottleToListByName(bad));
  }
  EXPECT_THAT(listed(c), ElementsAre("good"));
}

TEST_F(BottleCollectionTest, UniqueNamesCountUpPastTheTakenOnes) {
  for (const char* name : {"B", "b-2", "C"}) world().ordinary[name] = {};
  world().games["Fresh"] = {};  // a games bottle does not take an ordinary name
  BottleCollection& c = collection();
  struct Case {
    const char* base;
    const char* expected;
  } cases[] = {{"B", "B-3"}, {"C", "C-2"}, {"Fresh", "Fresh"}, {"new", "new"},
               {"", ""},     {".", ""},    {"..", ""},         {"x/y", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.base);
    EXPECT_EQ(c.getUniqueBottleName(k.base), k.expected);
  }
  EXPECT_EQ(c.perform("getUniqueBottleName:", {Value("B")}).stringValue(), "B-3");
}

TEST_F(BottleCollectionTest, OperationsGoThroughThePythonClasses) {
  world().defaultName = "one";
  world().ordinary["one"] = {};
  world().ordinary["two"] = {};
  world().ordinary["old"] = bottle_fakes::spec("", true, false);
  world().ordinary["current"] = bottle_fakes::spec("", true, true);
  world().ordinary["own"] = bottle_fakes::spec("", false, false);
  BottleCollection& c = collection();

  Value two = c.bottleWithName(Value("two"));
  c.setDefault(two);
  EXPECT_THAT(world().callsSoFar(),
              ElementsAre("one:is_default=NO", "BottleManagement:setBottle:isDefault:two,YES", "two:is_default=YES"));
  EXPECT_EQ(nameOf(c.getDefaultBottle()), "two");

  world().deleteAnswer = Array{Value(false), Value("The bottle is in use.")};
  std::string error;
  EXPECT_FALSE(c.deleteBottle(two, &error));
  EXPECT_EQ(error, "The bottle is in use.");
  world().deleteAnswer = Array{Value(true), Value("")};
  EXPECT_TRUE(c.deleteBottle(two, &error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(c.deleteBottle(two, nullptr));
  EXPECT_EQ(c.perform("deleteBottle:errorString:", {two, Value()}), Value(true));
  EXPECT_TRUE(c.doWineEject(two));

  Array needing = c.managedBottlesNeedingUpdate();
  ASSERT_EQ(needing.size(), 1u);
  EXPECT_EQ(nameOf(needing[0]), "old");

  ASSERT_NE(c.canRunFilterPredicate(), nullptr);
  EXPECT_EQ(c.canRunFilterPredicate()->predicateFormat(), "can_run_commands == 1");

  EXPECT_EQ(c.getWineReportingState(), Value(true));
  world().settingsRaise = true;
  EXPECT_TRUE(c.getWineReportingState().isNull());
  c.setWineReportingState(Value(false));
  EXPECT_EQ(world().count("HearthwayConfig:setReportWineUsage:NO"), 1u);

  world().calls.clear();
  c.killBottle(two);
  EXPECT_TRUE(c.resetBottle(two));
  EXPECT_THAT(world().callsSoFar(), ElementsAre("two:forceQuit", "two:cancelShutdown", "two:quit", "two:cancelShutdown"));
}

TEST_F(BottleCollectionTest, LoadersRunTheirOuterStepsOnTheMainThread) {
  world().ordinary["w"] = {};
  BottleCollection& c = collection();
  Value bottle = c.bottleWithName(Value("w"));
  int posted = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "BottleLoadedInfo", nullptr, [&](platform::Notification& n) { posted += n.object() == bottle.asObject(); });

  std::thread loader([&] {
    c.loadInfoForBottle(bottle);
    c.postBottleLoadedNotification(bottle);
  });
  platform::TimePoint limit = platform::after(60);
  while (world().count("w:postLoadInstalledApplications") == 0 && platform::Clock::now() < limit)
    platform::RunLoop::main().runMode(platform::kDefaultMode, platform::after(1));
  loader.join();
  platform::NotificationCenter::defaultCenter().removeObserver(token);

  EXPECT_THAT(world().callsSoFar(),
              ElementsAre("w:preLoadControlPanelInfo", "w:loadControlPanelInfo", "w:postLoadControlPanelInfo",
                          "w:preLoadInstalledApplications", "w:loadInstalledApplications",
                          "w:postLoadInstalledApplications"));
  std::lock_guard lock(world().mutex);
  EXPECT_THAT(world().onMainThread, ElementsAre(true, false, true, true, false, true));
  EXPECT_EQ(posted, 1);
}

TEST_F(BottleCollectionTest, ObserversSeeEachInsertionAndRemovalWithItsIndexes) {
  world().ordinary["a"] = {};
  world().ordinary["c"] = {};
  BottleCollection& c = collection();
  struct Log : platform::KeyValueObserver {
    void observeValueForKey(const std::string&, platform::Object*, const platform::KeyValueChangeInfo& change,
                            void*) override {
      std::string line = change.kind == platform::KeyValueChange::Insertion ? "insert" : "remove";
      for (std::size_t i : change.indexes) line += " " + std::to_string(i);
      lines.push_back(line);
    }
    std::vector<std::string> lines;
  } log;
  platform::addObserver(c, &log, "bottleList", 0, nullptr);
  world().ordinary["b"] = {};
  ASSERT_TRUE(c.addBottleToListByName("b"));
  c.removeBottleFromList(Value("a"));
  c.populateBottleList();
  platform::removeObserver(c, &log, "bottleList");
  EXPECT_THAT(log.lines, ElementsAre("insert 2", "remove 0", "remove 0 1", "insert 0", "insert 1", "insert 2"));
  EXPECT_THAT(listed(c), ElementsAre("a", "b", "c"));
}

TEST_F(BottleCollectionTest, AnInitializationOperationLetsGoOfWhatItWaitedFor) {
  auto op = platform::makeRef<BottleInitializationOp>();
  auto a = platform::makeRef<platform::Operation>(), b = platform::makeRef<platform::Operation>();
  a->start();
  b->start();
  op->addDependency(a.get());
  op->addDependency(b.get());
  op->start();
  EXPECT_TRUE(op->dependencies().empty());
  EXPECT_TRUE(op->isFinished());
}

TEST_F(BottleCollectionTest, ACollectionThatCannotBeMadeEndsTheApplicationOnce) {
  platform::Application::resetSharedForTest();
  hw::HWSetupLib::setClassesForTesting({});  // no Python classes at all
  bottle_fakes::LogCapture logs;
  platform::queueModalResponse(platform::ModalResponse::titled("OK"));
  EXPECT_EQ(BottleCollection::sharedCollection(), nullptr);
  std::vector<platform::ModalRecord> shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Failed to initialize");
  EXPECT_EQ(shown[0].informativeText,
            "Quillet Pro is unable to initialize a critical component. Without this, Quillet Pro is unable to run, and "
            "will now exit.\n");
  EXPECT_THAT(shown[0].buttons, ElementsAre("OK"));
  EXPECT_TRUE(shown[0].answered);
  EXPECT_TRUE(platform::App().isTerminated());
  // Asked again, it answers nothing without a word.
  EXPECT_EQ(BottleCollection::sharedCollection(), nullptr);
  EXPECT_EQ(platform::shownModalCount(), 1u);
  platform::Application::resetSharedForTest();

  // The product's string table has the texts.
  auto bundle = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(bundle);
  for (const char* key : {"Failed to initialize", "OK",
                          "%1$@ is unable to initialize a critical component. Without this, %1$@ is unable to run, "
                          "and will now exit.\n"})
    EXPECT_EQ(bundle->localizedString(key, "(absent)"), key);
}

}  // namespace
}  // namespace hw
