#!/usr/bin/env python3
"""Transfers that wait hold no thread, through reelhold-headless.

A loopback port takes every connection and never answers, so the secure handshake never ends:
sixteen AI-notes requests (service road), a transcription job's model download and three more
model downloads behind it all wait on it. While they wait, the commands that use the runtime's
pool for short blocking calls and its kill path answer: get_api_key (a real Secret Service on a
private bus), pause_download and resume_download of a yt-dlp download from a throttled loopback
media server, and cancel_transcription. The check is on order alone: each answers before any of
the hung transfers has ended. Then the port closes its connections and every waiting call answers.

usage: hung_transfers_test.py HEADLESS"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
import media_server  # noqa: E402
from headless_client import Headless  # noqa: E402
from private_bus import Folders, PrivateBus  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BUILD = os.path.dirname(os.path.dirname(HEADLESS))
WAIT = 120  # seconds; a guard against a hang, never a measure
NOTES_CALLS = 16
MODEL_CALLS = 3


class MutePort:
    """Accepts every connection on 127.0.0.1 and keeps it open without a byte, until closed."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(128)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


def shared_media():
    """The media of media_server, made once per build folder (as the downloads test does)."""
    folder = os.path.join(BUILD, "test-media", "downloads")
    if os.path.exists(os.path.join(folder, ".done")):
        return folder
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    scratch = tempfile.mkdtemp(dir=os.path.dirname(folder))
    media_server.make_media(scratch)
    try:
        os.rename(scratch, folder)
    except OSError:
        shutil.rmtree(scratch, ignore_errors=True)
    return folder


def answered_at(runner, call_id):
    with runner._lock:
        for i, (kind, cid, _) in enumerate(runner.log):
            if kind == "answer" and cid == call_id:
                return i
    return None


def main():
    with tempfile.TemporaryDirectory() as root:
        folders = Folders(root)
        downloads = os.path.join(folders.home, "Downloads")
        os.makedirs(downloads)
        clip = os.path.join(downloads, "clip.mp4")
        with open(clip, "wb") as f:
            f.write(b"\0" * 1024)
        www = os.path.join(root, "www")
        os.makedirs(www)
        media = shared_media()
        for name in os.listdir(media):
            os.symlink(os.path.join(media, name), os.path.join(www, name))

        mute = MutePort()
        server = media_server.Server(www, 128 * 1024).__enter__()
        try:
            with PrivateBus(folders, password="pw") as bus, \
                    Headless(HEADLESS, folders.home,
                             ["--notes-service-base", mute.url(""),
                              "--model-base", mute.url("/models")], env=bus.env()) as runner:
                runner.call("set_api_key", {"key": "sk-test"})

                # A download under way, to pause and resume later.
                did = runner.call("start_download", {"url": server.url("/slow/video.mp4"),
                                                     "format": "720p"})
                runner.wait_event(lambda e: e["event"] == "download-progress"
                                  and e["payload"]["id"] == did, WAIT)

                # The transfers that hang.
                hung = [runner.send("generate_summary", {"transcript": f"Words {i}.",
                                                         "useByok": False})
                        for i in range(NOTES_CALLS)]
                job = runner.call("start_transcription", {"filePath": clip, "model": "tiny"})
                hung += [runner.send("download_whisper_model", {"modelName": "base"})
                         for _ in range(MODEL_CALLS)]
                # Every notes request has reached the port (the model downloads wait in turn).
                deadline = time.monotonic() + WAIT
                while len(mute.connections) < NOTES_CALLS + 1 and time.monotonic() < deadline:
                    time.sleep(0.05)
                check(len(mute.connections) >= NOTES_CALLS + 1,
                      f"the transfers are waiting: {len(mute.connections)} connections")

                # Each command must answer while the transfers still wait; the guard on each wait
                # only keeps a failing run from hanging.
                quick = []
                for cmd, args in (("get_api_key", {}), ("pause_download", {"id": did}),
                                  ("resume_download", {"id": did}),
                                  ("cancel_transcription", {"id": job})):
                    call_id = runner.send(cmd, args)
                    try:
                        message = runner.answer(call_id, 60)
                    except Exception as error:
                        message = {"ok": False, "error": str(error)}
                    check(message["ok"], f"{cmd} answers: {message}")
                    quick.append((cmd, call_id))
                ended = runner.wait_event(lambda e: e["event"] == "transcription-error"
                                          and e["payload"]["id"] == job, 60)
                check(ended["payload"]["error"] == "Transcription cancelled",
                      f"the job's model download is cancelled: {ended}")

                first_hung = min((answered_at(runner, c) for c in hung
                                  if answered_at(runner, c) is not None), default=None)
                for cmd, call_id in quick:
                    at = answered_at(runner, call_id)
                    check(at is not None and (first_hung is None or at < first_hung),
                          f"{cmd} answered before the hung transfers ended")

                # The port lets go: every waiting call ends with its network failure.
                mute.close()
                for call_id in hung[:NOTES_CALLS]:
                    message = runner.answer(call_id, WAIT)
                    check(message == {"id": call_id, "ok": False,
                                      "error": "Network error: Couldn't reach the AI notes "
                                               "service. Check your internet connection."},
                          f"a notes call ends as unreachable: {message}")
                for call_id in hung[NOTES_CALLS:]:
                    message = runner.answer(call_id, WAIT)
                    check(not message["ok"] and message["error"].startswith(
                        'Transcription error: Couldn\'t download the Whisper "base" model: '),
                        f"a model download ends with its failure: {message}")
                runner.call("cancel_download", {"id": did})
        finally:
            mute.close()
            server.__exit__(None, None, None)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
