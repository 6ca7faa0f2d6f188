#!/usr/bin/env python3
"""Transcription end to end: reelhold-headless driven as the page drives it, with the real ffmpeg
and the real whisper-cli beside it, on media that ffmpeg makes here and Whisper models that
make_whisper_model.py generates (installed with their markers, so nothing is downloaded).

usage: transcription_test.py HEADLESS GROUP...   (groups: pipeline failures cancel space full)

The speech model makes whisper-cli write "Hello world." and "This is a test." for every
30-second window of any audio; the empty model makes it write empty transcripts. Every session
has its own HOME, so the groups can run side by side. Waits have generous limits that only guard
against a hang."""
import fcntl
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless, HeadlessError  # noqa: E402
from processes import children, group_alive, wait_for  # noqa: E402
from runner_copy import runner_copy  # noqa: E402
from small_fs import fill_leaving, mount_small, unmount  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BIN = os.path.dirname(HEADLESS)
MAKE_MODEL = os.path.join(HERE, "..", "support", "make_whisper_model.py")
WAIT = 180  # seconds; a guard against a hang, never a measure
# whisper-cli through an hour of audio, possibly beside another run on a busy machine: the same
# kind of guard, wider.
LONG_RUN_WAIT = 600
APP_ID = "com.tarnfield.reelhold"

NO_SPEECH = "Whisper didn't produce a transcript (is there speech in this file?)"
CANCELLED = "Transcription cancelled"
SPEECH_TEXT = "Hello world. This is a test."
STATUS_KEYS = ["id", "filePath", "model", "language", "status", "progress", "modelDownloaded",
               "modelTotal", "error", "text", "segments", "srtPath", "vttPath", "txtPath",
               "createdAt"]


def ffmpeg(*args):
    subprocess.run([os.path.join(BIN, "ffmpeg"), "-hide_banner", "-loglevel", "error", "-y",
                    *args], check=True)


class Models:
    """The generated models, made once per run: `speech` and `empty`, each (path, size, sha256)."""

    def __init__(self, folder):
        self.files = {}
        for kind in ("speech", "empty"):
            path = os.path.join(folder, f"{kind}.bin")
            digest = subprocess.run([sys.executable, MAKE_MODEL, f"--{kind}", path,
                                     "--print-sha256"], check=True, capture_output=True,
                                    text=True).stdout.strip()
            self.files[kind] = (path, os.path.getsize(path), digest)


def make_talk(path, seconds=3):
    """A short video with a tone: something for ffmpeg to take the sound out of."""
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size=160x120:rate=10:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
           "-shortest", path)


def make_long(path, minutes):
    """Silence long enough for whisper-cli to run for several seconds (flac keeps it small)."""
    ffmpeg("-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", str(minutes * 60),
           "-c:a", "flac", path)


class Runner(Headless):
    """The headless client with the transcription commands."""

    def start(self, path, **args):
        """Starts a job; answers its id and the call's id."""
        call_id = self.send("start_transcription", {"filePath": path, **args})
        message = self.answer(call_id, WAIT)
        if not message["ok"]:
            raise HeadlessError(message["error"])
        return message["value"], call_id

    def job_events(self, job_id):
        with self._lock:
            return [e for e in self.events if e["payload"].get("id") == job_id]

    def end_of(self, job_id, wait=WAIT):
        return self.wait_event(lambda e: e["event"] in ("transcription-complete",
                                                        "transcription-error")
                               and e["payload"]["id"] == job_id, wait)

    def status(self, job_id):
        return self.call("get_transcription_status", {"id": job_id})

    def answered_before_events(self, call_id, job_id):
        """The answer of the call that started the job came before every event of the job."""
        with self._lock:
            log = list(self.log)
        answer_at = next(i for i, (kind, cid, _) in enumerate(log)
                         if kind == "answer" and cid == call_id)
        return all(i > answer_at for i, (kind, _, m) in enumerate(log)
                   if kind == "event" and m["payload"].get("id") == job_id)


class Session:
    """A temporary HOME with a Downloads folder, the models installed under the names given
    (name -> "speech" or "empty"), and the runner told their sizes and digests."""

    def __init__(self, models, installed, exe=HEADLESS):
        self.models = models
        self.installed = installed
        self.exe = exe

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        models_dir = os.path.join(self.home, ".local", "share", APP_ID, "models")
        os.makedirs(models_dir)
        args = []
        for name, kind in self.installed.items():
            path, size, digest = self.models.files[kind]
            shutil.copy(path, os.path.join(models_dir, f"ggml-{name}.bin"))
            with open(os.path.join(models_dir, f"ggml-{name}.bin.sha256"), "w") as f:
                f.write(digest)
            args += ["--model", f"{name}={size}:{digest}"]
        self.runner = Runner(self.exe, self.home, args)
        return self

    def __exit__(self, *exc):
        try:
            self.runner.close()
        except Exception:
            self.runner.proc.kill()
        self.tmp.cleanup()

    def media(self, name):
        return os.path.join(self.downloads, name)

    def wav_files(self):
        return glob.glob(os.path.join(self.home, ".cache", APP_ID, "transcribe", "*"))

    def transcripts(self, base):
        """Which of base.srt, base.vtt and base.txt exist in Downloads."""
        return [ext for ext in ("srt", "vtt", "txt")
                if os.path.lexists(os.path.join(self.downloads, f"{base}.{ext}"))]


# --- processes -------------------------------------------------------------------------------

def whisper_running(session, job_id):
    """Waits until whisper-cli reports progress for the job: it is running then."""
    session.runner.wait_event(lambda e: e["event"] == "transcription-progress"
                              and e["payload"]["id"] == job_id
                              and e["payload"]["status"] == "processing"
                              and e["payload"]["progress"] >= 5, WAIT)


def option(argv, name):
    return argv[argv.index(name) + 1] if name in argv else None


# --- groups ----------------------------------------------------------------------------------

def group_pipeline(models):
    with Session(models, {"base": "speech"}) as s:
        r = s.runner
        talk = s.media("talk.mp4")
        make_talk(talk)

        job_id, call_id = r.start(talk, model="base")
        end = r.end_of(job_id)
        check(end == {"event": "transcription-complete", "payload": {"id": job_id}},
              f"completed: {end}")
        check(r.answered_before_events(call_id, job_id), "no event before the answer")
        status = r.status(job_id)
        check(list(status) == STATUS_KEYS, f"status keys: {list(status)}")
        check(status["status"] == "completed" and status["progress"] == 100
              and status["error"] is None and status["language"] is None
              and status["model"] == "base" and status["filePath"] == os.path.realpath(talk)
              and status["modelDownloaded"] is None and status["modelTotal"] is None,
              f"completed record: {status}")
        check(status["text"] == SPEECH_TEXT, f"text: {status['text']!r}")
        check(status["segments"] == [{"start": 0.0, "end": 1.0, "text": "Hello world."},
                                     {"start": 1.02, "end": 2.0, "text": "This is a test."}],
              f"segments: {status['segments']}")
        expected = {ext: os.path.join(os.path.realpath(s.downloads), f"talk.{ext}")
                    for ext in ("srt", "vtt", "txt")}
        check([status["srtPath"], status["vttPath"], status["txtPath"]] == list(expected.values())
              and all(os.path.isfile(p) for p in expected.values()),
              f"the three files beside the media: {status}")
        check(s.wav_files() == [], f"temporary audio removed: {s.wav_files()}")

        # Its events: converting 0, processing 0, then each new whisper-cli percent once.
        progress = [(e["payload"]["status"], e["payload"]["progress"])
                    for e in r.job_events(job_id) if e["event"] == "transcription-progress"]
        check(progress[:2] == [("converting", 0), ("processing", 0)]
              and all(st == "processing" for st, _ in progress[1:])
              and [p for _, p in progress[1:]] == sorted(set(p for _, p in progress[1:]))
              and progress[-1] == ("processing", 100),
              f"progress events: {progress}")
        check(not r.events_of("model-download-progress"), "an installed model is not fetched")
        check(all(sorted(e["payload"]) == ["id", "progress", "status"]
                  for e in r.job_events(job_id) if e["event"] == "transcription-progress"),
              "progress payload keys")

        for ext in ("srt", "vtt", "txt"):
            check(r.call("export_transcript", {"id": job_id, "format": ext}) == expected[ext],
                  f"export {ext}")
        check(r.call_error("export_transcript", {"id": job_id, "format": "SRT"})
              == "Transcription error: Unsupported export format: SRT", "export SRT refused")

        # The same file again, in German: new names beside the first ones.
        second, _ = r.start(talk, model="base", language="de")
        end = r.end_of(second)
        status = r.status(second)
        check(end["event"] == "transcription-complete" and status["language"] == "de"
              and status["text"] == SPEECH_TEXT, f"language de: {end} {status}")
        check(status["srtPath"] == os.path.join(os.path.realpath(s.downloads), "talk (2).srt")
              and s.transcripts("talk (2)") == ["srt", "vtt", "txt"],
              f"second job's names: {status['srtPath']}")
        with open(expected["txt"]) as f:
            check(f.read().split() == SPEECH_TEXT.split(), "first job's text file untouched")

        # An .m4a without video, the model left to the settings (base).
        audio = s.media("voice.m4a")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-c:a", "aac", audio)
        third, _ = r.start(audio)
        r.end_of(third)
        status = r.status(third)
        check(status["status"] == "completed" and status["model"] == "base"
              and status["text"] == SPEECH_TEXT, f"m4a with the settings' model: {status}")


def group_failures(models):
    with Session(models, {"base": "speech", "tiny": "empty"}) as s:
        r = s.runner

        # No speech: empty transcripts are kept, the audio goes.
        quiet = s.media("quiet.mp4")
        make_talk(quiet)
        job_id, _ = r.start(quiet, model="tiny")
        end = r.end_of(job_id)
        check(end["payload"] == {"cancelled": False, "error": NO_SPEECH, "id": job_id},
              f"no speech: {end}")
        status = r.status(job_id)
        check(status["status"] == "failed" and status["error"] == NO_SPEECH
              and status["text"] is None and status["srtPath"] is None,
              f"no speech record: {status}")
        check(s.transcripts("quiet") == ["srt", "vtt", "txt"], "no speech: transcripts kept")
        check(s.wav_files() == [], "no speech: audio removed")

        # Not media at all, under a media name: ffmpeg's own words.
        broken = s.media("broken.mp4")
        with open(broken, "w") as f:
            f.write("this is not a video\n" * 100)
        job_id, _ = r.start(broken, model="base")
        end = r.end_of(job_id)
        error = end["payload"].get("error", "")
        detail = error[len("Couldn't read the audio: "):]
        check(end["event"] == "transcription-error"
              and error.startswith("Couldn't read the audio: ") and detail
              and not detail.startswith("exit code") and len(detail.split("\n")) <= 5
              and "broken.mp4" in detail, f"ffmpeg failure: {end}")
        check(r.status(job_id)["status"] == "failed", "ffmpeg failure: failed")
        check(s.transcripts("broken") == [] and s.wav_files() == [],
              "ffmpeg failure: nothing left behind")

        # A language whisper-cli does not know: it exits with 0 and writes nothing. The job
        # fails with whisper-cli's own "error:" line, not the usage text it prints after it.
        talk = s.media("talk.mp4")
        make_talk(talk)
        job_id, _ = r.start(talk, model="base", language="en-us")
        end = r.end_of(job_id)
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "a.wav")
            ffmpeg("-i", talk, "-vn", "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", wav)
            direct = subprocess.run([os.path.join(BIN, "whisper-cli"), "-m",
                                     models.files["speech"][0], "-f", wav, "-of",
                                     os.path.join(tmp, "out"), "--output-srt", "--output-vtt",
                                     "--output-txt", "--print-progress", "-l", "en-us"],
                                    capture_output=True, text=True)
            lines = [ln.strip() for ln in direct.stderr.replace("\r", "\n").split("\n")
                     if ln.strip()]
            wrote = os.listdir(tmp) != ["a.wav"]
        check(direct.returncode == 0 and not wrote, "whisper-cli itself: exit 0, no files")
        check([ln for ln in lines if ln.startswith("error:")]
              == ["error: unknown language 'en-us'"], f"whisper-cli's own words: {lines[:5]}")
        check(end["payload"] == {"cancelled": False, "error": "error: unknown language 'en-us'",
                                 "id": job_id}, f"exit 0 without files: {end}")
        check(s.transcripts("talk") == [] and s.wav_files() == [],
              "exit 0 without files: nothing left behind")

    # No whisper-cli beside the runner: the Sidecar case, after the audio was made and removed.
    with tempfile.TemporaryDirectory() as tmp:
        exe = runner_copy(HEADLESS, tmp, links=["ffmpeg"])
        with Session(models, {"base": "speech"}, exe) as s:
            talk = s.media("talk.mp4")
            make_talk(talk)
            job_id, _ = s.runner.start(talk)
            end = s.runner.end_of(job_id)
            check(end["payload"].get("error") ==
                  "Sidecar error: The bundled whisper-cli engine is missing. Please reinstall "
                  "Reelhold.", f"missing whisper-cli: {end}")
            progress = [e["payload"]["status"] for e in s.runner.job_events(job_id)
                        if e["event"] == "transcription-progress"]
            check(progress == ["converting", "processing"] and s.wav_files() == []
                  and s.transcripts("talk") == [], f"missing whisper-cli: {progress}")


def group_cancel(models):
    with Session(models, {"base": "speech"}) as s:
        r = s.runner
        pid = r.proc.pid
        long_audio = s.media("long.flac")
        make_long(long_audio, 60)

        # While whisper-cli runs: its process group goes, and so do this run's files.
        job_id, _ = r.start(long_audio)
        whisper_running(s, job_id)
        running = children(pid, "whisper-cli")
        check(len(running) == 1, f"one whisper-cli: {running}")
        check(r.call("cancel_transcription", {"id": job_id}) is None, "cancel answers null")
        end = r.end_of(job_id)
        check(end["payload"] == {"cancelled": True, "error": CANCELLED, "id": job_id},
              f"cancelled: {end}")
        status = r.status(job_id)
        check(status["status"] == "cancelled" and status["error"] == CANCELLED
              and status["progress"] >= 5, f"cancelled record: {status}")
        check(running and wait_for(lambda: not group_alive(running[0][1]), WAIT),
              "whisper-cli's group is gone")
        check(s.transcripts("long") == [] and s.wav_files() == [],
              "cancelled: no transcripts, no audio")

        # At once, while ffmpeg takes the sound out: never "Couldn't read the audio".
        job_id, _ = r.start(long_audio)
        r.wait_event(lambda e: e["event"] == "transcription-progress"
                     and e["payload"]["id"] == job_id, WAIT)
        r.call("cancel_transcription", {"id": job_id})
        end = r.end_of(job_id)
        check(end["payload"] == {"cancelled": True, "error": CANCELLED, "id": job_id},
              f"cancelled while converting: {end}")
        check(wait_for(lambda: not children(pid, "ffmpeg") and not children(pid, "whisper-cli"),
                       10),
              "cancelled while converting: no program left")
        check(s.transcripts("long") == [] and s.wav_files() == [],
              "cancelled while converting: nothing left behind")

        # Two jobs on one file: each writes into a private folder of its own while both run, so
        # cancelling one (twice) removes only its own files, and the other completes with its
        # transcripts in place under the first free base.
        first, _ = r.start(long_audio)
        second, _ = r.start(long_audio)
        whisper_running(s, first)
        whisper_running(s, second)
        bases = [option(argv, "-of") for _, _, argv in children(pid, "whisper-cli")]
        private = sorted(n for n in os.listdir(s.downloads)
                         if n.startswith(".long.transcript.unfinished-"))
        check(len(bases) == 2 and all(b.startswith("/proc/self/fd/") and b.endswith("/long")
                                      for b in bases) and len(private) == 2,
              f"two private folders: {bases} {private}")
        check(r.call("cancel_transcription", {"id": first}) is None
              and r.call("cancel_transcription", {"id": first}) is None, "cancel twice")
        end = r.end_of(first)
        check(end["payload"] == {"cancelled": True, "error": CANCELLED, "id": first},
              f"first cancelled: {end}")
        end = r.end_of(second, LONG_RUN_WAIT)
        status = r.status(second)
        check(end["event"] == "transcription-complete" and status["status"] == "completed",
              f"second completed: {end}")
        kept = os.path.splitext(os.path.basename(status["srtPath"] or ""))[0]
        check(kept == "long" and s.transcripts("long") == ["srt", "vtt", "txt"]
              and s.transcripts("long (2)") == [], f"only the second job's files: {kept}")
        check(not [n for n in os.listdir(s.downloads) if n.startswith(".")],
              f"no private folder left: {os.listdir(s.downloads)}")
        check(status["text"] == " ".join([SPEECH_TEXT] * 120),
              f"an hour gives 120 windows: {len(status['text'] or '')}")
        check(len([e for e in r.job_events(first) if e["event"] == "transcription-error"]) == 1,
              "one error event for the cancelled job")
        check(s.wav_files() == [], "two jobs: no audio left")


def group_space(models):
    # The audio a killed run left in the cache goes at the next start; a job's held file stays.
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        folder = os.path.join(home, ".cache", APP_ID, "transcribe")
        os.makedirs(folder)
        for name in ("dead-job.wav", "held-job.wav", "notes.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("RIFF")
        with open(os.path.join(folder, "held-job.wav")) as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            with Headless(HEADLESS, home) as client:
                client.call("get_settings")
                check(sorted(os.listdir(folder)) == ["held-job.wav", "notes.txt"],
                      f"leftover audio removed at start: {sorted(os.listdir(folder))}")

    # A media folder with no room left: the job says so and leaves no empty transcript.
    with Session(models, {"base": "speech"}) as s:
        talk = s.media("talk.mp4")
        made = os.path.join(s.tmp.name, "talk.mp4")
        make_talk(made)
        why_not = mount_small(s.downloads, "1m")
        if why_not:
            print(f"SKIPPED the full folder: cannot mount a small file system here ({why_not})")
            return
        try:
            shutil.copy(made, talk)
            fill_leaving(s.downloads, 0)
            before = sorted(os.listdir(s.downloads))
            job_id, _ = s.runner.start(talk)
            end = s.runner.end_of(job_id)
            error = end["payload"].get("error", "")
            check(end["event"] == "transcription-error"
                  and error == "Couldn't save the transcript: No space left on device",
                  f"a full folder: {end}")
            check(sorted(os.listdir(s.downloads)) == before,
                  f"a full folder: nothing left beside the media: {os.listdir(s.downloads)}")
            check(s.wav_files() == [], "a full folder: audio removed")
        finally:
            unmount(s.downloads)


def group_full(models):
    """A transcript of several pages into folders with a few pages left: whisper-cli writes no
    error and exits with 0 after a short write, yet a job never completes with a transcript
    shorter than the same run on free space, and one that fails leaves nothing beside the
    media."""
    with Session(models, {"base": "speech"}) as s:
        r = s.runner
        made = os.path.join(s.tmp.name, "half.flac")
        make_long(made, 30)
        # whisper-cli writes the .txt (1 page here), the .vtt, then the .srt (2 pages each), so
        # each of these counts stops it in another file, or not at all.
        pages = [1, 3, 4, 8]
        folders = {n: os.path.join(s.downloads, f"free-{n}") for n in pages}
        mounted = []
        try:
            for n, folder in folders.items():
                os.makedirs(folder)
                why_not = mount_small(folder, "1m")
                if why_not:
                    print(f"SKIPPED the nearly full folders: cannot mount a small file system "
                          f"here ({why_not})")
                    return
                mounted.append(folder)
                shutil.copy(made, os.path.join(folder, "half.flac"))
                fill_leaving(folder, n)
            shutil.copy(made, s.media("half.flac"))
            jobs = {"free space": r.start(s.media("half.flac"))[0]}
            for n, folder in folders.items():
                jobs[n] = r.start(os.path.join(folder, "half.flac"))[0]
            ends = {key: r.end_of(job_id, 3 * LONG_RUN_WAIT) for key, job_id in jobs.items()}

            whole = r.status(jobs["free space"])
            check(ends["free space"]["event"] == "transcription-complete"
                  and whole["text"] == " ".join([SPEECH_TEXT] * 60),
                  f"on free space: {ends['free space']}")
            sizes = {ext: os.path.getsize(whole[f"{ext}Path"]) for ext in ("srt", "vtt", "txt")}
            check(sum(sizes.values()) > 3 * 4096, f"a transcript of several pages: {sizes}")
            failed = []
            for n, folder in folders.items():
                end, status = ends[n], r.status(jobs[n])
                names = sorted(set(os.listdir(folder)) - {"filler"})
                if end["event"] == "transcription-complete":
                    got = {ext: os.path.getsize(status[f"{ext}Path"] or "")
                           for ext in ("srt", "vtt", "txt")}
                    check(got == sizes and status["text"] == whole["text"]
                          and status["segments"] == whole["segments"],
                          f"{n} pages free: completed with the whole transcript: {got}")
                else:
                    failed.append(n)
                    check(status["error"] == "Couldn't save the transcript: No space left on "
                          "device", f"{n} pages free: {end}")
                    check(names == ["half.flac"], f"{n} pages free: nothing left: {names}")
            check(1 in failed and 8 not in failed,
                  f"the fullest folder fails, the emptiest completes: {failed}")
            check(s.wav_files() == [], "nearly full folders: no audio left")
        finally:
            for folder in mounted:
                unmount(folder)


GROUPS = {"pipeline": group_pipeline, "failures": group_failures, "cancel": group_cancel,
          "space": group_space, "full": group_full}


def main():
    names = sys.argv[2:] or list(GROUPS)
    with tempfile.TemporaryDirectory() as tmp:
        models = Models(tmp)
        for name in names:
            try:
                GROUPS[name](models)
            except HeadlessError as e:
                check(False, f"{name}: {e}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
