// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench remote-get CONN.json REMOTE LOCAL
// pelmar-bench remote-put CONN.json LOCAL REMOTE
// pelmar-bench remote-list CONN.json PATH
// CONN.json is one "connections.items" record (FTP family, WebDAV, S3 or
// Dropbox, Google Drive); the password (the secret key for S3, the access
// token for the cloud drives) comes on standard input (never on the command
// line) and stays in memory. --ca FILE, --known-hosts FILE and --key FILE name
// the trust anchors, the SSH known hosts and the SSH key; --api-base URL
// sends a cloud drive's requests to a loopback mock. Prints bytes
// or entries, the growth of resident memory for transfers, then "seconds: X"
// last.
#include "bench/PLMBench.h"
#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMDropboxClient.h"
#include "connections/PLMFTPClient.h"
#include "connections/PLMGoogleDriveClient.h"
#include "connections/PLMRemotePaths.h"
#include "connections/PLMS3Client.h"
#include "connections/PLMWebDAVClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {

// The protocol calls of one connection record.
struct Remote {
    // Remote paths are text and local paths are encoded bytes, so the parameter types show which
    // side is which. The functions hold copies of their endpoint and can outlive the record they
    // were made from.
    std::function<void(const QString &, const QByteArray &, PLMErrorCompletion)> download;
    std::function<void(const QByteArray &, const QString &, PLMErrorCompletion)> upload;
    std::function<void(const QString &, PLMListCompletion)> list;
};

// A record with its options and the line read from standard input.
struct Record {
    PLMConnection connection;
    QString trustAnchors;
    QString knownHosts;
    QString privateKey;
    QString password;
    QByteArray apiBase; // a cloud drive's interface; empty: the service
};

// The resident set now and at its peak, in bytes (/proc/self/status).
std::pair<qint64, qint64> residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 now = 0;
    qint64 peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The status line has a tab and a varying number of spaces. simplified() reduces them
            // to single spaces, so "VmRSS:   12345 kB" splits into the label, "12345" and "kB".
            // The figure counts units of 1024 bytes, here 12641280 bytes.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0] == "VmRSS:")
                now = fields[1].toLongLong() * 1024;
            else if (fields.size() >= 2 && fields[0] == "VmHWM:")
                peak = fields[1].toLongLong() * 1024;
        }
    }
    // A value that was not found stays 0; nothing tells it apart from a real zero.
    return {now, peak};
}

// Consumes what it understands: the first argument, which must exist because takeFirst() needs a
// non-empty list, and the known options with their values. What is left are the job's own paths,
// which the callers then count. The reason for a failure is reported here, so a null result needs
// no further explanation.
std::optional<Record> recordFromArguments(QStringList &arguments)
{
    QFile file(arguments.takeFirst());
    if (!file.open(QIODevice::ReadOnly)) {
        PLMBenchUsageError(QStringLiteral("cannot read %1").arg(file.fileName()));
        return std::nullopt;
    }
    // Text that can't be parsed gives a null document, which is not an object either, so broken
    // JSON and a JSON array end in the same message.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        PLMBenchUsageError(QStringLiteral("%1 is not a JSON object").arg(file.fileName()));
        return std::nullopt;
    }
    Record record;
    record.connection = PLMConnectionStore::connectionFromDictionary(document.object().toVariantMap());
    // The values are looked up while the options are still in the list; the loop below removes
    // them.
    record.trustAnchors = PLMBenchOptionValue(arguments, QStringLiteral("--ca")).value_or(QString());
    record.knownHosts = PLMBenchOptionValue(arguments, QStringLiteral("--known-hosts")).value_or(QString());
    record.privateKey = PLMBenchOptionValue(arguments, QStringLiteral("--key")).value_or(QString());
    record.apiBase = PLMBenchOptionValue(arguments, QStringLiteral("--api-base")).value_or(QString()).toUtf8();
    for (const char *option : {"--ca", "--known-hosts", "--key", "--api-base"}) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        // Takes out the option and its value: REMOTE --ca ca.pem LOCAL becomes REMOTE LOCAL. An
        // option at the very end has no value, and the minimum then removes just one entry. Only
        // the first occurrence goes, so a repeated option makes the callers' count fail.
        if (at >= 0)
            arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    }
    QTextStream input(stdin);
    // Read last, so an unreadable or malformed record fails without waiting for input. readLine()
    // drops the line ending, which would otherwise become part of the password.
    record.password = input.readLine();
    return record;
}

// Combines the saved record with the files and the password of this run. The files are passed on
// whatever the type is.
PLMFTPEndpoint ftpEndpoint(const Record &record)
{
    const PLMConnection &connection = record.connection;
    PLMFTPEndpoint endpoint;
    endpoint.identifier = connection.identifier;
    const QString type = PLMFTPTransferTypeForConnection(connection);
    // The type string picks the protocol; a string other than these three means plain FTP.
    endpoint.type = type == u"sftp" ? PLMFTPTransferType::SFTP
        : type == u"ftps-implicit"  ? PLMFTPTransferType::FTPSImplicit
        : type == u"ftps-explicit"  ? PLMFTPTransferType::FTPSExplicit
                                    : PLMFTPTransferType::FTP;
    endpoint.host = connection.host;
    endpoint.port = connection.port;
    endpoint.user = connection.username;
    endpoint.trustAnchorsFile = record.trustAnchors;
    endpoint.knownHostsFile = record.knownHosts;
    endpoint.privateKeyFile = record.privateKey;
    endpoint.password = record.password;
    return endpoint;
}

// Chooses the client by the record's provider and binds its calls to one endpoint. The record is
// local to this function, so the lambdas capture the endpoint by value; a reference would dangle
// once the Remote is returned.
std::optional<Remote> remoteFromArguments(QStringList &arguments)
{
    const std::optional<Record> record = recordFromArguments(arguments);
    if (!record)
        return std::nullopt;
    const PLMConnection &connection = record->connection;
    if (connection.provider == QLatin1String(PLMConnectionProviderAmazonS3)) {
        // The line on standard input is the secret key. Whoever runs the
        // benchmark chose the endpoint: plain HTTP is agreed to here.
        PLMSetCleartextPasswordQuestion([](const PLMConnection &, PLMCleartextPasswordAnswer answer) { answer(true); });
        PLMS3Endpoint endpoint;
        endpoint.connection = connection;
        endpoint.secret = record->password;
        endpoint.trustAnchorsFile = record->trustAnchors;
        // This client addresses items by location URL, not by bare path. The URL is built from the
        // record's own identifier, which is the one in endpoint.connection as well.
        const auto url = [identifier = connection.identifier](const QString &path) {
            return PLMRemoteLocationURL(identifier, path);
        };
        return Remote{
            [endpoint, url](const QString &remote, const QByteArray &local, PLMErrorCompletion done) {
                // The null argument is the progress callback: the job reports only the finished
                // transfer.
                PLMS3Download(endpoint, url(remote), local, nullptr, std::move(done));
            },
            [endpoint, url](const QByteArray &local, const QString &remote, PLMErrorCompletion done) {
                PLMS3Upload(endpoint, local, url(remote), true, nullptr, std::move(done));
            },
            [endpoint, url](const QString &path, PLMListCompletion done) {
                PLMS3List(endpoint, url(path), std::move(done));
            },
        };
    }
    if (connection.provider == QLatin1String(PLMConnectionProviderDropbox)) {
        PLMDropboxEndpoint endpoint;
        endpoint.connection = connection;
        // The endpoint asks for its token through a function. This one hands out the line from
        // standard input each time, and nothing here renews it.
        endpoint.readToken = [token = record->password] { return token; };
        endpoint.trustAnchorsFile = record->trustAnchors;
        if (!record->apiBase.isEmpty()) {
            // Dropbox serves metadata calls and file contents from different hosts. Both must be
            // replaced, or one kind of request would still go to the real service.
            endpoint.apiBase = record->apiBase;
            endpoint.contentBase = record->apiBase;
        }
        const auto url = [identifier = connection.identifier](const QString &path) {
            return PLMRemoteLocationURL(identifier, path);
        };
        return Remote{
            [endpoint, url](const QString &remote, const QByteArray &local, PLMErrorCompletion done) {
                PLMDropboxDownload(endpoint, url(remote), local, nullptr, std::move(done));
            },
            [endpoint, url](const QByteArray &local, const QString &remote, PLMErrorCompletion done) {
                PLMDropboxUpload(endpoint, local, url(remote), true, nullptr, std::move(done));
            },
            [endpoint, url](const QString &path, PLMListCompletion done) {
                PLMDropboxList(endpoint, url(path), std::move(done));
            },
        };
    }
    // Cloud drives: one branch each, their requests sent to --api-base.
    if (connection.provider == QLatin1String(PLMConnectionProviderGoogleDrive)) {
        PLMGoogleDriveEndpoint endpoint;
        endpoint.connection = connection;
        // Unlike the Dropbox endpoint, this one takes the token as a plain value and has a single
        // base address to replace.
        endpoint.token = record->password;
        endpoint.trustAnchorsFile = record->trustAnchors;
        if (!record->apiBase.isEmpty())
            endpoint.apiBase = record->apiBase;
        const auto url = [identifier = connection.identifier](const QString &path) {
            return PLMRemoteLocationURL(identifier, path);
        };
        return Remote{
            [endpoint, url](const QString &remote, const QByteArray &local, PLMErrorCompletion done) {
                PLMGoogleDriveDownload(endpoint, url(remote), local, nullptr, std::move(done));
            },
            [endpoint, url](const QByteArray &local, const QString &remote, PLMErrorCompletion done) {
                PLMGoogleDriveUpload(endpoint, local, url(remote), true, nullptr, std::move(done));
            },
            [endpoint, url](const QString &path, PLMListCompletion done) {
                PLMGoogleDriveList(endpoint, url(path), std::move(done));
            },
        };
    }
    if (connection.provider == QLatin1String(PLMConnectionProviderWebDAV)) {
        // WebDAV takes the remote path as given, so no location URL is built.
        PLMWebDAVEndpoint endpoint;
        endpoint.connection = connection;
        endpoint.password = record->password;
        endpoint.trustAnchorsFile = record->trustAnchors;
        return Remote{
            [endpoint](const QString &remote, const QByteArray &local, PLMErrorCompletion done) {
                PLMWebDAVDownload(endpoint, remote, local, nullptr, std::move(done));
            },
            [endpoint](const QByteArray &local, const QString &remote, PLMErrorCompletion done) {
                PLMWebDAVUpload(endpoint, local, remote, true, nullptr, std::move(done));
            },
            [endpoint](const QString &path, PLMListCompletion done) { PLMWebDAVList(endpoint, path, std::move(done)); },
        };
    }
    // A provider that none of the branches above matched is handled as one of the FTP family,
    // where ftpEndpoint picks the exact protocol.
    const PLMFTPEndpoint endpoint = ftpEndpoint(*record);
    return Remote{
        [endpoint](const QString &remote, const QByteArray &local, PLMErrorCompletion done) {
            PLMFTPDownload(endpoint, remote, local, nullptr, std::move(done));
        },
        [endpoint](const QByteArray &local, const QString &remote, PLMErrorCompletion done) {
            // The true allows an existing remote file to be replaced, so the same upload can be
            // repeated for another measurement.
            PLMFTPUpload(endpoint, local, remote, true, nullptr, std::move(done));
        },
        [endpoint](const QString &path, PLMListCompletion done) { PLMFTPList(endpoint, path, std::move(done)); },
    };
}

// The common end of the jobs. On an error neither the fact nor the time is printed, so a script
// that looks for "seconds:" never finds a figure for a failed run. The fact is already built by
// then and is simply dropped.
int finish(const char *job, const PLMOptionalError &error, const QString &fact,
           std::chrono::steady_clock::duration elapsed)
{
    if (error) {
        std::fprintf(stderr, "pelmar-bench %s: %s\n", job, qPrintable(error->localizedDescription()));
        return 1;
    }
    PLMBenchPrint(fact);
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

// Takes the list by value, because parsing the record removes entries from it.
int transfer(QStringList arguments, bool download)
{
    const char *job = download ? "remote-get" : "remote-put";
    // Only a first check: options still count here. The exact number is checked once they have
    // been removed.
    if (arguments.size() < 3)
        return PLMBenchUsageError(download ? QStringLiteral("usage: pelmar-bench remote-get CONN.json REMOTE LOCAL")
                                           : QStringLiteral("usage: pelmar-bench remote-put CONN.json LOCAL REMOTE"));
    std::optional<Remote> remote = remoteFromArguments(arguments);
    if (!remote || arguments.size() != 2)
        return PLMBenchUsageError(QStringLiteral("expected two paths after CONN.json"));
    QEventLoop loop;
    PLMOptionalError result;
    // Writes to locals by reference, which stay valid because exec() below returns only after
    // quit(). The completion has to arrive through the running loop: a quit() before exec() would
    // be lost.
    const auto done = [&](PLMOptionalError error) {
        result = std::move(error);
        loop.quit();
    };
    // The growth is the peak after the transfer minus this value. Starting at 20 MiB with a peak
    // of 28 MiB prints 8.0, even if the memory has been given back by the end.
    const qint64 residentAtStart = residentBytes().first;
    const auto start = std::chrono::steady_clock::now();
    // The two jobs take their paths in opposite order: the source always comes first. The local
    // one is encoded to the file system's bytes.
    if (download)
        remote->download(arguments.at(0), QFile::encodeName(arguments.at(1)), done);
    else
        remote->upload(QFile::encodeName(arguments.at(0)), arguments.at(1), done);
    loop.exec();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The size is taken from the local file in both directions: what a download wrote, or what an
    // upload read.
    const QString local = download ? arguments.at(1) : arguments.at(0);
    if (!result)
        PLMBenchPrint(QStringLiteral("resident growth: %1 MiB")
                          .arg(double(residentBytes().second - residentAtStart) / (1024 * 1024), 0, 'f', 1));
    return finish(job, result, QStringLiteral("bytes: %1").arg(QFileInfo(local).size()), elapsed);
}

} // namespace

// Lets another job reuse the parsing for its own connection. The list is changed in place, and
// what remains in it is for the caller to judge.
std::optional<PLMFTPEndpoint> PLMBenchEndpointFromArguments(QStringList &arguments)
{
    const std::optional<Record> record = recordFromArguments(arguments);
    if (!record)
        return std::nullopt;
    return ftpEndpoint(*record);
}

int PLMBenchRemoteGet(const QStringList &arguments)
{
    return transfer(arguments, true);
}

int PLMBenchRemotePut(const QStringList &arguments)
{
    return transfer(arguments, false);
}

int PLMBenchRemoteList(const QStringList &args)
{
    // The parser removes entries, so it works on a copy of the constant list.
    QStringList arguments = args;
    if (arguments.size() < 2)
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench remote-list CONN.json PATH"));
    std::optional<Remote> remote = remoteFromArguments(arguments);
    if (!remote || arguments.size() != 1)
        return PLMBenchUsageError(QStringLiteral("expected one path after CONN.json"));
    QEventLoop loop;
    PLMOptionalError result;
    qsizetype entries = 0;
    const auto start = std::chrono::steady_clock::now();
    remote->list(arguments.at(0), [&](PLMItemList items, PLMOptionalError error) {
        // The comparison adds 0 or 1. The row leading to the parent folder is not content, so
        // three files and that row count as 3.
        for (const PLMItemRef &item : items)
            entries += item->kind != PLMItemKindParent;
        // Stored before quit(), as the code after exec() reads it at once.
        result = std::move(error);
        loop.quit();
    });
    loop.exec();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return finish("remote-list", result, QStringLiteral("entries: %1").arg(entries), elapsed);
}
