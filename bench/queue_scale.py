#!/usr/bin/env python3
"""The cost of a long queue: reelhold-headless with a parallel limit of 1 and one throttled
download holding the slot, measured first alone (the baseline) and then with 1000 more entries
waiting for the slot. Prints the runner's CPU time per second of waiting (as a share of one
core) and its resident memory, for both, with the differences and the ratio.

    /usr/bin/python3 bench/queue_scale.py build/<dir>/bin/reelhold-headless [entries] [seconds]
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import media_server  # noqa: E402
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
ENTRIES = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime of the runner itself


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def measure(pid, windows=3):
    """CPU share of one core while waiting (the median of a few windows that together last
    SECONDS, against the noise of a shared machine) and the resident memory at the end."""
    shares = []
    for _ in range(windows):
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(SECONDS / windows)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        shares.append((cpu1 - cpu0) / (t1 - t0))
    return statistics.median(shares), resident_mib(pid)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        www = os.path.join(tmp, "www")
        home = os.path.join(tmp, "home")
        os.makedirs(www)
        os.makedirs(os.path.join(home, "Downloads"))
        media_server.make_big_file(os.path.join(www, "big.mp4"), 64)
        # 4 KiB/s: the slot holder runs far longer than the measurement.
        with media_server.Server(www, throttle_bytes_per_s=4096) as server, \
                Headless(HEADLESS, home) as h:
            h.call("set_concurrency", {"max": 1})
            holder = h.call("start_download", {"url": server.url("/slow/big.mp4"),
                                               "format": "720p"})
            h.wait_event(lambda e: e["event"] == "download-progress"
                         and e["payload"]["id"] == holder, 120)
            pid = h.proc.pid
            base_cpu, base_rss = measure(pid)

            ids = [h.send("start_download", {"url": server.url(f"/queued/{i}.mp4"),
                                             "format": "720p"}) for i in range(ENTRIES)]
            for call_id in ids:
                if not h.answer(call_id, 120)["ok"]:
                    raise RuntimeError("start_download failed")
            queue = h.call("get_queue")
            waiting = sum(1 for entry in queue if entry["status"] == "queued")
            time.sleep(1)  # let the answers' own work settle before measuring
            cpu, rss = measure(pid)
            h.call("cancel_download", {"id": holder})

    print(f"waiting entries: {waiting}, measured over {SECONDS:.0f} s each")
    print(f"baseline (one download, empty queue): CPU {base_cpu * 100:.2f} % of one core, "
          f"RSS {base_rss:.1f} MiB")
    print(f"with {waiting} waiting:                 CPU {cpu * 100:.2f} % of one core, "
          f"RSS {rss:.1f} MiB")
    # Both figures can be 0.00 % (no tick of CPU time in the window): the ratio is then 1.
    ratio = cpu / base_cpu if base_cpu > 0 else (1.0 if cpu == 0 else float("inf"))
    print(f"added: CPU {(cpu - base_cpu) * 100:.2f} % of one core (ratio {ratio:.2f}), "
          f"RSS {rss - base_rss:.1f} MiB  (goals: < 0.2 %, < 30 MiB)")


if __name__ == "__main__":
    main()
