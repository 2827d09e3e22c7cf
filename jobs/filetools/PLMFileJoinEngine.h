// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

inline constexpr char PLMFileJoinErrorDomain[] = "PLMFileJoinError";

// Split-file naming families, and the split formats that write them.
enum PLMSplitFormat : qint64 {
    PLMSplitFormatNumeric = 0,    // name.001, name.002, ...
    PLMSplitFormatNamed = 1,      // name.part001 (also read: name.chunk01)
    PLMSplitFormatAlphabetic = 2, // name.aa, name.ab, ... (also read: xaa)
};

// Codes of PLMFileJoinErrorDomain (messages in the .cpp).
enum PLMFileJoinErrorCode : qint64 {
    PLMFileJoinEmptySelectionError = 1,
    PLMFileJoinNoPartSelectedError = 2,
    PLMFileJoinFolderUnreadableError = 3,
    PLMFileJoinNoFamilyError = 4,
    PLMFileJoinMixedSelectionError = 5,
    PLMFileJoinPartNotRegularError = 6,
    PLMFileJoinIncompleteError = 10,
    PLMFileJoinOutputNotLocalError = 11,
    PLMFileJoinOutputExistsError = 12,
    PLMFileJoinNoSpaceError = 13,
    PLMFileJoinPartChangedBeforeError = 14,
    PLMFileJoinPartChangedDuringError = 15,
    PLMFileJoinFailedError = 16,
    PLMFileSplitBadArgumentsError = 30,
    PLMFileSplitBadBaseNameError = 31,
    PLMFileSplitSourceNotRegularError = 32,
    PLMFileSplitTooFewPartsError = 33,
    PLMFileSplitFormatTooSmallError = 34,
    PLMFileSplitPartExistsError = 35,
    PLMFileSplitNoSpaceError = 36,
    PLMFileSplitOpenError = 37,
    PLMFileSplitSourceEndedError = 38,
    PLMFileSplitSourceChangedError = 39,
    PLMFileSplitFailedError = 40,
    PLMFileJoinCancelledError = 3072, // joining or splitting
};

// A split family found beside a selected part: a snapshot, since a join
// refuses a part whose size or date no longer match it.
struct PLMFileJoinPlan {
    QList<QUrl> partURLs;                   // in joining order
    QList<quint64> partSizes;               // at planning time, 0 when unreadable
    QList<QDateTime> partModificationDates; // at planning time, invalid when unreadable
    QStringList missingPartNames;           // gaps between the first and last found
    QString suggestedOutputName;
    QString patternDescription;
    QString validationMessage;
    quint64 totalBytes = 0;
    qint64 pattern = PLMSplitFormatNumeric;
    bool valid = false; // at least two parts and none missing

    bool isValid() const { return valid; }
};

// Cutting a local file into parts and putting parts back together. Keeps no
// state; every function runs on the calling thread, and those that read or
// write files block on the disk, so never on the GUI thread.
//
// Design:
// - Outputs are written under hidden temporaries in the target folder
//   (".<name>.plm-join-<UUID>.partial", ".<part>.plm-split-<UUID>.partial"),
//   created O_EXCL with mode 0600, flushed to stable storage before they
//   are published (a join's output with fsync, a split's parts together
//   with one syncfs of their file system) with a rename that never replaces; every failure removes them, and a
//   split publishes all of its parts or none. Only a killed process can
//   leave a temporary behind.
// - Data moves in chunks of 4 MiB with copy_file_range (read and write where
//   the file systems refuse it); cancellation is asked before each part and
//   each chunk, progress reported after each chunk.
// - Inputs are re-checked by size and modification date (statx) after they
//   were read: a part that changed since the plan, or during the join, and a
//   source that changed during the split, fail the call.
// - FIFOs, sockets and devices are refused before they are opened.
// - Cancellation is code 3072 of this engine's domain.
// - Names given and returned as text (a split's base name, part names, the
//   suggested output name) are in the form of tools/PLMFileToolNames.h, so a
//   name that is not UTF-8 keeps its bytes.
class PLMFileJoinEngine
{
public:
    // Called with the part being read or written and the fraction done.
    using Progress = std::function<void(const QUrl &part, double fraction)>;
    using Cancellation = std::function<bool()>;

    // Whether `fileName` looks like one part of a split file, without regard
    // to case: an extension of 2 to 6 digits ("movie.001"), "part" or "chunk"
    // and 1 to 6 digits ("a.part3"), a name ending in ".", "_" or "-" and two
    // letters ("backup_aa"), or "x" and two letters ("xab", split's own
    // names). False for an empty name. Pure.
    static bool isRecognizedPartFilename(const QString &fileName);

    // The format the folder's existing first parts suggest; 0 for an empty
    // or unreadable folder.
    static PLMSplitFormat recommendedSplitFormatForDirectoryURL(const QUrl &folder);

    static QString titleForSplitFormat(qint64 format);

    // The part names of a split into `partCount` parts, in order; empty for
    // an empty name, no parts, an unknown format, or more parts than the
    // format's maximum. Numbers are as wide as the count's digits, at
    // least 3. Pure.
    static QStringList partNamesForSourceName(const QString &sourceName, quint64 partCount, qint64 format);
    // The name at `index` (from 0) of that list, built alone so that a
    // preview never makes the whole list; empty where the list would be
    // empty or `index` is past its end. Pure.
    static QString partNameForSourceName(const QString &sourceName, quint64 index, quint64 partCount, qint64 format);
    // The most parts a split writes in `format`: 676 for the alphabetic
    // one, 100,000 otherwise; 0 for an unknown format.
    static quint64 maximumPartCountForSplitFormat(qint64 format);

    // The numeric (or, with `named`, the named) family around `part` among
    // the folder's entry names; nothing when `part` is not such a name or no
    // family of two or more members starting at 0 or 1 exists. Sizes, dates
    // and validity are left to planForSelectedURLs(). Pure.
    static std::optional<PLMFileJoinPlan> numericPlanForURL(const QUrl &part, const QStringList &fileNames, bool named);
    // The alphabetic family (aa, ab, …) around `part`. Pure.
    static std::optional<PLMFileJoinPlan> alphabeticPlanForURL(const QUrl &part, const QStringList &fileNames);

    // The plan of the family the selection belongs to, valid or not, with
    // every part's size and date; or codes 1 to 6.
    static PLMResult<PLMFileJoinPlan> planForSelectedURLs(const QList<QUrl> &urls);

    // Joins the plan's parts into `output`: codes 10 to 16, 3072, or the file
    // system's error. Nothing stands at `output` unless it succeeds.
    static PLMResult<void> joinPlan(const PLMFileJoinPlan &plan, const QUrl &output, const Progress &progress = {},
                                    const Cancellation &isCancelled = {});

    // Splits `source` into parts of `partSize` bytes named after `baseName`
    // in `folder`, each with the source's modification date: the part URLs
    // in order, or codes 30 to 40, 3072, or the file system's error.
    static PLMResult<QList<QUrl>> splitFileAtURL(const QUrl &source, const QUrl &folder, const QString &baseName,
                                                 quint64 partSize, qint64 format, const Progress &progress = {},
                                                 const Cancellation &isCancelled = {});
};
