// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

private:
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

private:
    QTemporaryDir m_folder;
};
