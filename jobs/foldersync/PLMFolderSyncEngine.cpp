// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMFolderSyncEngine.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMNameOrder.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compares two local folders and plans what a sync would copy or delete. compare walks both sides
// at once through descriptors, sorts each by a name key, merges the two orders into rows, joins
// rows that differ only in spelling, settles the differences with contents read last, then links
// parents and sets a two-way plan. applyMode can redo that plan for another mode from the same
// rows, and rootPlannedEntries reduces it to the operations to run, shallowest first. Rows refer
// to their parents by index, so they must not be reordered once linkParents has run.
constexpr qint64 kTwoSecondsNs = 2'000'000'000;
constexpr std::size_t kContentBlock = 1024 * 1024;

PLMFolderSyncKind kindForMode(quint32 mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return PLMFolderSyncKind::Folder;
    case S_IFLNK:
        return PLMFolderSyncKind::Link;
    case S_IFREG:
        return PLMFolderSyncKind::File;
    default:
        return PLMFolderSyncKind::Other;
    }
}

// Expects a path that is already folded and returns what follows the last slash: "docs/a.txt"
// gives "a.txt", and "a.txt" gives itself.
QString foldedName(QStringView foldedPath)
{
    const qsizetype slash = foldedPath.lastIndexOf(u'/');
    return (slash < 0 ? foldedPath : foldedPath.mid(slash + 1)).toString();
}

// One side's walk by folder descriptors: one statx per item, links never
// followed, the patterns compiled once.
class Walker
{
public:
    // The options and the cancel check are kept by reference and must outlive the walker; the
    // patterns are compiled into its own members.
    Walker(const PLMFolderCompareOptions &options, const PLMFolderSyncEngine::CancelCheck &cancelled)
        : m_options(options)
        , m_excludes(options.excludePatterns)
        , m_includes(options.includePatterns)
        , m_cancelled(cancelled)
    {
    }

    std::vector<PLMFolderSyncNode> nodes;
    // Set once the cancel check says so. Every level of the recursion then returns at once, and
    // `nodes` and the outcome are incomplete, so the caller must look at this flag first.
    bool stopped = false;

    struct Outcome {
        // Something at or below this level is not in `nodes`: hidden, filtered out or unreadable.
        // rootPlannedEntries relies on it so that a folder with unlisted contents is not copied or
        // deleted as a whole.
        bool partial = false;
        // Lets a parent decide, after the recursion, whether the include patterns leave the folder
        // anything to show.
        bool holdsIncludedFile = false;
        // The listing failed, at its start or part way: errno in `error`.
        bool unreadable = false;
        int error = 0;
    };

    // Walks the open folder `fd` whose relative path is `prefix` ("" for the
    // root). Closes nothing it did not open.
    Outcome walk(int fd, const QByteArray &prefix)
    {
        Outcome outcome;
        auto failed = [&outcome](int error) {
            outcome.partial = true;
            outcome.unreadable = true;
            outcome.error = error;
            return outcome;
        };
        // fdopendir takes over the descriptor it gets and closedir closes it. The duplicate leaves
        // `fd` open for the caller and for the statx and openat calls below.
        const int own = dup(fd);
        if (own < 0) {
            return failed(errno);
        }
        std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(own), closedir);
        if (!dir) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(own);
            return failed(error);
        }
        for (;;) {
            // readdir gives no entry both at the end and on an error; only
            // errno tells them apart.
            errno = 0;
            dirent *item = readdir(dir.get());
            if (!item) {
                if (errno != 0) {
                    return failed(errno);
                }
                break;
            }
            // The counter belongs to the walker and not to one folder, so the check is polled at
            // every 1024th entry of the whole side, even when the folders are small.
            if ((++m_visited & 1023) == 0 && m_cancelled && m_cancelled()) {
                stopped = true;
                return outcome;
            }
            const char *rawName = item->d_name;
            if (std::strcmp(rawName, ".") == 0 || std::strcmp(rawName, "..") == 0) {
                continue;
            }
            if (rawName[0] == '.' && !m_options.includeHiddenItems) {
                outcome.partial = true;
                continue;
            }
            const QByteArray name(rawName);
            const QByteArray relative = prefix.isEmpty() ? name : QByteArray(prefix + '/' + name);

            struct statx info {
            };
            PLMFolderSyncNode node;
            node.relativePath = relative;
            // Looked up relative to the open folder, so renaming a folder above it during the walk
            // does not redirect the look-up. A link is described itself, not its target.
            if (statx(fd, rawName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                      STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &info)
                == 0) {
                node.kind = kindForMode(info.stx_mode);
                // Keeps the type bits only for FIFOs, sockets and devices, so that
                // differenceForSides can tell these apart without opening them.
                node.special = node.kind == PLMFolderSyncKind::Other ? (info.stx_mode & S_IFMT) : 0;
                // Folders get size 0, which keeps them out of the planned byte totals.
                node.size = node.isDirectory() ? 0 : info.stx_size;
                if (info.stx_mask & STATX_MTIME) {
                    node.modified = qint64(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
                }
                // Major number in the high 32 bits, minor in the low: major 8, minor 1 gives
                // 0x800000001. joinSpellings packs its look-ups the same way, and the two must
                // stay alike or no pair would be found.
                node.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
                node.inode = info.stx_ino;
            } else {
                // Neither its kind nor its size is known: not compared.
                node.unreadable = true;
                node.error = errno;
                // The listing's own type is all that is left here. A folder keeps its kind, so the
                // reason shown later can speak of a folder; the rest becomes Other.
                node.kind = item->d_type == DT_DIR ? PLMFolderSyncKind::Folder : PLMFolderSyncKind::Other;
                node.special = item->d_type == DT_DIR ? 0 : S_IFMT;
                outcome.partial = true;
            }

            if (!m_excludes.isEmpty() || !m_includes.isEmpty()) {
                // Patterns are tested after statx because the include test needs to know whether
                // the item is a folder. The patterns are stored case-folded, so the path has to be
                // folded too.
                const QString folded = QString::fromUtf8(relative).toCaseFolded();
                const QString foldedItemName = foldedName(folded);
                // Ancestors were tested when their folders were entered.
                if (m_excludes.matchesFolded(folded, foldedItemName)) {
                    outcome.partial = true;
                    // Leaving here also keeps the walk out of an excluded folder, so nothing below
                    // it is listed.
                    continue;
                }
                // Folders are not held against the includes by their own name. With the include
                // "*.txt", the folder "docs" is still entered and is judged further down by what
                // was found in it.
                if (!node.isDirectory() && !m_includes.isEmpty() && !m_includes.matchesFolded(folded, foldedItemName)) {
                    outcome.partial = true;
                    continue;
                }
            }

            if (node.isDirectory()) {
                bool holdsIncluded = false;
                if (m_options.includeSubfolders && !node.unreadable) {
                    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since
                    // statx. The folder is then marked unreadable instead of leading the walk
                    // elsewhere.
                    PLMFileDescriptor child(openat(fd, rawName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (child.get() < 0) {
                        node.partial = true;
                        node.unreadable = true;
                        node.error = errno;
                    } else {
                        const Outcome inner = walk(child.get(), relative);
                        if (stopped) {
                            return outcome;
                        }
                        // A failure below the root stays with its folder and the walk goes on;
                        // only a failure of the root's own listing makes walkSide return an error.
                        node.partial = inner.partial;
                        node.unreadable = inner.unreadable;
                        node.error = inner.error;
                        holdsIncluded = inner.holdsIncludedFile;
                    }
                }
                // Passed upwards, so one hidden file in "a/b" makes both "a/b" and "a" partial.
                outcome.partial = outcome.partial || node.partial;
                // An unreadable folder stays in view with the includes too:
                // what it holds is not known.
                if (!m_includes.isEmpty() && !holdsIncluded && !node.unreadable) {
                    // A folder without an included file at any depth drops out.
                    outcome.partial = true;
                    continue;
                }
                outcome.holdsIncludedFile = outcome.holdsIncludedFile || holdsIncluded;
            } else {
                // A non-folder that gets this far has passed the include patterns, or there are
                // none.
                outcome.holdsIncludedFile = true;
            }
            // A folder is added after its contents, so `nodes` is in no useful order until
            // sortedSide sorts it.
            nodes.push_back(std::move(node));
        }
        return outcome;
    }

private:
    const PLMFolderCompareOptions &m_options;
    PLMFolderSyncPatterns m_excludes;
    PLMFolderSyncPatterns m_includes;
    const PLMFolderSyncEngine::CancelCheck &m_cancelled;
    quint64 m_visited = 0;
};

// Copies all but the path, which compare moves into the entry afterwards. A null node gives the
// default side.
PLMFolderSyncSide sideFromNode(const PLMFolderSyncNode *node)
{
    PLMFolderSyncSide side;
    if (node) {
        side.kind = node->kind;
        side.special = node->special;
        side.size = node->size;
        side.modified = node->modified;
        side.partial = node->partial;
        side.unreadable = node->unreadable;
        side.error = node->error;
        side.device = node->device;
        side.inode = node->inode;
    }
    return side;
}

// The check for a trailing slash keeps the root "/" from giving "//name".
QByteArray joinPath(const QByteArray &root, const QByteArray &relative)
{
    return root.endsWith('/') ? QByteArray(root + relative) : QByteArray(root + '/' + relative);
}

QByteArray readLinkTarget(const QByteArray &path)
{
    // readlink writes no terminating NUL, so the buffer is cut to the length it returns.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = readlink(path.constData(), target.data(), std::size_t(target.size()));
    return length < 0 ? QByteArray() : target.left(length);
}

std::optional<QByteArray> resolvedPath(const QUrl &url)
{
    // With a null buffer realpath allocates the result, which has to be released with free. It
    // fails if a part of the path does not exist.
    char *resolved = realpath(PLMCleanLocalPathBytes(url).constData(), nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    QByteArray path(resolved);
    std::free(resolved);
    return path;
}

bool isCopy(PLMFolderSyncAction action)
{
    return action == PLMFolderSyncActionLeftToRight || action == PLMFolderSyncActionRightToLeft;
}

bool isDelete(PLMFolderSyncAction action)
{
    return action == PLMFolderSyncActionDeleteLeft || action == PLMFolderSyncActionDeleteRight;
}

// Whether two files below two open folders hold the same bytes. O_NONBLOCK:
// a FIFO that took a file's place since the walk neither blocks the open nor
// a read (which then fails, and the pair counts as different).
bool contentsMatchAt(int leftFolder, const QByteArray &leftPath, int rightFolder, const QByteArray &rightPath)
{
    // O_NOFOLLOW refuses a link that has replaced the file since the walk, and such a pair counts
    // as different. In general, whatever cannot be opened or read gives false, so it is not
    // mistaken for equal.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const PLMFileDescriptor left(openat(leftFolder, leftPath.constData(), flags));
    if (left.get() < 0) {
        return false;
    }
    const PLMFileDescriptor right(openat(rightFolder, rightPath.constData(), flags));
    if (right.get() < 0) {
        return false;
    }
    // Two blocks per thread, made once: a compare reads many small pairs.
    thread_local std::unique_ptr<char[]> leftBuffer(new (std::nothrow) char[kContentBlock]);
    thread_local std::unique_ptr<char[]> rightBuffer(new (std::nothrow) char[kContentBlock]);
    if (!leftBuffer || !rightBuffer) {
        return false;
    }
    // Fill each block as far as the file goes, so that short reads on either
    // side do not look like a difference.
    auto fill = [](int fd, char *buffer) -> ssize_t {
        std::size_t filled = 0;
        while (filled < kContentBlock) {
            const ssize_t count = read(fd, buffer + filled, kContentBlock - filled);
            if (count < 0) {
                // A signal that interrupts the read is no failure; the block goes on filling from
                // where it was.
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (count == 0) {
                break;
            }
            filled += std::size_t(count);
        }
        return ssize_t(filled);
    };
    for (;;) {
        const ssize_t leftCount = fill(left.get(), leftBuffer.get());
        const ssize_t rightCount = fill(right.get(), rightBuffer.get());
        // Both blocks are filled to the block size or the end of the file, so unequal counts mean
        // unequal lengths.
        if (leftCount < 0 || rightCount < 0 || leftCount != rightCount) {
            return false;
        }
        if (leftCount == 0) {
            return true;
        }
        if (std::memcmp(leftBuffer.get(), rightBuffer.get(), std::size_t(leftCount)) != 0) {
            return false;
        }
        // Two files of 2.5 MiB compare two full blocks and then one of 0.5 MiB. That short block
        // already shows the end of both, so no further read is needed.
        if (std::size_t(leftCount) < kContentBlock) {
            return true; // both ended inside this block
        }
    }
}

PLMResult<std::vector<PLMFolderSyncNode>> walkSide(const QUrl &rootURL, const PLMFolderCompareOptions &options,
                                                   const PLMFolderSyncEngine::CancelCheck &cancelled)
{
    const QByteArray path = PLMCleanLocalPathBytes(rootURL);
    // Unlike the folders below it, the root may be a link, which is followed.
    const PLMFileDescriptor root(open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        return PLMErrorValue::fromFileErrno(errno, QString::fromLocal8Bit(path), PLMFileAccess::Read);
    }
    Walker walker(options, cancelled);
    const Walker::Outcome outcome = walker.walk(root.get(), QByteArray());
    // Tested before the outcome, which means nothing after a stop.
    if (walker.stopped) {
        return PLMCancellationError();
    }
    if (outcome.unreadable) {
        // A top level read in part would look like items gone.
        return PLMErrorValue::fromFileErrno(outcome.error, QString::fromLocal8Bit(path), PLMFileAccess::Read);
    }
    return std::move(walker.nodes);
}

// One side walked and put in the name order: each node's display text and
// name-order key, made on the side's own thread.
struct SortedSide {
    std::vector<PLMFolderSyncNode> nodes;
    std::vector<QString> displays;
    // The sort keys of all nodes, one after another in one string. They are found through offsets,
    // because appending may move the string's memory.
    std::string keys;
    std::vector<std::pair<std::size_t, std::size_t>> keyRanges;
    std::vector<std::size_t> order;

    // The view points into `keys` and is valid only while that string is left unchanged.
    std::string_view key(std::size_t node) const
    {
        return std::string_view(keys.data() + keyRanges[node].first, keyRanges[node].second);
    }
};

PLMResult<SortedSide> sortedSide(const QUrl &rootURL, const PLMFolderCompareOptions &options,
                                 const PLMFolderSyncEngine::CancelCheck &cancelled)
{
    PLMResult<std::vector<PLMFolderSyncNode>> nodes = walkSide(rootURL, options, cancelled);
    if (!nodes.ok()) {
        return nodes.error();
    }
    SortedSide side;
    side.nodes = std::move(nodes.value());
    const std::size_t count = side.nodes.size();
    side.displays.reserve(count);
    side.keyRanges.reserve(count);
    for (const PLMFolderSyncNode &node : side.nodes) {
        side.displays.push_back(QString::fromUtf8(node.relativePath));
        const std::size_t start = side.keys.size();
        PLMAppendLocalizedStandardSortKey(side.displays.back(), side.keys);
        // Start and length: if the first two keys take 5 and 7 bytes, their ranges are (0, 5) and
        // (5, 7).
        side.keyRanges.emplace_back(start, side.keys.size() - start);
    }
    side.order.resize(count);
    // Indexes are sorted rather than nodes, so nodes, displays and key ranges keep matching
    // positions.
    std::iota(side.order.begin(), side.order.end(), std::size_t(0));
    std::sort(side.order.begin(), side.order.end(), [&side](std::size_t a, std::size_t b) {
        const int order = side.key(a).compare(side.key(b));
        // Different names can share a key, and bytes that are not UTF-8 can even share a display
        // text. The raw path breaks the tie, and the merge in compare must break it the same way,
        // or equal paths could miss each other.
        return order != 0 ? order < 0 : side.nodes[a].relativePath < side.nodes[b].relativePath;
    });
    return side;
}

// Pairs the items that a file system finds under another spelling of the
// other side's name (a case-insensitive volume, a casefolded folder), so
// that a name that differs only so is one row, never a copy beside a delete
// of the same file. Each file system is asked by looking the name up: the
// folding rules are its own. A pair becomes one entry keyed by the left
// name, the right item under its own path; a name that lands on an item
// that already has its counterpart clashes, and is neither copied nor
// renamed.
void joinSpellings(std::vector<PLMFolderSyncEntry> &entries, int leftRoot, int rightRoot)
{
    bool onlyLeft = false;
    bool onlyRight = false;
    for (const PLMFolderSyncEntry &entry : entries) {
        onlyLeft = onlyLeft || (entry.left.exists() && !entry.right.exists());
        onlyRight = onlyRight || (!entry.left.exists() && entry.right.exists());
    }
    // A spelling pair needs an item that only the left has and one that only the right has.
    // Without both, or without both folders open, no look-up is worth making.
    if (!onlyLeft || !onlyRight || leftRoot < 0 || rightRoot < 0) {
        return;
    }
    QHash<QByteArray, qsizetype> indexOfPath;
    indexOfPath.reserve(qsizetype(entries.size()));
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        indexOfPath.insert(entries[std::size_t(i)].relativePath, i);
    }
    // Merged rows are only marked during the passes, since removing them at once would shift the
    // indexes held in the two hashes.
    std::vector<char> joined(entries.size(), 0); // merged into another entry
    // `probeRight`: left items looked up on the right; else the other way.
    auto pass = [&](bool probeRight) {
        auto sideOf = [probeRight](PLMFolderSyncEntry &entry) -> PLMFolderSyncSide & {
            return probeRight ? entry.right : entry.left;
        };
        auto ownOf = [probeRight](PLMFolderSyncEntry &entry) -> PLMFolderSyncSide & {
            return probeRight ? entry.left : entry.right;
        };
        constexpr qsizetype kSeveral = -1;
        QHash<std::pair<quint64, quint64>, qsizetype> byInode;
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
            const PLMFolderSyncSide &side = sideOf(entries[std::size_t(i)]);
            if (side.exists() && side.inode != 0 && !joined[std::size_t(i)]) {
                const auto key = std::pair(side.device, side.inode);
                // Several names of one file cannot be told apart by inode, so the identity maps to
                // kSeveral, and a look-up that lands on it becomes a clash instead of an arbitrary
                // pair.
                byInode.insert(key, byInode.contains(key) ? kSeveral : i); // hard links
            }
        }
        const int root = probeRight ? rightRoot : leftRoot;
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
            PLMFolderSyncEntry &entry = entries[std::size_t(i)];
            if (joined[std::size_t(i)] || !ownOf(entry).exists() || sideOf(entry).exists() || ownOf(entry).unreadable) {
                continue;
            }
            // Below a folder the other side lacks (or holds as a link, which
            // the look-up would follow), nothing is to be found.
            const QByteArray parent = PLMFolderSyncEngine::parentPath(entry.relativePath);
            if (!parent.isEmpty()) {
                const qsizetype p = indexOfPath.value(parent, -1);
                // A parent already merged into another row does exist on the other side. If
                // right-only "docs" was joined to "Docs", its row here still has no left side, yet
                // "docs/b" must be looked up.
                if (p >= 0 && !joined[std::size_t(p)] && !sideOf(entries[std::size_t(p)]).isDirectory()) {
                    continue;
                }
            }
            struct statx info {
            };
            // The other side's file system is asked for this side's spelling. On a case-sensitive
            // folder the name is simply missing and the row stays as it is.
            if (statx(root, entry.relativePath.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &info)
                != 0) {
                continue;
            }
            const auto key = std::pair((quint64(info.stx_dev_major) << 32) | info.stx_dev_minor, quint64(info.stx_ino));
            const qsizetype found = byInode.value(key, -2);
            if (found == -2 || found == i) {
                continue; // not an item of the listing (made since, or left out by the patterns)
            }
            // The item found already has a partner on this side, so joining it again would give
            // one file two sources.
            if (found == kSeveral || ownOf(entries[std::size_t(found)]).exists()) {
                entry.nameClash = true;
                continue;
            }
            PLMFolderSyncEntry &other = entries[std::size_t(found)];
            if (probeRight) {
                entry.right = other.right;
                entry.rightRelativePath = other.relativePath;
                joined[std::size_t(found)] = 1;
                // The identity now leads to the joined row, which has both sides. A second left
                // name that lands on the same right item therefore clashes instead of being joined
                // too.
                byInode.insert(key, i);
            } else {
                // Here the left row is the one that stays, so that the left spelling remains the
                // key in both passes. It now has a right side, which makes a later hit on it a
                // clash without a change to the hash.
                other.right = entry.right;
                other.rightRelativePath = entry.relativePath;
                joined[std::size_t(i)] = 1;
            }
        }
    };
    // The second pass rebuilds its inode table from the current rows and skips those the first one
    // has merged.
    pass(true);
    pass(false);
    // Closes the gaps in place and keeps the name order, which rootPlannedEntries depends on.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!joined[i]) {
            if (kept != i) {
                entries[kept] = std::move(entries[i]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
}

QString unreadableText(const char *side, const PLMFolderSyncSide &item, const QString &above)
{
    const QString what = item.isDirectory() || !above.isEmpty() ? QStringLiteral("folder") : QStringLiteral("item");
    const QString name = above.isEmpty() ? QString() : QStringLiteral(" “%1”").arg(above);
    // For a row below an unreadable left folder "docs" this gives: The left folder “docs” could
    // not be read, then the system's reason. The texts are put in by one call, so a "%4" inside a
    // file name is not taken for a placeholder.
    return QStringLiteral("The %1 %2%3 could not be read: %4. Nothing is planned for it.")
        .arg(QLatin1String(side), what, name, qt_error_string(item.error));
}

// Unreadable items, and every row below a folder that one side could not
// list in full, become Unreadable with the reason. Needs the parents.
void markUnreadable(std::vector<PLMFolderSyncEntry> &entries)
{
    for (PLMFolderSyncEntry &entry : entries) {
        const PLMFolderSyncEntry *cause = nullptr;
        // Starts at the row itself and climbs by parent index, so the nearest cause is the one
        // reported.
        for (const PLMFolderSyncEntry *at = &entry; at;
             at = at->parent >= 0 ? &entries[std::size_t(at->parent)] : nullptr) {
            if (at->left.unreadable || at->right.unreadable) {
                cause = at;
                break;
            }
        }
        if (!cause) {
            continue;
        }
        // Replaces whatever difference was found before, Conflict included, and so keeps the row
        // out of the plan.
        entry.difference = PLMFolderSyncDifferenceUnreadable;
        entry.spellingOnly = false;
        const QString above = cause == &entry ? QString() : cause->displayPath;
        // When both sides are unreadable, the left one is reported.
        entry.unreadableReason = cause->left.unreadable ? unreadableText("left", cause->left, above)
                                                        : unreadableText("right", cause->right, above);
    }
}

} // namespace

QString PLMFolderSyncStatusTitle(qint64 difference)
{
    switch (difference) {
    case PLMFolderSyncDifferenceOnlyLeft:
        return QStringLiteral("Only left");
    case PLMFolderSyncDifferenceOnlyRight:
        return QStringLiteral("Only right");
    case PLMFolderSyncDifferenceChanged:
        return QStringLiteral("Changed");
    case PLMFolderSyncDifferenceConflict:
        return QStringLiteral("Conflict");
    case PLMFolderSyncDifferenceUnreadable:
        return QStringLiteral("Unreadable");
    default:
        return QStringLiteral("Equal");
    }
}

// Values that match no action, Skip included, share the default title.
QString PLMFolderSyncActionTitle(qint64 action)
{
    switch (action) {
    case PLMFolderSyncActionLeftToRight:
        return QStringLiteral("Left -> Right");
    case PLMFolderSyncActionRightToLeft:
        return QStringLiteral("Right -> Left");
    case PLMFolderSyncActionDeleteLeft:
        return QStringLiteral("Delete Left");
    case PLMFolderSyncActionDeleteRight:
        return QStringLiteral("Delete Right");
    default:
        return QStringLiteral("Skip");
    }
}

QString PLMFolderSyncPreviewLabel(qint64 action)
{
    switch (action) {
    case PLMFolderSyncActionLeftToRight:
        return QStringLiteral("copy ->");
    case PLMFolderSyncActionRightToLeft:
        return QStringLiteral("copy <-");
    case PLMFolderSyncActionDeleteLeft:
        return QStringLiteral("delete left");
    case PLMFolderSyncActionDeleteRight:
        return QStringLiteral("delete right");
    default:
        return QStringLiteral("Skip");
    }
}

// A value that is neither one-way mode becomes Two-way, the mode for which actionForEntry plans no
// deletes.
PLMFolderSyncMode PLMFolderSyncModeFromValue(qint64 value)
{
    if (value == PLMFolderSyncModeLeftToRight || value == PLMFolderSyncModeRightToLeft) {
        return PLMFolderSyncMode(value);
    }
    return PLMFolderSyncModeTwoWay;
}

quint64 PLMFolderSyncEntry::plannedBytes() const
{
    // Only copies move data, so deletes and skipped rows give 0; so does a folder, whose contents
    // are counted by their own rows.
    if (action == PLMFolderSyncActionLeftToRight) {
        return left.size;
    }
    if (action == PLMFolderSyncActionRightToLeft) {
        return right.size;
    }
    return 0;
}

int PLMFolderSyncEntry::depth() const
{
    // Counts path components: "a" is 1 and "a/b/c" is 3.
    return int(relativePath.count('/')) + 1;
}

std::vector<qsizetype> PLMFolderSyncResult::changedEntries() const
{
    std::vector<qsizetype> indexes;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        if (entries[i].difference != PLMFolderSyncDifferenceEqual) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

std::vector<qsizetype> PLMFolderSyncResult::plannedEntries() const
{
    std::vector<qsizetype> indexes;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        if (entries[i].action != PLMFolderSyncActionSkip) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

qsizetype PLMFolderSyncResult::countForDifference(PLMFolderSyncDifference difference) const
{
    return std::count_if(entries.begin(), entries.end(),
                         [difference](const PLMFolderSyncEntry &entry) { return entry.difference == difference; });
}

// Counts the copies whose target side already holds an item.
qsizetype PLMFolderSyncResult::plannedOverwriteCount() const
{
    return std::count_if(entries.begin(), entries.end(), [](const PLMFolderSyncEntry &entry) {
        return (entry.action == PLMFolderSyncActionLeftToRight && entry.right.exists())
            || (entry.action == PLMFolderSyncActionRightToLeft && entry.left.exists());
    });
}

qsizetype PLMFolderSyncResult::plannedCopyCount() const
{
    return std::count_if(entries.begin(), entries.end(),
                         [](const PLMFolderSyncEntry &entry) { return isCopy(entry.action); });
}

qsizetype PLMFolderSyncResult::plannedDeleteCount() const
{
    return std::count_if(entries.begin(), entries.end(),
                         [](const PLMFolderSyncEntry &entry) { return isDelete(entry.action); });
}

quint64 PLMFolderSyncResult::plannedBytes() const
{
    quint64 total = 0;
    for (const PLMFolderSyncEntry &entry : entries) {
        total += entry.plannedBytes();
    }
    return total;
}

QUrl PLMFolderSyncResult::leftURLFor(const PLMFolderSyncEntry &entry) const
{
    return PLMFileURLFromBytes(joinPath(PLMCleanLocalPathBytes(leftURL), entry.relativePath));
}

QUrl PLMFolderSyncResult::rightURLFor(const PLMFolderSyncEntry &entry) const
{
    // Uses the right side's own path, since a joined row is keyed by the left spelling.
    return PLMFileURLFromBytes(joinPath(PLMCleanLocalPathBytes(rightURL), entry.rightPath()));
}

PLMFolderSyncPatterns::PLMFolderSyncPatterns(const QStringList &patterns)
{
    for (const QString &raw : patterns) {
        // Trimmed and folded once here: " *.TMP " becomes a star followed by the literals ".tmp".
        // Text handed to matchesFolded has to be folded as well.
        const QString pattern = raw.trimmed().toCaseFolded();
        if (pattern.isEmpty()) {
            continue;
        }
        std::vector<Token> tokens;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern.at(i);
            // A backslash makes the next character literal, so "\*" matches a real star. At the
            // very end of a pattern it has nothing to escape and stands for itself.
            if (c == u'\\' && i + 1 < pattern.size()) {
                tokens.push_back({Token::Literal, pattern.at(++i).unicode()});
            } else if (c == u'*') {
                // A run of stars matches the same as one, so "a**b" is stored as "a*b".
                if (tokens.empty() || tokens.back().kind != Token::Any) {
                    tokens.push_back({Token::Any, 0});
                }
            } else if (c == u'?') {
                tokens.push_back({Token::One, 0});
            } else {
                tokens.push_back({Token::Literal, c.unicode()});
            }
        }
        m_patterns.push_back(std::move(tokens));
    }
}

// Whole-string wildcard match; a "*" backtracks to the last star only, which
// keeps it linear in practice.
bool PLMFolderSyncPatterns::matchTokens(const std::vector<Token> &tokens, QStringView text)
{
    // Trace of "*ab" on "aab": the star first takes nothing, "a" matches, then "b" meets "a" and
    // fails. The star then takes one character, matching resumes at the second "a", and "ab" fits.
    // `starToken` and `starText` hold the point to return to.
    std::size_t t = 0;
    qsizetype s = 0;
    std::size_t starToken = std::size_t(-1);
    qsizetype starText = 0;
    while (s < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Any) {
            starToken = t++;
            starText = s;
        } else if (t < tokens.size() && (tokens[t].kind == Token::One || tokens[t].character == text.at(s).unicode())) {
            ++t;
            ++s;
        } else if (starToken != std::size_t(-1)) {
            t = starToken + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "a*" accepts "a". Any other token left over
    // means the text was too short.
    while (t < tokens.size() && tokens[t].kind == Token::Any) {
        ++t;
    }
    return t == tokens.size();
}

bool PLMFolderSyncPatterns::matchesFolded(QStringView path, QStringView name) const
{
    for (const std::vector<Token> &tokens : m_patterns) {
        if (matchTokens(tokens, path) || matchTokens(tokens, name)) {
            return true;
        }
    }
    return false;
}

bool PLMFolderSyncPatterns::matches(const QString &relativePath) const
{
    const QString folded = relativePath.toCaseFolded();
    return matchesFolded(folded, foldedName(folded));
}

namespace PLMFolderSyncEngine {

bool relativePathMatchesPatterns(const QString &relativePath, const QStringList &patterns)
{
    return PLMFolderSyncPatterns(patterns).matches(relativePath);
}

// Decides from the path alone. For "a/b/c.txt" the excludes are tried on the full path, then on
// "a" and "a/b", because the walk does not enter an excluded folder. A folder passes whatever the
// includes say, while the walk also drops one in which it found no included file.
bool shouldIncludeRelativePath(const QString &relativePath, bool directory, const PLMFolderCompareOptions &options)
{
    const PLMFolderSyncPatterns excludes(options.excludePatterns);
    if (excludes.matches(relativePath)) {
        return false;
    }
    const QStringList components = relativePath.split(u'/');
    QString ancestor;
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        ancestor = i == 0 ? components.at(0) : ancestor + u'/' + components.at(i);
        if (excludes.matches(ancestor)) {
            return false;
        }
    }
    if (directory || options.includePatterns.isEmpty()) {
        return true;
    }
    return PLMFolderSyncPatterns(options.includePatterns).matches(relativePath);
}

// Two missing dates match, one missing date does not. The tolerance is inclusive: times exactly
// two seconds apart still match, one nanosecond more does not.
bool datesMatch(std::optional<qint64> left, std::optional<qint64> right)
{
    if (!left && !right) {
        return true;
    }
    return left && right && std::llabs(*left - *right) <= kTwoSecondsNs;
}

// Strictly more than the tolerance, so dates that match are newer on neither side. A missing date
// is not newer either, which leaves such a changed pair without a Two-way action.
bool leftDateIsNewer(std::optional<qint64> left, std::optional<qint64> right)
{
    return left && right && *left - *right > kTwoSecondsNs;
}

bool rightDateIsNewer(std::optional<qint64> right, std::optional<qint64> left)
{
    return leftDateIsNewer(right, left);
}

bool fileContentsMatch(const QByteArray &leftPath, const QByteArray &rightPath)
{
    // AT_FDCWD makes relative paths count from the working directory; absolute paths are used as
    // they are.
    return contentsMatchAt(AT_FDCWD, leftPath, AT_FDCWD, rightPath);
}

PLMFolderSyncDifference differenceForSides(const PLMFolderSyncSide &left, const PLMFolderSyncSide &right,
                                           const PLMFolderCompareOptions &options,
                                           const std::function<bool()> &contentsMatch)
{
    // The order of these tests matters: an unreadable side has no reliable kind, size or date, so
    // it must be sorted out before these are looked at.
    if (left.unreadable || right.unreadable) {
        return PLMFolderSyncDifferenceUnreadable;
    }
    if (!left.exists()) {
        return PLMFolderSyncDifferenceOnlyRight;
    }
    if (!right.exists()) {
        return PLMFolderSyncDifferenceOnlyLeft;
    }
    if (left.isDirectory() != right.isDirectory()) {
        return PLMFolderSyncDifferenceConflict;
    }
    // Two folders are equal as rows; what differs inside them shows in the rows of their contents.
    if (left.isDirectory()) {
        return PLMFolderSyncDifferenceEqual;
    }
    if (options.compareSize && left.size != right.size) {
        return PLMFolderSyncDifferenceChanged;
    }
    if (options.compareDate && !datesMatch(left.modified, right.modified)) {
        return PLMFolderSyncDifferenceChanged;
    }
    if (options.compareContents) {
        // Applies even with compareSize off, since files of different sizes cannot hold the same
        // bytes. It also spares opening them, and a link never equals a regular file here.
        if (left.size != right.size || left.kind != right.kind) {
            return PLMFolderSyncDifferenceChanged;
        }
        if (left.kind == PLMFolderSyncKind::Other) {
            // FIFOs, sockets and devices are never opened.
            return left.special == right.special ? PLMFolderSyncDifferenceEqual : PLMFolderSyncDifferenceChanged;
        }
        if (!contentsMatch) {
            return PLMFolderSyncDifferenceEqual;
        }
        return contentsMatch() ? PLMFolderSyncDifferenceEqual : PLMFolderSyncDifferenceChanged;
    }
    return PLMFolderSyncDifferenceEqual;
}

PLMResult<PLMFolderSyncSnapshot> snapshot(const QUrl &rootURL, const PLMFolderCompareOptions &options,
                                          const CancelCheck &cancelled)
{
    PLMResult<std::vector<PLMFolderSyncNode>> nodes = walkSide(rootURL, options, cancelled);
    if (!nodes.ok()) {
        return nodes.error();
    }
    PLMFolderSyncSnapshot snapshot;
    snapshot.reserve(qsizetype(nodes->size()));
    for (PLMFolderSyncNode &node : nodes.value()) {
        // The key is copied first because the node, and its path with it, is moved in the same
        // call.
        const QByteArray key = node.relativePath;
        snapshot.emplace(key, std::move(node));
    }
    return snapshot;
}

// Returns one row per path, or an error when a root is unusable or unreadable, or when the run was
// cancelled. The cancel check is called from several threads at once and must allow that.
PLMResult<PLMFolderSyncResult> compare(const QUrl &leftURL, const QUrl &rightURL,
                                       const PLMFolderCompareOptions &options, const CancelCheck &cancelled)
{
    if (leftURL.isEmpty() || rightURL.isEmpty()) {
        return PLMError(2300, QStringLiteral("Choose two folders to compare."));
    }
    if (!leftURL.isLocalFile() || !rightURL.isLocalFile()) {
        return PLMError(2301, QStringLiteral("Compare & Sync folders currently works with local folders."));
    }
    const QByteArray leftRoot = PLMCleanLocalPathBytes(leftURL);
    const QByteArray rightRoot = PLMCleanLocalPathBytes(rightURL);
    struct stat info {
    };
    // stat follows links, so a link to a folder is accepted as a side, just as walkSide opens it.
    if (stat(leftRoot.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return PLMError(2302, QStringLiteral("The left side is not a folder."));
    }
    if (stat(rightRoot.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return PLMError(2303, QStringLiteral("The right side is not a folder."));
    }

    PLMFolderSyncResult result;
    result.leftURL = leftURL;
    result.rightURL = rightURL;
    result.startedAtMs = QDateTime::currentMSecsSinceEpoch();

    // Both sides at once, each walked, keyed and sorted on its own thread;
    // the union is then one merge of the two orders.
    std::future<PLMResult<SortedSide>> rightWalk
        = std::async(std::launch::async, [&] { return sortedSide(rightURL, options, cancelled); });
    PLMResult<SortedSide> left = sortedSide(leftURL, options, cancelled);
    // Waited for before either result is examined, because the other thread uses this function's
    // arguments by reference.
    PLMResult<SortedSide> right = rightWalk.get();
    if (!left.ok()) {
        return left.error();
    }
    if (!right.ok()) {
        return right.error();
    }

    result.entries.reserve(std::max(left->nodes.size(), right->nodes.size()));
    std::size_t l = 0;
    std::size_t r = 0;
    const std::size_t leftCount = left->order.size();
    const std::size_t rightCount = right->order.size();
    while (l < leftCount || r < rightCount) {
        // Each round adds exactly one row, so the check is polled once every 256 rows, starting
        // with the first.
        if ((result.entries.size() & 255) == 0 && cancelled && cancelled()) {
            return PLMCancellationError();
        }
        const std::size_t li = l < leftCount ? left->order[l] : 0;
        const std::size_t ri = r < rightCount ? right->order[r] : 0;
        int order = 0;
        // An exhausted side counts as greater, so the rest of the other one is taken row by row.
        if (l >= leftCount) {
            order = 1;
        } else if (r >= rightCount) {
            order = -1;
        } else {
            order = left->key(li).compare(right->key(ri));
            if (order == 0) {
                const QByteArray &a = left->nodes[li].relativePath;
                const QByteArray &b = right->nodes[ri].relativePath;
                // Merging left a, c with right b, c gives a (left only), b (right only) and c,
                // where the order is 0 and both sides go into one row.
                order = a < b ? -1 : (b < a ? 1 : 0);
            }
        }
        PLMFolderSyncEntry entry;
        if (order <= 0) {
            // The path is moved out only after the node has been copied and compared for the last
            // time, as the index then steps past it.
            entry.left = sideFromNode(&left->nodes[li]);
            entry.relativePath = std::move(left->nodes[li].relativePath);
            entry.displayPath = std::move(left->displays[li]);
            ++l;
        }
        if (order >= 0) {
            entry.right = sideFromNode(&right->nodes[ri]);
            if (order > 0) {
                entry.relativePath = std::move(right->nodes[ri].relativePath);
                entry.displayPath = std::move(right->displays[ri]);
            }
            ++r;
        }
        result.entries.push_back(std::move(entry));
    }
    const PLMFileDescriptor leftFolder(open(leftRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const PLMFileDescriptor rightFolder(open(rightRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Must come before the differences are worked out, or a joined pair would show as two
    // one-sided rows, and before linkParents, since it shifts the indexes.
    joinSpellings(result.entries, leftFolder.get(), rightFolder.get());

    std::vector<std::size_t> contentPairs; // read after the pass, on several threads
    for (std::size_t index = 0; index < result.entries.size(); ++index) {
        PLMFolderSyncEntry &entry = result.entries[index];
        // Contents decide last: Equal until the pair has been read.
        entry.difference = entry.nameClash
            ? PLMFolderSyncDifferenceConflict
            : differenceForSides(entry.left, entry.right, options, [&contentPairs, index] {
                  // Reached only when contents are compared and the sizes and kinds agree, so the
                  // queue holds pairs of regular files and pairs of links.
                  contentPairs.push_back(index);
                  return true;
              });
    }
    if (!contentPairs.empty()) {
        // One thread per 64 pairs, up to half of the hardware threads: 200 pairs on 8 hardware
        // threads give 3. The inner max keeps the upper bound at 1 or more when the hardware count
        // is 0 or 1, as clamp requires.
        const std::size_t threads = std::clamp<std::size_t>(contentPairs.size() / 64, 1,
                                                            std::max(1u, std::thread::hardware_concurrency() / 2));
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stopped{false};
        auto work = [&] {
            // The shared counter hands each pair to one thread, so no two threads write the same
            // row. The vector must not change size while they run.
            for (std::size_t k = next++; k < contentPairs.size() && !stopped; k = next++) {
                if ((k & 255) == 0 && cancelled && cancelled()) {
                    stopped = true;
                    return;
                }
                PLMFolderSyncEntry &entry = result.entries[contentPairs[k]];
                bool same = false;
                // Links are equal when they store the same target text, and they are not followed.
                if (entry.left.kind == PLMFolderSyncKind::Link) {
                    same = readLinkTarget(joinPath(leftRoot, entry.relativePath))
                        == readLinkTarget(joinPath(rightRoot, entry.rightPath()));
                } else {
                    same = contentsMatchAt(leftFolder.get(), entry.relativePath, rightFolder.get(), entry.rightPath());
                }
                if (!same) {
                    entry.difference = PLMFolderSyncDifferenceChanged;
                }
            }
        };
        std::vector<std::future<void>> helpers;
        // Starts at 1 because the calling thread does a share of the work itself.
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.push_back(std::async(std::launch::async, work));
        }
        work();
        for (std::future<void> &helper : helpers) {
            helper.get();
        }
        if (stopped) {
            return PLMCancellationError();
        }
    }
    for (PLMFolderSyncEntry &entry : result.entries) {
        // The same data under two spellings: the target is renamed.
        if (!entry.rightRelativePath.isEmpty() && entry.difference == PLMFolderSyncDifferenceEqual
            && PLMFolderSyncEngine::lastComponent(entry.relativePath)
                != PLMFolderSyncEngine::lastComponent(entry.rightRelativePath)) {
            entry.difference = PLMFolderSyncDifferenceChanged;
            entry.spellingOnly = true;
        }
    }
    // These steps build on one another: markUnreadable climbs through the parents, and applyMode
    // reads the differences that markUnreadable may have replaced.
    linkParents(result.entries);
    markUnreadable(result.entries);
    result.completedAtMs = QDateTime::currentMSecsSinceEpoch();
    result.rootsNested = foldersAreNested(leftURL, rightURL);
    applyMode(PLMFolderSyncModeTwoWay, false, result.entries);
    return result;
}

// Picks the default action of one row. Rows that are equal, conflicting, unreadable or clashing
// are skipped in every mode. Deletes come only from the one-way modes, and only with
// `allowDeletes`.
PLMFolderSyncAction actionForEntry(const PLMFolderSyncEntry &entry, PLMFolderSyncMode mode, bool allowDeletes)
{
    if (entry.difference == PLMFolderSyncDifferenceEqual || entry.difference == PLMFolderSyncDifferenceConflict
        || entry.difference == PLMFolderSyncDifferenceUnreadable || entry.nameClash) {
        return PLMFolderSyncActionSkip;
    }
    if (entry.spellingOnly) {
        // The target takes the source's spelling; Two-way cannot tell which
        // spelling is the newer one.
        return mode == PLMFolderSyncModeLeftToRight ? PLMFolderSyncActionLeftToRight
            : mode == PLMFolderSyncModeRightToLeft  ? PLMFolderSyncActionRightToLeft
                                                    : PLMFolderSyncActionSkip;
    }
    switch (mode) {
    case PLMFolderSyncModeLeftToRight:
        // A source that is not a folder is copied whether it is missing on the right or changed
        // there, even over a newer target. A folder is copied only when the right side lacks it.
        if ((entry.left.exists() && !entry.left.isDirectory())
            || (entry.difference == PLMFolderSyncDifferenceOnlyLeft && entry.left.isDirectory())) {
            return PLMFolderSyncActionLeftToRight;
        }
        if (allowDeletes && entry.difference == PLMFolderSyncDifferenceOnlyRight) {
            return PLMFolderSyncActionDeleteRight;
        }
        return PLMFolderSyncActionSkip;
    case PLMFolderSyncModeRightToLeft:
        if ((entry.right.exists() && !entry.right.isDirectory())
            || (entry.difference == PLMFolderSyncDifferenceOnlyRight && entry.right.isDirectory())) {
            return PLMFolderSyncActionRightToLeft;
        }
        if (allowDeletes && entry.difference == PLMFolderSyncDifferenceOnlyLeft) {
            return PLMFolderSyncActionDeleteLeft;
        }
        return PLMFolderSyncActionSkip;
    case PLMFolderSyncModeTwoWay:
        break;
    }
    switch (entry.difference) {
    case PLMFolderSyncDifferenceOnlyLeft:
        return PLMFolderSyncActionLeftToRight;
    case PLMFolderSyncDifferenceOnlyRight:
        return PLMFolderSyncActionRightToLeft;
    case PLMFolderSyncDifferenceChanged:
        // Two-way lets the newer date win: 10 s against 13 s copies the later file. At 10 s
        // against 11.5 s neither is newer, so a pair that differs in size or contents is skipped
        // instead of guessed at.
        if (leftDateIsNewer(entry.left.modified, entry.right.modified)) {
            return PLMFolderSyncActionLeftToRight;
        }
        if (rightDateIsNewer(entry.right.modified, entry.left.modified)) {
            return PLMFolderSyncActionRightToLeft;
        }
        return PLMFolderSyncActionSkip;
    default:
        return PLMFolderSyncActionSkip;
    }
}

void applyMode(PLMFolderSyncMode mode, bool allowDeletes, std::vector<PLMFolderSyncEntry> &entries)
{
    // Overwrites the action of each row and leaves the differences alone, so a change of mode
    // needs no new compare.
    for (PLMFolderSyncEntry &entry : entries) {
        entry.action = actionForEntry(entry, mode, allowDeletes);
    }
}

// Says which actions a row can take at all, whatever the mode. It is wider than actionForEntry: a
// conflict between a file and a folder may be copied or deleted here, though it is skipped by
// default.
bool entrySupportsAction(const PLMFolderSyncEntry &entry, PLMFolderSyncAction action)
{
    if (action == PLMFolderSyncActionSkip) {
        return true;
    }
    if (entry.difference == PLMFolderSyncDifferenceEqual || entry.difference == PLMFolderSyncDifferenceUnreadable) {
        return false;
    }
    // A clash rules out only the copies; a delete still goes on to the test that its side exists.
    if (entry.nameClash && (action == PLMFolderSyncActionLeftToRight || action == PLMFolderSyncActionRightToLeft)) {
        return false;
    }
    switch (action) {
    case PLMFolderSyncActionLeftToRight:
    case PLMFolderSyncActionDeleteLeft:
        return entry.left.exists();
    case PLMFolderSyncActionRightToLeft:
    case PLMFolderSyncActionDeleteRight:
        return entry.right.exists();
    default:
        return false;
    }
}

void linkParents(std::vector<PLMFolderSyncEntry> &entries)
{
    QHash<QByteArray, qsizetype> indexOfPath;
    indexOfPath.reserve(qsizetype(entries.size()));
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        indexOfPath.insert(entries[std::size_t(i)].relativePath, i);
    }
    // A folder found under two spellings is the parent of the items below
    // either of them.
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const QByteArray &rightPath = entries[std::size_t(i)].rightRelativePath;
        // A row's own path has priority, so the right spelling is added only where no row is keyed
        // by it.
        if (!rightPath.isEmpty() && !indexOfPath.contains(rightPath)) {
            indexOfPath.insert(rightPath, i);
        }
    }
    for (PLMFolderSyncEntry &entry : entries) {
        const qsizetype slash = entry.relativePath.lastIndexOf('/');
        // For "a/b/c" the row of "a/b" is looked up. A top-level item, or one whose folder has no
        // row, gets -1.
        entry.parent = slash > 0 ? indexOfPath.value(entry.relativePath.left(slash), -1) : -1;
        entry.linked = true;
    }
}

// Reduces the plan to the rows that need an operation of their own. A folder that can be handled
// whole stands for everything below it; one that cannot is listed with its flag false, and its
// planned contents follow as separate roots.
std::vector<PLMFolderSyncRoot> rootPlannedEntries(const std::vector<PLMFolderSyncEntry> &entries)
{
    const qsizetype count = qsizetype(entries.size());
    std::vector<qsizetype> parent(static_cast<std::size_t>(count), -1);
    std::vector<int> depth(static_cast<std::size_t>(count));
    const bool linked
        = std::all_of(entries.begin(), entries.end(), [](const PLMFolderSyncEntry &entry) { return entry.linked; });
    if (linked) {
        for (qsizetype i = 0; i < count; ++i) {
            parent[std::size_t(i)] = entries[std::size_t(i)].parent;
        }
    } else {
        // Rows that were not linked yet get their parents in a copy, since the input is const.
        std::vector<PLMFolderSyncEntry> copy = entries;
        linkParents(copy);
        for (qsizetype i = 0; i < count; ++i) {
            parent[std::size_t(i)] = copy[std::size_t(i)].parent;
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        depth[std::size_t(i)] = entries[std::size_t(i)].depth();
    }
    // Shallow first; the entries are in name order already, so a stable sort
    // by depth gives the name order within one depth.
    std::vector<qsizetype> byDepth(static_cast<std::size_t>(count));
    std::iota(byDepth.begin(), byDepth.end(), 0);
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [&depth](qsizetype a, qsizetype b) { return depth[std::size_t(a)] < depth[std::size_t(b)]; });

    // A folder's subtree is uniform when every row below it has its action.
    std::vector<char> uniform(static_cast<std::size_t>(count), 1);
    // Deepest first, so a child's flag is final before its parent reads it. With "a" and "a/b" to
    // copy and "a/c" skipped, "a" is not uniform, and neither is a folder above it.
    for (auto it = byDepth.rbegin(); it != byDepth.rend(); ++it) {
        const qsizetype i = *it;
        const qsizetype p = parent[std::size_t(i)];
        if (p >= 0 && (!uniform[std::size_t(i)] || entries[std::size_t(i)].action != entries[std::size_t(p)].action)) {
            uniform[std::size_t(p)] = 0;
        }
    }
    auto whole = [&](qsizetype i) {
        const PLMFolderSyncEntry &entry = entries[std::size_t(i)];
        // The side the operation starts from: the one copied from or the one deleted. Its kind and
        // its `partial` flag decide whether the row can be handled whole.
        const PLMFolderSyncSide &source
            = (entry.action == PLMFolderSyncActionLeftToRight || entry.action == PLMFolderSyncActionDeleteLeft)
            ? entry.left
            : entry.right;
        if (!source.isDirectory()) {
            return true;
        }
        bool carries = false;
        switch (entry.action) {
        case PLMFolderSyncActionLeftToRight:
            // Copying a folder whole is only possible where the target lacks it; if it exists, the
            // contents have to be handled one by one.
            carries = !entry.right.exists();
            break;
        case PLMFolderSyncActionRightToLeft:
            carries = !entry.left.exists();
            break;
        case PLMFolderSyncActionDeleteLeft:
        case PLMFolderSyncActionDeleteRight:
            carries = true;
            break;
        default:
            break;
        }
        // A partial source holds items that have no row here, such as hidden or excluded ones.
        // Handling it whole would copy or delete them without their having been shown in the plan.
        return carries && uniform[std::size_t(i)] && !source.partial;
    };

    std::vector<char> covering(static_cast<std::size_t>(count), 0); // a planned whole folder, or below one
    std::vector<PLMFolderSyncRoot> roots;
    for (const qsizetype i : byDepth) {
        const PLMFolderSyncEntry &entry = entries[std::size_t(i)];
        const qsizetype p = parent[std::size_t(i)];
        // The parent was decided earlier, because the rows are visited shallow first.
        const bool covered = p >= 0 && covering[std::size_t(p)];
        if (covered) {
            // Passed on to the next level, so the whole subtree is left out and not just the
            // direct children.
            covering[std::size_t(i)] = 1;
            continue;
        }
        if (entry.action == PLMFolderSyncActionSkip) {
            continue;
        }
        const bool isWhole = whole(i);
        covering[std::size_t(i)] = isWhole && (entry.left.isDirectory() || entry.right.isDirectory());
        roots.push_back({i, isWhole});
    }
    return roots;
}

QString previewText(const std::vector<PLMFolderSyncEntry> &entries, const std::vector<qsizetype> &indexes,
                    qsizetype limit)
{
    QStringList lines;
    const qsizetype count = qsizetype(indexes.size());
    // A negative limit counts as 0. With 5 indexes and a limit of 3, three lines are followed by
    // "...and 2 more".
    const qsizetype shown = std::min(count, std::max<qsizetype>(limit, 0));
    for (qsizetype i = 0; i < shown; ++i) {
        const PLMFolderSyncEntry &entry = entries[std::size_t(indexes[std::size_t(i)])];
        lines.append(PLMFolderSyncPreviewLabel(entry.action) + QStringLiteral("  ") + entry.displayPath);
    }
    if (count > shown) {
        lines.append(QStringLiteral("...and %1 more").arg(count - shown));
    }
    return lines.join(u'\n');
}

QByteArray lastComponent(const QByteArray &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf('/');
    return slash < 0 ? relativePath : relativePath.mid(slash + 1);
}

QByteArray parentPath(const QByteArray &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf('/');
    return slash < 0 ? QByteArray() : relativePath.left(slash);
}

bool foldersAreNested(const QUrl &left, const QUrl &right)
{
    // Links are resolved first, so a folder reached through a link is recognised as nested too. If
    // either path cannot be resolved, the answer is false.
    const std::optional<QByteArray> a = resolvedPath(left);
    const std::optional<QByteArray> b = resolvedPath(right);
    if (!a || !b) {
        return false;
    }
    auto inside = [](const QByteArray &inner, const QByteArray &outer) {
        // The slash added to `outer` keeps "/a/bc" from counting as inside "/a/b". The root needs
        // its own test, since "//" is no prefix of a resolved path. Two sides that are the same
        // folder count as nested.
        return inner == outer || outer == "/" || inner.startsWith(QByteArray(outer + '/'));
    };
    return inside(*a, *b) || inside(*b, *a);
}

} // namespace PLMFolderSyncEngine
