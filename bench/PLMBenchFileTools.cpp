// SPDX-License-Identifier: GPL-3.0-or-later
// hash, split, join, rename-plan, rename-apply: the file tool engines.
//
// `pelmar-bench hash FILE [--algorithm N]` digests FILE (0 SHA-256, 1 SHA-512,
// 2 SHA-1, 3 MD5). `split FILE DIR SIZE [--format N]` cuts FILE into parts of
// SIZE bytes in DIR; `join PART OUTPUT` joins the family of PART into OUTPUT
// (its planning is printed, not measured). `rename-plan DIR PATTERN` plans a
// batch rename of every entry of DIR with PATTERN; `rename-apply DIR PATTERN`
// plans it (not measured) and applies it. Every job prints "seconds" of the
// engine call alone.
#include "bench/PLMBench.h"

#include "jobs/rename/PLMBatchRenameEngine.h"
#include "platform/PLMLocalPath.h"
#include "tools/PLMFileHashEngine.h"
#include "tools/PLMFileJoinEngine.h"

#include <QFile>

#include <dirent.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

int failed(const PLMErrorValue &error)
{
    PLMBenchPrint(QStringLiteral("error: %1").arg(error.localizedDescription()));
    return 1;
}

QList<QUrl> entriesOf(const QString &folder)
{
    const QByteArray path = PLMBenchPathBytes(folder);
    QList<QUrl> urls;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), &::closedir);
    if (!dir) {
        return urls;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            urls.append(PLMFileURLFromBytes(path + '/' + name));
        }
    }
    return urls;
}

} // namespace

int PLMBenchHash(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: hash FILE [--algorithm N]"));
    }
    const qint64 algorithm = PLMBenchOptionValue(arguments, QStringLiteral("--algorithm")).value_or("0").toLongLong();
    const Clock::time_point start = Clock::now();
    const PLMResult<QString> digest = PLMFileHashEngine::hashFileAtURL(PLMBenchFileURL(arguments.first()), algorithm);
    const Clock::duration elapsed = Clock::now() - start;
    if (!digest) {
        return failed(digest.error());
    }
    PLMBenchPrint(QStringLiteral("%1: %2").arg(PLMFileHashEngine::titleForAlgorithm(algorithm), digest.value()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchSplit(const QStringList &arguments)
{
    if (arguments.size() < 3) {
        return PLMBenchUsageError(QStringLiteral("usage: split FILE DIR SIZE [--format N]"));
    }
    const qint64 format = PLMBenchOptionValue(arguments, QStringLiteral("--format")).value_or("0").toLongLong();
    const QUrl source = PLMBenchFileURL(arguments.at(0));
    const Clock::time_point start = Clock::now();
    const PLMResult<QList<QUrl>> parts = PLMFileJoinEngine::splitFileAtURL(
        source, PLMBenchFileURL(arguments.at(1)), QString::fromUtf8(PLMLocalFileNameBytes(source)),
        arguments.at(2).toULongLong(), format);
    const Clock::duration elapsed = Clock::now() - start;
    if (!parts) {
        return failed(parts.error());
    }
    PLMBenchPrint(QStringLiteral("parts: %1").arg(parts->size()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchJoin(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: join PART OUTPUT"));
    }
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({PLMBenchFileURL(arguments.at(0))});
    if (!plan) {
        return failed(plan.error());
    }
    PLMBenchPrint(plan->validationMessage);
    const Clock::time_point start = Clock::now();
    const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, PLMBenchFileURL(arguments.at(1)));
    const Clock::duration elapsed = Clock::now() - start;
    if (!joined) {
        return failed(joined.error());
    }
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(plan->totalBytes));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

namespace {

int renamePlanOrApply(const QStringList &arguments, bool apply)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: %1 DIR PATTERN").arg(apply ? "rename-apply" : "rename-plan"));
    }
    const QList<QUrl> urls = entriesOf(arguments.at(0));
    PLMBatchRenameOptions options;
    options.pattern = arguments.at(1);
    Clock::time_point start = Clock::now();
    const QList<PLMBatchRenameItem> plan = PLMBatchRenameEngine::planForURLs(urls, options);
    Clock::duration elapsed = Clock::now() - start;
    qsizetype ready = 0;
    for (const PLMBatchRenameItem &item : plan) {
        ready += item.status == QLatin1String(kPLMBatchRenameReady) ? 1 : 0;
    }
    PLMBenchPrint(QStringLiteral("items: %1, ready: %2").arg(plan.size()).arg(ready));
    if (apply) {
        start = Clock::now();
        const PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(plan);
        elapsed = Clock::now() - start;
        if (!applied) {
            return failed(applied.error());
        }
    }
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

} // namespace

int PLMBenchRenamePlan(const QStringList &arguments)
{
    return renamePlanOrApply(arguments, false);
}

int PLMBenchRenameApply(const QStringList &arguments)
{
    return renamePlanOrApply(arguments, true);
}
