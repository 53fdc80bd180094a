#!/usr/bin/env python3
# A language server stand-in for the editor's tests: Content-Length framed JSON-RPC on
# its standard input and output; every message it gets is written as one line to the
# file named by SCRIPTED_OLS_LOG. SCRIPTED_OLS_MODE=refuse answers "initialize" with an
# error; SCRIPTED_OLS_CRASH_AFTER=N exits with status 3 after its Nth message. An opened
# document gets one error at its first line. A definition asked on the first line has no
# location; on any other, it is lib.odin of the root at line 1, column 5. Formatting puts
# "// formatted" above the first line; SCRIPTED_OLS_FORMAT=never leaves it unanswered.
# Completion answers the same few items wherever it is asked.
import json
import os
import sys

log = open(os.environ["SCRIPTED_OLS_LOG"], "a", buffering=1)
mode = os.environ.get("SCRIPTED_OLS_MODE", "")
crash_after = int(os.environ.get("SCRIPTED_OLS_CRASH_AFTER", "0"))
inp, out = sys.stdin.buffer, sys.stdout.buffer


def send(obj):
    body = json.dumps(obj).encode()
    out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    out.flush()


def read():
    length = None
    while True:
        line = inp.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return json.loads(inp.read(length))


log.write("start %s\n" % os.getcwd())
count = 0
root_uri = ""
while True:
    m = read()
    if m is None:
        log.write("end of input\n")
        sys.exit(0)
    count += 1
    method = m.get("method", "")
    params = m.get("params") or {}
    doc = params.get("textDocument", {}) if isinstance(params, dict) else {}
    if method == "textDocument/didOpen":
        log.write("didOpen %s %d %s\n" % (doc["uri"], doc["version"], json.dumps(doc["text"])))
        send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
              "params": {"uri": doc["uri"], "diagnostics": [
                  {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 4}},
                   "severity": 1, "message": "scripted problem"}]}})
    elif method == "textDocument/didChange":
        log.write("didChange %s %d %s\n" % (doc["uri"], doc["version"], json.dumps(params["contentChanges"][0]["text"])))
    elif method in ("textDocument/didClose", "textDocument/didSave"):
        log.write("%s %s\n" % (method.split("/")[1], doc["uri"]))
    elif method == "textDocument/formatting":
        opts = params["options"]
        log.write("formatting %s %d %s\n" % (doc["uri"], opts["tabSize"], json.dumps(opts["insertSpaces"])))
    elif method == "textDocument/definition":
        pos = params["position"]
        log.write("definition %s %d %d\n" % (doc["uri"], pos["line"], pos["character"]))
    else:
        log.write(method + "\n")
    if crash_after and count >= crash_after:
        os._exit(3)
    if method == "initialize":
        root_uri = params["rootUri"]
        if mode == "refuse":
            send({"jsonrpc": "2.0", "id": m["id"], "error": {"code": -32603, "message": "no workspace"}})
        else:
            send({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": {}}})
    elif method == "textDocument/definition":
        if params["position"]["line"] == 0:
            send({"jsonrpc": "2.0", "id": m["id"], "result": []})
        else:
            send({"jsonrpc": "2.0", "id": m["id"], "result": {"uri": root_uri + "/lib.odin", "range": {
                "start": {"line": 1, "character": 5}, "end": {"line": 1, "character": 9}}}})
    elif method == "textDocument/completion":
        send({"jsonrpc": "2.0", "id": m["id"], "result": {"isIncomplete": False, "items": [
            {"label": "Int", "kind": 7}, {"label": "s_t_r", "kind": 6}, {"label": "strings", "kind": 9},
            {"label": "String", "kind": 22, "detail": "struct"}, {"label": "_str_priv", "kind": 21},
            {"label": "to_string", "kind": 3, "sortText": "a", "insertText": "to_string()"}]}})
    elif method == "textDocument/formatting":
        if os.environ.get("SCRIPTED_OLS_FORMAT") != "never":
            send({"jsonrpc": "2.0", "id": m["id"], "result": [
                {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
                 "newText": "// formatted\n"}]})
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": m["id"], "result": None})
    elif method == "exit":
        sys.exit(0)
