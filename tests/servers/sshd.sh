#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A loopback SSH server for the SFTP tests.
#
#   sshd.sh start DIR   starts /usr/sbin/sshd on a free 127.0.0.1 port with
#                       host keys of its own and writes DIR/ssh.env
#   sshd.sh stop DIR    stops it by pid
#
# The account is the one running the script, logging in with DIR/client_key.
# Keys are ECDSA: libcurl asks for the key type of the known_hosts entry, and
# for RSA that is the SHA-1 "ssh-rsa", which OpenSSH no longer accepts.
# DIR/known_hosts holds the server's key as ssh-keyscan reports it,
# DIR/known_hosts_hashed the same hashed (ssh-keygen -H), and
# DIR/known_hosts_changed another key under the same host and port.
set -eu

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop() {
    if [ -f "$dir/sshd.pid" ]; then
        kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
        rm -f "$dir/sshd.pid"
    fi
}

start() {
    [ -x /usr/sbin/sshd ] || { echo "sshd is not installed" >&2; exit 77; }
    command -v ssh-keyscan > /dev/null || { echo "ssh-keyscan is not installed" >&2; exit 77; }
    mkdir -p "$dir/root"
    chmod 0755 "$dir"
    # sshd started as root insists on its privilege separation folder.
    if [ "$(id -u)" = 0 ]; then
        mkdir -p /run/sshd
        chmod 0755 /run/sshd
    fi
    ssh-keygen -q -t ecdsa -b 256 -N '' -f "$dir/host_key" > /dev/null
    ssh-keygen -q -t ecdsa -b 256 -N '' -f "$dir/other_host_key" > /dev/null
    ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -f "$dir/client_key" > /dev/null
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    chmod 0600 "$dir/authorized_keys"
    local port
    port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
Subsystem sftp internal-sftp
CONF
    /usr/sbin/sshd -D -e -f "$dir/sshd_config" -p "$port" > "$dir/sshd.log" 2>&1 &
    echo $! > "$dir/sshd.pid"
    local pid
    pid="$(cat "$dir/sshd.pid")"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || { echo "sshd ended at start:" >&2; cat "$dir/sshd.log" >&2; exit 1; }
        if ssh-keyscan -t ecdsa -p "$port" 127.0.0.1 > "$dir/known_hosts" 2>/dev/null && [ -s "$dir/known_hosts" ]; then
            break
        fi
        sleep 0.1
    done
    [ -s "$dir/known_hosts" ] || { echo "sshd did not answer on $port" >&2; stop; exit 1; }
    cp "$dir/known_hosts" "$dir/known_hosts_hashed"
    ssh-keygen -q -H -f "$dir/known_hosts_hashed" > /dev/null 2>&1
    rm -f "$dir/known_hosts_hashed.old"
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/other_host_key.pub")" > "$dir/known_hosts_changed"
    cat > "$dir/ssh.env" <<ENV
PORT=$port
USER=$(id -un)
KEY=$dir/client_key
ROOT=$dir/root
KNOWN_HOSTS=$dir/known_hosts
KNOWN_HOSTS_HASHED=$dir/known_hosts_hashed
KNOWN_HOSTS_CHANGED=$dir/known_hosts_changed
ENV
}

case "$command" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
