#!/usr/bin/env python3
"""fetch_metadata through reelhold-headless.

The real yt-dlp looks up media that ffmpeg made and a server on 127.0.0.1 serves. A copy of the
runner beside a stand-in yt-dlp then shows the command line it is given and the answers to the
ways a run can end (empty or broken output, a silent failure, a signal, a missing program)."""
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, summary  # noqa: E402

from headless_client import Headless  # noqa: E402
import media_server  # noqa: E402
from runner_copy import runner_copy  # noqa: E402

HEADLESS = os.path.abspath(sys.argv[1])
UNSUPPORTED = "This site is not supported by the download engine."
INVALID_URL = "Invalid URL. Only http and https URLs are supported."


def answers_of(client, calls):
    """Sends every call at once (lookups run side by side) and answers them in order."""
    ids = [client.send("fetch_metadata", {"url": url}) for url in calls]
    return [client.answer(i, timeout=180) for i in ids]


def real_engine(home, media):
    with media_server.Server(media) as server, Headless(HEADLESS, home) as client:
        video, dash, playlist, three, page, missing, refused = answers_of(client, [
            server.url("/video.mp4"),
            server.url("/dash/manifest.mpd"),
            server.url("/playlist.html"),
            server.url("/three.html"),
            server.url("/page.html"),
            server.url("/missing.mp4"),
            media_server.closed_port_url(),
        ])

        v = video.get("value") or {}
        check(video["ok"] and list(v) == [
            "url", "title", "thumbnail", "duration", "uploader", "uploadDate", "description",
            "formats", "isPlaylist", "playlistTitle", "playlistItems"], f"single video: {video}")
        check(v.get("url") == server.url("/video.mp4") and v.get("title") == "video",
              f"single video's address and title: {v}")
        check([f["formatId"] for f in v.get("formats", [])] == ["mp4"], f"one format: {v}")
        check(v.get("isPlaylist") is False and v.get("playlistTitle") is None
              and v.get("playlistItems") is None, f"a single video is no playlist: {v}")

        d = dash.get("value") or {}
        formats = d.get("formats", [])
        video_rows = [f for f in formats if f["vcodec"]]
        audio_rows = [f for f in formats if not f["vcodec"]]
        check(dash["ok"] and sorted(f["resolution"] for f in video_rows) ==
              sorted(f"{h * 16 // 9}x{h}" for h in media_server.HEIGHTS), f"DASH heights: {dash}")
        check(all(f["acodec"] is None and f["label"] == f"{f['resolution']} {f['ext']} {f['vcodec']}"
                  for f in video_rows), f"DASH video rows: {video_rows}")
        check(len(audio_rows) == 1 and audio_rows[0]["acodec"]
              and audio_rows[0]["label"].startswith("audio only "), f"DASH audio: {audio_rows}")
        check(all(isinstance(f["tbr"], float) for f in formats), f"bit rates: {formats}")

        p = playlist.get("value") or {}
        items = p.get("playlistItems") or []
        check(playlist["ok"] and p.get("isPlaylist") is True and p.get("title") == "Two clips"
              and p.get("playlistTitle") == "Two clips", f"playlist: {playlist}")
        check([i["id"] for i in items] == ["playlist-1", "playlist-2"]
              and [i["title"] for i in items] == ["Two clips (1)", "Two clips (2)"],
              f"playlist entries: {items}")
        # Videos embedded in one page: yt-dlp gives each the page as its address, so each goes
        # by its own video's address instead of the page downloaded once per entry.
        check([i["url"] for i in items] == [server.url("/video.mp4"), server.url("/second.mp4")],
              f"playlist entries' addresses: {items}")
        t = three.get("value") or {}
        check(three["ok"] and [i["url"] for i in t.get("playlistItems") or []]
              == [server.url(f"/{n}.mp4") for n in ("video", "second", "third")],
              f"three videos in a page: {three}")

        check(page == {"id": page["id"], "ok": False, "error": UNSUPPORTED},
              f"page without media: {page}")
        check(not missing["ok"] and missing["error"].startswith("Internal error: ERROR: ")
              and "HTTP Error 404" in missing["error"], f"404: {missing}")
        check(not refused["ok"] and refused["error"].startswith("Network error: ERROR: ")
              and "Connection refused" in refused["error"], f"closed port: {refused}")


STAND_IN = r"""#!/bin/sh
for last; do :; done
case "$last" in
  */empty) exit 0 ;;
  */trailing) echo '{"title": "one"} {"title": "two"}'; exit 0 ;;
  */silent) echo '{"title": "not looked at"}'; exit 1 ;;
  */signal) echo 'ERROR: Private video. Sign in if you have access' >&2; kill -9 $$ ;;
  */latin1) printf '{"title": "caf\351"}\n'; exit 0 ;;
esac
{ echo "--- run"; for a; do echo "$a"; done; } >> "$(dirname "$0")/runs.log"
echo '{"title": "Stand-in", "_type": "playlist", "entries": []}'
"""


def stand_in(home, tmp):
    folder = os.path.join(tmp, "stand-in")
    exe = runner_copy(HEADLESS, folder, {"yt-dlp": STAND_IN})
    script = os.path.join(folder, "yt-dlp")
    log = os.path.join(folder, "runs.log")

    # Kept as given: an upper-case scheme, an escape, a fragment.
    address = "HTTP://127.0.0.1:9/A%20b?x=1#frag"
    with Headless(exe, home) as client:
        (recorded,) = answers_of(client, [address])
        check(recorded.get("ok") and recorded["value"]["url"] == address
              and recorded["value"]["playlistTitle"] == "Stand-in"
              and recorded["value"]["playlistItems"] == [], f"stand-in answer: {recorded}")
        with open(log) as f:
            args = f.read().splitlines()
        check(args == ["--- run", "--ignore-config", "--no-plugin-dirs", "--no-exec",
                       "--no-update", "--no-batch-file", "--no-remote-components",
                       "--no-js-runtimes", "--dump-single-json", "--flat-playlist",
                       "--no-download", "--no-warnings", "--", address],
              f"command line: {args}")

        refused = answers_of(client, ["ftp://127.0.0.1/a.mp4", "file:///etc/passwd",
                                      "javascript:alert(1)", "127.0.0.1/video.mp4", "",
                                      "-o/tmp/x http://127.0.0.1/"])
        check(all(a == {"id": a["id"], "ok": False, "error": INVALID_URL} for a in refused),
              f"addresses that are not http or https: {refused}")
        with open(log) as f:
            check(f.read().count("--- run") == 1, "no yt-dlp run for a refused address")

        empty, trailing, silent, signal, latin1 = answers_of(client, [
            "http://127.0.0.1:9/empty", "http://127.0.0.1:9/trailing", "http://127.0.0.1:9/silent",
            "http://127.0.0.1:9/signal", "http://127.0.0.1:9/latin1"])
        for name, a in (("empty output", empty), ("text after the document", trailing)):
            check(not a["ok"] and a["error"].startswith("Internal error: ")
                  and " at line 1 column " in a["error"], f"{name}: {a}")
        # Nothing on stderr: the text says how the program ended instead.
        check(silent == {"id": silent["id"], "ok": False,
                         "error": "Internal error: yt-dlp ended with exit code 1 and no message"},
              f"failure with nothing on stderr: {silent}")
        check(signal == {"id": signal["id"], "ok": False,
                         "error": "This video is private or requires authentication."},
              f"ended by a signal: {signal}")
        check(latin1.get("ok") and latin1["value"]["title"] == "caf\ufffd",
              f"invalid UTF-8 replaced: {latin1}")

    os.remove(script)
    with Headless(exe, home) as client:
        (gone,) = answers_of(client, ["http://127.0.0.1:9/video.mp4"])
        check(not gone["ok"] and gone["error"].startswith("Sidecar error: ")
              and len(gone["error"]) > len("Sidecar error: "), f"missing yt-dlp: {gone}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        real_engine(home, media_server.make_media(os.path.join(tmp, "media")))
        stand_in(home, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
