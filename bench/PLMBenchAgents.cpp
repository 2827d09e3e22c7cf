// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench agent-list HOME: lists the agent root of the home and then its
// largest project, as a pane lists them.
// pelmar-bench agent-transcript HOME ID: reads the transcript of one thread.
// Both take --write-home DIR to write a home to measure first (the list with
// --threads N, the transcript with --bytes N and --mix mixed|tool-output; its
// thread is "bench-rollout").
#include "agents/PLMCodexProvider.h"
#include "bench/PLMBench.h"
#include "tests/support/PLMAgentHomeFixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

// Sets the home for the whole process, so it has to come before the first call to the provider.
// The path is made absolute, and encodeName() turns it into the bytes the file system uses.
void useHome(const QString &home)
{
    qputenv("CODEX_HOME", QFile::encodeName(QDir(home).absolutePath()));
}

// The highest resident size of the process so far, which Linux gives in KiB. It never falls, so it
// includes set-up and whatever was freed before the call.
long peakResidentKiB()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Times three steps as one: listing the root, picking the largest project and listing that
// project's chats. With --write-home it only writes a home and prints no "seconds" line.
int PLMBenchAgentList(const QStringList &arguments)
{
    // Comes before the check for exactly one argument, which the options of this form would fail.
    if (const std::optional<QString> home = PLMBenchOptionValue(arguments, QStringLiteral("--write-home"))) {
        const int threads = PLMBenchOptionValue(arguments, QStringLiteral("--threads")).value_or("50000").toInt();
        PLMAgentHomeFixture fixture(*home);
        const QString largest = fixture.addBenchmarkThreads(threads, 400);
        PLMBenchPrint(QStringLiteral("wrote %1 threads; largest project %2").arg(threads).arg(largest));
        return 0;
    }
    if (arguments.size() != 1) {
        return PLMBenchUsageError(
            QStringLiteral("usage: pelmar-bench agent-list HOME | --write-home DIR [--threads N]"));
    }
    useHome(arguments.first());
    // Started once the home is set, so the figure holds the provider's work and the short search
    // between its two calls.
    const auto start = std::chrono::steady_clock::now();
    PLMResult<PLMItemList> projects = PLMCodexProvider::itemsForURL(PLMCodexProvider::codexRootURL());
    if (!projects) {
        return PLMBenchUsageError(projects.error().localizedDescription());
    }
    PLMItemRef largest;
    for (const PLMItemRef &project : projects.value()) {
        // The first project is taken because largest is still null. After that only a greater size
        // replaces it, so of the sizes 3, 7, 7 the second project wins.
        if (!largest || project->size > largest->size) {
            largest = project;
        }
    }
    // Still null only when the list was empty; without this return the next call would dereference
    // a null item.
    if (!largest) {
        return PLMBenchUsageError(QStringLiteral("the home has no projects"));
    }
    PLMResult<PLMItemList> chats = PLMCodexProvider::itemsForURL(largest->url);
    // Taken before the result is examined, so error handling and printing stay out of the figure.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!chats) {
        return PLMBenchUsageError(chats.error().localizedDescription());
    }
    PLMBenchPrint(QStringLiteral("projects: %1").arg(projects->size()));
    // The number of chats printed is one less than the rows returned: 401 rows print as 400. A
    // project without a storage class prints an empty name.
    PLMBenchPrint(QStringLiteral("largest project: %1, %2 chats listed")
                      .arg(largest->storageClass().value_or(QString()))
                      .arg(chats->size() - 1));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

// Reads one thread by its ID and reports the number of messages, the peak memory and the time. The
// --write-home form makes a home with one such thread and returns without measuring.
int PLMBenchAgentTranscript(const QStringList &arguments)
{
    if (const std::optional<QString> home = PLMBenchOptionValue(arguments, QStringLiteral("--write-home"))) {
        // 100,000,000 bytes unless --bytes is given. The size is kept in 64 bits, so rollouts
        // beyond 2 GiB can be asked for.
        const qint64 bytes
            = PLMBenchOptionValue(arguments, QStringLiteral("--bytes")).value_or("100000000").toLongLong();
        // An absent option compares unequal, so no --mix, "mixed" and any unknown word all give
        // the mixed rollout.
        const bool toolOutput = PLMBenchOptionValue(arguments, QStringLiteral("--mix")) == QLatin1String("tool-output");
        PLMAgentHomeFixture fixture(*home);
        const QString rollout = fixture.writeBenchmarkRollout(
            QStringLiteral("bench-rollout.jsonl"), bytes,
            toolOutput ? PLMAgentHomeFixture::RolloutMix::ToolOutputOnly : PLMAgentHomeFixture::RolloutMix::Mixed);
        // The rollout is written first because the thread's record needs its path. The id here is
        // what a later call passes as ID.
        fixture.addThread({.id = QStringLiteral("bench-rollout"),
                           .title = QStringLiteral("Benchmark"),
                           .cwd = QStringLiteral("/home/bench/work"),
                           .rolloutPath = rollout});
        PLMBenchPrint(QStringLiteral("rollout: %1").arg(rollout));
        return 0;
    }
    if (arguments.size() != 2) {
        return PLMBenchUsageError(QStringLiteral(
            "usage: pelmar-bench agent-transcript HOME ID | --write-home DIR [--bytes N] [--mix mixed|tool-output]"));
    }
    useHome(arguments.at(0));
    const auto start = std::chrono::steady_clock::now();
    // Failure is told by this alone: an empty list without an error is a valid result and prints
    // "messages: 0".
    PLMOptionalError error;
    const QList<PLMCodexTranscriptMessage> messages
        = PLMCodexProvider::transcriptMessagesForThreadID(arguments.at(1), &error);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (error) {
        return PLMBenchUsageError(error->localizedDescription());
    }
    PLMBenchPrint(QStringLiteral("messages: %1").arg(messages.size()));
    // Read while the messages are still held, so the peak covers both reading and keeping them.
    PLMBenchPrint(QStringLiteral("peak-rss-kib: %1").arg(peakResidentKiB()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
