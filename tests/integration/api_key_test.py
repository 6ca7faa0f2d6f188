#!/usr/bin/env python3
"""The API key in a real Secret Service, through reelhold-headless.

Each phase starts a session bus of its own and gnome-keyring-daemon on it, unlocked with a
password on its standard input; the keyrings live in the test's temporary HOME, so a later phase
finds what an earlier one stored. The bus activates nothing (no service folders): no password
prompter can start, so a request to unlock fails at once rather than waiting for a user. A small
HTTPS server on 127.0.0.1 with a test CA stands in for the Messages endpoint, to see which key the
own-key road sends.

Phases: an unlocked keyring (set, get, replace, clear, clear again); a keyring left locked by a
wrong password (every command fails, nothing is stored or deleted); the right password again (the
key from before the locked phase is still there); no Secret Service on the bus and no bus at all
(the keyring error, and not one file written)."""
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless  # noqa: E402
from private_bus import Folders, PrivateBus, base_env  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
answers_seen = []


NOTES_REPLY = {
    "id": "msg_1", "type": "message", "role": "assistant",
    "content": [{"type": "text", "text": "{\"tldr\": \"Loopback notes.\"}"}],
    "stop_reason": "end_turn",
}

PREFIX = "AI generation error: "


class MessagesServer:
    """Answers every POST with one Messages reply and records the x-api-key it was sent."""

    def __init__(self, folder):
        self.keys = []
        self.ca_file = os.path.join(folder, "ca.pem")
        key, cert = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
        ca_key, csr = os.path.join(folder, "ca.key"), os.path.join(folder, "server.csr")
        ext = os.path.join(folder, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True,
                                           timeout=60)
        run("req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca_file, "-days", "1",
            "-subj", "/CN=Reelhold Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
        run("x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", ca_key,
            "-CAcreateserial", "-out", cert, "-days", "1", "-extfile", ext)

        recorded = self.keys

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                recorded.append(self.headers.get("x-api-key"))
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                body = json.dumps(NOTES_REPLY).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}/v1/messages"

    def close(self):
        self.server.shutdown()


def headless(folders, env, server):
    return Headless(HEADLESS, folders.home,
                    ["--ca-file", server.ca_file, "--messages-endpoint", server.url], env=env)


def outcome(runner, cmd, args=None):
    """The value, or the error text, of one call."""
    message = runner.answer(runner.send(cmd, args))
    answers_seen.append(json.dumps(message))
    return message["value"] if message["ok"] else ("error", message["error"])


def own_key_notes(runner):
    return outcome(runner, "generate_summary", {"transcript": " Hello there. ", "useByok": True})


def snapshot(*roots):
    """Every path under the folders with its size and modification time."""
    seen = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                seen[path] = (st.st_size, st.st_mtime_ns, st.st_mode)
    return seen


def files_holding(text, *roots):
    needle = text.encode()
    holding = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            holding.append(path)
                except OSError:
                    pass
    return holding


def main():
    first, second, refused = "  sk-first key  ", "sk-second-key", "sk-set-while-locked"
    notes = {"tldr": "Loopback notes.", "keyPoints": [], "chapters": [], "actionItems": [],
             "tags": [], "contentSafe": True}
    with tempfile.TemporaryDirectory() as root:
        folders = Folders(root)
        server = MessagesServer(tempfile.mkdtemp(dir=root, prefix="pki-"))
        outputs = []

        # An unlocked keyring.
        with PrivateBus(folders, password="right-password") as bus, \
                headless(folders, bus.env(), server) as runner:
            check(outcome(runner, "get_api_key") is False, "nothing stored: get answers false")
            check(outcome(runner, "clear_api_key") is None, "nothing stored: clear answers null")
            check(own_key_notes(runner) == ("error", PREFIX + "No API key configured. Please set "
                                            "your Anthropic API key first."),
                  "nothing stored: the own-key road asks for a key")
            check(server.keys == [], "nothing sent without a key")
            check(outcome(runner, "set_api_key", {"key": first}) is None, "set answers null")
            check(outcome(runner, "get_api_key") is True, "stored: get answers true")
            check(own_key_notes(runner) == notes, "the own-key road makes notes with the key")
            # The server's parser drops the blanks before a header value (the C++ test of the
            # request's bytes sees them sent).
            check(server.keys == [first.lstrip()], f"the key is sent as stored: {server.keys}")
            check(outcome(runner, "set_api_key", {"key": second}) is None, "a second set")
            check(outcome(runner, "get_api_key") is True, "still stored")
            own_key_notes(runner)
            check(server.keys[-1] == second, "the second key replaced the first")
            check(outcome(runner, "clear_api_key") is None, "clear answers null")
            check(outcome(runner, "get_api_key") is False, "cleared: get answers false")
            check(outcome(runner, "clear_api_key") is None, "a second clear still answers null")
            check(outcome(runner, "set_api_key", {"key": first}) is None, "stored again")
            bad = [outcome(runner, "set_api_key", args) for args in ({}, {"key": 5})]
            check(all(b[0] == "error" and b[1].startswith("invalid argument `key`") for b in bad),
                  f"set_api_key wants a text key: {bad}")
        outputs.append(runner)

        # The same keyring, left locked by a wrong password: never taken for an empty one.
        with PrivateBus(folders, password="wrong-password") as bus, \
                headless(folders, bus.env(), server) as runner:
            sent_before = len(server.keys)
            locked = "the keyring is locked"
            check(outcome(runner, "get_api_key") == ("error", PREFIX + "Keyring error: " + locked),
                  "locked: get fails")
            check(outcome(runner, "clear_api_key") ==
                  ("error", PREFIX + "Failed to clear API key: " + locked), "locked: clear fails")
            check(outcome(runner, "set_api_key", {"key": refused}) ==
                  ("error", PREFIX + "Failed to store API key: " + locked), "locked: set fails")
            check(own_key_notes(runner) == ("error", PREFIX + "Keyring error: " + locked),
                  "locked: the own-key road fails before sending")
            check(len(server.keys) == sent_before, "nothing sent while locked")
        outputs.append(runner)

        # The right password again: the key from before is still there, unchanged.
        with PrivateBus(folders, password="right-password") as bus, \
                headless(folders, bus.env(), server) as runner:
            check(outcome(runner, "get_api_key") is True, "unlocked again: the key is there")
            own_key_notes(runner)
            check(server.keys[-1] == first.lstrip(),
                  "the key stored before the locked phase is sent")
        outputs.append(runner)

        # No Secret Service on the bus, then no bus at all: the keyring's own text, and nothing
        # written anywhere.
        with PrivateBus(folders) as bus:
            no_service = bus.env()
            no_bus = base_env(folders)
            for name, env in (("no Secret Service", no_service), ("no session bus", no_bus)):
                with headless(folders, env, server) as runner:
                    outcome(runner, "get_settings")  # the setup step has written its files
                    before = snapshot(folders.home, folders.runtime)
                    answers = [outcome(runner, "set_api_key", {"key": refused}),
                               outcome(runner, "get_api_key"), outcome(runner, "clear_api_key"),
                               own_key_notes(runner)]
                    after = snapshot(folders.home, folders.runtime)
                check(all(a[0] == "error" and a[1].startswith(PREFIX + "Keyring error: ")
                          and len(a[1]) > len(PREFIX + "Keyring error: ") for a in answers),
                      f"{name}: every call fails with the keyring error: {answers}")
                check(before == after, f"{name}: no file written or changed: "
                      f"{sorted(set(after) ^ set(before))}")
                outputs.append(runner)

        for key in (first, second, refused):
            check(files_holding(key, folders.home, folders.runtime) == [],
                  f"no file holds the key {key!r} in plain text")
            check(all(key not in line for r in outputs
                      for line in r.stderr_lines + [json.dumps(e) for e in r.events]),
                  f"no output line holds {key!r}")
            check(all(key.strip() not in answer for answer in answers_seen),
                  f"no answer holds {key!r}")
        server.close()

    return summary()


if __name__ == "__main__":
    if not shutil.which("gnome-keyring-daemon") or not shutil.which("dbus-daemon"):
        print("gnome-keyring-daemon and dbus-daemon are needed (scripts/setup installs them)")
        sys.exit(1)
    sys.exit(main())
