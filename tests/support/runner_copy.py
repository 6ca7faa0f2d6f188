"""A copy of reelhold-headless in a folder of its own, so that the external programs it finds
beside it are the ones a test chooses: stand-in scripts, or links to the real ones."""
import os
import shutil


def runner_copy(headless, folder, scripts=None, links=()):
    """Copies `headless` into `folder` (made when missing) and answers the copy's path. `scripts`
    maps a program name to the text of an executable stand-in written beside it; each name in
    `links` links the real program beside `headless`."""
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "reelhold-headless")
    shutil.copy(headless, exe)
    for name, text in (scripts or {}).items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    for name in links:
        os.symlink(os.path.join(os.path.dirname(headless), name), os.path.join(folder, name))
    return exe
