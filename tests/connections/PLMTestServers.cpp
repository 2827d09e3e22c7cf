// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/connections/PLMTestServers.h"

#include <QFile>
#include <QProcess>
#include <QSettings>

#include <unistd.h>

namespace {

QString script(const char *name)
{
    return QStringLiteral(PLM_TEST_SERVERS_DIR "/") + QString::fromLatin1(name);
}

bool runScript(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        *output = QStringLiteral("timed out");
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

std::unique_ptr<PLMTestFTPServer> PLMTestFTPServer::start(QString *skipReason)
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd"))) {
        *skipReason = QStringLiteral("vsftpd is not installed (/usr/sbin/vsftpd)");
        return nullptr;
    }
    if (::geteuid() != 0) {
        *skipReason = QStringLiteral("vsftpd serves its test account only when started as root");
        return nullptr;
    }
    auto server = std::unique_ptr<PLMTestFTPServer>(new PLMTestFTPServer);
    QString output;
    if (!server->m_folder.isValid()
        || !runScript(script("ftp.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/ftp.sh could not start vsftpd: ") + output;
        return nullptr;
    }
    QSettings env(server->m_folder.filePath(QStringLiteral("ftp.env")), QSettings::IniFormat);
    server->plainPort = env.value(QStringLiteral("PORT_PLAIN")).toInt();
    server->implicitPort = env.value(QStringLiteral("PORT_IMPLICIT")).toInt();
    server->user = env.value(QStringLiteral("USER")).toString();
    server->root = env.value(QStringLiteral("ROOT")).toString();
    server->trustAnchors = env.value(QStringLiteral("CA")).toString();
    return server;
}

PLMTestFTPServer::~PLMTestFTPServer()
{
    QString output;
    runScript(script("ftp.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}

std::unique_ptr<PLMTestSSHServer> PLMTestSSHServer::start(QString *skipReason)
{
    for (const char *program : {"/usr/sbin/sshd", "/usr/bin/ssh-keyscan", "/usr/bin/ssh-keygen"}) {
        if (!QFile::exists(QString::fromLatin1(program))) {
            *skipReason = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
            return nullptr;
        }
    }
    auto server = std::unique_ptr<PLMTestSSHServer>(new PLMTestSSHServer);
    QString output;
    if (!server->m_folder.isValid()
        || !runScript(script("sshd.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/sshd.sh could not start sshd: ") + output;
        return nullptr;
    }
    QSettings env(server->m_folder.filePath(QStringLiteral("ssh.env")), QSettings::IniFormat);
    server->port = env.value(QStringLiteral("PORT")).toInt();
    server->user = env.value(QStringLiteral("USER")).toString();
    server->privateKey = env.value(QStringLiteral("KEY")).toString();
    server->root = env.value(QStringLiteral("ROOT")).toString();
    server->knownHosts = env.value(QStringLiteral("KNOWN_HOSTS")).toString();
    server->knownHostsHashed = env.value(QStringLiteral("KNOWN_HOSTS_HASHED")).toString();
    server->knownHostsChanged = env.value(QStringLiteral("KNOWN_HOSTS_CHANGED")).toString();
    return server;
}

PLMTestSSHServer::~PLMTestSSHServer()
{
    QString output;
    runScript(script("sshd.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}
