// The setup step: brings the managed objects up to the state of the previous run. Runs once,
// on the main thread, before any command is dispatched.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "dispatch/app_handle.hpp"

namespace reelhold {

// A failure that stops the application.
class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void setup_app(AppHandle& app);

// The steps of setup_app, each on the objects and folders `app` holds.
void load_approved_folders_at_setup(AppHandle& app);
void load_settings_at_setup(AppHandle& app, const std::filesystem::path& config_folder);
void open_database_at_setup(AppHandle& app, const std::filesystem::path& config_folder);

// The message the application stops with when setup fails.
std::string setup_failure_message(const std::string& error_text);

}  // namespace reelhold
