// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <span>

// pelmar-bench runs one measured job per call: `pelmar-bench NAME [args]`.
// A job prints what it measured, one fact per line, and ends with the line
// "seconds: X" (the measured time only, set-up excluded) as its last line, so
// that bench/run and other scripts can read the figure with `tail -n 1`.
//
// Jobs are listed in one table (PLMBenchJobs()); adding a job means writing a
// run function and adding a row.

struct PLMBenchJob {
    const char *name;
    const char *description;
    // Arguments after the job's name; returns the process exit status.
    int (*run)(const QStringList &arguments);
    // Runs under PLMBenchApplication (widgets, offscreen unless
    // QT_QPA_PLATFORM says otherwise) instead of a QCoreApplication.
    bool needsWidgets = false;
};

std::span<const PLMBenchJob> PLMBenchJobs();

// Prints the closing "seconds: X" line.
void PLMBenchPrintSeconds(std::chrono::steady_clock::duration elapsed);

// Prints a line to standard output (UTF-8).
void PLMBenchPrint(const QString &line);

// Prints a line to standard error and returns the exit status for bad usage.
int PLMBenchUsageError(const QString &message);

// The command line after the program's name, decoded as the program decodes
// its own (PLMExternalArgumentsFromBytes): a path whose bytes are not UTF-8
// arrives as the file URL of its absolute path, so that no job measures the
// file its U+FFFD twin names.
QStringList PLMBenchArguments(int argc, char **argv);

// A path argument as an absolute file URL with every byte kept (a folder's
// ends in "/"), and as the path's bytes.
QUrl PLMBenchFileURL(const QString &argument, bool folder = false);
QByteArray PLMBenchPathBytes(const QString &argument);

// The value after `option` in `arguments` ("--count 1000"), if present.
std::optional<QString> PLMBenchOptionValue(const QStringList &arguments, const QString &option);

int PLMBenchNameOrderSort(const QStringList &arguments);
int PLMBenchList(const QStringList &arguments);
int PLMBenchCopy(const QStringList &arguments);
int PLMBenchImageEdit(const QStringList &arguments);
int PLMBenchPaste(const QStringList &arguments);
int PLMBenchKeyMap(const QStringList &arguments);
int PLMBenchExtractArchive(const QStringList &arguments);
int PLMBenchListArchive(const QStringList &arguments);
int PLMBenchFlatten(const QStringList &arguments);
int PLMBenchFind(const QStringList &arguments);
int PLMBenchFindWindow(const QStringList &arguments);
int PLMBenchFolderSize(const QStringList &arguments);
int PLMBenchSort(const QStringList &arguments);
int PLMBenchFilter(const QStringList &arguments);
int PLMBenchPaletteFilter(const QStringList &arguments);
int PLMBenchCopyWindow(const QStringList &arguments);
int PLMBenchListView(const QStringList &arguments);
int PLMBenchThumbnails(const QStringList &arguments);
int PLMBenchDeletePermanent(const QStringList &arguments);
int PLMBenchTaskManagerLoad(const QStringList &arguments);
int PLMBenchRemoteGet(const QStringList &arguments);
int PLMBenchRemoteCopy(const QStringList &arguments);

// Takes CONN.json (one "connections.items" record) and the options --ca,
// --known-hosts and --key off `arguments`; the password is read from
// standard input. Nothing after a usage error, which it has printed.
struct PLMFTPEndpoint;
std::optional<PLMFTPEndpoint> PLMBenchEndpointFromArguments(QStringList &arguments);
int PLMBenchRemotePut(const QStringList &arguments);
int PLMBenchRemoteList(const QStringList &arguments);
int PLMBenchCompress(const QStringList &arguments);
int PLMBenchShelf(const QStringList &arguments);
int PLMBenchConvert(const QStringList &arguments);
int PLMBenchCommandOutput(const QStringList &arguments);
int PLMBenchTextDiff(const QStringList &arguments);
int PLMBenchHighlight(const QStringList &arguments);
int PLMBenchTextDiffWindow(const QStringList &arguments);
int PLMBenchHash(const QStringList &arguments);
int PLMBenchFolderCompare(const QStringList &arguments);
int PLMBenchFolderSync(const QStringList &arguments);
int PLMBenchFolderCompareWindow(const QStringList &arguments);
int PLMBenchSplit(const QStringList &arguments);
int PLMBenchJoin(const QStringList &arguments);
int PLMBenchSplitPreview(const QStringList &arguments);
int PLMBenchRenamePlan(const QStringList &arguments);
int PLMBenchPreviewPage(const QStringList &arguments);
int PLMBenchPreviewFind(const QStringList &arguments);
int PLMBenchPreviewThumbnail(const QStringList &arguments);
int PLMBenchHexRows(const QStringList &arguments);
int PLMBenchViewerOpen(const QStringList &arguments);
int PLMBenchPreviewWindow(const QStringList &arguments);
int PLMBenchRenameApply(const QStringList &arguments);
int PLMBenchAgentList(const QStringList &arguments);
int PLMBenchAgentTranscript(const QStringList &arguments);
int PLMBenchChatRender(const QStringList &arguments);
int PLMBenchAgentStream(const QStringList &arguments);
int PLMBenchViewStyleImport(const QStringList &arguments);
int PLMBenchViewStyleApply(const QStringList &arguments);
int PLMBenchSettingsPages(const QStringList &arguments);
int PLMBenchSelectAll(const QStringList &arguments);
int PLMBenchSelectionFacts(const QStringList &arguments);
