// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// tests/servers/cloud_mock.py: the cloud drives' interfaces over HTTPS on a
// free loopback port, recording every request. The token is handed over in
// a file, never on a command line. Stopped by pid when this goes.
class PLMTestCloudMock
{
public:
    // Nothing, with `skipReason` set, when the mock cannot run here.
    static std::unique_ptr<PLMTestCloudMock> start(const QByteArray &token, QString *skipReason);
    ~PLMTestCloudMock();

    // "https://127.0.0.1:PORT", what the clients take as their base.
    QByteArray baseURL() const;
    QByteArray secondBaseURL() const;

    // Each as an object with "port", "method", "path" (decoded), "raw_path",
    // "query" (object of decoded values), "raw_query", "headers" (lower-case
    // names), "body" (its first 64 KiB as text), "body_size" and "running"
    // (requests of the same method being answered then, this one included).
    QList<QJsonObject> requests() const;
    // Those whose method is `method` (any when empty) and whose path starts
    // with `pathPrefix`.
    QList<QJsonObject> requests(const QByteArray &method, const QString &pathPrefix) const;
    void clearRequests();
    // Forgets requests, faults and every stored item (the token stays).
    void reset();
    // Answers the next matching request(s) differently: "method", "path"
    // (prefix), "body_contains", "status", "body", "headers", "times",
    // "delay", "redirect", "cut".
    void fault(const QJsonObject &fault);
    void clearFaults();
    // The next request of `method` whose path starts with `pathPrefix` waits
    // before its body is read (its "100 Continue" sent) until release().
    void hold(const QByteArray &method, const QString &pathPrefix);
    void release();
    void setToken(const QByteArray &token);

    // Drive files: objects with "id", "name", "mimeType", "parents", "size",
    // "modifiedTime", "content" (text).
    void addDriveFiles(const QJsonArray &files);
    QList<QJsonObject> driveFiles() const;

    int port = 0;
    int secondPort = 0;
    QString trustAnchors; // the CA that signed the mock's certificate
    qint64 pid() const { return m_process.processId(); }
    QString folder() const { return m_folder.path(); }

private:
    PLMTestCloudMock() = default;
    QJsonValue control(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) const;

    QTemporaryDir m_folder;
    QProcess m_process;
};
