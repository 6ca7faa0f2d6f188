#!/usr/bin/env python3
"""The self-update and the notices through reelhold-headless: from the build folder the updater is
not available and the notices are the compiled-in copy; from an installation made by
`cmake --install` (with the headless runner copied into it) a signed package of a second
installation is downloaded from a loopback HTTPS server, swapped in and started in place of the
running process, which then answers from the new folder and has removed the replaced one.
Under strace the swap is one exchange of the two folders; a process killed at each step of an
installation leaves a version that starts, and that start removes what the update left. The
desktop app started from an installation removes a replaced folder beside it too.

    update_test.py <reelhold-headless> <build folder> <source folder>"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless  # noqa: E402
from https_file_server import HttpsFileServer  # noqa: E402
from private_bus import Folders, PrivateBus  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
SOURCE = os.path.abspath(sys.argv[3])


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def install_prefix(prefix):
    """An installation with the headless runner beside the app; answers its lib/reelhold."""
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                   capture_output=True)
    folder = os.path.join(prefix, "lib", "reelhold")
    shutil.copy2(HEADLESS, folder)
    return folder


def from_build_folder(tmp):
    home = os.path.join(tmp, "home-build")
    os.makedirs(home)
    with Headless(HEADLESS, home) as app:
        expected = ("Internal error: Updater not available: the application does not run from an "
                    "installation folder (it runs from a build folder or a copy)")
        check(app.call_error("check_app_update") == expected, "check from the build folder")
        check(app.call_error("install_app_update") == expected, "install from the build folder")
        notices = app.call("get_third_party_notices")
        check(notices == read_text(os.path.join(SOURCE, "src/update/THIRD_PARTY_NOTICES.md")),
              "the compiled-in notices from the build folder")
        check(app.events_of("app-update-progress") == [], "no update events")


NEW_NOTICES = "notices of the new version\n"


class Release:
    """A signed package of a second installation (whose notices say NEW_NOTICES) for version
    9.0.0, and the key that signed it."""

    def __init__(self, tmp):
        newer = install_prefix(os.path.join(tmp, "newer"))
        with open(os.path.join(newer, "THIRD_PARTY_NOTICES.md"), "w", encoding="utf-8") as f:
            f.write(NEW_NOTICES)
        self.site = os.path.join(tmp, "site")
        os.makedirs(self.site)
        self.package = os.path.join(self.site, "package.tar.gz")
        subprocess.run(["tar", "-czf", self.package, "-C", newer, "."], check=True)
        shutil.rmtree(newer)
        keys = os.path.join(tmp, "keys")
        os.makedirs(keys)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "k.pub"),
                        "-s", os.path.join(keys, "k.sec")], check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "k.sec"), "-m", self.package,
                        "-t", "version:9.0.0 file:package.tar.gz"], check=True,
                       capture_output=True)
        with open(os.path.join(keys, "k.pub"), "rb") as f:
            self.pubkey = base64.b64encode(f.read()).decode()
        with open(self.package + ".minisig", "rb") as f:
            self.signature = base64.b64encode(f.read()).decode()

    def publish(self, server):
        manifest = os.path.join(self.site, "latest.json")
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump({"version": "9.0.0", "notes": None, "pub_date": None,
                       "platforms": {"linux-x86_64": {"url": server.url("/package.tar.gz"),
                                                      "signature": self.signature}}}, f)
        server.files["/latest.json"] = manifest
        server.files["/package.tar.gz"] = self.package

    def args(self, server):
        return ["--ca-file", server.ca_file, "--update-endpoint", server.url("/latest.json"),
                "--update-pubkey", self.pubkey]


def staging_left(installed):
    return [name for name in (".old", ".new", ".update") if os.path.exists(installed + name)]


def swap_and_restart(tmp, release, server):
    installed = install_prefix(os.path.join(tmp, "installed"))
    check(os.path.isfile(os.path.join(installed, "THIRD_PARTY_NOTICES.md")),
          "the notices are installed beside the executable")
    home = os.path.join(tmp, "home-installed")
    os.makedirs(home)
    exe = os.path.join(installed, "reelhold-headless")
    with Headless(exe, home, release.args(server)) as app:
        info = app.call("check_app_update")
        check(list(info.items()) == [("currentVersion", "0.2.0"), ("latestVersion", "9.0.0"),
                                     ("date", None), ("body", None)], f"update info {info}")
        check(app.call("get_third_party_notices") == read_text(
            os.path.join(installed, "THIRD_PARTY_NOTICES.md")), "the installed notices")

        running = os.stat(exe).st_ino
        app.send("install_app_update")
        app.wait_event(lambda e: e["payload"] == {"status": "installing"})
        # The process is replaced by the new executable, whose start removes the old folder.
        old = installed + ".old"
        pid = app.proc.pid
        while app.proc.poll() is None:
            try:
                swapped = os.stat(f"/proc/{pid}/exe").st_ino != running
            except FileNotFoundError:  # gone meanwhile; poll() says so next
                swapped = False
            if swapped and not os.path.exists(old):
                break
            time.sleep(0.05)
        check(app.proc.poll() is None, "the process runs on")
        check(os.readlink(f"/proc/{pid}/exe") == exe, "it runs the installed executable")
        answered = app.call("get_third_party_notices")
        check(answered == NEW_NOTICES,
              f"the restarted app answers from the new folder: {answered[:60]!r}")
        progress = [e["payload"] for e in app.events_of("app-update-progress")]
        check(progress[0] == {"status": "downloading", "version": "9.0.0"}, f"{progress[:2]}")
        check(progress[-2] == {"status": "downloading", "percent": 100, "version": "9.0.0"},
              f"{progress[-2:]}")
    check(read_text(os.path.join(installed, "THIRD_PARTY_NOTICES.md")) == NEW_NOTICES,
          "the new folder is in place")
    check(staging_left(installed) == [], "no staging folders left")


def exchange_under_strace(tmp, release, server, template):
    """Every rename of the process: the installation folder is named by exactly one, the
    exchange with the unpacked folder, so it is never missing."""
    prefix = os.path.join(tmp, "traced")
    subprocess.run(["cp", "-al", template, prefix], check=True)
    installed = os.path.join(prefix, "lib", "reelhold")
    home = os.path.join(tmp, "home-traced")
    os.makedirs(home)
    log = os.path.join(tmp, "renames.log")
    tracer = ["-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=rename,renameat,renameat2",
              os.path.join(installed, "reelhold-headless")]
    with Headless(shutil.which("strace"), home, tracer + release.args(server)) as app:
        app.send("install_app_update")
        app.wait_event(lambda e: e["payload"] == {"status": "installing"})
        # The restarted process removes the replaced folder as it starts; a call sent before
        # then could reach the process that is being replaced and never be answered.
        notices = os.path.join(installed, "THIRD_PARTY_NOTICES.md")
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and app.proc.poll() is None:
            if read_text(notices) == NEW_NOTICES and staging_left(installed) == []:
                break
            time.sleep(0.05)
        check(app.call("get_third_party_notices") == NEW_NOTICES,
              "the traced installation restarts into the new version")
    with open(log, encoding="utf-8") as f:
        renames = [line for line in f if "rename" in line]
    naming = [line for line in renames if f'"{installed}"' in line]
    check(len(naming) == 1, f"one rename names the installation folder: {naming}")
    check(all("renameat2(" in line and "RENAME_EXCHANGE" in line and f'"{installed}.new"' in line
              and line.rstrip().endswith("= 0") for line in naming),
          f"it is the exchange with the unpacked folder: {naming}")


# The steps --update-pause-at can stop at, what each leaves beside the installation, and whether
# the new version is in place once the process is killed there.
STEPS = [("check", None, False), ("download", ".update", False), ("unpack", ".new", False),
         ("exchange", ".new", False), ("exchanged", ".new", True)]


def stopped(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def killed_at_each_step(tmp, release, server, template):
    old_notices = read_text(os.path.join(template, "lib", "reelhold", "THIRD_PARTY_NOTICES.md"))
    for step, left, is_new in STEPS:
        prefix = os.path.join(tmp, f"killed-{step}")
        subprocess.run(["cp", "-al", template, prefix], check=True)
        installed = os.path.join(prefix, "lib", "reelhold")
        exe = os.path.join(installed, "reelhold-headless")
        home = os.path.join(tmp, f"home-{step}")
        scratch = os.path.join(tmp, f"tmp-{step}")
        os.makedirs(home)
        os.makedirs(scratch)
        env = dict(os.environ, TMPDIR=scratch)
        with Headless(exe, home, release.args(server) + ["--update-pause-at", step],
                      env=env) as app:
            app.send("install_app_update")
            deadline = time.monotonic() + 120
            while not stopped(app.proc.pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            check(stopped(app.proc.pid), f"{step}: the process stopped there")
            os.kill(app.proc.pid, signal.SIGKILL)
            app.proc.wait(60)
        manifests = [n for n in os.listdir(scratch) if n.startswith("reelhold-update-")]
        if left is None:
            check(manifests != [], f"{step}: the manifest's folder was left")
        else:
            check(os.path.isdir(installed + left), f"{step}: {left} was left")
        check(os.access(exe, os.X_OK), f"{step}: an executable is in place")

        with Headless(exe, home, release.args(server), env=env) as app:
            notices = app.call("get_third_party_notices")
            check(notices == (NEW_NOTICES if is_new else old_notices),
                  f"{step}: the {'new' if is_new else 'old'} version starts: {notices[:40]!r}")
            check(staging_left(installed) == [], f"{step}: the start removed {staging_left(installed)}")
            check([n for n in os.listdir(scratch) if n.startswith("reelhold-update-")] == [],
                  f"{step}: the start removed the manifest's folder")
        shutil.rmtree(prefix)


def desktop_app_cleans_up(tmp, template):
    """The desktop app, started from an installation, removes what updates left beside it."""
    prefix = os.path.join(tmp, "desktop")
    subprocess.run(["cp", "-al", template, prefix], check=True)
    installed = os.path.join(prefix, "lib", "reelhold")
    for name in (".old", ".new", ".update"):
        os.makedirs(os.path.join(installed + name, "inside"))
    folders = Folders(os.path.join(tmp, "desktop-session"))
    with PrivateBus(folders) as bus:
        env = dict(bus.env(), **{name: os.environ[name] for name in ("DISPLAY", "XAUTHORITY")
                                 if name in os.environ})
        app = subprocess.Popen([os.path.join(prefix, "bin", "reelhold")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 120
            while staging_left(installed) and app.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            check(app.poll() is None, "the desktop app runs")
            check(staging_left(installed) == [],
                  f"the desktop app removed {staging_left(installed)}")
        finally:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(60)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
    check(os.path.isfile(os.path.join(installed, "reelhold")), "the installation stays")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        from_build_folder(tmp)
        release = Release(tmp)
        template = os.path.join(tmp, "template")
        install_prefix(template)
        with HttpsFileServer(tmp) as server:
            release.publish(server)
            swap_and_restart(tmp, release, server)
            exchange_under_strace(tmp, release, server, template)
            killed_at_each_step(tmp, release, server, template)
        desktop_app_cleans_up(tmp, template)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
