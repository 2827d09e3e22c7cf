// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestCloudMock.h"

#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QJsonDocument>

#include <curl/curl.h>

namespace {

// Runs a Python HTTPS server as a child process for tests and steers it through its /_mock/ paths.
// start() writes the token into a temporary folder, launches the script on that folder and waits
// for its ports file, which supplies the ports behind the base URLs; requests therefore need an
// object that start() returned. The other public methods reach the server through control(), which
// sends one blocking curl request and parses the JSON answer. A failed request gives a null value,
// which the queries turn into an empty list.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    // curl treats any count other than the one it offered as a write error and aborts the
    // transfer.
    return size * count;
}

bool writePrivateFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed to the owner while the file is still empty, so the contents are never written under
    // the wider default mode.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(contents) == contents.size();
}

} // namespace

std::unique_ptr<PLMTestCloudMock> PLMTestCloudMock::start(const QByteArray &token, QString *skipReason)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python) || !QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
        *skipReason = QStringLiteral("/usr/bin/python3 or /usr/bin/openssl is not installed");
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here on an early return
    // destroys the mock, and with it the process and the folder.
    auto mock = std::unique_ptr<PLMTestCloudMock>(new PLMTestCloudMock);
    // The token file has to exist before the process starts, since the script is given nothing but
    // the folder's path.
    if (!mock->m_folder.isValid() || !writePrivateFile(mock->m_folder.filePath(QStringLiteral("token")), token)) {
        *skipReason = QStringLiteral("no folder for the cloud mock");
        return nullptr;
    }
    mock->m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    mock->m_process.start(python, {QStringLiteral(PLM_TEST_SERVERS_DIR "/cloud_mock.py"), mock->m_folder.path()});
    QFile ports(mock->m_folder.filePath(QStringLiteral("ports")));
    // Also ends when the process has exited, so a script that fails at once does not cost the full
    // 30 seconds. Opening the ports file then decides whether the start succeeded.
    PLMWaitFor([&] { return ports.exists() || mock->m_process.state() == QProcess::NotRunning; },
               std::chrono::seconds(30));
    if (!ports.open(QIODevice::ReadOnly)) {
        *skipReason = QStringLiteral("tests/servers/cloud_mock.py did not start");
        return nullptr;
    }
    // "41001 41002\n" gives port 41001 and secondPort 41002; value() makes an absent number an
    // empty string, which toInt() turns into 0.
    const QList<QByteArray> numbers = ports.readAll().trimmed().split(' ');
    mock->port = numbers.value(0).toInt();
    mock->secondPort = numbers.value(1).toInt();
    mock->trustAnchors = mock->m_folder.filePath(QStringLiteral("ca.pem"));
    return mock;
}

PLMTestCloudMock::~PLMTestCloudMock()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Waiting here means the server has ended before the members go: first m_process, then
    // m_folder, which deletes the files the server was using.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray PLMTestCloudMock::baseURL() const
{
    return "https://127.0.0.1:" + QByteArray::number(port);
}

QByteArray PLMTestCloudMock::secondBaseURL() const
{
    return "https://127.0.0.1:" + QByteArray::number(secondPort);
}

QJsonValue PLMTestCloudMock::control(const QByteArray &method, const QByteArray &path, const QByteArray &body) const
{
    // Blocking on purpose: the mock answers control paths at once, and a
    // test's own request must not share the session under test.
    CURL *curl = curl_easy_init();
    if (!curl)
        return {};
    QByteArray answer;
    const QByteArray url = baseURL() + path;
    const QByteArray anchors = QFile::encodeName(trustAnchors);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // The mock's certificate is signed by its own CA, so verification succeeds only with that CA
    // given here.
    curl_easy_setopt(curl, CURLOPT_CAINFO, anchors.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (!body.isEmpty()) {
        // curl keeps this pointer without copying the bytes; `body` outlives the transfer because
        // it belongs to the caller.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        // Without an explicit size curl would measure the body with strlen() and stop at a NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Covers transport failures and timeouts only: an HTTP error status still ends as CURLE_OK,
    // and its body is parsed like any other.
    if (code != CURLE_OK)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    // An answer that is not JSON parses to a null document and comes back as an empty object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QList<QJsonObject> PLMTestCloudMock::requests() const
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : control("GET", "/_mock/requests").toArray())
        result.append(value.toObject());
    return result;
}

QList<QJsonObject> PLMTestCloudMock::requests(const QByteArray &method, const QString &pathPrefix) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &request : requests()) {
        // The method is compared case-sensitively, so "get" does not find a request recorded as
        // "GET".
        if ((method.isEmpty() || request.value(u"method").toString().toLatin1() == method)
            && request.value(u"path").toString().startsWith(pathPrefix))
            result.append(request);
    }
    return result;
}

void PLMTestCloudMock::clearRequests()
{
    control("DELETE", "/_mock/requests");
}

void PLMTestCloudMock::reset()
{
    control("POST", "/_mock/reset");
}

void PLMTestCloudMock::fault(const QJsonObject &fault)
{
    control("POST", "/_mock/fault", QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

void PLMTestCloudMock::clearFaults()
{
    control("DELETE", "/_mock/faults");
}

void PLMTestCloudMock::hold(const QByteArray &method, const QString &pathPrefix)
{
    const QJsonObject request{{QStringLiteral("method"), QString::fromLatin1(method)},
                              {QStringLiteral("path"), pathPrefix}};
    control("POST", "/_mock/hold", QJsonDocument(request).toJson(QJsonDocument::Compact));
}

void PLMTestCloudMock::release()
{
    control("POST", "/_mock/release");
}

void PLMTestCloudMock::setToken(const QByteArray &token)
{
    control(
        "POST", "/_mock/token",
        QJsonDocument(QJsonObject{{QStringLiteral("token"), QString::fromUtf8(token)}}).toJson(QJsonDocument::Compact));
}

void PLMTestCloudMock::addDriveFiles(const QJsonArray &files)
{
    control("POST", "/_mock/drive/files", QJsonDocument(files).toJson(QJsonDocument::Compact));
}

QList<QJsonObject> PLMTestCloudMock::driveFiles() const
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : control("GET", "/_mock/drive/files").toArray())
        result.append(value.toObject());
    return result;
}
