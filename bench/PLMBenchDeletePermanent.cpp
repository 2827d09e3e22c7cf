// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench delete-permanent DIR: removes DIR and everything below it as
// Delete Permanently does (the descriptor walk with unlinkat). Prints the
// number of entries it found first, then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "jobs/deletion/PLMPermanentRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cstdio>

int PLMBenchDeletePermanent(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench delete-permanent DIR"));
    }
    const QString folder = QDir(arguments.first()).absolutePath();
    qint64 entries = 0;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next()) {
        ++entries;
    }
    const auto start = std::chrono::steady_clock::now();
    const PLMOptionalError error = PLMRemoveItemAtPath(QFile::encodeName(folder));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (error) {
        std::fprintf(stderr, "pelmar-bench delete-permanent: %s\n", qPrintable(error->localizedDescription()));
        return 1;
    }
    PLMBenchPrint(QStringLiteral("entries: %1").arg(entries));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
