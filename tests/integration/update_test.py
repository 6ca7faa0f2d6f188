#!/usr/bin/env python3
"""The self-update and the notices through reelhold-headless: from the build folder the updater is
not available and the notices are the compiled-in copy; from an installation made by
`cmake --install` (with the headless runner copied into it) a signed package of a second
installation is downloaded from a loopback HTTPS server, swapped in and started in place of the
running process, which then answers from the new folder and has removed the replaced one.

    update_test.py <reelhold-headless> <build folder> <source folder>"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, summary  # noqa: E402
from headless_client import Headless  # noqa: E402
from https_file_server import HttpsFileServer  # noqa: E402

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


def swap_and_restart(tmp):
    installed = install_prefix(os.path.join(tmp, "installed"))
    check(os.path.isfile(os.path.join(installed, "THIRD_PARTY_NOTICES.md")),
          "the notices are installed beside the executable")
    newer = install_prefix(os.path.join(tmp, "newer"))
    with open(os.path.join(newer, "THIRD_PARTY_NOTICES.md"), "w", encoding="utf-8") as f:
        f.write("notices of the new version\n")

    site = os.path.join(tmp, "site")
    os.makedirs(site)
    package = os.path.join(site, "package.tar.gz")
    subprocess.run(["tar", "-czf", package, "-C", newer, "."], check=True)
    keys = os.path.join(tmp, "keys")
    os.makedirs(keys)
    subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "k.pub"),
                    "-s", os.path.join(keys, "k.sec")], check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "k.sec"), "-m", package,
                    "-t", "version:9.0.0 file:package.tar.gz"], check=True, capture_output=True)
    with open(os.path.join(keys, "k.pub"), "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()

    with HttpsFileServer(tmp) as server:
        manifest = os.path.join(site, "latest.json")
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump({"version": "9.0.0", "notes": None, "pub_date": None,
                       "platforms": {"linux-x86_64": {"url": server.url("/package.tar.gz"),
                                                      "signature": signature}}}, f)
        server.files["/latest.json"] = manifest
        server.files["/package.tar.gz"] = package

        home = os.path.join(tmp, "home-installed")
        os.makedirs(home)
        exe = os.path.join(installed, "reelhold-headless")
        args = ["--ca-file", server.ca_file, "--update-endpoint", server.url("/latest.json"),
                "--update-pubkey", pubkey]
        with Headless(exe, home, args) as app:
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
            check(answered == "notices of the new version\n",
                  f"the restarted app answers from the new folder: {answered[:60]!r}")
            progress = [e["payload"] for e in app.events_of("app-update-progress")]
            check(progress[0] == {"status": "downloading", "version": "9.0.0"}, f"{progress[:2]}")
            check(progress[-2] == {"status": "downloading", "percent": 100, "version": "9.0.0"},
                  f"{progress[-2:]}")
        check(read_text(os.path.join(installed, "THIRD_PARTY_NOTICES.md"))
              == "notices of the new version\n", "the new folder is in place")
        check(not os.path.exists(installed + ".new") and not os.path.exists(installed + ".update"),
              "no staging folders left")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        from_build_folder(tmp)
        swap_and_restart(tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
