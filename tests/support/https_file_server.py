"""A loopback HTTPS server for files, trusted through a certificate authority made for one run.

    with HttpsFileServer(folder) as server:
        server.files["/m/ggml-base.bin"] = "/tmp/x/model.bin"    # sent whole, with Content-Length
        server.stalls["/m/ggml-tiny.bin"] = (1000000, 65536)    # announces 1000000 bytes, sends
                                                                # 65536, then nothing until close
        server.url("/m")              # https://127.0.0.1:<port>/m
        server.ca_file                # the CA's certificate (PEM), for the client
        server.requests               # the paths asked for, in order

Any other path answers 404. The CA and the server's certificate (for IP 127.0.0.1) are made with
the openssl command in `folder`."""
import http.server
import os
import ssl
import subprocess
import threading

PIECE = 1 << 20


def make_test_ca(folder):
    """Writes a CA and a server certificate for 127.0.0.1 signed by it; answers
    (ca_file, cert_file, key_file)."""
    def path(name):
        return os.path.join(folder, name)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "1",
            "-subj", "/CN=Reelhold Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", path("server.key"), "-out", path("server.csr"),
            "-subj", "/CN=test server")
    with open(path("server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"),
            "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "1",
            "-extfile", path("server.ext"), "-out", path("server.pem"))
    return path("ca.pem"), path("server.pem"), path("server.key")


class HttpsFileServer:
    def __init__(self, folder):
        self.ca_file, cert_file, key_file = make_test_ca(folder)
        self.files = {}
        self.stalls = {}
        self.requests = []
        self.closing = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.requests.append(self.path)
                if self.path in owner.files:
                    self._send_file(owner.files[self.path])
                elif self.path in owner.stalls:
                    self._stall(*owner.stalls[self.path])
                else:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

            def _send_file(self, file):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(os.path.getsize(file)))
                self.send_header("Connection", "close")
                self.end_headers()
                with open(file, "rb") as f:
                    while piece := f.read(PIECE):
                        self.wfile.write(piece)

            def _stall(self, announced, sent):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(announced))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"s" * sent)
                self.wfile.flush()
                owner.closing.wait(60)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.base = f"https://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.base + path

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
