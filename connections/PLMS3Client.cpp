// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMS3Client.h"

#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMHTTPTransfers.h"
#include "connections/PLMRemotePaths.h"
#include "connections/PLMS3.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMSafeName.h"

#include <QSet>

#include <deque>
#include <mutex>

namespace {

// Runs the listing, download, upload, folder creation and deletion requests of an S3 bucket over
// the shared HTTP session. The entry points turn down bad arguments at once on the caller's
// thread, then go through withSecret, which fetches the secret on a worker and hands it to the
// step that signs and sends. Listings walk page by page through a shared Pages object. Deletions
// collect keys with such walks, then drain the queue of a shared Deletion with several requests at
// a time under its mutex. PLMS3Delete lists its folders once more at the end to prove them empty.
constexpr auto kListingIdleTimeout = std::chrono::seconds(45);
// The default that signedRequest sets; fetchPage replaces it with the shorter listing limit.
constexpr auto kRequestIdleTimeout = std::chrono::seconds(120);
// A store that keeps answering "truncated" with new tokens is not followed
// for ever.
constexpr int kMaximumPages = 100000;

// One text serves two checks: hasBucketAndKey before any work starts, and the empty secret found
// later in withSecret.
QString credentialsMissing()
{
    return QStringLiteral("S3 bucket, access key, and secret key are required.");
}

QString alreadyExists()
{
    return QStringLiteral("An item with that name already exists.");
}

// The secret is left out on purpose: it may have to come from readSecret, which runs on a worker,
// so withSecret checks it there.
bool hasBucketAndKey(const PLMConnection &connection)
{
    return !connection.bucket.isEmpty() && !connection.accessKey.isEmpty();
}

// The store's own text wins, and the fallback steps in when the body yields none. The fallback is
// read as Latin-1, so it has to stay plain ASCII to show correctly.
QString bodyOr(const QByteArray &body, const char *fallback)
{
    const QString text = PLMHTTPBodyText(body);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// Callbacks of the session and of the worker queues end here, so the caller's completion does not
// run on their threads. An empty completion is skipped.
void answerOnMain(PLMErrorCompletion completion, PLMOptionalError error)
{
    PLMDispatch::async([completion = std::move(completion), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(error));
    });
}

// Uses the URL error domain, unlike the S3 codes of PLMErrorDomain, so callers can tell a refused
// question from missing credentials. The host named is the one the request would have gone to.
PLMErrorValue secretWithheld(const PLMConnection &connection)
{
    return PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorUserAuthenticationRequired,
                         QStringLiteral("The request was not sent, because the connection to %1 is not encrypted.")
                             .arg(PLMS3AddressForConnection(connection).host));
}

// Reads the secret off the caller's thread; an empty one (or a read error)
// gives `missingCode`. Over plain HTTP the user is asked first, as for a
// password sent in clear: the requests are signed with the secret and
// carry the account's data unencrypted.
void withSecret(const PLMS3Endpoint &endpoint, qint64 missingCode, std::function<void(QString)> go,
                std::function<void(PLMErrorValue)> refuse)
{
    // `refuse` is copied here, not moved: the plain HTTP branch below still needs its own copy for
    // the case that the user says no.
    auto read = [endpoint, missingCode, go = std::move(go), refuse]() mutable {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
            ->async([endpoint, missingCode, go = std::move(go), refuse = std::move(refuse)]() mutable {
                // A readSecret function wins over the stored secret even when it returns nothing;
                // there is no falling back from one to the other.
                const QString secret = endpoint.readSecret ? endpoint.readSecret() : endpoint.secret;
                if (secret.isEmpty())
                    return refuse(PLMError(missingCode, credentialsMissing()));
                // `go` runs on this worker, so the steps it starts may sign and build requests
                // without holding up the caller.
                go(secret);
            });
    };
    // The scheme is that of the address the requests will use, so the question matches what is
    // really sent. For https nothing is asked and reading starts directly.
    if (PLMS3AddressForConnection(endpoint.connection).scheme != u"http")
        return read();
    // Asking is queued through PLMDispatch::async because the entry point may have been called on
    // any thread. The secret is read only after a yes; a no ends in `refuse` without touching it.
    PLMDispatch::async(
        [connection = endpoint.connection, read = std::move(read), refuse = std::move(refuse)]() mutable {
            PLMAskToSendPasswordInClear(
                connection, [connection, read = std::move(read), refuse = std::move(refuse)](bool send) mutable {
                    if (send)
                        read();
                    else
                        refuse(secretWithheld(connection));
                });
        });
}

// Builds a request whose signature matches what goes over the wire: the same method, host, encoded
// path and query go into both the signing input and the URL. Changing one of them after this call
// makes the store reject the request. The caller must pass path and query already encoded.
PLMHTTPRequest signedRequest(const PLMS3Endpoint &endpoint, const QString &secret, const QByteArray &method,
                             const QString &encodedPath, const QString &query = {})
{
    // Taken once and used for both the signed host and the URL, which have to agree.
    const PLMS3Address address = PLMS3AddressForConnection(endpoint.connection);
    PLMS3SigningInput input;
    input.method = method;
    input.host = address.host;
    input.encodedPath = encodedPath;
    input.canonicalQuery = query;
    input.accessKey = endpoint.connection.accessKey;
    input.secretKey = secret;
    input.region = PLMS3RegionForConnection(endpoint.connection);
    // Signature Version 4 dates are in UTC, and stores refuse a time too far from their own. Each
    // request is therefore signed just before it is sent, never ahead of time.
    input.now = QDateTime::currentDateTimeUtc();

    PLMHTTPRequest request;
    request.method = method;
    // toEncoded keeps the escapes as they are. Decoding or encoding again here would change the
    // path that was signed.
    request.url = PLMS3RequestURL(address, encodedPath, query).toEncoded();
    for (const auto &[name, value] : PLMS3SignedHeaders(input))
        request.headers.append(name + ": " + value);
    request.trustAnchorsFile = endpoint.trustAnchorsFile;
    // Cookies are kept apart by connection, so two accounts on one host do not share them.
    request.cookieJar = endpoint.connection.identifier;
    // A signature names its host: a redirect could only fail, or carry the
    // signed headers elsewhere.
    request.followRedirects = false;
    // Measures silence, not total time, so a long transfer that keeps moving is not cut off.
    request.idleTimeout = kRequestIdleTimeout;
    return request;
}

// For requests on a single object: the key is raw here, and PLMS3ObjectPath encodes it and puts
// the bucket in front in path style.
PLMHTTPRequest objectRequest(const PLMS3Endpoint &endpoint, const QString &secret, const QByteArray &method,
                             const QString &key)
{
    return signedRequest(endpoint, secret, method, PLMS3ObjectPath(endpoint.connection, key));
}

// --- Listing pages -----------------------------------------------------------

// One walk through the pages of a prefix. `page` reads each answer (on a
// worker) and says whether and with which token to go on.
struct Pages {
    // A walk has one request or one parse in progress at a time, so these fields need no lock. The
    // callbacks in flight hold the shared pointer and keep the walk alive until `done` has run.
    PLMS3Endpoint endpoint;
    QString secret;
    QString prefix;
    // True lists one level, with deeper keys folded into folders; listKeys sets false to get the
    // keys at all depths.
    bool delimited = true;
    // Counts the answered pages that led to another one, and is compared with kMaximumPages.
    int fetched = 0;
    // Must not capture the Pages it belongs to, or the two would keep each other alive. An error
    // returned here ends the walk.
    std::function<PLMResult<QString>(const QByteArray &body)> page; // next token; empty: done
    // Called once, on a worker: with an error, or with nullopt after the last page. Results
    // gathered by `page` are complete only in the second case.
    std::function<void(PLMOptionalError)> done;
};
using PagesRef = std::shared_ptr<Pages>;

// Fetches one page and then calls itself with the next token, from a new worker block each time,
// so the stack does not grow with the number of pages. An empty token asks for the first page.
void fetchPage(const PagesRef &pages, const QString &token)
{
    // The token becomes part of the query, and the query is signed, so each page needs a new
    // signature.
    const QString query = PLMS3ListingQuery(pages->prefix, token, pages->delimited);
    PLMHTTPRequest request
        = signedRequest(pages->endpoint, pages->secret, "GET", PLMS3ListingPath(pages->endpoint.connection), query);
    request.idleTimeout = kListingIdleTimeout;
    PLMHTTPSession::shared().send(std::move(request), [pages](PLMHTTPResponse response) {
        // Parsing a large answer must not hold up the network thread.
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([pages, response = std::move(response)] {
            // A transport error is looked at first, since the status means nothing when no answer
            // arrived.
            if (response.error)
                return pages->done(response.error);
            if (response.status >= 400)
                return pages->done(PLMError(PLMS3ListingFailedError, bodyOr(response.body, "S3 request failed.")));
            // The page is taken in before the limit is checked, but a walk that hits the limit
            // still fails as a whole and its pages are dropped.
            PLMResult<QString> next = pages->page(response.body);
            if (!next)
                return pages->done(next.error());
            if (next->isEmpty())
                return pages->done(std::nullopt);
            // Reached only when the store has named a further page. With the limit of 100000, an
            // answer to request 100000 that still carries a token ends the walk with an error.
            if (++pages->fetched >= kMaximumPages)
                return pages->done(PLMError(PLMS3ListingFailedError, QStringLiteral("The S3 listing does not end.")));
            fetchPage(pages, *next);
        });
    });
}

// Every key under `prefix` (no delimiter: all depths), in the store's order.
void listKeys(const PLMS3Endpoint &endpoint, const QString &secret, const QString &prefix,
              std::function<void(QStringList, PLMOptionalError)> completion)
{
    // Shared by `page`, which appends, and `done`, which hands the list over.
    auto keys = std::make_shared<QStringList>();
    auto pages = std::make_shared<Pages>();
    pages->endpoint = endpoint;
    pages->secret = secret;
    pages->prefix = prefix;
    // Without the delimiter "a/" yields "a/", "a/b.txt" and "a/c/d.txt" alike, which a deletion
    // needs in order to reach nested keys.
    pages->delimited = false;
    pages->page = [keys](const QByteArray &body) -> PLMResult<QString> {
        PLMResult<PLMS3KeyPage> page = PLMS3ParseKeyListing(body);
        if (!page)
            return page.error();
        keys->append(page->keys);
        // The token counts only when the answer says it is truncated; otherwise the empty string
        // ends the walk.
        return page->truncated ? page->nextContinuationToken : QString();
    };
    pages->done = [keys, completion = std::move(completion)](PLMOptionalError error) {
        // On failure the keys found so far are held back. A partial list could be taken for a
        // whole one, and a folder for empty.
        completion(error ? QStringList() : *keys, std::move(error));
    };
    fetchPage(pages, {});
}

// --- Deletion ----------------------------------------------------------------

struct Deletion {
    // Guards `waiting`, `running`, `failure` and `finished` once requests are in flight, since
    // answers may arrive side by side. The other fields are filled before the first deletion
    // starts and only read after that, so they are used without it.
    std::mutex mutex;
    PLMS3Endpoint endpoint;
    QString secret;
    // Keys not yet sent, free of duplicates because the callers filter them first. A failure
    // empties the queue.
    std::deque<QString> waiting;
    // Keys sent and not yet settled. A key waiting for its retry still counts, so the batch cannot
    // finish without it.
    int running = 0;
    // The first failure stays; later ones do not replace it.
    PLMOptionalError failure;
    QStringList folderPrefixes; // to check afterwards
    QList<QUrl> folders;        // to announce
    // Taken out with std::exchange under the lock, so it runs once even when several answers come
    // in together.
    std::function<void(PLMOptionalError)> finished;
};
using DeletionRef = std::shared_ptr<Deletion>;

// Declared ahead because the three functions form a loop: startDeletions sends, an answer goes to
// deletionEnded, and that either sends the key again or starts more.
void startDeletions(const DeletionRef &deletion);
void sendDeletion(const DeletionRef &deletion, const QString &key, int attempt);

// S3 answers 500 and 503 when it wants a request sent again (InternalError,
// SlowDown); compatible stores do so under load too.
constexpr int kDeleteAttempts = 4;
// Multiplied by the number of sends so far: a key answered 503 each time is sent again after 200,
// 400 and 600 ms, and the fourth answer is final.
constexpr std::chrono::milliseconds kDeleteRetryDelay(200);

// Settles one answer: a retry keeps the key's slot, anything else frees it. The answer that leaves
// nothing running and nothing waiting finishes the batch; the others make room for more keys. A
// 404 counts as success, because the key is gone as wanted.
void deletionEnded(const DeletionRef &deletion, const QString &key, int attempt, const PLMHTTPResponse &response)
{
    if (!response.error && (response.status == 500 || response.status == 503) && attempt + 1 < kDeleteAttempts) {
        PLMHTTPSession::shared().after(kDeleteRetryDelay * (attempt + 1),
                                       [deletion, key, attempt] { sendDeletion(deletion, key, attempt + 1); });
        // Returns before `running` is lowered, so the slot stays taken during the pause and a
        // struggling store does not get other keys in its place.
        return;
    }
    // Filled under the lock and used after it. startDeletions takes the same mutex, which is not
    // recursive, so calling on while holding it would deadlock.
    std::function<void(PLMOptionalError)> finished;
    PLMOptionalError failure;
    {
        std::lock_guard lock(deletion->mutex);
        if (!deletion->failure) {
            if (response.error)
                deletion->failure = response.error;
            else if (response.status >= 400 && response.status != 404)
                deletion->failure = PLMError(PLMS3DeleteFailedError, bodyOr(response.body, "S3 delete failed."));
            // Keys deleted before a failure stay deleted; no new ones start.
            if (deletion->failure)
                deletion->waiting.clear();
        }
        --deletion->running;
        if (deletion->running == 0 && deletion->waiting.empty()) {
            // Taking the callback out also breaks a cycle: the one set by collectFolderKeys holds
            // the Deletion that stores it, and neither would be freed otherwise.
            finished = std::exchange(deletion->finished, nullptr);
            failure = deletion->failure;
        }
    }
    if (finished)
        finished(std::move(failure));
    else
        startDeletions(deletion);
}

// Fills the free slots up to kPLMS3ParallelDeletions. Keys are picked and counted under the lock,
// so two answers arriving together cannot take the same key or go over the limit; sending happens
// after the lock is released.
void startDeletions(const DeletionRef &deletion)
{
    QStringList starting;
    std::function<void(PLMOptionalError)> finished;
    {
        std::lock_guard lock(deletion->mutex);
        while (deletion->running < kPLMS3ParallelDeletions && !deletion->waiting.empty()) {
            starting.append(deletion->waiting.front());
            deletion->waiting.pop_front();
            ++deletion->running;
        }
        // Still zero after the loop means that there was nothing to start. If an answer on another
        // thread has already finished the batch, `finished` is empty here and nothing runs twice.
        if (deletion->running == 0)
            finished = std::exchange(deletion->finished, nullptr);
    }
    if (finished)
        return finished(std::nullopt);
    for (const QString &key : starting)
        sendDeletion(deletion, key, 0);
}

void sendDeletion(const DeletionRef &deletion, const QString &key, int attempt)
{
    // Signed anew: a retry carries its own time.
    PLMHTTPSession::shared().send(
        objectRequest(deletion->endpoint, deletion->secret, "DELETE", key),
        [deletion, key, attempt](PLMHTTPResponse response) { deletionEnded(deletion, key, attempt, response); });
}

// After the deletions: a folder that still holds anything failed (another
// client's new object, or a key the store would not delete).
void checkFoldersEmpty(const DeletionRef &deletion, qsizetype index, PLMErrorCompletion completion)
{
    // All folders proved empty. Only now are they announced as removed, and the completion follows
    // in the same block, so listeners hear of the removal first.
    if (index >= deletion->folderPrefixes.size()) {
        PLMDispatch::async([folders = deletion->folders, completion = std::move(completion)]() mutable {
            PLMNotifyRemovedURLs(folders);
            completion(std::nullopt);
        });
        return;
    }
    // Folders are checked one after another, and the first that fails or still holds keys ends the
    // check with an error.
    const QString prefix = deletion->folderPrefixes.at(index);
    listKeys(deletion->endpoint, deletion->secret, prefix,
             [deletion, index, prefix, completion = std::move(completion)](QStringList left,
                                                                           PLMOptionalError error) mutable {
                 if (error)
                     return answerOnMain(std::move(completion), std::move(error));
                 if (!left.isEmpty()) {
                     return answerOnMain(std::move(completion),
                                         PLMError(PLMS3DeleteFailedError,
                                                  QStringLiteral("“%1” still holds %2 item(s) after the deletion.")
                                                      .arg(prefix.chopped(1))
                                                      .arg(left.size())));
                 }
                 checkFoldersEmpty(deletion, index + 1, std::move(completion));
             });
}

// Collects the keys of the folders from `index` on, then deletes them all.
void collectFolderKeys(const DeletionRef &deletion, QSet<QString> seen, qsizetype index, PLMErrorCompletion completion)
{
    // The recursion ends here: all folders are listed before the first key is deleted, so a
    // listing that fails leaves the bucket untouched.
    if (index >= deletion->folderPrefixes.size()) {
        // Must be set before startDeletions, which may already take it out.
        deletion->finished = [deletion, completion = std::move(completion)](PLMOptionalError error) mutable {
            if (error)
                return answerOnMain(std::move(completion), std::move(error));
            checkFoldersEmpty(deletion, 0, std::move(completion));
        };
        startDeletions(deletion);
        return;
    }
    listKeys(deletion->endpoint, deletion->secret, deletion->folderPrefixes.at(index),
             [deletion, seen = std::move(seen), index,
              completion = std::move(completion)](QStringList keys, PLMOptionalError error) mutable {
                 if (error)
                     return answerOnMain(std::move(completion), std::move(error));
                 for (const QString &key : keys) {
                     // Repeats are normal: the listing of "a/" returns the marker "a/" that
                     // PLMS3Delete has queued, and choosing both "a/" and "a/b/" lists the keys of
                     // the inner folder twice.
                     if (!seen.contains(key)) {
                         seen.insert(key);
                         // No lock is needed yet: no deletion is running, and the listings follow
                         // one another.
                         deletion->waiting.push_back(key);
                     }
                 }
                 collectFolderKeys(deletion, std::move(seen), index + 1, std::move(completion));
             });
}

} // namespace

// Lists one level of a folder. Folders and files are gathered separately over all pages and joined
// at the end as parent entry, folders, files. An error on one page gives an empty list with the
// error, not part of a listing.
void PLMS3List(const PLMS3Endpoint &endpoint, const QUrl &folder, PLMListCompletion completion)
{
    if (!hasBucketAndKey(endpoint.connection)) {
        completion({}, PLMError(PLMS3ListingCredentialsError, credentialsMissing()));
        return;
    }
    // One "/" ends the prefix: "a//" is the empty-named folder inside "a".
    const QString prefix = PLMS3FolderPrefixForURL(folder);
    // Decoded, as PLMS3ParentEntry expects a location path and not an object key.
    const QString folderPath = folder.path(QUrl::FullyDecoded);
    const QString identifier = endpoint.connection.identifier;
    // Shared, because both the success path and `fail` must be able to reach the one completion.
    auto answer = std::make_shared<PLMListCompletion>(std::move(completion));
    auto fail = [answer](PLMErrorValue error) {
        PLMDispatch::async([answer, error = std::move(error)] { (*answer)({}, error); });
    };
    withSecret(
        endpoint, PLMS3ListingCredentialsError,
        [endpoint, prefix, folderPath, identifier, answer, fail](QString secret) {
            auto folders = std::make_shared<PLMItemList>();
            auto files = std::make_shared<PLMItemList>();
            auto pages = std::make_shared<Pages>();
            pages->endpoint = endpoint;
            pages->secret = std::move(secret);
            pages->prefix = prefix;
            pages->page = [folders, files, identifier, prefix](const QByteArray &body) -> PLMResult<QString> {
                PLMResult<PLMS3ListingPage> page = PLMS3ParseListing(body, identifier, prefix);
                if (!page)
                    return page.error();
                // The parser puts folders first only within a page. Two lists keep that order when
                // folders appear on later pages too.
                for (const PLMItemRef &item : page->items)
                    (item->isDirectory() ? folders : files)->append(item);
                return page->truncated ? page->nextContinuationToken : QString();
            };
            pages->done = [folders, files, folderPath, identifier, answer, fail](PLMOptionalError error) {
                if (error)
                    return fail(*error);
                // A folder's shadow object may come on another page than the
                // folder: drop it only now that every page is in.
                QSet<QString> folderPaths;
                // Folder paths end with "/", which is why a slash is added to the file path in the
                // comparison below.
                for (const PLMItemRef &item : *folders)
                    folderPaths.insert(item->url.path(QUrl::FullyDecoded));
                PLMItemList items;
                if (std::optional<PLMItemRef> parent = PLMS3ParentEntry(identifier, folderPath))
                    items.append(*parent);
                items.append(*folders);
                for (const PLMItemRef &item : std::as_const(*files)) {
                    // With a folder "/a/" listed, the object "/a" becomes "/a/", is found in the
                    // set and is left out; "/ab" becomes "/ab/" and stays.
                    if (!folderPaths.contains(item->url.path(QUrl::FullyDecoded) + u'/'))
                        items.append(item);
                }
                PLMDispatch::async([answer, items = std::move(items)] { (*answer)(items, std::nullopt); });
            };
            fetchPage(pages, {});
        },
        fail);
}

// Returns the transfer before the secret is known, so the caller can hold it while the user is
// still being asked. A null return means that the completion has already run with the error.
PLMConnectionTransferRef PLMS3Download(const PLMS3Endpoint &endpoint, const QUrl &url, const QByteArray &localPath,
                                       PLMTransferProgress progress, PLMErrorCompletion completion)
{
    if (!hasBucketAndKey(endpoint.connection)) {
        completion(PLMError(PLMS3CredentialsError, credentialsMissing()));
        return nullptr;
    }
    const QString key = PLMS3ObjectKeyForURL(url);
    // An empty key is the bucket root and a trailing "/" a folder; neither has content to save to
    // a file.
    if (key.isEmpty() || key.endsWith(u'/')) {
        completion(
            PLMError(PLMS3FolderDownloadError, QStringLiteral("S3 folders cannot be opened as temporary files.")));
        return nullptr;
    }
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withSecret(
        endpoint, PLMS3CredentialsError,
        [endpoint, key, localPath, progress, completion, transfer](QString secret) mutable {
            PLMStartDownloadRequest(objectRequest(endpoint, secret, "GET", key), localPath, std::move(progress),
                                    std::move(completion), transfer,
                                    [](long, const QByteArray &body) -> std::optional<PLMErrorValue> {
                                        return PLMError(PLMS3DownloadFailedError, bodyOr(body, "S3 download failed."));
                                    });
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
    return transfer;
}

namespace {

// The upload itself, once the secret is known and the key is free (or may
// be replaced).
void sendUpload(const PLMS3Endpoint &endpoint, const QString &secret, const QString &key, const QByteArray &localPath,
                bool allowOverwrite, PLMTransferProgress progress, PLMErrorCompletion completion,
                const PLMConnectionTransferRef &transfer)
{
    // If-None-Match is added after signing. That is allowed, as the signature covers only the
    // headers it lists.
    PLMHTTPRequest request = objectRequest(endpoint, secret, "PUT", key);
    if (!allowOverwrite)
        request.headers.append(QByteArrayLiteral("If-None-Match: *"));
    const auto statusError = [](long status, const QByteArray &body) -> std::optional<PLMErrorValue> {
        // A 412 means that the If-None-Match condition failed: the key came into being after the
        // HEAD. It gets the same error as a key found by the HEAD itself.
        if (status == 412)
            return PLMError(PLMS3UploadExistsError, alreadyExists());
        return PLMError(545, bodyOr(body, "S3 upload failed."));
    };
    // An empty local path is how PLMS3CreateDirectory asks for a marker; there is no file to read
    // and no progress to report.
    if (localPath.isEmpty()) {
        // A folder marker: an empty body from memory.
        request.sendsBody = true;
        PLMHTTPSession::shared().send(
            std::move(request),
            [statusError, completion = std::move(completion)](PLMHTTPResponse response) mutable {
                if (response.error)
                    return answerOnMain(std::move(completion), std::move(response.error));
                // The status has to be checked here, as this branch does not go through
                // PLMStartUploadRequest.
                answerOnMain(std::move(completion),
                             response.status >= 400 ? statusError(response.status, response.body) : std::nullopt);
            },
            transfer);
        return;
    }
    PLMStartUploadRequest(std::move(request), localPath, std::move(progress), std::move(completion), transfer,
                          statusError);
}

// Stores may ignore If-None-Match: without overwrite, a HEAD of the key comes
// first, so nothing is replaced silently.
void uploadUnlessPresent(const PLMS3Endpoint &endpoint, const QString &secret, const QString &key,
                         const QByteArray &localPath, bool allowOverwrite, PLMTransferProgress progress,
                         PLMErrorCompletion completion, const PLMConnectionTransferRef &transfer)
{
    if (allowOverwrite)
        return sendUpload(endpoint, secret, key, localPath, true, std::move(progress), std::move(completion), transfer);
    PLMHTTPSession::shared().send(
        objectRequest(endpoint, secret, "HEAD", key),
        [endpoint, secret, key, localPath, progress = std::move(progress), completion = std::move(completion),
         transfer](PLMHTTPResponse response) mutable {
            if (response.error)
                return answerOnMain(std::move(completion), std::move(response.error));
            // Only a 2xx proves that the key exists. Any other status goes on to the PUT, whose
            // If-None-Match still guards the key on stores that honour it.
            if (response.status >= 200 && response.status < 300)
                return answerOnMain(std::move(completion), PLMError(PLMS3UploadExistsError, alreadyExists()));
            sendUpload(endpoint, secret, key, localPath, false, std::move(progress), std::move(completion), transfer);
        },
        transfer);
}

} // namespace

// Checks the key first, then the bucket and access key. As with downloads, null means that the
// completion has already run; otherwise the transfer is returned before anything is sent, and the
// HEAD and the PUT both use it.
PLMConnectionTransferRef PLMS3Upload(const PLMS3Endpoint &endpoint, const QByteArray &localPath, const QUrl &url,
                                     bool allowOverwrite, PLMTransferProgress progress, PLMErrorCompletion completion)
{
    const QString key = PLMS3UploadKeyForURL(url);
    if (key.isEmpty()) {
        completion(PLMError(542, QStringLiteral("S3 object key is required.")));
        return nullptr;
    }
    if (!hasBucketAndKey(endpoint.connection)) {
        completion(PLMError(PLMS3CredentialsError, credentialsMissing()));
        return nullptr;
    }
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withSecret(
        endpoint, PLMS3CredentialsError,
        [endpoint, key, localPath, allowOverwrite, progress, completion, transfer](QString secret) mutable {
            uploadUnlessPresent(endpoint, secret, key, localPath, allowOverwrite, std::move(progress),
                                std::move(completion), transfer);
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
    return transfer;
}

// A folder is made as an empty object whose key ends with "/". It goes the way of an upload
// without overwrite, so a marker that is already there gives the "already exists" error.
void PLMS3CreateDirectory(const PLMS3Endpoint &endpoint, const QUrl &parent, const QString &name,
                          PLMErrorCompletion completion)
{
    // The name becomes one key segment, so it is checked before it is joined; a "/" in it would
    // create a deeper folder than the one asked for.
    if (!PLMIsSafeFileName(name)) {
        completion(PLMError(545, QStringLiteral("“%1” is not a valid folder name.").arg(name)));
        return;
    }
    if (!hasBucketAndKey(endpoint.connection)) {
        completion(PLMError(PLMS3CredentialsError, credentialsMissing()));
        return;
    }
    // Creating "b" in "/a/" gives the key "a/b/"; in the bucket root the prefix is empty and the
    // key is "b/".
    const QString key = PLMS3FolderPrefixForURL(parent) + PLMS3KeySegmentForName(name) + u'/';
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withSecret(
        endpoint, PLMS3CredentialsError,
        [endpoint, key, completion, transfer](QString secret) mutable {
            uploadUnlessPresent(endpoint, secret, key, {}, false, {}, std::move(completion), transfer);
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
}

// Deletes objects and whole folders in three steps: list the keys of all folders, delete them in
// parallel, then list the folders again. Keys deleted before a failure are not restored. An empty
// list of locations succeeds at once.
void PLMS3Delete(const PLMS3Endpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    if (urls.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    auto deletion = std::make_shared<Deletion>();
    deletion->endpoint = endpoint;
    QSet<QString> seen;
    for (const QUrl &url : urls) {
        // Only the trailing "/" of the location tells a folder from an object; the store is not
        // asked.
        const bool folder = url.toString(QUrl::FullyEncoded).endsWith(u'/');
        const QString key = PLMS3DeleteKeyForURL(url, folder);
        // An empty key would list and delete the whole bucket. One such location refuses the
        // entire call, and since nothing has been sent yet, the others stay too.
        if (key.isEmpty()) {
            completion(PLMError(PLMS3BucketRootDeleteError, QStringLiteral("Refusing to delete the S3 bucket root.")));
            return;
        }
        QStringList keys{key};
        if (folder) {
            // Listings hide the object "a" behind the folder "a/". If it stayed, it would turn up
            // as a file once the folder is gone.
            if (std::optional<QString> shadow = PLMS3ShadowObjectKeyForDirectoryKey(key))
                keys.append(*shadow);
            deletion->folderPrefixes.append(key);
            deletion->folders.append(url);
        }
        for (const QString &each : keys) {
            if (!seen.contains(each)) {
                seen.insert(each);
                deletion->waiting.push_back(each);
            }
        }
    }
    if (!hasBucketAndKey(endpoint.connection)) {
        completion(PLMError(PLMS3CredentialsError, credentialsMissing()));
        return;
    }
    withSecret(
        endpoint, PLMS3CredentialsError,
        [deletion, seen, completion](QString secret) mutable {
            deletion->secret = std::move(secret);
            collectFolderKeys(deletion, std::move(seen), 0, std::move(completion));
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
}

// Deletes a folder only if it holds nothing but its own marker. Unlike PLMS3Delete it never queues
// a listed key, so an object that another client adds after the check is not deleted.
void PLMS3DeleteEmptyFolder(const PLMS3Endpoint &endpoint, const QUrl &folder, PLMErrorCompletion completion)
{
    const QString prefix = PLMS3DeleteKeyForURL(folder, true);
    if (prefix.isEmpty()) {
        completion(PLMError(PLMS3BucketRootDeleteError, QStringLiteral("Refusing to delete the S3 bucket root.")));
        return;
    }
    if (!hasBucketAndKey(endpoint.connection)) {
        completion(PLMError(PLMS3CredentialsError, credentialsMissing()));
        return;
    }
    withSecret(
        endpoint, PLMS3CredentialsError,
        [endpoint, prefix, folder, completion](QString secret) mutable {
            listKeys(endpoint, secret, prefix,
                     [endpoint, secret, prefix, folder,
                      completion = std::move(completion)](QStringList keys, PLMOptionalError error) mutable {
                         if (error)
                             return answerOnMain(std::move(completion), std::move(error));
                         // The marker "a/" matches its own prefix and is listed with it, but does
                         // not count as content. A folder with "a/" and "a/x" keeps one key here
                         // and is refused.
                         keys.removeAll(prefix);
                         if (!keys.isEmpty())
                             return answerOnMain(std::move(completion),
                                                 PLMRemoteFolderKeptError(u'/' + prefix, keys.size()));
                         auto deletion = std::make_shared<Deletion>();
                         deletion->endpoint = endpoint;
                         deletion->secret = std::move(secret);
                         // Queued even if the listing held no marker: S3 answers the deletion of
                         // an absent key with success, and a 404 is accepted as well.
                         deletion->waiting.push_back(prefix);
                         // Does not capture the Deletion, so no cycle arises here; the request in
                         // flight keeps it alive.
                         deletion->finished
                             = [folder, completion = std::move(completion)](PLMOptionalError failure) mutable {
                                   PLMDispatch::async([folder, failure = std::move(failure),
                                                       completion = std::move(completion)]() mutable {
                                       if (!failure)
                                           PLMNotifyRemovedURLs({folder});
                                       completion(std::move(failure));
                                   });
                               };
                         startDeletions(deletion);
                     });
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
}
