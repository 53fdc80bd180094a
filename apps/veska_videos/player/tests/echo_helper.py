#!/usr/bin/env python3
'''A stand-in helper: every request it gets on fd 3 comes back as a "log" message, so a test
reads what the player sent, in order. It ends on "quit" or when the player closes its end.'''
import socket

sock = socket.socket(fileno=3)
while True:
    d = sock.recv(65536)
    if not d:
        break
    text = d.replace(b'\\', b'\\\\').replace(b'\t', b'\\t').replace(b'\n', b'\\n')
    sock.send(b'log\techo\t' + text)
    if d == b'quit':
        break
