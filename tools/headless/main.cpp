// reelhold-headless: the core without a window, for end-to-end tests. One JSON object per line:
//   in:  {"id":1,"cmd":"get_settings","args":{}}
//   out: {"id":1,"ok":true,"value":…} | {"id":1,"ok":false,"error":"text"} | {"event":"…","payload":…}
// It exits when its input closes and every call has been answered, ending the programs it started.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/command_table.hpp"
#include "app/core_state.hpp"
#include "app/dispatcher.hpp"
#include "app/process_start.hpp"
#include "app/setup.hpp"
#include "core/strict_json.hpp"
#include "platform/xdg_dirs.hpp"
#include "process/process_runner.hpp"

namespace reelhold {
namespace {

class LineWriter {
public:
    void write(const nlohmann::ordered_json& message) {
        std::string line = dump_json(message) + "\n";
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class HeadlessShell : public Shell {
public:
    explicit HeadlessShell(LineWriter& out) : out_(out) {}
    void emit(const std::string& event, nlohmann::ordered_json payload) override {
        nlohmann::ordered_json message;
        message["event"] = event;
        message["payload"] = std::move(payload);
        out_.write(message);
    }
    void focus_main_window() override {}

private:
    LineWriter& out_;
};

// Answers the folder picker from the command line: --pick-folder PATH, or cancel without it.
class HeadlessFolderPicker : public FolderPicker {
public:
    explicit HeadlessFolderPicker(std::optional<std::filesystem::path> answer)
        : answer_(std::move(answer)) {}
    void pick_folder(std::function<void(std::optional<std::filesystem::path>)> done) override {
        done(answer_);
    }

private:
    std::optional<std::filesystem::path> answer_;
};

// There is no desktop to open things on: say what would have been opened, on standard error.
class HeadlessOpener : public Opener {
public:
    void open_path(const std::filesystem::path& path) override {
        std::fprintf(stderr, "open: %s\n", path.c_str());
    }
    void reveal_path(const std::filesystem::path& path) override {
        std::fprintf(stderr, "reveal: %s\n", path.c_str());
    }
};

struct Pending {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

int run_headless(int argc, char** argv) {
    std::optional<std::filesystem::path> picked;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--pick-folder" && i + 1 < argc) {
            picked = argv[++i];
        } else {
            std::fprintf(stderr, "usage: reelhold-headless [--pick-folder PATH]\n");
            return 2;
        }
    }

    LineWriter out;
    HeadlessShell shell(out);
    XdgDirs dirs;
    HeadlessFolderPicker picker(picked);
    HeadlessOpener opener;
    Runtime runtime;
    ManagedState state;
    register_managed_objects(state);
    AppHandle app{runtime, state, shell, dirs, picker, opener};
    const CommandTable table = build_command_table();

    try {
        setup_app(app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", setup_failure_message(e.what()).c_str());
        return 101;
    }

    Pending pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::ordered_json request;
        try {
            request = nlohmann::ordered_json::parse(line);
        } catch (const std::exception& e) {
            out.write({{"id", nullptr}, {"ok", false}, {"error", std::string("bad request: ") + e.what()}});
            continue;
        }
        nlohmann::ordered_json id = request.value("id", nlohmann::ordered_json());
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            out.write({{"id", id}, {"ok", false}, {"error", "bad request: no cmd"}});
            continue;
        }
        {
            std::lock_guard lock(pending.mutex);
            ++pending.count;
        }
        nlohmann::ordered_json args = request.value("args", nlohmann::ordered_json::object());
        dispatch(app, table, request["cmd"].get<std::string>(), std::move(args),
                 [&out, &pending, id](Answer answer) {
                     nlohmann::ordered_json message{{"id", id}, {"ok", answer.ok}};
                     message[answer.ok ? "value" : "error"] = std::move(answer.value);
                     out.write(message);
                     std::lock_guard lock(pending.mutex);
                     if (--pending.count == 0) pending.idle.notify_all();
                 });
    }
    {
        std::unique_lock lock(pending.mutex);
        pending.idle.wait(lock, [&] { return pending.count == 0; });
    }
    kill_all_children();
    std::fflush(stdout);
    // Download workers may still be waiting on timers; nothing of theirs needs to finish.
    ::_exit(0);
}

}  // namespace
}  // namespace reelhold

int main(int argc, char** argv) {
    reelhold::standard_process_start();
    return reelhold::run_headless(argc, argv);
}
