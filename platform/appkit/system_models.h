// Models of the system services the application asks about the machine:
// power notifications, the HID system's parameters, the system version,
// the toolkit's version number and the symbolic hot key table.
//
// Each is process-wide state behind a lock, so that the application reads
// it from any thread while tests (and the control port) set it. The state a
// fresh process starts with describes an ordinary machine: a system of
// 10.6.8, a toolkit of 10.6 (version number 1038.36), one HID system
// service with both scroll-acceleration parameters readable, and the hot
// key entries 46 and 47 present but disabled. resetSystemModelsForTest()
// goes back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

// ---- Power notifications -------------------------------------------------

// The messages a power callback is sent.
inline constexpr std::uint32_t kPowerMessageCanSystemSleep = 0xe0000270;
inline constexpr std::uint32_t kPowerMessageSystemWillSleep = 0xe0000280;
inline constexpr std::uint32_t kPowerMessageSystemHasPoweredOn = 0xe0000300;

// A connection to the power service; 0 is none.
using PowerConnection = std::uint32_t;
// Called on the main run loop, in its default mode, with the context given
// at registration, the message and the notification's id (which
// allowPowerChange answers).
using PowerCallback = std::function<void(void* context, std::uint32_t message, std::intptr_t notificationId)>;

// Registers for the system's power notifications; answers the connection,
// or 0 when registration fails (setPowerRegistrationFails).
PowerConnection registerForSystemPower(void* context, PowerCallback callback);
// Ends a registration; its callback is not called for later messages.
void deregisterForSystemPower(PowerConnection connection);
// The system sends a message (any thread): every registered callback runs
// on the main run loop in the default mode, so only while that loop runs.
// The main thread must have named itself (RunLoop::setMainThread) before a
// message is sent from another thread, or that thread's loop would become
// the main one.
void postPowerMessage(std::uint32_t message, std::intptr_t notificationId);
// Allows the power change of a notification; answers false (and records
// nothing) for a connection that is not registered.
bool allowPowerChange(PowerConnection connection, std::intptr_t notificationId);

struct PowerAllowance {
  PowerConnection connection = 0;
  std::intptr_t notificationId = 0;
  bool operator==(const PowerAllowance&) const = default;
};
// Every allowance made, oldest first.
std::vector<PowerAllowance> powerAllowances();
void setPowerRegistrationFails(bool fails);

// ---- The HID system ------------------------------------------------------

inline constexpr std::string_view kHIDSystemServiceName = "IOHIDSystem";
// The connection type that gives access to the HID parameters.
inline constexpr std::uint32_t kHIDParameterConnectType = 1;
inline constexpr std::string_view kHIDMouseScrollAccelerationKey = "HIDMouseScrollAcceleration";
inline constexpr std::string_view kHIDTrackpadScrollAccelerationKey = "HIDTrackpadScrollAcceleration";

using HIDService = std::uint32_t;     // 0 is none
using HIDConnection = std::uint32_t;  // 0 is none

// Status of the HID calls: 0 success, else one of these.
inline constexpr int kHIDSuccess = 0;
inline constexpr int kHIDErrorBadArgument = -536870206;
inline constexpr int kHIDErrorNotFound = -536870160;
inline constexpr int kHIDErrorNotReadable = -536870195;

// The services whose class is `name` (new references: release each).
std::vector<HIDService> hidServicesMatching(std::string_view name);
void hidReleaseService(HIDService service);
// Opens a connection of a type to a service: kHIDSuccess and a non-zero
// connection, or an error. Only kHIDParameterConnectType is known.
int hidOpenService(HIDService service, std::uint32_t type, HIDConnection* connection);
int hidCloseConnection(HIDConnection connection);
// Reads a named parameter into a buffer of `capacity` bytes: copies at most
// that much and sets *size to the parameter's own size.
int hidGetParameter(HIDConnection connection, std::string_view name, void* buffer, std::size_t capacity,
                    std::size_t* size);
int hidSetParameter(HIDConnection connection, std::string_view name, const void* bytes, std::size_t size);

// What tests set.
void setHIDServiceCount(int count);      // services matching "IOHIDSystem" (1 by default)
void setHIDOpenFails(bool fails);        // every open fails
void setHIDParameter(std::string_view name, Data bytes);  // present and readable
void setHIDParameter32(std::string_view name, std::int32_t value);
void removeHIDParameter(std::string_view name);           // reads fail: not found
void setHIDParameterUnreadable(std::string_view name, bool unreadable);
// The parameter's bytes as the system holds them; none when absent.
std::optional<Data> hidParameter(std::string_view name);
std::optional<std::int32_t> hidParameter32(std::string_view name);
int hidOpenConnectionCount();

// ---- Versions ------------------------------------------------------------

enum class SystemVersionPart { Major, Minor, BugFix };
// Status of a version query: 0 success, else this.
inline constexpr int kVersionQueryFailed = -5551;
// Answers a part of the system version through *value.
int querySystemVersion(SystemVersionPart part, std::int32_t* value);
void setSystemVersion(int major, int minor, int bugFix);
void setSystemVersionQueryFails(SystemVersionPart part, bool fails);

// The toolkit's version number; 1038 is the 10.6 toolkit.
inline constexpr double kToolkitVersionNumber10_6 = 1038;
double toolkitVersionNumber();
void setToolkitVersionNumber(double number);

// ---- Symbolic hot keys ---------------------------------------------------

// Modifier bits of the system's hot key table.
inline constexpr std::uint32_t kHotKeyCommand = 0x100;
inline constexpr std::uint32_t kHotKeyShift = 0x200;
inline constexpr std::uint32_t kHotKeyOption = 0x800;
inline constexpr std::uint32_t kHotKeyControl = 0x1000;

struct SymbolicHotKey {
  bool enabled = false;
  std::uint16_t keyCode = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const SymbolicHotKey&) const = default;
};
// Reads the table: true and the entries by number, or false when reading
// fails (setSymbolicHotKeysReadFails).
bool readSymbolicHotKeys(std::map<int, SymbolicHotKey>* table);
void setSymbolicHotKey(int number, SymbolicHotKey key);
void removeSymbolicHotKey(int number);
void setSymbolicHotKeysReadFails(bool fails);

// Every model back to the state a fresh process starts with (registrations,
// allowances and connections dropped).
void resetSystemModelsForTest();

}  // namespace platform
