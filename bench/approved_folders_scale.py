#!/usr/bin/env python3
"""Start-up with a long approved-folders.json: the time from starting reelhold-headless to its
first answer, with no listed folders (the baseline), with N and with 2N. Prints what each list
adds over the baseline and the ratio of the two: about 2 when loading grows with the length of
the list, about 4 when it grows with its square.

    /usr/bin/python3 bench/approved_folders_scale.py build/<dir>/bin/reelhold-headless [N] [runs]
"""
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
ENTRIES = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
APP_ID = "com.tarnfield.reelhold"


def make_home(root, entries, folders):
    home = os.path.join(root, f"home-{entries}")
    os.makedirs(os.path.join(home, "Downloads"))
    data = os.path.join(home, ".local", "share", APP_ID)
    os.makedirs(data)
    with open(os.path.join(data, "approved-folders.json"), "w") as f:
        json.dump(folders[:entries], f, indent=2)
    return home


def start_up_seconds(home):
    """The median, over RUNS starts, of the time to the first answer."""
    times = []
    for _ in range(RUNS):
        t0 = time.monotonic()
        with Headless(HEADLESS, home) as h:
            h.call("get_settings")
            times.append(time.monotonic() - t0)
    return statistics.median(times)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folders = []
        for i in range(2 * ENTRIES):
            folder = os.path.join(tmp, "folders", str((i * 7919) % (2 * ENTRIES)))
            os.makedirs(folder)
            folders.append(folder)
        base = start_up_seconds(make_home(tmp, 0, folders))
        single = start_up_seconds(make_home(tmp, ENTRIES, folders))
        double = start_up_seconds(make_home(tmp, 2 * ENTRIES, folders))
    print(f"baseline (no listed folders): {base * 1000:.1f} ms")
    print(f"{ENTRIES} folders: +{(single - base) * 1000:.1f} ms")
    print(f"{2 * ENTRIES} folders: +{(double - base) * 1000:.1f} ms")
    print(f"ratio ({2 * ENTRIES} over {ENTRIES}): {(double - base) / max(single - base, 1e-9):.2f}")


if __name__ == "__main__":
    main()
