// A whole core for tests: a runtime, the managed objects, a shell that records events, folders
// under a temporary HOME, and a way to call commands and wait for their answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/core_state.hpp"
#include "core/strict_json.hpp"
#include "dispatch/app_handle.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/xdg_dirs.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace reelhold::testing {

class RecordingShell : public Shell {
  public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };
    void emit(const std::string& event, nlohmann::ordered_json payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, std::move(payload)});
        changed_.notify_all();
    }
    void focus_main_window() override { ++focus_requests; }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits until an event satisfies `pred`; answers it, or nothing after the timeout.
    template <class Pred>
    std::optional<Event> wait_for(Pred pred, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<Event> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_) {
                if (pred(e)) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    int focus_requests = 0;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class ScriptedFolderPicker : public FolderPicker {
  public:
    std::optional<std::filesystem::path> answer;
    void pick_folder(std::function<void(std::optional<std::filesystem::path>)> done) override {
        done(answer);
    }
};

class RecordingOpener : public Opener {
  public:
    void open_path(const std::filesystem::path& p) override {
        std::lock_guard lock(mutex);
        opened.push_back(p);
    }
    void reveal_path(const std::filesystem::path& p) override {
        std::lock_guard lock(mutex);
        revealed.push_back(p);
    }
    std::mutex mutex;
    std::vector<std::filesystem::path> opened, revealed;
};

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object.
class TempHome {
  public:
    TempHome() {
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Create a TempHome first (and a Downloads folder in it if wanted), then the TestApp. `options`
// point the core at servers of the test's own; the secret store is in memory.
class TestApp {
  public:
    explicit TestApp(const CoreOptions& options = {})
        : app_{runtime, state, shell, dirs, picker, opener, secrets}, table(build_command_table()) {
        register_managed_objects(state, dirs, options);
    }

    // Calls a command through the dispatcher and waits for its answer. An answer written as JSON
    // text is also parsed into `value` for tests that compare values; the strict reader throws on
    // malformed text.
    Answer call(const std::string& name,
                nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        dispatch(app_, table, name, std::move(args),
                 [promise](Answer a) { promise->set_value(std::move(a)); });
        if (future.wait_for(timeout) != std::future_status::ready) {
            return Answer{false, "test: no answer within the time limit"};
        }
        Answer answer = future.get();
        if (answer.value_text) answer.value = parse_ordered_json_strict(*answer.value_text);
        return answer;
    }

    AppHandle& app() { return app_; }

    Runtime runtime;
    ManagedState state;
    RecordingShell shell;
    XdgDirs dirs;
    ScriptedFolderPicker picker;
    RecordingOpener opener;
    MemorySecretStore secrets;

  private:
    AppHandle app_;

  public:
    CommandTable table;
};

}  // namespace reelhold::testing
