// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMFindSearch.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMKindBySuffix.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using namespace std::chrono_literals;

// Searches local folders, archives, connections and devices for items that match by size, name and
// content. The walk runs on the calling thread and reads local folders itself, but asks providers
// on the main queue and blocks until they answer, so it has to run off the main thread. Local
// items, archive entries and remote items pass the tests in the same order, cheapest first, and
// hits leave in batches. The shared state carries cancellation and the counters, and the loops ask
// it again before each further item. Temporary copies are removed as soon as their item is done,
// unpacked archives after their own walk.
void PLMFindSearchState::cancel()
{
    // Raised before the token is fetched, so loops that poll the flag can stop while the token's
    // handlers are still to run.
    cancelled.store(true);
    PLMCancellationToken token;
    {
        const std::lock_guard lock(m_tokenMutex);
        token = m_token;
    }
    // Its handlers (a tool being killed) run outside the lock.
    token.cancel();
}

void PLMFindSearchState::restart()
{
    const std::lock_guard lock(m_tokenMutex);
    // A fresh token keeps a cancel of the earlier search away from the next one. A walk copies the
    // token when it is made, so the restart has to come before that.
    m_token = PLMCancellationToken();
    cancelled.store(false);
}

PLMCancellationToken PLMFindSearchState::cancellation() const
{
    const std::lock_guard lock(m_tokenMutex);
    // Returned as a copy. cancel() also works on a copy, so both rely on copies standing for the
    // same cancellation.
    return m_token;
}

void PLMFindWaiter::signal()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so a waiter between its test and its sleep cannot miss it. It stays
        // set: a signal that comes before wait() still counts, and one waiter serves one answer.
        m_signalled = true;
    }
    m_condition.notify_all();
}

PLMResult<void> PLMFindWaiter::wait(const PLMFindSources &sources, const PLMFindSearchState *state, quint64 generation,
                                    const QString &context)
{
    // The clock from the sources, when there is one, decides the deadline only; the wait below
    // still sleeps in real time.
    const auto now = [&sources] { return sources.clock ? sources.clock() : std::chrono::steady_clock::now(); };
    const auto deadline = now() + sources.deadline;
    std::unique_lock lock(m_mutex);
    while (true) {
        // Asked before every slice of pollInterval, so a cancel is noticed after about one slice
        // at the latest. It also wins over an answer that has already come.
        if (state && state->isStale(generation)) {
            return PLMError(kPLMFindSearchCancelledError, QStringLiteral("Search cancelled."));
        }
        if (m_condition.wait_for(lock, sources.pollInterval, [this] { return m_signalled; })) {
            return PLMResult<void>::success();
        }
        // Looked at only after a slice has passed without a signal, so even a deadline of zero
        // gives the answer one slice to arrive.
        if (now() >= deadline) {
            return PLMError(
                kPLMFindTimedOutError,
                QStringLiteral("%1 timed out.").arg(context.isEmpty() ? QStringLiteral("Find operation") : context));
        }
    }
}

// `k` is the depth of the folder about to be listed, 0 for the root. CurrentFolder allows k = 0
// only, OneLevel allows 0 and 1, and any other depth has no limit. With OneLevel, k = 1 passes
// both halves, while k = 2 fails the second.
bool PLMFindDepthAllowsListing(int k, PLMFindDepth depth)
{
    return (k == 0 || depth != PLMFindDepth::CurrentFolder) && (k < 2 || depth != PLMFindDepth::OneLevel);
}

QString PLMFindCopyFileName(const QString &preferredName, const QUrl &url)
{
    QString name = preferredName.isEmpty() ? url.fileName(QUrl::FullyDecoded) : preferredName;
    // Keeps what follows the last slash: "a/b.txt" gives "b.txt". Without a slash the index is -1
    // and the whole name stays; "a/" leaves nothing and falls back to "download" below.
    name = name.mid(name.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("download");
    }
    return PLMSafeFileName(name);
}

namespace {

// A provider call made on the main queue (providers answer there, and some
// accept calls only there), waited for through the bridge.
PLMResult<PLMItemList> listThroughBridge(const std::shared_ptr<PLMProvider> &provider, const QUrl &url,
                                         PLMHiddenItems hidden, const PLMFindSources &sources,
                                         const PLMFindSearchState *state, quint64 generation, const QString &context)
{
    struct Answer {
        std::mutex mutex;
        PLMItemList items;
        PLMOptionalError error;
    };
    auto waiter = std::make_shared<PLMFindWaiter>();
    // Shared with the callback rather than kept on the stack: after a time-out or a cancel this
    // function has returned, and a late answer still needs somewhere to go.
    auto answer = std::make_shared<Answer>();
    PLMDispatch::async([provider, url, hidden, waiter, answer] {
        provider->listURL(url, hidden, [waiter, answer](PLMItemList items, PLMOptionalError error) {
            {
                const std::lock_guard lock(answer->mutex);
                answer->items = std::move(items);
                answer->error = std::move(error);
            }
            // Signalled only after the answer is stored and its lock released, so the woken thread
            // finds it complete.
            waiter->signal();
        });
    });
    auto waited = waiter->wait(sources, state, generation, context);
    if (!waited) {
        return waited.error();
    }
    const std::lock_guard lock(answer->mutex);
    if (answer->error) {
        return *answer->error;
    }
    return answer->items;
}

// Whether the archive provider opens a file of this name (by suffix, as it
// decides), without making a URL for every name of a walk.
bool isArchiveName(QStringView name)
{
    static const QStringList suffixes = PLMArchiveProvider::supportedArchiveSuffixes();
    for (const QString &suffix : suffixes) {
        // Comparing the end of the name, not the part after its last dot, also finds suffixes that
        // hold a dot themselves.
        if (name.endsWith(suffix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool fitsInTemporaryRoot(quint64 size)
{
    const auto root = PLMTemporaryRoot::path();
    struct statvfs volume {
    };
    if (!root || ::statvfs(QFile::encodeName(root.value()).constData(), &volume) != 0) {
        return true; // the copy itself then fails, without a message
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes take a copy of up to 4096000 bytes.
    return size <= quint64(volume.f_bavail) * quint64(volume.f_frsize);
}

// Copies are the user's private data whatever mode their source had.
void makePrivate(const QUrl &file)
{
    (void)::fchmodat(AT_FDCWD, PLMCleanLocalPathBytes(file).constData(), 0600, AT_SYMLINK_NOFOLLOW);
}

// An entry is extracted with the rest of its archive into a folder of the
// staging root, maybe in subfolders: that whole folder is what goes.
QString extractionFolder(const QString &file)
{
    if (const auto root = PLMStagingRoot::path()) {
        const QString prefix = root.value() + u'/';
        // The search for the next slash starts behind the prefix. With the root "/tmp/s" and the
        // file "/tmp/s/ab/c/d.txt" it is found at 9, and the first 9 characters are "/tmp/s/ab".
        const qsizetype end = file.startsWith(prefix) ? file.indexOf(u'/', prefix.size()) : -1;
        if (end > 0) {
            return file.left(end);
        }
    }
    return QFileInfo(file).absolutePath();
}

// The limits in force for one root. An archive met on the way inherits them, except one inside an
// archive or on a connection, which is searched in full.
struct Scope {
    PLMFindDepth depth;
    bool includeHidden;
};

// One search from its first root to its last batch, for use on a single thread. It keeps
// references to the parameters, sources and events, which must outlive it, and owns the folders
// that archives were unpacked into.
class Walk
{
public:
    Walk(const PLMFindParameters &parameters, const std::shared_ptr<PLMFindSearchState> &state,
         const PLMFindSources &sources, const PLMFindSearchEvents &events)
        : m_parameters(parameters)
        , m_state(state)
        , m_sources(sources)
        , m_events(events)
        , m_generation(parameters.generation)
        , m_cancellation(state->cancellation())
    {
        // Only regex mode builds an expression; otherwise the matcher gets a null one together
        // with the plain query. Whole words apply to the text, not to names.
        const auto nameExpression = parameters.nameRegex
            ? PLMFindExpressionForPattern(parameters.nameQuery, parameters.nameCase, false)
            : nullptr;
        m_nameMatcher = PLMFindMatcher(parameters.nameQuery, nameExpression, parameters.nameCase, false, true);
        const auto textExpression = parameters.textRegex
            ? PLMFindExpressionForPattern(parameters.textQuery, parameters.textCase, parameters.wholeWords)
            : nullptr;
        m_textMatcher
            = PLMFindMatcher(parameters.textQuery, textExpression, parameters.textCase, parameters.wholeWords, false);
        // An empty text query switches the content test off, so that names and sizes alone decide.
        m_textEnabled = parameters.textEnabled && !parameters.textQuery.isEmpty();
        // False when the range is 0 to the largest value, which lets inspectLocal() leave the size
        // unread until there is a hit.
        m_sizeLimited = parameters.minSize > 0 || parameters.maxSize != std::numeric_limits<quint64>::max();
    }

    // A copy would remove the same unpacked folders a second time when it is destroyed.
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Whatever a stop or an early return left unpacked goes with the walk.
    ~Walk()
    {
        for (const QString &folder : std::as_const(m_unpacked)) {
            removeUnpacked(folder);
        }
    }

    // The scheme of a root chooses its walk; a root that fits none of them is passed over.
    void run()
    {
        const Scope scope{m_parameters.depth, m_parameters.includeHidden};
        for (const QUrl &root : m_parameters.roots) {
            if (stale()) {
                break;
            }
            const QString scheme = root.scheme();
            if (scheme == QLatin1String(PLMArchiveURLScheme)) {
                walkWholeArchive(root, 0, scope, 0);
            } else if (scheme == QLatin1String(PLMConnectionURLScheme)) {
                walkProvider(root, m_sources.connectionProvider, 0, scope);
            } else if (scheme == QLatin1String(PLMDeviceURLScheme)) {
                walkProvider(root, m_sources.deviceProvider, 0, scope);
            } else if (root.isLocalFile()) {
                walkLocalRoot(root, scope);
            }
        }
        // Sends the last, partly filled batch. It also runs after a stop, so hits found before a
        // cancel are still reported.
        flush();
    }

private:
    bool stale() const { return m_state->isStale(m_generation); }

    // --- local ---------------------------------------------------------

    void walkLocalRoot(const QUrl &root, const Scope &scope)
    {
        const QByteArray path = PLMCleanLocalPathBytes(root);
        struct stat info {
        };
        // The root is the user's choice: a link to a folder is followed.
        if (path.isEmpty() || ::stat(path.constData(), &info) != 0) {
            return;
        }
        const bool directory = S_ISDIR(info.st_mode);
        const QUrl url = PLMFileURLFromBytes(path, directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        QByteArray name = PLMLocalFileNameBytes(url);
        // A path without a last component, such as "/", is shown and matched by the path itself.
        if (name.isEmpty()) {
            name = path;
        }
        // The root is a candidate too, not just what lies in it. `info` comes from stat, so for a
        // link the size and type are those of its target.
        inspectLocal(AT_FDCWD, path, QFile::decodeName(name), path, directory, &info, S_ISREG(info.st_mode), false);
        if (!directory && m_parameters.searchArchives && PLMArchiveProvider::isSupportedArchiveFileURL(url)) {
            walkWholeArchive(PLMArchiveProvider::archiveRootURLForFileURL(url), 0, scope, 0);
        }
        if (directory && PLMFindDepthAllowsListing(0, scope.depth)) {
            // Opened without O_NOFOLLOW, unlike the folders below it, because a root may be a
            // link.
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                walkLocalFolder(fd, PLMCleanLocalPathBytes(url), 0, scope);
            }
        }
    }

    static QByteArray childPath(const QByteArray &folder, QByteArrayView name)
    {
        QByteArray path;
        path.reserve(folder.size() + name.size() + 1);
        path.append(folder);
        // Avoids a doubled slash: "/" and "a" give "/a", "/b" and "a" give "/b/a".
        if (!folder.endsWith('/')) {
            path.append('/');
        }
        return path.append(name);
    }

    // Lists the folder open at `fd` (which it closes) at depth k.
    void walkLocalFolder(int fd, const QByteArray &folderPath, int k, const Scope &scope)
    {
        // On success the directory stream owns the descriptor and closedir() closes it; on failure
        // it is still ours to close.
        DIR *directory = ::fdopendir(fd);
        if (!directory) {
            ::close(fd);
            return;
        }
        while (!stale()) {
            errno = 0;
            const dirent *entry = ::readdir(directory);
            if (!entry) {
                break;
            }
            const char *raw = entry->d_name;
            // Skips "." and "..", which would lead the walk round in circles. A name such as "..a"
            // has a third character and goes on.
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) {
                continue;
            }
            if (!scope.includeHidden && raw[0] == '.') {
                continue;
            }
            // The entry's own bytes, valid until the next readdir.
            const QByteArray name = QByteArray::fromRawData(raw, qsizetype(std::strlen(raw)));
            struct stat info {
            };
            bool haveInfo = false;
            // The type in the listing spares a stat for most entries.
            bool isDirectory = entry->d_type == DT_DIR;
            // Links are read through (the content search reads regular files only).
            bool isRegular = entry->d_type == DT_REG || entry->d_type == DT_LNK;
            bool listedRegular = entry->d_type == DT_REG;
            // Some file systems leave the type out, and then a stat is needed. It does not follow
            // links, so a link to a folder is not walked; if it fails, the entry counts as neither
            // folder nor regular file and can match by name only.
            if (entry->d_type == DT_UNKNOWN) {
                haveInfo = ::fstatat(::dirfd(directory), raw, &info, AT_SYMLINK_NOFOLLOW) == 0;
                isDirectory = haveInfo && S_ISDIR(info.st_mode);
                isRegular = haveInfo && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
                listedRegular = haveInfo && S_ISREG(info.st_mode);
            }
            const bool archive = !isDirectory && m_parameters.searchArchives;
            // Most names fail on their bytes and are never decoded.
            const std::optional<bool> quick = m_nameMatcher.matchesASCII(name);
            // `quick` has three answers: true, false, or none when the bytes alone cannot decide.
            // Only a plain false ends here, and not for a possible archive, whose entries may
            // match although its own name does not.
            if (quick.has_value() && !*quick && !archive) {
                countScanned();
            } else {
                const QString displayName = QFile::decodeName(name);
                // Both "undecided" and "failed" are passed on as false, which makes inspectLocal()
                // run the full match on the decoded name.
                inspectLocal(::dirfd(directory), name, displayName, folderPath, isDirectory, haveInfo ? &info : nullptr,
                             isRegular, listedRegular, quick.value_or(false));
                if (archive && isArchiveName(displayName)) {
                    const QUrl url = PLMFileURLFromBytes(childPath(folderPath, name), PLMLocalURLKind::File);
                    // Passing k + 1 lets the depth limit go on counting inside the archive instead
                    // of starting anew.
                    walkWholeArchive(PLMArchiveProvider::archiveRootURLForFileURL(url), k + 1, scope, 0);
                }
            }
            if (isDirectory && PLMFindDepthAllowsListing(k + 1, scope.depth)) {
                // Opened relative to the folder being read, so the entry is found even if a parent
                // is renamed meanwhile. O_NOFOLLOW refuses an entry that has become a link since
                // it was listed. Every level of the recursion keeps its own descriptor open until
                // it returns.
                const int child = ::openat(::dirfd(directory), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) {
                    walkLocalFolder(child, childPath(folderPath, name), k + 1, scope);
                }
            }
        }
        ::closedir(directory);
    }

    // `at` and `openName` open the item (AT_FDCWD and a path for a root).
    // `folderPath` is the folder's path, or the item's own for a root (then
    // `at` is AT_FDCWD). `listedRegular`: the listing named a regular file,
    // not a link. `asciiAccepted`: the name's bytes passed the quick test.
    // The URL is made only for a hit.
    void inspectLocal(int at, const QByteArray &openName, const QString &displayName, const QByteArray &folderPath,
                      bool isDirectory, const struct stat *known, bool isRegular, bool listedRegular,
                      bool asciiAccepted = false)
    {
        struct stat info {
        };
        // Reads the size at most once when the stat succeeds, since `known` then points at the
        // result. Anything but a regular file or a link counts as 0, and so does an item whose
        // stat fails.
        auto size = [&]() -> quint64 {
            if (known) {
                return S_ISREG(known->st_mode) || S_ISLNK(known->st_mode) ? quint64(known->st_size) : 0;
            }
            if (::fstatat(at, openName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                known = &info;
                return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? quint64(info.st_size) : 0;
            }
            return 0;
        };
        // The size is looked at before a hit only when it decides one.
        const quint64 bytes = isDirectory || !m_sizeLimited ? 0 : size();
        // Without limits `bytes` is 0 and passes, because minSize is 0 then. Folders are exempt
        // from the size range.
        const bool sizeOK = isDirectory || (bytes >= m_parameters.minSize && bytes <= m_parameters.maxSize);
        std::optional<PLMFindMatch> nameMatch;
        if (sizeOK) {
            nameMatch
                = asciiAccepted ? m_nameMatcher.matchAcceptedASCII(displayName) : m_nameMatcher.match(displayName);
        }
        std::optional<QString> textMatch;
        // Only regular files are read; a file whose name already failed
        // cannot be a hit, so it is not read.
        if (m_textEnabled && sizeOK && !isDirectory && isRegular && nameMatch) {
            std::optional<quint64> openedSize;
            textMatch = PLMFindTextMatchInFile(at, openName, m_textMatcher, m_parameters.encoding, &m_state->cancelled,
                                               listedRegular, &openedSize);
            // Opened without following a link: the listed file itself, whose
            // size needs no second look.
            if (listedRegular && openedSize && !known) {
                info = {};
                // Fills in just the two fields that size() reads, so a hit takes its size from
                // here without another call.
                info.st_mode = S_IFREG;
                info.st_size = off_t(*openedSize);
                known = &info;
            }
        }
        // Stands before the return for a miss, so that misses are counted as well.
        countScanned();
        const bool hit = sizeOK && nameMatch && (!m_textEnabled || textMatch);
        if (!hit) {
            return;
        }
        // AT_FDCWD marks a root, for which `folderPath` is already the item's own path; joining
        // the name to it would double the last part.
        const QByteArray path = at == AT_FDCWD ? folderPath : childPath(folderPath, openName);
        PLMFindResult result;
        result.url = PLMFileURLFromBytes(path, isDirectory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        result.name = displayName;
        result.path = QFile::decodeName(path);
        result.directory = isDirectory;
        // A zero in `bytes` can mean "not looked at" as well as "empty", so size() is asked again
        // in that case.
        result.size = isDirectory ? 0 : (bytes > 0 ? bytes : size());
        result.kind = isDirectory ? QStringLiteral("folder") : m_kinds.kindForName(displayName);
        // With a content search the text found is shown; otherwise the part of the name that
        // matched.
        result.match = textMatch ? *textMatch : nameMatch->text;
        add(std::move(result));
    }

    // A folder's items through its provider, answered on the main queue; a
    // time-out is worth a warning, any failure lists nothing.
    std::optional<PLMItemList> listForSearch(const std::shared_ptr<PLMProvider> &provider, const QUrl &location,
                                             const Scope &scope, const QString &context)
    {
        auto listed
            = listThroughBridge(provider, location, scope.includeHidden ? PLMHiddenItems::Show : PLMHiddenItems::Skip,
                                m_sources, m_state.get(), m_generation, context);
        if (!listed) {
            if (listed.error().code() == kPLMFindTimedOutError) {
                warn(listed.error().localizedDescription());
            }
            return std::nullopt;
        }
        return std::move(listed.value());
    }

    // --- archives ------------------------------------------------------

    // An archive's walk, after which its unpacked copy (if reading an entry
    // needed one) is removed.
    void walkWholeArchive(const QUrl &location, int k, const Scope &scope, int nesting)
    {
        walkArchive(location, k, scope, nesting);
        if (const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(location)) {
            // Looked up by the path of the archive file, the key extractEntry() uses. An archive
            // nested in this one lies inside the unpacked folder, and its walk has ended by now,
            // so the folder can go.
            const auto unpacked = m_unpacked.constFind(file->toLocalFile());
            if (unpacked != m_unpacked.cend()) {
                removeUnpacked(unpacked.value());
                m_unpacked.erase(unpacked);
            }
        }
    }

    static void removeUnpacked(const QString &folder)
    {
        // Archives may hold read-only folders; the copy is ours to unlock.
        if (!folder.isEmpty()) {
            (void)PLMRemoveTree(QFile::encodeName(folder), PLMLockedFolders::Unlock);
        }
    }

    // The whole archive unpacked once, with the total its entries declare
    // counted against the search's byte cap; "" when it was skipped or
    // failed, which is remembered too.
    QString unpackArchive(const QUrl &archiveFile)
    {
        // The listing is read first, since the declared sizes have to be known before a byte is
        // written.
        const PLMResult<PLMArchiveListing> listing = PLMArchiveProvider::listingEntriesForArchiveURL(archiveFile);
        if (!listing || stale()) {
            return {};
        }
        quint64 declared = 0;
        for (const PLMArchiveListingEntry &entry : listing.value()) {
            declared += entry.size;
        }
        const quint64 limit = m_sources.extractionLimit;
        // The first test keeps `limit - declared` from wrapping below zero. With a limit of 100
        // and 70 already used, an archive of 40 is skipped because 70 > 60, while one of 30 just
        // fits because 70 > 70 is false.
        if (declared > limit || m_extracted > limit - declared) {
            warn(QStringLiteral("Skipped “%1”: a search extracts at most %2 bytes.")
                     .arg(archiveFile.fileName(QUrl::FullyDecoded))
                     .arg(limit));
            return {};
        }
        // Charged before unpacking and not given back, neither on failure nor when the folder is
        // removed: the cap is on the whole search, not on what lies on the disk at one time.
        m_extracted += declared;
        PLMResult<QString> folder = PLMStagingRoot::makeUniqueFolder(QStringLiteral("plm-find-"));
        if (!folder) {
            return {};
        }
        // A function in the sources takes the place of the provider's extraction. Both get the
        // token, through which a cancel can reach them.
        const PLMResult<void> unpacked = m_sources.unpack
            ? m_sources.unpack(archiveFile, folder.value(), &m_cancellation)
            : PLMArchiveProvider::extractArchiveFileURL(archiveFile, folder.value(), &m_cancellation);
        if (!unpacked) {
            // A failed or cancelled extraction may have left some files behind.
            removeUnpacked(folder.value());
            return {};
        }
        return folder.value();
    }

    // The local file of an archive entry, from its archive's one unpacking.
    std::optional<PLMFindLocalCopy> extractEntry(const PLMItem &item)
    {
        const std::optional<QUrl> archiveFile = PLMArchiveLocations::fileURLForArchiveURL(item.url);
        if (!archiveFile) {
            return std::nullopt;
        }
        const QString key = archiveFile->toLocalFile();
        auto unpacked = m_unpacked.find(key);
        if (unpacked == m_unpacked.end()) {
            // The result is stored even when it is empty, so further entries of the same archive
            // neither unpack it again nor repeat the warning.
            unpacked = m_unpacked.insert(key, unpackArchive(*archiveFile));
        }
        if (unpacked.value().isEmpty() || stale()) {
            return std::nullopt;
        }
        const PLMResult<QUrl> file = PLMArchiveProvider::extractedEntryFileURL(item.url, unpacked.value());
        if (!file) {
            return std::nullopt;
        }
        // The empty folder tells inspectVirtualItem() that this file is not its to remove: other
        // entries still need the unpacked archive.
        return PLMFindLocalCopy{file.value(), {}};
    }

    void walkArchive(const QUrl &location, int k, const Scope &scope, int nesting)
    {
        // Without an archive provider, archives take part by their own names only.
        if (stale() || !m_sources.archiveProvider) {
            return;
        }
        const std::optional<PLMItemList> listed
            = listForSearch(m_sources.archiveProvider, location, scope, QStringLiteral("Archive search"));
        if (!listed) {
            return;
        }
        for (const PLMItemRef &item : *listed) {
            if (stale()) {
                break;
            }
            // Empty references, parent rows and info rows are no search candidates.
            if (!item || item->kind == PLMItemKindParent || item->kind == PLMItemKindInfo) {
                continue;
            }
            if (!scope.includeHidden && item->name.startsWith(u'.')) {
                continue;
            }
            inspectVirtualItem(*item, nesting, true);
            // `k` is the archive's own depth here. With OneLevel, an archive lying in the root
            // folder starts at 1: its top folders are listed, as 1 is allowed, but the folders in
            // those are not, as 2 is refused.
            if (item->isDirectory() && PLMFindDepthAllowsListing(k, scope.depth)) {
                walkArchive(item->url, k + 1, scope, nesting);
            }
        }
    }

    void inspectVirtualItem(const PLMItem &item, int nesting, bool inArchive)
    {
        const bool isDirectory = item.isDirectory();
        const bool sizeOK = isDirectory || (item.size >= m_parameters.minSize && item.size <= m_parameters.maxSize);
        // The test takes a file URL, so the bare name is put under "/" to make one.
        const bool nestedArchive = m_parameters.searchArchives && !isDirectory
            && PLMArchiveProvider::isSupportedArchiveFileURL(QUrl::fromLocalFile(QStringLiteral("/") + item.name));
        const std::optional<PLMFindMatch> nameMatch
            = sizeOK ? m_nameMatcher.match(item.name) : std::optional<PLMFindMatch>();
        const bool wantsText = m_textEnabled && sizeOK && !isDirectory && nameMatch;
        const bool isDevice = item.url.scheme() == QLatin1String(PLMDeviceURLScheme);
        // With a limit of 1, an archive inside a top archive has nesting 0 and is opened, since 1
        // <= 1; one inside that has nesting 1 and is skipped with a warning, since 2 > 1.
        const bool nestingAllowed = nesting + 1 <= m_sources.archiveNestingLimit;
        if (nestedArchive && !nestingAllowed) {
            warn(QStringLiteral("Skipped “%1”: archives are searched at most %2 levels deep.")
                     .arg(item.name)
                     .arg(m_sources.archiveNestingLimit));
        }
        // A device's files are never copied: they take part by name only.
        std::optional<PLMFindLocalCopy> copy;
        // A copy is made for the content test or to look into a nested archive. On a connection
        // the archive must also lie within the size range, as it has to be downloaded; inside an
        // archive its size does not matter.
        const bool wantsCopy = !isDevice && (wantsText || (nestedArchive && nestingAllowed && (inArchive || sizeOK)));
        if (wantsCopy && !stale()) {
            if (inArchive) {
                copy = extractEntry(item);
            } else if (!fitsInTemporaryRoot(item.size)) {
                warn(QStringLiteral("Skipped “%1”: its copy would not fit in the free space.").arg(item.name));
            } else {
                auto downloaded = PLMFindTemporaryCopy(item.url, item.name, m_sources, m_state.get(), m_generation);
                // A failed download leaves `copy` empty and gives no warning. The item can then
                // still match by name, provided no text is asked for.
                if (downloaded) {
                    copy = downloaded.value();
                }
            }
        }
        if (copy && nestedArchive && nestingAllowed && PLMArchiveProvider::isSupportedArchiveFileURL(copy->fileURL)) {
            // Depth and hidden items are opened up here: a nested archive is searched to its end,
            // whatever the limits of the root. This has to happen before the copy is removed
            // below.
            walkWholeArchive(PLMArchiveProvider::archiveRootURLForFileURL(copy->fileURL), 0,
                             Scope{PLMFindDepth::All, true}, nesting + 1);
        }
        std::optional<QString> textMatch;
        if (wantsText && copy && !stale()) {
            textMatch = PLMFindTextMatchInFile(PLMCleanLocalPathBytes(copy->fileURL), m_textMatcher,
                                               m_parameters.encoding, &m_state->cancelled);
        }
        // The folder is set for a download alone; entries from an unpacked archive leave it empty.
        // By now both the nested walk and the content test are done with the file.
        if (copy && !copy->folder.isEmpty()) {
            (void)PLMRemoveTree(QFile::encodeName(copy->folder), PLMLockedFolders::Unlock);
        }
        countScanned();
        if (!(sizeOK && nameMatch && (!m_textEnabled || textMatch))) {
            return;
        }
        PLMFindResult result;
        result.url = item.url;
        result.name = item.name;
        // These items have no local path, so the encoded URL is shown in its place.
        result.path = item.url.toString(QUrl::FullyEncoded);
        result.kind = item.localizedKind;
        result.match = textMatch ? *textMatch : nameMatch->text;
        result.size = item.size;
        result.directory = isDirectory;
        add(std::move(result));
    }

    // --- connections and devices ---------------------------------------

    void walkProvider(const QUrl &location, const std::shared_ptr<PLMProvider> &provider, int k, const Scope &scope)
    {
        // A root whose provider is not set in the sources is passed over without a message.
        if (stale() || !provider) {
            return;
        }
        const std::optional<PLMItemList> listed
            = listForSearch(provider, location, scope, QStringLiteral("Remote search"));
        if (!listed) {
            return;
        }
        for (const PLMItemRef &item : *listed) {
            if (stale()) {
                break;
            }
            if (!item || item->kind == PLMItemKindParent || item->kind == PLMItemKindInfo) {
                continue;
            }
            // An item is hidden if the provider says so or if its name starts with a dot.
            if (!scope.includeHidden && (item->hidden || item->name.startsWith(u'.'))) {
                continue;
            }
            // Nesting starts at 0, and `false` sends any copy through a download instead of an
            // unpacked archive.
            inspectVirtualItem(*item, 0, false);
            // The entry is at depth k + 1: "Current folder" lists the root
            // only, as on a local root.
            if (item->isDirectory() && PLMFindDepthAllowsListing(k + 1, scope.depth)) {
                walkProvider(item->url, provider, k + 1, scope);
            }
        }
    }

    // --- results and messages ------------------------------------------

    void add(PLMFindResult result)
    {
        m_pending.append(std::move(result));
        // Counted when the hit is found, so the progress may run ahead of the batches delivered.
        m_state->matchedCount.fetch_add(1);
        if (m_pending.size() >= kPLMFindBatchSize) {
            flush();
        }
    }

    void flush()
    {
        if (m_pending.isEmpty()) {
            return;
        }
        PLMFindResults batch;
        // Empties m_pending before the handler is called, so the batch belongs to the handler and
        // the next one starts from nothing. Without a handler the hits are dropped.
        batch.swap(m_pending);
        if (m_events.batch) {
            m_events.batch(std::move(batch));
        }
    }

    void countScanned()
    {
        const quint64 scanned = m_state->scannedCount.fetch_add(1) + 1;
        const qint64 now
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        // Reports at every 25th item or once 350 ms have passed since the last report. Item 26 is
        // thus reported if it comes 400 ms after item 25, but not if it comes 10 ms after, which
        // suits both fast folders and slow downloads.
        if (scanned % 25 == 0 || now - m_state->lastStatusMilliseconds.load() >= 350) {
            m_state->lastStatusMilliseconds.store(now);
            if (m_events.progress) {
                m_events.progress(scanned, m_state->matchedCount.load());
            }
        }
    }

    void warn(const QString &message)
    {
        if (!message.isEmpty() && m_events.warning) {
            m_events.warning(message);
        }
    }

    const PLMFindParameters &m_parameters;
    std::shared_ptr<PLMFindSearchState> m_state;
    const PLMFindSources &m_sources;
    const PLMFindSearchEvents &m_events;
    const quint64 m_generation;
    PLMFindMatcher m_nameMatcher;
    PLMFindMatcher m_textMatcher;
    bool m_textEnabled = false;
    bool m_sizeLimited = false;
    PLMCancellationToken m_cancellation;
    // The declared bytes of the archives charged so far; it grows over the whole search and is
    // compared with the extraction limit.
    quint64 m_extracted = 0;
    // Unpacked archives by their file's path ("" for one skipped or failed).
    QHash<QString, QString> m_unpacked;
    // Hits not handed over yet; add() empties it when it reaches kPLMFindBatchSize, run() at the
    // end.
    PLMFindResults m_pending;
    PLMKindBySuffix m_kinds{QStringLiteral("file")};
};

} // namespace

// Finds or makes a local file for an item. A local URL is returned as it is, with an empty folder,
// meaning there is nothing to remove. A connection's item is downloaded into a folder of its own,
// which the caller has to remove after use. Anything else fails with code 1804.
PLMResult<PLMFindLocalCopy> PLMFindTemporaryCopy(const QUrl &url, const QString &preferredName,
                                                 const PLMFindSources &sources, const PLMFindSearchState *state,
                                                 quint64 generation)
{
    if (url.isLocalFile()) {
        return PLMFindLocalCopy{url, {}};
    }
    if (url.scheme() == QLatin1String(PLMDeviceURLScheme)) {
        return PLMError(1804,
                        QStringLiteral("Device resources are accessed directly and are not mounted as local "
                                       "folders."));
    }
    if (url.scheme() != QLatin1String(PLMConnectionURLScheme) || !sources.download) {
        return PLMError(1804, QStringLiteral("This item has no local copy."));
    }
    auto folder = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("plm-find-"));
    if (!folder) {
        return folder.error();
    }
    // A folder for this copy alone lets the file keep its name without clashing with another; the
    // suffix is still needed to recognise an archive.
    const QString path = folder.value() + u'/' + PLMFindCopyFileName(preferredName, url);
    struct Answer {
        std::mutex mutex;
        PLMOptionalError error;
    };
    auto waiter = std::make_shared<PLMFindWaiter>();
    auto answer = std::make_shared<Answer>();
    // Copied out of the sources, because the wait can end before the queued block has run and must
    // not leave it with a reference.
    const PLMFindDownload download = sources.download;
    const QUrl fileURL = QUrl::fromLocalFile(path);
    PLMDispatch::async([download, url, fileURL, waiter, answer] {
        download(url, fileURL, [waiter, answer](PLMOptionalError error) {
            {
                const std::lock_guard lock(answer->mutex);
                answer->error = std::move(error);
            }
            waiter->signal();
        });
    });
    auto waited = waiter->wait(sources, state, generation, QStringLiteral("Remote file download"));
    // The wait's own error comes first. The answer is looked at only when it was signalled, as
    // until then it may still be written.
    PLMOptionalError failure = waited ? PLMOptionalError() : PLMOptionalError(waited.error());
    if (!failure) {
        const std::lock_guard lock(answer->mutex);
        failure = answer->error;
    }
    if (failure) {
        // A late download may still write here; the start-up sweep removes
        // what it leaves.
        (void)PLMRemoveTree(QFile::encodeName(folder.value()));
        return *failure;
    }
    // Done after the download, when the file is there to be changed.
    makePrivate(fileURL);
    return PLMFindLocalCopy{fileURL, folder.value()};
}

// Extracts a single entry for a caller outside a walk, which unpacks a whole archive once instead.
// The folder in the result is the caller's to remove.
PLMResult<PLMFindLocalCopy> PLMFindArchiveEntryCopy(const QUrl &entryURL, const PLMCancellationToken *cancellation)
{
    auto extracted = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(entryURL, cancellation);
    if (!extracted) {
        return extracted.error();
    }
    makePrivate(extracted.value());
    return PLMFindLocalCopy{extracted.value(), extractionFolder(extracted->toLocalFile())};
}

// Returns when the walk has ended, by itself or by a cancel. The walk is a temporary, so its
// destructor has removed the remaining unpacked folders by then. The events are called on this
// same thread, hits in batches and the last of them before the return.
void PLMFindRunSearch(const PLMFindParameters &parameters, const std::shared_ptr<PLMFindSearchState> &state,
                      const PLMFindSources &sources, const PLMFindSearchEvents &events)
{
    Walk(parameters, state, sources, events).run();
}
