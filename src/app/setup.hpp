// The setup step: brings the managed objects up to the state of the previous run. Runs once,
// on the main thread, before any command is dispatched.
#pragma once

#include <stdexcept>

#include "app/app_handle.hpp"

namespace reelhold {

// A failure that stops the application.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void setup_app(AppHandle& app);

// The message the application stops with when setup fails.
std::string setup_failure_message(const std::string& error_text);

}  // namespace reelhold
