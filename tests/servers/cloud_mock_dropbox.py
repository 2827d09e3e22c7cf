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

Paths compare without case, as Dropbox does; each item keeps the case it
was made with ("path_display", "name"). Listings come in pages of
PAGE_SIZE entries. The content endpoint refuses a "Dropbox-API-Arg" header
holding anything outside ASCII, as the service does.
"""
import json
import os
import time
import uuid

PAGE_SIZE = 2


def error(handler, status, summary, tag):
    handler.send_json(status, {"error_summary": summary, "error": {".tag": tag}})


def now_text():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def items(state):
    return state.dropbox.setdefault("items", {})  # lower path -> item, in creation order


def parent_of(path):
    return path.rsplit("/", 1)[0]


def metadata(item):
    data = {".tag": item["tag"], "name": item["path_display"].rsplit("/", 1)[1],
            "path_lower": item["path_display"].lower(), "path_display": item["path_display"], "id": item["id"]}
    if item["tag"] == "file":
        data.update({"size": item["size"], "client_modified": item["modified"], "server_modified": item["modified"]})
    return data


def add_folders(state, path):
    """Makes the folders above `path` that are missing, as Dropbox does."""
    parts = path.split("/")[1:-1]
    current = ""
    for part in parts:
        current += "/" + part
        if current.lower() not in items(state):
            items(state)[current.lower()] = {"tag": "folder", "path_display": current, "id": "id:" + uuid.uuid4().hex}


def children(state, folder):
    prefix = folder.lower() + "/"
    return [item for key, item in items(state).items() if key.startswith(prefix) and "/" not in key[len(prefix):]]


def arguments(handler, headers):
    header = headers.get("dropbox-api-arg", "")
    if any(ord(character) >= 0x7f for character in header):
        handler.send_bytes(400, b"Error in call: Dropbox-API-Arg must be ASCII with \\u escapes.",
                           content_type="text/plain")
        return None
    try:
        return json.loads(header)
    except ValueError:
        handler.send_bytes(400, b"Error in call: Dropbox-API-Arg is not JSON.", content_type="text/plain")
        return None


def list_page(handler, state, folder, offset):
    entries = children(state, folder)
    page = entries[offset:offset + PAGE_SIZE]
    more = offset + PAGE_SIZE < len(entries)
    cursor = uuid.uuid4().hex
    state.dropbox.setdefault("cursors", {})[cursor] = (folder, offset + PAGE_SIZE)
    handler.send_json(200, {"entries": [metadata(item) for item in page], "cursor": cursor, "has_more": more})


def handle(handler, method, path, query, headers, body, state):
    with state.lock:
        if path == "/2/files/upload":
            return upload(handler, headers, body, state)
        if path == "/2/files/download":
            args = arguments(handler, headers)
            if args is None:
                return None
            item = items(state).get(args.get("path", "").lower())
            if not item or item["tag"] != "file":
                return error(handler, 409, "path/not_found/..", "path")
            result = json.dumps(metadata(item), ensure_ascii=True)
            return handler.send_file(200, item["blob"], {"Dropbox-API-Result": result})

        if headers.get("content-type", "") != "application/json":
            return handler.send_bytes(400, b"Error in call: bad Content-Type.", content_type="text/plain")
        args = body.json()
        if not isinstance(args, dict):
            return handler.send_bytes(400, b"Error in call: body is not a JSON object.", content_type="text/plain")

        if path == "/2/files/list_folder":
            folder = args.get("path", "")
            if folder and (folder.lower() not in items(state) or items(state)[folder.lower()]["tag"] != "folder"):
                return error(handler, 409, "path/not_found/..", "path")
            return list_page(handler, state, folder, 0)
        if path == "/2/files/list_folder/continue":
            found = state.dropbox.get("cursors", {}).pop(args.get("cursor", ""), None)
            if not found:
                return error(handler, 409, "reset/..", "reset")
            return list_page(handler, state, found[0], found[1])
        if path == "/2/files/get_metadata":
            item = items(state).get(args.get("path", "").lower())
            if not item:
                return error(handler, 409, "path/not_found/..", "path")
            return handler.send_json(200, metadata(item))
        if path == "/2/files/create_folder_v2":
            target = args.get("path", "")
            if target.lower() in items(state):
                return error(handler, 409, "path/conflict/folder/..", "path")
            add_folders(state, target)
            item = {"tag": "folder", "path_display": target, "id": "id:" + uuid.uuid4().hex}
            items(state)[target.lower()] = item
            return handler.send_json(200, {"metadata": metadata(item)})
        if path == "/2/files/delete_v2":
            target = args.get("path", "").lower()
            if target not in items(state):
                return error(handler, 409, "path_lookup/not_found/..", "path_lookup")
            item = items(state)[target]
            for key in [key for key in items(state) if key == target or key.startswith(target + "/")]:
                del items(state)[key]
            return handler.send_json(200, {"metadata": metadata(item)})
        if path == "/2/files/move_v2":
            return move(handler, args, state)
        if path == "/2/sharing/create_shared_link_with_settings":
            target = args.get("path", "").lower()
            if target not in items(state):
                return error(handler, 409, "path/not_found/..", "path")
            links = state.dropbox.setdefault("links", {})
            if target in links:
                return error(handler, 409, "shared_link_already_exists/..", "shared_link_already_exists")
            name = items(state)[target]["path_display"].rsplit("/", 1)[1]
            links[target] = "https://www.dropbox.com/s/%s/%s?dl=0" % (uuid.uuid4().hex[:15], name)
            return handler.send_json(200, {".tag": "file", "url": links[target], "name": name,
                                           "path_lower": target})
        if path == "/2/sharing/list_shared_links":
            target = args.get("path", "").lower()
            link = state.dropbox.get("links", {}).get(target)
            return handler.send_json(200, {"links": [{"url": link, "path_lower": target}] if link else [],
                                           "has_more": False})
    return error(handler, 404, "not_found/..", "not_found")


def upload(handler, headers, body, state):
    args = arguments(handler, headers)
    if args is None:
        return None
    if headers.get("content-type", "") != "application/octet-stream":
        return handler.send_bytes(400, b"Error in call: bad Content-Type.", content_type="text/plain")
    target = args.get("path", "")
    existing = items(state).get(target.lower())
    mode = args.get("mode", "add")
    if existing and (mode == "add" or existing["tag"] != "file"):
        return error(handler, 409, "path/conflict/file/..", "path")
    blob = state.new_blob()
    body.copy_range(0, body.size, blob)
    if existing:
        os.unlink(existing["blob"])
    add_folders(state, target)
    item = {"tag": "file", "path_display": existing["path_display"] if existing else target,
            "id": existing["id"] if existing else "id:" + uuid.uuid4().hex, "size": body.size,
            "modified": now_text(), "blob": blob}
    items(state)[target.lower()] = item
    return handler.send_json(200, metadata(item))


def move(handler, args, state):
    source = args.get("from_path", "").lower()
    target = args.get("to_path", "")
    if source not in items(state):
        return error(handler, 409, "from_lookup/not_found/..", "from_lookup")
    if target.lower() in items(state):
        return error(handler, 409, "to/conflict/file/..", "to")
    if target.lower() == source or target.lower().startswith(source + "/"):
        return error(handler, 409, "to/cant_move_folder_into_itself/..", "to")
    add_folders(state, target)
    moved = {}
    for key in [key for key in items(state) if key == source or key.startswith(source + "/")]:
        item = items(state).pop(key)
        item["path_display"] = target + item["path_display"][len(source):]
        moved[item["path_display"].lower()] = item
    items(state).update(moved)
    return handler.send_json(200, {"metadata": metadata(moved[target.lower()])})
