#include "platform/foundation/notification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

class Sender : public Object {};

class Watcher : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Watcher>("NotificationTestWatcher")
                                .method("seen:", &Watcher::seen)
                                .method("poked", &Watcher::poked)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  void seen(Notification* n) {
    log.push_back(n ? n->name() + "/" + n->userInfo().get("k").stringValue() : "null");
  }
  void poked() { log.push_back("poked"); }
  std::vector<std::string> log;
};

struct MatchCase {
  const char* observedName;  // "" for any
  int observedSender;        // 0 any, 1 first sender, 2 second
  int hits;                  // of the four posts below
};

TEST(NotificationCenter, ObserversMatchByNameAndSenderWithEmptyAndNullForAny) {
  Ref<Sender> a = makeRef<Sender>(), b = makeRef<Sender>();
  const Object* senders[] = {nullptr, a.get(), b.get()};
  const MatchCase cases[] = {
      {"", 0, 4}, {"Launch", 0, 2}, {"", 1, 2}, {"Launch", 2, 1}, {"Quit", 1, 1}, {"Other", 0, 0},
  };
  for (const auto& c : cases) {
    NotificationCenter center;
    int hits = 0;
    center.addObserver(c.observedName, senders[c.observedSender], [&](Notification&) { ++hits; });
    center.post("Launch", a.get());
    center.post("Launch", b.get());
    center.post("Quit", a.get());
    center.post("Quit", b.get());
    EXPECT_EQ(hits, c.hits) << "name '" << c.observedName << "' sender " << c.observedSender;
  }
}

TEST(NotificationCenter, ObserversAreCalledInTheOrderAddedWithTheNotification) {
  NotificationCenter center;
  Ref<Sender> s = makeRef<Sender>();
  Ref<Watcher> w = makeRef<Watcher>();
  std::vector<std::string> order;
  center.addObserver("N", nullptr, [&](Notification& n) {
    order.push_back("first");
    EXPECT_EQ(n.object(), s.get());
    EXPECT_EQ(n.userInfo().get("k").stringValue(), "v");
  });
  center.addObserver(w.get(), "seen:", "N", nullptr);
  center.addObserver(w.get(), "poked", "N", s.get());
  center.addObserver("N", nullptr, [&](Notification&) { order.push_back("last"); });
  center.post("N", s.get(), Dictionary{{"k", Value("v")}});
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(w->log, (std::vector<std::string>{"N/v", "poked"}));
  center.removeObserver(w.get());
}

TEST(NotificationCenter, RemovalDuringAPostStopsLaterCallsAndAdditionsWaitForTheNextPost) {
  NotificationCenter center;
  std::vector<std::string> calls;
  NotificationCenter::Token self = 0, victim = 0;
  self = center.addObserver("N", nullptr, [&](Notification&) {
    calls.push_back("self");
    center.removeObserver(self);
    center.removeObserver(victim);
    center.addObserver("N", nullptr, [&](Notification&) { calls.push_back("added"); });
  });
  victim = center.addObserver("N", nullptr, [&](Notification&) { calls.push_back("victim"); });
  center.post("N", nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
  center.post("N", nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "added"}));
}

TEST(NotificationCenter, RemovingAnObserverByNameLeavesItsOtherRegistrations) {
  NotificationCenter center;
  Ref<Watcher> w = makeRef<Watcher>();
  Ref<Sender> s = makeRef<Sender>();
  center.addObserver(w.get(), "poked", "A", nullptr);
  center.addObserver(w.get(), "poked", "B", s.get());
  center.addObserver(w.get(), "poked", "B", nullptr);
  center.removeObserver(w.get(), "B", s.get());
  center.post("B", s.get());  // still observed without a sender
  EXPECT_EQ(w->log.size(), 1u);
  center.removeObserver(w.get(), "B", nullptr);
  center.post("B", s.get());
  center.post("A", nullptr);
  EXPECT_EQ(w->log.size(), 2u);
  center.removeObserver(w.get());
  center.post("A", nullptr);
  EXPECT_EQ(w->log.size(), 2u);
}

TEST(NotificationCenter, TheThreeCentresAreDistinct) {
  NotificationCenter* centres[] = {&NotificationCenter::defaultCenter(), &NotificationCenter::distributedCenter(),
                                   &NotificationCenter::workspaceCenter()};
  int hits[3] = {};
  NotificationCenter::Token tokens[3];
  for (int i = 0; i < 3; ++i) tokens[i] = centres[i]->addObserver("N", nullptr, [&hits, i](Notification&) { ++hits[i]; });
  NotificationCenter::workspaceCenter().post("N", nullptr);
  EXPECT_EQ(hits[0] + hits[1], 0);
  EXPECT_EQ(hits[2], 1);
  for (int i = 0; i < 3; ++i) centres[i]->removeObserver(tokens[i]);
}

TEST(NotificationCenter, RegistrationFromOtherThreadsWhilePostingIsSafe) {
  NotificationCenter center;
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  auto stable = center.addObserver("N", nullptr, [&](Notification&) { ++calls; });
  std::vector<std::thread> churn;
  for (int t = 0; t < 4; ++t) {
    churn.emplace_back([&] {
      while (!done) {
        auto token = center.addObserver("N", nullptr, [](Notification&) {});
        center.removeObserver(token);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) center.post("N", nullptr);
  done = true;
  for (auto& t : churn) t.join();
  EXPECT_EQ(calls, 2000);
  center.removeObserver(stable);
}

}  // namespace
}  // namespace platform
