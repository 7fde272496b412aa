#include "application/tools/quartz-wm/manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/tools/quartz-wm/icccm.h"

namespace quartzwm {

struct Manager::Client {
  xcb_window_t window = 0, frame = 0;
  xcb_window_t grow = 0;       // an input-only window of ours over the grow box
  bool clickGrabbed = false;  // clicks come to us first (the window is not the key one)
  Rect rect;  // the client's window on the root
  int borderWidth = 0;
  std::string title;
  SizeHints sizeHints;
  WmHints wmHints;
  bool deleteWindow = false, takeFocus = false;
  xcb_window_t transientFor = 0;
  uint32_t level = kLevelNormal;
  bool iconic = false;
  int ignoreUnmaps = 0;  // unmaps of ours still to be heard of
  bool zoomed = false;
  Rect unzoomed;
};

namespace {

template <typename Reply>
struct Freed {
  Reply* p;
  explicit Freed(Reply* reply) : p(reply) {}
  ~Freed() { std::free(p); }
  Reply* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A property's 32-bit words, or none.
std::vector<uint32_t> Words(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                            uint32_t longs = 64) {
  Freed reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, longs), nullptr));
  if (!reply || reply->format != 32) return {};
  const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
  return {words, words + xcb_get_property_value_length(reply.p) / 4};
}

std::string Text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t* type) {
  Freed reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                     nullptr));
  if (!reply || reply->format != 8) return {};
  *type = reply->type;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.p)),
                     static_cast<size_t>(xcb_get_property_value_length(reply.p)));
}

WireRect Wire(int x, int y, int w, int h) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(std::max(0, w)),
          static_cast<uint16_t>(std::max(0, h))};
}

constexpr uint32_t kNormalState = 1, kIconicState = 3, kWithdrawnState = 0;
// What our frames and grow boxes hear of the pointer: presses, and while a
// button is down the motion and the crossings (a motion into another
// window is reported only as a crossing).
constexpr uint32_t kPointerMask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                  XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                  XCB_EVENT_MASK_LEAVE_WINDOW;

// HW_WM_TRACE=1 tells on standard error what the manager does.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  static const bool on = [] {
    const char* v = std::getenv("HW_WM_TRACE");
    return v && *v && *v != '0';
  }();
  if (!on) return;
  va_list args;
  va_start(args, format);
  std::fputs("quartz-wm: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

}  // namespace

Manager::Manager(xcb_connection_t* connection, int screen) : c_(connection), screenNumber_(screen), wm_(connection) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; it.rem && i < screen; i++) xcb_screen_next(&it);
  screen_ = it.rem ? it.data : nullptr;
}

Manager::~Manager() = default;

void Manager::InternAtoms() {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_TAKE_FOCUS",
                         "WM_STATE",
                         "WM_CHANGE_STATE",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DOCK",
                         "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_TOOLBAR",
                         "_NET_WM_WINDOW_TYPE_DESKTOP",
                         "_NET_ACTIVE_WINDOW",
                         "_HW_WORKAREA"};
  constexpr size_t kCount = sizeof names / sizeof names[0];
  static_assert(sizeof(Atoms) == kCount * sizeof(xcb_atom_t));
  xcb_intern_atom_cookie_t cookies[kCount];
  for (size_t i = 0; i < kCount; i++)
    cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  auto* out = reinterpret_cast<xcb_atom_t*>(&atoms_);
  for (size_t i = 0; i < kCount; i++) {
    Freed reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
    out[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
}

void Manager::ReadWorkArea() {
  workArea_ = {0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
  const std::vector<uint32_t> area = Words(c_, screen_->root, atoms_.workArea, XCB_ATOM_CARDINAL, 4);
  if (area.size() == 4 && area[2] > 0 && area[3] > 0)
    workArea_ = {static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]), static_cast<int>(area[2]),
                 static_cast<int>(area[3])};
}

bool Manager::Start(std::string* error) {
  if (!screen_) {
    *error = "no such screen";
    return false;
  }
  InternAtoms();
  if (!wm_.Init(error)) return false;
  // Only one client may redirect the root's children: another manager has
  // the screen when this fails.
  const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                            XCB_EVENT_MASK_PROPERTY_CHANGE;
  if (xcb_generic_error_t* e =
          xcb_request_check(c_, xcb_change_window_attributes_checked(c_, screen_->root, XCB_CW_EVENT_MASK, &rootMask))) {
    std::free(e);
    *error = "another window manager is running";
    return false;
  }
  wm_.SelectInput(kControllerNotifyMask | kActivationNotifyMask);
  // The library's title bar, measured on a frame of any size.
  WireRect bar;
  if (wm_.FrameRect(kFrameRectTitleBar, Wire(0, 100, 100, 100), Wire(0, 0, 100, 200), &bar) && bar.height > 0)
    titleHeight_ = bar.height;
  WireRect grow;
  if (wm_.FrameRect(kFrameRectGrowBox, Wire(0, 100, 100, 100), Wire(0, 0, 100, 200), &grow) && grow.width > 0)
    growSize_ = grow.width;
  ReadWorkArea();

  // The windows already there, bottom to top; the server is held only
  // while they are listed, so that none maps unseen in between.
  xcb_grab_server(c_);
  Freed tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr));
  std::vector<xcb_window_t> existing;
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    existing.assign(children, children + xcb_query_tree_children_length(tree.p));
  }
  xcb_ungrab_server(c_);
  xcb_flush(c_);
  for (xcb_window_t w : existing) Manage(w, true);
  PublishMenu();
  xcb_flush(c_);
  return true;
}

Manager::Client* Manager::ByWindow(xcb_window_t window) const {
  auto it = clients_.find(window);
  return it == clients_.end() ? nullptr : it->second.get();
}

Manager::Client* Manager::ByGrowBox(xcb_window_t grow) const {
  for (const auto& [window, client] : clients_)
    if (client->grow == grow) return client.get();
  return nullptr;
}

Manager::Client* Manager::ByFrame(xcb_window_t frame) const {
  for (const auto& [window, client] : clients_)
    if (client->frame == frame) return client.get();
  return nullptr;
}

Rect Manager::FrameRect(const Client* client) const {
  return {client->rect.x, client->rect.y - titleHeight_, client->rect.width, client->rect.height + titleHeight_};
}

void Manager::Manage(xcb_window_t window, bool adopting) {
  if (ByWindow(window) || ByFrame(window)) return;
  Freed attributes(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  if (!attributes || attributes->override_redirect || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return;
  if (adopting && attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
    // An iconic window of a manager before us is adopted too.
    const std::vector<uint32_t> state = Words(c_, window, atoms_.wmState, atoms_.wmState, 2);
    if (state.empty() || state[0] != kIconicState) return;
  }
  Freed geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!geometry) return;  // gone already

  auto owned = std::make_unique<Client>();
  Client* client = owned.get();
  client->window = window;
  client->borderWidth = geometry->border_width;
  client->rect = {geometry->x, geometry->y, geometry->width, geometry->height};
  ReadTitle(client);
  ReadHints(client);
  ReadProtocols(client);
  ReadTransientFor(client);
  ReadLevel(client);

  // Where the frame goes: where the window stands when adopted, where the
  // client asked when it said so, else a place of ours.
  const int frameWidth = client->rect.width, frameHeight = client->rect.height + titleHeight_;
  Point origin;
  if (adopting) {
    origin = {client->rect.x, client->rect.y - titleHeight_};
    if (origin.y < workArea_.y) origin.y = workArea_.y;
  } else if (client->sizeHints.userPosition || client->sizeHints.programPosition ||
             client->rect.x != 0 || client->rect.y != 0) {
    origin = FrameOriginForGravity(client->sizeHints.gravity, client->rect.x, client->rect.y, client->borderWidth,
                                   titleHeight_);
  } else if (Client* owner = ByWindow(client->transientFor)) {
    origin = CentredOver(FrameRect(owner), frameWidth, frameHeight);
  } else {
    origin = CascadePlacement(workArea_, frameWidth, frameHeight, placed_++);
  }
  origin = KeepTitleBarVisible(workArea_, origin, frameWidth);
  client->rect.x = origin.x;
  client->rect.y = origin.y + titleHeight_;

  client->frame = xcb_generate_id(c_);
  // No background: the server never paints over the library's title bar.
  const uint32_t frameValues[] = {XCB_BACK_PIXMAP_NONE, 0, 1,
                                  XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_EXPOSURE | kPointerMask};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, client->frame, screen_->root, static_cast<int16_t>(origin.x),
                    static_cast<int16_t>(origin.y), static_cast<uint16_t>(frameWidth),
                    static_cast<uint16_t>(frameHeight), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                    frameValues);
  SetClickGrab(client, true);
  const uint32_t clientMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &clientMask);
  // Should we end first, the server gives the window back to the root.
  xcb_change_save_set(c_, XCB_SET_MODE_INSERT, window);
  const uint32_t noBorder = 0;
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_BORDER_WIDTH, &noBorder);
  xcb_reparent_window(c_, window, client->frame, 0, static_cast<int16_t>(titleHeight_));
  // Made after the client's window, so above it: presses on the grow box
  // are ours whether or not the window is the key one.
  client->grow = xcb_generate_id(c_);
  const uint32_t growMask = kPointerMask;
  xcb_create_window(c_, 0, client->grow, client->frame, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &growMask);
  PlaceGrowBox(client);
  xcb_map_window(c_, client->grow);

  clients_[window] = std::move(owned);
  order_.push_back(window);
  ApplyLevelAndTransient(client);

  const bool iconic = adopting ? attributes->map_state != XCB_MAP_STATE_VIEWABLE : client->wmHints.startIconic;
  if (!iconic) xcb_map_window(c_, window);
  if (iconic) {
    client->iconic = true;
    SetWmState(client, kIconicState);
  } else {
    SetWmState(client, kNormalState);
    if (!hiddenAll_) xcb_map_window(c_, client->frame);
    DrawFrame(client);
    Raise(client);
    if (!adopting || !focused_) Focus(client, XCB_CURRENT_TIME);
  }
  SendSyntheticConfigure(client);
  if (!adopting) PublishMenu();
}

void Manager::Unmanage(Client* client, bool destroyed) {
  const xcb_window_t window = client->window, frame = client->frame;
  if (drag_.client == window) {
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    drag_ = {};
  }
  if (!destroyed) {
    // Withdrawn: the window goes back to the root where it stood.
    SetWmState(client, kWithdrawnState);
    xcb_reparent_window(c_, window, screen_->root, static_cast<int16_t>(client->rect.x),
                        static_cast<int16_t>(client->rect.y));
    const uint32_t border = static_cast<uint32_t>(client->borderWidth);
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_BORDER_WIDTH, &border);
    xcb_change_save_set(c_, XCB_SET_MODE_DELETE, window);
  }
  xcb_destroy_window(c_, frame);
  order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
  const bool hadFocus = focused_ == window;
  clients_.erase(window);
  if (hadFocus) {
    focused_ = 0;
    FocusTopmost(nullptr);
  }
  PublishMenu();
}

void Manager::ReleaseAll() {
  while (!clients_.empty()) {
    Client* client = clients_.begin()->second.get();
    const xcb_window_t window = client->window;
    Unmanage(client, false);
    xcb_map_window(c_, window);  // an iconic one shows again on the root
  }
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  xcb_flush(c_);
}

// ---- Properties -----------------------------------------------------------------------------------

void Manager::ReadTitle(Client* client) {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::string title = Text(c_, client->window, atoms_.netWmName, &type);
  if (title.empty()) {
    title = Text(c_, client->window, XCB_ATOM_WM_NAME, &type);
    // STRING is Latin-1; a compound text title is shown as its ASCII.
    if (type == XCB_ATOM_STRING) title = Latin1ToUtf8(title);
  }
  client->title = TitleForFrame(title);
}

void Manager::ReadHints(Client* client) {
  const std::vector<uint32_t> normal = Words(c_, client->window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
  client->sizeHints = ParseNormalHints(normal.data(), normal.size());
  const std::vector<uint32_t> hints = Words(c_, client->window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
  client->wmHints = ParseWmHints(hints.data(), hints.size());
}

void Manager::ReadProtocols(Client* client) {
  const std::vector<uint32_t> protocols = Words(c_, client->window, atoms_.wmProtocols, XCB_ATOM_ATOM);
  client->deleteWindow = std::find(protocols.begin(), protocols.end(), atoms_.wmDeleteWindow) != protocols.end();
  client->takeFocus = std::find(protocols.begin(), protocols.end(), atoms_.wmTakeFocus) != protocols.end();
}

void Manager::ReadTransientFor(Client* client) {
  const std::vector<uint32_t> owner = Words(c_, client->window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
  client->transientFor = owner.empty() || owner[0] == client->window ? 0 : owner[0];
}

void Manager::ReadLevel(Client* client) {
  client->level = kLevelNormal;
  const std::vector<uint32_t> types = Words(c_, client->window, atoms_.netWmWindowType, XCB_ATOM_ATOM);
  for (uint32_t t : types) {
    if (t == atoms_.netWmWindowTypeDock) client->level = kLevelDock;
    if (t == atoms_.netWmWindowTypeUtility || t == atoms_.netWmWindowTypeToolbar) client->level = kLevelFloating;
    if (t == atoms_.netWmWindowTypeDesktop) client->level = kLevelDesktop;
  }
  const std::vector<uint32_t> states = Words(c_, client->window, atoms_.netWmState, XCB_ATOM_ATOM);
  if (std::find(states.begin(), states.end(), atoms_.netWmStateAbove) != states.end() &&
      client->level == kLevelNormal)
    client->level = kLevelFloating;
}

void Manager::ApplyLevelAndTransient(Client* client) {
  Client* owner = ByWindow(client->transientFor);
  // A transient lives at its owner's level, above it.
  const uint32_t level = owner ? std::max(owner->level, client->level) : client->level;
  wm_.SetWindowLevel(client->frame, level);
  wm_.AttachTransient(client->frame, owner ? owner->frame : XCB_NONE);
}

void Manager::SetWmState(const Client* client, uint32_t state) {
  const uint32_t value[2] = {state, XCB_NONE};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, client->window, atoms_.wmState, atoms_.wmState, 32, 2, value);
}

// ---- Geometry and drawing -------------------------------------------------------------------------

void Manager::PlaceGrowBox(const Client* client) {
  const int size = std::min({growSize_, client->rect.width, client->rect.height});
  const uint32_t values[] = {static_cast<uint32_t>(client->rect.width - size),
                             static_cast<uint32_t>(titleHeight_ + client->rect.height - size),
                             static_cast<uint32_t>(std::max(1, size)), static_cast<uint32_t>(std::max(1, size))};
  xcb_configure_window(c_, client->grow,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

void Manager::SetClickGrab(Client* client, bool grab) {
  if (client->clickGrabbed == grab) return;
  client->clickGrabbed = grab;
  // A click on a window that is not the key one comes to us first, with
  // the pointer held: we bring the window forward and give it the keys,
  // then pass the click on (or keep it, on the title bar). The key window
  // gets its clicks straight.
  if (grab)
    xcb_grab_button(c_, 0, client->frame, kPointerMask, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                    XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
  else
    xcb_ungrab_button(c_, XCB_BUTTON_INDEX_ANY, client->frame, XCB_MOD_MASK_ANY);
}

void Manager::SetKey(xcb_window_t window) {
  const xcb_window_t before = focused_;
  focused_ = window;
  if (before == window) return;
  if (Client* old = ByWindow(before)) {
    SetClickGrab(old, true);
    DrawFrame(old);
  }
  if (Client* now = ByWindow(window)) {
    SetClickGrab(now, false);
    DrawFrame(now);
  }
}

void Manager::MoveResize(Client* client, Rect rect) {
  rect.width = std::max(1, rect.width);
  rect.height = std::max(1, rect.height);
  const bool resized = rect.width != client->rect.width || rect.height != client->rect.height;
  client->rect = rect;
  const Rect f = FrameRect(client);
  const uint32_t frameValues[] = {static_cast<uint32_t>(f.x), static_cast<uint32_t>(f.y),
                                  static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)};
  xcb_configure_window(c_, client->frame,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       frameValues);
  if (resized) {
    const uint32_t size[] = {static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height)};
    xcb_configure_window(c_, client->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    PlaceGrowBox(client);
    DrawFrame(client);
  }
  SendSyntheticConfigure(client);
}

void Manager::SendSyntheticConfigure(const Client* client) {
  // The conventions: a client learns where its window is on the root from
  // a synthetic notice, as its real parent is ours.
  xcb_configure_notify_event_t e{};
  e.response_type = XCB_CONFIGURE_NOTIFY;
  e.event = client->window;
  e.window = client->window;
  e.above_sibling = XCB_NONE;
  e.x = static_cast<int16_t>(client->rect.x);
  e.y = static_cast<int16_t>(client->rect.y);
  e.width = static_cast<uint16_t>(client->rect.width);
  e.height = static_cast<uint16_t>(client->rect.height);
  e.border_width = 0;
  e.override_redirect = 0;
  xcb_send_event(c_, 0, client->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&e));
}

void Manager::DrawFrame(const Client* client) {
  if (client->iconic || hiddenAll_) return;
  const unsigned attributes = active_ && focused_ == client->window ? unsigned{kFrameActive} : 0u;
  wm_.FrameDraw(client->frame, attributes, Wire(0, titleHeight_, client->rect.width, client->rect.height),
                Wire(0, 0, client->rect.width, client->rect.height + titleHeight_), client->title);
}

// ---- Stacking and focus ---------------------------------------------------------------------------

std::vector<Manager::Client*> Manager::StackingOrder() const {
  std::vector<Client*> out;
  Freed tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr));
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.p);
  for (int i = 0; i < xcb_query_tree_children_length(tree.p); i++)
    if (Client* client = ByFrame(children[i]); client && !client->iconic) out.push_back(client);
  return out;
}

void Manager::Raise(Client* client) {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, client->frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // Its transients stay above it.
  for (xcb_window_t w : order_)
    if (Client* t = ByWindow(w); t && t != client && t->transientFor == client->window && !t->iconic) Raise(t);
}

void Manager::SendProtocol(Client* client, xcb_atom_t protocol, xcb_timestamp_t time) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = client->window;
  m.type = atoms_.wmProtocols;
  m.data.data32[0] = protocol;
  m.data.data32[1] = time;
  xcb_send_event(c_, 0, client->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

void Manager::Focus(Client* client, xcb_timestamp_t time) {
  const xcb_window_t before = focused_;
  if (client->wmHints.input)
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, client->window, time);
  if (client->takeFocus) {
    SendProtocol(client, atoms_.wmTakeFocus, time);
  }
  Trace("focus 0x%x (input %d, take focus %d)", client->window, client->wmHints.input, client->takeFocus);
  SetKey(client->window);
  if (before == focused_) DrawFrame(client);
  PublishMenu();
}

void Manager::FocusTopmost(const Client* except) {
  std::vector<Client*> stack = StackingOrder();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (*it != except) {
      Focus(*it, XCB_CURRENT_TIME);
      return;
    }
  SetKey(0);
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  PublishMenu();
}

void Manager::Activate(Client* client, xcb_timestamp_t time) {
  if (client->iconic) Restore(client);
  Raise(client);
  Focus(client, time);
}

void Manager::Minimize(Client* client) {
  if (client->iconic) return;
  client->iconic = true;
  xcb_unmap_window(c_, client->frame);
  // The client's window goes too, so that its own map request (the
  // conventions' way back from iconic) reaches us.
  client->ignoreUnmaps++;
  xcb_unmap_window(c_, client->window);
  SetWmState(client, kIconicState);
  if (focused_ == client->window) FocusTopmost(client);
  PublishMenu();
}

void Manager::Restore(Client* client) {
  if (!client->iconic) return;
  client->iconic = false;
  SetWmState(client, kNormalState);
  xcb_map_window(c_, client->window);
  if (!hiddenAll_) xcb_map_window(c_, client->frame);
  DrawFrame(client);
}

void Manager::Zoom(Client* client) {
  if (client->zoomed) {
    client->zoomed = false;
    MoveResize(client, client->unzoomed);
  } else {
    client->unzoomed = client->rect;
    client->zoomed = true;
    MoveResize(client, ZoomedClientRect(workArea_, client->sizeHints, titleHeight_));
  }
}

void Manager::Close(Client* client, xcb_timestamp_t time) {
  if (client->deleteWindow) {
    SendProtocol(client, atoms_.wmDeleteWindow, time);
  } else {
    xcb_kill_client(c_, client->window);
  }
}

// ---- The window menu ------------------------------------------------------------------------------

void Manager::PublishMenu() {
  std::vector<std::string> titles;
  std::vector<xcb_window_t> listed;
  for (xcb_window_t w : order_)
    if (const Client* client = ByWindow(w)) {
      titles.push_back(client->title.empty() ? "(untitled)" : client->title);
      listed.push_back(w);
    }
  if (auto items = menuState_.Update(WindowMenuItems(titles))) {
    wm_.SetWindowMenu(*items);
    menu_ = listed;
  }
  uint32_t check = WindowMenuState::kNone;
  for (size_t i = 0; i < menu_.size(); i++)
    if (menu_[i] == focused_) check = static_cast<uint32_t>(i);
  if (auto index = menuState_.Check(check)) {
    Trace("menu check %u", *index);
    wm_.SetWindowMenuCheck(*index);
  }
}

// ---- Events ---------------------------------------------------------------------------------------

void Manager::Handle(const xcb_generic_event_t* event) {
  const uint8_t type = event->response_type & 0x7f;
  if (type == 0) {
    const auto* e = reinterpret_cast<const xcb_generic_error_t*>(event);
    Trace("error %d on request %d.%d (value 0x%x)", e->error_code, e->major_code, e->minor_code, e->resource_id);
  }
  switch (type) {
    case 0: break;  // an error about a window that went away: expected
    case XCB_MAP_REQUEST: OnMapRequest(reinterpret_cast<const xcb_map_request_event_t*>(event)); break;
    case XCB_CONFIGURE_REQUEST:
      OnConfigureRequest(reinterpret_cast<const xcb_configure_request_event_t*>(event));
      break;
    case XCB_UNMAP_NOTIFY: OnUnmapNotify(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)); break;
    case XCB_DESTROY_NOTIFY: OnDestroyNotify(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)); break;
    case XCB_PROPERTY_NOTIFY: OnPropertyNotify(reinterpret_cast<const xcb_property_notify_event_t*>(event)); break;
    case XCB_CLIENT_MESSAGE: OnClientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event)); break;
    case XCB_BUTTON_PRESS: OnButtonPress(reinterpret_cast<const xcb_button_press_event_t*>(event)); break;
    case XCB_MOTION_NOTIFY: OnMotion(reinterpret_cast<const xcb_motion_notify_event_t*>(event)); break;
    case XCB_BUTTON_RELEASE: OnButtonRelease(reinterpret_cast<const xcb_button_release_event_t*>(event)); break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      // Crossings during a drag stand for the motion the server does not
      // report.
      const auto* crossing = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
      if (drag_.kind != DragKind::None) DragTo(crossing->root_x, crossing->root_y);
      break;
    }
    case XCB_EXPOSE: OnExpose(reinterpret_cast<const xcb_expose_event_t*>(event)); break;
    case XCB_FOCUS_IN: OnFocusIn(reinterpret_cast<const xcb_focus_in_event_t*>(event)); break;
    default:
      if (wm_.firstEvent() && type >= wm_.firstEvent() && type < wm_.firstEvent() + 3)
        OnAppleWM(reinterpret_cast<const uint8_t*>(event));
      break;
  }
}

void Manager::OnMapRequest(const xcb_map_request_event_t* e) {
  if (Client* client = ByWindow(e->window)) {
    // An iconic window asking to be shown again.
    Activate(client, XCB_CURRENT_TIME);
    return;
  }
  Manage(e->window, false);
  if (!ByWindow(e->window)) xcb_map_window(c_, e->window);  // not ours to manage: as it asked
}

void Manager::OnConfigureRequest(const xcb_configure_request_event_t* e) {
  Client* client = ByWindow(e->window);
  if (!client) {
    // A window we do not manage (yet): as it asked.
    uint32_t values[7];
    int n = 0;
    uint16_t mask = 0;
    const auto put = [&](uint16_t bit, uint32_t value) {
      if (e->value_mask & bit) {
        mask |= bit;
        values[n++] = value;
      }
    };
    put(XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(e->x));
    put(XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(e->y));
    put(XCB_CONFIG_WINDOW_WIDTH, e->width);
    put(XCB_CONFIG_WINDOW_HEIGHT, e->height);
    put(XCB_CONFIG_WINDOW_BORDER_WIDTH, e->border_width);
    put(XCB_CONFIG_WINDOW_SIBLING, e->sibling);
    put(XCB_CONFIG_WINDOW_STACK_MODE, e->stack_mode);
    xcb_configure_window(c_, e->window, mask, values);
    return;
  }
  Rect rect = client->rect;
  if (e->value_mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) client->borderWidth = e->border_width;
  if (e->value_mask & XCB_CONFIG_WINDOW_WIDTH) rect.width = e->width;
  if (e->value_mask & XCB_CONFIG_WINDOW_HEIGHT) rect.height = e->height;
  if (e->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) {
    const int x = (e->value_mask & XCB_CONFIG_WINDOW_X) ? e->x : rect.x;
    const int y = (e->value_mask & XCB_CONFIG_WINDOW_Y) ? e->y : rect.y - titleHeight_;
    const Point origin =
        (e->value_mask & XCB_CONFIG_WINDOW_Y)
            ? FrameOriginForGravity(client->sizeHints.gravity, x, y, client->borderWidth, titleHeight_)
            : Point{x, y};
    rect.x = origin.x;
    rect.y = origin.y + titleHeight_;
  }
  MoveResize(client, rect);
  if (e->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
    if (e->stack_mode == XCB_STACK_MODE_ABOVE) {
      Raise(client);
    } else if (e->stack_mode == XCB_STACK_MODE_BELOW) {
      const uint32_t below = XCB_STACK_MODE_BELOW;
      xcb_configure_window(c_, client->frame, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    }
  }
}

void Manager::OnUnmapNotify(const xcb_unmap_notify_event_t* e) {
  Client* client = ByWindow(e->window);
  if (!client) return;
  // The client unmapped its window (seen from our frame), or withdrew it
  // with the conventions' synthetic notice to the root.
  const bool synthetic = e->response_type & 0x80;
  if (e->event == client->frame && !synthetic && client->ignoreUnmaps > 0) {
    client->ignoreUnmaps--;
    return;
  }
  if (e->event == client->frame || (synthetic && e->event == screen_->root)) Unmanage(client, false);
}

void Manager::OnDestroyNotify(const xcb_destroy_notify_event_t* e) {
  if (Client* client = ByWindow(e->window)) Unmanage(client, true);
}

void Manager::OnPropertyNotify(const xcb_property_notify_event_t* e) {
  if (e->window == screen_->root) {
    if (e->atom == atoms_.workArea) ReadWorkArea();
    return;
  }
  Client* client = ByWindow(e->window);
  if (!client) return;
  if (e->atom == XCB_ATOM_WM_NAME || e->atom == atoms_.netWmName) {
    ReadTitle(client);
    DrawFrame(client);
    PublishMenu();
  } else if (e->atom == XCB_ATOM_WM_NORMAL_HINTS || e->atom == XCB_ATOM_WM_HINTS) {
    ReadHints(client);
  } else if (e->atom == atoms_.wmProtocols) {
    ReadProtocols(client);
  } else if (e->atom == XCB_ATOM_WM_TRANSIENT_FOR || e->atom == atoms_.netWmWindowType ||
             e->atom == atoms_.netWmState) {
    ReadTransientFor(client);
    ReadLevel(client);
    ApplyLevelAndTransient(client);
  }
}

void Manager::OnClientMessage(const xcb_client_message_event_t* e) {
  Client* client = ByWindow(e->window);
  if (!client || e->format != 32) return;
  if (e->type == atoms_.wmChangeState && e->data.data32[0] == kIconicState) Minimize(client);
  if (e->type == atoms_.netActiveWindow) Activate(client, e->data.data32[1]);
}

int Manager::HitAt(const Client* client, int frameX, int frameY) {
  int hit = kHitNone;
  if (!wm_.HitTest(frameX, frameY, Wire(0, titleHeight_, client->rect.width, client->rect.height),
                   Wire(0, 0, client->rect.width, client->rect.height + titleHeight_), &hit))
    return frameY >= titleHeight_ ? kHitContent : kHitTitleBar;
  return hit;
}

void Manager::OnButtonPress(const xcb_button_press_event_t* e) {
  // A press seen through our click grab holds the pointer until we let it
  // go; for any other press letting go does nothing.
  Client* client = ByFrame(e->event);
  const bool onGrowBox = !client && (client = ByGrowBox(e->event)) != nullptr;
  if (!client || drag_.kind != DragKind::None) {
    xcb_allow_events(c_, XCB_ALLOW_REPLAY_POINTER, e->time);
    return;
  }
  const int hit = onGrowBox ? static_cast<int>(kHitGrowBox) : HitAt(client, e->event_x, e->event_y);
  Trace("press %d at %d,%d of frame 0x%x: hit %d", e->detail, e->event_x, e->event_y, client->frame, hit);
  const bool decoration = e->detail == 1 && hit != kHitContent && hit != kHitNone;
  if (!decoration) {
    // A click into the window: it sees the click itself, then comes
    // forward and gets the keys. The pointer is let go first, so that
    // nothing typed once the focus has moved meets a button still down.
    if (e->event_y >= titleHeight_) {
      xcb_allow_events(c_, XCB_ALLOW_REPLAY_POINTER, e->time);
      Activate(client, e->time);
    } else {
      xcb_allow_events(c_, XCB_ALLOW_ASYNC_POINTER, e->time);
    }
    return;
  }
  // Ours until the button goes up.
  xcb_allow_events(c_, XCB_ALLOW_ASYNC_POINTER, e->time);
  drag_ = {};
  drag_.client = client->window;
  drag_.rootX = e->root_x;
  drag_.rootY = e->root_y;
  drag_.start = client->rect;
  if (hit == kHitTitleBar) {
    drag_.kind = DragKind::Move;
    Activate(client, e->time);
  } else if (hit == kHitGrowBox) {
    drag_.kind = DragKind::Resize;
    Activate(client, e->time);
    client->zoomed = false;
  } else {
    drag_.kind = DragKind::Button;
    drag_.button = hit;
  }
}

void Manager::OnMotion(const xcb_motion_notify_event_t* e) {
  DragTo(e->root_x, e->root_y);
}

void Manager::DragTo(int rootX, int rootY) {
  Client* client = ByWindow(drag_.client);
  if (!client) return;
  const int dx = rootX - drag_.rootX, dy = rootY - drag_.rootY;
  if (drag_.kind == DragKind::Move) {
    Rect rect = client->rect;
    const Point origin = KeepTitleBarVisible(workArea_, {drag_.start.x + dx, drag_.start.y - titleHeight_ + dy},
                                             rect.width);
    rect.x = origin.x;
    rect.y = origin.y + titleHeight_;
    client->zoomed = false;
    MoveResize(client, rect);
  } else if (drag_.kind == DragKind::Resize) {
    Rect rect = drag_.start;
    rect.width += dx;
    rect.height += dy;
    ConstrainSize(client->sizeHints, &rect.width, &rect.height);
    MoveResize(client, rect);
  }
}

void Manager::OnButtonRelease(const xcb_button_release_event_t* e) {
  // The server reports no motion that takes the pointer into another
  // window, only the crossing: where the button went up is where the drag
  // ends.
  if (drag_.kind == DragKind::Move || drag_.kind == DragKind::Resize) DragTo(e->root_x, e->root_y);
  Client* client = ByWindow(drag_.client);
  const Drag drag = drag_;
  drag_ = {};
  if (!client || drag.kind != DragKind::Button || e->event != client->frame) return;
  // A frame button acts when let go over itself.
  if (HitAt(client, e->event_x, e->event_y) != drag.button) return;
  switch (drag.button) {
    case kHitClose: Close(client, e->time); break;
    case kHitMinimize: Minimize(client); break;
    case kHitZoom: Activate(client, e->time), Zoom(client); break;
    default: break;
  }
}

void Manager::OnExpose(const xcb_expose_event_t* e) {
  if (e->count != 0) return;
  if (Client* client = ByFrame(e->window)) DrawFrame(client);
}

void Manager::OnFocusIn(const xcb_focus_in_event_t* e) {
  // A client that takes the focus itself becomes the key window.
  if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) return;
  if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
  Client* client = ByWindow(e->event);
  if (!client || focused_ == client->window) return;
  Trace("focus in 0x%x (mode %d detail %d)", client->window, e->mode, e->detail);
  SetKey(client->window);
  PublishMenu();
}

void Manager::OnAppleWM(const uint8_t* event) {
  const Notify n = ParseNotify(event, wm_.firstEvent());
  if (n.type == kActivationNotify) {
    active_ = n.kind == kActivated;
    if (Client* client = ByWindow(focused_)) DrawFrame(client);
    return;
  }
  if (n.type != kControllerNotify) return;
  Trace("controller %d (%u)", n.kind, n.argument);
  Client* key = ByWindow(focused_);
  switch (n.kind) {
    case kMinimizeWindow:
      if (key) Minimize(key);
      break;
    case kZoomWindow:
      if (key) Zoom(key);
      break;
    case kCloseWindow:
      if (key) Close(key, n.time);
      break;
    case kBringAllToFront:
      // In their order: the bottom one raised first.
      for (Client* client : StackingOrder()) Raise(client);
      if (key) Raise(key);
      break;
    case kHideAll:
      hiddenAll_ = true;
      for (const auto& [window, client] : clients_)
        if (!client->iconic) xcb_unmap_window(c_, client->frame);
      break;
    case kShowAll:
      if (!hiddenAll_) break;
      hiddenAll_ = false;
      for (const auto& [window, client] : clients_)
        if (!client->iconic) xcb_map_window(c_, client->frame);
      for (const auto& [window, client] : clients_) DrawFrame(client.get());
      // Unmapping the frames dropped X's focus to the pointer's window; the
      // client that had the keys gets them back, wherever the pointer is.
      if (key && !key->iconic) Focus(key, XCB_CURRENT_TIME);
      break;
    case kWindowMenuItem:
      if (n.argument < menu_.size())
        if (Client* client = ByWindow(menu_[n.argument])) Activate(client, n.time);
      break;
    case kNextWindow:
    case kPreviousWindow: {
      std::vector<Client*> visible;
      for (xcb_window_t w : order_)
        if (Client* client = ByWindow(w); client && !client->iconic) visible.push_back(client);
      if (visible.empty()) break;
      auto at = std::find(visible.begin(), visible.end(), key);
      size_t i = at == visible.end() ? 0 : static_cast<size_t>(at - visible.begin());
      i = n.kind == kNextWindow ? (i + 1) % visible.size() : (i + visible.size() - 1) % visible.size();
      Activate(visible[i], n.time);
      break;
    }
    default: break;
  }
}

}  // namespace quartzwm
