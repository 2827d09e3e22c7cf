// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The loopback vsftpd of tests/servers/ftp.sh, started for one test suite
// and stopped by pid when it ends.
class PLMTestFTPServer
{
public:
    // Nothing, with `skipReason` set, when the server cannot run here.
    static std::unique_ptr<PLMTestFTPServer> start(QString *skipReason);
    ~PLMTestFTPServer();

    int plainPort = 0;    // plain FTP, and explicit TLS after AUTH TLS
    int implicitPort = 0; // TLS from the first byte
    QString user;
    QString root; // what the server shows as "/"; writable below "pub"
    QString trustAnchors;

    // Logins both instances logged so far.
    int logins() const;

private:
    QTemporaryDir m_folder;
};

// The loopback ProFTPD of tests/servers/proftpd.sh, configured as Debian
// ships it: plain FTP, one account whose home is its root, MLSD and SITE
// CHMOD offered.
class PLMTestProFTPServer
{
public:
    static std::unique_ptr<PLMTestProFTPServer> start(QString *skipReason);
    ~PLMTestProFTPServer();

    int port = 0;
    QString user;
    QString password;
    QString root; // what the server shows as "/"
    // The ids of files the account writes; test files it must replace get them.
    uint uid = 0;
    uint gid = 0;

private:
    explicit PLMTestProFTPServer(const QString &folderTemplate) : m_folder(folderTemplate) { }
    QTemporaryDir m_folder;
};

// The loopback sshd of tests/servers/sshd.sh, logging in the account running
// the tests with a key of its own.
class PLMTestSSHServer
{
public:
    static std::unique_ptr<PLMTestSSHServer> start(QString *skipReason);
    ~PLMTestSSHServer();

    int port = 0;
    QString user;
    QString privateKey;
    QString root; // an absolute folder the account may change
    QString knownHosts;
    QString knownHostsHashed;
    QString knownHostsChanged; // another key under the same host and port
    QString authorizedKeys;    // the account's keys sshd accepts

    // Logins (SSH handshakes that authenticated) sshd logged so far.
    int logins() const;

private:
    QTemporaryDir m_folder;
};

// The loopback Apache of tests/servers/webdav.sh: /dav/ over plain HTTP and
// HTTPS, one account with Basic authentication.
class PLMTestWebDAVServer
{
public:
    static std::unique_ptr<PLMTestWebDAVServer> start(QString *skipReason);
    ~PLMTestWebDAVServer();

    int httpPort = 0;
    int httpsPort = 0;
    QString user;
    QString password;
    QString root; // what the server shows under /dav/
    QString trustAnchors;
    QString folder() const { return m_folder.path(); }

private:
    explicit PLMTestWebDAVServer(const QString &folderTemplate) : m_folder(folderTemplate) { }
    QTemporaryDir m_folder;
};

// tests/servers/http_script.py: two loopback ports answering from a script,
// recording every request.
class PLMTestScriptedHTTPServer
{
public:
    static std::unique_ptr<PLMTestScriptedHTTPServer> start(QString *skipReason);
    ~PLMTestScriptedHTTPServer();

    // The answers the next requests get, in order: objects with "status",
    // "body", "headers" (a Location may name "{second}" for the second
    // port) and "cut". Forgets earlier requests.
    void script(const QJsonArray &answers);
    QList<QJsonObject> requests() const;

    int port = 0;
    int secondPort = 0;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// The loopback S3 peer of tests/servers/s3.sh: s3rver behind a gate that
// checks every signature, over HTTPS, with the buckets "photos" and "other".
class PLMTestS3Server
{
public:
    static std::unique_ptr<PLMTestS3Server> start(QString *skipReason);
    ~PLMTestS3Server();

    QString host;         // the service host; buckets are its subdomains
    int port = 0;         // the gate
    int upstreamPort = 0; // s3rver itself, plain HTTP
    QString accessKey;
    QString secret;
    QString trustAnchors;
    int listingPageKeys = 0; // the gate's listing pages hold at most this many keys

private:
    QTemporaryDir m_folder;
};
