// The window manager proper: every top-level window of the screen gets a
// frame window of ours, whose title bar the window library draws; the
// user's clicks and drags on frames move, resize, close, minimise and zoom
// the windows; clicks raise and focus them by the conventions' input
// model; and the application's menus list the windows and send their
// commands back. Clients may vanish at any moment: an error about one of
// their windows is expected and ignored.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/tools/quartz-wm/applewm_client.h"
#include "application/tools/quartz-wm/geometry.h"
#include "application/tools/quartz-wm/window_menu.h"

namespace quartzwm {

class Manager {
 public:
  explicit Manager(xcb_connection_t* connection, int screen);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Takes over the screen (false when another manager has it or the server
  // lacks the extension) and adopts the windows already mapped.
  bool Start(std::string* error);
  void Handle(const xcb_generic_event_t* event);
  // Gives every window back to the root where it stands, for a clean end.
  void ReleaseAll();

 private:
  struct Client;
  enum class DragKind { None, Move, Resize, Button };
  struct Drag {
    DragKind kind = DragKind::None;
    xcb_window_t client = 0;
    int button = 0;  // the frame button pressed (kHitClose, ...)
    int rootX = 0, rootY = 0;
    Rect start;  // the client's rectangle when it began
  };

  void InternAtoms();
  void ReadWorkArea();
  void Manage(xcb_window_t window, bool adopting);
  void Unmanage(Client* client, bool destroyed);
  void ReadTitle(Client* client);
  void ReadHints(Client* client);
  void ReadProtocols(Client* client);
  void ReadTransientFor(Client* client);
  void ReadLevel(Client* client);
  void ApplyLevelAndTransient(Client* client);

  Client* ByWindow(xcb_window_t window) const;
  Client* ByFrame(xcb_window_t frame) const;
  Client* ByGrowBox(xcb_window_t grow) const;
  void PlaceGrowBox(const Client* client);
  void SetClickGrab(Client* client, bool grab);
  // The key window: its frame drawn active, its clicks its own.
  void SetKey(xcb_window_t window);

  // Geometry: the client's rectangle is its window on the root; the frame
  // is that plus the title bar above.
  Rect FrameRect(const Client* client) const;
  void MoveResize(Client* client, Rect rect);
  void SendSyntheticConfigure(const Client* client);
  void DrawFrame(const Client* client);
  void SetWmState(const Client* client, uint32_t state);

  void Raise(Client* client);
  // A WM_PROTOCOLS client message of the given protocol (WM_TAKE_FOCUS,
  // WM_DELETE_WINDOW) to the client.
  void SendProtocol(Client* client, xcb_atom_t protocol, xcb_timestamp_t time);
  void Focus(Client* client, xcb_timestamp_t time);
  void FocusTopmost(const Client* except);
  void Minimize(Client* client);
  void Restore(Client* client);
  void Zoom(Client* client);
  void Close(Client* client, xcb_timestamp_t time);
  void Activate(Client* client, xcb_timestamp_t time);
  std::vector<Client*> StackingOrder() const;  // visible clients, bottom to top

  void PublishMenu();

  void OnMapRequest(const xcb_map_request_event_t* e);
  void OnConfigureRequest(const xcb_configure_request_event_t* e);
  void OnUnmapNotify(const xcb_unmap_notify_event_t* e);
  void OnDestroyNotify(const xcb_destroy_notify_event_t* e);
  void OnPropertyNotify(const xcb_property_notify_event_t* e);
  void OnClientMessage(const xcb_client_message_event_t* e);
  void OnButtonPress(const xcb_button_press_event_t* e);
  void OnMotion(const xcb_motion_notify_event_t* e);
  void OnButtonRelease(const xcb_button_release_event_t* e);
  void DragTo(int rootX, int rootY);
  void OnExpose(const xcb_expose_event_t* e);
  void OnFocusIn(const xcb_focus_in_event_t* e);
  void OnAppleWM(const uint8_t* event);

  int HitAt(const Client* client, int frameX, int frameY);

  xcb_connection_t* c_;
  int screenNumber_;
  xcb_screen_t* screen_ = nullptr;
  AppleWMClient wm_;
  int titleHeight_ = 22;
  int growSize_ = 15;
  Rect workArea_;
  bool active_ = true;      // the application is frontmost
  bool hiddenAll_ = false;  // the application is hidden
  int placed_ = 0;

  std::map<xcb_window_t, std::unique_ptr<Client>> clients_;
  std::vector<xcb_window_t> order_;  // menu order: as they came
  std::vector<xcb_window_t> menu_;   // what the last menu sent lists
  xcb_window_t focused_ = 0;
  Drag drag_;
  WindowMenuState menuState_;

  struct Atoms {
    xcb_atom_t wmProtocols, wmDeleteWindow, wmTakeFocus, wmState, wmChangeState, netWmName, utf8String,
        netWmState, netWmStateAbove, netWmWindowType, netWmWindowTypeDock, netWmWindowTypeUtility,
        netWmWindowTypeToolbar, netWmWindowTypeDesktop, netActiveWindow, workArea;
  } atoms_{};
};

}  // namespace quartzwm
