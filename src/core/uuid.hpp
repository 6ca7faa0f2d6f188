// UUIDs: random version 4 ids, lower case and hyphenated, for the records the system creates.
#pragma once

#include <string>

namespace reelhold {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (y one of 8, 9, a, b) from the kernel's random source.
// Throws std::runtime_error when no random bytes can be had.
std::string new_uuid_v4();

}  // namespace reelhold
