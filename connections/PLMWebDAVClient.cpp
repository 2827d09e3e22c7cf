// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMWebDAVClient.h"

#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMHTTPSession.h"
#include "connections/PLMHTTPTransfers.h"
#include "connections/PLMRemotePaths.h"
#include "connections/PLMWebDAVPaths.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMTestAdjustable.h"
#include "providers/PLMListingOmissions.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace {

// Default for each request built by makeRequest; a caller may replace it before sending, as
// requestListing does.
constexpr auto kRequestIdleTimeout = std::chrono::seconds(120);
// Applies afresh to each attempt of a listing, of which there can be five, not to the listing as a
// whole.
constexpr auto kListingIdleTimeout = std::chrono::seconds(10);
// Attempts count from 0, so 4 allows five requests with four waits between them.
// kListingRetryDelays needs one entry for each of those waits: raising this number without adding
// an entry would make PLMWebDAVListingRetryDelay read past the table.
constexpr int kLastListingAttempt = 4;
// Indexed by the attempt that has just failed, 0 to 3. A listing that fails every time waits 450 +
// 1000 + 2000 + 3500 = 6950 ms in all, besides the time its requests take.
constexpr std::chrono::milliseconds kListingRetryDelays[]
    = {std::chrono::milliseconds(450), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
       std::chrono::milliseconds(3500)};

// Multiplies each delay of the table; at 1.0 the table holds as written.
constinit PLMTestAdjustable<double> listingRetryScale{1.0};

constexpr char kPropfindBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                 "<d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
                                 "</d:prop></d:propfind>";

// Read once for an operation and then passed along, so the retries of a listing and the many
// requests of a deletion do not read the password again.
struct Credentials {
    QString user;
    QString password;
};

PLMErrorValue serverRequired()
{
    return PLMError(PLMWebDAVServerRequiredError, QStringLiteral("WebDAV server is required."));
}

// A host made only of spaces counts as missing.
bool hasServer(const PLMWebDAVEndpoint &endpoint)
{
    return !endpoint.connection.host.trimmed().isEmpty();
}

// Names the host in the message, so the user can tell which connection was refused.
PLMErrorValue passwordWithheld(const PLMConnection &connection)
{
    return PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorUserAuthenticationRequired,
                         QStringLiteral("The password was not sent, because the connection to %1 is not encrypted.")
                             .arg(PLMWebDAVBaseComponents(connection).host()));
}

// Posts the answer instead of calling it, so the completion does not run inside the code that
// found the result, nor under a lock held there. An empty completion is allowed and ignored.
void answerOnMain(PLMErrorCompletion completion, PLMOptionalError error)
{
    PLMDispatch::async([completion = std::move(completion), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(error));
    });
}

// Reads the password off the caller's thread and, over plain HTTP with a
// login, asks before it may travel. `go` gets the credentials; `refuse` the
// error when the user said no.
void withCredentials(const PLMWebDAVEndpoint &endpoint, std::function<void(Credentials)> go,
                     std::function<void(PLMErrorValue)> refuse)
{
    // The endpoint is copied into the task, as the caller's reference may be gone by the time it
    // runs. Exactly one of `go` and `refuse` is meant to follow, which is why callers can give
    // both a copy of the same completion.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.connections.webdav"))
        ->async([endpoint, go = std::move(go), refuse = std::move(refuse)]() mutable {
            // A set `readPassword` wins over the stored password. It may block, which is why it is
            // called here and not before the queue.
            Credentials credentials{endpoint.connection.username,
                                    endpoint.readPassword ? endpoint.readPassword() : endpoint.password};
            // A user name without a password counts as a login too, and so does a password without
            // a user name. With neither there is nothing to ask about, and the request goes out
            // even over plain HTTP.
            const bool sendsPassword = !credentials.user.isEmpty() || !credentials.password.isEmpty();
            if (!sendsPassword || !PLMWebDAVIsPlainHTTP(endpoint.connection))
                return go(std::move(credentials));
            // The question is put to the user, so it leaves the worker first. As a result `go`
            // runs on the worker when nothing had to be asked, and otherwise wherever the answer
            // arrives; it must not rely on a particular thread.
            PLMDispatch::async([connection = endpoint.connection, credentials = std::move(credentials),
                                go = std::move(go), refuse = std::move(refuse)]() mutable {
                PLMAskToSendPasswordInClear(
                    connection,
                    [connection, credentials, go = std::move(go), refuse = std::move(refuse)](bool send) mutable {
                        if (send)
                            go(std::move(credentials));
                        else
                            refuse(passwordWithheld(connection));
                    });
            });
        });
}

// Common ground of all requests here: login, trust anchors, cookie jar and redirect rule are set
// in this one place, and callers only add headers, a body or another timeout. An empty path means
// the root, "/".
PLMHTTPRequest makeRequest(const PLMWebDAVEndpoint &endpoint, const Credentials &credentials, const QString &remotePath,
                           const char *method)
{
    PLMHTTPRequest request;
    request.method = method;
    request.url = PLMWebDAVRequestURL(endpoint.connection, remotePath.isEmpty() ? QStringLiteral("/") : remotePath);
    request.headers = {QByteArrayLiteral("Accept: */*")};
    request.user = credentials.user;
    request.password = credentials.password;
    request.trustAnchorsFile = endpoint.trustAnchorsFile;
    // Keyed by the connection's identifier, so requests of one connection share their cookies and
    // those of a connection with another identifier stay apart.
    request.cookieJar = endpoint.connection.identifier;
    // A secure connection never follows a redirect to plain HTTP.
    request.redirectProtocols = PLMWebDAVIsPlainHTTP(endpoint.connection) ? "http,https" : "https";
    request.idleTimeout = kRequestIdleTimeout;
    return request;
}

// Prefers the server's own explanation; the fallback serves only when the body yields no text.
QString bodyOr(const QByteArray &body, const char *fallback)
{
    const QString text = PLMHTTPBodyText(body);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

QString alreadyExists()
{
    return QStringLiteral("An item with that name already exists.");
}

// Keeps a new name inside its parent folder: "a/b" would point one level deeper and ".." one level
// up. Empty names and names with a null character are refused as well.
bool isSingleName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Sends one request whose answer only says whether it worked.
void sendSimple(PLMHTTPRequest request, std::function<PLMOptionalError(const PLMHTTPResponse &)> outcome,
                PLMErrorCompletion completion)
{
    // `outcome` is asked only when the transport reported no error, so it can judge by status and
    // body alone. It runs in the session's callback; only the completion moves to the main queue.
    PLMHTTPSession::shared().send(
        std::move(request),
        [outcome = std::move(outcome), completion = std::move(completion)](PLMHTTPResponse response) mutable {
            answerOnMain(std::move(completion), response.error ? response.error : outcome(response));
        });
}

// --- Listing -----------------------------------------------------------------

bool isTransientError(const PLMErrorValue &error)
{
    // The codes below have their meaning only within this domain; the same number from another
    // domain must not cause a retry.
    if (error.domain() != QLatin1String(PLMURLErrorDomain))
        return false;
    switch (error.code()) {
    case -1001:
    case -1003:
    case -1004:
    case -1005:
    case -1006:
    case -1009:
    case -1018:
    case -1019:
    case -1020:
        return true;
    default:
        return false;
    }
}

bool isTransientStatus(long status)
{
    // These statuses can pass by themselves, such as 429 (too many requests) or 503 (unavailable).
    // Others, such as 401, 404 or 501, would give the same answer again and end the listing at
    // once.
    switch (status) {
    case 408:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

// State of one listing across its attempts, kept alive by the callbacks and the retry timer that
// hold it. It needs no lock: the fields are filled before the first request, and an attempt starts
// only after the one before has been judged.
struct Listing {
    PLMWebDAVEndpoint endpoint;
    Credentials credentials;
    QString path;
    PLMListCompletion completion;
};
using ListingRef = std::shared_ptr<Listing>;

// The completion is taken out of the listing before it is called, so it can run only once, and
// what it captured is released even if something still holds the listing.
void answerListing(const ListingRef &listing, PLMItemList items, PLMOptionalError error)
{
    PLMDispatch::async([listing, items = std::move(items), error = std::move(error)]() mutable {
        if (listing->completion)
            std::exchange(listing->completion, nullptr)(std::move(items), std::move(error));
    });
}

// Declared ahead because a retry leads back here: requestListing, judgeListing, retryListing and
// requestListing again with the next number.
void requestListing(const ListingRef &listing, int attempt);

// `attempt` is the one that failed. After attempt 0 the wait is 450 ms and attempt 1 follows;
// after attempt 3 it is 3500 ms and attempt 4, the last, follows. The session's timer does the
// waiting, so no thread is blocked.
void retryListing(const ListingRef &listing, int attempt)
{
    PLMHTTPSession::shared().after(PLMWebDAVListingRetryDelay(attempt),
                                   [listing, attempt] { requestListing(listing, attempt + 1); });
}

// Takes the whole response because the message is made from whichever parts exist: a transport
// error, or the status and body of a refusal. The attempt number goes into it as well.
void failListing(const ListingRef &listing, const PLMHTTPResponse &response, int attempt)
{
    answerListing(listing, {},
                  PLMError(PLMWebDAVListFailedError,
                           PLMWebDAVListFailureMessage(response.error, response.body, response.status, attempt)));
}

// Decides what follows one attempt: another try, a failure, or the parsed items. Each path through
// it ends in exactly one retry or one answer, which a new branch must keep, or the caller would
// wait forever or the listing would go on twice.
void judgeListing(const ListingRef &listing, PLMHTTPResponse response, int attempt)
{
    // True for attempts 0 to 3; attempt 4 must end with an answer, whatever it is.
    const bool mayRetry = attempt < kLastListingAttempt;
    // A transport error can come with a status already received, so either of the two may justify
    // the retry.
    if (response.error) {
        if (mayRetry && (isTransientError(*response.error) || isTransientStatus(response.status)))
            return retryListing(listing, attempt);
        return failListing(listing, response, attempt);
    }
    if (response.status >= 400) {
        if (mayRetry && isTransientStatus(response.status))
            return retryListing(listing, attempt);
        return failListing(listing, response, attempt);
    }
    // Filled by the parser with the number of entries it left out because they lie outside the
    // listed folder.
    int outside = 0;
    PLMResult<PLMItemList> items
        = PLMParseWebDAVListing(response.body, listing->endpoint.connection, listing->path, &outside);
    if (items) {
        // Recorded before the answer is posted, so the note is already there when the completion
        // shows the items. It is recorded for a count of 0 as well.
        PLMRecordListingOmission(
            PLMConnectionURL(listing->endpoint.connection, listing->path),
            {outside, QStringLiteral("the server's answer named them outside this folder, so they are not shown.")});
        return answerListing(listing, std::move(items).value(), std::nullopt);
    }
    // Reached only when parsing failed despite a good status. An empty body is treated like a
    // passing fault and tried again, while a body that has content but cannot be parsed ends the
    // listing at once. The parser's own error is then passed on unchanged.
    if (response.body.isEmpty() && mayRetry)
        return retryListing(listing, attempt);
    answerListing(listing, {}, items.error());
}

// Builds the request anew for each attempt from the stored endpoint and credentials, so nothing
// carries over from the failed one.
void requestListing(const ListingRef &listing, int attempt)
{
    PLMHTTPRequest request = makeRequest(listing->endpoint, listing->credentials, listing->path, "PROPFIND");
    request.idleTimeout = kListingIdleTimeout;
    // From the second attempt on, the server is asked to close the connection after its answer, so
    // a connection that served a retry is not kept for later requests.
    if (attempt > 0)
        request.headers.append(QByteArrayLiteral("Connection: close"));
    // Limits the answer to the folder and its direct children. Without this header WebDAV takes
    // the depth as infinite, and the server might walk the whole tree or refuse.
    request.headers.append(QByteArrayLiteral("Depth: 1"));
    request.headers.append(QByteArrayLiteral("Content-Type: application/xml; charset=utf-8"));
    request.sendsBody = true;
    request.body = QByteArray(kPropfindBody);
    PLMHTTPSession::shared().send(std::move(request), [listing, attempt](PLMHTTPResponse response) mutable {
        // Parsing a large answer must not hold up the network thread.
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)
            ->async([listing, attempt, response = std::move(response)]() mutable {
                judgeListing(listing, std::move(response), attempt);
            });
    });
}

// --- Deletion ----------------------------------------------------------------

struct Deletion {
    // Guards `waiting`, `running`, `failure` and `completion` once requests are under way, as
    // their answers may arrive at the same time. `base` and `endpoint` are set before the first
    // request and only read after that.
    std::mutex mutex;
    std::deque<QUrl> waiting;
    // Counts the requests claimed by startDeletions and not yet ended. The deletion is over when
    // this is 0 and `waiting` is empty; either alone is not enough.
    int running = 0;
    // Holds the latest failure; a later success does not clear it. One failed item therefore fails
    // the whole deletion, though the remaining items are still tried.
    PLMOptionalError failure;
    // Template with method, login and headers; each item gets a copy with its own address.
    PLMHTTPRequest base;
    PLMWebDAVEndpoint endpoint;
    PLMErrorCompletion completion;
};
using DeletionRef = std::shared_ptr<Deletion>;

// Declared ahead because the two call each other: each ended request makes room for the next one.
void startDeletions(const DeletionRef &deletion);

void deletionEnded(const DeletionRef &deletion, const QUrl &url, const PLMHTTPResponse &response)
{
    PLMErrorCompletion completion;
    PLMOptionalError failure;
    {
        std::lock_guard lock(deletion->mutex);
        if (response.error) {
            deletion->failure = response.error;
        } else if (response.status < 400 || response.status == 404) {
            // A 404 is a success here too: the item is gone either way, so it is announced like
            // one that was just deleted.
            PLMNotifyRemovedURLs({url});
        } else {
            deletion->failure = PLMError(PLMWebDAVDeleteFailedError, bodyOr(response.body, "WebDAV delete failed."));
        }
        // Counting down and testing for the end happen under one lock, so only one ending request
        // can see the work finished and take the completion. With two items in flight, the first
        // to end leaves 1 and finds nothing to start; the second leaves 0 and answers.
        --deletion->running;
        if (deletion->running == 0 && deletion->waiting.empty()) {
            completion = std::exchange(deletion->completion, nullptr);
            failure = deletion->failure;
        }
    }
    // Outside the locked block because startDeletions takes the same mutex, which cannot be locked
    // twice by one thread.
    if (completion)
        answerOnMain(std::move(completion), std::move(failure));
    else
        startDeletions(deletion);
}

// Claims items under the lock but sends them after releasing it, since the answer to a request
// takes the lock again in deletionEnded. With nothing waiting it does nothing.
void startDeletions(const DeletionRef &deletion)
{
    QList<QUrl> starting;
    {
        std::lock_guard lock(deletion->mutex);
        // The first call fills all free places; later calls usually add one item for the one that
        // ended. `running` is raised here, before the request is sent, so that parallel calls
        // cannot exceed the limit together.
        while (deletion->running < kPLMWebDAVParallelDeletions && !deletion->waiting.empty()) {
            starting.append(deletion->waiting.front());
            deletion->waiting.pop_front();
            ++deletion->running;
        }
    }
    for (const QUrl &url : starting) {
        PLMHTTPRequest request = deletion->base;
        request.url = PLMWebDAVRequestURL(deletion->endpoint.connection, PLMRemotePathOfURL(url));
        PLMHTTPSession::shared().send(
            std::move(request), [deletion, url](PLMHTTPResponse response) { deletionEnded(deletion, url, response); });
    }
}

// --- Moves -------------------------------------------------------------------

void sendMove(const PLMWebDAVEndpoint &endpoint, const QString &source, const QString &target, qint64 failureCode,
              const char *fallback, PLMErrorCompletion completion)
{
    // Shared by rename and move, which differ only in target, error code and fallback text.
    // `fallback` is kept as a bare pointer until the answer comes, so it must be a string literal
    // or live as long.
    withCredentials(
        endpoint,
        [endpoint, source, target, failureCode, fallback, completion](Credentials credentials) mutable {
            PLMHTTPRequest request = makeRequest(endpoint, credentials, source, "MOVE");
            // Made by the same function as the request's own address, so source and target are
            // written in the same form.
            request.headers.append("Destination: " + PLMWebDAVRequestURL(endpoint.connection, target));
            // Must be stated: without this header WebDAV assumes T, and the server would replace
            // an existing item at the target.
            request.headers.append(QByteArrayLiteral("Overwrite: F"));
            sendSimple(
                std::move(request),
                [failureCode, fallback](const PLMHTTPResponse &response) -> PLMOptionalError {
                    if (response.status < 400)
                        return std::nullopt;
                    // Overwrite F refused: the target is taken.
                    if (response.status == 412)
                        return PLMError(failureCode, alreadyExists());
                    return PLMError(failureCode, bodyOr(response.body, fallback));
                },
                std::move(completion));
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
}

} // namespace

// Attempts outside the table use its nearest end: -1 gives 450 ms, 9 gives 3500 ms. With a scale
// of 0.25, attempt 1 gives 1000 * 0.25 = 250 ms, rounded to whole milliseconds.
std::chrono::milliseconds PLMWebDAVListingRetryDelay(int attempt)
{
    const std::chrono::milliseconds delay = kListingRetryDelays[std::clamp(attempt, 0, kLastListingAttempt - 1)];
    return std::chrono::milliseconds(std::llround(double(delay.count()) * listingRetryScale.value()));
}

// A factor of 0 makes each delay 0 ms, so tests of the retries need not wait.
void PLMSetWebDAVListingRetryScaleForTesting(std::optional<double> factor)
{
    listingRetryScale.setForTesting(factor);
}

// A missing server is answered directly, before this function returns, so the caller must be ready
// for its completion to run inside the call. Later answers are posted. An empty path lists the
// root.
void PLMWebDAVList(const PLMWebDAVEndpoint &endpoint, const QString &folderPath, PLMListCompletion completion)
{
    if (!hasServer(endpoint)) {
        completion({}, serverRequired());
        return;
    }
    auto listing = std::make_shared<Listing>();
    listing->endpoint = endpoint;
    listing->path = folderPath.isEmpty() ? QStringLiteral("/") : folderPath;
    listing->completion = std::move(completion);
    withCredentials(
        endpoint,
        [listing](Credentials credentials) {
            // Stored before the first request, so that retries can use them without asking the
            // user again.
            listing->credentials = std::move(credentials);
            requestListing(listing, 0);
        },
        [listing](PLMErrorValue error) {
            // The refusal is wrapped in the same error code as other failed listings; status 0 and
            // attempt 0 stand for a request that was never sent.
            answerListing(listing, {},
                          PLMError(PLMWebDAVListFailedError, PLMWebDAVListFailureMessage(error, {}, 0, 0)));
        });
}

// Without a server the completion has already run when the null handle is returned. Otherwise the
// request starts later, once the credentials are there.
PLMConnectionTransferRef PLMWebDAVDownload(const PLMWebDAVEndpoint &endpoint, const QString &remotePath,
                                           const QByteArray &localPath, PLMTransferProgress progress,
                                           PLMErrorCompletion completion)
{
    if (!hasServer(endpoint)) {
        completion(serverRequired());
        return nullptr;
    }
    // Created before the password is read, so the caller has its handle at once, even while the
    // user is still being asked. The same object is handed to the request when it starts.
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withCredentials(
        endpoint,
        [endpoint, remotePath, localPath, progress, completion, transfer](Credentials credentials) mutable {
            PLMStartDownloadRequest(makeRequest(endpoint, credentials, remotePath, "GET"), localPath,
                                    std::move(progress), std::move(completion), transfer);
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
    return transfer;
}

PLMConnectionTransferRef PLMWebDAVUpload(const PLMWebDAVEndpoint &endpoint, const QByteArray &localPath,
                                         const QString &remotePath, bool allowOverwrite, PLMTransferProgress progress,
                                         PLMErrorCompletion completion)
{
    if (!hasServer(endpoint)) {
        completion(serverRequired());
        return nullptr;
    }
    auto transfer = std::make_shared<PLMConnectionTransfer>();
    withCredentials(
        endpoint,
        [endpoint, localPath, remotePath, allowOverwrite, progress, completion,
         transfer](Credentials credentials) mutable {
            PLMHTTPRequest request = makeRequest(endpoint, credentials, remotePath, "PUT");
            // Leaves the check to the server, which answers 412 if the target exists. Looking
            // first and then uploading would leave a gap in which another client could create the
            // file.
            if (!allowOverwrite)
                request.headers.append(QByteArrayLiteral("If-None-Match: *"));
            // Only 412 gets a meaning of its own here; for other statuses the empty result leaves
            // the judgement to the upload code.
            PLMStartUploadRequest(std::move(request), localPath, std::move(progress), std::move(completion), transfer,
                                  [](long status, const QByteArray &) -> std::optional<PLMErrorValue> {
                                      // The target exists and may not be replaced.
                                      if (status == 412)
                                          return PLMError(PLMWebDAVUploadExistsError, alreadyExists());
                                      return std::nullopt;
                                  });
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
    return transfer;
}

void PLMWebDAVCreateDirectory(const PLMWebDAVEndpoint &endpoint, const QString &parentPath, const QString &name,
                              PLMErrorCompletion completion)
{
    // Checked before the password is read, so a bad name causes neither a question nor a request.
    if (!isSingleName(name)) {
        answerOnMain(
            std::move(completion),
            PLMError(PLMWebDAVFolderFailedError, QStringLiteral("A folder name cannot contain \u201c/\u201d.")));
        return;
    }
    // The closing slash marks the path as a folder: the name "a" in "/docs" becomes "/docs/a/".
    const QString path = PLMPathByAppendingRemoteName(parentPath.isEmpty() ? QStringLiteral("/") : parentPath, name)
        + QLatin1Char('/');
    withCredentials(
        endpoint,
        [endpoint, path, completion](Credentials credentials) mutable {
            sendSimple(
                makeRequest(endpoint, credentials, path, "MKCOL"),
                [](const PLMHTTPResponse &response) -> PLMOptionalError {
                    // MKCOL answers 405 when something already exists at the path, so this gets
                    // its own error code instead of the general failure.
                    if (response.status == 405)
                        return PLMError(PLMWebDAVFolderExistsError,
                                        QStringLiteral("A WebDAV item with that name already exists."));
                    if (response.status < 400)
                        return std::nullopt;
                    return PLMError(PLMWebDAVFolderFailedError,
                                    bodyOr(response.body, "WebDAV folder creation failed."));
                },
                std::move(completion));
        },
        [completion](PLMErrorValue error) mutable { answerOnMain(std::move(completion), std::move(error)); });
}

// An empty list succeeds at once, inside the call; without this check no request would ever end
// and the completion would never run.
void PLMWebDAVDelete(const PLMWebDAVEndpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    if (urls.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    // Deleting the root would delete everything under the base path.
    for (const QUrl &url : urls) {
        // The whole list is checked before anything is sent, so one root among several addresses
        // means that none of them is deleted.
        if (PLMRemotePathOfURL(url) == u"/") {
            completion(PLMError(PLMWebDAVDeleteFailedError, QStringLiteral("Refusing to delete the WebDAV root.")));
            return;
        }
    }
    auto deletion = std::make_shared<Deletion>();
    deletion->waiting.assign(urls.begin(), urls.end());
    deletion->endpoint = endpoint;
    deletion->completion = std::move(completion);
    withCredentials(
        endpoint,
        [deletion](Credentials credentials) {
            // The "/" is only a placeholder: startDeletions sets the address of each copy before
            // sending it, so this request itself never goes out.
            deletion->base = makeRequest(deletion->endpoint, credentials, QStringLiteral("/"), "DELETE");
            startDeletions(deletion);
        },
        [deletion](PLMErrorValue error) {
            // No request has started at this point, so the completion can be taken without the
            // lock.
            answerOnMain(std::exchange(deletion->completion, nullptr), std::move(error));
        });
}

void PLMWebDAVRename(const PLMWebDAVEndpoint &endpoint, const QString &remotePath, const QString &name,
                     PLMErrorCompletion completion)
{
    if (!isSingleName(name)) {
        answerOnMain(std::move(completion),
                     PLMError(PLMWebDAVRenameFailedError, QStringLiteral("A name cannot contain \u201c/\u201d.")));
        return;
    }
    const QString source = remotePath.isEmpty() ? QStringLiteral("/") : remotePath;
    // Slashes at the end must go before the parent is taken, or the last part of "/a/b/" would be
    // empty instead of "b". The size test keeps the root as "/".
    QString trimmed = source;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    QString target = PLMPathByAppendingRemoteName(PLMRemoteParentPath(trimmed), name);
    // A folder keeps its closing slash: "/a/b/" renamed to "c" becomes "/a/c/", while the file
    // "/a/b" becomes "/a/c".
    if (source.endsWith(u'/') && !target.endsWith(u'/'))
        target += u'/';
    sendMove(endpoint, source, target, PLMWebDAVRenameFailedError, "WebDAV rename failed.", std::move(completion));
}

void PLMWebDAVMove(const PLMWebDAVEndpoint &endpoint, const QString &remotePath, const QString &folderPath,
                   PLMErrorCompletion completion)
{
    const QString source = remotePath.isEmpty() ? QStringLiteral("/") : remotePath;
    QString trimmed = source;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // The item keeps its last name: "/a/b/" moved into "/x" becomes "/x/b", and then "/x/b/"
    // below. For a path without any slash lastIndexOf gives -1, so the whole text is taken as the
    // name.
    QString target = PLMPathByAppendingRemoteName(folderPath, trimmed.mid(trimmed.lastIndexOf(u'/') + 1));
    if (source.endsWith(u'/') && !target.endsWith(u'/'))
        target += u'/';
    sendMove(endpoint, source, target, PLMWebDAVMoveFailedError, "WebDAV move failed.", std::move(completion));
}
