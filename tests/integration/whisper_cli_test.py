#!/usr/bin/env python3
"""The bundled whisper-cli with the generated test models (tests/support/make_whisper_model.py).

What the app's transcription relies on: the speech model's two cues in SRT, VTT and TXT, one pair
per 30-second window, progress lines on stderr, a chosen or detected language, the empty model's
empty transcripts, and a model grown to a chosen size (and digest) that still loads.
    whisper_cli_test.py <whisper-cli>"""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, failures, summary  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_MODEL = os.path.join(HERE, "..", "support", "make_whisper_model.py")
WHISPER_CLI = os.path.abspath(sys.argv[1])
PROGRESS = "whisper_print_progress_callback: progress = "


def cues(*windows):
    """The speech model's cues, once per window starting at the given seconds."""
    out = []
    for start in windows:
        out += [(start, start + 1.0, "Hello world."), (start + 1.02, start + 2.0, "This is a test.")]
    return out


def srt(cue_list):
    def stamp(s):
        ms = round(s * 1000)
        return f"{ms // 3600000:02}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02},{ms % 1000:03}"
    return "".join(f"{i}\n{stamp(a)} --> {stamp(b)}\n {text}\n\n"
                   for i, (a, b, text) in enumerate(cue_list, 1))


def vtt(cue_list):
    def stamp(s):
        ms = round(s * 1000)
        return f"{ms // 3600000:02}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02}.{ms % 1000:03}"
    return "WEBVTT\n\n" + "".join(f"{stamp(a)} --> {stamp(b)}\n {text}\n\n"
                                  for a, b, text in cue_list)


def txt(cue_list):
    return "".join(f" {text}\n" for _, _, text in cue_list)


def make_model(kind, path, *flags):
    proc = subprocess.run([sys.executable, MAKE_MODEL, kind, path, *flags], capture_output=True,
                          text=True, check=True)
    return proc.stdout.strip()


def make_audio(path, seconds):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=300:duration={seconds}", "-ar", "16000", "-ac", "1", path],
                   check=True)


def transcribe(model, audio, out_base, *extra):
    proc = subprocess.run([WHISPER_CLI, "-m", model, "-f", audio, "-of", out_base,
                           "--output-srt", "--output-vtt", "--output-txt", "--print-progress",
                           *extra], capture_output=True, text=True, timeout=120)
    files = {}
    for ext in ("srt", "vtt", "txt"):
        try:
            with open(f"{out_base}.{ext}", encoding="utf-8") as f:
                files[ext] = f.read()
        except FileNotFoundError:
            files[ext] = None
    return proc, files


def main():
    check(os.access(WHISPER_CLI, os.X_OK), f"whisper-cli beside the executables: {WHISPER_CLI}")
    if failures:
        return summary()

    help_text = subprocess.run([WHISPER_CLI, "--help"], capture_output=True, text=True).stderr
    for flag in ("--output-srt", "--output-vtt", "--output-txt", "--print-progress", "-of",
                 "-l LANG"):
        check(flag in help_text, f"--help lists {flag}")

    with tempfile.TemporaryDirectory() as tmp:
        os.environ["HOME"] = tmp
        speech, empty, grown = (os.path.join(tmp, n) for n in ("speech.bin", "empty.bin",
                                                                "grown.bin"))
        make_model("--speech", speech)
        make_model("--empty", empty)
        grown_size = 5_000_000
        grown_digest = make_model("--speech", grown, "--grow-to", str(grown_size),
                                  "--print-sha256")
        with open(grown, "rb") as f:
            grown_bytes = f.read()
        check(len(grown_bytes) == grown_size, f"grown model is {len(grown_bytes)} bytes")
        check(grown_digest == hashlib.sha256(grown_bytes).hexdigest(),
              f"printed digest {grown_digest!r} is the file's")

        short, long = os.path.join(tmp, "short.wav"), os.path.join(tmp, "long.wav")
        make_audio(short, 3)
        make_audio(long, 65)

        # (name, model, audio, extra arguments, expected cues, expected progress percentages,
        #  expected auto-detected language or None)
        cases = [
            ("speech", speech, short, [], cues(0.0), [100], None),
            ("speech, German", speech, short, ["-l", "de"], cues(0.0), [100], None),
            ("speech, detected language", speech, short, ["-l", "auto"], cues(0.0), [100], "en"),
            ("speech, three windows", speech, long, [], cues(0.0, 30.0, 60.0), [46, 92, 100],
             None),
            ("grown speech model", grown, short, [], cues(0.0), [100], None),
        ]
        for i, (name, model, audio, extra, expected, progress, language) in enumerate(cases):
            proc, files = transcribe(model, audio, os.path.join(tmp, f"out{i}"), *extra)
            check(proc.returncode == 0, f"{name}: exit {proc.returncode}: {proc.stderr[-2000:]}")
            check(files["srt"] == srt(expected), f"{name}: SRT {files['srt']!r}")
            check(files["vtt"] == vtt(expected), f"{name}: VTT {files['vtt']!r}")
            check(files["txt"] == txt(expected), f"{name}: TXT {files['txt']!r}")
            seen = [int(line[len(PROGRESS):].strip().rstrip("%"))
                    for line in proc.stderr.splitlines() if line.startswith(PROGRESS)]
            check(seen == progress, f"{name}: progress lines {seen}")
            check(PROGRESS not in proc.stdout, f"{name}: progress only on stderr")
            if language:
                check(f"auto-detected language: {language} " in proc.stderr,
                      f"{name}: detected language")

        # The empty model: no speech found, empty transcripts, success.
        proc, files = transcribe(empty, short, os.path.join(tmp, "none"))
        check(proc.returncode == 0, f"empty model: exit {proc.returncode}: {proc.stderr[-2000:]}")
        check("assuming empty model for testing" in proc.stderr, "empty model loads as such")
        check(files == {"srt": "", "vtt": "WEBVTT\n\n", "txt": ""}, f"empty transcripts: {files}")

    return summary()


if __name__ == "__main__":
    sys.exit(main())
