// What the process knows about itself: its environment, its user and its
// host.
//
// The environment is changed only on the main thread: another thread that
// tries raises an internal-inconsistency PlatformException, since setenv
// while another thread reads the environment (a task being spawned, a
// library looking up a variable) is undefined behaviour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

namespace process {

// The variables, in the order the environment holds them.
Dictionary environment();
std::optional<std::string> environmentValue(std::string_view name);
// Main thread only (see above). A name that is empty or holds "=" or a zero
// byte, or a value holding a zero byte, is refused with an
// invalid-argument PlatformException.
void setEnvironmentValue(std::string_view name, std::string_view value);
void unsetEnvironmentValue(std::string_view name);

int processIdentifier();
std::string hostName();
// The user's short (login) name and home folder from the password database,
// whatever HOME says; empty when there is no entry.
std::string userName();
std::string userHomeDirectory();
// HOME when it is set and not empty, else the password database's.
std::string homeDirectory();

}  // namespace process

}  // namespace platform
