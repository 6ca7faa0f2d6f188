#!/usr/bin/env python3
"""The page with a long history and a long queue, in the real window: the desktop application
(bench-page-scale-app: `reelhold` with a probe that times what the page draws) under an Xvfb of
its own, on a reelhold.db holding 10, 10,000 and 100,000 finished downloads of realistic rows
(titles in mixed scripts, every tenth one long). Measured in one run, each against the 10-row
case of the same run:

  - History and AI Notes: from the click on the sidebar to the first frame that shows the newest
    entry's title (the median of the rounds after a first one; one round from 100,000 rows);
  - the web process's resident memory with History shown;
  - the CPU of the app and the web process together with AI Notes shown, in the 10 s after the
    list has shown and in the 10 s after those;
  - one key pressed (xdotool) in History's search box: the frame that shows the letter in the
    box (its echo) against the frame whose list shows the filter's result;
  - the web process's CPU on the downloads view while one throttled download runs and 299 wait,
    against 1 running and 9 waiting.

    /usr/bin/python3 bench/page_scale.py build/default/bin [rows,rows,...]

A view that has not shown within its limit (60 s; 120 s from 10,000 rows) is reported as not
shown; a web process that grows past 4 GiB is stopped and reported with the size it reached.
Prints figures and ratios; it asserts nothing."""
import json
import os
import queue
import random
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from datetime import datetime, timedelta

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import media_server  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
ROW_COUNTS = [int(n) for n in sys.argv[2].split(",")] if len(sys.argv) > 2 else [10, 10_000,
                                                                                 100_000]
APP = os.path.join(BIN, "bench-page-scale-app")
HEADLESS = os.path.join(BIN, "reelhold-headless")
APP_IDENTIFIER = "com.tarnfield.reelhold"
WIDTH, HEIGHT = 1280, 820
MEMORY_LIMIT = 4 << 30
TICKS = os.sysconf("SC_CLK_TCK")

WORDS = ["River", "Night", "Guide", "Review", "Live", "Session", "Tutorial", "Highlights",
         "Documentary", "Interview", "Part", "Official", "Music", "Video", "Walkthrough",
         "Café", "Über", "naïve", "Señor", "東京", "夜景", "Ølstue", "Зима", "Καλημέρα", "مرحبا",
         "🎬", "🎵"]
ASCII_WORDS = [w for w in WORDS if w.isascii()]
# No other word holds a q: typing one keeps exactly the entries whose title has this word.
MARK = "Quokka"
KEY = "q"


def sized_text(rng, length, pool):
    words = []
    while len(" ".join(words)) < length:
        words.append(rng.choice(pool))
    return " ".join(words)[:length].strip()


def title_for(rng, i, count):
    """Titles of about 60 characters, every tenth of 200 to 400; a third in mixed scripts. Three
    in four, though never the newest, carry MARK."""
    long = i % 10 == 9
    words = WORDS if i % 3 == 0 else ASCII_WORDS
    title = sized_text(rng, rng.randint(200, 400) if long else rng.randint(45, 65), words)
    if (count - 1 - i) % 4 != 0:
        title = f"{title} {MARK}" if i % 2 else f"{MARK} {title}"
    return title


def history_rows(count):
    rng = random.Random(25)
    start = datetime(2024, 1, 1)
    for i in range(count):
        title = title_for(rng, i, count)
        video = "".join(rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789_-")
                        for _ in range(11))
        # A closed port on this machine: every thumbnail fails at once and nothing leaves it.
        thumbnail = f"https://127.0.0.1:9/vi/{video}/maxresdefault.jpg?v={i:08d}"
        path = f"/home/someone/Downloads/Reelhold/{title[:30].strip()} [{video}].mp4"
        yield (str(uuid.UUID(int=rng.getrandbits(128), version=4)),
               f"https://video.example.test/watch?v={video}", title,
               thumbnail if i % 4 else None, rng.choice([round(rng.uniform(5, 7200), 2), None]),
               sized_text(rng, rng.randint(6, 20), ASCII_WORDS) if i % 5 else None, path,
               rng.choice(["best", "1080p", "720p", "audio", None]),
               rng.randint(100_000, 4_000_000_000) if i % 7 else None,
               (start + timedelta(seconds=i * 37)).strftime("%Y-%m-%d %H:%M:%S"))


def environment(home, display):
    env = dict(os.environ, HOME=home, DISPLAY=display, WEBKIT_DISABLE_COMPOSITING_MODE="1")
    for variable, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                             ("XDG_CACHE_HOME", ".cache")):
        env[variable] = os.path.join(home, folder)
    return env


def make_home(root, name, rows=0, settings=None):
    """A HOME whose reelhold.db holds `rows` entries, newest last."""
    home = os.path.join(root, name)
    os.makedirs(os.path.join(home, "Downloads"))
    config = os.path.join(home, ".config", APP_IDENTIFIER)
    os.makedirs(config)
    with open(os.path.join(config, "settings.json"), "w") as f:
        json.dump({"outputFolder": os.path.join(home, "Downloads"), "language": "en",
                   **(settings or {})}, f)
    # The runner's first start makes the schema; the rows go in while it is stopped.
    runner = subprocess.run([HEADLESS], input=b'{"id":1,"cmd":"get_history","args":{}}\n',
                            env=environment(home, ""), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=120, check=True)
    if b'"ok":true' not in runner.stdout:
        raise RuntimeError(f"reelhold-headless: {runner.stdout[:200]!r}")
    titles = []
    with sqlite3.connect(os.path.join(config, "reelhold.db")) as db:
        for row in history_rows(rows):
            titles.append(row[2])
            db.execute("INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", row)
    db.close()
    return home, titles


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                                     pass_fds=[write], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)


def descendants(root_pid):
    parents = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, frontier = [], [root_pid]
    while frontier:
        parent = frontier.pop()
        for pid, of in parents.items():
            if of == parent:
                found.append(pid)
                frontier.append(pid)
    return found


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class App:
    """bench-page-scale-app on its own session bus: script lines in, the probe's reports out."""

    def __init__(self, home, display):
        self.display = display
        self.proc = subprocess.Popen(["dbus-run-session", "--", APP], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=environment(home, display), start_new_session=True)
        self.reports = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self._web = None
        self._app = None
        deadline = time.monotonic() + 120
        while True:  # a script sent before the page has run is lost: ask until it answers
            self.run("window.__benchProbe && window.__benchProbe.ready()")
            try:
                if self.wait("ready", 2)["ms"] is not None:
                    break
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise
        self.window = subprocess.run(["xdotool", "search", "--name", "^Reelhold$"],
                                     env=dict(os.environ, DISPLAY=display), check=True,
                                     stdout=subprocess.PIPE, text=True).stdout.split()[0]

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.reports.put(json.loads(line))
            except ValueError:
                pass

    def run(self, script):
        self.proc.stdin.write(script.encode() + b"\n")
        self.proc.stdin.flush()

    def call(self, method, *args):
        self.run(f"window.__benchProbe.{method}({', '.join(json.dumps(a) for a in args)})")

    def wait(self, tag, seconds, guard_memory=False):
        """The probe's report `tag`; meanwhile, when asked, stops at MEMORY_LIMIT. A page too
        busy to report at all raises TimeoutError."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                report = self.reports.get(timeout=0.5)
            except queue.Empty:
                if guard_memory and self.web_memory() > MEMORY_LIMIT:
                    return {"tag": tag, "ms": None, "stopped": self.web_memory()}
                continue
            if report.get("tag") == tag:
                return report
        raise TimeoutError(tag)

    def web_process(self):
        if self._web is None:
            for pid in descendants(self.proc.pid):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if b"WebKitWebProcess" in f.read():
                            self._web = pid
                            break
                except OSError:
                    pass
        if self._web is None:
            raise RuntimeError("no web process")
        return self._web

    def app_process(self):
        if self._app is None:
            for pid in descendants(self.proc.pid):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if f.read().split(b"\0")[0].endswith(b"bench-page-scale-app"):
                            self._app = pid
                            break
                except OSError:
                    pass
        if self._app is None:
            raise RuntimeError("no app process")
        return self._app

    def web_memory(self):
        return resident_bytes(self.web_process())

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                       check=True)

    def open(self, tag, path, title, seconds):
        """Seconds from the click to the frame that shows `title`, or None."""
        self.call("open", tag, path, title, seconds)
        try:
            report = self.wait(tag, seconds + 10, guard_memory=True)
        except TimeoutError:
            return None
        if "stopped" in report:
            self.stopped = report["stopped"]
        return None if report["ms"] is None else report["ms"] / 1000

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(30)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, signal.SIGKILL)


def limit_for(rows):
    return 120 if rows >= 10_000 else 60


def busy_shares(app, windows, seconds=10):
    """The CPU of the app and the web process together (share of one core) over `windows`
    consecutive windows from now."""
    pids = [app.app_process(), app.web_process()]
    shares = []
    for _ in range(windows):
        cpu0, t0 = sum(cpu_seconds(pid) for pid in pids), time.monotonic()
        time.sleep(seconds)
        shares.append((sum(cpu_seconds(pid) for pid in pids) - cpu0) / (time.monotonic() - t0))
    return shares


def view_times(root, display, rows, path, rounds):
    """Rounds of opening the view, from the downloads view; the web process's memory after the
    last (History only), the keystroke's echo and filter times (History only), and the CPU of the
    app and the web process in the two 10 s windows after the last has shown (AI Notes only)."""
    home, titles = make_home(root, f"{path.strip('/')}-{rows}", rows)
    newest = titles[-1]
    app = App(home, display)
    app.stopped = None
    times, memory, key, busy = [], None, None, None
    try:
        for r in range(rounds):
            shown = app.open(f"{path}-{rows}-{r}", path, newest, limit_for(rows))
            # The first opening of a short list also pays for the view's first start.
            if r > 0 or rounds == 1 or shown is None:
                times.append(shown)
            if shown is None:
                break
            if r < rounds - 1:
                app.open(f"back-{rows}-{r}", "/", None, limit_for(rows))
                time.sleep(1)
        if path == "/history":
            time.sleep(2)
            memory = app.stopped or app.web_memory()
            if times[-1] is not None:
                try:
                    key = keystroke(app, titles, rows)
                except TimeoutError:
                    key = (None, None)
        if path == "/ai-notes" and times[-1] is not None:
            busy = busy_shares(app, 2)
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return times, memory, key, busy


def keystroke(app, titles, rows):
    app.call("searchBox", "box")
    box = app.wait("box", 30)["box"]
    app.xdotool("mousemove", "--window", app.window, str(int(box["x"])), str(int(box["y"])),
                "click", "1")
    time.sleep(1)
    first = next(t for t in reversed(titles) if MARK in t)
    app.call("nextKey", "key", KEY, first, titles[-1], limit_for(rows))
    app.wait("key-armed", 30)
    app.xdotool("key", KEY)
    report = app.wait("key", limit_for(rows) + 30)
    return tuple(None if report[k] is None else report[k] / 1000 for k in ("echo", "filter"))


def queue_cpu(root, display, www, server, entries):
    """The web process's CPU (share of one core, median of three windows) on the downloads view
    while one throttled download runs and entries - 1 wait."""
    page = os.path.join(www, f"list-{entries}.html")
    with open(page, "w") as f:
        f.write(f"<!doctype html><html><head><title>{entries} clips</title></head><body>")
        for i in range(entries):
            link = os.path.join(www, f"clip-{entries}-{i}.mp4")
            if not os.path.exists(link):
                os.symlink(os.path.join(www, "big.mp4"), link)
            f.write(f'<video controls src="/slow/clip-{entries}-{i}.mp4"></video>')
        f.write("</body></html>")
    home, _ = make_home(root, f"queue-{entries}", 0, {"concurrency": 1})
    app = App(home, display)
    try:
        app.call("fetch", server.url(f"/list-{entries}.html"))
        deadline = time.monotonic() + 180
        while True:
            app.call("press", "all", "Select All")
            if app.wait("all", 30)["pressed"]:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("the playlist's details did not come")
            time.sleep(1)
        app.call("press", "download", "Download")
        if not app.wait("download", 30)["pressed"]:
            raise RuntimeError("no Download button")
        deadline = time.monotonic() + 300
        while True:
            app.call("heading", "queue", "Queue")
            if app.wait("queue", 30)["text"] == f"Queue ({entries})":
                break
            if time.monotonic() > deadline:
                raise RuntimeError("the queue did not fill")
            time.sleep(1)
        time.sleep(3)  # the answers' own work settles
        pid = app.web_process()
        shares = []
        for _ in range(3):
            cpu0, t0 = cpu_seconds(pid), time.monotonic()
            time.sleep(5)
            shares.append((cpu_seconds(pid) - cpu0) / (time.monotonic() - t0))
        return statistics.median(shares)
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def seconds_text(value, limit):
    return f"not within {limit} s" if value is None else f"{value:.2f} s"


def milliseconds_text(value, limit):
    return f"not within {limit} s" if value is None else f"{value * 1000:.0f} ms"


def ratio_text(value, base, goal):
    if value is None or base is None or base == 0:
        return f"ratio -  (goal {goal})"
    return f"ratio {value / base:.2f}  (goal {goal})"


def median_or_none(times):
    return None if None in times or not times else statistics.median(times)


def main():
    xvfb = Xvfb()
    tmp = tempfile.mkdtemp(prefix="reelhold-page-scale-")
    try:
        results = {}
        for rows in ROW_COUNTS:
            rounds = 1 if rows >= 100_000 else (4 if rows <= 1000 else 3)
            history = view_times(tmp, xvfb.display, rows, "/history", rounds)
            notes = view_times(tmp, xvfb.display, rows, "/ai-notes", rounds)
            results[rows] = (history, notes)
            print(f"{rows} rows: History {[t and round(t, 2) for t in history[0]]}, "
                  f"AI Notes {[t and round(t, 2) for t in notes[0]]}", flush=True)

        www = os.path.join(tmp, "www")
        os.makedirs(www)
        media_server.make_big_file(os.path.join(www, "big.mp4"), 64)
        # 4 KiB/s: the first download runs far longer than the measurement.
        with media_server.Server(www, throttle_bytes_per_s=4096) as server:
            few = queue_cpu(tmp, xvfb.display, www, server, 10)
            many = queue_cpu(tmp, xvfb.display, www, server, 300)
    finally:
        xvfb.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    base_rows = ROW_COUNTS[0]
    print()
    for name, index in (("History", 0), ("AI Notes", 1)):
        base = median_or_none(results[base_rows][index][0])
        print(f"{name} shown after (median of rounds), against {base_rows} rows:")
        for rows in ROW_COUNTS:
            value = median_or_none(results[rows][index][0])
            goal = "<= 4" if rows == 10_000 else (
                "shown within 30 s" if rows >= 100_000 and index == 0 else "-")
            print(f"  {rows:>7} rows: {seconds_text(value, limit_for(rows)):>16}  "
                  f"{ratio_text(value, base, goal)}")
    base_memory = results[base_rows][0][1]
    print(f"Web process memory with History shown, against {base_rows} rows:")
    for rows in ROW_COUNTS:
        memory = results[rows][0][1]
        stopped = " (stopped: past the limit)" if memory and memory > MEMORY_LIMIT else ""
        print(f"  {rows:>7} rows: {memory / 1e6:8.0f} MB{stopped}  "
              f"{ratio_text(memory, base_memory, '<= 3')}")
    print(f"One key in History's search box: its echo against the filter's result "
          f"(goal: the echo never waits for the filter)")
    base_echo = (results[base_rows][0][2] or (None, None))[0]
    for rows in ROW_COUNTS:
        key = results[rows][0][2]
        if key is None:
            print(f"  {rows:>7} rows: not measured (History did not show)")
            continue
        echo, filtered = key
        print(f"  {rows:>7} rows: echo {milliseconds_text(echo, limit_for(rows))}, filter "
              f"{milliseconds_text(filtered, limit_for(rows))}, echo/filter "
              f"{echo / filtered if echo and filtered else float('nan'):.2f}, echo "
              f"{ratio_text(echo, base_echo, f'against {base_rows} rows')}")
    print(f"CPU of the app and the web process with AI Notes shown, against {base_rows} rows:")
    base_busy = results[base_rows][1][3] or (None, None)
    for rows in ROW_COUNTS:
        busy = results[rows][1][3]
        if busy is None:
            print(f"  {rows:>7} rows: not measured (AI Notes did not show)")
            continue
        for (window, goal), share, base in zip((("0-10 s", "-"), ("10-20 s", "share under 15 %")),
                                               busy, base_busy):
            print(f"  {rows:>7} rows, {window:>7} after shown: {share * 100:6.1f} % of one core  "
                  f"{ratio_text(share, base, goal)}")
    print(f"Web process CPU on the downloads view, one throttled download running:")
    print(f"  9 waiting:   {few * 100:6.1f} % of one core")
    print(f"  299 waiting: {many * 100:6.1f} % of one core  "
          f"{ratio_text(many, few, '<= 1')}")


if __name__ == "__main__":
    main()
