// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBench.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int listJobs()
{
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        std::printf("%-20s %s\n", job.name, job.description);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Decodes the arguments and sets up the locale as the program does; jobs
    // that build windows get a QApplication.
    bool widgets = false;
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        widgets = widgets || (argc > 1 && job.widgets && std::strcmp(argv[1], job.name) == 0);
    }
    std::unique_ptr<QCoreApplication> application
        = widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty() || arguments.first() == QLatin1String("help")
        || arguments.first() == QLatin1String("--help")) {
        return listJobs();
    }
    const QString name = arguments.takeFirst();
    for (const PLMBenchJob &job : PLMBenchJobs()) {
        if (name == QLatin1String(job.name)) {
            return job.run(arguments);
        }
    }
    return PLMBenchUsageError(QStringLiteral("no job named \"%1\"; `pelmar-bench list` lists them").arg(name));
}
