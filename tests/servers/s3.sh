#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A loopback S3 peer for the connection tests and benchmarks: s3rver (from the
# lock file beside this script) on a plain loopback port, behind
# s3_sigv4_gate.py, which checks every signature, speaks TLS and hands out
# listings in pages of 10 keys (the tests cross page boundaries cheaply).
#
#   s3.sh start DIR   starts both on free 127.0.0.1 ports with the buckets
#                     "photos" and "other", and writes DIR/s3.env (HOST:
#                     the service host, "s3.localhost"; PORT: the gate over
#                     https; UPSTREAM_PORT: s3rver itself over http;
#                     ACCESS_KEY; CREDENTIALS_FILE, whose line is
#                     "ACCESS_KEY SECRET"; CA; PAGE_KEYS: the gate's
#                     listing page size)
#   s3.sh stop DIR    stops what start started, by pid
#
# Virtual-hosted requests name BUCKET.s3.localhost, which s3rver reads as the
# bucket; the certificate names 127.0.0.1, localhost, s3.localhost and each
# bucket's host (libcurl resolves *.localhost to loopback itself, and refuses
# a wildcard of one label). s3rver is installed once per lock file under the user's cache.
set -eu

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
buckets="photos other"
page_keys=10

# Whether process $1 still runs. A stopped server stays a zombie until the
# process that adopted it collects it, which can take seconds.
running() {
    local state
    state="$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
    for name in gate s3rver; do
        [ -f "$dir/$name.pid" ] || continue
        pid="$(cat "$dir/$name.pid")"
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            running "$pid" || break
            sleep 0.1
        done
        rm -f "$dir/$name.pid"
    done
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
    local port="$1" log="$2"
    for _ in $(seq 200); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "nothing listens on $port; see $log" >&2
    cat "$log" >&2 2>/dev/null || true
    return 1
}

install_s3rver() {
    local lock_hash cache
    lock_hash="$(sha256sum "$here/s3/package-lock.json" | cut -c1-16)"
    cache="${PELMAR_S3RVER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelmar-tests}/s3rver-$lock_hash"
    if [ ! -x "$cache/node_modules/.bin/s3rver" ]; then
        local staging="$cache.partial.$$"
        rm -rf "$staging"
        mkdir -p "$staging"
        cp "$here/s3/package.json" "$here/s3/package-lock.json" "$staging/"
        (cd "$staging" && npm ci --no-audit --no-fund --loglevel=error >&2)
        # Another run may have finished first: its copy is as good.
        mv -T "$staging" "$cache" 2>/dev/null || rm -rf "$staging"
    fi
    echo "$cache/node_modules/.bin/s3rver"
}

make_certificates() {
    # P-256 keys: an RSA key takes half a second to make on a busy machine.
    local names="subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:s3.localhost"
    for bucket in $buckets; do
        names="$names,DNS:$bucket.s3.localhost"
    done
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Pelmar Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf '%s\nbasicConstraints=CA:FALSE\n' "$names" > "$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

start() {
    mkdir -p "$dir/data"
    local s3rver upstream port
    s3rver="$(install_s3rver)"
    # s3rver's own fixed account; the gate checks signatures against it.
    printf 'S3RVER S3RVER\n' > "$dir/credentials"
    chmod 600 "$dir/credentials"
    upstream="$(free_port)"
    local configure=()
    for bucket in $buckets; do
        configure+=(--configure-bucket "$bucket")
    done
    # s3rver encrypts its continuation tokens with DES, which OpenSSL 3 keeps
    # only in its legacy provider.
    NODE_OPTIONS=--openssl-legacy-provider "$s3rver" -d "$dir/data" -a 127.0.0.1 -p "$upstream" --silent --service-endpoint localhost \
        "${configure[@]}" > "$dir/s3rver.log" 2>&1 &
    echo $! > "$dir/s3rver.pid"
    # The gate starts while node does: it reaches s3rver only per request.
    make_certificates
    port="$(free_port)"
    LISTING_PAGE_KEYS="$page_keys" /usr/bin/python3 "$here/s3_sigv4_gate.py" "$port" "$upstream" "$dir/credentials" \
        "$dir/server.pem" "$dir/server.key" > "$dir/gate.log" 2>&1 &
    echo $! > "$dir/gate.pid"
    wait_for_port "$upstream" "$dir/s3rver.log"
    wait_for_port "$port" "$dir/gate.log"
    cat > "$dir/s3.env" <<ENV
HOST=s3.localhost
PORT=$port
UPSTREAM_PORT=$upstream
ACCESS_KEY=S3RVER
CREDENTIALS_FILE=$dir/credentials
CA=$dir/ca.pem
PAGE_KEYS=$page_keys
ENV
}

case "$command" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
