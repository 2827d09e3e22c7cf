#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A scripted HTTP server on two loopback ports, for answers a real server
will not give on demand (503 then 207, an empty 2xx, a 401, a redirect to
another port, a connection closed mid-answer).

    http_script.py DIR

Writes DIR/ports ("FIRST SECOND") once both listen. Each request takes the
next answer from DIR/script.json, a list of objects with "status", "body"
(text), "headers" (object), "delay" (seconds to wait before answering),
"cut" (send the headers and half the body, then close) and "stall" (send
the headers and half the body, then wait that many seconds); an empty list
answers 500. Each request is appended to DIR/requests.jsonl as an object
with "port", "method", "path", "headers" and "running" (how many requests
were being answered then, this one included). Stopped by SIGTERM.
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
lock = threading.Lock()
running = 0


def next_answer():
    path = os.path.join(folder, "script.json")
    with lock:
        try:
            with open(path, encoding="utf-8") as file:
                script = json.load(file)
        except (OSError, ValueError):
            script = []
        if not script:
            return {"status": 500, "body": "no answer scripted"}
        answer = script.pop(0)
        with open(path + ".new", "w", encoding="utf-8") as file:
            json.dump(script, file)
        os.replace(path + ".new", path)
        return answer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes: with Nagle's algorithm the
    # body waits for the client's delayed acknowledgement, 40 ms a response.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def record(self):
        global running
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        with lock:
            running += 1
            now_running = running
        entry = {
            "running": now_running,
            "port": self.server.server_address[1],
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
        }
        with lock, open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as file:
            file.write(json.dumps(entry) + "\n")

    def answer(self):
        global running
        self.record()
        answer = next_answer()
        time.sleep(answer.get("delay", 0))
        # Done before the answer leaves: the client may send its next request
        # as soon as it has this one.
        with lock:
            running -= 1
        self.respond(answer)

    def respond(self, answer):
        body = answer.get("body", "").encode("utf-8")
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value.replace("{second}", str(second.server_address[1])))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if answer.get("cut") or answer.get("stall"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(answer.get("stall", 0))
            self.close_connection = True
            return
        self.wfile.write(body)

    do_GET = do_PUT = do_DELETE = do_MKCOL = do_MOVE = do_PROPFIND = do_HEAD = answer


first = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
second = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
for server in (first, second):
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(os.path.join(folder, "ports.new"), "w", encoding="utf-8") as ports:
    ports.write("%d %d\n" % (first.server_address[1], second.server_address[1]))
os.replace(os.path.join(folder, "ports.new"), os.path.join(folder, "ports"))
threading.Event().wait()
