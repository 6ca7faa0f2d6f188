"""A small file system of the test's own (tmpfs), for folders that run out of room."""
import os
import subprocess


def mount_small(folder, size):
    """Mounts a tmpfs of `size` ("1m") on `folder`; answers None, or why it cannot be done here
    (the test then says it skipped that part)."""
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                          capture_output=True, text=True)
    return None if done.returncode == 0 else done.stderr.strip() or f"exit {done.returncode}"


def unmount(folder):
    subprocess.run(["umount", folder], check=False)


def fill_leaving(folder, pages):
    """Fills the file system of `folder` up to `pages` free pages of 4 KiB, with one file named
    "filler" (made anew each time)."""
    filler = os.path.join(folder, "filler")
    if os.path.exists(filler):
        os.remove(filler)
    st = os.statvfs(folder)
    with open(filler, "wb") as f:
        f.write(b"\0" * max(st.f_bavail * st.f_frsize - pages * 4096, 0))
