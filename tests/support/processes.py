"""Looks at the processes of this machine from /proc, for tests that check what a runner left
running, and a plain wait for a condition."""
import os
import time


def group_alive(pgid):
    """True while a process of the group is still running (zombies are already dead)."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            return True
    return False


def wait_for(condition, limit):
    """The condition's first true value within `limit` seconds, else its last value."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return condition()
