#!/usr/bin/env python3
"""Downloads end to end: reelhold-headless driven as the page drives it, the real yt-dlp and
ffmpeg beside it, media made by ffmpeg and served from 127.0.0.1.

usage: downloads_test.py HEADLESS GROUP...   (groups: files dash failures control limit tall hardening)

Every session has its own HOME, its own server and its own copy of the runner's output, so the
groups can run side by side. Waits have generous limits that only guard against a hang."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
import media_server  # noqa: E402
from headless_client import Headless, HeadlessError  # noqa: E402
from processes import group_alive, processes, wait_for  # noqa: E402
from runner_copy import runner_copy  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(os.path.dirname(HEADLESS))
WAIT = 180  # seconds; a guard against a hang, never a measure

PROGRESS_KEYS = ["id", "percent", "speed", "eta", "downloaded", "total"]
COMPLETE_KEYS = ["duration", "filePath", "filesize", "format", "historyId", "id", "thumbnail",
                 "title", "uploader", "url"]


def shared_generated(name, make):
    """Media that `make` writes into a folder, made once per build folder as test-media/<name>;
    a concurrent maker loses the rename."""
    folder = os.path.join(BUILD, "test-media", name)
    if os.path.exists(os.path.join(folder, ".done")):
        return folder
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    scratch = tempfile.mkdtemp(dir=os.path.dirname(folder))
    make(scratch)
    try:
        os.rename(scratch, folder)
    except OSError:
        shutil.rmtree(scratch, ignore_errors=True)
    return folder


def shared_media():
    """The generated media of media_server."""
    return shared_generated("downloads", media_server.make_media)


class Runner(Headless):
    """The headless client, also keeping where in the log each call was sent."""

    def __init__(self, exe, home):
        self.sent = {}  # call id -> (command, position in log when it was sent)
        super().__init__(exe, home)

    def send(self, cmd, args=None):
        with self._lock:
            position = len(self.log)
        call_id = super().send(cmd, args)
        with self._lock:
            self.sent[call_id] = (cmd, (args or {}).get("id"), position)
        return call_id

    def position(self, predicate):
        with self._lock:
            for i, (_, _, message) in enumerate(self.log):
                if predicate(message):
                    return i
        return None


def events_never_overtake_answers(runner):
    """No event of a run arrives before the answer of the call that started the run."""
    with runner._lock:
        log = list(runner.log)
        sent = dict(runner.sent)
    answered = {call_id: i for i, (kind, call_id, _) in enumerate(log) if kind == "answer"}
    for call_id, (cmd, target, sent_at) in sent.items():
        if cmd not in ("start_download", "resume_download", "retry_download"):
            continue
        if call_id not in answered or not log[answered[call_id]][2]["ok"]:
            continue
        if cmd == "start_download":
            target = log[answered[call_id]][2]["value"]
        early = [m for i, (kind, _, m) in enumerate(log)
                 if kind == "event" and sent_at <= i < answered[call_id]
                 and m["payload"].get("id") == target]
        check(not early, f"{cmd} {target}: events before the answer: {early}")


class Session:
    """A temporary HOME with a Downloads folder, a server on a folder of links to the media
    (plus files a test adds), and the runner."""

    def __init__(self, throttle=256 * 1024):
        self.throttle = throttle

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        self.downloads = os.path.join(self.home, "Downloads")
        os.makedirs(self.downloads)
        self.root = os.path.join(self.tmp.name, "www")
        os.makedirs(self.root)
        media = shared_media()
        for name in os.listdir(media):
            os.symlink(os.path.join(media, name), os.path.join(self.root, name))
        self.server = media_server.Server(self.root, self.throttle).__enter__()
        self.runner = Runner(HEADLESS, self.home)
        return self

    def __exit__(self, *exc):
        events_never_overtake_answers(self.runner)
        try:
            self.runner.close()
        except Exception:
            self.runner.proc.kill()
        self.server.__exit__(*exc)
        self.tmp.cleanup()

    def url(self, path):
        return self.server.url(path)

    def start(self, path_or_url, fmt, **extra):
        url = path_or_url if "://" in path_or_url else self.url(path_or_url)
        return self.runner.call("start_download", dict({"url": url, "format": fmt}, **extra))

    def outcome(self, download_id):
        return self.runner.wait_event(
            lambda e: e["event"] in ("download-complete", "download-error")
            and e["payload"]["id"] == download_id, WAIT)

    def entry(self, download_id):
        return next(i for i in self.runner.call("get_queue") if i["id"] == download_id)

    def history(self):
        return self.runner.call("get_history")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json",
                          path], capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    video = [s for s in info["streams"] if s["codec_type"] == "video"]
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    return video, audio, info["format"]["format_name"]


def completed(session, download_id, what):
    """The finished download's payload, checked against the entry, the file and the history."""
    event = session.outcome(download_id)
    if not check(event["event"] == "download-complete", f"{what}: completes: {event}"):
        return None
    payload = event["payload"]
    check(list(payload) == COMPLETE_KEYS, f"{what}: complete payload keys {list(payload)}")
    path = payload["filePath"]
    check(os.path.isfile(path) and os.path.dirname(path) == os.path.realpath(session.downloads),
          f"{what}: a file in Downloads: {path}")
    check(payload["filesize"] == os.path.getsize(path),
          f"{what}: filesize {payload['filesize']} is the file's size")
    entry = session.entry(download_id)
    check(entry["status"] == "completed" and entry["output_path"] == path,
          f"{what}: entry {entry}")
    rows = [r for r in session.history() if r["id"] == payload["historyId"]]
    check(len(rows) == 1 and rows[0]["filePath"] == path
          and rows[0]["fileSize"] == payload["filesize"], f"{what}: history row {rows}")
    progress = session.runner.events_of("download-progress", download_id)
    check(progress and all(list(e["payload"]) == PROGRESS_KEYS for e in progress),
          f"{what}: progress events in key order")
    return payload


# --- groups -------------------------------------------------------------------------------

def group_files():
    with Session() as s:
        # A direct mp4 with everything the page sends.
        did = s.start("/video.mp4", "best", title="Clip", thumbnail=s.url("/thumb.jpg"),
                      duration=3, uploader="Tester")
        p = completed(s, did, "mp4")
        if p:
            check((p["title"], p["format"], p["uploader"], p["duration"], p["url"]) ==
                  ("Clip", "best", "Tester", 3.0, s.url("/video.mp4")), f"mp4 payload {p}")
            video, audio, _ = probe(p["filePath"])
            check(len(video) == 1 and len(audio) == 1, "mp4: video and audio")

        did = s.start("/video.mp4", "audio-mp3")
        p = completed(s, did, "audio-mp3")
        if p:
            video, audio, _ = probe(p["filePath"])
            check(p["filePath"].endswith(".mp3") and not video and audio
                  and audio[0]["codec_name"] == "mp3", f"audio-mp3: {p['filePath']}")

        did = s.start("/hls/index.m3u8", "720p")
        p = completed(s, did, "hls")
        if p:
            video, audio, _ = probe(p["filePath"])
            check(video and video[0]["height"] == 360 and audio, "hls: the 360-line rendition")
        check(len(s.history()) == 3, "files: one history row per download")


def group_dash():
    with Session() as s:
        manifest = "/dash/manifest.mpd"
        # Each under a name of its own: yt-dlp keeps a file that is already there.
        for fmt, height in (("360p", 360), ("720p", 720)):
            did = s.start(manifest, fmt, filenameTemplate=f"dash-{fmt}.%(ext)s")
            p = completed(s, did, f"dash {fmt}")
            if p:
                video, audio, _ = probe(p["filePath"])
                check(video and video[0]["height"] == height and audio,
                      f"dash {fmt}: height {video and video[0]['height']} with audio")
            merging = s.runner.events_of("download-status", did)
            check(merging == [{"event": "download-status",
                               "payload": {"id": did, "status": "merging"}}],
                  f"dash {fmt}: one merging status: {merging}")

        # Kept as it comes: H.264 in MKV, no recoding.
        did = s.start(manifest, "2160p-mkv")
        p = completed(s, did, "2160p-mkv")
        if p:
            video, audio, container = probe(p["filePath"])
            check(p["filePath"].endswith(".mkv") and "matroska" in container
                  and video[0]["codec_name"] == "h264" and video[0]["height"] == 720 and audio,
                  f"2160p-mkv: {p['filePath']} {container}")

        # One of the page's own formats from the lookup, merged with the best audio.
        metadata = s.runner.call("fetch_metadata", {"url": s.url(manifest)}, WAIT)
        ids = [f["formatId"] for f in metadata["formats"] if f["resolution"] == "960x540"]
        if check(len(ids) == 1, f"metadata lists the 540-line stream: {metadata['formats']}"):
            did = s.start(manifest, ids[0] + "+bestaudio", filenameTemplate="raw.%(ext)s")
            p = completed(s, did, "raw format")
            if p:
                video, audio, _ = probe(p["filePath"])
                check(video and video[0]["height"] == 540 and audio, "raw format: 540 lines")


def group_failures():
    with Session() as s:
        cases = [
            ("404", s.url("/missing.mp4"), lambda t: t.startswith("Internal error: ")
             and "HTTP Error 404" in t),
            ("closed port", media_server.closed_port_url(),
             lambda t: t.startswith("Network error: ") and "Connection refused" in t),
        ]
        for what, url, expected in cases:
            did = s.start(url, "720p")
            event = s.outcome(did)
            error = event["payload"].get("error", "")
            check(event["event"] == "download-error" and list(event["payload"]) == ["error", "id"]
                  and expected(error), f"{what}: {event}")
            entry = s.entry(did)
            check(entry["status"] == "failed" and entry["error"] == error, f"{what}: {entry}")

        check(s.runner.call_error("fetch_metadata", {"url": s.url("/page.html")}, WAIT) ==
              "This site is not supported by the download engine.", "html page: unsupported")

        # Retry of a failed download: the file is there the second time.
        did = s.start("/late.mp4", "720p")
        check(s.outcome(did)["event"] == "download-error", "late file: fails first")
        check(s.runner.call("resume_download", {"id": did}) is None,
              "resume of a failed entry answers null")
        check(s.entry(did)["status"] == "failed", "resume leaves a failed entry alone")
        os.symlink(os.path.join(shared_media(), "video.mp4"), os.path.join(s.root, "late.mp4"))
        check(s.runner.call("retry_download", {"id": did}) == did, "retry answers the id")
        check(s.entry(did)["status"] in ("queued", "downloading"), "retried entry runs again")
        s.runner.wait_event(lambda e: e["event"] == "download-complete"
                            and e["payload"]["id"] == did, WAIT)
        check(s.entry(did)["status"] == "completed", "retried download completes")
        check(s.runner.call_error("retry_download", {"id": did}) ==
              "Internal error: Can only retry failed downloads", "retry of a completed entry")
        for cmd in ("pause_download", "resume_download", "cancel_download", "retry_download"):
            check(s.runner.call_error(cmd, {"id": "nope"}) == "Download not found: nope",
                  f"{cmd} of an unknown id")

    # Copies of the runner with one program missing beside it.
    def runner_beside(tmp, programs):
        exe = runner_copy(HEADLESS, tmp, links=programs)
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "Downloads"))
        return Runner(exe, home)

    # Without ffmpeg every other check passes and nothing is queued.
    with tempfile.TemporaryDirectory() as tmp, runner_beside(tmp, ["yt-dlp"]) as h:
        check(h.call_error("start_download", {"url": "http://127.0.0.1:9/a.mp4"}) ==
              "Sidecar error: The bundled ffmpeg engine is missing. Please reinstall Reelhold.",
              "missing ffmpeg")
        check(h.call("get_queue") == [], "missing ffmpeg: nothing queued")

    # Without yt-dlp a run fails the moment it starts: still, the page hears of the entry
    # (the answer) before it hears of the failure.
    with tempfile.TemporaryDirectory() as tmp, runner_beside(tmp, ["ffmpeg"]) as h:
        ids = [h.call("start_download", {"url": "http://127.0.0.1:9/a.mp4", "format": "720p"})
               for _ in range(20)]
        for did in ids:
            event = h.wait_event(lambda e: e["payload"].get("id") == did, WAIT)
            check(event["event"] == "download-error"
                  and event["payload"]["error"]
                  == "Sidecar error: The bundled yt-dlp engine is missing. Please reinstall Reelhold.",
                  f"missing yt-dlp: {event}")
        events_never_overtake_answers(h)


def yt_dlp_group(runner_pid):
    """The process group of the runner's yt-dlp child (its own group), or None."""
    for _, _, parent, group, argv in processes():
        if parent == runner_pid and any("yt-dlp" in a for a in argv):
            return group
    return None


def wait_gone(pgid):
    deadline = time.monotonic() + WAIT
    while group_alive(pgid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not group_alive(pgid)


def first_progress(session, download_id):
    session.runner.wait_event(lambda e: e["event"] == "download-progress"
                              and e["payload"]["id"] == download_id
                              and (e["payload"]["downloaded"] or e["payload"]["percent"]), WAIT)


def group_control():
    with Session(throttle=256 * 1024) as s:
        # Pause while the transfer runs: the whole process group goes, the partial file stays.
        did = s.start("/slow/video.mp4", "720p")
        first_progress(s, did)
        pgid = yt_dlp_group(s.runner.proc.pid)
        check(pgid is not None, "pause: yt-dlp is running")
        check(s.runner.call("pause_download", {"id": did}) is None, "pause answers null")
        check(s.entry(did)["status"] == "paused", "paused entry")
        if pgid is not None:
            check(wait_gone(pgid), "pause: yt-dlp's process group is gone")
        parts = [n for n in os.listdir(s.downloads) if n.endswith(".part")]
        check(len(parts) == 1, f"pause: the partial file stays: {os.listdir(s.downloads)}")
        check(s.runner.call("pause_download", {"id": did}) is None, "second pause answers null")

        check(s.runner.call("resume_download", {"id": did}) is None, "resume answers null")
        p = completed(s, did, "resumed")
        check(not [n for n in os.listdir(s.downloads) if n.endswith(".part")],
              "resumed: no partial file left")
        check(len(s.history()) == 1, "resumed: one history row")
        check(not s.runner.events_of("download-error", did), "pause and resume report no error")
        if p:
            check(p["filesize"] == os.path.getsize(os.path.join(shared_media(), "video.mp4")),
                  "resumed: the whole file")

        # Cancel is silent: the process goes and no outcome is reported.
        did = s.start("/slow/second.mp4", "720p")
        first_progress(s, did)
        pgid = yt_dlp_group(s.runner.proc.pid)
        check(s.runner.call("cancel_download", {"id": did}) is None, "cancel answers null")
        if check(pgid is not None, "cancel: yt-dlp was running"):
            check(wait_gone(pgid), "cancel: yt-dlp's process group is gone")
        # Another download to its end, so the cancelled run has long had its say.
        other = s.start("/video.mp4", "720p")
        completed(s, other, "after cancel")
        check(not s.runner.events_of("download-error", did)
              and not s.runner.events_of("download-complete", did), "cancel is silent")
        check(s.entry(did)["status"] == "cancelled", "cancelled entry")
        check(s.runner.call("resume_download", {"id": did}) is None
              and s.entry(did)["status"] == "cancelled", "a cancelled entry is not resumed")
        check(s.runner.call("cancel_download", {"id": other}) is None
              and s.entry(other)["status"] == "cancelled", "cancel of a completed entry")
        check(len(s.history()) == 2, "cancel leaves the history alone")


def group_limit():
    with Session(throttle=1024 * 1024) as s:
        s.runner.call("set_concurrency", {"max": 1})
        first = s.start("/slow/video.mp4", "720p")
        second = s.start("/video.mp4", "720p")
        first_progress(s, first)
        check(s.entry(second)["status"] == "queued", "second waits for the slot")
        completed(s, first, "first of two")
        completed(s, second, "second of two")
        done_first = s.runner.position(lambda m: m.get("event") == "download-complete"
                                       and m["payload"]["id"] == first)
        started_second = s.runner.position(lambda m: m.get("event") == "download-progress"
                                           and m["payload"]["id"] == second)
        check(done_first is not None and started_second is not None
              and done_first < started_second, "second starts after the first released its slot")


def shared_tall_media():
    """The DASH source above 1080 lines."""
    return shared_generated("tall", media_server.make_tall_media)


def duration(path_or_url):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "json", path_or_url], capture_output=True, text=True, check=True).stdout
    return float(json.loads(out)["format"]["duration"])


def group_tall():
    with Session() as s:
        os.symlink(shared_tall_media(), os.path.join(s.root, "tall"))
        manifest = "/tall/manifest.mpd"
        source = duration(s.url(manifest))
        width, height = media_server.TALL_SIZE
        # Above 1080 lines the merged VP9 and Opus go into MP4 as they are: no encoder runs.
        did = s.start(manifest, "1440p")
        p = completed(s, did, "tall 1440p")
        if p:
            path = p["filePath"]
            video, audio, container = probe(path)
            check(path.endswith(".mp4") and "mp4" in container, f"tall: an MP4: {path} {container}")
            check(len(video) == 1 and video[0]["codec_name"] == "vp9"
                  and (video[0]["width"], video[0]["height"]) == (width, height),
                  f"tall: the source's VP9 video: {video}")
            check(len(audio) == 1 and audio[0]["codec_name"] == "opus",
                  f"tall: the source's Opus audio: {audio}")
            result = duration(path)
            check(abs(result - source) < 0.1, f"tall: duration {result} is the source's {source}")
            check(os.listdir(s.downloads) == [os.path.basename(path)],
                  f"tall: only the MP4 is left: {os.listdir(s.downloads)}")


class SilentServer:
    """A TCP server on 127.0.0.1 that takes connections and never answers."""

    def __enter__(self):
        import socket
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.held = []
        self.sock.settimeout(0.2)
        self.stop = False

        def hold():
            while not self.stop:
                try:
                    self.held.append(self.sock.accept()[0])
                except OSError:
                    pass

        import threading
        self.thread = threading.Thread(target=hold, daemon=True)
        self.thread.start()
        return self

    def url(self, path):
        return f"http://127.0.0.1:{self.sock.getsockname()[1]}{path}"

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()
        for c in self.held:
            c.close()
        self.sock.close()


def group_hardening():
    # An audio download keeps an earlier video of the same name, and removes only a source it
    # downloaded itself.
    with Session() as s:
        video = completed(s, s.start("/video.mp4", "720p"), "video first")
        audio = completed(s, s.start("/video.mp4", "audio-mp3"), "then its audio")
        if video and audio:
            check(os.path.isfile(video["filePath"]), "the earlier video is still there")
            rows = {r["filePath"] for r in s.history()}
            check(video["filePath"] in rows and audio["filePath"] in rows, f"both rows: {rows}")
        os.symlink(os.path.join(shared_media(), "video.mp4"), os.path.join(s.root, "fresh.mp4"))
        fresh = completed(s, s.start("/fresh.mp4", "audio-m4a"), "fresh audio")
        if fresh:
            left = sorted(n for n in os.listdir(s.downloads) if n.startswith("fresh."))
            check(left == [os.path.basename(fresh["filePath"])],
                  f"a source the run downloaded goes: {left}")

    # yt-dlp stopped from outside, with nothing on its error output: the text says so.
    with Session() as s, SilentServer() as silent:
        did = s.start(silent.url("/wait.mp4"), "720p")
        check(wait_for(lambda: yt_dlp_group(s.runner.proc.pid) is not None, WAIT),
              "killed from outside: yt-dlp runs")
        pgid = yt_dlp_group(s.runner.proc.pid)
        if pgid:
            os.killpg(pgid, 9)
            event = s.outcome(did)
            check(event["event"] == "download-error" and event["payload"]["error"]
                  == "Internal error: yt-dlp was stopped by signal 9", f"killed: {event}")

    # The core killed or stopped: its programs go with it.
    for signal_number in (9, 15):
        with Session() as s, SilentServer() as silent:
            s.start(silent.url("/wait.mp4"), "720p")
            check(wait_for(lambda: yt_dlp_group(s.runner.proc.pid) is not None, WAIT),
                  f"signal {signal_number}: yt-dlp runs")
            pgid = yt_dlp_group(s.runner.proc.pid)
            s.runner.proc.send_signal(signal_number)
            s.runner.proc.wait(WAIT)
            time.sleep(1)
            check(pgid is not None and not group_alive(pgid),
                  f"signal {signal_number}: no yt-dlp is left one second later")

    # A full disk: the failure says so, and the run's partial file does not stay behind.
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        root = os.path.join(tmp, "www")
        os.makedirs(root)
        media_server.make_big_file(os.path.join(root, "big.mp4"), 8)
        # A private mount of a 2 MiB file system on Downloads, seen only by this runner.
        wrapper = os.path.join(tmp, "small-disk")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"exec unshare -rm sh -c 'mount -t tmpfs -o size=2m tmpfs \"$0\" "
                    f"&& exec \"$@\"' '{downloads}' '{HEADLESS}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        with media_server.Server(root, 8 << 20) as server, Runner(wrapper, home) as runner:
            did = runner.call("start_download", {"url": server.url("/big.mp4"), "format": "720p"})
            event = runner.wait_event(lambda e: e["event"] in ("download-complete",
                                                               "download-error")
                                      and e["payload"]["id"] == did, WAIT)
            check(event["event"] == "download-error" and event["payload"]["error"]
                  == "Not enough disk space to complete this download.", f"full disk: {event}")
            left = runner.call("check_disk_space", {"path": downloads})
            check(left > 1 << 20, f"full disk: the partial file is gone ({left} bytes free)")


GROUPS = {"hardening": group_hardening, "files": group_files, "dash": group_dash, "failures": group_failures,
          "control": group_control, "limit": group_limit, "tall": group_tall}


def main():
    names = sys.argv[2:] or list(GROUPS)
    for name in names:
        try:
            GROUPS[name]()
        except HeadlessError as e:
            check(False, f"{name}: {e}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
