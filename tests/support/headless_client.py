"""Drives reelhold-headless over its pipes: calls with answers, and the events it sends."""
import json
import os
import queue
import subprocess
import threading
import time


class HeadlessError(Exception):
    pass


class Headless:
    def __init__(self, exe, home, extra_args=(), env=None):
        environment = dict(os.environ if env is None else env, HOME=home)
        for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            environment.pop(v, None)
        self.proc = subprocess.Popen([exe, *extra_args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=environment, bufsize=1)
        self._next_id = 0
        self._lock = threading.Condition()
        self._answers = {}
        self.events = []
        self.log = []  # ("answer", call id, message) or ("event", None, message), as they came
        self.stderr_lines = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            message = json.loads(line)
            with self._lock:
                if "event" in message:
                    self.events.append(message)
                    self.log.append(("event", None, message))
                else:
                    self._answers[message["id"]] = message
                    self.log.append(("answer", message["id"], message))
                self._lock.notify_all()

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line.rstrip("\n"))

    def send(self, cmd, args=None):
        with self._lock:
            self._next_id += 1
            call_id = self._next_id
        self.proc.stdin.write(json.dumps({"id": call_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        return call_id

    def answer(self, call_id, timeout=120):
        deadline = time.monotonic() + timeout
        with self._lock:
            while call_id not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HeadlessError(f"no answer to call {call_id}")
                self._lock.wait(left)
            return self._answers.pop(call_id)

    def call(self, cmd, args=None, timeout=120):
        """Answers the value; raises HeadlessError with the error text on failure."""
        message = self.answer(self.send(cmd, args), timeout)
        if not message["ok"]:
            raise HeadlessError(message["error"])
        return message["value"]

    def call_error(self, cmd, args=None, timeout=120):
        """Answers the error text of a call that must fail."""
        message = self.answer(self.send(cmd, args), timeout)
        if message["ok"]:
            raise HeadlessError(f"{cmd} did not fail: {message['value']!r}")
        return message["error"]

    def wait_event(self, predicate, timeout=120):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for e in self.events:
                    if predicate(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HeadlessError("event not seen")
                self._lock.wait(left)

    def events_of(self, name, download_id=None):
        with self._lock:
            return [e for e in self.events if e["event"] == name and
                    (download_id is None or e["payload"].get("id") == download_id)]

    def close(self, timeout=60):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.close()
        except Exception:
            self.proc.kill()
