#!/usr/bin/env python3
"""What a transcription job adds to its two programs: two minutes of audio transcribed through
reelhold-headless (start_transcription to "transcription-complete") against the same ffmpeg and
whisper-cli command lines run directly, one after the other, in alternating rounds of the same
run. Prints the medians and their ratio (the goal is at most 1.05).

    /usr/bin/python3 bench/transcription_overhead.py build/<dir>/bin/reelhold-headless [seconds] [rounds]

The model is the generated test model (tests/support/make_whisper_model.py --speech), installed
with its marker so the job downloads nothing; it writes two cues per 30-second window."""
import os
import subprocess
import sys
import tempfile
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
from medians import report_ratio  # noqa: E402
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BIN = os.path.dirname(HEADLESS)
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 120
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
APP_ID = "com.tarnfield.reelhold"
ENV = dict(os.environ, PYTHONIOENCODING="utf-8", PYTHONUTF8="1",
           SSL_CERT_FILE="/etc/ssl/cert.pem")


def install_model(home):
    models = os.path.join(home, ".local", "share", APP_ID, "models")
    os.makedirs(models)
    path = os.path.join(models, "ggml-base.bin")
    digest = subprocess.run([sys.executable, os.path.join(SUPPORT, "make_whisper_model.py"),
                             "--speech", path, "--print-sha256"], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(path + ".sha256", "w") as f:
        f.write(digest)
    return path, f"base={os.path.getsize(path)}:{digest}"


def remove_transcripts(folder):
    for name in os.listdir(folder):
        if name.endswith((".srt", ".vtt", ".txt")):
            os.remove(os.path.join(folder, name))


def through_engine(h, media):
    remove_transcripts(os.path.dirname(media))
    started = time.perf_counter()
    job = h.call("start_transcription", {"filePath": media, "model": "base"})
    event = h.wait_event(lambda e: e["event"] in ("transcription-complete", "transcription-error")
                         and e["payload"]["id"] == job, 600)
    elapsed = time.perf_counter() - started
    if event["event"] != "transcription-complete":
        raise RuntimeError(event)
    return elapsed


def run_like_the_engine(args):
    """Runs a program reading its error output line by line as it comes, output dropped."""
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=ENV)
    for _ in proc.stderr:
        pass
    if proc.wait() != 0:
        raise RuntimeError(f"{args[0]} failed")


def direct(media, model, work):
    remove_transcripts(work)
    wav = os.path.join(work, "audio.wav")
    started = time.perf_counter()
    run_like_the_engine([os.path.join(BIN, "ffmpeg"), "-hide_banner", "-loglevel", "error",
                         "-nostdin", "-protocol_whitelist", "file", "-i", "file:" + media, "-vn",
                         "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y", "file:" + wav])
    run_like_the_engine([os.path.join(BIN, "whisper-cli"), "-m", model, "-f", wav, "-of",
                         os.path.join(work, "talk"), "--output-srt", "--output-vtt",
                         "--output-txt", "--print-progress"])
    elapsed = time.perf_counter() - started
    os.remove(wav)
    return elapsed


def main():
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        downloads = os.path.join(home, "Downloads")
        work = os.path.join(tmp, "direct")
        os.makedirs(downloads)
        os.makedirs(work)
        model, row = install_model(home)
        media = os.path.realpath(os.path.join(downloads, "talk.m4a"))
        subprocess.run([os.path.join(BIN, "ffmpeg"), "-hide_banner", "-loglevel", "error", "-f",
                        "lavfi", "-i", f"sine=frequency=440:duration={SECONDS}", "-c:a", "aac",
                        media], check=True)
        with Headless(HEADLESS, home, ["--model", row]) as h:
            through_engine(h, media)  # warm caches on both sides
            direct(media, model, work)
            engine_times, direct_times = [], []
            for _ in range(ROUNDS):
                engine_times.append(through_engine(h, media))
                direct_times.append(direct(media, model, work))
        print(f"audio: {SECONDS} s, rounds: {ROUNDS}")
        report_ratio("direct ffmpeg and whisper-cli", direct_times,
                     "through reelhold-headless", engine_times, 1.05)


if __name__ == "__main__":
    main()
