#!/usr/bin/env python3
"""What the download engine adds to yt-dlp: one large local file downloaded through
reelhold-headless (start_download to "download-complete") against the same yt-dlp command line
run directly, in alternating rounds of the same run. Prints the medians and their ratio.

    /usr/bin/python3 bench/download_overhead.py build/<dir>/bin/reelhold-headless [MiB] [rounds]

The command line of the direct runs is the one the engine used, read from the running yt-dlp's
/proc entry, with only the output folder changed."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from medians import report_ratio  # noqa: E402
import media_server  # noqa: E402
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 200
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
FORMAT = "720p"


SERVE = """
import sys, time
sys.path.insert(0, sys.argv[1])
import media_server
with media_server.Server(sys.argv[2]) as server:
    print(server.base, flush=True)
    sys.stdin.read()
"""


class ServerProcess:
    """The media server in a process of its own, so that it never waits for this one's lock."""

    def __init__(self, root):
        support = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                               "support")
        self.proc = subprocess.Popen([sys.executable, "-c", SERVE, support, root],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.base = self.proc.stdout.readline().strip()

    def url(self, path):
        return self.base + path

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait()


def ytdlp_cmdline(runner_pid):
    """The argument list of the runner's yt-dlp child, once it is running."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")[:-1]
            except OSError:
                continue
            if ppid == runner_pid and any(a.endswith(b"yt-dlp") for a in args):
                return [a.decode() for a in args]
        time.sleep(0.001)
    raise RuntimeError("yt-dlp not seen")


def through_engine(h, url, folder, want_cmdline=False):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    started = time.perf_counter()
    did = h.call("start_download", {"url": url, "format": FORMAT, "outputDir": folder})
    cmdline = ytdlp_cmdline(h.proc.pid) if want_cmdline else None
    event = h.wait_event(lambda e: e["event"] in ("download-complete", "download-error")
                         and e["payload"]["id"] == did, 600)
    elapsed = time.perf_counter() - started
    if event["event"] != "download-complete":
        raise RuntimeError(event)
    return elapsed, cmdline


def direct(cmdline, engine_folder, folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    args = list(cmdline)
    i = args.index("-o")
    args[i + 1] = args[i + 1].replace(engine_folder, folder, 1)
    env = dict(os.environ, PYTHONIOENCODING="utf-8", PYTHONUTF8="1",
               SSL_CERT_FILE="/etc/ssl/cert.pem")
    started = time.perf_counter()
    # Read like the engine reads it: every line, as it comes.
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    for _ in proc.stdout:
        pass
    proc.stderr.read()
    if proc.wait() != 0:
        raise RuntimeError("direct yt-dlp failed")
    return time.perf_counter() - started


def main():
    with tempfile.TemporaryDirectory() as tmp:
        www = os.path.join(tmp, "www")
        home = os.path.join(tmp, "home")
        os.makedirs(www)
        engine_folder = os.path.realpath(os.path.join(home, "Downloads", "engine"))
        direct_folder = os.path.join(home, "Downloads", "direct")
        os.makedirs(engine_folder)
        os.makedirs(direct_folder)
        media_server.make_big_file(os.path.join(www, "big.mp4"), MEGABYTES)
        with ServerProcess(www) as server, Headless(HEADLESS, home) as h:
            url = server.url("/big.mp4")
            # A first round of each warms the page cache and gives the command line.
            _, cmdline = through_engine(h, url, engine_folder, want_cmdline=True)
            direct(cmdline, engine_folder, direct_folder)
            engine_times, direct_times = [], []
            for _ in range(ROUNDS):
                engine_times.append(through_engine(h, url, engine_folder)[0])
                direct_times.append(direct(cmdline, engine_folder, direct_folder))
    print(f"file: {MEGABYTES} MiB, format {FORMAT}, rounds: {ROUNDS}")
    report_ratio("direct yt-dlp", direct_times, "through reelhold-headless", engine_times, 1.03)


if __name__ == "__main__":
    main()
