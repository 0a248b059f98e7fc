#!/usr/bin/env python3
"""Serves a folder over HTTPS on 127.0.0.1 with a given certificate, for the updater tests.

Prints the port on its first line once listening. A path under /truncated/ sends the named file's
full Content-Length but only half of its bytes, then closes the connection. A path under /held/
sends the same first half, then waits until a file named after it with ".go" appended appears in
the folder (at most two minutes) before sending the rest, so a test can look at a download halfway.
"""
import http.server
import os
import ssl
import sys
import time

root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/truncated/"):
            with open(os.path.join(root, os.path.basename(self.path)), "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path.startswith("/held/"):
            name = os.path.basename(self.path)
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            gate = os.path.join(root, name + ".go")
            deadline = time.monotonic() + 120
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.wfile.write(data[len(data) // 2 :])
            self.wfile.flush()
            return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
