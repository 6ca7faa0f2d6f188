#!/usr/bin/env python3
"""What extract_clip adds to ffmpeg: a 60-second clip of a large local file cut through
reelhold-headless (the call to its answer) against the same ffmpeg command line run directly, in
alternating rounds of the same run. Prints the medians and their ratio.

    /usr/bin/python3 bench/clip_overhead.py build/<dir>/bin/reelhold-headless [rounds]

The source (10 minutes of 1080p H.264 at about 2.6 Mbit/s with AAC, a key frame every 2 s, about
200 MB) is made once with the bundled ffmpeg into build/<dir>/bench-media/ and kept there."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from medians import report_ratio  # noqa: E402
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
BIN = os.path.dirname(HEADLESS)
FFMPEG = os.path.join(BIN, "ffmpeg")
START, END = 240.0, 300.0


def source_file():
    """The generated source, made once per build folder; a concurrent maker loses the rename."""
    folder = os.path.join(os.path.dirname(BIN), "bench-media")
    path = os.path.join(folder, "clip-source.mp4")
    if os.path.exists(path):
        return path
    os.makedirs(folder, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=folder)
    part = os.path.join(scratch, "clip-source.mp4")
    print("making the 10-minute source once (kept in " + folder + ") ...", flush=True)
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=600",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=600",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-b:v", "2600k", "-maxrate", "2600k", "-bufsize", "5200k",
                    "-x264-params", "nal-hrd=cbr", "-g", "50", "-keyint_min", "50",
                    "-sc_threshold", "0", "-c:a", "aac", "-b:a", "128k", "-shortest", part],
                   check=True)
    try:
        os.rename(part, path)
    except OSError:
        pass
    shutil.rmtree(scratch, ignore_errors=True)
    return path


def ffmpeg_args(source, output):
    # The command line extract_clip gives ffmpeg for this span without outputPath.
    return ["-hide_banner", "-nostdin", "-protocol_whitelist", "file", "-ss", f"{START:.3f}",
            "-to", f"{END:.3f}", "-i", "file:" + source, "-c", "copy", "-n", "file:" + output]


def through_runner(h, source):
    started = time.perf_counter()
    clip = h.call("extract_clip", {"inputPath": source, "startTime": START, "endTime": END}, 600)
    elapsed = time.perf_counter() - started
    os.remove(clip["outputPath"])
    return elapsed


def direct(source, folder):
    output = os.path.join(folder, "direct.mp4")
    env = dict(os.environ, PYTHONIOENCODING="utf-8", PYTHONUTF8="1",
               SSL_CERT_FILE="/etc/ssl/cert.pem")
    started = time.perf_counter()
    # Error output read to the end, as the runner reads it.
    proc = subprocess.run([FFMPEG, *ffmpeg_args(source, output)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - started
    if proc.returncode != 0:
        raise RuntimeError("direct ffmpeg failed: " + proc.stderr.decode(errors="replace"))
    os.remove(output)
    return elapsed


def main():
    cached = source_file()
    # The HOME lies beside the cached source, so the source can be hard-linked into its approved
    # Downloads folder: both sides cut the same bytes, from the page cache.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(cached)) as tmp:
        home = os.path.join(tmp, "home")
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        source = os.path.join(os.path.realpath(downloads), "Source.mp4")
        os.link(cached, source)
        direct_folder = os.path.join(tmp, "direct")
        os.makedirs(direct_folder)
        size = os.path.getsize(source)
        with Headless(HEADLESS, home) as h:
            # A first round of each warms the page cache.
            through_runner(h, source)
            direct(source, direct_folder)
            runner_times, direct_times = [], []
            for _ in range(ROUNDS):
                runner_times.append(through_runner(h, source))
                direct_times.append(direct(source, direct_folder))
    print(f"source: {size / 1e6:.0f} MB, clip {START:.0f}-{END:.0f} s, rounds: {ROUNDS}")
    report_ratio("direct ffmpeg", direct_times, "through reelhold-headless", runner_times, 1.05)


if __name__ == "__main__":
    main()
