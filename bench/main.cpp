// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMWindowFeatures.h"
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "platform/PLMHugePages.h"
#include "ui/PLMFeatureTheme.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Starts the bench program: picks the kind of application object the job needs, then finds the job
// by name in the table and runs it. The choice has to come first, from the raw arguments, since Qt
// allows one application object and the jobs run inside it. The job's return value becomes the
// exit code.
int listJobs()
{
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        std::printf("%-20s %s\n", job.name, job.description);
    }
    return 0;
}

// An unknown name gives false; main() reports it later, when its own search finds nothing.
bool jobNeedsWidgets(const char *name)
{
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        if (std::strcmp(job.name, name) == 0) {
            return job.needsWidgets;
        }
    }
    return false;
}

// A job's `--window` variant runs it through its tool window.
bool hasWindowOption(int argc, char **argv)
{
    // Starts at 2 to skip the program and the job name.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Large blocks as the program has them.
    PLMMapLargeAllocations();
    // The window's features, as the program installs them.
    PLMInstallWindowFeatures();
    // Sets up the locale as the program does.
    std::unique_ptr<QCoreApplication> application;
    if (argc > 1 && (jobNeedsWidgets(argv[1]) || hasWindowOption(argc, argv))) {
        // Must be set before the application is constructed, which is when Qt picks its platform
        // plugin. A value from the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application = std::make_unique<PLMBenchApplication>(argc, argv);
        PLMUseStandardIconTheme();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList arguments = PLMBenchArguments(argc, argv);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("help")
        || arguments.first() == QLatin1String("--help")) {
        return listJobs();
    }
    // Removes the name, so a job finds its own first argument at the front.
    const QString name = arguments.takeFirst();
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        if (name == QLatin1String(job.name)) {
            return job.run(arguments);
        }
    }
    return PLMBenchUsageError(QStringLiteral("no job named \"%1\"; `pelmar-bench list` lists them").arg(name));
}
