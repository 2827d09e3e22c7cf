#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A loopback WebDAV server (Apache mod_dav) for the connection tests and
# benchmarks.
#
#   webdav.sh start DIR   starts Apache on free 127.0.0.1 ports, plain HTTP
#                         and HTTPS, serving DIR/data under /dav/ to one
#                         account with Basic authentication, and writes
#                         DIR/webdav.env (PORT_HTTP, PORT_HTTPS, USER,
#                         PASSWORD_FILE, ROOT, CA)
#   webdav.sh stop DIR    stops what start started, by pid
#
# The account's password is read from DIR/password when it exists, else made
# here; it never appears on a command line. The certificate is signed by a
# CA made here and names 127.0.0.1 and localhost.
set -eu

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
modules=/usr/lib/apache2/modules

# Whether process $1 still runs. A stopped server stays a zombie until the
# process that adopted it collects it, which can take seconds.
running() {
    local state
    state="$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
    [ -f "$dir/apache.pid" ] || return 0
    pid="$(cat "$dir/apache.pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        running "$pid" || break
        sleep 0.1
    done
    rm -f "$dir/apache.pid"
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
    local port="$1"
    for _ in $(seq 100); do
        if [ -f "$dir/apache.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "apache2 did not listen on $port; see $dir/error.log" >&2
    cat "$dir/error.log" "$dir/apache.out" >&2 2>/dev/null || true
    return 1
}

make_certificates() {
    # P-256 keys: an RSA key takes half a second to make on a busy machine.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Pelmar Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

write_config() {
    local http="$1" https="$2" user_line=""
    if [ "$(id -u)" = 0 ]; then
        user_line="User www-data
Group www-data"
    fi
    cat > "$dir/apache.conf" <<CONF
ServerRoot "$dir"
DefaultRuntimeDir "$dir/run"
PidFile "$dir/apache.pid"
ServerName 127.0.0.1
Listen 127.0.0.1:$http
Listen 127.0.0.1:$https
$user_line
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule alias_module $modules/mod_alias.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
ErrorLog "$dir/error.log"
LogLevel warn
KeepAlive On
MaxKeepAliveRequests 0
LimitRequestBody 0
StartServers 1
ServerLimit 2
ThreadsPerChild 32
MaxRequestWorkers 64
DavLockDB "$dir/lock/DavLock"
SSLSessionCache "shmcb:$dir/run/ssl_scache(512000)"
<Directory />
    AllowOverride None
    Require all denied
</Directory>
Alias /dav "$dir/data"
<Directory "$dir/data">
    Dav On
    AllowOverride None
    Options None
    AuthType Basic
    AuthName "Pelmar test"
    AuthBasicProvider file
    AuthUserFile "$dir/htpasswd"
    Require valid-user
</Directory>
<VirtualHost 127.0.0.1:$https>
    SSLEngine on
    SSLCertificateFile "$dir/server.pem"
    SSLCertificateKeyFile "$dir/server.key"
</VirtualHost>
CONF
}

start() {
    [ -x /usr/sbin/apache2 ] || { echo "apache2 is not installed" >&2; exit 77; }
    [ -x /usr/bin/htpasswd ] || { echo "apache2-utils is not installed (htpasswd)" >&2; exit 77; }
    mkdir -p "$dir/data" "$dir/lock" "$dir/run"
    # The server's account must reach its data through this folder.
    chmod 0711 "$dir"
    make_certificates
    [ -f "$dir/password" ] || /usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))' > "$dir/password"
    chmod 0600 "$dir/password"
    # htpasswd -i reads the password from standard input.
    /usr/bin/htpasswd -c -i -B "$dir/htpasswd" pelmar < "$dir/password" 2>/dev/null
    if [ "$(id -u)" = 0 ]; then
        chown -R www-data:www-data "$dir/data" "$dir/lock"
        chgrp www-data "$dir/htpasswd" "$dir/server.key"
        chmod 0640 "$dir/htpasswd" "$dir/server.key"
    fi
    local http https
    http="$(free_port)"
    https="$(free_port)"
    write_config "$http" "$https"
    /usr/sbin/apache2 -f "$dir/apache.conf" -DFOREGROUND > "$dir/apache.out" 2>&1 &
    wait_for_port "$http" || { stop; exit 1; }
    wait_for_port "$https" || { stop; exit 1; }
    cat > "$dir/webdav.env" <<ENV
PORT_HTTP=$http
PORT_HTTPS=$https
USER=pelmar
PASSWORD_FILE=$dir/password
ROOT=$dir/data
CA=$dir/ca.pem
ENV
}

case "$command" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
