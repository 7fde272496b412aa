// The Windows menu bridge: mirrors the menus of the current Windows window
// into the menu bar and sends the choices back.
//
// The Windows-side helper "sendwndcmd" runs in the default bottle through
// the product's `wine`. It learns the menu socket's path from
// HW_MENU_SOCKET; each connection to it carries one message: a menu
// description in XML, or "finished" when the contents asked for have all
// been sent. The handler writes the helper one command per line on its
// standard input:
//   "-a initmenu -m ID -h HWND"   send the contents of that menu
//   "-a menu -m ID -h HWND"       carry out that command
//
// Created by the application's Python code (hwbridge.create("OEMMenuHandler",
// "initForServer:", delegate)), on the main thread, where everything of it
// runs. It is the delegate of every menu it fills; opening a menu-bar menu
// asks the helper for fresh contents and waits up to half a second for
// them in a run-loop mode of its own, in which only the menu socket and
// the queued merge are served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "application/hw_object.h"
#include "application/hw_task.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/filehandle.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/xml_document.h"

namespace hw {

inline constexpr std::string_view kUpdateMenusRunLoopMode = "UpdateMenusRunloopMode";
inline constexpr const char* kMenuSocketVariable = "HW_MENU_SOCKET";

// What a title's accelerator text gives: the key equivalent (empty for
// none) and the device-independent modifier mask.
struct MenuAccelerator {
  std::string key;
  std::uint32_t modifiers = 0;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// Cuts the accelerator ("^09" or else "^00" and what follows) from the
// title and reads it by the key table.
MenuAccelerator TakeMenuAccelerator(std::string& title);

class OEMMenuHandler : public HWObject {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  // The class, and its creation from the Python side.
  static void registerClass();

  // A message longer than this is dropped unread (a description of every
  // menu of a large program is a few tens of kilobytes).
  static constexpr std::size_t kMaxMessageBytes = 1 << 20;
  // Connections read at once; more wait in the listen queue.
  static constexpr std::size_t kMaxOpenConnections = 8;
  static constexpr double kRefreshDelay = 0.1;
  static constexpr int kWaitRounds = 50;
  static constexpr double kWaitRoundSeconds = 0.01;

  // Null when the socket cannot be set up (logged).
  static platform::Ref<OEMMenuHandler> initForServer(platform::Object* server);
  ~OEMMenuHandler() override;

  const std::string& socketPath() const { return socketPath_; }
  // Empty when no description has named a window yet (hasHwnd false).
  const std::string& hwnd() const {
    static const std::string kNone;
    return hwnd_ ? *hwnd_ : kNone;
  }
  bool hasHwnd() const { return hwnd_.has_value(); }
  void sethwnd(std::string hwnd);
  const platform::Array& acceleratorIgnoreList() const { return acceleratorIgnoreList_; }
  HWTask* wndCmdTask() const { return wndCmdTask_.get(); }
  platform::XMLDocument* latestXMLMenuDoc() const { return latestXMLMenuDoc_.get(); }
  const std::optional<std::string>& pendingMenuUpdateName() const { return pendingMenuUpdateName_; }
  platform::Object* server() const { return server_.get(); }

  void startSendWndCmd();
  void connectionAccepted(platform::Notification* notification);
  // The application ends while the handler may still be held: the socket
  // and its folder go now, so that nothing is left in the temporary folder.
  void applicationWillTerminate(platform::Notification* notification);
  void menuInfoRead(platform::Notification* notification);
  void queueRefreshMenu();
  void clearAndRebuildOwnedMenus();
  void clearOwnedItemsInMenu(platform::Menu* menu);
  void addSubmenus(const platform::XMLElement& element, platform::Menu* menu);
  void handleMenuSelection(platform::MenuItem* item);
  // Menu delegate.
  long numberOfItemsInMenu(platform::Menu* menu);
  // A key equivalent of the menu: the delegate decides alone for the menus
  // it fills, so it answers for their own items as their menus would,
  // and never for a mirrored item (whose equivalent the Windows program
  // handles; it is shown for information). Answers YES when the key was
  // taken.
  bool menuHasKeyEquivalent(platform::Menu* menu, const platform::Event& event);

  // The helper's launch path: the product's `wine` in hearthwayRoot's bin.
  virtual std::string wineLaunchPath() const;

  // Public for makeRef; use initForServer.
  OEMMenuHandler() = default;

 protected:
  // What initForServer does, for this object (subclasses of tests).
  bool setUp(platform::Object* server);

 private:
  void handleMessage(const platform::Data& bytes);
  void dropConnection(platform::FileHandle* connection);
  bool ensureHelper();
  // Writes one command line to the helper; a helper that has gone is
  // logged, never raised out of a menu action.
  void sendCommand(const char* action, std::int64_t id);
  bool isOwned(const platform::MenuItem* item) const;
  void disown(const platform::MenuItem* item);
  void forgetMenusOf(platform::Menu* menu);

  platform::Ref<platform::FileHandle> socketHandle_;
  std::string socketPath_;
  platform::Ref<platform::Object> server_;
  std::optional<std::string> hwnd_;
  platform::Array acceleratorIgnoreList_;
  std::vector<platform::Ref<platform::MenuItem>> ownedMenus_;
  platform::Ref<HWTask> wndCmdTask_;
  platform::Ref<platform::Pipe> wndCmdInput_;
  platform::Ref<platform::XMLDocument> latestXMLMenuDoc_;
  std::optional<std::string> pendingMenuUpdateName_;

  std::string socketFolder_;
  // The connections being read, in the order they were accepted: the
  // helper sends a description and then "finished" one after the other,
  // so their messages are handled in that order whichever is read first.
  struct Reading {
    platform::Ref<platform::FileHandle> handle;
    platform::Data bytes;
    bool done = false;
    bool dropped = false;
  };
  std::deque<Reading> connections_;
  Reading* readingOf(const platform::FileHandle* handle);
  void handleFinishedMessages();
};

}  // namespace hw
