#!/usr/bin/env python3
"""A Whisper model download (download_whisper_model through reelhold-headless, hashed while it is
written) against `curl --cacert … -o file` followed by `sha256sum file` (two passes over the
file), from the same loopback HTTPS server, in alternating rounds of the same run. Prints the
medians and their ratio.

    /usr/bin/python3 bench/model_download.py build/<dir>/bin/reelhold-headless [bytes] [rounds]

The file is the base model's size by default (147,951,465 bytes) of random bytes; the runner's
table row for base is replaced with its size and digest, and its base address and CA with the
test server's."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support")
sys.path.insert(0, SUPPORT)
from medians import report_ratio  # noqa: E402
from headless_client import Headless  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 147951465
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
REVISION = "5359861c739e955e79d9a303bcbc70fb988958b1"
APP_ID = "com.tarnfield.reelhold"

SERVE = """
import sys
sys.path.insert(0, sys.argv[1])
from https_file_server import HttpsFileServer
with HttpsFileServer(sys.argv[2]) as server:
    server.files[sys.argv[3]] = sys.argv[4]
    print(server.base, server.ca_file, flush=True)
    sys.stdin.read()
"""


class ServerProcess:
    """The HTTPS server in a process of its own, so that it never waits for this one's lock."""

    def __init__(self, folder, path, file):
        self.proc = subprocess.Popen([sys.executable, "-c", SERVE, SUPPORT, folder, path, file],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.base, self.ca_file = self.proc.stdout.readline().split()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait()


def make_file(path, size):
    """Random bytes (so nothing compresses or repeats); answers their SHA-256."""
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        left = size
        while left:
            piece = os.urandom(min(left, 1 << 22))
            digest.update(piece)
            f.write(piece)
            left -= len(piece)
    return digest.hexdigest()


def through_runner(h, models):
    shutil.rmtree(models, ignore_errors=True)
    started = time.perf_counter()
    h.call("download_whisper_model", {"modelName": "base"}, timeout=600)
    return time.perf_counter() - started


def curl_then_sha256sum(url, ca_file, folder, digest):
    target = os.path.join(folder, "ggml-base.bin")
    if os.path.exists(target):
        os.remove(target)
    started = time.perf_counter()
    subprocess.run(["curl", "--silent", "--show-error", "--fail", "--cacert", ca_file,
                    "-o", target, url], check=True)
    summed = subprocess.run(["sha256sum", target], check=True, capture_output=True, text=True)
    elapsed = time.perf_counter() - started
    if summed.stdout.split()[0] != digest:
        raise RuntimeError("curl's file has another digest")
    return elapsed


def main():
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "model.bin")
        digest = make_file(source, SIZE)
        home = os.path.join(tmp, "home")
        curl_folder = os.path.join(tmp, "curl")
        os.makedirs(home)
        os.makedirs(curl_folder)
        models = os.path.join(home, ".local", "share", APP_ID, "models")
        path = f"/models/{REVISION}/ggml-base.bin"
        with ServerProcess(tmp, path, source) as server:
            url = server.base + path
            options = ["--ca-file", server.ca_file, "--model-base", server.base + "/models",
                       "--model", f"base={SIZE}:{digest}", "--model-stall-seconds", "60"]
            with Headless(HEADLESS, home, options) as h:
                # A first round of each warms the page cache and the server.
                through_runner(h, models)
                curl_then_sha256sum(url, server.ca_file, curl_folder, digest)
                runner_times, curl_times = [], []
                for i in range(ROUNDS):
                    # Alternate which goes first, so neither always follows the other's writes.
                    if i % 2 == 0:
                        runner_times.append(through_runner(h, models))
                        curl_times.append(curl_then_sha256sum(url, server.ca_file, curl_folder,
                                                              digest))
                    else:
                        curl_times.append(curl_then_sha256sum(url, server.ca_file, curl_folder,
                                                              digest))
                        runner_times.append(through_runner(h, models))
                with open(os.path.join(models, "ggml-base.bin.sha256")) as f:
                    if f.read() != digest:
                        raise RuntimeError("the runner's marker differs")
    print(f"file: {SIZE} bytes, rounds: {ROUNDS}")
    report_ratio("curl -o, then sha256sum", curl_times,
                 "download_whisper_model through reelhold-headless", runner_times, 1.0)


if __name__ == "__main__":
    main()
