"""Model files on 127.0.0.1 for the download tests.

Usage: model_server.py PORT_FILE ROOT
/files/NAME answers with ROOT/NAME, /slow/NAME with the same a little at a time (about
40 KiB a second), and any longer path (the publisher's own, /a/b/c/NAME) with ROOT/NAME
whole; a NAME not in ROOT is a 404. The port goes to PORT_FILE once it listens.
"""

import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        parts = self.path.split("/")
        deep = len(parts) > 3
        name = os.path.join(sys.argv[2], os.path.basename(parts[-1])) if len(parts) >= 3 else ""
        if (not deep and parts[1:2] not in (["files"], ["slow"])) or not os.path.isfile(name):
            self.send_error(404, "Not Found")
            return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if deep or parts[1] == "files":
                self.wfile.write(body)
                return
            for i in range(0, len(body), 4096):
                self.wfile.write(body[i:i + 4096])
                self.wfile.flush()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
