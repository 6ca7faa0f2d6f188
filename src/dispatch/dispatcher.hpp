// Folder src/dispatch/: the dispatch kernel every command registers with: the command table type,
// Invocation, AppHandle. May include core/, platform/.
//
// The command dispatcher: an exact, byte-for-byte lookup by name and a detached task per call.
// Decoding, file work and waiting all happen inside the task, never on the calling thread.
#pragma once

#include <asio.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dispatch/invocation.hpp"

namespace reelhold {

using CommandFn = std::function<asio::awaitable<nlohmann::ordered_json>(Invocation&)>;

// The answer to one call: the result, or (ok false) the error value — an AppError's message or
// the shell's own text, both as a JSON string.
struct Answer {
    bool ok;
    nlohmann::ordered_json value;
    // A successful answer's value already written as JSON text; sent as it is, `value` unused.
    std::optional<std::string> value_text = std::nullopt;
};

using Responder = std::function<void(Answer)>;

class CommandTable {
  public:
    void add(std::string name, CommandFn fn);
    const CommandFn* find(std::string_view name) const;

  private:
    std::unordered_map<std::string, CommandFn> commands_;
};

// The shell's text for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// Starts the command's task and answers true, or answers false for an unknown name (the caller
// then answers with command_not_found_text). `respond` is called exactly once, from a task.
// `parts`, when given, receives the leading elements of a long list answer ahead of the answer
// (see Invocation::part_sender).
bool invoke_handler(AppHandle& app, const CommandTable& table, std::string name,
                    nlohmann::ordered_json args, Responder respond, PartSender parts = nullptr);

// Looks the name up and answers unknown names too; what the shells call.
void dispatch(AppHandle& app, const CommandTable& table, std::string name,
              nlohmann::ordered_json args, Responder respond, PartSender parts = nullptr);

}  // namespace reelhold
