/*
 * Checks that the dispatcher runs a handler only when the command name matches exactly. Arguments
 * and managed objects are decoded before the handler body goes on, and a failed decode or a thrown
 * AppError becomes a failed answer holding a message. Separate calls run at the same time, and a
 * new TestApp starts with default managed objects and an initial allowed root. Each decoding case
 * rebuilds the table around its own counter. Handlers bump that counter only after all their
 * decode calls, so a refused argument or object leaves it at zero and shows the handler body never
 * went on.
 */
#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/app_error.hpp"
#include "download/download_queue.hpp"
#include "paths/allowed_roots.hpp"
#include "platform/xdg_dirs.hpp"
#include "settings/settings_store.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

using testing::TempHome;
using testing::TestApp;
using Json = nlohmann::ordered_json;

// A managed object that is never registered, standing in for the database of a run whose
// database failed to open.
struct MissingPool {};

// Commands shaped like real ones: the same objects and argument types, answering what they
// decoded so the test sees exactly what reached the command.
CommandTable shaped_table(std::atomic<int>& runs) {
    CommandTable t;
    // Takes no arguments, so it answers the fixed text for any argument object; the name-matching
    // cases rely on this.
    t.add("get_settings", [&runs](Invocation&) -> asio::awaitable<Json> {
        ++runs;
        co_return Json("settings");
    });
    t.add("set_concurrency", [&runs](Invocation& call) -> asio::awaitable<Json> {
        auto queue = call.state<DownloadQueue>("queue");
        auto max = call.u32("max");
        // The counter and the queue change both come after call.u32, so a refused `max` throws
        // first and leaves the queue untouched, which the final check of DecodingAndAnswers
        // depends on.
        ++runs;
        queue->set_max_concurrency(max);
        co_return nullptr;
    });
    t.add("start_download", [&runs](Invocation& call) -> asio::awaitable<Json> {
        // The result is dropped: the call only requires the queue to be available before the
        // arguments are read.
        call.state<DownloadQueue>("queue");
        Json decoded = Json::object();
        decoded["url"] = call.text("url");
        auto format = call.optional_text("format");
        // "absent" lets the answer tell a missing or null optional apart from one that was given.
        decoded["format"] = format ? Json(*format) : Json("absent");
        auto dir = call.optional_text("outputDir");
        decoded["outputDir"] = dir ? Json(*dir) : Json("absent");
        auto duration = call.optional_number("duration");
        decoded["duration"] = duration ? Json(*duration) : Json("absent");
        ++runs;
        co_return decoded;
    });
    t.add("extract_clip", [&runs](Invocation& call) -> asio::awaitable<Json> {
        Json decoded = Json::object();
        decoded["inputPath"] = call.text("inputPath");
        decoded["startTime"] = call.number("startTime");
        decoded["endTime"] = call.number("endTime");
        auto overwrite = call.optional_flag("overwrite");
        decoded["overwrite"] = overwrite ? Json(*overwrite) : Json("absent");
        ++runs;
        co_return decoded;
    });
    t.add("get_history", [&runs](Invocation& call) -> asio::awaitable<Json> {
        // MissingPool is never registered, so this call fails and the case expects the message
        // naming `db` and the command.
        call.state<MissingPool>("db");
        ++runs;
        co_return Json::array();
    });
    t.add("delete_history_items", [&runs](Invocation& call) -> asio::awaitable<Json> {
        auto ids = call.text_list("ids");
        ++runs;
        co_return Json(ids);
    });
    return t;
}

// Each case gives the command, its JSON arguments, whether the answer is ok, the expected answer,
// and whether the handler reached its counter.
TEST(Dispatcher, DecodingAndAnswers) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;
        bool ok;
        const char* answer;  // the value, or the text the error must contain
        bool ran;
    };
    // Error answers are matched by substring, so short entries such as "`max`" only require the
    // argument name. 4294967296 is 2^32, one past the largest unsigned 32-bit value 4294967295,
    // which the "max largest" case accepts. The trailing-space case shows the unmatched name
    // quoted exactly as sent, with both spaces. Decoding stops at the first bad key, so
    // `outputDir` is never reported. Arguments that are not an object fail on the first key read.
    const Case cases[] = {
        {"exact name", "get_settings", "{}", true, R"("settings")", true},
        {"upper-case first letter", "Get_settings", "{}", false, "command Get_settings not found",
         false},
        {"trailing space", "get_settings ", "{}", false, "command get_settings  not found", false},
        {"prefix", "get_setting", "{}", false, "not found", false},
        {"max negative", "set_concurrency", R"({"max":-1})", false,
         "invalid argument `max` for command `set_concurrency`", false},
        {"max fraction", "set_concurrency", R"({"max":2.5})", false, "`max`", false},
        {"max as text", "set_concurrency", R"({"max":"2"})", false, "`max`", false},
        {"max too large", "set_concurrency", R"({"max":4294967296})", false, "`max`", false},
        {"max missing", "set_concurrency", R"({})", false,
         "command set_concurrency is missing the required key max", false},
        {"max largest", "set_concurrency", R"({"max":4294967295})", true, "null", true},
        {"optional null is absent", "start_download", R"({"url":"u","format":null})", true,
         R"({"url":"u","format":"absent","outputDir":"absent","duration":"absent"})", true},
        {"optional missing is absent", "start_download", R"({"url":"u"})", true,
         R"({"url":"u","format":"absent","outputDir":"absent","duration":"absent"})", true},
        {"optional of wrong type, later keys not read", "start_download",
         R"({"url":"u","format":5,"outputDir":7})", false, "`format`", false},
        {"required text null", "start_download", R"({"url":null})", false, "`url`", false},
        {"arguments not an object", "start_download", R"([1])", false, "`url`", false},
        {"number accepts integers", "extract_clip",
         R"({"inputPath":"a","startTime":1,"endTime":2.5})", true,
         R"({"inputPath":"a","startTime":1.0,"endTime":2.5,"overwrite":"absent"})", true},
        {"missing number named", "extract_clip", R"({"inputPath":"a","endTime":2})", false,
         "missing the required key startTime", false},
        {"flag of wrong type", "extract_clip",
         R"({"inputPath":"a","startTime":1,"endTime":2,"overwrite":"yes"})", false, "`overwrite`",
         false},
        {"missing managed object named db", "get_history", "{}", false,
         "the managed object `db` of command `get_history` is not available", false},
        {"list of text", "delete_history_items", R"({"ids":["a","b"]})", true, R"(["a","b"])",
         true},
        {"list with a number", "delete_history_items", R"({"ids":["a",1]})", false, "`ids`", false},
    };
    // Locals are destroyed in reverse order, so the temporary home outlives the app built after
    // it.
    TempHome home;
    TestApp app;
    for (const auto& c : cases) {
        std::atomic<int> runs{0};
        // Rebuilt for each case so its handlers count into this case's fresh counter.
        app.table = shaped_table(runs);
        auto answer = app.call(c.command, Json::parse(c.args));
        EXPECT_EQ(answer.ok, c.ok) << c.name << ": " << answer.value.dump();
        if (c.ok) {
            EXPECT_EQ(answer.value.dump(), c.answer) << c.name;
        } else {
            // Failed answers carry their message as a JSON string; a non-string stops the test
            // here.
            ASSERT_TRUE(answer.value.is_string()) << c.name;
            EXPECT_NE(answer.value.get<std::string>().find(c.answer), std::string::npos)
                << c.name << ": " << answer.value.dump();
        }
        // Exactly one increment means the handler ran; zero means decoding refused the call first.
        EXPECT_EQ(runs.load() == 1, c.ran) << c.name;
    }
    // The failed set_concurrency calls left the queue alone; the good one changed it.
    EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 4294967295u);
}

// A handler's AppError answers with the error's message: the kind's text followed by the id. The
// expected dump escapes the quote, so the message holds the id unchanged.
TEST(Dispatcher, AppErrorsAnswerTheirMessage) {
    TempHome home;
    TestApp app;
    app.table = CommandTable();
    app.table.add("pause_download", [](Invocation& call) -> asio::awaitable<Json> {
        throw AppError(ErrorKind::DownloadNotFound, call.text("id"));
        // Unreachable, but the co_return makes the lambda a coroutine, which its awaitable return
        // type needs.
        co_return nullptr;
    });
    auto answer = app.call("pause_download", Json::parse(R"({"id":"x\"y"})"));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.dump(), R"("Download not found: x\"y")");
}

TEST(Dispatcher, CallsRunConcurrently) {
    TempHome home;
    TestApp app;
    app.table = CommandTable();
    // The first call waits until the second has run: only possible when both run at once.
    auto second_ran = std::make_shared<std::promise<void>>();
    // A shared_future, so the handler can keep a copy and poll it each time it runs.
    auto second_future = second_ran->get_future().share();
    app.table.add("slow", [second_future](Invocation&) -> asio::awaitable<Json> {
        // Polls with a zero timeout and awaits a short sleep between checks instead of blocking in
        // wait().
        while (second_future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            co_await sleep_for(std::chrono::milliseconds(5));
        }
        co_return Json("slow");
    });
    app.table.add("fast", [second_ran](Invocation&) -> asio::awaitable<Json> {
        second_ran->set_value();
        co_return Json("fast");
    });
    std::promise<Answer> slow;
    // Starts the slow call without waiting; its answer lands in the promise whenever the callback
    // fires.
    dispatch(app.app(), app.table, "slow", Json::object(), [&](Answer a) { slow.set_value(a); });
    // If calls ran one after another, this call would never start while slow polls, and the test
    // would hang.
    EXPECT_EQ(app.call("fast").value, Json("fast"));
    EXPECT_EQ(slow.get_future().get().value, Json("slow"));
}

// The Downloads folder is created before TestApp so that it becomes the one approved root. No
// roots file or settings path is set, and the settings equal the defaults.
TEST(StartState, ManagedObjectsStartWithTheirDefaults) {
    TempHome home;
    std::filesystem::create_directory(home.path() / "Downloads");
    TestApp app;
    auto roots = app.state.try_get<AllowedRoots>()->approved_roots_snapshot();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], home.path() / "Downloads");
    EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 3u);
    EXPECT_FALSE(app.state.try_get<AllowedRoots>()->file().has_value());
    EXPECT_FALSE(app.state.try_get<SettingsStore>()->path().has_value());
    EXPECT_EQ(app.state.try_get<SettingsStore>()->settings_get(), default_settings());
}

TEST(StartState, InitialRootFollowsLinksAndRefusesFiles) {
    TempHome home;
    testing::TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), home.path() / "Downloads");
    // A symlinked Downloads yields its target, not the link path.
    EXPECT_EQ(initial_roots(XdgDirs()), std::vector<std::filesystem::path>{elsewhere.path()});
    std::filesystem::remove(home.path() / "Downloads");
    // With Downloads missing, and then as a regular file, no initial root is given.
    EXPECT_TRUE(initial_roots(XdgDirs()).empty());
    std::ofstream(home.path() / "Downloads") << "a file";
    EXPECT_TRUE(initial_roots(XdgDirs()).empty());
}

}  // namespace
}  // namespace reelhold
