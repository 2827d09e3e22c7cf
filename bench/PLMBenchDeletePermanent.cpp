// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench delete-permanent DIR: removes DIR and everything below it as
// Delete Permanently does (the descriptor walk with unlinkat). Prints the
// number of entries it found first, then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "jobs/deletion/PLMPermanentRemoval.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Every entry below `folder`, by its bytes; links are not followed.
qint64 countEntries(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return 0;
    }
    qint64 count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        ++count;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            count += countEntries(path);
        }
    }
    ::closedir(dir);
    return count;
}

} // namespace

int PLMBenchDeletePermanent(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench delete-permanent DIR"));
    }
    const QByteArray folder = PLMBenchPathBytes(arguments.first());
    const qint64 entries = countEntries(folder);
    const auto start = std::chrono::steady_clock::now();
    const PLMOptionalError error = PLMRemoveItemAtPath(folder);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (error) {
        std::fprintf(stderr, "pelmar-bench delete-permanent: %s\n", qPrintable(error->localizedDescription()));
        return 1;
    }
    PLMBenchPrint(QStringLiteral("entries: %1").arg(entries));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
