// Ids of the records the system creates: random version 4 UUIDs, lower case, hyphenated.
#pragma once

#include <string>

namespace reelhold {

std::string new_record_id();

}  // namespace reelhold
