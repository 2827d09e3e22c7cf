// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnectionProvider.h"

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMDropboxClient.h"
#include "connections/PLMFTPClient.h"
#include "connections/PLMGoogleDriveClient.h"
#include "connections/PLMNativeMoves.h"
#include "connections/PLMOAuthRequest.h"
#include "connections/PLMRemotePaths.h"
#include "connections/PLMS3.h"
#include "connections/PLMS3Client.h"
#include "connections/PLMWebDAVClient.h"
#include "connections/PLMWebDAVPaths.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"

#include <QFile>

namespace {

// The five predicates from here on compare the stored provider text exactly, and each of the
// provider's endpoint methods opens with one of them. A connection therefore yields at most one
// endpoint, and the order of the tests in the dispatch chains below does not change the outcome. A
// Codex record matches none of them and ends in the unsupported branches.
bool isFTPFamily(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderFTP);
}

bool isS3(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderAmazonS3);
}

bool isDropbox(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderDropbox);
}

bool isGoogleDrive(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderGoogleDrive);
}

bool isWebDAV(const PLMConnection &connection)
{
    return connection.provider == QLatin1String(PLMConnectionProviderWebDAV);
}

// Why an operation cannot run on a connection: it is gone, or its kind
// (one this version does not serve, or FTP and S3 for a rename) has no
// such operation. `operation` ends "… on"/"… of" the kind's title.
QString unsupportedOnConnection(const std::optional<PLMConnection> &connection, const QString &operation)
{
    // Callers hand over their lookup result unchecked, so this test must come before the record is
    // read. It also lets create, delete and rename use one error path for a missing record and an
    // unsupported kind.
    if (!connection) {
        return QStringLiteral("The connection of this location no longer exists.");
    }
    const QString kind = connection->providerTitle();
    // The title fills %1, and for FTP it names the variant: an "sftp" record gives "SFTP
    // connections cannot rename items…", a Codex record "Pelmar cannot upload to Codex
    // connections."
    return operation.arg(kind.isEmpty() ? connection->provider : kind);
}

// Maps the effective variant, not the raw field, so an empty type with secure set becomes
// FTPSExplicit. Text that matches none of the three names becomes FTP.
PLMFTPTransferType transferType(const PLMConnection &connection)
{
    const QString type = PLMFTPTransferTypeForConnection(connection);
    if (type == u"sftp")
        return PLMFTPTransferType::SFTP;
    if (type == u"ftps-implicit")
        return PLMFTPTransferType::FTPSImplicit;
    if (type == u"ftps-explicit")
        return PLMFTPTransferType::FTPSExplicit;
    return PLMFTPTransferType::FTP;
}

} // namespace

// No password is read here: the lambda asks the store each time it is called. It copies the
// connection because the caller's reference may end before the endpoint does, but holds the store
// by reference, so the store must outlive the endpoint and its copies.
PLMFTPEndpoint PLMFTPEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store)
{
    PLMFTPEndpoint endpoint;
    endpoint.identifier = connection.identifier;
    endpoint.type = transferType(connection);
    endpoint.host = connection.host;
    // Passed on unchanged, including 0, which the record defines as the protocol's default.
    endpoint.port = connection.port;
    endpoint.user = connection.username;
    // A read error counts as no password.
    endpoint.readPassword
        = [&store, connection] { return store.passwordForConnection(connection).value_or(QString()); };
    return endpoint;
}

// Carries the whole record instead of picked fields. Both the record and the lambda's copy are
// fixed at this call, so an edit to the saved connection reaches only endpoints built afterwards,
// while the password is still looked up when asked for.
PLMWebDAVEndpoint PLMWebDAVEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store)
{
    PLMWebDAVEndpoint endpoint;
    endpoint.connection = connection;
    // A read error counts as no password.
    endpoint.readPassword
        = [&store, connection] { return store.passwordForConnection(connection).value_or(QString()); };
    return endpoint;
}

// The access key travels inside the copied record; only the secret half comes from the store,
// through secondarySecretForConnection and not the password call used for FTP and WebDAV.
PLMS3Endpoint PLMS3EndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store)
{
    PLMS3Endpoint endpoint;
    endpoint.connection = connection;
    // Read anew for every operation; a read error counts as no secret.
    endpoint.readSecret
        = [&store, connection] { return store.secondarySecretForConnection(connection).value_or(QString()); };
    return endpoint;
}

PLMDropboxEndpoint PLMDropboxEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store)
{
    PLMDropboxEndpoint endpoint;
    endpoint.connection = connection;
    // Unlike the password readers there is no fallback here: whatever PLMConnectionStoredToken
    // reports reaches the client as it is. The lambda reads at call time, so a token renewed in
    // the store is picked up without a new endpoint.
    endpoint.readToken = [&store, connection] { return PLMConnectionStoredToken(connection, store); };
    return endpoint;
}

PLMGoogleDriveEndpoint PLMGoogleDriveEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store)
{
    PLMGoogleDriveEndpoint endpoint;
    endpoint.connection = connection;
    // Read anew for every operation, never kept.
    endpoint.readToken = [&store, connection] { return PLMConnectionStoredToken(connection, store); };
    return endpoint;
}

// Uses the shared store and an empty Trust. Empty base addresses in it leave the cloud endpoints'
// own defaults in place.
PLMConnectionProvider::PLMConnectionProvider() : PLMConnectionProvider(PLMConnectionStore::sharedStore(), {})
{
}

// The store is kept by reference and must outlive this provider, every endpoint it makes and the
// operations that still hold one. The trust settings are kept by value.
PLMConnectionProvider::PLMConnectionProvider(PLMConnectionStore &store, Trust trust)
    : m_store(store), m_trust(std::move(trust))
{
}

// An empty result means "not this kind of connection", not a failure, which lets callers use the
// call as their type test. The file settings come from the provider's trust and not from the saved
// record, so they are added here and not in PLMFTPEndpointForConnection.
std::optional<PLMFTPEndpoint> PLMConnectionProvider::ftpEndpoint(const PLMConnection &connection) const
{
    if (!isFTPFamily(connection))
        return std::nullopt;
    PLMFTPEndpoint endpoint = PLMFTPEndpointForConnection(connection, m_store);
    endpoint.trustAnchorsFile = m_trust.trustAnchorsFile;
    endpoint.knownHostsFile = m_trust.knownHostsFile;
    endpoint.privateKeyFile = m_trust.privateKeyFile;
    return endpoint;
}

// Only the trust anchors apply to WebDAV; known hosts and the private key are passed on for the
// FTP family alone.
std::optional<PLMWebDAVEndpoint> PLMConnectionProvider::webDAVEndpoint(const PLMConnection &connection) const
{
    if (!isWebDAV(connection))
        return std::nullopt;
    PLMWebDAVEndpoint endpoint = PLMWebDAVEndpointForConnection(connection, m_store);
    endpoint.trustAnchorsFile = m_trust.trustAnchorsFile;
    return endpoint;
}

std::optional<PLMS3Endpoint> PLMConnectionProvider::s3Endpoint(const PLMConnection &connection) const
{
    if (!isS3(connection))
        return std::nullopt;
    PLMS3Endpoint endpoint = PLMS3EndpointForConnection(connection, m_store);
    endpoint.trustAnchorsFile = m_trust.trustAnchorsFile;
    return endpoint;
}

std::optional<PLMDropboxEndpoint> PLMConnectionProvider::dropboxEndpoint(const PLMConnection &connection) const
{
    if (!isDropbox(connection))
        return std::nullopt;
    PLMDropboxEndpoint endpoint = PLMDropboxEndpointForConnection(connection, m_store);
    endpoint.trustAnchorsFile = m_trust.trustAnchorsFile;
    // The two bases are overridden independently. An empty setting leaves the value
    // PLMDropboxEndpoint was created with, so assigning without the test would wipe the default.
    if (!m_trust.dropboxAPIBase.isEmpty())
        endpoint.apiBase = m_trust.dropboxAPIBase;
    if (!m_trust.dropboxContentBase.isEmpty())
        endpoint.contentBase = m_trust.dropboxContentBase;
    return endpoint;
}

std::optional<PLMGoogleDriveEndpoint> PLMConnectionProvider::googleDriveEndpoint(const PLMConnection &connection) const
{
    if (!isGoogleDrive(connection))
        return std::nullopt;
    PLMGoogleDriveEndpoint endpoint = PLMGoogleDriveEndpointForConnection(connection, m_store);
    endpoint.trustAnchorsFile = m_trust.trustAnchorsFile;
    // An empty setting means no override, as with the Dropbox bases.
    if (!m_trust.googleDriveAPIBase.isEmpty())
        endpoint.apiBase = m_trust.googleDriveAPIBase;
    return endpoint;
}

// Looks at the scheme alone. A location whose connection was deleted still counts as handled here
// and fails later, in the lookup of the single operation.
bool PLMConnectionProvider::canHandleURL(const QUrl &url) const
{
    return url.scheme() == QLatin1String(PLMConnectionURLScheme);
}

QString PLMConnectionProvider::displayName() const
{
    return QStringLiteral("Connections");
}

QString PLMConnectionProvider::scheme() const
{
    return QString::fromLatin1(PLMConnectionURLScheme);
}

// Looks the record up, then lets the first matching endpoint take the call. The completion is
// moved into the client, so each branch has to return at once: going on would use a moved-from
// function. The hidden-items choice is not handed to any client.
void PLMConnectionProvider::listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    if (!connection) {
        // A missing record is reported before the type tests, which need a record, and has its own
        // error code, apart from the one for a kind that cannot be listed.
        completion({}, PLMError(PLMConnectionNotFoundError, QStringLiteral("Connection not found.")));
        return;
    }
    if (const std::optional<PLMWebDAVEndpoint> webDAV = webDAVEndpoint(*connection)) {
        PLMWebDAVList(*webDAV, PLMRemotePathOfURL(url), std::move(completion));
        return;
    }
    if (const std::optional<PLMS3Endpoint> s3 = s3Endpoint(*connection)) {
        PLMS3List(*s3, url, std::move(completion));
        return;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = dropboxEndpoint(*connection)) {
        PLMDropboxList(*dropbox, url, std::move(completion));
        return;
    }
    if (const std::optional<PLMGoogleDriveEndpoint> drive = googleDriveEndpoint(*connection)) {
        PLMGoogleDriveList(*drive, url, std::move(completion));
        return;
    }
    const std::optional<PLMFTPEndpoint> endpoint = ftpEndpoint(*connection);
    if (!endpoint) {
        // Reached by a record of a kind none of the five endpoint methods accepts, such as Codex.
        completion({}, PLMError(PLMConnectionUnsupportedTypeError, QStringLiteral("Unsupported connection type.")));
        return;
    }
    PLMFTPList(*endpoint, PLMConnectionRemotePath(url), std::move(completion));
}

// The return value tells who answers. False means the location is not on a known FTP-family
// connection and the completion was not and will not be called, so the caller must find another
// way; true means the request was handed to PLMFTPStat.
bool PLMConnectionProvider::statFTPItem(const QUrl &url,
                                        std::function<void(PLMItemRef item, PLMOptionalError error)> completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    const std::optional<PLMFTPEndpoint> endpoint = connection ? ftpEndpoint(*connection) : std::nullopt;
    if (!endpoint)
        return false;
    PLMFTPStat(*endpoint, PLMConnectionRemotePath(url),
               [url, completion = std::move(completion)](std::optional<PLMFTPItemState> state, PLMOptionalError error) {
                   // No state gives a null item together with the error as received, so callers
                   // must test the item before using it.
                   if (!state)
                       return completion(nullptr, std::move(error));
                   // The item is built from the URL, with only size and date taken from the
                   // server's answer. Its kind is set to file without a check, and the name is
                   // decoded, so "a%20b.txt" shows as "a b.txt".
                   completion(PLMItem::itemWithName(url.fileName(QUrl::FullyDecoded), url, PLMItemKindFile, state->size,
                                                    state->modified, {}, std::nullopt),
                              std::nullopt);
               });
    return true;
}

// A missing connection needs no early return: every test below then yields no endpoint, and the
// call ends in the unsupported error, whose text tells the two cases apart.
void PLMConnectionProvider::createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(parent);
    if (const std::optional<PLMWebDAVEndpoint> webDAV = connection ? webDAVEndpoint(*connection) : std::nullopt) {
        PLMWebDAVCreateDirectory(*webDAV, PLMRemotePathOfURL(parent), name, std::move(completion));
        return;
    }
    if (const std::optional<PLMS3Endpoint> s3 = connection ? s3Endpoint(*connection) : std::nullopt) {
        PLMS3CreateDirectory(*s3, parent, name, std::move(completion));
        return;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = connection ? dropboxEndpoint(*connection) : std::nullopt) {
        PLMDropboxCreateDirectory(*dropbox, parent, name, std::move(completion));
        return;
    }
    if (const std::optional<PLMGoogleDriveEndpoint> drive
        = connection ? googleDriveEndpoint(*connection) : std::nullopt) {
        PLMGoogleDriveCreateDirectory(*drive, parent, name, std::move(completion));
        return;
    }
    const std::optional<PLMFTPEndpoint> endpoint = connection ? ftpEndpoint(*connection) : std::nullopt;
    if (!endpoint) {
        completion(PLMError(PLMConnectionCreateUnsupportedError,
                            unsupportedOnConnection(connection,
                                                    QStringLiteral("Pelmar cannot create folders on %1 "
                                                                   "connections."))));
        return;
    }
    PLMFTPCreateDirectory(*endpoint, PLMConnectionRemotePath(parent), name, std::move(completion));
}

// Deletes items of one connection in a single client call. The first URL selects the connection,
// and all the others are checked against it before anything is sent.
void PLMConnectionProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    // Nothing to delete counts as success. The test must stay ahead of first(), which may not be
    // called on an empty list.
    if (urls.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    const std::optional<PLMConnection> connection = m_store.connectionForURL(urls.first());
    const std::optional<PLMFTPEndpoint> endpoint = connection ? ftpEndpoint(*connection) : std::nullopt;
    const std::optional<PLMWebDAVEndpoint> webDAV = connection ? webDAVEndpoint(*connection) : std::nullopt;
    const std::optional<PLMS3Endpoint> s3 = connection ? s3Endpoint(*connection) : std::nullopt;
    const std::optional<PLMDropboxEndpoint> dropbox = connection ? dropboxEndpoint(*connection) : std::nullopt;
    const std::optional<PLMGoogleDriveEndpoint> drive = connection ? googleDriveEndpoint(*connection) : std::nullopt;
    // Past this test the connection is known to exist and exactly one endpoint is set. The
    // identifier check in the loop and the final branch both read them without testing again.
    if (!endpoint && !webDAV && !s3 && !drive && !dropbox) {
        completion(PLMError(PLMConnectionDeleteUnsupportedError,
                            unsupportedOnConnection(connection,
                                                    QStringLiteral("Pelmar cannot delete items of %1 "
                                                                   "connections."))));
        return;
    }
    QStringList paths;
    // The whole list is checked before the client call, so a mixed list deletes nothing: with two
    // items of connection A followed by one of B, the third stops the operation and both A items
    // stay.
    for (const QUrl &url : urls) {
        // One connection never receives the paths of another.
        if (!canHandleURL(url) || !PLMConnectionURLMatchesIdentifier(url, connection->identifier)) {
            completion(PLMError(PLMConnectionDeleteUnsupportedError,
                                QStringLiteral("Items of different connections cannot be deleted together.")));
            return;
        }
        // Only the FTP client takes these paths; the other clients receive the URLs themselves.
        paths.append(PLMConnectionRemotePath(url));
    }
    if (s3)
        PLMS3Delete(*s3, urls, std::move(completion));
    else if (dropbox)
        PLMDropboxDelete(*dropbox, urls, std::move(completion));
    else if (drive)
        PLMGoogleDriveDelete(*drive, urls, std::move(completion));
    else if (webDAV)
        PLMWebDAVDelete(*webDAV, urls, std::move(completion));
    else
        PLMFTPDelete(*endpoint, paths, std::move(completion));
}

// Deletes a folder only if it is empty. FTP and S3 have client calls for this, while the other
// kinds go through a listing first.
void PLMConnectionProvider::deleteEmptyFolderURL(const QUrl &url, PLMErrorCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    // The connection is tested first because the branches below read it directly.
    if (!connection || !canHandleURL(url)) {
        completion(PLMError(PLMConnectionDeleteUnsupportedError,
                            unsupportedOnConnection(connection,
                                                    QStringLiteral("Pelmar cannot delete items of %1 "
                                                                   "connections."))));
        return;
    }
    if (const std::optional<PLMFTPEndpoint> endpoint = ftpEndpoint(*connection)) {
        PLMFTPDeleteEmptyFolder(*endpoint, PLMConnectionRemotePath(url), std::move(completion));
        return;
    }
    if (const std::optional<PLMS3Endpoint> s3 = s3Endpoint(*connection)) {
        QUrl folder = url;
        // An S3 folder is addressed by a key that ends in "/", so "/photos" becomes "/photos/"
        // before the call. path() and setPath() both work on decoded text by default, so the round
        // trip does not encode the name twice.
        if (!folder.path().endsWith(u'/'))
            folder.setPath(folder.path() + u'/');
        PLMS3DeleteEmptyFolder(*s3, folder, std::move(completion));
        return;
    }
    // WebDAV, Dropbox and Drive delete a folder with its content: it goes
    // only after a listing of everything in it came back empty.
    // The answer may come after this provider is gone: a copy of its own
    // sends the deletion.
    auto deleter = std::make_shared<PLMConnectionProvider>(m_store, m_trust);
    // Three outcomes: a listing error is passed on and nothing is deleted, remaining entries
    // refuse the deletion, and an empty listing sends it. Each early branch returns, so the
    // completion runs once; the lambda is mutable because the last branch moves the completion out
    // of it.
    listURL(
        url, PLMHiddenItems::Show,
        [deleter, url, completion = std::move(completion)](const PLMItemList &items, PLMOptionalError error) mutable {
            if (error) {
                completion(error);
                return;
            }
            qsizetype left = 0;
            // The row for the parent folder is not content, and null entries are skipped: a
            // listing of a parent row, one file and a null entry gives 1 and keeps the folder.
            for (const PLMItemRef &item : items)
                left += item && item->kind != PLMItemKindParent ? 1 : 0;
            if (left > 0) {
                completion(PLMRemoteFolderKeptError(PLMConnectionRemotePath(url), left));
                return;
            }
            // Goes through the full deleteURLs, which looks the connection up again. If the record
            // was removed while the listing ran, this ends in its unsupported error and not in a
            // request.
            deleter->deleteURLs({url}, std::move(completion));
        });
}

// S3 and Codex records, like a missing connection, also fall through to the error at the end.
// WebDAV takes the decoded path, Dropbox and Drive the URL.
void PLMConnectionProvider::renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    if (const std::optional<PLMWebDAVEndpoint> webDAV = connection ? webDAVEndpoint(*connection) : std::nullopt) {
        PLMWebDAVRename(*webDAV, PLMConnectionRemotePath(url), name, std::move(completion));
        return;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = connection ? dropboxEndpoint(*connection) : std::nullopt) {
        PLMDropboxRename(*dropbox, url, name, std::move(completion));
        return;
    }
    if (const std::optional<PLMGoogleDriveEndpoint> drive
        = connection ? googleDriveEndpoint(*connection) : std::nullopt) {
        PLMGoogleDriveRename(*drive, url, name, std::move(completion));
        return;
    }
    // The FTP family cannot rename.
    completion(PLMError(PLMConnectionRenameUnsupportedError,
                        unsupportedOnConnection(connection,
                                                QStringLiteral("%1 connections cannot rename items: copy "
                                                               "the item under the new name, then delete "
                                                               "the old one."))));
}

// Returns the running transfer, or null when no client was started. In the null case the
// completion has already run, before this method returns, so a caller must be ready for the answer
// ahead of the return value.
PLMConnectionTransferRef PLMConnectionProvider::downloadURL(const QUrl &url, const QUrl &fileURL,
                                                            PLMTransferProgress progress, PLMErrorCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    if (!connection) {
        // Missing record and unsupported kind have separate codes here and in uploadFileURL, so
        // callers can tell them apart without reading the text.
        completion(PLMError(PLMConnectionDownloadNotFoundError, QStringLiteral("Connection not found.")));
        return nullptr;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = dropboxEndpoint(*connection))
        return PLMDropboxDownload(*dropbox, url, PLMCleanLocalPathBytes(fileURL), std::move(progress),
                                  std::move(completion));
    if (const std::optional<PLMGoogleDriveEndpoint> drive = googleDriveEndpoint(*connection))
        return PLMGoogleDriveDownload(*drive, url, PLMCleanLocalPathBytes(fileURL), std::move(progress),
                                      std::move(completion));
    if (const std::optional<PLMS3Endpoint> s3 = s3Endpoint(*connection))
        return PLMS3Download(*s3, url, PLMCleanLocalPathBytes(fileURL), std::move(progress), std::move(completion));
    if (const std::optional<PLMWebDAVEndpoint> webDAV = webDAVEndpoint(*connection))
        return PLMWebDAVDownload(*webDAV, PLMRemotePathOfURL(url), PLMCleanLocalPathBytes(fileURL), std::move(progress),
                                 std::move(completion));
    const std::optional<PLMFTPEndpoint> endpoint = ftpEndpoint(*connection);
    if (!endpoint) {
        completion(PLMError(PLMConnectionDownloadUnsupportedError, QStringLiteral("Unsupported connection type.")));
        return nullptr;
    }
    // Past the test above only the FTP family is left. The local target goes to every client as
    // cleaned path bytes, not as a URL.
    return PLMFTPDownload(*endpoint, PLMConnectionRemotePath(url), PLMCleanLocalPathBytes(fileURL), std::move(progress),
                          std::move(completion));
}

// Mirror of downloadURL with the source first and the remote target second; here the target
// selects the connection. Whether an existing item may be replaced is not decided here:
// allowOverwrite goes to the client unchanged.
PLMConnectionTransferRef PLMConnectionProvider::uploadFileURL(const QUrl &fileURL, const QUrl &url, bool allowOverwrite,
                                                              PLMTransferProgress progress,
                                                              PLMErrorCompletion completion)
{
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    if (!connection) {
        completion(PLMError(PLMConnectionUploadNotFoundError, QStringLiteral("Connection not found.")));
        return nullptr;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = dropboxEndpoint(*connection))
        return PLMDropboxUpload(*dropbox, PLMCleanLocalPathBytes(fileURL), url, allowOverwrite, std::move(progress),
                                std::move(completion));
    if (const std::optional<PLMGoogleDriveEndpoint> drive = googleDriveEndpoint(*connection))
        return PLMGoogleDriveUpload(*drive, PLMCleanLocalPathBytes(fileURL), url, allowOverwrite, std::move(progress),
                                    std::move(completion));
    if (const std::optional<PLMS3Endpoint> s3 = s3Endpoint(*connection))
        return PLMS3Upload(*s3, PLMCleanLocalPathBytes(fileURL), url, allowOverwrite, std::move(progress),
                           std::move(completion));
    if (const std::optional<PLMWebDAVEndpoint> webDAV = webDAVEndpoint(*connection))
        return PLMWebDAVUpload(*webDAV, PLMCleanLocalPathBytes(fileURL), PLMRemotePathOfURL(url), allowOverwrite,
                               std::move(progress), std::move(completion));
    const std::optional<PLMFTPEndpoint> endpoint = ftpEndpoint(*connection);
    if (!endpoint) {
        completion(PLMError(PLMConnectionUploadUnsupportedError,
                            unsupportedOnConnection(connection,
                                                    QStringLiteral("Pelmar cannot upload to %1 "
                                                                   "connections."))));
        return nullptr;
    }
    return PLMFTPUpload(*endpoint, PLMCleanLocalPathBytes(fileURL), PLMConnectionRemotePath(url), allowOverwrite,
                        std::move(progress), std::move(completion));
}

// An empty result means the move may run; otherwise the text is the reason to show. The rules are
// in PLMNativeMoveRefusal, which gets a lookup from URL host to record and so needs no access to
// the store.
std::optional<QString> PLMConnectionProvider::nativeMoveUnavailableReason(const QList<QUrl> &urls,
                                                                          const QUrl &folder) const
{
    // URL hosts come back lower-cased.
    return PLMNativeMoveRefusal(urls, folder, [this](const QString &host) -> std::optional<PLMConnection> {
        // Identifiers are stored in upper case and hosts arrive in lower case, so an exact
        // comparison would find nothing. The match is returned as a copy and does not depend on
        // the list that is being walked.
        for (const PLMConnection &connection : m_store.connections()) {
            if (connection.identifier.compare(host, Qt::CaseInsensitive) == 0)
                return connection;
        }
        return std::nullopt;
    });
}

void PLMConnectionProvider::moveURLs(const QList<QUrl> &urls, const QUrl &folder, PLMNativeMoveCompletion completion)
{
    // Asks the same question callers can ask beforehand, so a move started without that check is
    // refused with the same reason. The result list is empty because no item has moved yet.
    if (const std::optional<QString> refusal = nativeMoveUnavailableReason(urls, folder)) {
        completion({}, PLMError(PLMNativeMoveRefusedError, *refusal));
        return;
    }
    // The target folder selects the connection for the whole move; the items are not looked up one
    // by one. The lookup can still come back empty after the check above, and moveStep needs an
    // actual record.
    const std::optional<PLMConnection> connection = m_store.connectionForURL(folder);
    if (!connection) {
        completion(
            {}, PLMError(PLMNativeMoveRefusedError, QStringLiteral("The source connection is no longer configured.")));
        return;
    }
    // One step function is made here and handed over with the full list, so the endpoint is built
    // once per move and not once per item.
    PLMRunNativeMoveSteps(urls, folder, moveStep(*connection, folder), std::move(completion));
}

// Turns a connection into a function that moves a single item into the folder and reports through
// its completion. The captured endpoint is a copy, but its credential reader still refers to the
// store, which has to outlive the steps.
PLMNativeMoveStep PLMConnectionProvider::moveStep(const PLMConnection &connection, const QUrl &folder) const
{
    // Steps run after this provider may be gone: they hold copies only.
    if (const std::optional<PLMWebDAVEndpoint> webDAV = webDAVEndpoint(connection)) {
        // The folder path is worked out once, at capture, and reused for each item; only the
        // item's own path is derived per step.
        return
            [endpoint = *webDAV, folderPath = PLMRemotePathOfURL(folder)](const QUrl &item, PLMErrorCompletion done) {
                PLMWebDAVMove(endpoint, PLMConnectionRemotePath(item), folderPath, std::move(done));
            };
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = dropboxEndpoint(connection)) {
        return [endpoint = *dropbox, folder](const QUrl &item, PLMErrorCompletion done) {
            PLMDropboxMove(endpoint, item, folder, std::move(done));
        };
    }
    if (const std::optional<PLMGoogleDriveEndpoint> drive = googleDriveEndpoint(connection)) {
        return [endpoint = *drive, folder](const QUrl &item, PLMErrorCompletion done) {
            PLMGoogleDriveMove(endpoint, item, folder, std::move(done));
        };
    }
    // FTP, S3 and Codex connections get a step that fails for each item, so the caller always
    // receives a function it can call.
    return [](const QUrl &, PLMErrorCompletion done) {
        done(PLMError(PLMNativeMoveUnsupportedError, QStringLiteral("This connection does not support native Move.")));
    };
}

// WebDAV and S3 links are computed from the record alone and delivered before this method returns.
// Dropbox and Drive links come from their clients through an endpoint. The first URL selects the
// connection for the whole list.
void PLMConnectionProvider::shareLinksForURLs(const QList<QUrl> &urls, PLMShareLinksCompletion completion)
{
    // An empty request gives an empty list without an error, and must be caught before first() is
    // called.
    if (urls.isEmpty()) {
        completion({}, std::nullopt);
        return;
    }
    const std::optional<PLMConnection> connection = m_store.connectionForURL(urls.first());
    if (!connection) {
        completion({}, PLMError(PLMConnectionShareLinkError, QStringLiteral("Connection not found.")));
        return;
    }
    // Captures by reference, which is fine because it is only called while this method runs and
    // before a later branch moves the completion away.
    const auto noLink = [&] {
        completion({},
                   PLMError(PLMConnectionShareLinkError,
                            QStringLiteral("The connection's server address gives no link for these items.")));
    };
    QStringList links;
    // Tests the kind and builds no endpoint: the link needs only the server address and path, so
    // no password reader is involved.
    if (isWebDAV(*connection)) {
        // Checked once before the loop because all links share this host. A host of spaces counts
        // as empty.
        if (connection->host.trimmed().isEmpty())
            return noLink();
        // The plain server address: the record's host never carries a login.
        for (const QUrl &url : urls)
            links.append(QString::fromUtf8(PLMWebDAVRequestURL(*connection, PLMConnectionRemotePath(url))));
        completion(links, std::nullopt);
        return;
    }
    if (isS3(*connection)) {
        for (const QUrl &url : urls) {
            const QUrl link = PLMS3PublicURL(*connection, PLMConnectionRemotePath(url));
            // One item without a usable address drops the whole result, including links already
            // collected, so the caller gets either a link for each item or an error.
            if (!link.isValid() || link.host().isEmpty())
                return noLink();
            // Fully encoded, so that spaces and other special characters stay percent-encoded in
            // the text: "a b.txt" ends in "a%20b.txt".
            links.append(link.toString(QUrl::FullyEncoded));
        }
        completion(links, std::nullopt);
        return;
    }
    if (const std::optional<PLMDropboxEndpoint> dropbox = dropboxEndpoint(*connection)) {
        PLMDropboxShareLinks(*dropbox, urls, std::move(completion));
        return;
    }
    if (const std::optional<PLMGoogleDriveEndpoint> drive = googleDriveEndpoint(*connection)) {
        // An item whose grant failed has no link; the failure is shown and
        // no partial list reaches the clipboard.
        PLMGoogleDriveShareLinks(*drive, urls,
                                 [completion = std::move(completion)](QList<QString> links, PLMOptionalError error) {
                                     completion(error ? QStringList() : QStringList(links), error);
                                 });
        return;
    }
    // Reached by FTP-family and Codex records.
    completion({},
               PLMError(PLMConnectionShareLinkError,
                        QStringLiteral("Share links are not supported for this connection type.")));
}

// A foreign scheme gets the default capabilities. For our own scheme, writable and needsStaging
// are set without looking at the record, so a location whose connection is gone still reports them
// and fails in the operation itself.
PLMProviderCapabilities PLMConnectionProvider::capabilities(const QUrl &url) const
{
    if (!canHandleURL(url)) {
        return {};
    }
    const std::optional<PLMConnection> connection = m_store.connectionForURL(url);
    // The record is tested before its provider is read, so a missing connection simply has no
    // native move.
    return {.writable = true,
            .nativeMove = connection && PLMConnectionProviderHasNativeMove(connection->provider),
            .needsStaging = true};
}

// Fetches one remote file into a local folder under its remote name and reports the local URL.
// Folders are refused, since this path handles single files only.
void PLMConnectionProvider::getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion)
{
    const QString path = PLMRemotePathOfURL(url);
    // Takes what follows the last slash: for "/docs/a.txt" the slash is at 5 and the name starts
    // at 6, "a.txt". Without a slash lastIndexOf gives -1, and the whole text is the name. For
    // "/docs/" nothing is left, which the next test refuses.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (url.path().endsWith(u'/') || name.isEmpty()) {
        completion({},
                   PLMError(PLMConnectionDownloadUnsupportedError,
                            QStringLiteral("Folders on connections are copied by the remote transfer.")));
        return;
    }
    // The name is turned into file-system bytes first, because PLMChildFileURL is given bytes and
    // not text.
    const QUrl local = PLMChildFileURL(localFolder, QFile::encodeName(name));
    // The local URL is captured by value since the answer can come after this method has returned.
    // The empty argument means no progress function is supplied.
    downloadURL(url, local, {}, [local, completion = std::move(completion)](PLMOptionalError error) {
        // On failure an empty URL is reported, so a file that was only partly written is not
        // mistaken for the result.
        completion(error ? QUrl() : local, error);
    });
}

// Uploads a local file into a remote folder under its own name. The target URL is built here, and
// uploadFileURL does the connection lookup and the choice of client.
void PLMConnectionProvider::putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                                       PLMErrorCompletion completion)
{
    const QByteArray path = PLMCleanLocalPathBytes(fileURL);
    // The cut is made on the raw bytes and only the last part is decoded: "/tmp/a.txt" gives
    // "a.txt".
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    // The folder's host is the connection identifier, so reusing it keeps the target on the same
    // connection as the folder.
    const QUrl target
        = PLMRemoteLocationURL(folder.host(), PLMPathByAppendingRemoteName(PLMRemotePathOfURL(folder), name));
    // Only Replace permits overwriting; any other value passes false. No progress function is
    // supplied.
    uploadFileURL(fileURL, target, existing == PLMPutExisting::Replace, {}, std::move(completion));
}
