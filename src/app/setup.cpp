#include "app/setup.hpp"

namespace reelhold {

void setup_app(AppHandle&) {}

std::string setup_failure_message(const std::string& error_text) {
    return "Failed to setup app: error encountered during setup hook: " + error_text;
}

}  // namespace reelhold
