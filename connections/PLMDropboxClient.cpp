// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMDropboxClient.h"

#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMDropbox.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMHTTPTransfers.h"
#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMDispatch.h"

#include <QJsonDocument>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

void answerOnMain(PLMErrorCompletion completion, PLMOptionalError error)
{
    PLMDispatch::async([completion = std::move(completion), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(error));
    });
}

QString alreadyExists()
{
    return QStringLiteral("An item with that name already exists.");
}

// Runs `go` on a worker with the token; an empty one answers 580.
void withToken(const PLMDropboxEndpoint &endpoint, std::function<void(QString)> go, PLMErrorCompletion refuse)
{
    PLMWithAccessToken(endpoint.readToken, PLMDropboxTokenMissing(), std::move(go),
                       [refuse = std::move(refuse)](PLMErrorValue error) mutable {
                           if (refuse)
                               refuse(std::move(error));
                       });
}

PLMHTTPRequest apiRequest(const PLMDropboxEndpoint &endpoint, const char *path, const QJsonObject &arguments,
                          const QString &token)
{
    PLMHTTPRequest request = PLMOAuthRequest(endpoint.apiBase + path, "POST", token);
    request.headers = {QByteArrayLiteral("Content-Type: application/json")};
    request.sendsBody = true;
    request.body = QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    request.trustAnchorsFile = endpoint.trustAnchorsFile;
    request.cookieJar = endpoint.connection.identifier;
    return request;
}

PLMHTTPRequest contentRequest(const PLMDropboxEndpoint &endpoint, const char *path, const QJsonObject &arguments,
                              const QString &token)
{
    PLMHTTPRequest request = PLMOAuthRequest(endpoint.contentBase + path, "POST", token);
    request.headers = {QByteArrayLiteral("Dropbox-API-Arg: ") + PLMDropboxAPIArg(arguments)};
    request.trustAnchorsFile = endpoint.trustAnchorsFile;
    request.cookieJar = endpoint.connection.identifier;
    return request;
}

// One interface request whose answer only says whether it worked; 409
// conflicts become 546 where `conflicts` says so.
void sendSimple(PLMHTTPRequest request, bool conflicts, qint64 code, const char *fallback, bool bodyAsMessage,
                PLMErrorCompletion completion)
{
    PLMHTTPSession::shared().send(
        std::move(request), [=, completion = std::move(completion)](PLMHTTPResponse response) mutable {
            if (response.error)
                return answerOnMain(std::move(completion), std::move(response.error));
            if (response.status < 400)
                return answerOnMain(std::move(completion), std::nullopt);
            if (conflicts && PLMDropboxAnswerIsConflict(response.status, response.body))
                return answerOnMain(std::move(completion), PLMError(PLMDropboxConflictError, alreadyExists()));
            answerOnMain(std::move(completion),
                         PLMError(code,
                                  bodyAsMessage ? PLMDropboxAnswerText(response.body, fallback)
                                                : QString::fromLatin1(fallback)));
        });
}

// --- Listing -----------------------------------------------------------------

struct Listing {
    PLMDropboxEndpoint endpoint;
    QString token;
    QString listedPath;
    PLMItemList items;
    PLMListCompletion completion;
};

void finishListing(const std::shared_ptr<Listing> &listing, PLMOptionalError error)
{
    PLMDispatch::async([listing, error = std::move(error)]() mutable {
        if (error)
            listing->completion({}, std::move(error));
        else
            listing->completion(std::move(listing->items), std::nullopt);
    });
}

void requestPage(const std::shared_ptr<Listing> &listing, PLMHTTPRequest request)
{
    // Answers run one at a time on the network thread; the items are only
    // ever touched by the answer of the page in flight.
    PLMHTTPSession::shared().send(std::move(request), [listing](PLMHTTPResponse response) {
        if (response.error)
            return finishListing(listing, std::move(response.error));
        if (response.status >= 400)
            return finishListing(
                listing,
                PLMError(PLMDropboxListFailedError, PLMDropboxAnswerText(response.body, "Dropbox list failed.")));
        const PLMResult<PLMDropboxPage> page
            = PLMParseDropboxPage(response.body, listing->endpoint.connection, listing->listedPath, listing->items);
        if (!page.ok())
            return finishListing(listing, page.error());
        if (page.value().hasMore && !page.value().cursor.isEmpty())
            return requestPage(listing,
                               apiRequest(listing->endpoint, "/2/files/list_folder/continue",
                                          {{QStringLiteral("cursor"), page.value().cursor}}, listing->token));
        finishListing(listing, std::nullopt);
    });
}

// --- Names -------------------------------------------------------------------

// The item's name in its own case: asked of the service, since the URL holds
// the lower-case path.
void withOwnName(const PLMDropboxEndpoint &endpoint, const QString &token, const QString &path,
                 std::function<void(QString)> go, PLMErrorCompletion fail)
{
    PLMHTTPSession::shared().send(
        apiRequest(endpoint, "/2/files/get_metadata", {{QStringLiteral("path"), path}}, token),
        [go = std::move(go), fail = std::move(fail)](PLMHTTPResponse response) mutable {
            if (response.error)
                return answerOnMain(std::move(fail), std::move(response.error));
            const QString name = response.status < 400 ? PLMDropboxMetadataName(response.body) : QString();
            if (name.isEmpty() || name.contains(u'/'))
                return answerOnMain(std::move(fail),
                                    PLMError(PLMDropboxMoveFailedError,
                                             PLMDropboxAnswerText(response.status >= 400 ? response.body : QByteArray(),
                                                                  "Dropbox move failed.")));
            go(name);
        });
}

// --- Share links -------------------------------------------------------------

struct LinkRun {
    std::mutex mutex;
    QStringList links;       // by item, under `mutex`
    PLMOptionalError failed; // the last failure, under `mutex`
    qsizetype count = 0;
    qsizetype next = 0;     // under `mutex`
    qsizetype finished = 0; // under `mutex`
    // Starts the requests of one item; calls the function it is given once
    // they have all answered.
    std::function<void(qsizetype, std::function<void()>)> start;
    std::function<void()> done; // on the main queue
};

void startNextLink(const std::shared_ptr<LinkRun> &run)
{
    qsizetype index = 0;
    {
        std::lock_guard lock(run->mutex);
        if (run->next >= run->count)
            return;
        index = run->next++;
    }
    run->start(index, [run] {
        bool last = false;
        {
            std::lock_guard lock(run->mutex);
            last = ++run->finished == run->count;
        }
        if (last) {
            PLMDispatch::async([run] {
                run->done();
                // The run holds itself through its functions until here.
                run->start = nullptr;
                run->done = nullptr;
            });
        } else {
            startNextLink(run);
        }
    });
}

// At most eight items' requests at once.
void startLinkSlots(const std::shared_ptr<LinkRun> &run)
{
    if (run->count == 0) {
        PLMDispatch::async([run] {
            run->done();
            run->start = nullptr;
            run->done = nullptr;
        });
        return;
    }
    for (qsizetype n = 0; n < std::min<qsizetype>(kPLMCloudRequestsInFlight, run->count); ++n)
        startNextLink(run);
}

} // namespace

void PLMDropboxList(const PLMDropboxEndpoint &endpoint, const QUrl &folder, PLMListCompletion completion)
{
    auto listing = std::make_shared<Listing>();
    listing->endpoint = endpoint;
    listing->listedPath = PLMRemotePathOfURL(folder);
    if (const PLMItemRef parent = PLMDropboxParentEntry(endpoint.connection, listing->listedPath))
        listing->items.append(parent);
    listing->completion = std::move(completion);
    withToken(
        endpoint,
        [listing, path = PLMDropboxPathForURL(folder)](QString token) {
            listing->token = token;
            requestPage(listing,
                        apiRequest(listing->endpoint, "/2/files/list_folder",
                                   {{QStringLiteral("path"), path},
                                    {QStringLiteral("recursive"), false},
                                    {QStringLiteral("include_deleted"), false}},
                                   token));
        },
        [listing](PLMOptionalError error) { listing->completion({}, std::move(error)); });
}

PLMConnectionTransferRef PLMDropboxDownload(const PLMDropboxEndpoint &endpoint, const QUrl &url,
                                            const QByteArray &localPath, PLMTransferProgress progress,
                                            PLMErrorCompletion completion)
{
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withToken(
        endpoint,
        [endpoint, path = PLMDropboxPathForURL(url), localPath, progress, completion, transfer](QString token) mutable {
            PLMHTTPRequest request
                = contentRequest(endpoint, "/2/files/download", {{QStringLiteral("path"), path}}, token);
            // An empty body, and no form type that the service would refuse.
            request.sendsBody = true;
            request.headers.append(QByteArrayLiteral("Content-Type:"));
            PLMStartDownloadRequest(std::move(request), localPath, std::move(progress), std::move(completion),
                                    transfer);
        },
        completion);
    return transfer;
}

PLMConnectionTransferRef PLMDropboxUpload(const PLMDropboxEndpoint &endpoint, const QByteArray &localPath,
                                          const QUrl &url, bool allowOverwrite, PLMTransferProgress progress,
                                          PLMErrorCompletion completion)
{
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withToken(
        endpoint,
        [endpoint, path = PLMDropboxPathForURL(url), localPath, allowOverwrite, progress, completion,
         transfer](QString token) mutable {
            struct stat info {
            };
            if (::stat(localPath.constData(), &info) == 0 && info.st_size > kPLMDropboxSingleUploadLimit)
                return answerOnMain(std::move(completion),
                                    PLMError(PLMDropboxUploadTooLargeError,
                                             QStringLiteral("Dropbox accepts files of at most 150 MB in one upload; "
                                                            "this one is larger. Nothing was sent.")));
            PLMHTTPRequest request = contentRequest(endpoint, "/2/files/upload",
                                                    {{QStringLiteral("path"), path},
                                                     {QStringLiteral("mode"), allowOverwrite ? "overwrite" : "add"},
                                                     {QStringLiteral("autorename"), false},
                                                     {QStringLiteral("mute"), true}},
                                                    token);
            request.headers.append(QByteArrayLiteral("Content-Type: application/octet-stream"));
            PLMStartUploadRequest(std::move(request), localPath, std::move(progress), std::move(completion), transfer,
                                  [](long status, const QByteArray &body) -> std::optional<PLMErrorValue> {
                                      if (PLMDropboxAnswerIsConflict(status, body))
                                          return PLMError(PLMDropboxConflictError, alreadyExists());
                                      return std::nullopt;
                                  });
        },
        completion);
    return transfer;
}

void PLMDropboxCreateDirectory(const PLMDropboxEndpoint &endpoint, const QUrl &parent, const QString &name,
                               PLMErrorCompletion completion)
{
    const QString path = PLMPathByAppendingRemoteName(PLMRemotePathOfURL(parent), name);
    withToken(
        endpoint,
        [endpoint, path, completion](QString token) mutable {
            sendSimple(apiRequest(endpoint, "/2/files/create_folder_v2",
                                  {{QStringLiteral("path"), path}, {QStringLiteral("autorename"), false}}, token),
                       true, PLMDropboxFolderFailedError, "Dropbox folder creation failed.", true,
                       std::move(completion));
        },
        completion);
}

void PLMDropboxDelete(const PLMDropboxEndpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    withToken(
        endpoint,
        [endpoint, urls, completion](QString token) mutable {
            QList<PLMHTTPRequest> requests;
            for (const QUrl &url : urls)
                requests.append(apiRequest(endpoint, "/2/files/delete_v2",
                                           {{QStringLiteral("path"), PLMDropboxPathForURL(url)}}, token));
            auto failed = std::make_shared<PLMOptionalError>();
            auto mutex = std::make_shared<std::mutex>();
            PLMSendLimitedRequests(
                std::move(requests), kPLMCloudRequestsInFlight,
                [urls, failed, mutex](qsizetype index, const PLMHTTPResponse &response) {
                    if (!response.error && response.status < 400) {
                        PLMNotifyRemovedURLs({urls.at(index)});
                        return;
                    }
                    std::lock_guard lock(*mutex);
                    *failed = response.error ? response.error
                                             : PLMOptionalError(PLMError(PLMDropboxDeleteFailedError,
                                                                         QStringLiteral("Dropbox delete failed.")));
                },
                [failed, completion = std::move(completion)]() mutable { completion(*failed); });
        },
        completion);
}

void PLMDropboxRename(const PLMDropboxEndpoint &endpoint, const QUrl &url, const QString &name,
                      PLMErrorCompletion completion)
{
    const QString from = PLMDropboxPathForURL(url);
    const QString to = PLMPathByAppendingRemoteName(PLMRemoteParentPath(from), name);
    withToken(
        endpoint,
        [endpoint, from, to, completion](QString token) mutable {
            sendSimple(apiRequest(endpoint, "/2/files/move_v2",
                                  {{QStringLiteral("from_path"), from},
                                   {QStringLiteral("to_path"), to},
                                   {QStringLiteral("autorename"), false}},
                                  token),
                       true, PLMDropboxRenameFailedError, "Dropbox rename failed.", false, std::move(completion));
        },
        completion);
}

void PLMDropboxMove(const PLMDropboxEndpoint &endpoint, const QUrl &url, const QUrl &folder,
                    PLMErrorCompletion completion)
{
    const QString from = PLMDropboxPathForURL(url);
    const QString into = PLMDropboxPathForURL(folder);
    withToken(
        endpoint,
        [endpoint, from, into, completion](QString token) mutable {
            withOwnName(
                endpoint, token, from,
                [endpoint, token, from, into, completion](QString name) mutable {
                    sendSimple(apiRequest(endpoint, "/2/files/move_v2",
                                          {{QStringLiteral("from_path"), from},
                                           {QStringLiteral("to_path"), PLMPathByAppendingRemoteName(into, name)},
                                           {QStringLiteral("allow_shared_folder"), true},
                                           {QStringLiteral("autorename"), false}},
                                          token),
                               true, PLMDropboxMoveFailedError, "Dropbox move failed.", false, std::move(completion));
                },
                completion);
        },
        completion);
}

void PLMDropboxShareLinks(const PLMDropboxEndpoint &endpoint, const QList<QUrl> &urls,
                          std::function<void(QStringList links, PLMOptionalError error)> completion)
{
    withToken(
        endpoint,
        [endpoint, urls, completion](QString token) mutable {
            auto run = std::make_shared<LinkRun>();
            run->links.resize(urls.size());
            run->count = urls.size();
            run->done = [run, completion = std::move(completion)]() mutable {
                QStringList links;
                PLMOptionalError failed;
                {
                    std::lock_guard lock(run->mutex);
                    links = run->links;
                    failed = run->failed;
                }
                if (failed)
                    completion({}, std::move(failed));
                else
                    completion(std::move(links), std::nullopt);
            };
            run->start = [run, endpoint, token, urls](qsizetype index, std::function<void()> finished) {
                const QString path = PLMDropboxPathForURL(urls.at(index));
                const auto record = [run, index](const PLMHTTPResponse &response, const char *fallback) {
                    const QString link = response.error ? QString() : PLMDropboxSharedLinkURL(response.body);
                    std::lock_guard lock(run->mutex);
                    if (!link.isEmpty())
                        run->links[index] = link;
                    else if (response.error)
                        run->failed = response.error;
                    else
                        run->failed = PLMError(599, PLMDropboxAnswerText(response.body, fallback));
                };
                PLMHTTPSession::shared().send(
                    apiRequest(endpoint, "/2/sharing/create_shared_link_with_settings",
                               {{QStringLiteral("path"), path}}, token),
                    [endpoint, token, path, record, finished](PLMHTTPResponse response) {
                        const bool exists = !response.error && response.status >= 400
                            && PLMDropboxSharedLinkURL(response.body).isEmpty()
                            && response.body.contains("shared_link_already_exists");
                        if (!exists) {
                            record(response, "Dropbox share link failed.");
                            return finished();
                        }
                        // The item has a link already: that one is fetched.
                        PLMHTTPSession::shared().send(
                            apiRequest(endpoint, "/2/sharing/list_shared_links",
                                       {{QStringLiteral("path"), path}, {QStringLiteral("direct_only"), true}}, token),
                            [record, finished](PLMHTTPResponse lookup) {
                                record(lookup.error || PLMDropboxSharedLinkURL(lookup.body).isEmpty()
                                           ? PLMHTTPResponse{lookup.status, {}, lookup.error}
                                           : lookup,
                                       "Dropbox share link lookup failed.");
                                finished();
                            });
                    });
            };
            startLinkSlots(run);
        },
        [completion](PLMOptionalError error) { completion({}, std::move(error)); });
}
