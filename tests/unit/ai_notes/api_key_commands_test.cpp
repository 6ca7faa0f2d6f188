// The three API-key commands through the dispatcher, over an in-memory secret store: what each
// answers, that none answers the key, and which text each keyring failure becomes.
#include "ai_notes/api_key_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_app.hpp"

namespace reelhold::testing {
namespace {

using Json = nlohmann::ordered_json;

std::string outcome(const Answer& answer) {
    return answer.ok ? dump_json(answer.value) : "error: " + answer.value.get<std::string>();
}

TEST(ApiKeyCommands, StoreAnswerWhetherStoredAndClearWithoutEverAnsweringTheKey) {
    TempHome home;
    TestApp app;
    const std::string key = "  sk-ant-with blanks\t ";
    struct Step {
        const char* cmd;
        Json args;
        const char* answer;
        std::optional<std::string> stored;
    };
    const Step steps[] = {
        {"get_api_key", Json::object(), "false", std::nullopt},
        {"clear_api_key", Json::object(), "null", std::nullopt},
        {"set_api_key", Json{{"key", key}}, "null", key},
        {"get_api_key", Json::object(), "true", key},
        {"set_api_key", Json{{"key", "sk-second"}}, "null", "sk-second"},
        {"set_api_key", Json{{"key", ""}}, "null", ""},
        {"get_api_key", Json::object(), "true", ""},
        {"clear_api_key", Json::object(), "null", std::nullopt},
        {"get_api_key", Json::object(), "false", std::nullopt},
        {"clear_api_key", Json::object(), "null", std::nullopt},
    };
    for (const Step& step : steps) {
        const Answer answer = app.call(step.cmd, step.args);
        EXPECT_EQ(outcome(answer), step.answer) << step.cmd;
        EXPECT_EQ(app.secrets.secret(kApiKeyAccount), step.stored) << step.cmd;
        EXPECT_EQ(dump_json(answer.value).find("sk-"), std::string::npos);
    }
    EXPECT_TRUE(app.shell.events().empty());
}

TEST(ApiKeyCommands, KeyringFailuresTakeEachCommandsText) {
    TempHome home;
    TestApp app;
    struct Case {
        bool opening;
        const char* cmd;
        std::string message;
    };
    const std::string prefix = "error: AI generation error: ";
    const Case cases[] = {
        {true, "set_api_key", prefix + "Keyring error: no bus"},
        {true, "get_api_key", prefix + "Keyring error: no bus"},
        {true, "clear_api_key", prefix + "Keyring error: no bus"},
        {false, "set_api_key", prefix + "Failed to store API key: no bus"},
        {false, "get_api_key", prefix + "Keyring error: no bus"},
        {false, "clear_api_key", prefix + "Failed to clear API key: no bus"},
    };
    for (const Case& c : cases) {
        app.secrets.fail_with(SecretFailure{c.opening, "no bus"});
        const Json args = std::string(c.cmd) == "set_api_key" ? Json{{"key", "k"}} : Json::object();
        EXPECT_EQ(outcome(app.call(c.cmd, args)), c.message) << c.cmd << " " << c.opening;
    }
}

TEST(ApiKeyCommands, SetWantsATextKey) {
    TempHome home;
    TestApp app;
    EXPECT_EQ(outcome(app.call("set_api_key", Json::object())),
              "error: invalid argument `key` for command `set_api_key`: command set_api_key is "
              "missing the required key key");
    for (const Json& key : {Json(nullptr), Json(5), Json::array({"k"})}) {
        EXPECT_TRUE(outcome(app.call("set_api_key", Json{{"key", key}}))
                        .starts_with("error: invalid argument `key` for command `set_api_key`"))
            << key.dump();
    }
    EXPECT_EQ(app.secrets.calls(), 0);
}

}  // namespace
}  // namespace reelhold::testing
