// Owned file descriptors and the pipes between us and a child: each end closes itself, and
// every pipe is made close-on-exec so that no child inherits an end it was not handed.
#pragma once

namespace reelhold {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    // Closes the descriptor now; harmless when there is none.
    void reset() noexcept;

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// Throws ProcessError.
Pipe make_pipe();

// Reads of the descriptor answer at once from now on, with EAGAIN when there is nothing.
void set_nonblocking(int fd);

}  // namespace reelhold
