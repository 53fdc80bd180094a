"""Canned answers of a geocoding service and two IP-location services, on 127.0.0.1.

Usage: places_server.py PORT_FILE LOG_FILE [no-city]
The port it listens on goes to PORT_FILE; every request's client address and path go to
LOG_FILE, one a line. With "no-city" the first IP-location service knows no city.
"""

import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

YORKS = {"results": [
    {"name": "York", "latitude": 39.9626, "longitude": -76.7277, "country": "United States",
     "country_code": "US", "admin1": "Pennsylvania"},
    {"name": "York", "latitude": -31.8875, "longitude": 116.768, "country": "Australia",
     "country_code": "AU", "admin1": "Western Australia"},
    {"name": "York", "latitude": 53.95763, "longitude": -1.08271, "country": "United Kingdom",
     "country_code": "GB", "admin1": "England"},
]}


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[2], "a") as log:
            log.write("%s %s\n" % (self.client_address[0], self.path))
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        body = None
        if url.path == "/v1/search":
            name = query.get("name", [""])[0]
            if name == "york":
                body = YORKS
            elif name == "St John's Wood":
                body = {"results": [{"name": "St John's\nweather = true", "latitude": 51.53, "longitude": -0.17,
                                     "country": "United Kingdom", "country_code": "GB", "admin1": "England"}]}
            else:
                body = {"generationtime_ms": 0.1}
        elif url.path == "/json/":
            body = {"ip": "192.0.2.1"} if len(sys.argv) > 3 else {
                "city": "Leeds", "region": "England", "country_name": "United Kingdom",
                "latitude": 53.7965, "longitude": -1.5478}
        elif url.path == "/json":
            body = {"city": "Bradford", "region": "England", "country": "GB", "loc": "53.7939,-1.7521"}
        if body is None:
            self.send_error(404)
            return
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
