// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMGoogleDriveClient.h"

#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMHTTPTransfers.h"
#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMDispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <mutex>

namespace {

// A service that keeps handing out page tokens is not followed for ever.
constexpr int kMaximumPages = 100000;

QString bodyOr(const QByteArray &body, const char *fallback)
{
    const QString text = PLMHTTPBodyText(body);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// Takes the completion by value and moves it into the queued block, so the caller's copy is spent
// afterwards. An empty completion is accepted and dropped.
void answerOnMain(PLMErrorCompletion completion, PLMOptionalError error)
{
    PLMDispatch::async([completion = std::move(completion), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(error));
    });
}

void withToken(const PLMGoogleDriveEndpoint &endpoint, std::function<void(QString)> go,
               std::function<void(PLMErrorValue)> refuse)
{
    // A reader set on the endpoint wins over the plain token. The fallback captures the token by
    // value, because the endpoint is only a reference here and the reader may run after the caller
    // has returned.
    std::function<QString()> read = endpoint.readToken;
    if (!read)
        read = [token = endpoint.token] { return token; };
    PLMWithAccessToken(std::move(read), PLMGoogleDriveTokenMissing(), std::move(go), std::move(refuse));
}

// The requests in this file are all built here, directly or through jsonRequest, so what holds for
// the whole connection (API base, trust anchors, cookie jar) is set in one place. `pathAndQuery`
// is joined on as it is and must already be escaped.
PLMHTTPRequest driveRequest(const PLMGoogleDriveEndpoint &endpoint, const QByteArray &method,
                            const QByteArray &pathAndQuery, const QString &token)
{
    PLMHTTPRequest request = PLMOAuthRequest(endpoint.apiBase + pathAndQuery, method, token);
    request.trustAnchorsFile = endpoint.trustAnchorsFile;
    request.cookieJar = endpoint.connection.identifier;
    return request;
}

PLMHTTPRequest jsonRequest(const PLMGoogleDriveEndpoint &endpoint, const QByteArray &method,
                           const QByteArray &pathAndQuery, const QString &token, const QJsonObject &body)
{
    PLMHTTPRequest request = driveRequest(endpoint, method, pathAndQuery, token);
    request.headers.append("Content-Type: application/json");
    // Set apart from the body's content, so that the request is marked as having a body even when
    // the object is empty, as in a move, where "{}" is sent.
    request.sendsBody = true;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Only the id is escaped here. Callers add what follows, such as "?alt=media" or "/permissions",
// to the result; passing it in with the id would escape its "?" or "/".
QByteArray filePath(const QString &id)
{
    return "/drive/v3/files/" + PLMDriveIDPathSegment(id);
}

// A request whose answer only says whether it worked: 400 and above give
// `failure` (with the answer's text when `useText`).
void sendSimple(PLMHTTPRequest request, qint64 code, const char *fallback, bool useText, PLMErrorCompletion completion)
{
    PLMHTTPSession::shared().send(
        std::move(request), [code, fallback, useText, completion = std::move(completion)](PLMHTTPResponse response) {
            // A transport error is tested before the status, because without a full answer the
            // status says nothing about the outcome.
            if (response.error)
                return answerOnMain(std::move(completion), std::move(response.error));
            if (response.status >= 400)
                return answerOnMain(
                    std::move(completion),
                    PLMError(code, useText ? bodyOr(response.body, fallback) : QString::fromLatin1(fallback)));
            answerOnMain(std::move(completion), std::nullopt);
        });
}

// --- Listing -----------------------------------------------------------------

struct Listing {
    PLMGoogleDriveEndpoint endpoint;
    // Read once, before the first page, and used for the pages after it as well.
    QString token;
    // The whole chain of ids, needed to build the children's locations; `folderID` is its last id
    // and goes into the search. For "/A/B" the search asks for "B" while a child C gets the path
    // "/A/B/C".
    QString folderPath;
    QString folderID;
    PLMItemList items;
    int pages = 0;
    // Moved out by finish(), so a listing must be finished exactly once; each branch of fetchPage
    // that calls finish() returns at once for that reason.
    PLMListCompletion completion;

    void finish(PLMOptionalError error)
    {
        // A failure on a later page drops the items gathered so far: the caller gets a whole
        // folder or an error, not a part that looks complete.
        PLMDispatch::async([completion = std::move(completion), items = error ? PLMItemList() : std::move(items),
                            error = std::move(error)]() mutable { completion(std::move(items), std::move(error)); });
    }
};
using ListingRef = std::shared_ptr<Listing>;

// Fetches one page and, when it names a successor, calls itself for that one. Each call returns
// once its request is handed over, so a long listing does not deepen the stack. With one page in
// flight at a time, the shared listing needs no lock; the callbacks hold the reference that keeps
// it alive.
void fetchPage(const ListingRef &listing, const QString &pageToken)
{
    PLMHTTPRequest request
        = driveRequest(listing->endpoint, "GET",
                       "/drive/v3/files?" + PLMGoogleDriveListQuery(listing->folderID, pageToken), listing->token);
    PLMHTTPSession::shared().send(std::move(request), [listing](PLMHTTPResponse response) {
        // Reading a page must not hold up the network thread.
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([listing, response = std::move(response)] {
            if (response.error)
                return listing->finish(response.error);
            if (response.status >= 400)
                return listing->finish(
                    PLMError(PLMGoogleDriveListError, bodyOr(response.body, "Google Drive list failed.")));
            PLMResult<PLMGoogleDrivePage> page
                = PLMGoogleDriveReadPage(response.body, listing->endpoint.connection.identifier, listing->folderPath);
            if (!page)
                return listing->finish(page.error());
            // Pages are appended in the order they are fetched, after the parent entry that
            // PLMGoogleDriveList put in first.
            listing->items.append(page->items);
            // Tested before the page limit, so a listing that ends exactly on the last page
            // allowed still succeeds.
            if (page->nextPageToken.isEmpty())
                return listing->finish(std::nullopt);
            // Counts pages that name a successor. At 100 entries a page the limit is reached after
            // 100000 pages, or up to 10 million entries, and the listing then fails instead of
            // being cut short silently.
            if (++listing->pages >= kMaximumPages)
                return listing->finish(
                    PLMError(PLMGoogleDriveListError, QStringLiteral("The Google Drive listing does not end.")));
            fetchPage(listing, page->nextPageToken);
        });
    });
}

// --- Upload --------------------------------------------------------------------

struct Upload {
    PLMGoogleDriveEndpoint endpoint;
    QString token;
    QByteArray localPath;
    // Used twice: in the search for a file of the same name, and as the parent of a newly made
    // file.
    QString parentID;
    QString name;
    bool allowOverwrite = false;
    PLMTransferProgress progress;
    // Moved out by whichever step ends the upload: a cancellation, a failed or refused lookup, or
    // the start of the body request. A step that has moved it must return without going on.
    PLMErrorCompletion completion;
    // The same object is given to the lookup and to the body request, so the handle the caller
    // holds covers both stages.
    PLMConnectionTransferRef transfer;
};
using UploadRef = std::shared_ptr<Upload>;

// Carries the URL domain's cancelled code instead of a Google Drive one, so a caller can tell a
// cancellation from a failed upload.
PLMErrorValue cancelledUpload()
{
    return PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorCancelled,
                         QStringLiteral("Upload cancelled."));
}

// The body streams from the local file between its metadata and closing
// parts: nothing is copied first, and a file that changes size fails the
// request rather than sending a truncated one.
void sendUpload(const UploadRef &upload, const std::optional<QString> &existingID)
{
    // The boundary must not occur in the file, and the file is not searched for it; a fresh random
    // UUID makes a match practically impossible. Without braces it holds just letters, digits and
    // hyphens, so the header can carry it unquoted.
    const QByteArray boundary = "plm-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // A replaced file keeps its parents; a new one names its folder.
    PLMGoogleDriveUploadBody body = PLMGoogleDriveUploadBodyParts(
        existingID ? std::nullopt : std::optional<QString>(upload->parentID), upload->name, boundary);
    // With an id the request changes that file (PATCH on its own path); without one it creates a
    // file (POST on the collection).
    const QByteArray path = existingID
        ? "/upload/drive/v3/files/" + PLMDriveIDPathSegment(*existingID) + "?uploadType=multipart"
        : QByteArray("/upload/drive/v3/files?uploadType=multipart");
    PLMHTTPRequest request = driveRequest(upload->endpoint, existingID ? "PATCH" : "POST", path, upload->token);
    // Must name the same boundary the head and tail were built with, or the service cannot split
    // the body.
    request.headers.append("Content-Type: multipart/related; boundary=" + boundary);
    request.bodyFilePrefix = std::move(body.head);
    request.bodyFileSuffix = std::move(body.tail);
    // Progress and completion are moved away here, so an Upload can be sent once. lookUpAndSend
    // keeps to this by returning from whichever of its two branches sends.
    PLMStartUploadRequest(std::move(request), upload->localPath, std::move(upload->progress),
                          std::move(upload->completion), upload->transfer);
}

void lookUpAndSend(const UploadRef &upload)
{
    // Drive lets a folder hold several files of the same name, so a plain create would put a
    // second file beside the first. The search decides between creating, replacing and refusing.
    PLMHTTPRequest request
        = driveRequest(upload->endpoint, "GET",
                       "/drive/v3/files?" + PLMGoogleDriveLookupQuery(upload->parentID, upload->name), upload->token);
    PLMHTTPSession::shared().send(
        std::move(request),
        [upload](PLMHTTPResponse response) {
            if (response.error)
                return answerOnMain(std::move(upload->completion), std::move(response.error));
            if (response.status >= 400)
                return answerOnMain(
                    std::move(upload->completion),
                    PLMError(PLMGoogleDriveLookupError, bodyOr(response.body, "Google Drive conflict check failed.")));
            const QJsonDocument document = QJsonDocument::fromJson(response.body);
            if (!document.isObject())
                return answerOnMain(std::move(upload->completion),
                                    PLMError(PLMGoogleDriveInvalidLookupError,
                                             QStringLiteral("Invalid Google Drive conflict response.")));
            // No match needs no test of its own: the first value of an empty array is undefined,
            // reads as an empty object and gives an id that is not a string. The branch below then
            // creates a new file.
            const QJsonValue first = document.object().value(u"files").toArray().first();
            const QJsonValue id = first.toObject().value(u"id");
            if (!id.isString() || id.toString().isEmpty())
                return sendUpload(upload, std::nullopt);
            if (!upload->allowOverwrite)
                return answerOnMain(std::move(upload->completion),
                                    PLMError(PLMGoogleDriveUploadExistsError,
                                             QStringLiteral("An item with that name already exists.")));
            // Replacing by id changes the content under the same id, so locations and links that
            // hold the id go on naming this file.
            sendUpload(upload, id.toString());
        },
        upload->transfer);
}

// --- Fan-out -------------------------------------------------------------------

struct FanOut {
    // Guards `failure` and `links`, since answers to requests in flight together may come in on
    // different threads.
    std::mutex mutex;
    PLMOptionalError failure; // the last one
    // One place for each requested URL, filled by share links; a delete leaves it empty.
    QList<QString> links;
};

} // namespace

void PLMGoogleDriveList(const PLMGoogleDriveEndpoint &endpoint, const QUrl &folder, PLMListCompletion completion)
{
    auto listing = std::make_shared<Listing>();
    listing->endpoint = endpoint;
    listing->folderPath = PLMRemotePathOfURL(folder);
    listing->folderID = PLMDriveIDForPath(listing->folderPath);
    // Added before the first page so that ".." leads the list. The top folder gives null and gets
    // no such entry.
    if (PLMItemRef parent = PLMGoogleDriveParentItem(endpoint.connection.identifier, listing->folderPath))
        listing->items.append(parent);
    listing->completion = std::move(completion);
    withToken(
        endpoint,
        [listing](QString token) {
            listing->token = std::move(token);
            // The empty token asks for the first page; PLMGoogleDriveListQuery then leaves the
            // parameter out.
            fetchPage(listing, {});
        },
        [listing](PLMErrorValue error) { listing->completion({}, std::move(error)); });
}

PLMConnectionTransferRef PLMGoogleDriveDownload(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url,
                                                const QByteArray &localPath, PLMTransferProgress progress,
                                                PLMErrorCompletion completion)
{
    const QString id = PLMDriveIDForURL(url);
    // The top folder is the one folder that can be told by its id. Another folder's id looks like
    // a file's, so its request is sent and the service's answer decides. This refusal calls the
    // completion at once, before the function returns null.
    if (id == u"root") {
        completion(PLMError(PLMGoogleDriveFolderDownloadError,
                            QStringLiteral("Google Drive folders cannot be opened as temporary files.")));
        return nullptr;
    }
    // Made before the token is known, so that the caller has its handle right away while the
    // request starts later.
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withToken(
        endpoint,
        [endpoint, id, localPath, progress, completion, transfer](QString token) mutable {
            // A document without binary content answers 403 with the
            // service's reason, which the routine shows as sent.
            PLMStartDownloadRequest(driveRequest(endpoint, "GET", filePath(id) + "?alt=media", token), localPath,
                                    std::move(progress), std::move(completion), transfer);
        },
        [completion](PLMErrorValue error) { completion(std::move(error)); });
    return transfer;
}

PLMConnectionTransferRef PLMGoogleDriveUpload(const PLMGoogleDriveEndpoint &endpoint, const QByteArray &localPath,
                                              const QUrl &url, bool allowOverwrite, PLMTransferProgress progress,
                                              PLMErrorCompletion completion)
{
    const QString remotePath = PLMRemotePathOfURL(url);
    auto upload = std::make_shared<Upload>();
    upload->endpoint = endpoint;
    upload->localPath = localPath;
    // Here the last component is the new file's name and not an id, unlike in the other
    // operations. "/A/B/report.txt" gives the parent id "B" and the name "report.txt";
    // "/report.txt" gives the parent "root".
    upload->parentID = PLMDriveIDForPath(PLMRemoteParentPath(remotePath));
    upload->name = remotePath == u"/" ? QString() : remotePath.section(u'/', -1);
    upload->allowOverwrite = allowOverwrite;
    upload->progress = std::move(progress);
    upload->completion = std::move(completion);
    upload->transfer = std::make_shared<PLMConnectionTransfer>();
    // Refused before a token is read or progress reported; the completion runs on the caller's
    // thread and no handle is returned.
    if (upload->name.isEmpty()) {
        upload->completion(
            PLMError(PLMGoogleDrivePrepareUploadError, QStringLiteral("Could not prepare Google Drive upload.")));
        return nullptr;
    }
    // The lookup comes first and its total is not known yet.
    if (upload->progress)
        upload->progress(0, 0, -1);
    withToken(
        endpoint,
        [upload](QString token) {
            upload->token = std::move(token);
            // Reading the token may take time, and the caller already holds the handle: a
            // cancellation made meanwhile ends the upload here, before a request is sent.
            if (upload->transfer->isCancelled())
                return answerOnMain(std::move(upload->completion), cancelledUpload());
            lookUpAndSend(upload);
        },
        [upload](PLMErrorValue error) { upload->completion(std::move(error)); });
    return upload->transfer;
}

void PLMGoogleDriveCreateDirectory(const PLMGoogleDriveEndpoint &endpoint, const QUrl &parent, const QString &name,
                                   PLMErrorCompletion completion)
{
    const QString parentID = PLMDriveIDForURL(parent);
    withToken(
        endpoint,
        [endpoint, parentID, name, completion](QString token) mutable {
            const QJsonObject body{{QStringLiteral("name"), name},
                                   {QStringLiteral("mimeType"), QLatin1String(PLMGoogleDriveFolderType)},
                                   {QStringLiteral("parents"), QJsonArray{parentID}}};
            // The service's own text is passed on when there is some; move and rename below answer
            // with their fixed text instead.
            sendSimple(jsonRequest(endpoint, "POST", "/drive/v3/files", token, body), PLMGoogleDriveCreateFolderError,
                       "Google Drive folder creation failed.", true, std::move(completion));
        },
        [completion](PLMErrorValue error) { completion(std::move(error)); });
}

void PLMGoogleDriveMove(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url, const QUrl &destinationFolder,
                        PLMErrorCompletion completion)
{
    const QString path = PLMRemotePathOfURL(url);
    const QString id = PLMDriveIDForPath(path);
    // The old parent comes from the location's chain of ids, without asking the service. Moving
    // "/A/B/F" into "/C" adds the parent "C" and removes "B"; for an item at the top the parent
    // removed is "root".
    const QString oldParent = PLMDriveIDForPath(PLMRemoteParentPath(path));
    const QString newParent = PLMDriveIDForURL(destinationFolder);
    withToken(
        endpoint,
        [endpoint, id, oldParent, newParent, completion](QString token) mutable {
            const QByteArray query = "?addParents=" + PLMQueryValueEscape(newParent) + "&removeParents="
                + PLMQueryValueEscape(oldParent) + "&fields=" + PLMQueryValueEscape(QStringLiteral("id,parents"));
            // The whole change is in the query, so the body is an empty object.
            sendSimple(jsonRequest(endpoint, "PATCH", filePath(id) + query, token, QJsonObject()),
                       PLMGoogleDriveLookupError, "Google Drive move failed.", false, std::move(completion));
        },
        [completion](PLMErrorValue error) { completion(std::move(error)); });
}

void PLMGoogleDriveDelete(const PLMGoogleDriveEndpoint &endpoint, const QList<QUrl> &urls,
                          PLMErrorCompletion completion)
{
    withToken(
        endpoint,
        [endpoint, urls, completion](QString token) mutable {
            QList<PLMHTTPRequest> requests;
            // Requests are appended in the order of `urls`, which lets the answer's index find its
            // URL again below. DELETE removes an item for good instead of moving it to the trash.
            for (const QUrl &url : urls)
                requests.append(driveRequest(endpoint, "DELETE", filePath(PLMDriveIDForURL(url)), token));
            auto state = std::make_shared<FanOut>();
            PLMSendLimitedRequests(
                std::move(requests), kPLMCloudRequestsInFlight,
                [state, urls](qsizetype index, const PLMHTTPResponse &response) {
                    if (!response.error && response.status < 400) {
                        // Each deleted item is announced as its answer arrives, so views learn of
                        // it even when another item fails. One failure does not keep the other
                        // requests from being sent.
                        PLMDispatch::async([url = urls.at(index)] { PLMNotifyRemovedURLs({url}); });
                        return;
                    }
                    std::lock_guard lock(state->mutex);
                    state->failure = response.error
                        ? response.error
                        : PLMError(PLMGoogleDriveDeleteError, QStringLiteral("Google Drive delete failed."));
                },
                [state, completion = std::move(completion)]() mutable {
                    std::lock_guard lock(state->mutex);
                    completion(state->failure);
                });
        },
        [completion](PLMErrorValue error) { completion(std::move(error)); });
}

void PLMGoogleDriveRename(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url, const QString &name,
                          PLMErrorCompletion completion)
{
    const QString id = PLMDriveIDForURL(url);
    withToken(
        endpoint,
        [endpoint, id, name, completion](QString token) mutable {
            // The location needs no change after a rename, because it is made of ids and not of
            // names.
            sendSimple(jsonRequest(endpoint, "PATCH", filePath(id), token, QJsonObject{{QStringLiteral("name"), name}}),
                       PLMGoogleDriveRenameError, "Google Drive rename failed.", false, std::move(completion));
        },
        [completion](PLMErrorValue error) { completion(std::move(error)); });
}

void PLMGoogleDriveShareLinks(const PLMGoogleDriveEndpoint &endpoint, const QList<QUrl> &urls,
                              PLMGoogleDriveShareLinksCompletion completion)
{
    withToken(
        endpoint,
        [endpoint, urls, completion](QString token) mutable {
            QList<PLMHTTPRequest> requests;
            QList<QByteArray> ids;
            // Lets whoever has the link read the item, without signing in.
            const QJsonObject grant{{QStringLiteral("role"), QStringLiteral("reader")},
                                    {QStringLiteral("type"), QStringLiteral("anyone")}};
            for (const QUrl &url : urls) {
                const QString id = PLMDriveIDForURL(url);
                // Escaped as a query value for the link, while filePath below escapes the same id
                // as a path segment; the two keep different characters.
                ids.append(PLMQueryValueEscape(id));
                requests.append(jsonRequest(endpoint, "POST", filePath(id) + "/permissions", token, grant));
            }
            auto state = std::make_shared<FanOut>();
            // Sized before the first request, so that each answer can write to its own index in
            // whatever order it arrives. Links then line up with `urls`, and a failed item leaves
            // an empty string in its place.
            state->links.resize(urls.size());
            PLMSendLimitedRequests(
                std::move(requests), kPLMCloudRequestsInFlight,
                [state, ids, webBase = endpoint.webBase](qsizetype index, const PLMHTTPResponse &response) {
                    std::lock_guard lock(state->mutex);
                    // 409: the grant is there already.
                    if (!response.error && (response.status < 400 || response.status == 409)) {
                        state->links[index] = QString::fromLatin1(webBase + "/open?id=" + ids.at(index));
                        return;
                    }
                    state->failure = response.error
                        ? response.error
                        : PLMError(PLMGoogleDriveSharePermissionError,
                                   QStringLiteral("Google Drive share-link permission failed."));
                },
                [state, completion = std::move(completion)]() mutable {
                    std::lock_guard lock(state->mutex);
                    // Links and failure are given together: with three items and one refused, the
                    // caller gets two links, one empty string and the error.
                    completion(state->links, state->failure);
                });
        },
        [completion](PLMErrorValue error) { completion({}, std::move(error)); });
}
