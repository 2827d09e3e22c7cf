#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A loopback ProFTPD for the connection tests.
#
#   proftpd.sh start DIR   starts Debian's proftpd on a free 127.0.0.1 port
#                          and writes DIR/proftpd.env (PORT, USER,
#                          PASSWORD_FILE, ROOT, and UID and GID, the ids
#                          the account's files get)
#   proftpd.sh stop DIR    stops it by pid
#
# proftpd-core conflicts with vsftpd, so it is never installed: it runs from
# the package as scripts/install-dependencies --tests unpacked it (into
# $PELMAR_TEST_PACKAGES/proftpd-core, /opt/pelmar-tests by default). The
# configuration is the package's proftpd.conf and modules.conf, the files its
# installation puts in /etc/proftpd; only what a loopback instance must set
# differs: the port and address, the server's own account (the package's
# "proftpd" account is made by its installation, which never ran), the module
# folder, the pid, scoreboard, delay and log files under DIR, and one account
# of its own (an AuthUserFile) whose home DIR/root is its root. Its password
# is made here and read from DIR/password.
set -eu

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
package="${PELMAR_TEST_PACKAGES:-/opt/pelmar-tests}/proftpd-core"
proftpd="$package/usr/sbin/proftpd"
shipped="$package/usr/share/proftpd/templates"

stop() {
    [ -f "$dir/proftpd.pid" ] || return 0
    pid="$(cat "$dir/proftpd.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$dir/proftpd.pid"
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start() {
    [ -x "$proftpd" ] && [ -f "$shipped/proftpd.conf" ] \
        || { echo "proftpd-core is not unpacked in $package (scripts/install-dependencies --tests)" >&2; exit 77; }
    mkdir -p "$dir/root" "$dir/run"
    chmod 0755 "$dir" "$dir/run"
    local port user group uid gid
    port="$(free_port)"
    if [ "$(id -u)" = 0 ]; then
        # As root the daemon and the login drop to an account every system
        # has (root may not log in).
        user=nobody
        group=nogroup
        uid="$(id -u nobody)"
        gid="$(getent group nogroup | cut -d: -f3)"
        chown "$uid:$gid" "$dir/root"
    else
        user="$(id -un)"
        group="$(id -gn)"
        uid="$(id -u)"
        gid="$(id -g)"
    fi
    [ -f "$dir/password" ] || /usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))' > "$dir/password"
    chmod 0600 "$dir/password"
    printf 'pelmar:%s:%s:%s::%s:/bin/sh\n' "$(openssl passwd -6 -stdin < "$dir/password")" "$uid" "$gid" \
        "$dir/root" > "$dir/passwd"
    chmod 0600 "$dir/passwd"
    # The shipped files, with the lines a second instance cannot share
    # replaced; everything else stays as Debian ships it.
    sed -e "s|^\\(\\s*\\)ModulePath\\s.*|\\1ModulePath $package/usr/lib/proftpd|" \
        "$shipped/modules.conf" > "$dir/modules.conf"
    sed -e "s|^\\(\\s*\\)Include /etc/proftpd/modules.conf|\\1Include $dir/modules.conf|" \
        -e "s|^\\(\\s*\\)Port\\s.*|\\1Port $port|" \
        -e "s|^\\(\\s*\\)User\\s.*|\\1User $user|" \
        -e "s|^\\(\\s*\\)Group\\s.*|\\1Group $group|" \
        -e "s|^\\(\\s*\\)UseIPv6\\s.*|\\1UseIPv6 off|" \
        -e "s|^\\(\\s*\\)TransferLog\\s.*|\\1TransferLog $dir/xferlog|" \
        -e "s|^\\(\\s*\\)SystemLog\\s.*|\\1SystemLog $dir/proftpd.log|" \
        -e "s|^\\(\\s*\\)ControlsLog\\s.*|\\1ControlsLog $dir/controls.log|" \
        -e "s|^\\(\\s*\\)ControlsSocket\\s.*|\\1ControlsSocket $dir/run/proftpd.sock|" \
        -e "s|^\\(\\s*\\)Include /etc/proftpd/conf.d/|# conf.d left out: the machine's own additions|" \
        "$shipped/proftpd.conf" > "$dir/proftpd.conf"
    cat >> "$dir/proftpd.conf" <<CONF

# The loopback instance's own files and its one account.
DefaultAddress 127.0.0.1
SocketBindTight on
PidFile $dir/proftpd.pid
ScoreboardFile $dir/run/proftpd.scoreboard
<IfModule mod_delay.c>
DelayTable $dir/run/proftpd.delay
</IfModule>
WtmpLog off
AuthOrder mod_auth_file.c
AuthUserFile $dir/passwd
DefaultRoot ~
CONF
    "$proftpd" --nodaemon --config "$dir/proftpd.conf" > "$dir/proftpd.out" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || { echo "proftpd ended at start:" >&2; cat "$dir/proftpd.out" >&2; exit 1; }
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    echo "$pid" > "$dir/proftpd.pid"
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "proftpd did not listen on $port" >&2; stop; exit 1; }
    cat > "$dir/proftpd.env" <<ENV
PORT=$port
USER=pelmar
PASSWORD_FILE=$dir/password
ROOT=$dir/root
UID=$uid
GID=$gid
ENV
}

case "$command" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
