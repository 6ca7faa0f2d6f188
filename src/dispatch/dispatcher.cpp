/*
 * Keeps the command table and runs each call as a detached task on the runtime. dispatch goes
 * through invoke_handler, which looks the name up and spawns run_command. run_command awaits the
 * command and turns its result or exception into one Answer. It then calls respond, and only after
 * that starts the actions the command queued.
 */
#include "dispatch/dispatcher.hpp"

#include "core/app_error.hpp"
#include "core/strict_json.hpp"

namespace reelhold {

void CommandTable::add(std::string name, CommandFn fn) {
    // A name already in the table throws logic_error and leaves the first function in place.
    if (!commands_.emplace(std::move(name), std::move(fn)).second) {
        throw std::logic_error("command registered twice");
    }
}

const CommandFn* CommandTable::find(std::string_view name) const {
    // std::string equality: case-sensitive, no trimming, no prefixes.
    auto it = commands_.find(std::string(name));
    return it == commands_.end() ? nullptr : &it->second;
}

std::string command_not_found_text(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

namespace {

asio::awaitable<void> run_command(AppHandle& app, CommandFn fn, std::string name,
                                  nlohmann::ordered_json args, Responder respond,
                                  PartSender parts) {
    // Starts as a failure with a null value; every path below replaces it before respond.
    Answer answer{false, nullptr};
    std::vector<std::function<void()>> after_answer;
    try {
        Invocation call(app, std::move(name), std::move(args), std::move(parts));
        // Kept out of an initializer: g++ 12 miscompiles co_await inside aggregate braces.
        nlohmann::ordered_json value = co_await fn(call);
        answer.ok = true;
        answer.value = std::move(value);
        answer.value_text = call.take_json_text();
        after_answer = call.take_after_answer();
    } catch (const AppError& e) {
        answer = Answer{false, app_error_to_invoke_error(e)};
    } catch (const ShellError& e) {
        answer = Answer{false, nlohmann::ordered_json(e.what())};
    } catch (const JsonParseError& e) {
        answer = Answer{false, app_error_to_invoke_error(json_error_to_app_error(e.error()))};
    } catch (const std::exception& e) {
        answer = Answer{false, app_error_to_invoke_error(internal_error(e.what()))};
    }
    respond(std::move(answer));
    // These run after respond, so events from jobs started here follow the answer. A failed call
    // leaves the list empty.
    for (auto& action : after_answer) action();
}

}  // namespace

bool invoke_handler(AppHandle& app, const CommandTable& table, std::string name,
                    nlohmann::ordered_json args, Responder respond, PartSender parts) {
    const CommandFn* fn = table.find(name);
    if (!fn) return false;
    app.runtime.spawn(run_command(app, *fn, std::move(name), std::move(args), std::move(respond),
                                  std::move(parts)));
    return true;
}

void dispatch(AppHandle& app, const CommandTable& table, std::string name,
              nlohmann::ordered_json args, Responder respond, PartSender parts) {
    // A copy of the name is kept because invoke_handler moves it into the task, and the not-found
    // text still needs it.
    std::string copy = name;
    // respond is passed by copy, not moved, so it can still answer an unknown name.
    if (!invoke_handler(app, table, std::move(name), std::move(args), respond, std::move(parts))) {
        respond(Answer{false, nlohmann::ordered_json(command_not_found_text(copy))});
    }
}

}  // namespace reelhold
