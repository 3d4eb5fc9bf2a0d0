#!/usr/bin/env python3
"""Loopback HTTPS server for the updater tests and benchmark.

Serves files from ROOT. A file may have a sidecar "<name>.meta.json" that shapes the reply:
  status          reply status (default 200); 204 sends no body
  content_length  the raw Content-Length value to send (a string), or null to send none
  chunked         true: Transfer-Encoding: chunked, no Content-Length
  chunk_size      bytes per write (default: the whole body at once)
  truncate        send only this many body bytes, then close the connection
  chunk_delay     seconds to wait before each write (a host that trickles)
Every request is appended to ROOT/requests.log as one JSON line {path, headers}.
Prints the port on the first line of stdout once listening on 127.0.0.1.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_lock = threading.Lock()

    def log_message(self, *args):  # quiet
        pass

    def do_GET(self):
        path = os.path.normpath(urllib.parse.unquote(self.path.split("?", 1)[0])).lstrip("/")
        with self.log_lock, open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        full = os.path.join(self.root, path)
        if path.startswith("..") or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        meta = {}
        if os.path.isfile(full + ".meta.json"):
            with open(full + ".meta.json") as f:
                meta = json.load(f)
        with open(full, "rb") as f:
            body = f.read()
        status = meta.get("status", 200)
        self.send_response(status)
        if status == 204:
            self.end_headers()
            return
        if meta.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        elif "content_length" in meta:
            if meta["content_length"] is not None:
                self.send_header("Content-Length", meta["content_length"])
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "truncate" in meta:
            body = body[: meta["truncate"]]
            self.close_connection = True
        size = meta.get("chunk_size") or max(len(body), 1)
        try:
            for i in range(0, len(body), size):
                if meta.get("chunk_delay"):
                    time.sleep(meta["chunk_delay"])
                part = body[i : i + size]
                if meta.get("chunked"):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                else:
                    self.wfile.write(part)
                self.wfile.flush()
            if meta.get("chunked") and "truncate" not in meta:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    Handler.root = root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
