// reelhold-headless: the core without a window, for end-to-end tests. One JSON object per line:
//   in:  {"id":1,"cmd":"get_settings","args":{}}
//   out: {"id":1,"ok":true,"value":…} | {"id":1,"ok":false,"error":"text"} |
//   {"event":"…","payload":…}
// It exits when its input closes and every call has been answered, ending the programs it
// started; a SIGTERM, SIGINT or SIGHUP ends those programs before the process goes.
// The options other than --pick-folder exist for tests only: they point the core at servers of
// the test's own (a CA, a model host, a model table row, a short stall limit, the AI-notes
// addresses and the service's time limit). The API key lives in the session's Secret Service,
// as in the app.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/core.hpp"
#include "app/process_start.hpp"
#include "app/setup.hpp"
#include "app/wire_messages.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/xdg_dirs.hpp"
#include "settings/settings_validation.hpp"
#include "update/updater.hpp"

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

constexpr const char* kUsage =
    "usage: reelhold-headless [--pick-folder PATH] [--ca-file PATH] [--model-base URL]\n"
    "                         [--model NAME=SIZE:SHA256]... [--model-stall-seconds N]\n"
    "                         [--update-endpoint URL] [--update-pubkey BASE64]\n"
    "                         [--update-pause-at STEP]\n"
    "                         [--messages-endpoint URL] [--notes-service-base URL]\n"
    "                         [--notes-service-timeout-seconds N]\n"
    "                         [--messages-head-seconds N] [--messages-stall-seconds N]\n";

// A whole decimal number, nothing around it.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// NAME=SIZE:SHA256, NAME one of the model table's names.
bool add_model_row(std::string_view text, CoreOptions& options) {
    const auto equals = text.find('=');
    const auto colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
    if (equals == std::string_view::npos || colon == std::string_view::npos) return false;
    const std::string name(text.substr(0, equals));
    const auto size = whole_number<std::uint64_t>(text.substr(equals + 1, colon - equals - 1));
    const std::string_view sha256 = text.substr(colon + 1);
    try {
        validate_whisper_model(name);
    } catch (const AppError&) {
        return false;
    }
    if (!size || !is_sha256_hex(sha256)) return false;
    options.models[name] = {*size, std::string(sha256)};
    return true;
}

int run_headless(int argc, char** argv) {
    std::optional<std::filesystem::path> picked;
    CoreOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        bool ok = has_value;
        if (a == "--pick-folder" && has_value) {
            picked = argv[++i];
        } else if (a == "--ca-file" && has_value) {
            options.ca_file = argv[++i];
        } else if (a == "--model-base" && has_value) {
            options.model_base = argv[++i];
        } else if (a == "--model" && has_value) {
            ok = add_model_row(argv[++i], options);
        } else if (a == "--model-stall-seconds" && has_value) {
            options.model_stall_seconds = whole_number<std::uint32_t>(argv[++i]);
            ok = options.model_stall_seconds.value_or(0) > 0;
        } else if (a == "--update-endpoint" && has_value) {
            options.update_endpoint = argv[++i];
        } else if (a == "--update-pubkey" && has_value) {
            options.update_pubkey = argv[++i];
        } else if (a == "--update-pause-at" && has_value) {
            auto step = update_pause_from_name(argv[++i]);
            options.update_pause_at = step.value_or(UpdatePause::None);
            ok = step.has_value();
        } else if (a == "--messages-endpoint" && has_value) {
            options.messages_endpoint = argv[++i];
        } else if (a == "--notes-service-base" && has_value) {
            options.notes_service_base = argv[++i];
        } else if (a == "--messages-head-seconds" && has_value) {
            options.messages_head_seconds = whole_number<std::uint32_t>(argv[++i]);
            ok = options.messages_head_seconds.value_or(0) > 0;
        } else if (a == "--messages-stall-seconds" && has_value) {
            options.messages_stall_seconds = whole_number<std::uint32_t>(argv[++i]);
            ok = options.messages_stall_seconds.value_or(0) > 0;
        } else if (a == "--notes-service-timeout-seconds" && has_value) {
            options.notes_service_timeout_seconds = whole_number<std::uint32_t>(argv[++i]);
            ok = options.notes_service_timeout_seconds.value_or(0) > 0;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    LineWriter out;
    HeadlessShell shell(out);
    XdgDirs dirs;
    HeadlessFolderPicker picker(picked);
    HeadlessOpener opener;
    LibsecretStore secrets(kAppIdentifier);
    Core core({shell, dirs, picker, opener, secrets}, std::move(options));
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
