"""A stand-in for the sound search service on 127.0.0.1, for the sounds tab's tests.

Usage: sound_server.py PORT_FILE ROOT
/v1/audio/ answers with ROOT/answer.json whatever the query; /files/NAME with ROOT/NAME;
/go/URL with a redirect to URL. Anything else is a 404. Every request's path is added to
ROOT/requests.log as it comes; the port goes to PORT_FILE once it listens.
"""

import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(sys.argv[2], "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        if path.startswith("/go/"):
            self.send_response(302)
            self.send_header("Location", unquote(self.path[4:]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/v1/audio/":
            name = os.path.join(sys.argv[2], "answer.json")
        elif path.startswith("/files/") and "/" not in path[7:]:
            name = os.path.join(sys.argv[2], path[7:])
        else:
            name = ""
        if not name or not os.path.isfile(name):
            self.send_error(404, "Not Found")
            return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
