"""Looks at the processes of this machine from /proc, for tests that check what a runner left
running, and a plain wait for a condition."""
import os
import time


def processes():
    """(pid, state, parent pid, process group, argument list) of every process that can be read."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
        yield int(pid), fields[0], int(fields[1]), int(fields[2]), argv


def group_alive(pgid):
    """True while a process of the group is still running (zombies are already dead)."""
    return any(group == pgid and state != "Z" for _, state, _, group, _ in processes())


def children(parent_pid, program):
    """(pid, process group, argument list) of the parent's running children whose program file
    is named `program`."""
    return [(pid, group, argv) for pid, state, parent, group, argv in processes()
            if parent == parent_pid and state != "Z" and argv
            and os.path.basename(argv[0]) == program]


def wait_for(condition, limit):
    """The condition's first true value within `limit` seconds, else its last value."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return condition()
