// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMProcessProvider.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMNameOrder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrlQuery>

#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

namespace {

// Shows the running processes as items of a read-only folder and sends them signals. A listing
// reads /proc for each process, turns the values into item fields and compares the CPU time with
// the previous sample to get a percentage. A process is identified by its id together with its
// start time, which its URL carries, so that a reused id is not mistaken for the old process.
// Listing and signalling run on one serial queue, which also protects the samples.
constexpr qint64 kProcReadCap = 64 * 1024;
// CPU time advances in whole ticks, so a very short interval gives wild figures: at 100 ticks a
// second, one tick within 0.05 s already reads as 20 %.
constexpr double kMinimumSampleInterval = 0.05;

struct StatFields {
    QString comm;
    quint64 cpuTicks = 0; // utime + stime
    quint64 startTicks = 0;
};

// Returns nothing when the process has ended or the file may not be read; callers cannot tell
// these apart.
QByteArray readProc(qint64 pid, const char *file)
{
    PLMResult<QByteArray> content
        = PLMReadRegularFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)), kProcReadCap);
    return content ? content.value() : QByteArray();
}

std::optional<StatFields> readStat(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype open = stat.indexOf('(');
    // The name stands in parentheses and may itself contain spaces or ")", as in "42 (a) b) S 1",
    // so only the last ")" ends it.
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start at field 3 of proc(5).
    if (fields.size() < 20) {
        return std::nullopt;
    }
    StatFields result;
    result.comm = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    // Index 0 is field 3, so 11 and 12 are fields 14 and 15 (user and system time), and 19 is
    // field 22 (start time). All are counted in clock ticks.
    result.cpuTicks = fields[11].toULongLong() + fields[12].toULongLong();
    result.startTicks = fields[19].toULongLong();
    return result;
}

// Matching from the start of the line up to the colon keeps "write_bytes" from picking up
// "cancelled_write_bytes". A missing key gives an empty value, which the number conversions turn
// into 0.
QByteArray statusValue(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(QByteArray(key + ':'))) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

quint64 ioValue(const QByteArray &io, const QByteArray &key)
{
    return statusValue(io, key).toULongLong();
}

// Falls back to the number when the user has no entry or the lookup fails.
QString userName(uint uid)
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

quint64 bootTimeSeconds()
{
    static const quint64 bootTime = [] {
        PLMResult<QByteArray> stat = PLMReadRegularFile(QStringLiteral("/proc/stat"), 1024 * 1024);
        // In /proc/stat the key is followed by a space, so it is rewritten with a colon for
        // statusValue(). A failed read gives 0, and list() then leaves the dates unset.
        return stat ? statusValue(stat.value().replace("btime ", "btime:"), "btime").toULongLong() : 0;
    }();
    return bootTime;
}

QUrl processURL(qint64 pid, quint64 startTicks)
{
    QUrl url(QStringLiteral("plm-process://processes/%1").arg(pid));
    url.setQuery(QStringLiteral("start=%1").arg(startTicks));
    return url;
}

// Like the signal call below, returns -1 and sets errno on failure.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

struct Sample {
    quint64 cpuNanoseconds = 0;
    std::chrono::steady_clock::time_point when;
};

} // namespace

// Queued listings hold this through a shared pointer, so it outlives a provider that is destroyed
// while one is waiting.
struct PLMProcessProvider::State {
    PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.process-provider"));
    // Keyed by id and start time, so a reused id starts afresh. Touched only
    // on the queue.
    QHash<QPair<qint64, quint64>, Sample> samples;

    // Must run on the queue because it reads and replaces the samples.
    PLMItemList list()
    {
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        const auto now = std::chrono::steady_clock::now();
        struct Row {
            QByteArray key;
            PLMItemRef item;
        };
        std::vector<Row> rows;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric || pid <= 0) {
                continue;
            }
            const std::optional<StatFields> stat = readStat(pid);
            if (!stat) {
                continue; // ended meanwhile
            }
            auto item = std::make_shared<PLMItem>();
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            QString name = stat->comm;
            // The kernel keeps only 15 bytes of the name; the executable's
            // file name gives the rest.
            const QString exeName = QFileInfo(exe).fileName();
            // The longer name is used only if the short one is a cut-off prefix of it:
            // "gnome-terminal-" has 15 bytes and becomes "gnome-terminal-server". A script run by
            // an interpreter keeps its own name.
            if (!exeName.isEmpty() && (name.isEmpty() || (exeName.startsWith(name) && name.toUtf8().size() >= 15))) {
                name = exeName;
            }
            if (name.isEmpty()) {
                name = QStringLiteral("pid %1").arg(pid);
            }
            item->name = name;
            item->url = processURL(pid, stat->startTicks);
            item->kind = PLMItemKindFile;
            item->localizedKind = QStringLiteral("process");
            const QList<QByteArray> statm = readProc(pid, "statm").split(' ');
            // The second number is resident memory in pages: 2500 pages of 4096 bytes give
            // 10240000 bytes.
            item->size = statm.size() > 1 ? statm[1].toULongLong() * quint64(pageSize) : 0;
            if (ticksPerSecond > 0 && bootTimeSeconds() > 0) {
                const qint64 startMs
                    = qint64(bootTimeSeconds()) * 1000 + qint64(stat->startTicks * 1000 / quint64(ticksPerSecond));
                item->modifiedDate = item->createdDate = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC);
            }
            // Process rows reuse fields with other names: storageClass holds the process id and
            // restoreStatus the user.
            item->extras.edit().storageClass = QString::number(pid);
            const QList<QByteArray> uids = statusValue(readProc(pid, "status"), "Uid").split('\t');
            if (uids.size() > 1) {
                // The Uid line lists the real id first and the effective id second; the effective
                // one is shown.
                item->extras.edit().restoreStatus = userName(uids[1].toUInt());
            }
            if (!exe.isEmpty()) {
                item->extras.edit().processExecutablePath = exe;
            }
            const quint64 cpuNanoseconds
                = ticksPerSecond > 0 ? stat->cpuTicks * (1000000000ull / quint64(ticksPerSecond)) : 0;
            const auto key = qMakePair(pid, stat->startTicks);
            auto previous = samples.constFind(key);
            if (previous != samples.constEnd()) {
                const double interval = std::chrono::duration<double>(now - previous->when).count();
                // The first listing has no earlier sample and so no percentage. Later, 0.5 s of
                // CPU time over 2 s gives 25, and a process busy on several cores can pass 100.
                if (interval > kMinimumSampleInterval && cpuNanoseconds >= previous->cpuNanoseconds) {
                    item->extras.edit().processCPUPercent
                        = double(cpuNanoseconds - previous->cpuNanoseconds) / (interval * 1e9) * 100.0;
                }
            }
            // Comes after the last use of `previous`, since inserting overwrites that sample and
            // may invalidate the iterator.
            samples.insert(key, {cpuNanoseconds, now});
            const QByteArray io = readProc(pid, "io");
            item->extras.edit().processDiskReadBytes = ioValue(io, "read_bytes");
            item->extras.edit().processDiskWrittenBytes = ioValue(io, "write_bytes");
            // Braces evaluate from left to right, so the sort key is taken from the item before it
            // is moved away.
            rows.push_back({PLMLocalizedStandardSortKey(item->name), std::move(item)});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
        PLMItemList items;
        items.reserve(qsizetype(rows.size()));
        for (Row &row : rows) {
            items.append(std::move(row.item));
        }
        return items;
    }
};

namespace {

PLMOptionalError signalProcess(const QUrl &url, PLMProcessProvider::Signal signal)
{
    bool numeric = false;
    const qint64 pid = QFileInfo(url.path()).fileName().toLongLong(&numeric);
    if (!numeric || pid <= 0) {
        // A URL without a process id, such as the list itself, is skipped without an error.
        return std::nullopt;
    }
    if (pid == ::getpid()) {
        return PLMError(PLMProcessErrorSelf, QStringLiteral("Pelmar refuses to terminate itself from Process Viewer."));
    }
    const QString verb
        = signal == PLMProcessProvider::Signal::ForceKill ? QStringLiteral("force kill") : QStringLiteral("terminate");
    auto failure = [&](const QString &reason) {
        return PLMError(PLMProcessErrorSignalFailed,
                        QStringLiteral("Could not %1 pid %2: %3").arg(verb).arg(pid).arg(reason));
    };
    bool haveStart = false;
    const quint64 expectedStart = QUrlQuery(url).queryItemValue(QStringLiteral("start")).toULongLong(&haveStart);
    // Without a start time the id alone could name a newer process, so nothing is sent.
    if (!haveStart) {
        return failure(QStringLiteral("the process cannot be identified"));
    }
    // Open the pidfd first: from then on it names one process, and the start
    // time read next tells whether it is the one the row showed.
    PLMFileDescriptor pidfd(pidfdOpen(pid_t(pid)));
    if (!pidfd.isValid()) {
        return failure(PLMSystemErrorText(errno));
    }
    const std::optional<StatFields> stat = readStat(pid);
    if (!stat || stat->startTicks != expectedStart) {
        return failure(QStringLiteral("the process has ended and its id now belongs to another process"));
    }
    // The signal goes to the descriptor, not the number, so an id reused after the check above
    // cannot redirect it.
    if (pidfdSendSignal(pidfd.get(), signal == PLMProcessProvider::Signal::ForceKill ? SIGKILL : SIGTERM) != 0) {
        return failure(PLMSystemErrorText(errno));
    }
    return std::nullopt;
}

} // namespace

PLMProcessProvider::PLMProcessProvider() : m_state(std::make_shared<State>())
{
}

QUrl PLMProcessProvider::processesURL()
{
    return QUrl(QStringLiteral("plm-process://processes"));
}

// Gives an empty URL when the process cannot be read.
QUrl PLMProcessProvider::URLForProcess(qint64 pid)
{
    const std::optional<StatFields> stat = readStat(pid);
    return stat ? processURL(pid, stat->startTicks) : QUrl();
}

bool PLMProcessProvider::canHandleURL(const QUrl &url) const
{
    return url.scheme() == QLatin1String(PLMProcessProviderScheme);
}

// The folder is flat, so the URL and the hidden-items setting have no effect. /proc is read on the
// queue and the result is handed on from there.
void PLMProcessProvider::listURL(const QUrl &, PLMHiddenItems, PLMListCompletion completion)
{
    m_state->queue->async([state = m_state, completion = std::move(completion)] {
        PLMItemList items = state->list();
        PLMDispatch::async([items = std::move(items), completion] { completion(items, std::nullopt); });
    });
}

void PLMProcessProvider::createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion)
{
    // The refusal is delivered directly, before this method returns.
    completion(PLMError(PLMProcessErrorReadOnly, QStringLiteral("Process Viewer is read-only.")));
}

void PLMProcessProvider::renameURL(const QUrl &, const QString &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMProcessErrorNoRename, QStringLiteral("Processes cannot be renamed.")));
}

void PLMProcessProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    // Deleting a row asks the process to end with SIGTERM; it does not force it.
    terminateURLs(urls, Signal::Terminate, std::move(completion));
}

void PLMProcessProvider::terminateURLs(const QList<QUrl> &urls, Signal signal, PLMErrorCompletion completion)
{
    m_state->queue->async([urls, signal, completion = std::move(completion)] {
        PLMOptionalError last;
        // A failure does not stop the loop, so the remaining processes are still signalled; only
        // the last error is reported.
        for (const QUrl &url : urls) {
            if (PLMOptionalError error = signalProcess(url, signal)) {
                last = error;
            }
        }
        PLMDispatch::async([last, completion] { completion(last); });
    });
}
