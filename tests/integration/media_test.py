#!/usr/bin/env python3
"""Clips and subtitle embedding through reelhold-headless, called as the page calls them.

usage: media_test.py HEADLESS

The real ffmpeg beside the runner cuts and muxes media that ffmpeg made in the test's own HOME.
A copy of the runner beside a stand-in ffmpeg then shows the exact command lines and environment
the commands give it, what a failed run answers and leaves behind, and a missing ffmpeg."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, summary  # noqa: E402

from headless_client import Headless  # noqa: E402
from runner_copy import runner_copy  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BIN = os.path.dirname(HEADLESS)
FFMPEG = os.path.join(BIN, "ffmpeg")
FFPROBE = os.path.join(BIN, "ffprobe")
WAIT = 180  # seconds; a guard against a hang, never a measure
CLIP_KEYS = ["outputPath", "startTime", "endTime", "duration"]


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   check=True)


def streams(path):
    out = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                          "format=duration:stream=codec_type,codec_name", "-of", "json",
                          "file:" + path], capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    return ([(s["codec_type"], s["codec_name"]) for s in info["streams"]],
            float(info["format"]["duration"]))


def make_media(downloads):
    """Talk.mp4: 20 s of H.264 and AAC, a key frame each second; Talk.srt; Talk.avi."""
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
           "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", os.path.join(downloads, "Talk.mp4"))
    with open(os.path.join(downloads, "Talk.srt"), "w") as f:
        f.write("1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n")
    with open(os.path.join(downloads, "Talk.avi"), "w") as f:
        f.write("avi")


def real_ffmpeg(tmp):
    home = os.path.join(tmp, "home")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    make_media(downloads)
    talk = os.path.join(downloads, "Talk.mp4")
    with Headless(HEADLESS, home) as client:
        # The AI-notes view sends the three times of a segment and nothing else.
        clip = client.answer(client.send("extract_clip", {"inputPath": talk, "startTime": 12.5,
                                                          "endTime": 15.25}), WAIT)
        value = clip.get("value") or {}
        expected = os.path.join(downloads, "Talk_clip_12-15.mp4")
        check(clip["ok"] and list(value) == CLIP_KEYS, f"clip answer keys: {clip}")
        check(value == {"outputPath": expected, "startTime": 12.5, "endTime": 15.25,
                        "duration": 2.75}, f"clip answer: {value}")
        if check(os.path.isfile(expected), "the clip exists"):
            kinds, duration = streams(expected)
            source_kinds, _ = streams(talk)
            check(kinds == source_kinds, f"streams copied: {kinds} vs {source_kinds}")
            check(abs(duration - 2.75) <= 1.0, f"clip length within a key frame: {duration}")

        # The same span twice at once, and once more: three files, none shared.
        ids = [client.send("extract_clip", {"inputPath": talk, "startTime": 1, "endTime": 3})
               for _ in range(2)]
        paths = sorted(client.answer(i, WAIT)["value"]["outputPath"] for i in ids)
        check(paths == [os.path.join(downloads, "Talk_clip_1-3 (2).mp4"),
                        os.path.join(downloads, "Talk_clip_1-3.mp4")], f"at once: {paths}")
        third = client.call("extract_clip", {"inputPath": talk, "startTime": 1, "endTime": 3},
                            WAIT)
        check(third["outputPath"] == os.path.join(downloads, "Talk_clip_1-3 (3).mp4"),
              f"a third: {third}")

        refusals = [
            ({"inputPath": talk, "startTime": 5, "endTime": 5},
             "Internal error: End time must be after start time"),
            ({"inputPath": talk, "startTime": -0.5, "endTime": 5},
             "Internal error: End time must be after start time"),
            ({"inputPath": "/etc/hostname", "startTime": 0, "endTime": 1},
             "IO error: That location is outside your download folders. Choose a folder with "
             "\"Save to\u2026\" in Reelhold first."),
            ({"inputPath": talk, "startTime": 0, "endTime": 1, "outputPath": ""},
             "IO error: Not a local file path"),
            ({"inputPath": talk, "startTime": 0, "endTime": 1,
              "outputPath": os.path.join(downloads, "x.gif")},
             "IO error: Unsupported output file type"),
            ({"inputPath": talk, "startTime": 0, "endTime": 1, "outputPath": talk,
              "overwrite": True}, "IO error: Can't replace that item"),
        ]
        for args, error in refusals:
            got = client.call_error("extract_clip", args, WAIT)
            check(got == error, f"extract_clip {args}: {got!r}")
        missing = client.call_error("extract_clip", {"inputPath": talk, "endTime": 1})
        check(missing.startswith("invalid argument `startTime` for command `extract_clip`"),
              f"a missing time: {missing!r}")
        # A finite time far beyond what ffmpeg takes: ffmpeg's refusal, and the runner lives on.
        huge = client.call_error("extract_clip", {"inputPath": talk, "startTime": 0,
                                                  "endTime": 1e300}, WAIT)
        check(huge.startswith("Internal error: Failed to extract clip: ")
              and "Invalid duration" in huge, f"1e300: {huge[:200]!r}")

        subtitled = client.call("embed_subtitles", {
            "videoPath": talk, "subtitlePath": os.path.join(downloads, "Talk.srt")}, WAIT)
        check(subtitled == os.path.join(downloads, "Talk_subtitled.mp4"),
              f"embed answer: {subtitled!r}")
        if check(os.path.isfile(subtitled or ""), "the subtitled file exists"):
            kinds, _ = streams(subtitled)
            check(kinds == [("video", "h264"), ("audio", "aac"), ("subtitle", "mov_text")],
                  f"subtitled streams: {kinds}")
        avi = client.call_error("embed_subtitles", {
            "videoPath": os.path.join(downloads, "Talk.avi"),
            "subtitlePath": os.path.join(downloads, "Talk.srt")})
        check(avi == "Transcription error: Subtitles can't be embedded in .avi files (use MP4, "
              "MOV, MKV or WebM)", f"avi: {avi!r}")


STAND_IN = r"""#!/bin/sh
# Records its arguments (one per line, then a marker) and part of its environment.
log="$(dirname "$0")/runs.log"
{ echo "--- run"; for a in "$@"; do printf '%s\n' "$a"; done
  echo "--- env $PYTHONIOENCODING $PYTHONUTF8 $SSL_CERT_FILE"; } >> "$log"
mode=$(cat "$(dirname "$0")/mode")
eval "out=\${$#}"
out=${out#file:}
case "$mode" in
  ok) printf 'made' > "$out"; exit 0 ;;
  fail) printf 'half' > "$out"; printf 'first line\nlast line\n' >&2; exit 1 ;;
  signal) kill -9 $$ ;;
esac
"""


def runs(folder):
    """The argument lists of the stand-in's runs so far, and its environment lines; clears the
    log."""
    log = os.path.join(folder, "runs.log")
    if not os.path.exists(log):
        return [], []
    with open(log) as f:
        lines = f.read().split("\n")
    os.remove(log)
    calls, envs = [], []
    for line in lines:
        if line == "--- run":
            calls.append([])
        elif line.startswith("--- env "):
            envs.append(line[len("--- env "):])
        elif calls and line:
            calls[-1].append(line)
    return calls, envs


def stand_in(tmp):
    folder = os.path.join(tmp, "stand-in")
    exe = runner_copy(HEADLESS, folder, {"ffmpeg": STAND_IN})
    script = os.path.join(folder, "ffmpeg")

    def mode(m):
        with open(os.path.join(folder, "mode"), "w") as f:
            f.write(m)

    home = os.path.join(tmp, "home2")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    # A name with spaces, a dash and a dollar: it must reach ffmpeg as one argument, as it is.
    video = os.path.join(downloads, "My -i $HOME talk.mp4")
    with open(video, "w") as f:
        f.write("not really a video")
    cues = os.path.join(downloads, "cues.srt")
    with open(cues, "w") as f:
        f.write("1\n00:00:00,000 --> 00:00:01,000\nx\n\n")

    with Headless(exe, home) as client:
        mode("ok")
        clip = client.call("extract_clip", {"inputPath": video, "startTime": 12.5,
                                            "endTime": 75.25})
        out = os.path.join(downloads, "My -i $HOME talk_clip_12-75.mp4")
        calls, envs = runs(folder)
        # ffmpeg reads the file the core opened and writes into a private folder beside the
        # final place, both handed over as descriptors.
        check(calls == [["-hide_banner", "-nostdin", "-protocol_whitelist", "file", "-ss",
                         "12.500", "-to", "75.250", "-i", "file:/proc/self/fd/3", "-map", "0:v?",
                         "-map", "0:a?", "-map", "0:s?", "-c", "copy", "-n",
                         "file:/proc/self/fd/4/" + os.path.basename(out)]],
              f"clip command line: {calls}")
        check(open(out).read() == "made", "the clip is in place")
        env = envs[0].split(" ") if len(envs) == 1 else []
        check(env[:2] == ["utf-8", "1"] and os.path.isfile(env[2]),
              f"environment of every external program: {envs}")
        check(clip["outputPath"] == out, f"clip answer: {clip}")

        named = os.path.join(downloads, "named.mkv")
        client.call("extract_clip", {"inputPath": video, "startTime": 0, "endTime": 1,
                                     "outputPath": named, "overwrite": True})
        calls, _ = runs(folder)
        check(calls and calls[0][4:8] == ["-ss", "0.000", "-to", "1.000"]
              and calls[0][18:] == ["-y", "file:/proc/self/fd/4/named.mkv"], f"named clip: {calls}")

        subtitled = client.call("embed_subtitles", {"videoPath": video, "subtitlePath": cues})
        out = os.path.join(downloads, "My -i $HOME talk_subtitled.mp4")
        calls, _ = runs(folder)
        check(calls == [["-hide_banner", "-nostdin", "-protocol_whitelist", "file", "-i",
                         "file:/proc/self/fd/3", "-protocol_whitelist", "file", "-i",
                         "file:/proc/self/fd/4", "-map", "0:v?", "-map", "0:a?", "-map", "1:s:0",
                         "-map", "0:s?", "-c", "copy", "-c:s:0", "mov_text", "-n",
                         "file:/proc/self/fd/5/" + os.path.basename(out)]],
              f"embed command line: {calls}")
        check(subtitled == out, f"embed answer: {subtitled!r}")

        # A failed run: ffmpeg's error output whole and untrimmed, and no half-written file.
        mode("fail")
        before = sorted(os.listdir(downloads))
        error = client.call_error("extract_clip", {"inputPath": video, "startTime": 2,
                                                   "endTime": 4})
        check(error == "Internal error: Failed to extract clip: first line\nlast line\n",
              f"failed clip: {error!r}")
        error = client.call_error("embed_subtitles", {"videoPath": video, "subtitlePath": cues})
        check(error == "Transcription error: Failed to embed subtitles: first line\nlast line\n",
              f"failed embedding: {error!r}")
        check(sorted(os.listdir(downloads)) == before,
              f"nothing left behind: {sorted(set(os.listdir(downloads)) - set(before))}")
        mode("signal")
        error = client.call_error("extract_clip", {"inputPath": video, "startTime": 2,
                                                   "endTime": 4})
        check(error == "Internal error: Failed to extract clip: ", f"killed ffmpeg: {error!r}")
        runs(folder)

    os.remove(script)
    with Headless(exe, home) as client:
        for cmd, args in [("extract_clip", {"inputPath": video, "startTime": 0, "endTime": 1}),
                          ("embed_subtitles", {"videoPath": video, "subtitlePath": cues})]:
            error = client.call_error(cmd, args)
            check(error.startswith("Sidecar error: ") and len(error) > len("Sidecar error: "),
                  f"{cmd} without ffmpeg: {error!r}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        real_ffmpeg(tmp)
        stand_in(tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
