#!/usr/bin/env python3
"""download_whisper_model through reelhold-headless and its test options (--ca-file,
--model-base, --model, --model-stall-seconds), against a loopback HTTPS server whose CA exists
only for this run: a download with its events and files, a stall, an empty body, a partial file
that cannot be created, the same download without the CA, a port that never completes the secure
handshake, and options that do not parse."""
import hashlib
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless  # noqa: E402
from https_file_server import HttpsFileServer  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
REVISION = "5359861c739e955e79d9a303bcbc70fb988958b1"
APP_ID = "com.tarnfield.reelhold"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def couldnt(name, reason):
    return f'Transcription error: Couldn\'t download the Whisper "{name}" model: {reason}'


def main():
    with tempfile.TemporaryDirectory() as tmp:
        body = os.urandom(2 * 1048576 + 777)
        digest = hashlib.sha256(body).hexdigest()
        with open(os.path.join(tmp, "model.bin"), "wb") as f:
            f.write(body)

        with HttpsFileServer(tmp) as server:
            server.files[f"/models/{REVISION}/ggml-base.bin"] = os.path.join(tmp, "model.bin")
            server.stalls[f"/models/{REVISION}/ggml-tiny.bin"] = (len(body), 65536)
            with open(os.path.join(tmp, "empty.bin"), "wb"):
                pass
            server.files[f"/models/{REVISION}/ggml-small.bin"] = os.path.join(tmp, "empty.bin")
            server.files[f"/models/{REVISION}/ggml-large-v3-turbo.bin"] = \
                os.path.join(tmp, "model.bin")
            rows = ["--model", f"base={len(body)}:{digest}", "--model", f"tiny={len(body)}:{digest}",
                    "--model", f"small={len(body)}:{digest}",
                    "--model", f"large={len(body)}:{digest}"]
            source = ["--model-base", server.url("/models"), *rows, "--model-stall-seconds", "1"]

            home = os.path.join(tmp, "home")
            os.makedirs(home)
            with Headless(HEADLESS, home, ["--ca-file", server.ca_file, *source]) as h:
                check(h.call("download_whisper_model", {"modelName": "base"}) is None,
                      "the download answers null")
                progress = [e["payload"] for e in h.events_of("model-download-progress")]
                check(progress[:1] == [{"id": None, "model": "base", "downloaded": 0,
                                        "total": len(body)}], f"first report: {progress[:1]}")
                check(progress[-1:] == [{"id": None, "model": "base", "downloaded": len(body),
                                         "total": len(body)}], f"last report: {progress[-1:]}")
                check([e["payload"] for e in h.events_of("whisper-model-downloaded")]
                      == [{"model": "base"}], "whisper-model-downloaded once")
                models = os.path.join(home, ".local", "share", APP_ID, "models")
                check(read(os.path.join(models, "ggml-base.bin")) == body, "the stored model")
                check(read(os.path.join(models, "ggml-base.bin.sha256")) == digest.encode(),
                      "the marker")
                check(server.requests == [f"/models/{REVISION}/ggml-base.bin"],
                      f"fetched from the given base and the revision: {server.requests}")

                error = h.call_error("download_whisper_model", {"modelName": "tiny"})
                check(error == couldnt("tiny", "no data received for 1 seconds"),
                      f"stall: {error}")
                check(sorted(os.listdir(models)) == ["ggml-base.bin", "ggml-base.bin.sha256"],
                      f"nothing left of the stalled download: {os.listdir(models)}")

                # A successful answer's head is reported at once, even when no byte follows.
                seen = len(h.events_of("model-download-progress"))
                error = h.call_error("download_whisper_model", {"modelName": "small"})
                check(error == couldnt("small", "the download was incomplete"),
                      f"empty body: {error}")
                progress = [e["payload"] for e in h.events_of("model-download-progress")][seen:]
                check(progress == [{"id": None, "model": "small", "downloaded": 0,
                                    "total": len(body)}], f"empty body: {progress}")

                # The partial file's place holds a folder: the operating system's text alone.
                os.mkdir(os.path.join(models, "ggml-large.bin.part"))
                error = h.call_error("download_whisper_model", {"modelName": "large"})
                check(error == couldnt("large", "Is a directory"), f"no partial file: {error}")
                check(not os.path.exists(os.path.join(models, "ggml-large.bin")),
                      "no model without its partial file")

            # The same download without --ca-file: the test server's certificate is not trusted.
            other_home = os.path.join(tmp, "other-home")
            os.makedirs(other_home)
            with Headless(HEADLESS, other_home, source) as h:
                error = h.call_error("download_whisper_model", {"modelName": "base"})
                check(error == couldnt("base", "the server's certificate could not be verified"),
                      f"without the CA: {error}")

        # A port that takes the connection and never completes the secure handshake: the
        # connect limit (20 s) with the client's own text, not the stall text.
        mute = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        mute.bind(("127.0.0.1", 0))
        mute.listen(8)
        mute_base = f"https://127.0.0.1:{mute.getsockname()[1]}/models"
        mute_home = os.path.join(tmp, "mute-home")
        os.makedirs(mute_home)
        with Headless(HEADLESS, mute_home, ["--model-base", mute_base]) as h:
            error = h.call_error("download_whisper_model", {"modelName": "base"})
            check(error == couldnt("base", "the server could not be reached in time"),
                  f"no handshake: {error}")
        mute.close()

        # Options that do not parse stop the runner before it starts.
        for bad in (["--model", "base=12"], ["--model", f"Base=1:{digest}"],
                    ["--model", f"base=1:{digest.upper()}"], ["--model", f"base=x:{digest}"],
                    ["--model", f"base=-1:{digest}"], ["--model-stall-seconds", "0"],
                    ["--model-stall-seconds", "1.5"], ["--ca-file"]):
            proc = subprocess.run([HEADLESS, *bad], input="", capture_output=True, text=True,
                                  timeout=60)
            check(proc.returncode == 2 and proc.stderr.startswith("usage: reelhold-headless"),
                  f"{bad}: exit {proc.returncode}, {proc.stderr!r}")

    sys.exit(summary())


if __name__ == "__main__":
    main()
