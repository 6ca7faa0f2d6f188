// NetError: the one error of the HTTPS client. Its kind says what went wrong in terms a caller can
// map (to a retry, to an error for the page); its text is written for people and never names the
// address, the host or anything the server said, so it can be shown or logged as it is.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace reelhold {

enum class NetErrorKind {
    Cancelled,    // the caller's cancel token was set
    TimedOut,     // the connect or total time limit was reached
    Stalled,      // nothing arrived for longer than the stall limit, or less than the minimum rate
    TooLarge,     // the answer's body is larger than the caller's limit
    Connect,      // the server could not be found or reached
    Certificate,  // the server's certificate did not verify (unknown issuer, wrong name, expired)
    Tls,          // the secure connection could not be set up for another reason
    Redirect,     // a redirect to an address that is not https, or too many redirects
    Address,      // the address given is not a valid https address
    Transfer,     // the connection broke or the server's answer was not valid HTTP
    File,         // the destination file could not be written
    Other,
};

class NetError : public std::runtime_error {
  public:
    NetError(NetErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    NetError(NetErrorKind kind, const std::string& text, std::error_code os_error)
        : std::runtime_error(text), kind_(kind), os_error_(os_error) {}

    NetErrorKind kind() const noexcept { return kind_; }
    // The operating system's error behind a File failure; empty for the other kinds.
    std::error_code os_error() const noexcept { return os_error_; }

  private:
    NetErrorKind kind_;
    std::error_code os_error_;
};

}  // namespace reelhold
