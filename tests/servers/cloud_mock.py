#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A loopback stand-in for the cloud drives' HTTP interfaces, over HTTPS.

    cloud_mock.py DIR [PORT]

Makes a CA and a server certificate for 127.0.0.1 and localhost in DIR
(ca.pem, server.pem, server.key) unless they are there, reads the access
token from DIR/token (never from the command line), listens on PORT (0 or
none: a free one) and on a second free port, and writes "PORT SECOND" to
DIR/ports once both listen. Stopped by SIGTERM.

Every request needs "Authorization: Bearer TOKEN", else 401 with a JSON
body. Each one is recorded (port, method, path, query, headers, the first
64 KiB of the body as text, body_size, and "running": how many requests
of its method were being answered then, this one included) before it is
answered.

Control paths (no token needed):
  GET    /_mock/requests      the record, as a JSON list
  DELETE /_mock/requests      forgets it
  POST   /_mock/token         {"token": T}
  POST   /_mock/fault         {"method", "path" (prefix), "body_contains",
                               "status", "body", "headers", "times" (default
                               1), "delay" (seconds), "redirect" (to the
                               same path on the second port), "cut"}
  DELETE /_mock/faults        forgets every fault
  POST   /_mock/hold          {"method", "path" (prefix)}: the next matching
                               request waits, before its body is read (after
                               "100 Continue"), until the release (60 s at most)
  POST   /_mock/release       lets every held request go on
  POST   /_mock/reset         forgets requests, faults and every stored item
  POST   /_mock/drive/files   adds Drive files: a list of objects with "id",
                               "name", "mimeType", "parents", "size",
                               "modifiedTime", "content" (text)
  GET    /_mock/drive/files   the Drive files, contents as text

Paths under /2/ go to cloud_mock_dropbox.handle(); the Drive v3 routes are
here. Large bodies are spooled to DIR, never held whole in memory.
"""
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cloud_mock_dropbox  # noqa: E402

RECORDED_BODY = 64 * 1024
SPOOL_IN_MEMORY = 1024 * 1024
COPY_PIECE = 1024 * 1024
FOLDER_TYPE = "application/vnd.google-apps.folder"


def make_certificates(folder):
    if all(os.path.exists(os.path.join(folder, name)) for name in ("ca.pem", "server.pem", "server.key")):
        return

    def run(*arguments):
        subprocess.run(arguments, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # P-256 keys: an RSA key takes half a second to make on a busy machine.
    key = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    run("openssl", "req", "-x509", *key, "-days", "2", "-subj", "/CN=Pelmar Test CA",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("openssl", "req", *key, "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "server.ext"), "w", encoding="ascii") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "server.ext", "-out", "server.pem")


class Body:
    """A request body spooled to memory or, when large, to a file in DIR."""

    def __init__(self, stream, length, folder):
        self.size = length
        self.file = tempfile.SpooledTemporaryFile(max_size=SPOOL_IN_MEMORY, dir=folder)
        left = length
        while left > 0:
            piece = stream.read(min(COPY_PIECE, left))
            if not piece:
                break
            self.file.write(piece)
            left -= len(piece)
        self.complete = left == 0
        self.file.seek(0)

    def head(self, count):
        self.file.seek(0)
        data = self.file.read(count)
        self.file.seek(0)
        return data

    def bytes(self):
        self.file.seek(0)
        data = self.file.read()
        self.file.seek(0)
        return data

    def json(self):
        try:
            return json.loads(self.bytes().decode("utf-8"))
        except ValueError:
            return None

    def copy_range(self, offset, length, path):
        """Writes `length` bytes from `offset` to the file `path`."""
        self.file.seek(offset)
        with open(path, "wb") as out:
            left = length
            while left > 0:
                piece = self.file.read(min(COPY_PIECE, left))
                if not piece:
                    break
                out.write(piece)
                left -= len(piece)
        self.file.seek(0)

    def close(self):
        self.file.close()


class State:
    def __init__(self, folder):
        self.folder = folder
        self.blobs = os.path.join(folder, "blobs")
        os.makedirs(self.blobs, exist_ok=True)
        self.lock = threading.RLock()
        self.token = ""
        self.requests = []
        self.faults = []
        self.drive = {}  # id -> file; insertion order is the listing order
        self.permissions = {}  # id -> list of permission objects
        self.dropbox = {}  # cloud_mock_dropbox keeps what it needs here
        self.second_port = 0
        self.running = {}  # method -> requests being answered
        self.holds = []  # (method, path prefix, event)
        self.held = []  # events of requests waiting now

    def new_blob(self):
        return os.path.join(self.blobs, uuid.uuid4().hex)

    def take_hold(self, method, path):
        with self.lock:
            for hold in self.holds:
                if hold[0] == method and path.startswith(hold[1]):
                    self.holds.remove(hold)
                    return hold[2]
        return None

    def release_holds(self):
        with self.lock:
            for hold in self.holds:
                hold[2].set()
            self.holds = []
            self.held, held = [], self.held
        for event in held:
            event.set()

    def take_fault(self, method, path, body_text):
        with self.lock:
            for fault in self.faults:
                if fault.get("method", method) != method or not path.startswith(fault.get("path", "")):
                    continue
                if "body_contains" in fault and fault["body_contains"] not in body_text:
                    continue
                fault["times"] = fault.get("times", 1) - 1
                if fault["times"] <= 0:
                    self.faults.remove(fault)
                return dict(fault)
        return None


state = None


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up (a cancelled transfer) is no error here.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def now_text():
    return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes: with Nagle's algorithm the
    # body waits for the client's delayed acknowledgement, 40 ms a response.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    # --- answers -----------------------------------------------------------

    def uncount(self):
        if getattr(self, "counted", False):
            self.counted = False
            with state.lock:
                state.running[self.command] -= 1

    def send_response(self, *arguments, **keywords):
        # Counted out before the answer leaves: the client may send its next
        # request as soon as it has this one.
        self.uncount()
        super().send_response(*arguments, **keywords)

    def send_bytes(self, status, data, headers=None, content_type="application/octet-stream"):
        self.send_response(status)
        headers = dict(headers or {})
        headers.setdefault("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_json(self, status, value, headers=None):
        self.send_bytes(status, json.dumps(value).encode("utf-8"), headers, "application/json; charset=UTF-8")

    def send_file(self, status, path, headers=None, content_type="application/octet-stream"):
        size = os.path.getsize(path)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as source:
            shutil.copyfileobj(source, self.wfile, COPY_PIECE)

    def drive_error(self, status, message, reason="invalid"):
        self.send_json(status, {"error": {"code": status, "message": message,
                                          "errors": [{"message": message, "reason": reason}]}})

    # --- dispatch ----------------------------------------------------------

    def handle_any(self):
        split = urlsplit(self.path)
        path = unquote(split.path)
        query = {key: values[-1] for key, values in parse_qs(split.query, keep_blank_values=True).items()}
        headers = {name.lower(): value for name, value in self.headers.items()}
        length = int(self.headers.get("Content-Length") or 0)
        hold = None if path.startswith("/_mock/") else state.take_hold(self.command, path)
        if hold:
            with state.lock:
                state.held.append(hold)
            hold.wait(60)
        body = Body(self.rfile, length, state.folder)
        self.counted = False
        try:
            if path.startswith("/_mock/"):
                return self.control(path, body)
            head = body.head(RECORDED_BODY)
            body_text = head.decode("utf-8", "replace")
            with state.lock:
                state.running[self.command] = state.running.get(self.command, 0) + 1
                self.counted = True
                state.requests.append({
                    "running": state.running[self.command],
                    "port": self.server.server_address[1],
                    "method": self.command,
                    "path": path,
                    "raw_path": split.path,
                    "query": query,
                    "raw_query": split.query,
                    "headers": headers,
                    "body": body_text,
                    "body_size": body.size,
                })
                token = state.token
            authorization = headers.get("authorization", "")
            if not token or authorization != "Bearer " + token:
                if path.startswith("/2/"):
                    return self.send_json(401, {"error_summary": "invalid_access_token/...",
                                                "error": {".tag": "invalid_access_token"}})
                return self.drive_error(401, "Request had invalid authentication credentials.", "authError")
            fault = state.take_fault(self.command, path, body_text)
            if fault:
                time.sleep(fault.get("delay", 0))
                if fault.get("redirect"):
                    location = "https://127.0.0.1:%d%s" % (state.second_port, self.path)
                    return self.send_bytes(fault.get("status", 307), b"", {"Location": location})
                if "status" in fault:
                    data = fault.get("body", "")
                    data = data.encode("utf-8") if isinstance(data, str) else json.dumps(data).encode("utf-8")
                    if fault.get("cut"):
                        self.send_response(fault["status"])
                        self.send_header("Content-Length", str(len(data) + 100))
                        self.end_headers()
                        self.wfile.write(data)
                        self.close_connection = True
                        return
                    return self.send_bytes(fault["status"], data, fault.get("headers"), "application/json")
            if path.startswith("/2/"):
                return cloud_mock_dropbox.handle(self, self.command, path, query, headers, body, state)
            if path.startswith("/drive/v3/") or path.startswith("/upload/drive/v3/"):
                return self.drive(path, query, headers, body)
            return self.drive_error(404, "Not Found", "notFound")
        finally:
            self.uncount()
            body.close()

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = do_HEAD = handle_any

    def control(self, path, body):
        with state.lock:
            if path == "/_mock/requests" and self.command == "GET":
                return self.send_json(200, state.requests)
            if path == "/_mock/requests" and self.command == "DELETE":
                state.requests = []
                return self.send_json(200, {})
            if path == "/_mock/token" and self.command == "POST":
                state.token = (body.json() or {}).get("token", "")
                return self.send_json(200, {})
            if path == "/_mock/fault" and self.command == "POST":
                state.faults.append(body.json() or {})
                return self.send_json(200, {})
            if path == "/_mock/reset" and self.command == "POST":
                state.requests, state.faults, state.permissions = [], [], {}
                state.release_holds()
                for item in state.drive.values():
                    if "blob" in item:
                        os.unlink(item["blob"])
                state.drive = {}
                state.dropbox.clear()
                return self.send_json(200, {})
            if path == "/_mock/faults" and self.command == "DELETE":
                state.faults = []
                return self.send_json(200, {})
            if path == "/_mock/hold" and self.command == "POST":
                request = body.json() or {}
                state.holds.append((request.get("method", "POST"), request.get("path", ""), threading.Event()))
                return self.send_json(200, {})
            if path == "/_mock/release" and self.command == "POST":
                state.release_holds()
                return self.send_json(200, {})
            if path == "/_mock/drive/files" and self.command == "POST":
                for entry in body.json() or []:
                    self.seed_drive_file(entry)
                return self.send_json(200, {})
            if path == "/_mock/drive/files" and self.command == "GET":
                return self.send_json(200, [self.drive_dump(item) for item in state.drive.values()])
        return self.send_json(404, {"error": "no such control path"})

    # --- Drive v3 ----------------------------------------------------------

    def seed_drive_file(self, entry):
        item = {key: value for key, value in entry.items() if key != "content"}
        item.setdefault("id", uuid.uuid4().hex[:16])
        item.setdefault("mimeType", "application/octet-stream")
        item.setdefault("parents", ["root"])
        item.setdefault("modifiedTime", now_text())
        if "content" in entry:
            blob = state.new_blob()
            with open(blob, "wb") as out:
                out.write(entry["content"].encode("utf-8"))
            item["blob"] = blob
            item.setdefault("size", str(len(entry["content"].encode("utf-8"))))
        state.drive[item["id"]] = item

    def drive_dump(self, item):
        dumped = {key: value for key, value in item.items() if key != "blob"}
        if "blob" in item and os.path.getsize(item["blob"]) <= RECORDED_BODY:
            with open(item["blob"], "rb") as source:
                dumped["content"] = source.read().decode("utf-8", "replace")
        dumped["permissions"] = state.permissions.get(item["id"], [])
        return dumped

    def drive_listed(self, item):
        listed = {"id": item["id"], "name": item["name"], "mimeType": item["mimeType"],
                  "modifiedTime": item["modifiedTime"]}
        if item["mimeType"] != FOLDER_TYPE and "size" in item:
            listed["size"] = str(item["size"])
        return listed

    def drive(self, path, query, headers, body):
        parts = path.split("/")
        upload = path.startswith("/upload/")
        rest = parts[5:] if upload else parts[4:]  # after ".../v3/files"
        if (parts[4] if upload else parts[3]) != "files":
            return self.drive_error(404, "Not Found", "notFound")
        file_id = rest[0] if rest else None
        with state.lock:
            if upload:
                return self.drive_upload(file_id, query, headers, body)
            if file_id is None and self.command == "GET":
                return self.drive_list(query)
            if file_id is None and self.command == "POST":
                return self.drive_create(body)
            if file_id is not None and file_id not in state.drive:
                return self.drive_error(404, "File not found: %s." % file_id, "notFound")
            if len(rest) == 2 and rest[1] == "permissions" and self.command == "POST":
                permission = body.json() or {}
                if permission.get("type") not in ("anyone", "user", "group", "domain") or "role" not in permission:
                    return self.drive_error(400, "Invalid permission.")
                permission = dict(permission, id="anyoneWithLink")
                state.permissions.setdefault(file_id, []).append(permission)
                return self.send_json(200, dict(permission, kind="drive#permission"))
            if len(rest) != 1:
                return self.drive_error(404, "Not Found", "notFound")
            item = state.drive[file_id]
            if self.command == "GET" and query.get("alt") == "media":
                if item["mimeType"].startswith("application/vnd.google-apps."):
                    return self.drive_error(
                        403, "Only files with binary content can be downloaded. Use Export with Docs Editors files.",
                        "fileNotDownloadable")
                return self.send_file(200, item["blob"]) if "blob" in item else self.send_bytes(200, b"")
            if self.command == "GET":
                return self.send_json(200, self.drive_listed(item))
            if self.command == "DELETE":
                self.drive_remove(file_id)
                return self.send_bytes(204, b"")
            if self.command == "PATCH":
                metadata = body.json()
                if metadata is None and body.size:
                    return self.drive_error(400, "Invalid JSON payload received.")
                metadata = metadata or {}
                add = [value for value in query.get("addParents", "").split(",") if value]
                remove = [value for value in query.get("removeParents", "").split(",") if value]
                for parent in remove:
                    if parent not in item["parents"]:
                        return self.drive_error(400, "Parent %s is not a parent of the file." % parent)
                for parent in add:
                    if parent != "root" and parent not in state.drive:
                        return self.drive_error(404, "File not found: %s." % parent, "notFound")
                item["parents"] = [p for p in item["parents"] if p not in remove] + add
                if "name" in metadata:
                    item["name"] = metadata["name"]
                item["modifiedTime"] = now_text()
                return self.send_json(200, {"id": file_id, "parents": item["parents"], "name": item["name"]})
        return self.drive_error(405, "Method not allowed.")

    def drive_remove(self, file_id):
        item = state.drive.pop(file_id, None)
        if item and "blob" in item:
            os.unlink(item["blob"])
        for child_id in [key for key, child in state.drive.items() if file_id in child["parents"]]:
            self.drive_remove(child_id)

    def drive_create(self, body):
        metadata = body.json()
        if not isinstance(metadata, dict) or not metadata.get("name"):
            return self.drive_error(400, "Invalid JSON payload received.")
        parents = metadata.get("parents") or ["root"]
        for parent in parents:
            if parent != "root" and parent not in state.drive:
                return self.drive_error(404, "File not found: %s." % parent, "notFound")
        item = {"id": uuid.uuid4().hex[:16], "name": metadata["name"],
                "mimeType": metadata.get("mimeType", "application/octet-stream"), "parents": parents,
                "modifiedTime": now_text()}
        state.drive[item["id"]] = item
        return self.send_json(200, {"id": item["id"], "name": item["name"], "mimeType": item["mimeType"]})

    def drive_upload(self, file_id, query, headers, body):
        if query.get("uploadType") != "multipart":
            return self.drive_error(400, "Bad uploadType.")
        match = re.match(r"multipart/related;\s*boundary=(\S+)", headers.get("content-type", ""))
        if not match or not body.complete:
            return self.drive_error(400, "Bad multipart request.")
        boundary = match.group(1).strip('"').encode("utf-8")
        head = body.head(RECORDED_BODY)
        opening = b"--" + boundary + b"\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        if not head.startswith(opening):
            return self.drive_error(400, "Bad multipart request: no metadata part.")
        metadata_end = head.find(b"\r\n--" + boundary + b"\r\n", len(opening))
        if metadata_end < 0:
            return self.drive_error(400, "Bad multipart request: metadata part not closed.")
        try:
            metadata = json.loads(head[len(opening):metadata_end].decode("utf-8"))
        except ValueError:
            return self.drive_error(400, "Bad multipart request: metadata is not JSON.")
        media_head = metadata_end + len(b"\r\n--" + boundary + b"\r\n")
        header_end = head.find(b"\r\n\r\n", media_head)
        if header_end < 0:
            return self.drive_error(400, "Bad multipart request: no media part.")
        content_start = header_end + 4
        closing = b"\r\n--" + boundary + b"--\r\n"
        body.file.seek(body.size - len(closing))
        tail = body.file.read(len(closing))
        if tail != closing:
            return self.drive_error(400, "Bad multipart request: not closed.")
        content_length = body.size - len(closing) - content_start
        if content_length < 0:
            return self.drive_error(400, "Bad multipart request.")
        if file_id is not None:
            item = state.drive.get(file_id)
            if item is None:
                return self.drive_error(404, "File not found: %s." % file_id, "notFound")
            if item["mimeType"] == FOLDER_TYPE:
                return self.drive_error(400, "A folder has no content to replace.")
            if "parents" in metadata:
                return self.drive_error(403, "The parents field is not directly writable in update requests.",
                                        "fieldNotWritable")
        else:
            parents = metadata.get("parents") or ["root"]
            item = {"id": uuid.uuid4().hex[:16], "name": metadata.get("name", "Untitled"),
                    "mimeType": metadata.get("mimeType", "application/octet-stream"), "parents": parents}
            state.drive[item["id"]] = item
        if "name" in metadata:
            item["name"] = metadata["name"]
        blob = item.get("blob") or state.new_blob()
        body.copy_range(content_start, content_length, blob)
        item["blob"] = blob
        item["size"] = str(content_length)
        item["modifiedTime"] = now_text()
        return self.send_json(200, {"id": item["id"], "name": item["name"], "mimeType": item["mimeType"]})

    def drive_list(self, query):
        clauses = parse_drive_query(query.get("q", ""))
        if clauses is None:
            return self.drive_error(400, "Invalid Value", "invalid")
        try:
            page_size = int(query.get("pageSize", "100"))
        except ValueError:
            return self.drive_error(400, "Invalid pageSize.")
        page_size = max(1, min(page_size, 1000))
        matching = [item for item in state.drive.values() if all(clause(item) for clause in clauses)]
        token = query.get("pageToken", "")
        start = 0
        if token:
            if not token.startswith("page-"):
                return self.drive_error(400, "Invalid pageToken.")
            start = int(token[5:])
        page = matching[start:start + page_size]
        answer = {"files": [self.drive_listed(item) for item in page]}
        if start + page_size < len(matching):
            answer["nextPageToken"] = "page-%d" % (start + page_size)
        return self.send_json(200, answer)


def parse_drive_query(text):
    """The clauses of a Drive search query as tests on a file, or None when
    the query is not well formed. Knows the forms the client sends."""
    tokens = []
    position = 0
    pattern = re.compile(r"\s*(?:'((?:[^'\\]|\\.)*)'|(!=|=)|([A-Za-z]+))")
    while position < len(text):
        match = pattern.match(text, position)
        if not match:
            if text[position:].strip() == "":
                break
            return None
        position = match.end()
        if match.group(1) is not None:
            literal = match.group(1)
            if not re.fullmatch(r"(?:[^'\\]|\\['\\])*", literal):
                return None
            tokens.append(("text", re.sub(r"\\(.)", r"\1", literal)))
        elif match.group(2):
            tokens.append(("op", match.group(2)))
        else:
            tokens.append(("word", match.group(3)))
    clauses = []
    groups = [[]]
    for token in tokens:
        if token == ("word", "and"):
            groups.append([])
        else:
            groups[-1].append(token)
    for group in groups:
        if len(group) == 3 and group[0][0] == "text" and group[1:] == [("word", "in"), ("word", "parents")]:
            parent = group[0][1]
            clauses.append(lambda item, parent=parent: parent in item["parents"])
        elif len(group) == 3 and group[0] == ("word", "trashed") and group[1] == ("op", "=") \
                and group[2] in (("word", "false"), ("word", "true")):
            clauses.append(lambda item, want=group[2][1] == "true": item.get("trashed", False) == want)
        elif len(group) == 3 and group[0] in (("word", "name"), ("word", "mimeType")) and group[1][0] == "op" \
                and group[2][0] == "text":
            field, negate, value = group[0][1], group[1][1] == "!=", group[2][1]
            clauses.append(lambda item, f=field, n=negate, v=value: (item.get(f) == v) != n)
        else:
            return None
    return clauses


def main():
    global state
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    make_certificates(folder)
    state = State(folder)
    try:
        with open(os.path.join(folder, "token"), encoding="utf-8") as source:
            state.token = source.read().strip()
    except OSError:
        pass
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    servers = []
    for wanted in (port, 0):
        server = Server(("127.0.0.1", wanted), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    state.second_port = servers[1].server_address[1]
    with open(os.path.join(folder, "ports.new"), "w", encoding="utf-8") as ports:
        ports.write("%d %d\n" % (servers[0].server_address[1], servers[1].server_address[1]))
    os.replace(os.path.join(folder, "ports.new"), os.path.join(folder, "ports"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
