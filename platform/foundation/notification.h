// Notification centres: the default one, the distributed one (stands for
// notifications between processes; here it is posted to by the platform's
// own stand-ins) and the workspace's.
//
// Posting is synchronous, on the posting thread, to every observer whose
// name and sender match (an empty name or a null sender matches any), in
// the order they were added. Observers added or removed while a
// notification is being delivered take effect from the next post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/object.h"

namespace platform {

class Notification : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  Notification(std::string name, Ref<Object> object, Dictionary userInfo = {});
  const std::string& name() const { return name_; }
  Object* object() const { return object_.get(); }
  const Dictionary& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  Ref<Object> object_;
  Dictionary userInfo_;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  static NotificationCenter& distributedCenter();
  static NotificationCenter& workspaceCenter();

  // The observer is not retained: remove it before it goes. Its method for
  // the selector is called with the notification as its one argument.
  void addObserver(Object* observer, Selector sel, std::string_view name, const Object* sender);
  // A handler; the answer identifies it for removeObserver.
  using Token = std::uint64_t;
  Token addObserver(std::string_view name, const Object* sender, std::function<void(Notification&)> handler);

  void removeObserver(Object* observer);  // every registration of it
  void removeObserver(Object* observer, std::string_view name, const Object* sender);
  void removeObserver(Token token);

  void post(const Ref<Notification>& notification);
  void post(std::string_view name, Object* sender, Dictionary userInfo = {});

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
