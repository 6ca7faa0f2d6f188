// A temporary HOME whose Downloads folder is approved, a core to call, and the real ffmpeg and
// ffprobe beside the test executable to make media and look into what the commands wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/strict_json.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"
#include "support/run_sync.hpp"
#include "support/test_app.hpp"

namespace reelhold::testing {

using Json = nlohmann::ordered_json;

// Runs a program beside the executable to its end; fails the test when it does not succeed.
inline std::string run_tool(Runtime& runtime, const std::string& name,
                            std::vector<std::string> args) {
    ProcessCommand command{locate_sidecar(name), std::move(args), {}};
    RunOutput output = run_sync(runtime, supervised_output(runtime, std::move(command)));
    EXPECT_TRUE(output.end.succeeded()) << name << ": " << output.end.stderr_tail.joined();
    return output.stdout_text;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One stream of a media file as ffprobe sees it, with the text of a subtitle stream.
struct ProbedStream {
    std::string type;  // "video", "audio", "subtitle"
    std::string codec;
    std::string text;  // subtitle streams: their cues as SRT
};

struct Probe {
    double duration = 0;
    std::vector<ProbedStream> streams;

    std::vector<ProbedStream> of_type(const std::string& type) const {
        std::vector<ProbedStream> found;
        for (const auto& s : streams) {
            if (s.type == type) found.push_back(s);
        }
        return found;
    }
};

inline Probe probe(Runtime& runtime, const std::filesystem::path& file) {
    std::string out =
        run_tool(runtime, "ffprobe",
                 {"-v", "error", "-show_entries", "format=duration:stream=codec_type,codec_name",
                  "-of", "json", "file:" + file.string()});
    nlohmann::json info = nlohmann::json::parse(out);
    Probe result;
    result.duration = std::stod(info["format"]["duration"].get<std::string>());
    int subtitle = 0;
    for (const auto& s : info["streams"]) {
        ProbedStream stream{s["codec_type"], s["codec_name"], ""};
        if (stream.type == "subtitle") {
            stream.text =
                run_tool(runtime, "ffmpeg",
                         {"-v", "error", "-nostdin", "-i", "file:" + file.string(), "-map",
                          "0:s:" + std::to_string(subtitle++), "-f", "srt", "pipe:1"});
        }
        result.streams.push_back(std::move(stream));
    }
    return result;
}

// The media made once for a test suite, copied into each test's Downloads folder.
class MediaEnv : public ::testing::Test {
  protected:
    MediaEnv() {
        std::filesystem::create_directories(home.path() / "Downloads");
        app.emplace();
    }

    std::filesystem::path downloads() const {
        return std::filesystem::canonical(home.path() / "Downloads");
    }

    // Copies a generated file into Downloads under `name`.
    std::filesystem::path place(const std::string& source, const std::string& name) {
        std::filesystem::path target = downloads() / name;
        std::filesystem::copy_file(media_dir() / source, target);
        return target;
    }

    // The names in Downloads, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(downloads())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    Answer call(const std::string& name, Json args) { return app->call(name, std::move(args)); }

    // Sends a call and answers it later, so that several calls can run at once.
    std::future<Answer> send(const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        dispatch(app->app(), app->table, name, std::move(args),
                 [promise](Answer a) { promise->set_value(std::move(a)); });
        return future;
    }

    Probe probe(const std::filesystem::path& file) { return testing::probe(app->runtime, file); }

    static std::filesystem::path media_dir() { return media_->path(); }

    // The suite's media folder, made in SetUpTestSuite and removed in TearDownTestSuite.
    static void start_media() { media_ = std::make_unique<TempDir>(); }
    static void drop_media() { media_.reset(); }

    // Runs ffmpeg in the media folder's terms: an argument starting with "@" names a file there.
    static void make_with_ffmpeg(std::vector<std::string> args) {
        for (auto& a : args) {
            if (a.starts_with("@")) a = (media_dir() / a.substr(1)).string();
        }
        std::vector<std::string> full = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        full.insert(full.end(), args.begin(), args.end());
        Runtime runtime;
        run_tool(runtime, "ffmpeg", std::move(full));
    }
    TempHome home;
    std::optional<TestApp> app;

  private:
    static inline std::unique_ptr<TempDir> media_;
};

}  // namespace reelhold::testing
