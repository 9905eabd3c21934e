#!/usr/bin/env python3
"""A small HTTPS server for the update tests and benchmark.

Makes a self-signed certificate for its addresses with the openssl command
(DIR/cert.pem, the CA the client trusts), listens on an ephemeral port of
127.0.0.1 (and the same port of every other --hosts address), prints
"PORT <n>" and serves until SIGTERM:

  /<file>                 DIR/www/<file>
  /lookup?bundleId=X...   DIR/www/lookup/X.json (404 when missing)
  /status/<code>          that status with a short body
  /stall                  reads the request, then never answers
  /trickle                announces 1 MB, sends a byte every 0.1 s
  /big/<MiB>[/unsized]    that many MiB of zeros, with or without a length
  /redirect/http/<path>   302 to http://same-host:port/<path>
  /redirect/<n>/<path>    n redirects over https, the last to /<path>
  /named/<name>/<path>    /<path> with "Content-Disposition: attachment; filename=<name>"
                          (<name> percent-decoded and sent quoted)
  /stats[?reset=1]        JSON per address: connections accepted, most open at once
                          (with reset=1 the counts start again afterwards)

Every request is appended to DIR/requests.log as "host path user-agent".
--latency-ms delays every answer (but /stats).
"""
import argparse
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATS = {}
STATS_LOCK = threading.Lock()
LOG_LOCK = threading.Lock()


def make_certificate(folder, hosts):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    san = ",".join("IP:" + h for h in hosts)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=vantoro-test", "-addext", "subjectAltName=" + san,
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        host = self.server.server_address[0]
        with STATS_LOCK:
            s = STATS.setdefault(host, {"connections": 0, "open": 0, "peak": 0})
            s["connections"] += 1
            s["open"] += 1
            s["peak"] = max(s["peak"], s["open"])
        self.request.settimeout(60)
        # The handshake runs on this connection's thread, so a silent client
        # never holds up the others.
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def finish(self):
        try:
            super().finish()
        finally:
            with STATS_LOCK:
                STATS[self.server.server_address[0]]["open"] -= 1

    def log_message(self, fmt, *args):
        pass

    def send(self, code, body, ctype="application/octet-stream", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        host = self.server.server_address[0]
        port = self.server.server_address[1]
        with LOG_LOCK, open(os.path.join(self.server.folder, "requests.log"), "a") as log:
            log.write("%s %s %s\n" % (host, self.path, self.headers.get("User-Agent", "-")))
        url = urllib.parse.urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        if parts == ["stats"]:
            with STATS_LOCK:
                body = json.dumps(STATS).encode()
                if url.query == "reset=1":
                    for s in STATS.values():
                        s["connections"] = s["open"]
                        s["peak"] = s["open"]
            return self.send(200, body, "application/json")
        if self.server.latency:
            time.sleep(self.server.latency)
        www = os.path.join(self.server.folder, "www")
        if parts == ["lookup"]:
            query = urllib.parse.parse_qs(url.query)
            name = query.get("bundleId", [""])[0]
            path = os.path.join(www, "lookup", name + ".json")
            if "/" not in name and os.path.isfile(path):
                with open(path, "rb") as f:
                    return self.send(200, f.read(), "application/json")
            return self.send(404, b"not found", "text/plain")
        if len(parts) == 2 and parts[0] == "status":
            return self.send(int(parts[1]), b"status " + parts[1].encode(), "text/plain")
        if parts == ["stall"]:
            return self.stall()
        if parts == ["trickle"]:
            return self.trickle()
        if len(parts) >= 2 and parts[0] == "big":
            return self.big(int(parts[1]), parts[2:] == ["unsized"])
        if len(parts) >= 2 and parts[0] == "redirect":
            rest = "/".join(parts[2:])
            if parts[1] == "http":
                target = "http://%s:%d/%s" % (host, port, rest)
            elif int(parts[1]) > 1:
                target = "https://%s:%d/redirect/%d/%s" % (host, port, int(parts[1]) - 1, rest)
            else:
                target = "https://%s:%d/%s" % (host, port, rest)
            return self.send(302, b"", "text/plain", [("Location", target)])
        headers = []
        if len(parts) >= 3 and parts[0] == "named":
            name = urllib.parse.unquote(parts[1]).replace("\\", "\\\\").replace('"', '\\"')
            headers = [("Content-Disposition", 'attachment; filename="%s"' % name)]
            parts = parts[2:]
        path = os.path.normpath(os.path.join(www, *parts)) if parts else www
        if path.startswith(www + os.sep) and os.path.isfile(path):
            return self.send_file(path, headers)
        return self.send(404, b"not found", "text/plain")

    def send_file(self, path, headers):
        # Streamed in pieces, so a large download never sits in the server's memory.
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        try:
            with open(path, "rb") as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
        except OSError:
            pass

    def stall(self):
        self.close_connection = True
        self.request.settimeout(0.5)
        end = time.monotonic() + 300
        while time.monotonic() < end:
            try:
                if not self.request.recv(1):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def trickle(self):
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.flush()
            for _ in range(6000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass

    def big(self, mib, unsized):
        self.close_connection = True
        chunk = bytes(65536)
        try:
            self.send_response(200)
            if not unsized:
                self.send_header("Content-Length", str(mib << 20))
            self.send_header("Connection", "close")
            self.end_headers()
            for _ in range(mib * 16):
                self.wfile.write(chunk)
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--hosts", default="127.0.0.1")
    ap.add_argument("--latency-ms", type=int, default=0)
    args = ap.parse_args()
    hosts = args.hosts.split(",")
    cert, key = make_certificate(args.dir, hosts)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)

    servers = []
    port = 0
    for h in hosts:
        s = Server((h, port), Handler)
        port = s.server_address[1]
        s.tls = tls
        s.folder = args.dir
        s.latency = args.latency_ms / 1000.0
        servers.append(s)
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("PORT %d" % port, flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
