# SPDX-License-Identifier: GPL-3.0-or-later
"""The Dropbox v2 routes of cloud_mock.py (interface and content endpoints).

handle() gets every request whose path starts with "/2/" once its bearer
token has been checked and its scripted faults applied, and answers through
the handler: handler.send_json(status, value, headers=None),
handler.send_bytes(status, data, headers=None, content_type=...) and
handler.send_file(status, path, headers=None). `body` is spooled (body.size,
body.bytes(), body.json(), body.head(n), body.copy_range(offset, length,
path)); `state.lock` guards `state.dropbox`, a dict kept for these routes,
and `state.new_blob()` names a file for stored contents.
"""


def handle(handler, method, path, query, headers, body, state):
    handler.send_json(404, {"error_summary": "not_found/...", "error": {".tag": "not_found"}})
