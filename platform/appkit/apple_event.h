// High-level events the system sends the application (the Finder opening a
// document, a URL handed over by another program), modelled as records.
//
// While a document is being opened the record of that open-documents event
// is the current event, so that the delegate's application:openFile: can
// read its properties (the bottle name a launcher adds) as it would ask the
// event being handled. Other events go to the handler installed for their
// class and id. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

// A four-character code as the event system spells it ('odoc').
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
std::string fourCharString(std::uint32_t code);

namespace apple_event {
inline constexpr std::uint32_t kCoreEventClass = fourCharCode("aevt");
inline constexpr std::uint32_t kOpenDocuments = fourCharCode("odoc");
inline constexpr std::uint32_t kInternetEventClass = fourCharCode("GURL");
inline constexpr std::uint32_t kGetURL = fourCharCode("GURL");
// The parameter holding the documents or the URL.
inline constexpr std::uint32_t kDirectObject = fourCharCode("----");
// The optional bottle a document or URL is to be opened in.
inline constexpr std::uint32_t kBottleName = fourCharCode("BtNm");
}  // namespace apple_event

// One event: its class and id and its parameters by keyword (strings, a
// list of paths for the documents).
class AppleEvent : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  AppleEvent(std::uint32_t eventClass, std::uint32_t eventID) : class_(eventClass), id_(eventID) {}
  static Ref<AppleEvent> openDocuments(std::vector<std::string> paths, std::optional<std::string> bottle);
  static Ref<AppleEvent> getURL(std::string url, std::optional<std::string> bottle);

  std::uint32_t eventClass() const { return class_; }
  std::uint32_t eventID() const { return id_; }

  void setParameter(std::uint32_t keyword, std::vector<std::string> items) { params_[keyword] = std::move(items); }
  // The parameter's items (one for a string); null when absent.
  const std::vector<std::string>* parameter(std::uint32_t keyword) const;
  // The first item of the parameter; none when absent.
  std::optional<std::string> stringParameter(std::uint32_t keyword) const;

  std::vector<std::string> paths() const;
  std::optional<std::string> bottleName() const { return stringParameter(apple_event::kBottleName); }

  std::string description() const override;

 private:
  std::uint32_t class_, id_;
  std::map<std::uint32_t, std::vector<std::string>> params_;
};

// The installed handlers and the event being handled.
class AppleEventManager {
 public:
  static AppleEventManager& shared();

  // The handler is sent `selector` with the event and a reply event (null
  // here: nobody waits for a reply) as a handleGetURLEvent:withReplyEvent:
  // method takes them. The target is not owned. A later handler for the
  // same class and id replaces the earlier.
  void setEventHandler(Object* target, Selector selector, std::uint32_t eventClass, std::uint32_t eventID);
  void removeEventHandler(std::uint32_t eventClass, std::uint32_t eventID);
  bool hasEventHandler(std::uint32_t eventClass, std::uint32_t eventID) const;

  // Hands the event to its handler as the current event; answers false when
  // no handler is installed for it.
  bool dispatch(AppleEvent& event);

  // The event being handled; null outside a handler.
  AppleEvent* currentEvent() const { return current_.empty() ? nullptr : current_.back(); }

  // Makes an event current for the scope of one call (used around the
  // application's openFile, which the delegate handles by selector).
  class Scope {
   public:
    Scope(AppleEventManager& manager, AppleEvent& event) : manager_(manager) { manager_.current_.push_back(&event); }
    ~Scope() { manager_.current_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    AppleEventManager& manager_;
  };

  // Forgets handlers (tests only).
  void resetForTest() { handlers_.clear(); }

 private:
  struct Handler {
    Object* target = nullptr;
    Selector selector;
  };
  std::map<std::pair<std::uint32_t, std::uint32_t>, Handler> handlers_;
  std::vector<AppleEvent*> current_;
};

}  // namespace platform
