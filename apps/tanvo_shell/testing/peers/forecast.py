#!/usr/bin/env python3
# A stand-in forecast service over HTTPS on 127.0.0.1: it writes its port to PORT_FILE,
# appends every request's path and query to LOG_FILE, and answers as the first line of
# MODE_FILE says: "ok" (the rest of the file is the body), "500", "big" (over 1 MiB of
# JSON) or "slow" (the body after 20 s).
import http.server
import ssl
import sys
import time

cert, key, port_file, log_file, mode_file = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_file, "a") as log:
            log.write(self.path + "\n")
        try:
            with open(mode_file) as f:
                text = f.read()
        except OSError:
            text = "500\n"
        mode, _, body = text.partition("\n")
        if mode == "500":
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "big":
            body = '{"pad":"' + "x" * (1100 * 1024) + '"}'
        if mode == "slow":
            time.sleep(20)
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os

os.rename(port_file + ".tmp", port_file)
server.serve_forever()
