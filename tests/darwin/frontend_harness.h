// The front end in a test process, the test playing the application's main
// thread: a private home, the shared application with the front end as its
// delegate, and a helper that runs the main loop until a port message has
// been handled.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "support/conn_harness.h"

namespace hwtest {

// The front end that counts and records the port messages it handled and
// records what it would post to the server.
class RecordingXServer : public XServer {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<RecordingXServer>("RecordingXServer", XServer::staticClass())
            .method("handlePortMessage:", &RecordingXServer::recordPortMessage)
            .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  // What RunUntilAllHandled sends after the messages it waits for: only
  // counted, never handled or recorded.
  static constexpr int kMarkerMessage = 0x7fff;

  struct Received {
    int id;
    platform::Data data;  // empty for a message without data
  };

  void recordPortMessage(platform::PortMessage* message) {
    if (!message) return;
    const int id = static_cast<int>(message->msgid());
    if (id != kMarkerMessage) {
      handlePortMessage(message);
      const platform::Array& components = message->components();
      const platform::Data* data = components.empty() ? nullptr : components.back().asData();
      received.push_back({id, data ? *data : platform::Data{}});
    }
    handled[id]++;
  }
  // The ids of the messages received since the last call.
  std::vector<int> takeReceivedIds() {
    std::vector<int> ids;
    for (const Received& r : received) ids.push_back(r.id);
    received.clear();
    return ids;
  }
  void postToServer(const xEvent& event) override {
    if (postsToRing)
      XServer::postToServer(event);
    else
      posted.push_back(event);
  }
  void runClient(const std::string& path) override { ranClients.push_back(path); }
  void canQuitChanged(bool was, bool now) override {
    canQuitChanges.emplace_back(was, now);
    XServer::canQuitChanged(was, now);
  }

  std::map<int, int> handled;
  std::vector<Received> received;  // in the order handled
  std::vector<xEvent> posted;
  std::vector<std::string> ranClients;
  std::vector<std::pair<bool, bool>> canQuitChanges;  // (was, now)
  bool postsToRing = false;
};

// Runs the main loop until `count` messages with the id have been handled
// in all, at most `limitSeconds` (a safety limit, not a timing).
inline bool RunUntilHandled(RecordingXServer& server, int id, int count = 1, double limitSeconds = 30) {
  const platform::TimePoint limit = platform::after(limitSeconds);
  platform::RunLoop& loop = platform::RunLoop::main();
  while (server.handled[id] < count && platform::Clock::now() < limit)
    loop.runMode(platform::kDefaultMode, limit);
  return server.handled[id] >= count;
}

// Runs the main loop until every port message sent to the front end so far
// (from any thread) has been handled: the port hands messages over in the
// order they were sent, so a marker sent now comes after all of them.
inline bool RunUntilAllHandled(RecordingXServer& server, double limitSeconds = 30) {
  const int count = server.handled[RecordingXServer::kMarkerMessage] + 1;
  server.messageMainThread(RecordingXServer::kMarkerMessage, nullptr, 0);
  return RunUntilHandled(server, RecordingXServer::kMarkerMessage, count, limitSeconds);
}

// A private home for the process's defaults and temporary files, made at
// the start of a test program (the standard user defaults keep the home of
// their first use): a file sandbox.
using PrivateHome = test_support::FileSandbox;

// Each test: a fresh application whose delegate is a fresh front end, the
// log taken into `logLines`, no alert answers queued.
class FrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    platform::Application::resetSharedForTest();
    platform::clearModalResponses();
    platform::clearShownModals();
    previousSink_ = platform::setLogSink([this](std::string_view line) {
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      logLines.emplace_back(line);
    });
    server = platform::makeRef<RecordingXServer>();
    platform::App().setDelegate(server.get());
  }
  void TearDown() override {
    platform::App().setDelegate(nullptr);
    server = nullptr;
    platform::Application::resetSharedForTest();
    platform::setLogSink(previousSink_);
    platform::clearModalResponses();
  }

  platform::Ref<RecordingXServer> server;
  std::vector<std::string> logLines;

 private:
  platform::LogSink previousSink_;
};

}  // namespace hwtest
