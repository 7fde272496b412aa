// The script the server targets read (server_script.cc): a generation with
// fake clients whose requests, raw bytes, turns and close points come from
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzz {

// In a request the script gives as it stands, these words (in the client's
// byte order) are replaced by the root window's ID, then its colormap's, its
// visual's and the picture format's of that visual.
inline constexpr uint32_t kScreenPlaceholders = 0xf0f0f0f1;

// Runs one generation on the input. `scripting`, when given, is told at
// each idle moment of the server whether the script goes on (true from the
// first: the clients' connections are queued) or is done (false: the
// clients close and the generation ends).
void RunServerScript(const uint8_t* data, size_t size, const std::function<void(bool)>& scripting = {});

}  // namespace fuzz
