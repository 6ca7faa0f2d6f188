#!/usr/bin/env python3
"""Clips and subtitle embedding under faults, through reelhold-headless with the real ffmpeg:
failed runs, names taken or swapped while ffmpeg runs, inputs that are no files, a folder with
a few pages left, and the runner killed with signal 9 in the middle of a run.

usage: media_faults_test.py HEADLESS

A wrapper beside a copy of the runner does what the test asks (take a name, swap in a link)
right before it hands over to the real ffmpeg, so the interference falls between the path check
and the end of the run."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless  # noqa: E402
from processes import children, group_alive, wait_for  # noqa: E402
from runner_copy import runner_copy  # noqa: E402
from small_fs import fill_leaving, mount_small, unmount  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BIN = os.path.dirname(HEADLESS)
FFMPEG = os.path.join(BIN, "ffmpeg")
FFPROBE = os.path.join(BIN, "ffprobe")
WAIT = 180  # seconds; a guard against a hang, never a measure

WRAPPER = r"""#!/bin/sh
here="$(dirname "$0")"
echo run >> "$here/runs.log"
[ -f "$here/hook" ] && . "$here/hook"
exec "$here/real-ffmpeg" "$@"
"""


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   check=True)


def probe(path):
    """(codec types, duration) as ffprobe reads the file, or None when it cannot."""
    done = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                           "format=duration:stream=codec_type", "-of", "json", "file:" + path],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return None
    info = json.loads(done.stdout)
    return ([s["codec_type"] for s in info["streams"]],
            float(info.get("format", {}).get("duration", 0)))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def leftovers(folder, before):
    """The names a run added to the folder."""
    return sorted(set(os.listdir(folder)) - set(before))


def unfinished(folder):
    """The private folders of runs in the folder."""
    return sorted(n for n in os.listdir(folder) if n.startswith(".") and ".unfinished-" in n)


def make_talk(path, seconds=6):
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=160x120:rate=10:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
           "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", path)


def faults(tmp):
    folder = os.path.join(tmp, "wrapped")
    exe = runner_copy(HEADLESS, folder, {"ffmpeg": WRAPPER})
    os.symlink(FFMPEG, os.path.join(folder, "real-ffmpeg"))
    hook = os.path.join(folder, "hook")
    runs_log = os.path.join(folder, "runs.log")

    def runs():
        count = len(read(runs_log).split(b"\n")) - 1 if os.path.exists(runs_log) else 0
        if os.path.exists(runs_log):
            os.remove(runs_log)
        return count

    home = os.path.join(tmp, "home")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    outside = os.path.join(tmp, "outside.mp4")  # beside HOME: no approved folder holds it
    talk = os.path.join(downloads, "Talk.mp4")
    make_talk(talk)
    cues = os.path.join(downloads, "Talk.srt")
    write(cues, b"1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n")

    def span(**extra):
        return {"inputPath": talk, "startTime": 1, "endTime": 3, **extra}

    def in_downloads(name):
        return os.path.join(downloads, name)

    # Each case: the clip's arguments, a file there before (bytes or None), what the wrapper
    # does right before ffmpeg starts, the answer's error (None: a clip), and what must stand
    # at the output name afterwards ("clip": a whole clip; bytes: exactly those; None: nothing).
    old = b"old bytes, kept byte for byte"
    cases = [
        ("a failed overwrite keeps the old file",
         span(outputPath=in_downloads("a3.mp3"), overwrite=True), old, "",
         "Internal error: Failed to extract clip: ", old),
        ("a failed overwrite of a WebM keeps the old file",
         span(outputPath=in_downloads("old.webm"), overwrite=True), old, "",
         "Internal error: Failed to extract clip: ", old),
        ("a failed run leaves no file", span(outputPath=in_downloads("fresh.webm")), None, "",
         "Internal error: Failed to extract clip: ", None),
        ("a named output taken during the run is left alone",
         span(outputPath=in_downloads("named.mp4")), None,
         f"printf other > '{in_downloads('named.mp4')}'",
         "IO error: named.mp4 already exists", b"other"),
        ("a generated name taken during the run is left alone", span(), None,
         f"printf other > '{in_downloads('Talk_clip_1-3.mp4')}'", None, b"other"),
        ("a link swapped in is replaced, its target untouched",
         span(outputPath=in_downloads("link.mp4"), overwrite=True), old,
         f"ln -sf '{outside}' '{in_downloads('link.mp4')}'", None, "clip"),
        ("a hard link swapped in is replaced, its target untouched",
         span(outputPath=in_downloads("hard.mp4"), overwrite=True), old,
         f"ln -f '{outside}' '{in_downloads('hard.mp4')}'", None, "clip"),
    ]
    with Headless(exe, home) as client:
        for name, args, before_bytes, action, error, after in cases:
            output = args.get("outputPath") or in_downloads("Talk_clip_1-3.mp4")
            write(outside, b"outside the download folders")
            if before_bytes is not None:
                write(output, before_bytes)
            write(hook, action.encode())
            before = os.listdir(downloads)
            got = client.send("extract_clip", args)
            answer = client.answer(got, WAIT)
            if error is None:
                check(answer["ok"], f"{name}: {answer}")
            else:
                check(not answer["ok"] and answer["error"].startswith(error),
                      f"{name}: {answer}")
            if after is None:
                check(not os.path.lexists(output), f"{name}: nothing under the name")
            elif after == "clip":
                check(not os.path.islink(output) and (probe(output) or [[]])[0]
                      == ["video", "audio"], f"{name}: a whole clip at {output}")
            else:
                check(os.path.isfile(output) and not os.path.islink(output)
                      and read(output) == after, f"{name}: {output} holds {after!r}")
            if answer["ok"] and args.get("outputPath") is None:
                moved = answer["value"]["outputPath"]
                check(moved == in_downloads("Talk_clip_1-3 (2).mp4") and probe(moved),
                      f"{name}: the clip took the next name: {moved}")
            check(read(outside) == b"outside the download folders",
                  f"{name}: the file outside is untouched")
            added = [n for n in leftovers(downloads, before)
                     if n not in (os.path.basename(output), "Talk_clip_1-3 (2).mp4")]
            check(added == [], f"{name}: nothing else left: {added}")
            check(runs() == 1, f"{name}: one ffmpeg run")
            for n in os.listdir(downloads):
                if n not in ("Talk.mp4", "Talk.srt"):
                    os.remove(in_downloads(n))
        os.remove(hook)

        # Inputs that are no regular file are refused before any program starts.
        fifo = in_downloads("pipe.mp4")
        os.mkfifo(fifo)
        for cmd, args in [("extract_clip", {"inputPath": fifo, "startTime": 0, "endTime": 1}),
                          ("embed_subtitles", {"videoPath": fifo, "subtitlePath": cues}),
                          ("embed_subtitles", {"videoPath": talk, "subtitlePath": fifo})]:
            got = client.call_error(cmd, args, 10)
            check(got == "IO error: Not a regular file", f"{cmd} of a FIFO: {got!r}")
        check(runs() == 0, "no ffmpeg started for a FIFO")
        os.remove(fifo)

        # ffmpeg's words name the user's files, not the descriptors it was handed.
        write(in_downloads("cues.srt"), b"not subtitles at all")
        got = client.call_error("extract_clip", {"inputPath": in_downloads("cues.srt"),
                                                 "startTime": 0, "endTime": 1}, WAIT)
        check(got.startswith("Internal error: Failed to extract clip: ")
              and in_downloads("cues.srt") in got and "/proc/self/fd" not in got,
              f"ffmpeg's text: {got!r}")
        runs()


def every_track(tmp):
    """A clip keeps every video, audio and subtitle track of an MKV and of an MP4."""
    home = os.path.join(tmp, "home-tracks")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    srt_a = os.path.join(tmp, "a.srt")
    srt_b = os.path.join(tmp, "b.srt")
    write(srt_a, b"1\n00:00:00,500 --> 00:00:04,000\nfirst\n\n")
    write(srt_b, b"1\n00:00:00,500 --> 00:00:04,000\nsecond\n\n")
    mkv = os.path.join(downloads, "Two.mkv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
           "-f", "lavfi", "-i", "sine=frequency=660:duration=6", "-i", srt_a, "-i", srt_b,
           "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
           "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-c:s", "srt", mkv)
    mp4 = os.path.join(downloads, "Sub.mp4")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-i", srt_a,
           "-map", "0", "-map", "1", "-map", "2",
           "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-c:s", "mov_text", mp4)
    with Headless(HEADLESS, home) as client:
        for source, kinds in [(mkv, ["video", "audio", "audio", "subtitle", "subtitle"]),
                              (mp4, ["video", "audio", "subtitle"])]:
            clip = client.call("extract_clip", {"inputPath": source, "startTime": 0,
                                                "endTime": 3}, WAIT)
            got = probe(clip["outputPath"])
            check(got and got[0] == kinds, f"every track of {source}: {got}")


def nearly_full(tmp):
    """Clips and subtitled copies into a folder with a few pages left. ffmpeg exits with 0 when
    only its trailer could not be written; each run still either gives a file ffprobe reads
    whole or fails with the system's text, leaving nothing and the file it was to replace."""
    home = os.path.join(tmp, "home-full")
    small = os.path.join(home, "Downloads", "small")
    os.makedirs(small)
    why_not = mount_small(small, "4m")
    if why_not:
        print(f"SKIPPED the nearly full folder: cannot mount a small file system here ({why_not})")
        return
    try:
        made = os.path.join(tmp, "full-talk.mp4")
        make_talk(made)
        talk = os.path.join(small, "Talk.mp4")
        write(talk, read(made))
        cues = os.path.join(small, "Talk.srt")
        write(cues, b"1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n")
        old = os.path.join(small, "old.mp4")
        ffmpeg("-ss", "0", "-to", "2", "-i", "file:" + talk, "-c", "copy", "file:" + old)
        old_bytes = read(old)
        talk_seconds = probe(talk)[1]
        # (name, command, arguments, the file it makes, its streams, its seconds)
        runs = [("a clip", "extract_clip", {"inputPath": talk, "startTime": 1, "endTime": 3},
                 os.path.join(small, "Talk_clip_1-3.mp4"), ["video", "audio"], 2),
                ("a subtitled copy", "embed_subtitles", {"videoPath": talk, "subtitlePath": cues},
                 os.path.join(small, "Talk_subtitled.mp4"), ["video", "audio", "subtitle"],
                 talk_seconds),
                ("a clip over a file", "extract_clip",
                 {"inputPath": talk, "startTime": 1, "endTime": 3, "outputPath": old,
                  "overwrite": True}, old, ["video", "audio"], 2)]
        outcomes = {}
        with Headless(HEADLESS, home) as client:
            for pages in (0, 1, 3, 9, 30, 300):
                for name, cmd, args, output, streams, seconds in runs:
                    what = f"{name} with {pages} pages free"
                    fill_leaving(small, pages)
                    before = os.listdir(small)
                    answer = client.answer(client.send(cmd, args), WAIT)
                    outcomes[(name, pages)] = answer["ok"]
                    if answer["ok"]:
                        got = probe(output)
                        check(got is not None and got[0] == streams
                              and abs(got[1] - seconds) <= 0.5, f"{what}: whole: {got}")
                    else:
                        check("No space left on device" in answer["error"],
                              f"{what}: {answer['error']!r}")
                        if output == old:
                            check(read(old) == old_bytes, f"{what}: the old file is kept")
                        else:
                            check(not os.path.lexists(output), f"{what}: nothing at {output}")
                    added = [n for n in leftovers(small, before) if n != os.path.basename(output)]
                    check(added == [], f"{what}: nothing else left: {added}")
                    if output == old:
                        write(old, old_bytes)
                    elif os.path.lexists(output):
                        os.remove(output)
        for name, *_ in runs:
            check(not outcomes[(name, 0)] and not outcomes[(name, 1)] and outcomes[(name, 300)],
                  f"{name}: fails in a full folder, is made with room: "
                  f"{[p for (n, p), ok in outcomes.items() if n == name and ok]}")
    finally:
        unmount(small)


def held_while_running(tmp):
    """A live run's private folder is never taken for a leftover: not by another runner's
    start, not by another clip in the same folder."""
    folder = os.path.join(tmp, "held")
    exe = runner_copy(HEADLESS, folder, {"ffmpeg": WRAPPER})
    os.symlink(FFMPEG, os.path.join(folder, "real-ffmpeg"))
    go = os.path.join(folder, "go")
    # The first ffmpeg waits until the test lets it go; the ones after it run at once.
    write(os.path.join(folder, "hook"),
          f"[ -f '{go}.first' ] || {{ : > '{go}.first'; "
          f"while [ ! -f '{go}' ]; do sleep 0.1; done; }}\n".encode())
    home = os.path.join(tmp, "home-held")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    talk = os.path.join(downloads, "Talk.mp4")
    make_talk(talk)
    with Headless(exe, home) as running:
        waiting = running.send("extract_clip", {"inputPath": talk, "startTime": 1, "endTime": 3})
        held = wait_for(lambda: unfinished(downloads), 30)
        check(bool(held), "the live run's private folder is there")
        with Headless(exe, home) as other:
            other.call("get_settings")
            check(unfinished(downloads) == held, f"kept at another start: {unfinished(downloads)}")
            clip = other.call("extract_clip", {"inputPath": talk, "startTime": 0, "endTime": 1},
                              WAIT)
            check(probe(clip["outputPath"]) and unfinished(downloads) == held,
                  f"kept by another clip in the folder: {unfinished(downloads)}")
        write(go, b"")
        answer = running.answer(waiting, WAIT)
        check(answer["ok"] and (probe(answer["value"]["outputPath"]) or [[]])[0]
              == ["video", "audio"], f"the live run's clip is whole: {answer}")
    check(unfinished(downloads) == [], f"nothing left: {unfinished(downloads)}")


def kill_during_run(tmp):
    """kill -9 of the runner while ffmpeg copies a large file: afterwards the final name holds
    nothing or a whole file, no ffmpeg lives on, and what is left is hidden and says what it
    is."""
    home = os.path.join(tmp, "home-kill")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    big = os.path.join(downloads, "Big.mkv")
    # Uncompressed video: a couple of hundred megabytes, made quickly, copied for a while.
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=640x360:rate=25:duration=24",
           "-c:v", "rawvideo", "-pix_fmt", "yuv420p", big)
    cues = os.path.join(downloads, "Big.srt")
    write(cues, b"1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n")
    source = probe(big)
    exe = runner_copy(HEADLESS, os.path.join(tmp, "kill-runner"), links=["ffmpeg"])
    runs = [("extract_clip", {"inputPath": big, "startTime": 0, "endTime": 20},
             "Big_clip_0-20.mkv", 20),
            ("embed_subtitles", {"videoPath": big, "subtitlePath": cues}, "Big_subtitled.mkv",
             source[1])]
    for cmd, args, final, seconds in runs:
        for delay in (0.0, 0.1, 0.3, 0.6, 1.0):
            before = os.listdir(downloads)
            client = Headless(exe, home)
            try:
                client.send(cmd, args)
                found = wait_for(lambda: children(client.proc.pid, "ffmpeg"), 30)
                time.sleep(delay)
                client.proc.send_signal(signal.SIGKILL)
                client.proc.wait(30)
            finally:
                if client.proc.poll() is None:
                    client.proc.kill()
            check(bool(found), f"{cmd} after {delay}s: ffmpeg was running")
            for _, group, _ in found or []:
                check(wait_for(lambda: not group_alive(group), 30),
                      f"{cmd} after {delay}s: ffmpeg ended with the runner")
            output = os.path.join(downloads, final)
            if os.path.lexists(output):
                got = probe(output)
                check(got is not None and abs(got[1] - seconds) <= 1.0,
                      f"{cmd} after {delay}s: a file under the final name is whole: {got}")
                os.remove(output)
            for name in leftovers(downloads, before):
                check(name.startswith(".") and ".unfinished-" in name,
                      f"{cmd} after {delay}s: left {name!r}")

    # What a killed run left goes at the next start, and at the next clip in the folder.
    client = Headless(exe, home)
    try:
        client.send("extract_clip", {"inputPath": big, "startTime": 0, "endTime": 20})
        found = wait_for(lambda: children(client.proc.pid, "ffmpeg"), 30)
        client.proc.send_signal(signal.SIGKILL)
        client.proc.wait(30)
    finally:
        if client.proc.poll() is None:
            client.proc.kill()
    for _, group, _ in found or []:
        wait_for(lambda: not group_alive(group), 30)
    check(unfinished(downloads), f"a killed run left its private folder: {os.listdir(downloads)}")
    with Headless(exe, home) as client:
        client.call("get_settings")
        check(unfinished(downloads) == [], f"removed at start: {unfinished(downloads)}")
        os.makedirs(os.path.join(downloads, ".Big_clip_0-1.mkv.unfinished-0123abcd"))
        clip = client.call("extract_clip", {"inputPath": big, "startTime": 0, "endTime": 1},
                           WAIT)
        check(probe(clip["outputPath"]) and unfinished(downloads) == [],
              f"removed by the next clip: {unfinished(downloads)}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        faults(tmp)
        every_track(tmp)
        nearly_full(tmp)
        held_while_running(tmp)
        kill_during_run(tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
