#!/usr/bin/env python3
"""The cost of a long history: get_history through reelhold-headless on a reelhold.db holding
100,000 finished downloads of ordinary lengths, against `sqlite3 -json` selecting the same rows
from the same file, in alternating rounds of the same run. Prints the medians of the times and
their ratio, and the runner's peak memory during the call over its resting size, against the
size of the answer's value.

    /usr/bin/python3 bench/history_scale.py build/<dir>/bin/reelhold-headless [rows] [rounds]

Both sides are timed until their whole text has been read from the pipe; parsing it is not
timed. The peak is VmHWM read right after the answer, the high-water mark having been reset to
the resting size (VmRSS) just before the call."""
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
from datetime import datetime, timedelta

HEADLESS = os.path.abspath(sys.argv[1])
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
APP_IDENTIFIER = "com.tarnfield.reelhold"
QUERY = "SELECT * FROM history ORDER BY completed_at DESC, rowid DESC"

WORDS = ["River", "Night", "Guide", "Review", "Live", "Session", "Tutorial", "Highlights",
         "Documentary", "Interview", "Part", "Official", "Music", "Video", "Walkthrough",
         "Café", "Über", "naïve", "Señor", "東京", "夜景", "Ølstue", "Зима", "🎬", "🎵"]
FORMATS = ["best", "1080p", "720p", "480p", "audio", None]


def sized_text(rng, length, pool=WORDS):
    words = []
    while len(" ".join(words)) < length:
        words.append(rng.choice(pool))
    return " ".join(words)[:length].rstrip()


def history_rows(count):
    """Rows of ordinary lengths: titles about 60 characters, some not ASCII; addresses about
    45, thumbnails about 90, paths about 80."""
    rng = random.Random(7)
    start = datetime(2024, 1, 1)
    ascii_words = [w for w in WORDS if w.isascii()]
    for i in range(count):
        title = sized_text(rng, rng.randint(50, 70), WORDS if i % 3 == 0 else ascii_words)
        video = "".join(rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789_-")
                        for _ in range(11))
        url = f"https://video.example.test/watch?v={video}"
        thumbnail = f"https://images.video.example.test/vi/{video}/maxresdefault.jpg?v={i:08d}" \
                    f"&size=big&q=90"
        path = f"/home/someone/Downloads/Reelhold/{title[:30].rstrip()} [{video}].mp4"
        duration = rng.choice([round(rng.uniform(5, 7200), rng.randint(0, 3)), None])
        uploader = sized_text(rng, rng.randint(6, 20), ascii_words) if i % 5 else None
        filesize = rng.randint(100_000, 4_000_000_000) if i % 7 else None
        completed = (start + timedelta(seconds=i * 37)).strftime("%Y-%m-%d %H:%M:%S")
        yield (str(uuid.UUID(int=rng.getrandbits(128), version=4)), url, title,
               thumbnail if i % 4 else None, duration, uploader, path, rng.choice(FORMATS),
               filesize, completed)


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field}")


class Runner:
    """reelhold-headless on raw pipes: the answer line is read as bytes and timed before it is
    parsed (the shared test client parses every line on a thread of its own)."""

    def __init__(self, home, log):
        self.proc = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=log, env=environment(home))
        self.next_id = 0

    def send(self, cmd):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": {}}).encode()
                              + b"\n")
        self.proc.stdin.flush()
        return self.next_id

    def answer_line(self, call_id):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("reelhold-headless ended without answering")
            if line.startswith(b'{"id":%d,' % call_id):
                return line

    def call(self, cmd):
        message = json.loads(self.answer_line(self.send(cmd)))
        if not message["ok"]:
            raise RuntimeError(f"{cmd}: {message['error']}")
        return message["value"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(60)


def environment(home):
    env = dict(os.environ, HOME=home)
    for variable, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                             ("XDG_CACHE_HOME", ".cache")):
        env[variable] = os.path.join(home, folder)
    return env


def value_bytes(line, message):
    """The byte length of the answer's value as the runner wrote it: the line less the rest
    of its object, which is written compactly."""
    envelope = json.dumps(dict(message, value=None), separators=(",", ":"), ensure_ascii=False)
    return len(line.rstrip(b"\n")) - (len(envelope.encode()) - len("null"))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "Downloads"))
        db_file = os.path.join(home, ".config", APP_IDENTIFIER, "reelhold.db")
        log = open(os.path.join(tmp, "stderr.log"), "wb")

        # The first start makes the schema; the rows go in while the runner is stopped.
        runner = Runner(home, log)
        runner.call("get_history")
        runner.close()
        with sqlite3.connect(db_file) as db:
            db.executemany("INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           history_rows(ROWS))
        db.close()

        runner = Runner(home, log)
        runner.call("get_settings")  # set up and answering
        pid = runner.proc.pid
        base_times, times, peaks, sizes = [], [], [], []
        for _ in range(ROUNDS):
            t0 = time.monotonic()
            baseline = subprocess.run(["sqlite3", "-json", db_file, QUERY], check=True,
                                      stdout=subprocess.PIPE).stdout
            base_times.append(time.monotonic() - t0)

            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # the high-water mark starts again from the resting size
            resting = memory_kib(pid, "VmRSS")
            t0 = time.monotonic()
            line = runner.answer_line(runner.send("get_history"))
            times.append(time.monotonic() - t0)
            peak = memory_kib(pid, "VmHWM")

            message = json.loads(line)
            if not message["ok"]:
                raise RuntimeError(f"get_history: {message['error']}")
            if not isinstance(message["value"], list) or len(message["value"]) != ROWS:
                got = message["value"] if not isinstance(message["value"], list) \
                    else f"{len(message['value'])} items"
                print(f"get_history answered {got!r}, not {ROWS} items: the runner does not yet "
                      f"send the value written as text; the numbers below are not comparable")
            if len(json.loads(baseline)) != ROWS:
                raise RuntimeError("sqlite3 did not list every row")
            sizes.append(value_bytes(line, message))
            peaks.append((peak - resting) * 1024)
        runner.close()
        log.close()

    size = statistics.median(sizes)
    base, run = statistics.median(base_times), statistics.median(times)
    ratios = [p / s if s > 0 else float("inf") for p, s in zip(peaks, sizes)]
    print(f"{ROWS} history rows, {ROUNDS} rounds, answer value {size / 1e6:.1f} MB")
    print(f"sqlite3 -json (baseline): median {base:.3f} s  "
          f"[{', '.join(f'{t:.3f}' for t in base_times)}]")
    print(f"get_history:              median {run:.3f} s  "
          f"[{', '.join(f'{t:.3f}' for t in times)}]")
    print(f"time ratio: {run / base:.2f}  (goal <= 2.0)")
    print(f"peak memory over resting: median {statistics.median(peaks) / 1e6:.1f} MB, "
          f"{statistics.median(ratios):.2f}x the answer  "
          f"[{', '.join(f'{r:.2f}' for r in ratios)}]  (goal <= 4x)")


if __name__ == "__main__":
    main()
