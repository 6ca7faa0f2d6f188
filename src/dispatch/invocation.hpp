// One call of a command: its managed objects and its arguments, taken in the order the
// command asks for them. The first object that is missing or argument that does not decode
// ends the call with the shell's own error text (ShellError), and nothing after it is looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/strict_json.hpp"
#include "dispatch/app_handle.hpp"

namespace reelhold {

// An error of the shell itself (unknown command, missing object, bad argument), answered with
// its text rather than an AppError message.
class ShellError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Receives the leading elements of a list answer, as JSON text without the list's brackets.
using PartSender = std::function<void(std::string elements)>;

class Invocation {
  public:
    Invocation(AppHandle& app, std::string command, nlohmann::ordered_json args,
               PartSender parts = nullptr)
        : app_(app),
          command_(std::move(command)),
          args_(std::move(args)),
          parts_(std::move(parts)) {}

    AppHandle& app() const { return app_; }
    const std::string& command() const { return command_; }

    template <class T>
    std::shared_ptr<T> state(std::string_view parameter) const {
        auto object = app_.state.try_get<T>();
        if (!object) throw state_not_managed(parameter);
        return object;
    }

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    bool flag(std::string_view key) const;
    std::optional<bool> optional_flag(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;

    // Work to start once the call has been answered successfully: a job that reports through
    // events starts here, so none of its events can reach the page before this answer.
    void after_answer(std::function<void()> action) { after_answer_.push_back(std::move(action)); }
    std::vector<std::function<void()>> take_after_answer() { return std::move(after_answer_); }

    // Answers with JSON text the command has already written (a large list built straight from
    // the database), sent on without being parsed or copied into a tree; the value the command
    // returns is then ignored.
    void answer_with_json_text(std::string text) { json_text_ = std::move(text); }
    std::optional<std::string> take_json_text() { return std::move(json_text_); }

    // Where a command writing a long list as JSON text may send its leading elements while it
    // writes the rest, so that the caller's transport carries them meanwhile; the answer then
    // holds only the elements after them. Called on the thread the command writes on; empty when
    // the caller takes the answer whole. When the call fails, the elements sent count for nothing.
    const PartSender& part_sender() const { return parts_; }

    // A record argument: the value (present, not null) is handed to `reader`; whatever the reader
    // throws becomes the invalid-arguments error for that key. A key repeated inside the value
    // counts once, with its last value.
    template <class Reader>
    auto record(std::string_view key, Reader&& reader) const {
        const nlohmann::ordered_json& value = required(key);
        try {
            if (has_repeated_keys(value)) return reader(without_repeated_keys(value, true));
            return reader(value);
        } catch (const std::exception& e) {
            throw invalid_argument(key, e.what());
        }
    }

    // The same for a reader that judges repeated keys itself: it sees the value as it was sent,
    // every member of an object in order, a repeated key as often as it was given.
    template <class Reader>
    auto record_as_sent(std::string_view key, Reader&& reader) const {
        const nlohmann::ordered_json& value = required(key);
        try {
            return reader(value);
        } catch (const std::exception& e) {
            throw invalid_argument(key, e.what());
        }
    }

  private:
    const nlohmann::ordered_json* lookup(std::string_view key) const;
    const nlohmann::ordered_json& required(std::string_view key) const;
    ShellError invalid_argument(std::string_view key, const std::string& reason) const;
    ShellError state_not_managed(std::string_view parameter) const;

    AppHandle& app_;
    std::string command_;
    nlohmann::ordered_json args_;
    std::vector<std::function<void()>> after_answer_;
    std::optional<std::string> json_text_;
    PartSender parts_;
};

}  // namespace reelhold
