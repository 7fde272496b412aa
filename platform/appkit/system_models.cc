#include "platform/appkit/system_models.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/foundation/runloop.h"

namespace platform {
namespace {

struct PowerState {
  std::map<PowerConnection, std::pair<void*, PowerCallback>> registrations;
  std::vector<PowerAllowance> allowances;
  PowerConnection nextConnection = 1;
  bool registrationFails = false;
};

struct HIDParameterState {
  Data bytes;
  bool unreadable = false;
};

struct HIDState {
  int serviceCount = 1;
  bool openFails = false;
  std::map<std::string, HIDParameterState, std::less<>> parameters;
  std::set<HIDConnection> connections;
  std::set<HIDService> liveServices;
  HIDConnection nextConnection = 0x1000;
  HIDService nextService = 0x100;
};

struct VersionState {
  std::int32_t parts[3] = {10, 6, 8};
  bool fails[3] = {false, false, false};
  double toolkit = 1038.36;
};

struct HotKeyState {
  std::map<int, SymbolicHotKey> table;
  bool readFails = false;
};

Data int32Bytes(std::int32_t value) {
  Data bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The default state: what the models describe until a test changes them.
HIDState defaultHID() {
  HIDState s;
  s.parameters[std::string(kHIDMouseScrollAccelerationKey)] = {int32Bytes(0x5000), false};
  s.parameters[std::string(kHIDTrackpadScrollAccelerationKey)] = {int32Bytes(0x8000), false};
  return s;
}

HotKeyState defaultHotKeys() {
  HotKeyState s;
  // Present, as on every machine, but switched off: every key reaches the
  // application until someone turns them on.
  s.table[46] = SymbolicHotKey{false, 50, kHotKeyCommand | kHotKeyOption};
  s.table[47] = SymbolicHotKey{false, 50, kHotKeyCommand | kHotKeyOption | kHotKeyShift};
  return s;
}

struct Models {
  std::mutex mutex;
  PowerState power;
  HIDState hid = defaultHID();
  VersionState version;
  HotKeyState hotKeys = defaultHotKeys();
};

Models& models() {
  static Models* m = new Models;  // never destroyed: callers may run at exit
  return *m;
}

std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(models().mutex); }

int partIndex(SystemVersionPart part) { return static_cast<int>(part); }

}  // namespace

// ---- Power ---------------------------------------------------------------

PowerConnection registerForSystemPower(void* context, PowerCallback callback) {
  auto guard = lock();
  PowerState& p = models().power;
  if (p.registrationFails || !callback) return 0;
  PowerConnection c = p.nextConnection++;
  p.registrations.emplace(c, std::make_pair(context, std::move(callback)));
  return c;
}

void deregisterForSystemPower(PowerConnection connection) {
  auto guard = lock();
  models().power.registrations.erase(connection);
}

void postPowerMessage(std::uint32_t message, std::intptr_t notificationId) {
  std::vector<PowerConnection> targets;
  {
    auto guard = lock();
    for (const auto& [c, r] : models().power.registrations) targets.push_back(c);
  }
  if (targets.empty()) return;
  RunLoop::main().perform(
      [targets, message, notificationId] {
        for (PowerConnection c : targets) {
          // Looked up again: a callback deregistered since the message was
          // sent is not called.
          std::pair<void*, PowerCallback> r;
          {
            auto guard = lock();
            auto it = models().power.registrations.find(c);
            if (it == models().power.registrations.end()) continue;
            r = it->second;
          }
          r.second(r.first, message, notificationId);
        }
      },
      defaultModes());
}

bool allowPowerChange(PowerConnection connection, std::intptr_t notificationId) {
  auto guard = lock();
  PowerState& p = models().power;
  if (!p.registrations.count(connection)) return false;
  p.allowances.push_back({connection, notificationId});
  return true;
}

std::vector<PowerAllowance> powerAllowances() {
  auto guard = lock();
  return models().power.allowances;
}

void setPowerRegistrationFails(bool fails) {
  auto guard = lock();
  models().power.registrationFails = fails;
}

// ---- HID -----------------------------------------------------------------

std::vector<HIDService> hidServicesMatching(std::string_view name) {
  auto guard = lock();
  HIDState& h = models().hid;
  std::vector<HIDService> found;
  if (name != kHIDSystemServiceName) return found;
  for (int i = 0; i < h.serviceCount; ++i) {
    HIDService s = h.nextService++;
    h.liveServices.insert(s);
    found.push_back(s);
  }
  return found;
}

void hidReleaseService(HIDService service) {
  auto guard = lock();
  models().hid.liveServices.erase(service);
}

int hidOpenService(HIDService service, std::uint32_t type, HIDConnection* connection) {
  auto guard = lock();
  HIDState& h = models().hid;
  if (connection) *connection = 0;
  if (!connection || !h.liveServices.count(service)) return kHIDErrorBadArgument;
  if (type != kHIDParameterConnectType) return kHIDErrorBadArgument;
  if (h.openFails) return kHIDErrorNotFound;
  *connection = h.nextConnection++;
  h.connections.insert(*connection);
  return kHIDSuccess;
}

int hidCloseConnection(HIDConnection connection) {
  auto guard = lock();
  return models().hid.connections.erase(connection) ? kHIDSuccess : kHIDErrorBadArgument;
}

int hidGetParameter(HIDConnection connection, std::string_view name, void* buffer, std::size_t capacity,
                    std::size_t* size) {
  auto guard = lock();
  HIDState& h = models().hid;
  if (size) *size = 0;
  if (!h.connections.count(connection) || (!buffer && capacity)) return kHIDErrorBadArgument;
  auto it = h.parameters.find(name);
  if (it == h.parameters.end()) return kHIDErrorNotFound;
  if (it->second.unreadable) return kHIDErrorNotReadable;
  const Data& bytes = it->second.bytes;
  std::memcpy(buffer, bytes.data(), std::min(capacity, bytes.size()));
  if (size) *size = bytes.size();
  return kHIDSuccess;
}

int hidSetParameter(HIDConnection connection, std::string_view name, const void* bytes, std::size_t size) {
  auto guard = lock();
  HIDState& h = models().hid;
  if (!h.connections.count(connection) || (!bytes && size)) return kHIDErrorBadArgument;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  HIDParameterState& param = h.parameters[std::string(name)];
  param.bytes.assign(p, p + size);
  return kHIDSuccess;
}

void setHIDServiceCount(int count) {
  auto guard = lock();
  models().hid.serviceCount = std::max(0, count);
}

void setHIDOpenFails(bool fails) {
  auto guard = lock();
  models().hid.openFails = fails;
}

void setHIDParameter(std::string_view name, Data bytes) {
  auto guard = lock();
  models().hid.parameters[std::string(name)] = {std::move(bytes), false};
}

void setHIDParameter32(std::string_view name, std::int32_t value) { setHIDParameter(name, int32Bytes(value)); }

void removeHIDParameter(std::string_view name) {
  auto guard = lock();
  auto& params = models().hid.parameters;
  if (auto it = params.find(name); it != params.end()) params.erase(it);
}

void setHIDParameterUnreadable(std::string_view name, bool unreadable) {
  auto guard = lock();
  auto& params = models().hid.parameters;
  if (auto it = params.find(name); it != params.end()) it->second.unreadable = unreadable;
}

std::optional<Data> hidParameter(std::string_view name) {
  auto guard = lock();
  auto& params = models().hid.parameters;
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second.bytes;
}

std::optional<std::int32_t> hidParameter32(std::string_view name) {
  std::optional<Data> bytes = hidParameter(name);
  if (!bytes || bytes->size() != sizeof(std::int32_t)) return std::nullopt;
  std::int32_t value;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

int hidOpenConnectionCount() {
  auto guard = lock();
  return static_cast<int>(models().hid.connections.size());
}

// ---- Versions ------------------------------------------------------------

int querySystemVersion(SystemVersionPart part, std::int32_t* value) {
  auto guard = lock();
  const VersionState& v = models().version;
  int i = partIndex(part);
  if (i < 0 || i > 2 || !value || v.fails[i]) return kVersionQueryFailed;
  *value = v.parts[i];
  return 0;
}

void setSystemVersion(int major, int minor, int bugFix) {
  auto guard = lock();
  VersionState& v = models().version;
  v.parts[0] = major;
  v.parts[1] = minor;
  v.parts[2] = bugFix;
}

void setSystemVersionQueryFails(SystemVersionPart part, bool fails) {
  auto guard = lock();
  int i = partIndex(part);
  if (i >= 0 && i <= 2) models().version.fails[i] = fails;
}

double toolkitVersionNumber() {
  auto guard = lock();
  return models().version.toolkit;
}

void setToolkitVersionNumber(double number) {
  auto guard = lock();
  models().version.toolkit = number;
}

// ---- Hot keys ------------------------------------------------------------

bool readSymbolicHotKeys(std::map<int, SymbolicHotKey>* table) {
  auto guard = lock();
  const HotKeyState& k = models().hotKeys;
  if (k.readFails || !table) return false;
  *table = k.table;
  return true;
}

void setSymbolicHotKey(int number, SymbolicHotKey key) {
  auto guard = lock();
  models().hotKeys.table[number] = key;
}

void removeSymbolicHotKey(int number) {
  auto guard = lock();
  models().hotKeys.table.erase(number);
}

void setSymbolicHotKeysReadFails(bool fails) {
  auto guard = lock();
  models().hotKeys.readFails = fails;
}

void resetSystemModelsForTest() {
  auto guard = lock();
  Models& m = models();
  PowerConnection nextPower = m.power.nextConnection;
  HIDConnection nextConnection = m.hid.nextConnection;
  HIDService nextService = m.hid.nextService;
  m.power = PowerState{};
  m.hid = defaultHID();
  m.version = VersionState{};
  m.hotKeys = defaultHotKeys();
  // Numbers keep counting, so that one kept from before the reset stays
  // unknown after it.
  m.power.nextConnection = nextPower;
  m.hid.nextConnection = nextConnection;
  m.hid.nextService = nextService;
}

}  // namespace platform
