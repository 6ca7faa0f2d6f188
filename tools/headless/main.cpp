// reelhold-headless: the core without a window, for end-to-end tests. One JSON object per line:
//   in:  {"id":1,"cmd":"get_settings","args":{}}
//   out: {"id":1,"ok":true,"value":…} | {"id":1,"ok":false,"error":"text"} |
//   {"event":"…","payload":…}
// It exits when its input closes and every call has been answered, ending the programs it
// started; a SIGTERM, SIGINT or SIGHUP ends those programs before the process goes.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "app/core.hpp"
#include "app/process_start.hpp"
#include "app/setup.hpp"
#include "app/wire_messages.hpp"
#include "platform/xdg_dirs.hpp"

namespace reelhold {
namespace {

class LineWriter {
  public:
    void write(std::string message) {
        message.push_back('\n');
        std::lock_guard lock(mutex_);
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
};

class HeadlessShell : public Shell {
  public:
    explicit HeadlessShell(LineWriter& out) : out_(out) {}
    void emit(const std::string& event, nlohmann::ordered_json payload) override {
        out_.write(event_message(event, payload));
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

// A stop from outside ends the external programs first: they must not outlive the runner.
void end_on_signals(Core& core) {
    auto signals =
        std::make_shared<asio::signal_set>(core.runtime().tasks(), SIGTERM, SIGINT, SIGHUP);
    signals->async_wait([signals](const asio::error_code& ec, int number) {
        if (ec) return;
        Core::end_external_programs();
        std::fflush(stdout);
        ::signal(number, SIG_DFL);
        ::raise(number);
    });
}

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
    Core core({shell, dirs, picker, opener});
    end_on_signals(core);

    try {
        core.setup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", setup_failure_message(e.what()).c_str());
        Core::end_external_programs();
        return 101;
    }

    Pending pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = read_message(line);
        if (auto* bad = std::get_if<BadMessage>(&message)) {
            out.write(answer_message(bad->id, Answer{false, bad->error}));
            continue;
        }
        auto call = read_call(std::move(std::get<nlohmann::ordered_json>(message)));
        if (auto* bad = std::get_if<BadMessage>(&call)) {
            out.write(answer_message(bad->id, Answer{false, bad->error}));
            continue;
        }
        Call& c = std::get<Call>(call);
        {
            std::lock_guard lock(pending.mutex);
            ++pending.count;
        }
        core.call(std::move(c.cmd), std::move(c.args),
                  [&out, &pending, id = std::move(c.id)](Answer answer) {
                      out.write(answer_message(id, std::move(answer)));
                      std::lock_guard lock(pending.mutex);
                      if (--pending.count == 0) pending.idle.notify_all();
                  });
    }
    {
        std::unique_lock lock(pending.mutex);
        pending.idle.wait(lock, [&] { return pending.count == 0; });
    }
    Core::end_external_programs();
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
