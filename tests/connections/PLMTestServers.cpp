// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/connections/PLMTestServers.h"

#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

#include <unistd.h>

namespace {

// Starts and stops the local servers the connection tests talk to. Each start() returns an object
// that owns a running server, or null with the reason a test can give for skipping. Except for the
// scripted HTTP server, a shell script does the work: it is given the object's temporary folder
// and leaves an env file there, from which ports, account and paths are read, and the destructor
// calls the same script with "stop" and the same folder. The scripted HTTP server is a child
// process that exchanges its answers and recorded requests with the test through files in that
// folder.
QString serverScript(const char *name)
{
    return QStringLiteral(PLM_TEST_SERVERS_DIR "/") + QString::fromLatin1(name);
}

// Returns true only if the program ended normally with exit code 0 within 60 seconds. Its output,
// error text included, goes to the caller, who appends it to the skip reason.
bool runScript(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        // Waits again after the kill so that the process is gone before the QProcess object is
        // destroyed.
        process.waitForFinished();
        *output = QStringLiteral("timed out");
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    // The exit code means something only after a normal exit, so the status is checked first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Reads the file afresh on each call, so a growing log gives the current count. A file that cannot
// be opened counts as 0.
int countInFile(const QString &path, const QByteArray &needle)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(needle)) : 0;
}

} // namespace

// The cheap conditions are checked first, so the skip reason names the real obstacle and not a
// failure inside the script.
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
    // The script runs only if the temporary folder exists; otherwise the reason ends after the
    // colon, since there is no output.
    if (!server->m_folder.isValid()
        || !runScript(serverScript("ftp.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/ftp.sh could not start vsftpd: ") + output;
        return nullptr;
    }
    // Plain KEY=value lines without a section can be read by their bare key. A missing key gives
    // port 0 or an empty string and no error.
    QSettings env(server->m_folder.filePath(QStringLiteral("ftp.env")), QSettings::IniFormat);
    server->plainPort = env.value(QStringLiteral("PORT_PLAIN")).toInt();
    server->implicitPort = env.value(QStringLiteral("PORT_IMPLICIT")).toInt();
    server->user = env.value(QStringLiteral("USER")).toString();
    server->root = env.value(QStringLiteral("ROOT")).toString();
    server->trustAnchors = env.value(QStringLiteral("CA")).toString();
    return server;
}

// Also runs when start() gives up after creating the object, so the script's stop must cope with a
// server that never came up. The folder is a member and still exists while this body runs.
PLMTestFTPServer::~PLMTestFTPServer()
{
    QString output;
    runScript(serverScript("ftp.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}

// Differs from the vsftpd start in having no checks of its own: the script's output supplies the
// reason.
std::unique_ptr<PLMTestProFTPServer> PLMTestProFTPServer::start(QString *skipReason)
{
    // tests/servers/proftpd.sh says where the unpacked package is missing.
    // The server's account reaches its root through this folder: not below
    // the test's private temporary folder.
    auto server
        = std::unique_ptr<PLMTestProFTPServer>(new PLMTestProFTPServer(QStringLiteral("/tmp/pelmar-proftpd-XXXXXX")));
    QString output;
    if (!server->m_folder.isValid()
        || !runScript(serverScript("proftpd.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/proftpd.sh could not start proftpd: ") + output;
        return nullptr;
    }
    QSettings env(server->m_folder.filePath(QStringLiteral("proftpd.env")), QSettings::IniFormat);
    server->port = env.value(QStringLiteral("PORT")).toInt();
    server->user = env.value(QStringLiteral("USER")).toString();
    server->root = env.value(QStringLiteral("ROOT")).toString();
    server->uid = env.value(QStringLiteral("UID")).toUInt();
    server->gid = env.value(QStringLiteral("GID")).toUInt();
    // The env file gives just the path of the password file. Trimming removes the line end, which
    // would otherwise become part of the password.
    QFile password(env.value(QStringLiteral("PASSWORD_FILE")).toString());
    if (password.open(QIODevice::ReadOnly))
        server->password = QString::fromUtf8(password.readAll().trimmed());
    return server;
}

PLMTestProFTPServer::~PLMTestProFTPServer()
{
    QString output;
    runScript(serverScript("proftpd.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}

// Adds the successful logins of the plain and the implicit TLS server, which log to separate
// files. vsftpd writes "OK LOGIN" for a success and "FAIL LOGIN" for a refusal, so refused
// attempts do not count.
int PLMTestFTPServer::logins() const
{
    return countInFile(m_folder.filePath(QStringLiteral("vsftpd-plain.log")), "OK LOGIN")
        + countInFile(m_folder.filePath(QStringLiteral("vsftpd-implicit.log")), "OK LOGIN");
}

// The first program that is missing becomes the skip reason. The object then carries three
// known-hosts files for the same server, so a test can choose between a recorded, a hashed and a
// changed key.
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
        || !runScript(serverScript("sshd.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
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
    // Built from the folder and not read from the env file, so the name must match the one the
    // script uses. Tests append keys to this file.
    server->authorizedKeys = server->m_folder.filePath(QStringLiteral("authorized_keys"));
    return server;
}

PLMTestSSHServer::~PLMTestSSHServer()
{
    QString output;
    runScript(serverScript("sshd.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}

// sshd logs "Accepted" followed by the method, such as "Accepted publickey for", once for each
// successful login. The count covers the server's whole life, so callers compare two readings.
int PLMTestSSHServer::logins() const
{
    return countInFile(m_folder.filePath(QStringLiteral("sshd.log")), "Accepted ");
}

// Follows the same pattern with Apache: check the programs, run the script, read the env file,
// then fetch the password from its own file.
std::unique_ptr<PLMTestWebDAVServer> PLMTestWebDAVServer::start(QString *skipReason)
{
    for (const char *program : {"/usr/sbin/apache2", "/usr/bin/htpasswd"}) {
        if (!QFile::exists(QString::fromLatin1(program))) {
            *skipReason = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
            return nullptr;
        }
    }
    // Apache's account must reach the data, and the test's own temporary
    // folder is private.
    auto server
        = std::unique_ptr<PLMTestWebDAVServer>(new PLMTestWebDAVServer(QStringLiteral("/tmp/pelmar-webdav-XXXXXX")));
    QString output;
    if (!server->m_folder.isValid()
        || !runScript(serverScript("webdav.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/webdav.sh could not start apache2: ") + output;
        return nullptr;
    }
    QSettings env(server->m_folder.filePath(QStringLiteral("webdav.env")), QSettings::IniFormat);
    server->httpPort = env.value(QStringLiteral("PORT_HTTP")).toInt();
    server->httpsPort = env.value(QStringLiteral("PORT_HTTPS")).toInt();
    server->user = env.value(QStringLiteral("USER")).toString();
    server->root = env.value(QStringLiteral("ROOT")).toString();
    server->trustAnchors = env.value(QStringLiteral("CA")).toString();
    QFile password(env.value(QStringLiteral("PASSWORD_FILE")).toString());
    if (password.open(QIODevice::ReadOnly))
        server->password = QString::fromUtf8(password.readAll().trimmed());
    return server;
}

PLMTestWebDAVServer::~PLMTestWebDAVServer()
{
    QString output;
    runScript(serverScript("webdav.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}

// Runs the Python script directly as a child process and has no stop script. The script announces
// that it is ready by creating the file "ports".
std::unique_ptr<PLMTestScriptedHTTPServer> PLMTestScriptedHTTPServer::start(QString *skipReason)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) {
        *skipReason = QStringLiteral("/usr/bin/python3 is not installed");
        return nullptr;
    }
    auto server = std::unique_ptr<PLMTestScriptedHTTPServer>(new PLMTestScriptedHTTPServer);
    // Error output goes straight to the test's own, where a Python traceback can be seen.
    server->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->m_process.start(python, {serverScript("http_script.py"), server->m_folder.path()});
    QFile ports(server->m_folder.filePath(QStringLiteral("ports")));
    // Also stops waiting when the process has ended, so a script that fails at once does not cost
    // the full 20 seconds.
    PLMWaitFor([&] { return ports.exists() || server->m_process.state() == QProcess::NotRunning; },
               std::chrono::seconds(20));
    // The result of the wait is not needed: after an early exit or a timeout there is no file to
    // open, and that decides.
    if (!ports.open(QIODevice::ReadOnly)) {
        *skipReason = QStringLiteral("tests/servers/http_script.py did not start");
        return nullptr;
    }
    // The file holds two numbers separated by a space: "40001 40002" gives port 40001 and
    // secondPort 40002. value() returns an empty entry for a missing number, which becomes 0.
    const QList<QByteArray> numbers = ports.readAll().trimmed().split(' ');
    server->port = numbers.value(0).toInt();
    server->secondPort = numbers.value(1).toInt();
    return server;
}

// Asks the process to end, and kills it after 5 seconds. The wait after the kill keeps it from
// still using the folder when that is removed.
PLMTestScriptedHTTPServer::~PLMTestScriptedHTTPServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Sets the answers for the next requests. The old request record is deleted first, so requests()
// then reports what arrived after this call.
void PLMTestScriptedHTTPServer::script(const QJsonArray &answers)
{
    QFile::remove(m_folder.filePath(QStringLiteral("requests.jsonl")));
    // Written under another name and renamed when complete, so the server never reads half a
    // script.
    QFile file(m_folder.filePath(QStringLiteral("script.json.tmp")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(answers).toJson(QJsonDocument::Compact));
        // Closing writes out buffered bytes before the file gets its final name.
        file.close();
        // QFile::rename does not replace an existing file, so the previous script has to go first.
        QFile::remove(m_folder.filePath(QStringLiteral("script.json")));
        file.rename(m_folder.filePath(QStringLiteral("script.json")));
    }
}

// Reads the record as one JSON object per line, in the order written. If no request has been
// recorded since the last script() call there is no file, and the list is empty.
QList<QJsonObject> PLMTestScriptedHTTPServer::requests() const
{
    QList<QJsonObject> result;
    QFile file(m_folder.filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

std::unique_ptr<PLMTestS3Server> PLMTestS3Server::start(QString *skipReason)
{
    auto server = std::make_unique<PLMTestS3Server>();
#ifdef PLM_S3RVER_CACHE
    // Tests run with a home of their own: keep s3rver in the build folder.
    qputenv("PELMAR_S3RVER_CACHE", PLM_S3RVER_CACHE);
#endif
    // The cache variable above has to be set before the script starts, since a child process
    // inherits the environment as it is at that moment.
    QString output;
    if (!server->m_folder.isValid()
        || !runScript(serverScript("s3.sh"), {QStringLiteral("start"), server->m_folder.path()}, &output)) {
        *skipReason = QStringLiteral("tests/servers/s3.sh could not start the S3 peer: ") + output;
        return nullptr;
    }
    QSettings env(server->m_folder.filePath(QStringLiteral("s3.env")), QSettings::IniFormat);
    server->host = env.value(QStringLiteral("HOST")).toString();
    server->port = env.value(QStringLiteral("PORT")).toInt();
    server->upstreamPort = env.value(QStringLiteral("UPSTREAM_PORT")).toInt();
    server->trustAnchors = env.value(QStringLiteral("CA")).toString();
    server->listingPageKeys = env.value(QStringLiteral("PAGE_KEYS")).toInt();
    QFile credentials(env.value(QStringLiteral("CREDENTIALS_FILE")).toString());
    if (credentials.open(QIODevice::ReadOnly)) {
        // simplified() turns any run of white space, line breaks included, into one space, so key
        // and secret may stand on one line or on two. A missing field becomes an empty string.
        const QList<QByteArray> fields = credentials.readAll().simplified().split(' ');
        server->accessKey = QString::fromUtf8(fields.value(0));
        server->secret = QString::fromUtf8(fields.value(1));
    }
    return server;
}

// Hands the script the same folder as at the start, which is how it finds the server to stop.
PLMTestS3Server::~PLMTestS3Server()
{
    QString output;
    runScript(serverScript("s3.sh"), {QStringLiteral("stop"), m_folder.path()}, &output);
}
