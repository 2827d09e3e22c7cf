#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in front of the S3 test peer, which accepts any well-formed
# signature: recomputes each request's AWS Signature V4 with botocore (the
# request's own x-amz-date and headers) and answers 403 SignatureDoesNotMatch
# on a mismatch; forwards everything else unchanged, except that with
# LISTING_PAGE_KEYS in the environment a listing that names no page size gets
# that one (S3 and s3rver page at 1000 keys), so that a test crosses page
# boundaries with a few dozen keys instead of thousands.
#
#   s3_sigv4_gate.py PORT UPSTREAM_PORT CREDENTIALS_FILE [CERT KEY]
#
# CREDENTIALS_FILE holds "ACCESS_KEY SECRET_KEY" on one line. With CERT and
# KEY the gate speaks TLS.
import datetime
import http.client
import http.server
import os
import socketserver
import ssl
import sys

import botocore.auth
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials


class RequestClock(datetime.datetime):
    instant = None

    @classmethod
    def utcnow(cls):
        return cls.instant


class RequestDatetimeModule:
    datetime = RequestClock


botocore.auth.datetime = RequestDatetimeModule

port, upstream_port, credentials_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(credentials_file) as f:
    access_key, secret_key = f.read().split()
secure = len(sys.argv) > 5
page_keys = os.environ.get("LISTING_PAGE_KEYS", "")

MISMATCH = (
    '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>SignatureDoesNotMatch</Code>'
    "<Message>The request signature we calculated does not match the signature you provided."
    "</Message></Error>"
)


def forwarded_path(method, path):
    """`path` with a page size added to a listing that names none."""
    query = path.partition("?")[2].split("&")
    if not page_keys or method != "GET" or "list-type=2" not in query:
        return path
    if any(p.startswith("max-keys=") for p in query):
        return path
    return f"{path}&max-keys={page_keys}"


def expected_authorization(method, host, path, headers):
    amz_date = headers.get("x-amz-date", "")
    authorization = headers.get("Authorization", "")
    try:
        RequestClock.instant = RequestClock.strptime(amz_date, "%Y%m%dT%H%M%SZ")
        scope = authorization.split("Credential=", 1)[1].split(",", 1)[0].split("/")
        region = scope[2]
    except (ValueError, IndexError):
        return None
    scheme = "https" if secure else "http"
    request = AWSRequest(method=method, url=f"{scheme}://{host}{path}")
    # The headers the client signed, as it sent them.
    try:
        signed = authorization.split("SignedHeaders=", 1)[1].split(",", 1)[0].split(";")
    except IndexError:
        return None
    for name in signed:
        if name != "host" and name in headers:
            request.headers[name] = headers[name]
    request.context["client_config"] = Config(s3={"payload_signing_enabled": False})
    S3SigV4Auth(Credentials(access_key, secret_key), "s3", region).add_auth(request)
    return request.headers["Authorization"]


class Gate(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes: with Nagle's algorithm the
    # body waits for the client's delayed acknowledgement, 40 ms a response.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = self.headers.get("Host", "")
        expected = expected_authorization(self.command, host, self.path, self.headers)
        if expected is None or expected != self.headers.get("Authorization"):
            answer = MISMATCH.encode()
            self.send_response(403)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(answer)
            return
        upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=120)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "transfer-encoding")}
        headers["Content-Length"] = str(len(body))
        upstream.request(self.command, forwarded_path(self.command, self.path), body=body, headers=headers)
        response = upstream.getresponse()
        data = response.read()
        self.send_response(response.status)
        for name, value in response.getheaders():
            if name.lower() not in ("connection", "transfer-encoding", "content-length", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        upstream.close()

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", port), Gate)
if secure:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
