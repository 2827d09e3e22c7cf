// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/find/PLMFindSearch.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParallelTreeWalk.h"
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

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Threads of a local walk. More read a tree no faster on a busy machine, and
// each may hold a file of up to kPLMFindWholeFileLimit decoded.
int localWalkThreads()
{
    // With eight threads on offer this gives four, with two it gives two.
    return std::min(PLMParallelTreeWalkThreads(), 4);
}
} // namespace

// The flag stops work that polls it, such as a file being read for text, while the token stops
// unpacking. The token is copied under the lock and cancelled after it is released: a handler that
// asked for `cancellation()` would otherwise wait for a mutex its own thread holds.
void PLMFindSearchState::cancel()
{
    cancelled.store(true);
    PLMCancellationToken token;
    {
        const std::lock_guard lock(m_tokenMutex);
        token = m_token;
    }
    // Its handlers (a tool being killed) run outside the lock.
    token.cancel();
}

// A fresh token is needed because the old one may already be cancelled. A `Walk` copies the token
// when it is built, so a walk begun before this call keeps the token it started with.
void PLMFindSearchState::restart()
{
    const std::lock_guard lock(m_tokenMutex);
    m_token = PLMCancellationToken();
    cancelled.store(false);
}

PLMCancellationToken PLMFindSearchState::cancellation() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_token;
}

// The flag is set under the mutex, so a waiter cannot test it, miss the change and then sleep
// through the notification. Nothing here clears it again: each waiter serves one answer, and a
// signal that comes before `wait` makes `wait` return without sleeping, unless the search is
// stale.
void PLMFindWaiter::signal()
{
    {
        const std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_all();
}

PLMResult<void> PLMFindWaiter::wait(const PLMFindSources &sources, const PLMFindSearchState *state, quint64 generation,
                                    const QString &context)
{
    const auto now = [&sources] { return sources.clock ? sources.clock() : std::chrono::steady_clock::now(); };
    // The deadline is taken from the same clock that is read below, so a replaced clock governs
    // the whole time-out. The sleeps themselves still last `pollInterval` of real time.
    const auto deadline = now() + sources.deadline;
    std::unique_lock lock(m_mutex);
    while (true) {
        // Tested before the signal in each round, so a stale search reports cancellation even if
        // its answer has already come. Nothing wakes the waiter on a cancel: it is noticed at the
        // next poll, up to about one `pollInterval` later.
        if (state && state->isStale(generation)) {
            return PLMError(kPLMFindSearchCancelledError, QStringLiteral("Search cancelled."));
        }
        // The predicate guards against spurious wake-ups. The lock is released during the sleep,
        // which is what lets `signal` set the flag.
        if (m_condition.wait_for(lock, sources.pollInterval, [this] { return m_signalled; })) {
            return PLMResult<void>::success();
        }
        // Reached only after a poll without a signal, so an answer arriving during the last poll
        // still wins over the time-out. With a deadline of 1000 ms and polls of 300 ms, the
        // time-out is reported at about 1200 ms.
        if (now() >= deadline) {
            return PLMError(
                kPLMFindTimedOutError,
                QStringLiteral("%1 timed out.").arg(context.isEmpty() ? QStringLiteral("Find operation") : context));
        }
    }
}

// `k` is the level of the folder to be listed, 0 for a root. `CurrentFolder` allows k = 0 only,
// `OneLevel` allows 0 and 1, and other depths allow every level.
bool PLMFindDepthAllowsListing(int k, PLMFindDepth depth)
{
    return (k == 0 || depth != PLMFindDepth::CurrentFolder) && (k < 2 || depth != PLMFindDepth::OneLevel);
}

// The result is a single path component, so a copy cannot land outside the folder made for it.
// "a/b/c.txt" becomes "c.txt"; a name without a slash stays whole, because `lastIndexOf` gives -1
// and the cut starts at 0; "docs/" leaves nothing and becomes "download".
QString PLMFindCopyFileName(const QString &preferredName, const QUrl &url)
{
    QString name = preferredName.isEmpty() ? url.fileName(QUrl::FullyDecoded) : preferredName;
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
    // Shared with the callback, not kept on this stack: after a time-out or a cancel this function
    // has returned, yet the provider may still answer and write here.
    struct Answer {
        std::mutex mutex;
        PLMItemList items;
        PLMOptionalError error;
    };
    auto waiter = std::make_shared<PLMFindWaiter>();
    auto answer = std::make_shared<Answer>();
    // The calling thread blocks until the answer comes, so it must not be the main one: the queued
    // call could then not run, and the wait would end in a time-out.
    PLMDispatch::async([provider, url, hidden, waiter, answer] {
        provider->listURL(url, hidden, [waiter, answer](PLMItemList items, PLMOptionalError error) {
            {
                const std::lock_guard lock(answer->mutex);
                answer->items = std::move(items);
                answer->error = std::move(error);
            }
            // Signalled after the answer is stored and its lock released, so the woken thread
            // finds the items complete.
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
    // Built once, on first use; C++ makes that initialisation safe when several walk threads get
    // here together. The comparison ignores case, so if ".zip" is in the list, "A.ZIP" matches
    // too.
    static const QStringList suffixes = PLMArchiveProvider::supportedArchiveSuffixes();
    for (const QString &suffix : suffixes) {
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
    // `f_bavail` counts the blocks open to ordinary users, in units of `f_frsize`: 1000 blocks of
    // 4096 bytes admit a file of up to 4,096,000 bytes.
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
    // With a staging root of "/t/s", the file "/t/s/ab/docs/x.txt" gives "/t/s/ab": the first
    // slash after the prefix ends the folder. A file outside the staging root gives the folder
    // that holds it.
    if (const auto root = PLMStagingRoot::path()) {
        const QString prefix = root.value() + u'/';
        const qsizetype end = file.startsWith(prefix) ? file.indexOf(u'/', prefix.size()) : -1;
        if (end > 0) {
            return file.left(end);
        }
    }
    return QFileInfo(file).absolutePath();
}

// Passed along with the recursion instead of being read from the parameters, because an archive
// found inside another archive or on a connection is walked with wider rules than the search's
// own.
struct Scope {
    PLMFindDepth depth;
    bool includeHidden;
};

// One search from start to end. It keeps references to the parameters, sources and events, which
// must outlive it. The threads of a local walk share the matchers, the pending batch and the
// counters; unpacking, provider listings and warnings stay on the thread that called `run`, so
// their state has no lock.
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
        // A plain query goes to the matcher with a null expression. Whole words apply to the text
        // query alone; the name expression is always made without them.
        const auto nameExpression = parameters.nameRegex
            ? PLMFindExpressionForPattern(parameters.nameQuery, parameters.nameCase, false)
            : nullptr;
        m_nameMatcher = PLMFindMatcher(parameters.nameQuery, nameExpression, parameters.nameCase, false, true);
        const auto textExpression = parameters.textRegex
            ? PLMFindExpressionForPattern(parameters.textQuery, parameters.textCase, parameters.wholeWords)
            : nullptr;
        m_textMatcher
            = PLMFindMatcher(parameters.textQuery, textExpression, parameters.textCase, parameters.wholeWords, false);
        // An empty text query turns the content test off, so hits are then decided by name and
        // size alone.
        m_textEnabled = parameters.textEnabled && !parameters.textQuery.isEmpty();
        // With the full range, 0 to the largest `quint64`, no size can fail, and the local walk
        // skips looking one up until it has a hit.
        m_sizeLimited = parameters.minSize > 0 || parameters.maxSize != std::numeric_limits<quint64>::max();
    }

    // The destructor removes the unpacked folders, so a copy would remove folders the other object
    // still reads.
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Whatever a stop or an early return left unpacked goes with the walk.
    ~Walk()
    {
        for (const QString &folder : std::as_const(m_unpacked)) {
            removeUnpacked(folder);
        }
    }

    // Roots are taken one after another and told apart by scheme; one of an unlisted scheme is
    // passed over. A local root is itself tested as a possible hit, while for archives,
    // connections and devices only the contents are.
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
        // Also reached after a stop, so the hits of an unfinished batch are still handed on.
        flush();
    }

private:
    bool stale() const { return m_state->isStale(m_generation); }

    // --- local ---------------------------------------------------------

    // What one thread of a local walk keeps: the folder it reads and its own
    // kind lookup; archive files it met wait for the walk's end.
    struct LocalThread {
        // `AT_FDCWD` marks a root: `inspectLocal` then takes the name it opens as a whole path
        // instead of joining it to `folderPath`.
        int folderFD = AT_FDCWD;
        int depth = 0;
        QByteArray folderPath;
        PLMKindBySuffix kinds{QStringLiteral("file")};
        // Each archive's root URL with its level below the search root. Every thread fills its own
        // list, so no lock is needed.
        QList<std::pair<QUrl, int>> archives;
    };

    class LocalVisitor final : public PLMParallelTreeVisitor
    {
    public:
        LocalVisitor(Walk &walk, const QByteArray &rootPath) : m_walk(walk), m_rootPath(rootPath) { }

        bool enterFolderAt(int folderFD, std::string_view relativePath) override
        {
            thread.folderFD = folderFD;
            // A relative path ends in a slash, so counting slashes gives the level: "a/b/" is
            // level 2, and the empty path of the root is level 0. Below, the last slash is
            // dropped, so under "/home/u" the folder becomes "/home/u/a/b".
            thread.depth = int(std::count(relativePath.begin(), relativePath.end(), '/'));
            thread.folderPath = m_rootPath;
            if (!relativePath.empty()) {
                if (!thread.folderPath.endsWith('/')) {
                    thread.folderPath.append('/');
                }
                thread.folderPath.append(relativePath.data(), qsizetype(relativePath.size() - 1));
            }
            return !m_walk.stale();
        }
        // Folders come without a status: their size takes no part in the test and is reported as
        // 0.
        bool folder(const char *name) override { return m_walk.visitLocalEntry(thread, name, DT_DIR, nullptr); }
        bool item(const char *name, unsigned char direntType, const struct statx *status) override
        {
            return m_walk.visitLocalEntry(thread, name, direntType, status);
        }

        LocalThread thread;

    private:
        Walk &m_walk;
        const QByteArray &m_rootPath;
    };

    // The root is tested first, then opened as an archive or walked as a folder. One that is
    // missing or cannot be examined is passed over without a warning.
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
        // The root folder "/" has no last component, so its path serves as its name.
        if (name.isEmpty()) {
            name = path;
        }
        const quint64 rootSize = S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? quint64(info.st_size) : 0;
        // `listedRegular` is false even for a plain file, because `stat` followed any link and the
        // path itself may be one. The size is already known here, so it is not looked up again.
        inspectLocal(m_rootThread, path, QFile::decodeName(name), directory, rootSize, S_ISREG(info.st_mode), false);
        if (!directory && m_parameters.searchArchives && PLMArchiveProvider::isSupportedArchiveFileURL(url)) {
            walkWholeArchive(PLMArchiveProvider::archiveRootURLForFileURL(url), 0, scope, 0);
        }
        if (directory && PLMFindDepthAllowsListing(0, scope.depth)) {
            walkLocalFolders(PLMCleanLocalPathBytes(url), scope);
        }
    }

    // Everything below a local root folder, on a few threads: each tests the
    // entries of the folders it reads, hits join one pending batch. Archive
    // files are walked afterwards, on this thread (their walks wait for
    // providers and unpack into folders of their own).
    void walkLocalFolders(const QByteArray &rootPath, const Scope &scope)
    {
        PLMParallelTreeWalkOptions options;
        options.statxMask = STATX_SIZE;
        // Hidden entries are dropped by the tree walk itself; `visitLocalEntry` does not test for
        // them.
        options.skipHidden = !scope.includeHidden;
        // Entries may therefore arrive without a status. Their size stays unset until
        // `inspectLocal` needs it, which spares a lookup for names that fail.
        options.statTypedItems = false;
        // The depth rule: which folders' entries are listed.
        options.maxDepth = scope.depth == PLMFindDepth::All ? -1 : int(scope.depth);
        // The visitors are owned here and lent to the walk as plain pointers. They must stay alive
        // after it, because their archive lists are read next.
        std::vector<std::unique_ptr<LocalVisitor>> visitors;
        std::vector<PLMParallelTreeVisitor *> pointers;
        for (int i = localWalkThreads(); i > 0; --i) {
            visitors.push_back(std::make_unique<LocalVisitor>(*this, rootPath));
            pointers.push_back(visitors.back().get());
        }
        (void)PLMWalkTreeInParallel(rootPath, options, pointers);
        // The walk has returned, so its threads no longer touch these lists. Archives met before
        // the walk failed are still searched; a stale search leaves them.
        for (const auto &visitor : visitors) {
            for (const auto &[archive, depth] : std::as_const(visitor->thread.archives)) {
                if (stale()) {
                    return;
                }
                walkWholeArchive(archive, depth, scope, 0);
            }
        }
    }

    // Adds a slash only where one is missing: "/" and "etc" give "/etc", not "//etc". The result
    // owns its bytes, so it stays valid after the entry's name is gone.
    static QByteArray childPath(const QByteArray &folder, QByteArrayView name)
    {
        QByteArray path;
        path.reserve(folder.size() + name.size() + 1);
        path.append(folder);
        if (!folder.endsWith('/')) {
            path.append('/');
        }
        return path.append(name);
    }

    // One entry of the folder `thread` reads; false ends the walk.
    bool visitLocalEntry(LocalThread &thread, const char *raw, unsigned char direntType, const struct statx *status)
    {
        if (stale()) {
            return false;
        }
        // The entry's own bytes, valid until the folder's next entry.
        const QByteArray name = QByteArray::fromRawData(raw, qsizetype(std::strlen(raw)));
        const bool isDirectory = direntType == DT_DIR || (status && S_ISDIR(status->stx_mode));
        // `DTTOIF` turns the directory entry's type into mode bits, so the same tests serve both
        // sources. An unknown type becomes 0, which counts as neither a regular file nor a link.
        const unsigned mode = status ? status->stx_mode : DTTOIF(direntType);
        // Links are read through (the content search reads regular files only).
        const bool isRegular = S_ISREG(mode) || S_ISLNK(mode);
        const bool listedRegular = S_ISREG(mode);
        std::optional<quint64> size;
        // The mask tells whether the file system really supplied a size; without that bit the
        // field means nothing.
        if (status && (status->stx_mask & STATX_SIZE) && isRegular) {
            size = status->stx_size;
        }
        // True for every non-folder while archives are searched, whatever its suffix: a file whose
        // own name fails may still hold hits, so it must get past the shortcut below.
        const bool archive = !isDirectory && m_parameters.searchArchives;
        // Most names fail on their bytes and are never decoded.
        const std::optional<bool> quick = m_nameMatcher.matchesASCII(name);
        // No value means the bytes alone cannot decide, and the decoded name is then matched in
        // full. A name dropped here still counts as scanned, so progress covers every entry.
        if (quick.has_value() && !*quick && !archive) {
            countScanned();
            return true;
        }
        const QString displayName = QFile::decodeName(name);
        inspectLocal(thread, name, displayName, isDirectory, size, isRegular, listedRegular, quick.value_or(false));
        if (archive && isArchiveName(displayName)) {
            // The archive's path is built now, since neither the raw name nor the folder path
            // outlives the walk of this folder. An archive directly in the root, where the
            // thread's level is 0, is noted with level 1.
            const QUrl url = PLMFileURLFromBytes(childPath(thread.folderPath, name), PLMLocalURLKind::File);
            thread.archives.append({PLMArchiveProvider::archiveRootURLForFileURL(url), thread.depth + 1});
        }
        return true;
    }

    // One local item: an entry of the folder `thread` reads, or a root
    // (`thread.folderFD` AT_FDCWD, `openName` its path). `knownSize`: what
    // the listing said (none: looked at when needed). `listedRegular`: the
    // listing named a regular file, not a link. `asciiAccepted`: the name's
    // bytes passed the quick test. The URL is made only for a hit.
    void inspectLocal(LocalThread &thread, const QByteArray &openName, const QString &displayName, bool isDirectory,
                      std::optional<quint64> knownSize, bool isRegular, bool listedRegular, bool asciiAccepted = false)
    {
        // The tests run from cheap to costly: size if limited, then name, then content. `openName`
        // is relative to this descriptor, so it can be opened only while the thread is still in
        // that folder.
        const int at = thread.folderFD;
        // Looks the size up at most once and keeps it in `knownSize`. A link is measured itself,
        // not its target; anything that fails or is neither a file nor a link counts as 0.
        auto size = [&]() -> quint64 {
            if (!knownSize) {
                struct stat info {
                };
                knownSize = ::fstatat(at, openName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                        && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
                    ? quint64(info.st_size)
                    : 0;
            }
            return *knownSize;
        };
        // The size is looked at before a hit only when it decides one.
        const quint64 bytes = isDirectory || !m_sizeLimited ? 0 : size();
        // Both limits are inclusive: with 10 to 20, sizes 10 and 20 pass and 21 fails. Folders
        // pass whatever the limits.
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
            // The cancel flag goes along so that reading a long file can be broken off.
            textMatch = PLMFindTextMatchInFile(at, openName, m_textMatcher, m_parameters.encoding, &m_state->cancelled,
                                               listedRegular, &openedSize);
            // Opened without following a link: the listed file itself, whose
            // size needs no second look.
            if (listedRegular && openedSize && !knownSize) {
                knownSize = *openedSize;
            }
        }
        countScanned();
        const bool hit = sizeOK && nameMatch && (!m_textEnabled || textMatch);
        if (!hit) {
            return;
        }
        const QByteArray path = at == AT_FDCWD ? openName : childPath(thread.folderPath, openName);
        PLMFindResult result;
        result.url = PLMFileURLFromBytes(path, isDirectory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        result.name = displayName;
        result.path = QFile::decodeName(path);
        result.directory = isDirectory;
        // Without size limits this is often the first lookup, made for hits alone.
        result.size = isDirectory ? 0 : size();
        result.kind = isDirectory ? QStringLiteral("folder") : thread.kinds.kindForName(displayName);
        // A hit on content shows the text found; otherwise the matched part of the name is shown.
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
        // A stop or a provider's error is silent: the folder counts as unlisted and the search
        // goes on with its siblings.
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
        // The copy can go only after the walk, since entries are read from it throughout. Erasing
        // the record also forgets a failure, so the same archive met again under another root is
        // tried afresh.
        walkArchive(location, k, scope, nesting);
        if (const std::optional<QUrl> file = PLMArchiveLocations::fileURLForArchiveURL(location)) {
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
        // The listing is read first so that the size is known before anything is written to disk.
        const PLMResult<PLMArchiveListing> listing = PLMArchiveProvider::listingEntriesForArchiveURL(archiveFile);
        if (!listing || stale()) {
            return {};
        }
        quint64 declared = 0;
        for (const PLMArchiveListingEntry &entry : listing.value()) {
            declared += entry.size;
        }
        const quint64 limit = m_sources.extractionLimit;
        // Compared by subtraction, as adding the two totals could overflow; the first test keeps
        // `limit - declared` from wrapping. With a limit of 100 and 70 already taken, an archive
        // of 30 is accepted and one of 40 is skipped.
        if (declared > limit || m_extracted > limit - declared) {
            warn(QStringLiteral("Skipped “%1”: a search extracts at most %2 bytes.")
                     .arg(archiveFile.fileName(QUrl::FullyDecoded))
                     .arg(limit));
            return {};
        }
        // Charged before unpacking and never given back, even if unpacking fails or the copy is
        // later removed: the cap covers the whole search, not what lies on disk at one time.
        m_extracted += declared;
        PLMResult<QString> folder = PLMStagingRoot::makeUniqueFolder(QStringLiteral("plm-find-"));
        if (!folder) {
            return {};
        }
        const PLMResult<void> unpacked = m_sources.unpack
            ? m_sources.unpack(archiveFile, folder.value(), &m_cancellation)
            : PLMArchiveProvider::extractArchiveFileURL(archiveFile, folder.value(), &m_cancellation);
        if (!unpacked) {
            // A failed or cancelled unpacking may leave part of its files; the folder is not
            // recorded yet, so the destructor would not find it.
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
            // The result is stored even when empty, so the other entries of an archive that was
            // skipped do not each try again or repeat the warning.
            unpacked = m_unpacked.insert(key, unpackArchive(*archiveFile));
        }
        if (unpacked.value().isEmpty() || stale()) {
            return std::nullopt;
        }
        const PLMResult<QUrl> file = PLMArchiveProvider::extractedEntryFileURL(item.url, unpacked.value());
        if (!file) {
            return std::nullopt;
        }
        // The empty folder tells the caller that it does not own this file: the unpacked tree
        // belongs to `m_unpacked` and still serves the other entries.
        return PLMFindLocalCopy{file.value(), {}};
    }

    void walkArchive(const QUrl &location, int k, const Scope &scope, int nesting)
    {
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
            if (!item || item->kind == PLMItemKindParent || item->kind == PLMItemKindInfo) {
                continue;
            }
            // A hidden folder is left out with everything below it, as the walk never descends
            // into it.
            if (!scope.includeHidden && item->name.startsWith(u'.')) {
                continue;
            }
            inspectVirtualItem(*item, nesting, true);
            // The level tested is that of the folder just listed. With `OneLevel` and k = 1, a
            // subfolder is still walked as k = 2, but the folders inside it are not.
            if (item->isDirectory() && PLMFindDepthAllowsListing(k, scope.depth)) {
                walkArchive(item->url, k + 1, scope, nesting);
            }
        }
    }

    // Tests an item known only through its provider. The listing supplies name and size; a local
    // copy is made only if the content or a nested archive has to be read.
    void inspectVirtualItem(const PLMItem &item, int nesting, bool inArchive)
    {
        const bool isDirectory = item.isDirectory();
        const bool sizeOK = isDirectory || (item.size >= m_parameters.minSize && item.size <= m_parameters.maxSize);
        // The provider judges file URLs, so the bare name is put under "/" to make one. No such
        // file is opened.
        const bool nestedArchive = m_parameters.searchArchives && !isDirectory
            && PLMArchiveProvider::isSupportedArchiveFileURL(QUrl::fromLocalFile(QStringLiteral("/") + item.name));
        const std::optional<PLMFindMatch> nameMatch
            = sizeOK ? m_nameMatcher.match(item.name) : std::optional<PLMFindMatch>();
        const bool wantsText = m_textEnabled && sizeOK && !isDirectory && nameMatch;
        const bool isDevice = item.url.scheme() == QLatin1String(PLMDeviceURLScheme);
        // `nesting` counts the archives already entered through another item. With a limit of 2,
        // items at nesting 0 and 1 may be opened as archives, while one at nesting 2 is skipped
        // with a warning.
        const bool nestingAllowed = nesting + 1 <= m_sources.archiveNestingLimit;
        if (nestedArchive && !nestingAllowed) {
            warn(QStringLiteral("Skipped “%1”: archives are searched at most %2 levels deep.")
                     .arg(item.name)
                     .arg(m_sources.archiveNestingLimit));
        }
        // A device's files are never copied: they take part by name only.
        std::optional<PLMFindLocalCopy> copy;
        // A nested archive is fetched even if its own name does not match, since its contents may.
        // Inside an archive its size does not matter, because the whole archive is unpacked at
        // once; on a connection one outside the size limits is not downloaded.
        const bool wantsCopy = !isDevice && (wantsText || (nestedArchive && nestingAllowed && (inArchive || sizeOK)));
        if (wantsCopy && !stale()) {
            if (inArchive) {
                copy = extractEntry(item);
            } else if (!fitsInTemporaryRoot(item.size)) {
                warn(QStringLiteral("Skipped “%1”: its copy would not fit in the free space.").arg(item.name));
            } else {
                auto downloaded = PLMFindTemporaryCopy(item.url, item.name, m_sources, m_state.get(), m_generation);
                // A failed download leaves `copy` empty without a warning. The item can then still
                // be a hit by name, but not when text is asked for.
                if (downloaded) {
                    copy = downloaded.value();
                }
            }
        }
        if (copy && nestedArchive && nestingAllowed && PLMArchiveProvider::isSupportedArchiveFileURL(copy->fileURL)) {
            // Nested archives are searched to full depth with hidden entries included, whatever
            // the search's own scope. This runs before the copy is removed below.
            walkWholeArchive(PLMArchiveProvider::archiveRootURLForFileURL(copy->fileURL), 0,
                             Scope{PLMFindDepth::All, true}, nesting + 1);
        }
        std::optional<QString> textMatch;
        if (wantsText && copy && !stale()) {
            textMatch = PLMFindTextMatchInFile(PLMCleanLocalPathBytes(copy->fileURL), m_textMatcher,
                                               m_parameters.encoding, &m_state->cancelled);
        }
        // Only a download has a folder of its own. It goes after both uses of the copy, the nested
        // walk and the text search.
        if (copy && !copy->folder.isEmpty()) {
            (void)PLMRemoveTree(QFile::encodeName(copy->folder), PLMLockedFolders::Unlock);
        }
        countScanned();
        if (!(sizeOK && nameMatch && (!m_textEnabled || textMatch))) {
            return;
        }
        PLMFindResult result;
        // The result points to the item where it really lives, not to the temporary copy, which is
        // gone by now.
        result.url = item.url;
        result.name = item.name;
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
            // Providers may mark an item hidden without a leading dot, so both signs are checked.
            if (!scope.includeHidden && (item->hidden || item->name.startsWith(u'.'))) {
                continue;
            }
            inspectVirtualItem(*item, 0, false);
            // The entry is at depth k + 1: "Current folder" lists the root
            // only, as on a local root.
            if (item->isDirectory() && PLMFindDepthAllowsListing(k + 1, scope.depth)) {
                // With `CurrentFolder` a folder in the root gives level 1 and is not listed. With
                // `OneLevel` it is, and the folders inside it, at level 2, are not.
                walkProvider(item->url, provider, k + 1, scope);
            }
        }
    }

    // --- results and messages ------------------------------------------

    // Hits and progress come from every thread of a local walk: one lock
    // keeps a batch at 40 and the messages in the order they arose.
    void add(PLMFindResult result)
    {
        // The batch handler runs with this lock held, so one that waited for another thread of the
        // walk could block for good.
        const std::lock_guard lock(m_pendingMutex);
        m_pending.append(std::move(result));
        m_state->matchedCount.fetch_add(1);
        if (m_pending.size() >= kPLMFindBatchSize) {
            flushLocked();
        }
    }

    void flush()
    {
        const std::lock_guard lock(m_pendingMutex);
        flushLocked();
    }

    void flushLocked()
    {
        if (m_pending.isEmpty()) {
            return;
        }
        PLMFindResults batch;
        // The swap leaves `m_pending` empty for the next batch while the handler takes over the
        // full one.
        batch.swap(m_pending);
        if (m_events.batch) {
            m_events.batch(std::move(batch));
        }
    }

    void countScanned()
    {
        // `fetch_add` returns the old value, so adding 1 gives this call its own number, and items
        // 25, 50 and so on are each reported by exactly one thread.
        const quint64 scanned = m_state->scannedCount.fetch_add(1) + 1;
        const qint64 now
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        // The time test keeps slow searches alive on screen: after 350 ms without a report, the
        // next item scanned brings one even if the count is not a multiple of 25.
        if (scanned % 25 == 0 || now - m_state->lastStatusMilliseconds.load() >= 350) {
            m_state->lastStatusMilliseconds.store(now);
            if (m_events.progress) {
                const std::lock_guard lock(m_pendingMutex);
                m_events.progress(scanned, m_state->matchedCount.load());
            }
        }
    }

    // Takes no lock: its callers all run on the search's own thread, never on those of the local
    // walk. A warning from a visitor would need one.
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
    quint64 m_extracted = 0;
    // Unpacked archives by their file's path ("" for one skipped or failed).
    QHash<QString, QString> m_unpacked;
    // Guards `m_pending` and also keeps the batch and progress handlers from running at the same
    // time.
    std::mutex m_pendingMutex;
    PLMFindResults m_pending;
    // A root is inspected on the search's own thread.
    LocalThread m_rootThread;
};

} // namespace

// A copy with a non-empty `folder` is the caller's to remove with that folder; an empty one means
// the file is the original and must be left alone. Like every wait here, this must not be called
// on the main thread.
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
    const QString path = folder.value() + u'/' + PLMFindCopyFileName(preferredName, url);
    struct Answer {
        std::mutex mutex;
        PLMOptionalError error;
    };
    auto waiter = std::make_shared<PLMFindWaiter>();
    auto answer = std::make_shared<Answer>();
    // Copied because the queued call may run after this function has given up, when `sources` may
    // be gone.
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
    // A failed wait takes precedence, and the answer is then not looked at, since it may not have
    // been written. Otherwise the download's own error decides.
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
    // Done after the download, because only then is there a file whose mode can be set.
    makePrivate(fileURL);
    return PLMFindLocalCopy{fileURL, folder.value()};
}

// Extracts the entry on the calling thread, with no search state involved; stopping it goes
// through the token alone. The returned folder is the caller's to remove.
PLMResult<PLMFindLocalCopy> PLMFindArchiveEntryCopy(const QUrl &entryURL, const PLMCancellationToken *cancellation)
{
    auto extracted = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(entryURL, cancellation);
    if (!extracted) {
        return extracted.error();
    }
    makePrivate(extracted.value());
    return PLMFindLocalCopy{extracted.value(), extractionFolder(extracted->toLocalFile())};
}

void PLMFindRunSearch(const PLMFindParameters &parameters, const std::shared_ptr<PLMFindSearchState> &state,
                      const PLMFindSources &sources, const PLMFindSearchEvents &events)
{
    // The walk is a temporary, so its destructor has removed the remaining unpacked archives by
    // the time this returns. The call blocks for the whole search and needs a thread other than
    // the main one, where providers answer.
    Walk(parameters, state, sources, events).run();
}
