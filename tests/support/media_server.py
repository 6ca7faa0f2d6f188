"""Test media made by ffmpeg and a loopback HTTP server for it (Range requests, throttling).

Paths served from the media folder:
  /video.mp4                 a plain mp4 (video + audio)
  /dash/manifest.mpd         DASH: three heights and one audio stream
  /hls/index.m3u8            HLS: one rendition
  /page.html                 an HTML page without media
  /playlist.html             an HTML page with two videos (video.mp4, second.mp4): a playlist
  /three.html                the same with three videos (and third.mp4)
  /slow/<path>               the same file, throttled (see Server.throttle_bytes_per_s)
Anything else answers 404.

make_tall_media makes a folder of its own, to be served as /tall/:
  /tall/manifest.mpd         DASH: VP9 video above 1080 lines (TALL_SIZE) and Opus audio, in WebM
"""
import http.server
import os
import re
import shutil
import socketserver
import subprocess
import threading
import time

HEIGHTS = (360, 540, 720)
TALL_SIZE = (2560, 1440)


def _ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def make_media(folder, seconds=3):
    """Generates the media once into `folder` (kept between runs of the same folder)."""
    os.makedirs(folder, exist_ok=True)
    marker = os.path.join(folder, ".done")
    if os.path.exists(marker):
        return folder
    sources = ["-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=25:duration={seconds}",
               "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}"]
    _ffmpeg(*sources, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", os.path.join(folder, "video.mp4"))
    # DASH: one video representation per height plus one audio representation.
    dash = os.path.join(folder, "dash")
    os.makedirs(dash, exist_ok=True)
    maps, codecs = [], []
    for i, h in enumerate(HEIGHTS):
        maps += ["-map", "0:v"]
        codecs += [f"-filter:v:{i}", f"scale=-2:{h}", f"-b:v:{i}", f"{h * 2}k"]
    _ffmpeg(*sources, *maps, "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", *codecs, "-c:a", "aac", "-b:a", "96k", "-shortest",
            "-seg_duration", "1", "-use_template", "1", "-use_timeline", "0",
            "-adaptation_sets", "id=0,streams=v id=1,streams=a",
            "-f", "dash", os.path.join(dash, "manifest.mpd"))
    hls = os.path.join(folder, "hls")
    os.makedirs(hls, exist_ok=True)
    _ffmpeg(*sources, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-vf", "scale=-2:360", "-c:a", "aac", "-shortest", "-hls_time", "1",
            "-hls_playlist_type", "vod", "-f", "hls", os.path.join(hls, "index.m3u8"))
    shutil.copy(os.path.join(folder, "video.mp4"), os.path.join(folder, "second.mp4"))
    shutil.copy(os.path.join(folder, "video.mp4"), os.path.join(folder, "third.mp4"))
    with open(os.path.join(folder, "playlist.html"), "w") as f:
        f.write("<!doctype html><html><head><title>Two clips</title></head><body>"
                '<video controls src="/video.mp4"></video>'
                '<video controls src="/second.mp4"></video></body></html>')
    with open(os.path.join(folder, "three.html"), "w") as f:
        f.write("<!doctype html><html><head><title>Three clips</title></head><body>"
                '<video controls src="/video.mp4"></video>'
                '<video controls src="/second.mp4"></video>'
                '<video controls src="/third.mp4"></video></body></html>')
    with open(os.path.join(folder, "page.html"), "w") as f:
        f.write("<!doctype html><html><head><title>No media here</title></head>"
                "<body><p>Nothing to download.</p></body></html>")
    open(marker, "w").close()
    return folder


def make_tall_media(folder, seconds=2):
    """Generates a DASH source taller than 1080 lines once into `folder` (kept between runs).

    VP9 and Opus, as such sources usually carry them: the merge puts them into MKV, and the recode
    into MP4 has streams of its own to carry over. The encode is kept quick (real-time VP9 at a
    low bit rate), with a key frame each second so every one-second segment the manifest
    announces exists."""
    os.makedirs(folder, exist_ok=True)
    marker = os.path.join(folder, ".done")
    if os.path.exists(marker):
        return folder
    width, height = TALL_SIZE
    _ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate=25:duration={seconds}",
            "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
            "-map", "0:v", "-map", "1:a",
            "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "500k",
            "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "64k", "-shortest",
            "-seg_duration", "1", "-use_template", "1", "-use_timeline", "0",
            "-adaptation_sets", "id=0,streams=v id=1,streams=a",
            "-f", "dash", os.path.join(folder, "manifest.mpd"))
    open(marker, "w").close()
    return folder


def make_big_file(path, megabytes):
    """A file of `megabytes` MiB that yt-dlp's generic extractor takes as direct media."""
    if os.path.exists(path) and os.path.getsize(path) >= megabytes << 20:
        return path
    # An mp4 header so the extension is believable, padded with zeros to the size wanted.
    with open(path, "wb") as f:
        f.truncate(megabytes << 20)
    return path


CONTENT_TYPES = {".mp4": "video/mp4", ".mpd": "application/dash+xml",
                 ".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t",
                 ".m4s": "video/iso.segment", ".webm": "video/webm",
                 ".html": "text/html; charset=utf-8",
                 ".bin": "application/octet-stream"}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self._serve(head=True)

    def do_GET(self):
        self._serve(head=False)

    def _serve(self, head):
        server = self.server
        path = self.path.split("?", 1)[0]
        throttled = path.startswith("/slow/")
        if throttled:
            path = path[len("/slow"):]
        local = os.path.normpath(os.path.join(server.root, path.lstrip("/")))
        if not local.startswith(server.root + os.sep) or not os.path.isfile(local):
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        size = os.path.getsize(local)
        start, end = 0, size - 1
        match = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", "") or "")
        status = 200
        if match and (match.group(1) or match.group(2)):
            if match.group(1):
                start = int(match.group(1))
                if match.group(2):
                    end = min(int(match.group(2)), size - 1)
            else:
                start = max(0, size - int(match.group(2)))
            if start > end:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        ext = os.path.splitext(local)[1]
        self.send_header("Content-Type", CONTENT_TYPES.get(ext, "application/octet-stream"))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.end_headers()
        if head:
            return
        rate = server.throttle_bytes_per_s if throttled else None
        chunk = 64 * 1024 if rate is None else max(1024, rate // 20)
        with open(local, "rb") as f:
            f.seek(start)
            left = end - start + 1
            try:
                while left > 0:
                    data = f.read(min(chunk, left))
                    if not data:
                        break
                    self.wfile.write(data)
                    left -= len(data)
                    if rate:
                        time.sleep(len(data) / rate)
            except (BrokenPipeError, ConnectionResetError):
                pass


class _ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Server:
    """Serves `root` on 127.0.0.1 at a free port until stopped."""

    def __init__(self, root, throttle_bytes_per_s=256 * 1024):
        self.httpd = _ThreadingServer(("127.0.0.1", 0), _Handler)
        self.httpd.root = os.path.realpath(root)
        self.httpd.throttle_bytes_per_s = throttle_bytes_per_s
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def base(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def url(self, path):
        return self.base + path

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port_url():
    """An address on 127.0.0.1 where nothing listens."""
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"http://127.0.0.1:{port}/video.mp4"
