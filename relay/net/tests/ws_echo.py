# An independent WebSocket peer: python3-websockets as a server on 127.0.0.1 that sends
# back every message it gets. Prints its port, then serves until it is ended.
import sys

from websockets.sync.server import serve


def echo(ws):
    for message in ws:
        ws.send(message)


with serve(echo, "127.0.0.1", 0, max_size=None, compression=None) as server:
    print("port", server.socket.getsockname()[1], flush=True)
    server.serve_forever()
