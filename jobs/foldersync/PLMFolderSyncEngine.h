// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Stored in presets and compared by the window: the numbers are fixed.
enum PLMFolderSyncDifference : qint64 {
    PLMFolderSyncDifferenceEqual = 0,
    PLMFolderSyncDifferenceOnlyLeft = 1,
    PLMFolderSyncDifferenceOnlyRight = 2,
    PLMFolderSyncDifferenceChanged = 3,
    PLMFolderSyncDifferenceConflict = 4,
    // The item, or a folder above it, could not be read on one side: what
    // that side holds is not known, so nothing is planned for it.
    PLMFolderSyncDifferenceUnreadable = 5,
};

enum PLMFolderSyncAction : qint64 {
    PLMFolderSyncActionSkip = 0,
    PLMFolderSyncActionLeftToRight = 1,
    PLMFolderSyncActionRightToLeft = 2,
    PLMFolderSyncActionDeleteLeft = 3,
    PLMFolderSyncActionDeleteRight = 4,
};

enum PLMFolderSyncMode : qint64 {
    PLMFolderSyncModeLeftToRight = 0,
    PLMFolderSyncModeRightToLeft = 1,
    PLMFolderSyncModeTwoWay = 2,
};

QString PLMFolderSyncStatusTitle(qint64 difference);
QString PLMFolderSyncActionTitle(qint64 action);
QString PLMFolderSyncPreviewLabel(qint64 action);
// Any value but the two one-way modes is Two-way.
PLMFolderSyncMode PLMFolderSyncModeFromValue(qint64 value);

struct PLMFolderCompareOptions {
    bool includeSubfolders = true;
    bool includeHiddenItems = false;
    bool compareSize = true;
    bool compareDate = true;
    bool compareContents = false;
    QStringList includePatterns;
    QStringList excludePatterns{QStringLiteral(".DS_Store")};

    static PLMFolderCompareOptions defaultOptions() { return {}; }
    bool operator==(const PLMFolderCompareOptions &) const = default;
};

// What kind of item a side holds; contents are read for regular files only.
enum class PLMFolderSyncKind : quint8 { Missing, File, Folder, Link, Other };

// One item of one side, as the walk found it.
struct PLMFolderSyncNode {
    QByteArray relativePath; // native bytes, components joined by "/"
    PLMFolderSyncKind kind = PLMFolderSyncKind::File;
    quint32 special = 0;            // S_IFMT of an Other item (FIFO, socket, device)
    quint64 size = 0;               // 0 for folders
    std::optional<qint64> modified; // nanoseconds since the epoch
    // A folder below which the walk left something out (patterns, the hidden
    // rule, an unreadable folder): it may not be copied or deleted whole.
    bool partial = false;
    // The item's metadata, or a folder's listing (at its start or part way
    // through), could not be read; `error` says why.
    bool unreadable = false;
    int error = 0;
    // Which item this is on its file system: a name the file system folds
    // (case-insensitive volumes) finds it under another spelling.
    quint64 device = 0;
    quint64 inode = 0;

    bool isDirectory() const { return kind == PLMFolderSyncKind::Folder; }
};

// One side: nodes by relative path.
using PLMFolderSyncSnapshot = QHash<QByteArray, PLMFolderSyncNode>;

// One row of a comparison. The window changes `action` on the main thread.
struct PLMFolderSyncSide {
    PLMFolderSyncKind kind = PLMFolderSyncKind::Missing;
    quint32 special = 0;
    quint64 size = 0;
    std::optional<qint64> modified;
    bool partial = false;
    bool unreadable = false;
    int error = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool exists() const { return kind != PLMFolderSyncKind::Missing; }
    bool isDirectory() const { return kind == PLMFolderSyncKind::Folder; }
};

struct PLMFolderSyncEntry {
    QByteArray relativePath; // the key shared by both sides (native bytes)
    QString displayPath;     // for showing and the name order only
    // The right item's own path where its file system (or the left's) finds
    // it under another spelling of `relativePath` ("report.txt" for
    // "Report.txt" on a case-insensitive volume); empty when it is the same.
    QByteArray rightRelativePath;
    PLMFolderSyncSide left;
    PLMFolderSyncSide right;
    PLMFolderSyncDifference difference = PLMFolderSyncDifferenceEqual;
    PLMFolderSyncAction action = PLMFolderSyncActionSkip;
    // The two items hold the same data and differ only in the spelling of
    // their names: a copy is a rename of the target.
    bool spellingOnly = false;
    // Another item of the left side already has this item's name on the
    // right (or the other way round): it can be neither copied nor renamed.
    bool nameClash = false;
    // The entry of the folder above, set by the compare (linkParents) so that
    // planning on the GUI thread needs no path table; -1 at the top level.
    qsizetype parent = -1;
    bool linked = false;

    QString statusTitle() const { return PLMFolderSyncStatusTitle(difference); }
    QString actionTitle() const { return PLMFolderSyncActionTitle(action); }
    quint64 plannedBytes() const;
    int depth() const; // path components
    // The item's path on that side.
    const QByteArray &rightPath() const { return rightRelativePath.isEmpty() ? relativePath : rightRelativePath; }
    // Why an Unreadable row was left alone: "The left folder could not be
    // read: Permission denied." (a folder above it for a row below one).
    QString unreadableReason;
};

struct PLMFolderSyncResult {
    QUrl leftURL;
    QUrl rightURL;
    std::vector<PLMFolderSyncEntry> entries; // in the name order of their paths
    qint64 startedAtMs = 0;
    qint64 completedAtMs = 0;
    // The roots are the same folder or one lies inside the other (links
    // resolved): comparing works, syncing is refused.
    bool rootsNested = false;

    std::vector<qsizetype> changedEntries() const;
    std::vector<qsizetype> plannedEntries() const;
    qsizetype countForDifference(PLMFolderSyncDifference difference) const;
    qsizetype plannedOverwriteCount() const;
    qsizetype plannedCopyCount() const;
    qsizetype plannedDeleteCount() const;
    quint64 plannedBytes() const;
    qsizetype unreadableCount() const { return countForDifference(PLMFolderSyncDifferenceUnreadable); }
    // The item's URL on one side (native bytes kept).
    QUrl leftURLFor(const PLMFolderSyncEntry &entry) const;
    QUrl rightURLFor(const PLMFolderSyncEntry &entry) const;
};

// A root of the work. `whole`: the item is copied or deleted with everything
// below it. A folder that is not whole is created (copy) or removed only once
// empty (delete), its planned items being roots of their own.
struct PLMFolderSyncRoot {
    qsizetype index = 0;
    bool whole = true;
    bool operator==(const PLMFolderSyncRoot &) const = default;
};

// Wildcard patterns compiled once per compare: "*" any run (slashes too),
// "?" one character, backslash makes the next one literal; case-insensitive,
// matched against the whole relative path and against the name.
class PLMFolderSyncPatterns
{
public:
    explicit PLMFolderSyncPatterns(const QStringList &patterns);
    bool isEmpty() const { return m_patterns.empty(); }
    // `path` and `name` case-folded already.
    bool matchesFolded(QStringView path, QStringView name) const;
    bool matches(const QString &relativePath) const;

private:
    struct Token {
        enum Kind : quint8 { Literal, One, Any } kind;
        char16_t character;
    };
    std::vector<std::vector<Token>> m_patterns;
    static bool matchTokens(const std::vector<Token> &tokens, QStringView text);
};

// Compares two local folders item by item and plans one action per item.
// Stateless; every function may run on any thread and changes nothing on disk.
namespace PLMFolderSyncEngine {

// Returns true when the compare should stop (a newer compare took over).
// Called from the compare's own threads, the two walks at once.
using CancelCheck = std::function<bool()>;

// Codes 2300 to 2303 of the program's domain, the file system's error when a
// top level cannot be listed (or its listing fails part way), or 3072 when
// cancelled. The entries come back planned for Two-way without deletes.
//
// What a side could not read is never taken as absent: the unreadable item
// and every row below an unreadable folder are Unreadable, and no mode plans
// anything for them. Names are compared as the two file systems compare
// them: an item of one side that the other side's file system finds under
// another spelling (a case-insensitive volume) is one row with both items,
// never a copy of one beside a delete of the other.
PLMResult<PLMFolderSyncResult> compare(const QUrl &leftURL, const QUrl &rightURL,
                                       const PLMFolderCompareOptions &options = {}, const CancelCheck &cancelled = {});

PLMResult<PLMFolderSyncSnapshot> snapshot(const QUrl &rootURL, const PLMFolderCompareOptions &options,
                                          const CancelCheck &cancelled = {});

bool relativePathMatchesPatterns(const QString &relativePath, const QStringList &patterns);
bool shouldIncludeRelativePath(const QString &relativePath, bool directory, const PLMFolderCompareOptions &options);

// Contents are read only when `contentsOf` is given (both regular files).
// An unreadable side makes the pair Unreadable.
PLMFolderSyncDifference differenceForSides(const PLMFolderSyncSide &left, const PLMFolderSyncSide &right,
                                           const PLMFolderCompareOptions &options,
                                           const std::function<bool()> &contentsMatch = {});

// The 2-second rule on nanosecond dates.
bool datesMatch(std::optional<qint64> left, std::optional<qint64> right);
bool leftDateIsNewer(std::optional<qint64> left, std::optional<qint64> right);
bool rightDateIsNewer(std::optional<qint64> right, std::optional<qint64> left);

// Whether two regular files hold the same bytes (1 MiB blocks, stops at the
// first difference; any failure means different). Links are not followed.
bool fileContentsMatch(const QByteArray &leftPath, const QByteArray &rightPath);

PLMFolderSyncAction actionForEntry(const PLMFolderSyncEntry &entry, PLMFolderSyncMode mode, bool allowDeletes);
void applyMode(PLMFolderSyncMode mode, bool allowDeletes, std::vector<PLMFolderSyncEntry> &entries);

// Whether `entry` may be given `action` by hand.
bool entrySupportsAction(const PLMFolderSyncEntry &entry, PLMFolderSyncAction action);

// Sets every entry's `parent` (one path table); compare() does it.
void linkParents(std::vector<PLMFolderSyncEntry> &entries);

// The planned entries that are roots of the work, fewer path components
// first, then in name order. One pass over the entries.
std::vector<PLMFolderSyncRoot> rootPlannedEntries(const std::vector<PLMFolderSyncEntry> &entries);

// "%@  %@" lines of preview label and path, then "...and %lu more".
QString previewText(const std::vector<PLMFolderSyncEntry> &entries, const std::vector<qsizetype> &indexes,
                    qsizetype limit);

// The last component of a relative path, and the path above it ("" at the
// top level).
QByteArray lastComponent(const QByteArray &relativePath);
QByteArray parentPath(const QByteArray &relativePath);

// Whether the two folders are one and the same or one lies inside the other,
// links resolved (file system access).
bool foldersAreNested(const QUrl &left, const QUrl &right);

} // namespace PLMFolderSyncEngine
