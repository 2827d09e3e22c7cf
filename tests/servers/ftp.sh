#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Loopback FTP servers for the connection tests.
#
#   ftp.sh start DIR   starts vsftpd on free 127.0.0.1 ports and writes
#                      DIR/ftp.env (PORT_PLAIN, PORT_IMPLICIT, USER, ROOT, CA)
#   ftp.sh stop DIR    stops what start started, by pid
#
# One instance speaks plain FTP and accepts AUTH TLS (explicit); a second one
# speaks TLS from the first byte (implicit). Both serve DIR/root to the
# anonymous account with write access. The certificate is made here, signed
# by a CA made here, and names only the address 127.0.0.1, so a client that
# asks for "localhost" must refuse it.
set -eu

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop() {
    for pidfile in "$dir"/vsftpd-*.pid; do
        [ -f "$pidfile" ] || continue
        pid="$(cat "$pidfile")"
        kill "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
    local port="$1" pid="$2"
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "vsftpd ended at start; see $dir/vsftpd-*.log" >&2
            return 1
        fi
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "vsftpd did not listen on $port" >&2
    return 1
}

make_certificates() {
    # P-256 keys: an RSA key takes half a second to make on a busy machine.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Pelmar Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

write_config() {
    local name="$1" port="$2" implicit="$3"
    cat > "$dir/vsftpd-$name.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=NO
# The anonymous password "wrong-password" is refused like a wrong password.
deny_email_enable=YES
# A refused login answers at once (vsftpd waits a second by default).
delay_failed_login=0
banned_email_file=$dir/banned
anon_root=$dir/root
ftp_username=daemon
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
secure_chroot_dir=$dir/empty
pasv_enable=YES
pasv_address=127.0.0.1
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
hide_ids=YES
xferlog_enable=YES
vsftpd_log_file=$dir/vsftpd-$name.log
dual_log_enable=NO
ssl_enable=YES
implicit_ssl=$implicit
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
ssl_ciphers=HIGH
rsa_cert_file=$dir/server.pem
rsa_private_key_file=$dir/server.key
CONF
}

start() {
    [ -x /usr/sbin/vsftpd ] || { echo "vsftpd is not installed" >&2; exit 77; }
    mkdir -p "$dir/root/pub" "$dir/empty"
    chmod 0755 "$dir" "$dir/empty" "$dir/root"
    # The anonymous account writes as daemon, whose home exists (vsftpd enters
    # it before the anonymous root).
    chmod 0777 "$dir/root/pub"
    make_certificates
    echo wrong-password > "$dir/banned"
    local plain implicit
    plain="$(free_port)"
    implicit="$(free_port)"
    write_config plain "$plain" NO
    write_config implicit "$implicit" YES
    for name in plain implicit; do
        /usr/sbin/vsftpd "$dir/vsftpd-$name.conf" > "$dir/vsftpd-$name.out" 2>&1 &
        echo $! > "$dir/vsftpd-$name.pid"
    done
    wait_for_port "$plain" "$(cat "$dir/vsftpd-plain.pid")" || { stop; exit 1; }
    wait_for_port "$implicit" "$(cat "$dir/vsftpd-implicit.pid")" || { stop; exit 1; }
    cat > "$dir/ftp.env" <<ENV
PORT_PLAIN=$plain
PORT_IMPLICIT=$implicit
USER=anonymous
ROOT=$dir/root
CA=$dir/ca.pem
ENV
}

case "$command" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
