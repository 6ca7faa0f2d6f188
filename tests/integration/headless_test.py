#!/usr/bin/env python3
"""reelhold-headless end to end: starts it with a temporary HOME, sends calls, checks answers.

Also runs copies of it beside stand-in programs, to see the engine-version failure texts."""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
from runner_copy import runner_copy  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])


def session(exe, calls, home, extra_args=()):
    """Sends every call, closes stdin, returns (answers by id, events, exit code)."""
    env = dict(os.environ, HOME=home)
    for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(v, None)
    lines = "".join(json.dumps(c) + "\n" for c in calls)
    proc = subprocess.run([exe, *extra_args], input=lines, capture_output=True, text=True,
                          env=env, timeout=120)
    answers, events = {}, []
    for line in proc.stdout.splitlines():
        message = json.loads(line)
        if "event" in message:
            events.append(message)
        else:
            answers[message["id"]] = message
    return answers, events, proc.returncode, proc.stderr


def main():
    with tempfile.TemporaryDirectory() as home:
        answers, _, code, err = session(HEADLESS, [
            {"id": 1, "cmd": "get_engine_version", "args": {}},
            {"id": 2, "cmd": "no_such_command", "args": {}},
            {"id": 3, "cmd": "Get_engine_version"},
            {"id": 4, "cmd": "get_engine_version", "args": {}},
        ], home)
        check(code == 0, f"exit status {code}: {err}")
        check(len(answers) == 4, f"every call answered: {answers}")
        a1 = answers.get(1, {})
        check(a1.get("ok") is True and re.fullmatch(r"\d{4}\.\d{2}\.\d{2}(\.\d+)?", a1.get("value", "")),
              f"engine version: {a1}")
        check(answers.get(2) == {"id": 2, "ok": False, "error": "command no_such_command not found"},
              f"unknown command: {answers.get(2)}")
        check(answers.get(3, {}).get("ok") is False, "names are case-sensitive")
        check(answers.get(4, {}).get("value") == a1.get("value"), "second call, same answer")

        # Lines the runner cannot act on are answered as bad requests, and it goes on: text
        # that is not JSON, JSON that is not an object, and an object nested 100,000 levels
        # deep (refused before it is parsed, under the id it carried).
        deep = '{"id": 7, "cmd": "get_settings", "args": {"x": ' + "[" * 100000 + "]" * 100000 + "}}"
        env = dict(os.environ, HOME=home)
        for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env.pop(v, None)
        # A line that is JSON apart from a number too large to read keeps its id (wherever the
        # id stands) and names the number's field; the call is not run.
        overflow = ('{"id": 9, "cmd": "extract_clip", "args": {"startTime": 1e400, '
                    '"endTime": [0, -2e999]}}')
        id_last = '{"cmd": "get_settings", "args": {"a": {"b": [1, 1E+999]}}, "id": "z"}'
        # A key given twice in the settings is refused, not read as its last value.
        twice = ('{"id": 10, "cmd": "update_settings", "args": {"settings": '
                 '{"theme": "dark", "theme": "light"}}}')
        lines = ["not json", "[1,2,3]", "42", "null", '{"id": 6}', deep,
                 json.dumps({"id": 8, "cmd": "get_settings"}), overflow, id_last, twice]
        proc = subprocess.run([HEADLESS], input="\n".join(lines) + "\n", capture_output=True,
                              text=True, env=env, timeout=120)
        replies = [json.loads(line) for line in proc.stdout.splitlines()]
        check(proc.returncode == 0, f"bad lines: exit status {proc.returncode}: {proc.stderr}")
        refused = [r for r in replies if r.get("ok") is False and r.get("id") != 10]
        check([r["id"] for r in refused] == [None, None, None, None, 6, 7, 9, "z"]
              and all(r["error"].startswith("bad request: ") for r in refused),
              f"bad lines answered as bad requests: {refused}")
        check([r["error"] for r in refused[-2:]] ==
              ["bad request: the number in `args.startTime` is too large to be read",
               "bad request: the number in `args.a.b[1]` is too large to be read"],
              f"numbers too large: {refused[-2:]}")
        check([r for r in replies if r.get("id") == 10] ==
              [{"id": 10, "ok": False, "error": "invalid argument `settings` for command "
                "`update_settings`: duplicate key `theme`"}],
              f"a repeated settings key: {replies}")
        check(any(r.get("id") == 8 and r.get("ok") for r in replies),
              f"the runner goes on after them: {replies}")

        # Copies of the runner beside stand-in programs (and one in a folder named deps).
        with tempfile.TemporaryDirectory() as tmp:
            def layout(name, script, deps=False):
                top = os.path.join(tmp, name)
                exe = runner_copy(HEADLESS, os.path.join(top, "deps") if deps else top)
                if script is not None:
                    path = os.path.join(top, "yt-dlp")
                    with open(path, "w") as f:
                        f.write("#!/bin/sh\n" + script + "\n")
                    os.chmod(path, 0o755)
                return exe

            def version_answer(exe):
                answers, _, _, _ = session(exe, [{"id": 1, "cmd": "get_engine_version"}], home)
                return answers.get(1, {})

            a = version_answer(layout("fails", "echo 2026.01.01; exit 2"))
            check(a == {"id": 1, "ok": False, "error": "Sidecar error: Failed to get yt-dlp version"},
                  f"non-zero exit: {a}")
            a = version_answer(layout("killed", "echo 2026.01.01; kill -9 $$"))
            check(a.get("error") == "Sidecar error: Failed to get yt-dlp version", f"signal: {a}")
            a = version_answer(layout("blank", "printf '  \\n'"))
            check(a == {"id": 1, "ok": True, "value": ""}, f"blank output: {a}")
            a = version_answer(layout("env", 'echo " $PYTHONIOENCODING $PYTHONUTF8 $SSL_CERT_FILE "'))
            check(a.get("ok") and a["value"].startswith("utf-8 1 /"), f"environment: {a}")
            a = version_answer(layout("deps", "echo 1.2.3", deps=True))
            check(a == {"id": 1, "ok": True, "value": "1.2.3"}, f"deps folder: {a}")
            a = version_answer(layout("missing", None))
            check(a.get("ok") is False and a["error"].startswith("Sidecar error: ")
                  and "yt-dlp" in a["error"], f"missing program: {a}")

        # Closing stdin while a call runs: the answer still comes, then the runner exits.
        with tempfile.TemporaryDirectory() as tmp:
            exe = runner_copy(HEADLESS, os.path.join(tmp, "slow"),
                              {"yt-dlp": "#!/bin/sh\nsleep 1\necho 9.9\n"})
            answers, _, code, _ = session(exe, [{"id": "x", "cmd": "get_engine_version"}], home)
            check(answers.get("x") == {"id": "x", "ok": True, "value": "9.9"}, f"pending answered: {answers}")
            check(code == 0, "clean exit after the last answer")

    return summary()


if __name__ == "__main__":
    sys.exit(main())
