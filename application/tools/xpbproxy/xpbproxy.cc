// xpbproxy: the X tree's pasteboard proxy. It keeps the X CLIPBOARD and the
// system's general pasteboard in step, both ways:
// - when an X client takes CLIPBOARD (heard through XFIXES), the proxy
//   fetches the new contents (TARGETS first, then the best text and a PNG
//   picture when offered, INCR for large values) and puts them on the
//   pasteboard; with the preference "MirrorPrimarySelection" of the domain
//   X11_PREFS_DOMAIN names, PRIMARY is mirrored the same way;
// - when a program of the system copies (a change of the pasteboard the
//   proxy did not make itself), the proxy takes CLIPBOARD and answers X
//   clients' requests from the pasteboard: TARGETS, TIMESTAMP, UTF8_STRING,
//   STRING, TEXT and "image/png", large values by INCR; MULTIPLE is refused.
// It owns no selection until the pasteboard changes. Every transfer has a
// deadline: an X client that dies or stalls mid-transfer is forgotten, never
// waited for. It ends on SIGINT or SIGTERM, or when its X connection ends.
//
// The pasteboard is reached through the service the product serves
// (platform/vmac/pasteboard_service.h); without it the proxy still runs as a
// quiet X client. It honours the test switches of the X tree's programs
// (application/tools/x11_client_record.h).
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/tools/x11_client_record.h"
#include "application/tools/xpbproxy/selection_data.h"
#include "platform/foundation/defaults.h"
#include "platform/vmac/pasteboard.h"
#include "platform/vmac/pasteboard_service.h"

namespace xpbproxy {
namespace {

using Clock = std::chrono::steady_clock;
// How long a transfer may go without a step before it is given up.
constexpr auto kPatience = std::chrono::seconds(5);
constexpr const char* kMirrorPrimaryKey = "MirrorPrimarySelection";

volatile sig_atomic_t stopping = 0;
void OnStop(int) { stopping = 1; }

struct EventFree {
  void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

void Log(const std::string& text) { std::fprintf(stderr, "xpbproxy: %s\n", text.c_str()); }

class Proxy {
 public:
  Proxy(xcb_connection_t* connection, bool mirrorPrimary) : c_(connection), mirrorPrimary_(mirrorPrimary) {}

  bool Start() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
      Log("the server has no XFIXES: copies in X are not seen");
    } else {
      xfixesEvent_ = xfixes->first_event;
      std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
    }
    InternAtoms();
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    if (xfixesEvent_) {
      const uint32_t events = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER;
      xcb_xfixes_select_selection_input(c_, window_, atoms_.clipboard, events);
      if (mirrorPrimary_) xcb_xfixes_select_selection_input(c_, window_, atoms_.primary, events);
    }
    const uint32_t longest = xcb_get_maximum_request_length(c_);
    largestRequest_ = size_t(longest) * 4;
    // Watching the pasteboard before taking over: the older proxy leaves as
    // soon as it hears of us, and a copy made after that must not find the
    // display with no proxy listening.
    ConnectPasteboard();
    // One proxy a display: two would each take the other's copies for new
    // ones and hand them back and forth for ever. The newest one serves;
    // an older one hears it take the proxy's own selection and leaves.
    predecessor_ = OwnerOf(proxySelection_);
    const xcb_window_t clipboardOwner = OwnerOf(atoms_.clipboard);
    xcb_set_selection_owner(c_, window_, proxySelection_, XCB_CURRENT_TIME);
    if (OwnerOf(proxySelection_) != window_) {
      Log("another pasteboard proxy serves this display");
      return false;
    }
    // What the older proxy served from the pasteboard would go with it.
    if (predecessor_ != XCB_WINDOW_NONE && clipboardOwner == predecessor_) ServePasteboard();
    // Named last: whoever sees the name knows the proxy listens.
    static const char kName[] = "xpbproxy";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof kName - 1, kName);
    xcb_flush(c_);
    return !xcb_connection_has_error(c_);
  }

  // Until stopped or the connection ends.
  void Run() {
    sigset_t blocked, none;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &none);
    sigdelset(&none, SIGINT);
    sigdelset(&none, SIGTERM);
    const int xfd = xcb_get_file_descriptor(c_);
    while (!stopping && !xcb_connection_has_error(c_)) {
      while (!pending_.empty() && !stopping) {
        Event event = std::move(pending_.front());
        pending_.pop_front();
        Handle(event.get());
      }
      // Once another proxy serves, nothing more is answered or fetched.
      while (!stopping)
        if (Event event{xcb_poll_for_event(c_)})
          Handle(event.get());
        else
          break;
      if (stopping) break;
      xcb_flush(c_);
      if (!pending_.empty()) continue;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
      timespec wait{}, *timeout = nullptr;
      if (std::optional<Clock::time_point> next = NextDeadline()) {
        const auto left = std::max(Clock::duration::zero(), *next - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait = {time_t(ns / 1000000000), long(ns % 1000000000)};
        timeout = &wait;
      }
      const int ready = ppoll(fds, watch_.connected() ? 2 : 1, timeout, &none);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && watch_.connected() && fds[1].revents) {
        if (std::optional<int> count = watch_.NextChange()) {
          PasteboardChanged(*count);
        } else {
          Log("the pasteboard service went away");
          pasteboard_.Close();
        }
      }
      Expire();
    }
  }

 private:
  // ---- start-up -----------------------------------------------------------

  void InternAtoms() {
    const std::pair<uint32_t*, const char*> names[] = {
        {&atoms_.clipboard, "CLIPBOARD"},     {&atoms_.targets, "TARGETS"}, {&atoms_.multiple, "MULTIPLE"},
        {&atoms_.timestamp, "TIMESTAMP"},     {&atoms_.utf8String, "UTF8_STRING"}, {&atoms_.text, "TEXT"},
        {&atoms_.incr, "INCR"},               {&atoms_.png, "image/png"},    {&property_, "HW_PBPROXY_VALUE"},
        {&timeProperty_, "HW_PBPROXY_TIME"}, {&proxySelection_, "HW_PBPROXY"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [atom, name] : names) cookies.push_back(xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name));
    for (size_t i = 0; i < cookies.size(); i++) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookies[i], nullptr);
      *names[i].first = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
      std::free(reply);
    }
    atoms_.primary = XCB_ATOM_PRIMARY;
    atoms_.string = XCB_ATOM_STRING;
    atoms_.atom = XCB_ATOM_ATOM;
    atoms_.integer = XCB_ATOM_INTEGER;
  }

  void ConnectPasteboard() {
    std::string error;
    if (!pasteboard_.Connect("", &error) || !watch_.Connect("", &error) || !watch_.Watch()) {
      Log("no pasteboard: " + error);
      pasteboard_.Close();
      watch_.Close();
    }
  }

  // The connection for requests, made again when a request failed (the
  // service gave up on a slow answer, say): one failure is not the end.
  vmac::PasteboardConnection* Board() {
    if (pasteboard_.connected() || !watch_.connected()) return pasteboard_.connected() ? &pasteboard_ : nullptr;
    std::string error;
    if (pasteboard_.Connect("", &error)) return &pasteboard_;
    Log("the pasteboard does not answer: " + error);
    return nullptr;
  }

  // ---- events -------------------------------------------------------------

  void Handle(xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) return Failed(reinterpret_cast<xcb_generic_error_t*>(event));
    if (xfixesEvent_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
      return OwnerChanged(reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event));
    switch (type) {
      case XCB_SELECTION_NOTIFY: return Converted(reinterpret_cast<xcb_selection_notify_event_t*>(event));
      case XCB_SELECTION_REQUEST: return Requested(reinterpret_cast<xcb_selection_request_event_t*>(event));
      case XCB_SELECTION_CLEAR: {
        auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        if (clear->selection == proxySelection_) {
          Log("another pasteboard proxy serves this display now");
          stopping = 1;
          return;
        }
        // One from before the proxy took CLIPBOARD again is stale.
        if (clear->selection == atoms_.clipboard && clear->owner == window_ && clear->time >= ownedSince_)
          owning_ = false;
        return;
      }
      case XCB_PROPERTY_NOTIFY: return PropertyChanged(reinterpret_cast<xcb_property_notify_event_t*>(event));
      default: return;
    }
  }

  // An error names the window a request was about: a requestor that went
  // away ends its transfers.
  void Failed(xcb_generic_error_t* error) {
    for (auto it = outgoing_.begin(); it != outgoing_.end();)
      it = it->first.first == error->resource_id ? outgoing_.erase(it) : std::next(it);
  }

  void PropertyChanged(xcb_property_notify_event_t* event) {
    if (event->window == window_ && event->atom == property_ && event->state == XCB_PROPERTY_NEW_VALUE &&
        fetch_ && fetch_->incr) {
      ReadValue();
      return;
    }
    if (event->state != XCB_PROPERTY_DELETE) return;
    auto it = outgoing_.find({event->window, event->atom});
    if (it != outgoing_.end()) SendPiece(it);
  }

  // ---- X to the pasteboard ------------------------------------------------

  enum class Stage { Targets, Text, Png };
  struct Fetch {
    uint32_t selection = 0;
    xcb_timestamp_t time = 0;
    Stage stage = Stage::Targets;
    uint32_t target = 0;
    Wanted wanted;
    bool triedString = false;
    bool incr = false;
    uint32_t type = 0;
    Incoming value{vmac::kPasteboardLargestData};
    std::optional<std::string> text, png;
    Clock::time_point deadline;
  };

  void OwnerChanged(xcb_xfixes_selection_notify_event_t* event) {
    // The older proxy, in its last moments, holds only what the pasteboard
    // has already.
    if (event->owner == XCB_WINDOW_NONE || event->owner == window_ || event->owner == predecessor_) return;
    if (event->selection != atoms_.clipboard && !(mirrorPrimary_ && event->selection == atoms_.primary)) return;
    if (!Board()) return;
    fetch_.emplace();
    fetch_->selection = event->selection;
    fetch_->time = event->selection_timestamp;
    Ask(atoms_.targets);
  }

  void Ask(uint32_t target) {
    fetch_->target = target;
    fetch_->incr = false;
    fetch_->type = 0;
    fetch_->value = Incoming(vmac::kPasteboardLargestData);
    fetch_->deadline = Clock::now() + kPatience;
    xcb_delete_property(c_, window_, property_);
    xcb_convert_selection(c_, window_, fetch_->selection, target, property_, fetch_->time);
  }

  void Converted(xcb_selection_notify_event_t* event) {
    if (!fetch_ || event->requestor != window_ || event->selection != fetch_->selection ||
        event->target != fetch_->target)
      return;
    if (event->property == XCB_ATOM_NONE) return StageFailed();
    ReadValue();
  }

  // The value on our window, deleted as it is read (which, in INCR, asks
  // the owner for the next piece).
  void ReadValue() {
    // Kept until the piece, which points into it, has been taken.
    const std::unique_ptr<xcb_get_property_reply_t, EventFree> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr));
    if (!reply) return StageFailed();
    const std::string_view piece(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 size_t(xcb_get_property_value_length(reply.get())));
    const uint32_t type = reply->type;
    fetch_->deadline = Clock::now() + kPatience;
    if (!fetch_->incr) {
      if (type == atoms_.incr) {
        fetch_->incr = true;
        return;
      }
      if (type == XCB_ATOM_NONE) return StageFailed();  // gone before we looked
      fetch_->value.Append(piece);
      return StageDone(type);
    }
    if (type == XCB_ATOM_NONE) return;  // the deletion's own notice, or not yet written
    if (fetch_->type == 0) fetch_->type = type;
    if (piece.empty()) return StageDone(fetch_->type);
    if (!fetch_->value.Append(piece)) {
      Log("a selection's value passed the largest the pasteboard holds; left out");
      fetch_.reset();
      xcb_delete_property(c_, window_, property_);
    }
  }

  void StageDone(uint32_t type) {
    Fetch& f = *fetch_;
    if (f.value.overflowed()) return StageFailed();
    switch (f.stage) {
      case Stage::Targets:
        f.wanted = Choose(AtomsOfValue(f.value.data()), atoms_);
        // An owner that lists no text may still convert to it.
        if (!f.wanted.text && !f.wanted.png) f.wanted.text = atoms_.utf8String;
        return NextStage();
      case Stage::Text:
        f.text = TextOfValue(type, f.value.Take(), atoms_);
        return NextStage();
      case Stage::Png:
        if (type == atoms_.png) f.png = f.value.Take();
        return Finish();
    }
  }

  void StageFailed() {
    Fetch& f = *fetch_;
    switch (f.stage) {
      case Stage::Targets:
        f.wanted = {atoms_.utf8String, 0};
        return NextStage();
      case Stage::Text:
        if (f.target == atoms_.utf8String && !f.triedString) {
          f.triedString = true;
          return Ask(atoms_.string);
        }
        return NextStage();
      case Stage::Png: return Finish();
    }
  }

  void NextStage() {
    Fetch& f = *fetch_;
    if (f.stage == Stage::Targets && f.wanted.text) {
      f.stage = Stage::Text;
      return Ask(f.wanted.text);
    }
    if (f.stage != Stage::Png && f.wanted.png) {
      f.stage = Stage::Png;
      return Ask(f.wanted.png);
    }
    Finish();
  }

  void Finish() {
    Fetch f = std::move(*fetch_);
    fetch_.reset();
    xcb_delete_property(c_, window_, property_);
    if (!f.text && !f.png) return;
    std::vector<std::string> types;
    if (f.text) types.push_back(vmac::kPasteboardStringType);
    if (f.png) types.push_back(vmac::kPasteboardPNGType);
    vmac::PasteboardConnection* board = Board();
    std::optional<int> count = board ? board->Declare(types) : std::nullopt;
    if (!count) return Log("the pasteboard did not take the copy");
    ownCount_ = *count;
    if ((f.text && !board->Set(vmac::kPasteboardStringType, *f.text)) ||
        (f.png && !board->Set(vmac::kPasteboardPNGType, *f.png)))
      Log("the pasteboard did not take all of the copy");
  }

  // ---- the pasteboard to X ------------------------------------------------

  void PasteboardChanged(int count) {
    if (count == ownCount_) return;
    // What the system copied wins over a copy from X still on its way.
    fetch_.reset();
    ServePasteboard();
  }

  // CLIPBOARD taken to serve what the pasteboard holds, or given up when
  // it holds nothing X clients can paste.
  void ServePasteboard() {
    vmac::PasteboardConnection* board = Board();
    std::optional<std::vector<std::string>> types = board ? board->Types() : std::nullopt;
    if (!types) return Log("the pasteboard changed but did not say how");
    bool offered = false;
    for (const std::string& type : *types)
      offered = offered || type == vmac::kPasteboardStringType || type == vmac::kPasteboardPNGType;
    const xcb_timestamp_t time = ServerTime();
    // A newer proxy that took over meanwhile serves this change itself; a
    // CLIPBOARD taken now would leave with us. (Taken later than the newer
    // one's, at an earlier time, it would have no effect anyway.)
    for (const Event& event : pending_) {
      auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event.get());
      if ((event->response_type & 0x7f) == XCB_SELECTION_CLEAR && clear->selection == proxySelection_) return;
    }
    if (!offered) {
      if (owning_) xcb_set_selection_owner(c_, XCB_WINDOW_NONE, atoms_.clipboard, time);
      owning_ = false;
      return;
    }
    xcb_set_selection_owner(c_, window_, atoms_.clipboard, time);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.clipboard), nullptr);
    owning_ = owner && owner->owner == window_;
    std::free(owner);
    ownedSince_ = time;
  }

  xcb_window_t OwnerOf(uint32_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
  }

  // The server's time, from a change of a property of our own; other events
  // meanwhile wait their turn.
  xcb_timestamp_t ServerTime() {
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, timeProperty_, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c_);
    const auto deadline = Clock::now() + kPatience;
    const int xfd = xcb_get_file_descriptor(c_);
    while (!xcb_connection_has_error(c_)) {
      while (Event event{xcb_poll_for_event(c_)}) {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window_ &&
            notify->atom == timeProperty_)
          return notify->time;
        pending_.push_back(std::move(event));
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd fd{xfd, POLLIN, 0};
      poll(&fd, 1, int(left));
    }
    return XCB_CURRENT_TIME;
  }

  Offer OfferFor(uint32_t target) {
    Offer offer;
    vmac::PasteboardConnection* board = Board();
    std::optional<std::vector<std::string>> types = board ? board->Types() : std::nullopt;
    if (!types) return offer;
    const bool names = target == atoms_.targets || target == atoms_.timestamp;
    for (const std::string& type : *types) {
      const bool text = type == vmac::kPasteboardStringType, png = type == vmac::kPasteboardPNGType;
      if (!text && !png) continue;
      // The list of targets needs only to know what there is.
      std::optional<std::string> data = names ? std::optional<std::string>("") : board->Data(type);
      if (!data) continue;
      if (text && (names || target != atoms_.png)) offer.text = std::move(data);
      if (png && (names || target == atoms_.png)) offer.png = std::move(data);
    }
    return offer;
  }

  void Requested(xcb_selection_request_event_t* request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    // A client of the old conventions names no property: the target is it.
    const uint32_t property = request->property ? request->property : request->target;
    std::optional<Reply> reply;
    const bool current = request->time == XCB_CURRENT_TIME || request->time >= ownedSince_;
    if (owning_ && request->owner == window_ && request->selection == atoms_.clipboard && current &&
        request->target != atoms_.multiple)
      reply = Convert(OfferFor(request->target), request->target, ownedSince_, atoms_);
    if (!reply) {
      notify.property = XCB_ATOM_NONE;
    } else if (NeedsIncr(reply->bytes.size(), largestRequest_)) {
      // The requestor's deletions of the property ask for each piece.
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c_, request->requestor, XCB_CW_EVENT_MASK, &mask);
      const uint32_t size = uint32_t(reply->bytes.size());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, property, atoms_.incr, 32, 1, &size);
      outgoing_.erase({request->requestor, property});
      outgoing_.emplace(std::make_pair(request->requestor, property),
                        Transfer{Outgoing(std::move(*reply), IncrPiece(largestRequest_)), Clock::now() + kPatience});
      notify.property = property;
    } else {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, property, reply->type, reply->format,
                          reply->items(), reply->bytes.data());
      notify.property = property;
    }
    xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  }

  struct Transfer {
    Outgoing out;
    Clock::time_point deadline;
  };
  using Transfers = std::map<std::pair<uint32_t, uint32_t>, Transfer>;  // (requestor, property)

  void SendPiece(Transfers::iterator it) {
    Transfer& t = it->second;
    const std::string_view piece = t.out.Next();
    const Reply& reply = t.out.reply();
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, it->first.first, it->first.second, reply.type, reply.format,
                        uint32_t(piece.size() / (reply.format / 8)), piece.data());
    t.deadline = Clock::now() + kPatience;
    if (t.out.finished()) Forget(it);
  }

  void Forget(Transfers::iterator it) {
    const uint32_t requestor = it->first.first;
    outgoing_.erase(it);
    for (const auto& [key, transfer] : outgoing_)
      if (key.first == requestor) return;
    // No more of its property changes are ours to hear.
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
  }

  // ---- deadlines ----------------------------------------------------------

  std::optional<Clock::time_point> NextDeadline() const {
    std::optional<Clock::time_point> next;
    if (fetch_) next = fetch_->deadline;
    for (const auto& [key, transfer] : outgoing_)
      if (!next || transfer.deadline < *next) next = transfer.deadline;
    return next;
  }

  void Expire() {
    const auto now = Clock::now();
    if (fetch_ && fetch_->deadline <= now) {
      Log("the selection's owner did not finish its answer; given up");
      fetch_.reset();
      xcb_delete_property(c_, window_, property_);
    }
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
      auto next = std::next(it);
      if (it->second.deadline <= now) Forget(it);
      it = next;
    }
  }

  xcb_connection_t* c_;
  const bool mirrorPrimary_;
  uint8_t xfixesEvent_ = 0;
  Atoms atoms_;
  uint32_t property_ = 0, timeProperty_ = 0, proxySelection_ = 0;
  xcb_window_t window_ = 0;
  xcb_window_t predecessor_ = XCB_WINDOW_NONE;  // the proxy that served before this one
  size_t largestRequest_ = 0;
  vmac::PasteboardConnection pasteboard_, watch_;
  std::deque<Event> pending_;
  std::optional<Fetch> fetch_;
  int ownCount_ = -1;  // the change the proxy made itself
  bool owning_ = false;
  xcb_timestamp_t ownedSince_ = 0;
  Transfers outgoing_;
};

bool MirrorPrimary() {
  const char* domain = std::getenv("X11_PREFS_DOMAIN");
  if (!domain || !*domain) return false;
  platform::UserDefaults defaults(domain, platform::UserDefaults::preferencesPath(domain));
  return defaults.boolForKey(kMirrorPrimaryKey);
}

}  // namespace
}  // namespace xpbproxy

int main() {
  const char* const kName = "xpbproxy";
  const bool stubborn = hw::X11ClientIsStubborn(kName);
  struct sigaction action {};
  action.sa_handler = xpbproxy::OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  if (stubborn) action.sa_handler = SIG_IGN;
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const pid_t child = stubborn ? hw::KeepAChildInTheGroup() : 0;

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool connected = connection && !xcb_connection_has_error(connection);
  hw::RecordX11ClientIfAsked(kName, child, connected);
  hw::FailIfAsked(kName);
  if (connected) {
    xpbproxy::Proxy proxy(connection, xpbproxy::MirrorPrimary());
    if (proxy.Start()) proxy.Run();
  }
  if (connection) xcb_disconnect(connection);
  if (stubborn) {
    for (;;) pause();
  }
  return connected ? 0 : 1;
}
