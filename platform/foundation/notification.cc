#include "platform/foundation/notification.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

const Class& Notification::staticClass() {
  static const Class& c = ClassBuilder<Notification>("Notification")
                              .property("name", &Notification::name)
                              .property("object", &Notification::object)
                              .property("userInfo", &Notification::userInfo)
                              .build();
  return c;
}

Notification::Notification(std::string name, Ref<Object> object, Dictionary userInfo)
    : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

struct NotificationCenter::Impl {
  struct Entry {
    Token token = 0;
    Object* observer = nullptr;  // with sel; or a handler
    Selector sel;
    std::function<void(Notification&)> handler;
    std::string name;  // empty: any
    const Object* sender = nullptr;  // null: any
    // Set under the lock when removed; read before each call so that an
    // observer removed during a post is not called later in that post.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
      return (name.empty() || name == n.name()) && (!sender || sender == n.object());
    }
  };

  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;  // in the order they were added
  Token nextToken = 1;

  Token add(std::shared_ptr<Entry> e) {
    std::lock_guard lock(mutex);
    e->token = nextToken++;
    entries.push_back(std::move(e));
    return entries.back()->token;
  }

  template <class Match>
  void remove(Match match) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [&](const std::shared_ptr<Entry>& e) {
      if (!match(*e)) return false;
      e->removed = true;
      return true;
    });
  }

  std::vector<std::shared_ptr<Entry>> matching(const Notification& n) {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Entry>> out;
    for (const auto& e : entries)
      if (e->matches(n)) out.push_back(e);
    return out;
  }
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

// The centres live to the end of the process: threads that are still
// running may post while the main thread exits.
NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* c = new NotificationCenter();
  return *c;
}
NotificationCenter& NotificationCenter::distributedCenter() {
  static NotificationCenter* c = new NotificationCenter();
  return *c;
}
NotificationCenter& NotificationCenter::workspaceCenter() {
  static NotificationCenter* c = new NotificationCenter();
  return *c;
}

void NotificationCenter::addObserver(Object* observer, Selector sel, std::string_view name, const Object* sender) {
  if (!observer) return;
  auto e = std::make_shared<Impl::Entry>();
  e->observer = observer;
  e->sel = sel;
  e->name = std::string(name);
  e->sender = sender;
  impl_->add(std::move(e));
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name, const Object* sender,
                                                          std::function<void(Notification&)> handler) {
  auto e = std::make_shared<Impl::Entry>();
  e->handler = std::move(handler);
  e->name = std::string(name);
  e->sender = sender;
  return impl_->add(std::move(e));
}

void NotificationCenter::removeObserver(Object* observer) {
  if (!observer) return;
  impl_->remove([&](const Impl::Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(Object* observer, std::string_view name, const Object* sender) {
  if (!observer) return;
  // An empty name or a null sender stands for every one.
  impl_->remove([&](const Impl::Entry& e) {
    return e.observer == observer && (name.empty() || e.name == name) && (!sender || e.sender == sender);
  });
}

void NotificationCenter::removeObserver(Token token) {
  impl_->remove([&](const Impl::Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const Ref<Notification>& notification) {
  if (!notification) return;
  // Called outside the lock: an observer may post, add or remove.
  for (const auto& e : impl_->matching(*notification)) {
    if (e->removed) continue;
    if (e->handler) {
      e->handler(*notification);
    } else if (e->sel.argumentCount() == 0) {
      e->observer->perform(e->sel);
    } else {
      e->observer->perform(e->sel, {Value(notification)});
    }
  }
}

void NotificationCenter::post(std::string_view name, Object* sender, Dictionary userInfo) {
  post(makeRef<Notification>(std::string(name), Ref<Object>(sender), std::move(userInfo)));
}

}  // namespace platform
