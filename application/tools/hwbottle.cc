// hwbottle: the bottle collection from the command line, for users and
// scripts. It speaks through the same classes as the application: the
// shared collection over the product's Python side.
//
//   hwbottle list                    the bottles in the collection's order
//   hwbottle create [--games] NAME   makes a bottle (and its wine prefix)
//   hwbottle delete [--games] NAME
//   hwbottle default NAME            makes an ordinary bottle the default
//   hwbottle shutdown [NAME]         ends a bottle's programs (all: every bottle)
//
// A list line is the name, a tab, the display name, and the bottle's
// flags: "default", "games", "managed", "cannot-run-commands".
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "application/bottle_collection.h"
#include "application/python_host.h"
#include "platform/foundation/runloop.h"

namespace {

using platform::Value;

// Told on the main thread when the shut-down of every bottle has ended.
class ShutdownReply : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<ShutdownReply>("HWBottleShutdownReply")
                                          .method("shutdownEnded:", &ShutdownReply::shutdownEnded)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  void shutdownEnded(bool done) {
    answer = done;
    answered = true;
    platform::RunLoop::main().stop();
  }
  bool answered = false, answer = false;
};

int Usage() {
  std::fputs(
      "usage: hwbottle list\n"
      "       hwbottle create [--games] NAME\n"
      "       hwbottle delete [--games] NAME\n"
      "       hwbottle default NAME\n"
      "       hwbottle shutdown [NAME]\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "hwbottle: %s\n", message.c_str());
  return 1;
}

bool Key(const Value& bottle, const char* key) {
  platform::Object* o = bottle.asObject();
  return o && o->valueForKey(key).boolValue();
}

std::string Text(const Value& bottle, const char* key) {
  platform::Object* o = bottle.asObject();
  return o ? o->valueForKey(key).stringValue() : std::string();
}

int List(hw::BottleCollection& collection) {
  for (const Value& bottle : collection.bottleList()) {
    std::string line = Text(bottle, "name") + "\t" + Text(bottle, "display_name");
    if (Key(bottle, "is_default")) line += "\tdefault";
    if (Key(bottle, "needs_import")) line += "\tgames";
    if (Key(bottle, "is_managed")) line += "\tmanaged";
    if (!Key(bottle, "can_run_commands")) line += "\tcannot-run-commands";
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

// [success, error text] from the Python side.
int Answer(const Value& answer, const std::string& what) {
  const platform::Array* pair = answer.asArray();
  if (pair && !pair->empty() && (*pair)[0].boolValue()) return 0;
  const std::string reason = pair && pair->size() > 1 ? (*pair)[1].stringValue() : std::string("no answer");
  return Fail(what + ": " + reason);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  bool games = false;
  if (!args.empty() && args[0] == "--games") {
    games = true;
    args.erase(args.begin());
  }
  platform::RunLoop::setMainThread();
  platform::AutoreleasePool pool;
  hw::RegisterBottleClasses();

  hw::BottleCollection* collection = hw::BottleCollection::sharedCollection();
  if (!collection) return Fail("the bottles cannot be read");
  const auto find = [&](const std::string& name) {
    return games ? collection->gamesBottleWithName(Value(name)) : collection->bottleWithName(Value(name));
  };

  if (command == "list" && args.empty()) return List(*collection);
  if (command == "create" && args.size() == 1) {
    if (!hw::BottleCollection::isAcceptableBottleName(args[0])) return Fail("not a bottle name: " + args[0]);
    platform::Object* management = hw::HWSetupLib::bottleManagementClass();
    if (!management) return Fail("the bottles cannot be managed");
    const int status = Answer(management->perform(games ? "createGamesBottle:" : "createBottle:", {Value(args[0])}),
                              "cannot create " + args[0]);
    if (status == 0) collection->populateBottleList();
    return status;
  }
  if (command == "delete" && args.size() == 1) {
    const Value bottle = find(args[0]);
    if (bottle.isNull()) return Fail("no bottle named " + args[0]);
    std::string error;
    if (!collection->deleteBottle(bottle, &error)) return Fail("cannot delete " + args[0] + ": " + error);
    return 0;
  }
  if (command == "default" && args.size() == 1 && !games) {
    const Value bottle = find(args[0]);
    if (bottle.isNull()) return Fail("no bottle named " + args[0]);
    collection->setDefault(bottle);
    return 0;
  }
  if (command == "shutdown" && args.size() <= 1) {
    if (args.size() == 1) {
      const Value bottle = find(args[0]);
      if (bottle.isNull()) return Fail("no bottle named " + args[0]);
      return collection->resetBottle(bottle) ? 0 : Fail(args[0] + " did not shut down");
    }
    // Every bottle, as the application does before quitting.
    platform::Ref<ShutdownReply> reply = platform::makeRef<ShutdownReply>();
    collection->shutdownAllBottles(reply.get(), "shutdownEnded:");
    while (!reply->answered) platform::RunLoop::main().runUntil(platform::kDistantFuture);
    return reply->answer ? 0 : Fail("a bottle did not shut down");
  }
  return Usage();
}
