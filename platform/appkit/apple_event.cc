#include "platform/appkit/apple_event.h"

#include <array>

namespace platform {

std::string fourCharString(std::uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
  return s;
}

const Class& AppleEvent::staticClass() {
  static const Class& c = ClassBuilder<AppleEvent>("AppleEvent", Object::staticClass()).build();
  return c;
}

Ref<AppleEvent> AppleEvent::openDocuments(std::vector<std::string> paths, std::optional<std::string> bottle) {
  auto event = makeRef<AppleEvent>(apple_event::kCoreEventClass, apple_event::kOpenDocuments);
  event->setParameter(apple_event::kDirectObject, std::move(paths));
  if (bottle) event->setParameter(apple_event::kBottleName, {std::move(*bottle)});
  return event;
}

Ref<AppleEvent> AppleEvent::getURL(std::string url, std::optional<std::string> bottle) {
  auto event = makeRef<AppleEvent>(apple_event::kInternetEventClass, apple_event::kGetURL);
  event->setParameter(apple_event::kDirectObject, {std::move(url)});
  if (bottle) event->setParameter(apple_event::kBottleName, {std::move(*bottle)});
  return event;
}

const std::vector<std::string>* AppleEvent::parameter(std::uint32_t keyword) const {
  auto it = params_.find(keyword);
  return it == params_.end() ? nullptr : &it->second;
}

std::optional<std::string> AppleEvent::stringParameter(std::uint32_t keyword) const {
  const auto* items = parameter(keyword);
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

std::vector<std::string> AppleEvent::paths() const {
  const auto* items = parameter(apple_event::kDirectObject);
  return items ? *items : std::vector<std::string>{};
}

std::string AppleEvent::description() const {
  std::string out = "<AppleEvent '" + fourCharString(class_) + "'/'" + fourCharString(id_) + "'";
  for (const auto& [keyword, items] : params_) {
    out += " '" + fourCharString(keyword) + "':";
    for (const auto& item : items) out += " " + item;
  }
  return out + ">";
}

AppleEventManager& AppleEventManager::shared() {
  static AppleEventManager manager;
  return manager;
}

void AppleEventManager::setEventHandler(Object* target, Selector selector, std::uint32_t eventClass,
                                        std::uint32_t eventID) {
  handlers_[{eventClass, eventID}] = Handler{target, selector};
}

void AppleEventManager::removeEventHandler(std::uint32_t eventClass, std::uint32_t eventID) {
  handlers_.erase({eventClass, eventID});
}

bool AppleEventManager::hasEventHandler(std::uint32_t eventClass, std::uint32_t eventID) const {
  return handlers_.count({eventClass, eventID}) > 0;
}

bool AppleEventManager::dispatch(AppleEvent& event) {
  auto it = handlers_.find({event.eventClass(), event.eventID()});
  if (it == handlers_.end() || !it->second.target) return false;
  const Handler handler = it->second;  // the handler may replace itself
  Scope scope(*this, event);
  const std::array<Value, 2> args{Value(Ref<AppleEvent>(&event)), Value()};
  const int count = handler.selector.argumentCount();
  handler.target->perform(handler.selector,
                          std::span<const Value>(args.data(), static_cast<std::size_t>(count < 2 ? count : 2)));
  return true;
}

}  // namespace platform
