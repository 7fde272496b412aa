// Notifications of one name (and sender), kept as they come on the default
// centre while the recorder lives; `also` runs for each as it arrives.
#pragma once

#include <functional>
#include <vector>

#include "platform/foundation/notification.h"

namespace test_support {

class NotificationRecorder {
 public:
  NotificationRecorder(const char* name, const platform::Object* sender,
                       std::function<void(platform::Notification&)> also = nullptr) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        name, sender, [this, also](platform::Notification& n) {
          seen.push_back(platform::retained(&n));
          if (also) also(n);
        });
  }
  ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  std::vector<platform::Ref<platform::Notification>> seen;

 private:
  platform::NotificationCenter::Token token_;
};

}  // namespace test_support
