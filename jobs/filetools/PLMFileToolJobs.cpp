// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/PLMFileToolJobs.h"

#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"

#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

namespace {

// Progress a person can follow; more only costs the main thread.
constexpr std::chrono::milliseconds kReportInterval(1000 / 30);

// Asked by the worker before each report.
class ReportGate
{
public:
    // The deadline starts at the clock's epoch, so the first call passes and a job shows progress
    // at once. Calls before the deadline return false and change nothing, so a skipped report is
    // dropped rather than kept for later. There is no lock: each gate lives inside one worker
    // block.
    bool due()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_next) {
            return false;
        }
        // Counted from now, not from the old deadline, so a long pause does not lead to a burst of
        // reports afterwards. The interval is an integer division: 1000 / 30 gives 33 ms.
        m_next = now + kReportInterval;
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_next{};
};

// A worker's way back: `block` runs on the main thread, in the order the
// worker sent it, while the job lives.
template<typename F>
auto onMainThread(const PLMLifetime &lifetime, F block)
{
    // The arguments are taken by value and copied again into the queued closure, because the
    // worker's locals may be gone by the time the main thread runs the block.
    return [guarded = lifetime.guard(std::move(block))](auto... arguments) {
        PLMDispatch::async([guarded, arguments...]() mutable { guarded(arguments...); });
    };
}

// Returns at once; `work` runs later on another thread. It must therefore own what it uses, which
// is why the jobs hand it copies of their members and never `this`.
void runOnWorker(PLMBlock work)
{
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async(std::move(work));
}

// Size and modification time, as one statx reads them; a field the file
// system did not give stays empty.
struct FileStamp {
    std::optional<quint64> size;
    std::optional<std::pair<qint64, quint32>> modified;
};

FileStamp stampOf(const QUrl &url)
{
    // A URL that is not local, or a failed statx, leaves both fields empty, and differ() never
    // counts an empty field as a change.
    FileStamp stamp;
    if (!url.isLocalFile()) {
        return stamp;
    }
    struct statx info {
    };
    // Symbolic links are followed here, so the stamp is that of the link's target.
    if (::statx(AT_FDCWD, PLMCleanLocalPathBytes(url).constData(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME,
                &info)
        != 0) {
        return stamp;
    }
    // The mask says which fields were really filled in; without this check a missing size would
    // pass for a real one.
    if (info.stx_mask & STATX_SIZE) {
        stamp.size = info.stx_size;
    }
    if (info.stx_mask & STATX_MTIME) {
        // The nanoseconds stay in the pair so that two writes within the same second can still be
        // told apart.
        stamp.modified = std::make_pair(qint64(info.stx_mtime.tv_sec), info.stx_mtime.tv_nsec);
    }
    return stamp;
}

bool differ(const FileStamp &before, const FileStamp &after)
{
    // A field counts only when both stamps have it. With equal sizes and times (100 s, 5 ns) and
    // (100 s, 9 ns) the answer is true; with one stamp empty it is false.
    return (before.size && after.size && *before.size != *after.size)
        || (before.modified && after.modified && *before.modified != *after.modified);
}

} // namespace

// MARK: Hashes

PLMFileHashJob::PLMFileHashJob(QList<QUrl> urls, qint64 algorithm, QObject *parent)
    : PLMJob(QStringLiteral("Hash"), runningTitle(algorithm, urls.size()), parent)
    , m_urls(std::move(urls))
    , m_algorithm(algorithm)
{
}

// Static because the constructor calls it for the base class, before any member exists. The base
// is initialised first, so the count is read before the list is moved into m_urls.
QString PLMFileHashJob::runningTitle(qint64 algorithm, qsizetype count)
{
    return QStringLiteral("Calculating %1 for %2 file%3...")
        .arg(PLMFileHashEngine::titleForAlgorithm(algorithm))
        .arg(count)
        .arg(PLMFileToolPluralSuffix(count));
}

// Errors take precedence over any comparison: one failed file among three hides whether the other
// two agree. Without errors, the digests a, a, b give "Files differ - 2 distinct hashes". An empty
// list ends as "Hash calculated".
QString PLMFileHashJob::summaryOf(const QList<PLMFileHashResult> &results)
{
    qint64 errors = 0;
    QSet<QString> distinct;
    for (const PLMFileHashResult &result : results) {
        // The error has to be tested as well as the text: run() stores a failure text in
        // hashValue, which would otherwise be counted as a digest.
        if (result.error || result.hashValue.isEmpty()) {
            ++errors;
        } else {
            distinct.insert(result.hashValue);
        }
    }
    const qsizetype count = results.size();
    if (errors > 0) {
        return QStringLiteral("Finished with %1 error%2").arg(errors).arg(PLMFileToolPluralSuffix(errors));
    }
    // A single file also has just one distinct digest, so the count keeps it from being called
    // identical to others.
    if (count >= 2 && distinct.size() == 1) {
        return QStringLiteral("All selected files are identical for this hash");
    }
    if (count >= 2) {
        return QStringLiteral("Files differ - %1 distinct hashes").arg(distinct.size());
    }
    return QStringLiteral("Hash calculated");
}

QString PLMFileHashJob::cancelledTitle()
{
    return QStringLiteral("Calculation cancelled");
}

// The callbacks are built on the main thread and are the worker's only route to the job. The
// worker block itself holds copies of the URLs, algorithm and title, so it can go on running after
// the job is gone.
void PLMFileHashJob::run()
{
    auto hashed = onMainThread(m_lifetime, [this](qsizetype index, const PLMFileHashResult &result) {
        // Blocks wait in the main thread's queue, so one can come up when the job has already
        // finished; its signal is then withheld.
        if (!isFinished()) {
            Q_EMIT fileHashed(index, result);
        }
    });
    auto progressed = onMainThread(m_lifetime, [this](const PLMJobProgress &progress) {
        if (!isFinished()) {
            Q_EMIT PLMJob::progressed(progress);
        }
    });
    // Ends without a job error even when files failed or the user cancelled; failures travel in
    // each file's result and in the title.
    auto ended = onMainThread(m_lifetime, [this](const QString &title) { complete(std::nullopt, title); });
    runOnWorker([urls = m_urls, algorithm = m_algorithm, isCancelled = cancelCheck(), hashed, progressed, ended,
                 title = description()] {
        // At least 1, so the divisor in the progress fraction can never be zero.
        const double count = double(std::max<qsizetype>(urls.size(), 1));
        ReportGate gate;
        QList<PLMFileHashResult> results;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (isCancelled()) {
                break;
            }
            const auto progress = [&](double fraction) {
                if (gate.due()) {
                    // Every file has an equal share whatever its size: the second of four files (i
                    // = 1), half read, gives (1 + 0.5) / 4 = 0.375. `items` counts the files
                    // before this one, not the one being read.
                    progressed(PLMJobProgress{.fraction = (double(i) + fraction) / count,
                                              .items = quint64(i),
                                              .totalItems = quint64(urls.size()),
                                              .currentName = PLMFileToolDisplayName(urls.at(i)),
                                              .title = title});
                }
            };
            const PLMResult<QString> digest
                = PLMFileHashEngine::hashFileAtURL(urls.at(i), algorithm, progress, isCancelled);
            // A failed file still gets a row: the failure text stands where the digest would be,
            // and the error is added below.
            PLMFileHashResult result{urls.at(i), digest ? digest.value() : QLatin1String(kPLMFileHashFailed),
                                     std::nullopt};
            if (!digest) {
                result.error = digest.error();
            }
            // Not passed through the gate, unlike progress, because a dropped result would leave
            // its file without an outcome. A file interrupted by a cancel is sent too; the loop
            // then stops at its next check.
            hashed(i, result);
            results.append(result);
        }
        // Sent last, so the main thread has handled every file's result before the job completes.
        // A cancel that comes after the last file still gives the cancelled title.
        ended(isCancelled() ? cancelledTitle() : summaryOf(results));
    });
}

// MARK: Verification

QColor PLMFileToolRedColor()
{
    return QColor(255, 59, 48);
}

QColor PLMFileToolOrangeColor()
{
    return QColor(255, 149, 0);
}

QColor PLMFileToolGreenColor()
{
    return QColor(52, 199, 89);
}

qsizetype PLMExpectedHashLength(qint64 algorithm)
{
    // One hexadecimal digit holds four bits, so 512 bits take 128 digits, SHA-1's 160 bits take 40
    // and MD5's 128 bits take 32.
    switch (algorithm) {
    case PLMFileHashSHA512:
        return 128;
    case PLMFileHashSHA1:
        return 40;
    case PLMFileHashMD5:
        return 32;
    default:
        return 64;
    }
}

std::optional<QString> PLMNormalizedExpectedHash(const QString &text, qsizetype length)
{
    // The look-arounds reject a longer run as a whole: with length 32, a 40-digit SHA-1 yields
    // nothing instead of its first 32 digits. The search goes on behind it, so a separate run of
    // 32 later in the text is still found.
    const QRegularExpression expression(QStringLiteral("(?<![0-9a-fA-F])[0-9a-fA-F]{%1}(?![0-9a-fA-F])").arg(length));
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0).toLower();
}

PLMHashVerificationOutcome PLMHashVerificationOutcomeFor(const PLMHashVerificationReport &report, bool cancelled,
                                                         const QString &expected, qint64 algorithm)
{
    const QString warning = QStringLiteral("dialog-warning");
    // Tested first because a hash that was stopped early may come back as an error, which would
    // otherwise read as a failure to verify.
    if (cancelled) {
        return {QStringLiteral("Verification cancelled"), QStringLiteral("No file was changed."),
                QStringLiteral("process-stop"), QColor()};
    }
    // Comes before the digest is looked at: a digest read while the file was changing says nothing
    // certain about its present content, even if it matches.
    if (report.changed) {
        return {QStringLiteral("File changed while verifying"),
                QStringLiteral("Run verification again after the file stops changing."), warning,
                PLMFileToolOrangeColor()};
    }
    if (!report.error && report.digest) {
        // Case is ignored, so an expected digest in upper case compares equal without being
        // normalised first.
        if (report.digest->compare(expected, Qt::CaseInsensitive) == 0) {
            return {QStringLiteral("Hash matches"),
                    QStringLiteral("The file matches the trusted %1 checksum.")
                        .arg(PLMFileHashEngine::titleForAlgorithm(algorithm)),
                    QStringLiteral("security-high"), PLMFileToolGreenColor()};
        }
        return {QStringLiteral("Hash does not match"),
                QStringLiteral("Do not trust this file until you confirm the checksum and source."),
                QStringLiteral("security-low"), PLMFileToolRedColor()};
    }
    // Also reached when the report holds neither a digest nor an error; the general text then
    // stands in for the missing description.
    return {QStringLiteral("Could not verify file"),
            report.error ? report.error->localizedDescription() : QStringLiteral("The file could not be read."),
            warning, PLMFileToolOrangeColor()};
}

PLMHashVerificationJob::PLMHashVerificationJob(const QUrl &url, qint64 algorithm, const QString &expected,
                                               QObject *parent)
    : PLMJob(QStringLiteral("Verify"), QStringLiteral("Verifying %1").arg(PLMFileToolDisplayName(url)), parent)
    , m_url(url)
    , m_algorithm(algorithm)
    , m_expected(expected)
{
}

void PLMHashVerificationJob::run()
{
    auto progressed = onMainThread(m_lifetime, [this](const PLMJobProgress &progress) {
        if (!isFinished()) {
            Q_EMIT PLMJob::progressed(progress);
        }
    });
    auto ended = onMainThread(m_lifetime, [this](const PLMHashVerificationReport &report, const QString &title) {
        // Stored before complete(), so that whoever reacts to the job's end already finds the
        // report. A mismatch or an unreadable file is a finding in that report, not an error of
        // the job.
        m_report = report;
        complete(std::nullopt, title);
    });
    runOnWorker([url = m_url, algorithm = m_algorithm, expected = m_expected, isCancelled = cancelCheck(), progressed,
                 ended, title = description()] {
        // Must be taken before the first byte is read; a change between the read and a later first
        // stamp would go unnoticed.
        const FileStamp before = stampOf(url);
        ReportGate gate;
        const auto progress = [&](double fraction) {
            if (gate.due()) {
                progressed(PLMJobProgress{.fraction = fraction, .title = title});
            }
        };
        const PLMResult<QString> digest = PLMFileHashEngine::hashFileAtURL(url, algorithm, progress, isCancelled);
        PLMHashVerificationReport report;
        if (digest) {
            report.digest = digest.value();
        } else {
            report.error = digest.error();
        }
        // The second stamp is taken once hashing has returned, even if it failed, and so covers
        // the whole read.
        report.changed = differ(before, stampOf(url));
        // Only the outcome's title is sent. The report does not record a cancel, so rebuilding the
        // full outcome from it needs that flag passed separately.
        ended(report, PLMHashVerificationOutcomeFor(report, isCancelled(), expected, algorithm).title);
    });
}

// MARK: Split and join

PLMFileSplitJob::PLMFileSplitJob(Request request, QObject *parent)
    : PLMJob(QStringLiteral("Split"), QStringLiteral("Splitting %1").arg(PLMFileToolDisplayName(request.source)),
             parent)
    , m_request(std::move(request))
{
}

void PLMFileSplitJob::run()
{
    auto progressed = onMainThread(m_lifetime, [this](const PLMJobProgress &progress) {
        if (!isFinished()) {
            Q_EMIT PLMJob::progressed(progress);
        }
    });
    auto ended = onMainThread(m_lifetime, [this](const QList<QUrl> &parts, const PLMOptionalError &error) {
        // Both results are set before complete(), so they can be read as soon as the job ends.
        m_parts = parts;
        m_error = error;
        if (!error) {
            // Only a success names the folder as changed, and it does so before complete(). The
            // trailing slash is removed so that "/a/b/" and "/a/b" count as one folder.
            addChangedFolders({m_request.folder.adjusted(QUrl::StripTrailingSlash)});
        }
        complete(error, error ? QString() : QStringLiteral("Created %1 split parts").arg(parts.size()));
    });
    runOnWorker([request = m_request, isCancelled = cancelCheck(), progressed, ended, title = description()] {
        ReportGate gate;
        const auto progress = [&](const QUrl &part, double fraction) {
            // The fraction is passed on as the engine gives it. The closure refers to the worker's
            // locals, so it is valid only while the engine call below runs.
            if (gate.due()) {
                progressed(
                    PLMJobProgress{.fraction = fraction, .currentName = PLMFileToolDisplayName(part), .title = title});
            }
        };
        const PLMResult<QList<QUrl>> result = PLMFileJoinEngine::splitFileAtURL(
            request.source, request.folder, request.baseName, request.partSize, request.format, progress, isCancelled);
        // Exactly one side carries content: the parts with no error, or an error with an empty
        // list. parts() is therefore empty after a failure.
        ended(result ? *result : QList<QUrl>(), result ? PLMOptionalError() : PLMOptionalError(result.error()));
    });
}

PLMFileJoinJob::PLMFileJoinJob(PLMFileJoinPlan plan, const QUrl &output, QObject *parent)
    : PLMJob(QStringLiteral("Join"), QStringLiteral("Joining %1").arg(PLMFileToolDisplayName(output)), parent)
    , m_plan(std::move(plan))
    , m_output(output)
{
}

void PLMFileJoinJob::run()
{
    auto progressed = onMainThread(m_lifetime, [this](const PLMJobProgress &progress) {
        if (!isFinished()) {
            Q_EMIT PLMJob::progressed(progress);
        }
    });
    // As with a split, the error is stored and the changed folder added before complete(); here
    // the folder is derived from the output's URL.
    auto ended = onMainThread(m_lifetime, [this](const PLMOptionalError &error) {
        m_error = error;
        if (!error) {
            addChangedFolders({PLMParentURL(m_output)});
        }
        complete(error, error ? QString() : QStringLiteral("Joined split files"));
    });
    runOnWorker([plan = m_plan, output = m_output, isCancelled = cancelCheck(), progressed, ended,
                 title = description()] {
        ReportGate gate;
        const auto progress = [&](const QUrl &part, double fraction) {
            if (gate.due()) {
                progressed(
                    PLMJobProgress{.fraction = fraction, .currentName = PLMFileToolDisplayName(part), .title = title});
            }
        };
        const PLMResult<void> result = PLMFileJoinEngine::joinPlan(plan, output, progress, isCancelled);
        // The engine's result has no value, only success or an error, so the absence of an error
        // is what tells the main thread that the join worked.
        ended(result ? PLMOptionalError() : PLMOptionalError(result.error()));
    });
}
