"""A session bus of a test's own, with nothing to activate (so no password prompter can start and
a request to unlock fails at once), optionally with gnome-keyring-daemon on it, unlocked with a
password on its standard input.

Run as a program, for tests in other languages:

    private_bus.py ROOT PASSWORD

makes ROOT/home and ROOT/runtime, starts the bus and the keyring, prints the bus address on one
line and keeps both running until its standard input closes."""
import os
import subprocess
import sys
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def base_env(folder):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder.home,
            "XDG_RUNTIME_DIR": folder.runtime, "LANG": "C.UTF-8"}


class Folders:
    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        os.makedirs(self.home)
        os.mkdir(self.runtime, 0o700)


class PrivateBus:
    """A session bus of the test's own, with nothing to activate; optionally gnome-keyring-daemon
    on it, unlocked with `password`."""

    def __init__(self, folders, password=None):
        self.folders = folders
        self.password = password
        self.keyring = None

    def __enter__(self):
        sockets = tempfile.mkdtemp(dir=self.folders.root, prefix="bus-")
        config = os.path.join(sockets, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=sockets))
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                     "--print-address=1"], env=base_env(self.folders),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        if self.password is not None:
            self.keyring = subprocess.Popen(
                ["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=self.env())
            self.keyring.stdin.write(self.password.encode())
            self.keyring.stdin.close()
            self._wait_for_secret_service()
        return self

    def env(self):
        return dict(base_env(self.folders), DBUS_SESSION_BUS_ADDRESS=self.address)

    def _wait_for_secret_service(self):
        # Bounded only so that a broken daemon cannot hang the suite.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            reply = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"],
                env=self.env(), capture_output=True, text=True, timeout=60)
            if "boolean true" in reply.stdout:
                return
            if self.keyring.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("gnome-keyring-daemon did not start")

    def __exit__(self, *exc):
        if self.keyring is not None:
            self.keyring.terminate()
            self.keyring.wait(60)
        self.bus.terminate()
        self.bus.wait(60)
        self.bus.stdout.close()


if __name__ == "__main__":
    with PrivateBus(Folders(sys.argv[1]), sys.argv[2]) as bus:
        print(bus.address, flush=True)
        sys.stdin.read()
