// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBench.h"

#include "core/PLMExternalURLs.h"
#include "platform/PLMLocalPath.h"

#include <QDir>

#include <array>
#include <climits>
#include <cstdio>
#include <unistd.h>

// Holds the table of benchmark jobs and the helpers for reading their arguments and printing their
// results. Raw program arguments become strings in PLMBenchArguments, PLMBenchOptionValue picks
// the value of an option out of such a list, and PLMBenchPathBytes and PLMBenchFileURL turn one
// argument into a local path or a file URL. Results go to standard output and usage errors to
// standard error, so the two can be captured apart. The helpers keep no state between calls.
std::span<const PLMBenchJob> PLMBenchJobs()
{
    // Each row gives a name, a help text, the function to run and sometimes a flag; a row that
    // leaves the flag out, such as "list", takes the member's default. The array's size is
    // deduced, so a job is added by adding a row. Help texts split over several literals are
    // joined by the compiler with nothing between them, which is why a piece ends in a space
    // before the next. Options named in a text are not checked against the job here, so both must
    // be changed together. The names are all different; keep them so.
    static constexpr std::array jobs{
        PLMBenchJob{"name-order-sort",
                    "sort generated file names with the name order, one key per name "
                    "(--count N, --seed S, --write-names FILE, --names FILE, --output FILE)",
                    PLMBenchNameOrderSort},
        PLMBenchJob{"list", "list DIR with the local provider and sort it as a pane shows it", PLMBenchList},
        PLMBenchJob{"copy", "copy SOURCE... into DESTDIR with the transfer engine (overwrite off) and wait for it",
                    PLMBenchCopy},
        PLMBenchJob{"paste",
                    "paste SOURCE... into DESTDIR as the window's Paste of copied items does (item by item, "
                    "never replacing)",
                    PLMBenchPaste},
        PLMBenchJob{"keymap", "look up synthetic key events in the effective key map", PLMBenchKeyMap},
        PLMBenchJob{"extract", "extract ARCHIVE into DESTDIR with the archive provider", PLMBenchExtractArchive},
        PLMBenchJob{"flatten", "the flattened listing of DIR (every file below it), hidden items included",
                    PLMBenchFlatten},
        PLMBenchJob{"find", "search ROOT as the Find window does (--name P, --text Q, --regex, --whole-words, --list)",
                    PLMBenchFind},
        PLMBenchJob{"find-window", "the Find window (offscreen) listing every item of DIR as hits, sorted and scrolled",
                    PLMBenchFindWindow, true},
        PLMBenchJob{"folder-size", "the total size of DIR as Calculate Folder Size adds it up", PLMBenchFolderSize},
        PLMBenchJob{"list-archive", "list every entry of ARCHIVE with the archive provider", PLMBenchListArchive},
        PLMBenchJob{"sort", "sort N generated names of a pane by name and size, grouping on and off", PLMBenchSort},
        PLMBenchJob{"filter", "filter N names with the instant filter in each mode (--names FILE, --mode M, --query Q)",
                    PLMBenchFilter},
        PLMBenchJob{"palette-filter",
                    "type a query one character at a time into a command palette of N items (offscreen; --query Q, "
                    "--texts FILE)",
                    PLMBenchPaletteFilter, true},
        PLMBenchJob{"copy-window",
                    "copy SOURCE... (one folder) into DESTDIR through a headless main window's copy command; "
                    "prints the longest GUI-thread stall",
                    PLMBenchCopyWindow, true},
        PLMBenchJob{"shelf",
                    "longest GUI-thread events of a Collect Shelf of N items: one add, a repaint, a removal of every "
                    "other row, a scroll to the end",
                    PLMBenchShelf, true},
        PLMBenchJob{"command-output",
                    "run yes | head -n N (--lines, 2,000,000) through a headless main window's command bar into its "
                    "output bar; prints the longest GUI-thread event",
                    PLMBenchCommandOutput, true},
        PLMBenchJob{"list-view",
                    "longest GUI-thread events of a pane's list over N generated names: re-sorts, a filter "
                    "keystroke and its clearing, a model reset, 100 Page Down frames",
                    PLMBenchListView, true},
        PLMBenchJob{"thumbnails", "make the thumbnails of the first screen of DIR (--count N, --pixels P)",
                    PLMBenchThumbnails},
        PLMBenchJob{"delete-permanent", "remove DIR and everything below it as Delete Permanently does",
                    PLMBenchDeletePermanent},
        PLMBenchJob{"task-manager-load",
                    "a main window with its Background Task Manager open while N tasks report R times a second "
                    "(--tasks N, --rate R, --seconds S); prints the longest GUI event",
                    PLMBenchTaskManagerLoad, true},
        PLMBenchJob{"remote-get", "download REMOTE of the connection in CONN.json to LOCAL (password on stdin)",
                    PLMBenchRemoteGet},
        PLMBenchJob{"remote-put", "upload LOCAL to REMOTE of the connection in CONN.json (password on stdin)",
                    PLMBenchRemotePut},
        PLMBenchJob{"remote-copy",
                    "one download or upload batch of the window between SOURCE and DEST, one of them "
                    "\"remote:/path\" of --fake ROOT or --connection CONN.json (password on stdin)",
                    PLMBenchRemoteCopy},
        PLMBenchJob{"remote-list", "list PATH of the connection in CONN.json (password on stdin)", PLMBenchRemoteList},
        PLMBenchJob{"compress",
                    "write one archive of SOURCE... into DESTDIR as Compress to... does (FORMAT: zip, tar.gz, …)",
                    PLMBenchCompress},
        PLMBenchJob{"image-edit",
                    "turn clockwise (rotate) or halve (resize) each FILE... into DESTDIR as an image batch does",
                    PLMBenchImageEdit},
        PLMBenchJob{"convert",
                    "convert FILE... into DESTDIR as a Convert to... run does (FORMAT-ID: 0 JPEG, 100 WebP, …)",
                    PLMBenchConvert},
        PLMBenchJob{"text-diff", "compare LEFT RIGHT line by line ([--ignore-whitespace] [--ignore-case])",
                    PLMBenchTextDiff},
        PLMBenchJob{"highlight", "colour FILE with the syntax highlighter (--language ID)", PLMBenchHighlight},
        PLMBenchJob{"text-diff-window", "open LEFT RIGHT in a Text Diff window, step, scroll and apply (offscreen)",
                    PLMBenchTextDiffWindow, true},
        PLMBenchJob{"folder-compare",
                    "compare and plan LEFT RIGHT as Compare & Sync does ([--contents] [--mode M] [--deletes] [--list])",
                    PLMBenchFolderCompare},
        PLMBenchJob{"folder-sync",
                    "compare, plan and sync LEFT RIGHT through a transfer engine ([--mode M] [--deletes])",
                    PLMBenchFolderSync},
        PLMBenchJob{"folder-compare-window",
                    "open LEFT RIGHT in a Compare & Sync window, switch modes and filter (offscreen)",
                    PLMBenchFolderCompareWindow, true},
        PLMBenchJob{"hash",
                    "digest FILE with the file hash engine (--algorithm N: 0 SHA-256, 1 SHA-512, 2 SHA-1, 3 MD5)",
                    PLMBenchHash},
        PLMBenchJob{"split",
                    "split FILE into parts of SIZE bytes in DIR (--format N: 0 .001, 1 .part001, 2 .aa; --window: "
                    "through the split window)",
                    PLMBenchSplit},
        PLMBenchJob{"join", "join the split family of PART into OUTPUT (--window: through the join window)",
                    PLMBenchJoin},
        PLMBenchJob{"split-preview", "the split window's preview of SOURCE_BYTES cut into parts of PART_SIZE_MIB",
                    PLMBenchSplitPreview},
        PLMBenchJob{"rename-plan", "plan a batch rename of every entry of DIR with PATTERN", PLMBenchRenamePlan},
        PLMBenchJob{"rename-apply", "plan and apply a batch rename of every entry of DIR with PATTERN",
                    PLMBenchRenameApply},
        PLMBenchJob{"preview-page", "read and render one side preview page of FILE ([--offset N] [--hex])",
                    PLMBenchPreviewPage},
        PLMBenchJob{"preview-find",
                    "search FILE for QUERY beyond the side preview's page, from the start (--backward: from the "
                    "end)",
                    PLMBenchPreviewFind},
        PLMBenchJob{"preview-thumbnail",
                    "render each FILE as the side preview's picture (--pixels N, default 2048; PDFs by pdftoppm)",
                    PLMBenchPreviewThumbnail},
        PLMBenchJob{"hex-rows",
                    "format N hex rows of FILE from OFFSET through the hex view's row source (--from "
                    "OFFSET --rows N)",
                    PLMBenchHexRows},
        PLMBenchJob{"viewer-open",
                    "open each FILE in an internal viewer until it shows (offscreen; --hex-end: then jump to the end "
                    "in hex)",
                    PLMBenchViewerOpen, true},
        PLMBenchJob{"preview-window",
                    "step the selection over the first 1,000 items of DIR with the side preview shown (offscreen; "
                    "--without-preview: hidden; --media FILE...: time each file until it plays or says why not)",
                    PLMBenchPreviewWindow, true},
        PLMBenchJob{"agent-list", "list the agent root of HOME and its largest project (--write-home DIR makes one)",
                    PLMBenchAgentList},
        PLMBenchJob{"agent-transcript",
                    "read the transcript of thread ID in HOME (--write-home DIR makes one with thread bench-rollout)",
                    PLMBenchAgentTranscript},
        PLMBenchJob{"chat-render",
                    "make N chat blocks of a transcript (code answers, prompts, a 5,000-line diff), rebuild it, "
                    "rebuild after one stream event, and QTextDocument::setMarkdown on the same text (--write-markdown "
                    "FILE writes the text)",
                    PLMBenchChatRender, true},
        PLMBenchJob{"agent-stream",
                    "show N event lines of a stand-in agent live in a chat view (offscreen; --write-stream FILE "
                    "keeps the stream)",
                    PLMBenchAgentStream, true},
        PLMBenchJob{"view-style-import",
                    "read, check and import the view styles exchange FILE into an empty store (--write FILE makes "
                    "one of 5,000 styles, 4 MiB)",
                    PLMBenchViewStyleImport},
        PLMBenchJob{"view-style-apply",
                    "apply a saved view style to a pane showing DIR until it has listed again (offscreen)",
                    PLMBenchViewStyleApply, true},
        PLMBenchJob{"settings-pages",
                    "show every settings section, the hotkeys with --count N quick actions (1,000) and the "
                    "appearance page after a theme change (offscreen)",
                    PLMBenchSettingsPages, true},
        PLMBenchJob{"select-all",
                    "a main window (offscreen) over DIR selects every row with its Select All item; prints the "
                    "longest GUI-thread event and the window's snapshot of every command's state",
                    PLMBenchSelectAll, true},
        PLMBenchJob{"selection-facts",
                    "work out the per-row selection facts (local file, split part, image) of N generated local "
                    "items, twice; prints each pass's wall and processor time",
                    PLMBenchSelectionFacts},
    };
    // The array converts to a span, which only points at the rows. That is valid after the return
    // because the array is static; with an ordinary local array the caller would read dead memory.
    return jobs;
}

void PLMBenchPrintSeconds(std::chrono::steady_clock::duration elapsed)
{
    // Converting to a duration with a double count keeps the fraction that whole seconds would
    // drop: 1,500,000 nanoseconds are printed as 0.001500. No cast is needed, because conversion
    // to a floating-point duration is implicit.
    std::printf("seconds: %.6f\n", std::chrono::duration<double>(elapsed).count());
    // Standard output is usually buffered in blocks when it goes to a pipe or a file. Flushing
    // here gets the time out even if the process ends abnormally afterwards.
    std::fflush(stdout);
}

void PLMBenchPrint(const QString &line)
{
    // The line is passed as an argument and not as the format, so a percent sign in a file name is
    // printed as it is. The temporary UTF-8 bytes live until the end of the statement, long enough
    // for the call. Nothing is flushed here, unlike in PLMBenchPrintSeconds.
    std::printf("%s\n", line.toUtf8().constData());
}

// Prints the message and returns the exit code, so a caller can report the error and leave in one
// return statement. The function does not end the process itself.
int PLMBenchUsageError(const QString &message)
{
    std::fprintf(stderr, "pelmar-bench: %s\n", message.toUtf8().constData());
    // 2 is the customary Unix exit code for wrong usage, which scripts can tell from a general
    // failure with 1.
    return 2;
}

// An empty optional means there is no value to use; an empty string given on the command line is
// still returned as a value. The caller cannot tell a missing option from one that stands last
// without a value.
std::optional<QString> PLMBenchOptionValue(const QStringList &arguments, const QString &option)
{
    // The whole element must match, so "--count=5" is not found when "--count" is asked for. If
    // the option is given twice, the first one counts.
    const qsizetype index = arguments.indexOf(option);
    // In the list "DIR", "--count" the option has index 1, and 1 + 1 reaches the size of 2, so
    // there is no value. In "--count", "500", "DIR" the index is 0 and "500" is returned.
    if (index < 0 || index + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments.at(index + 1);
}

QStringList PLMBenchArguments(int argc, char **argv)
{
    // The arguments are collected as bytes because a Unix file name need not be valid text in any
    // encoding; decoding it first could lose the bytes needed to open the file.
    QList<QByteArray> bytes;
    // Index 0 is the program's own name and is left out. With no further arguments the list stays
    // empty.
    for (int i = 1; i < argc; ++i) {
        bytes.append(QByteArray(argv[i]));
    }
    char workingDirectory[PATH_MAX] = {};
    // getcwd returns null when it fails, for instance when the directory has been removed or its
    // path does not fit the buffer. An empty byte array is then passed in place of the directory.
    return PLMExternalArgumentsFromBytes(
        bytes, ::getcwd(workingDirectory, sizeof workingDirectory) ? QByteArray(workingDirectory) : QByteArray());
}

// The caller says whether the argument is a folder; the disk is not asked here, so a wrong flag
// gives a URL of the wrong kind.
QUrl PLMBenchFileURL(const QString &argument, bool folder)
{
    // The argument is first reduced to clean path bytes, and the URL is built from those. Both
    // helpers thus read an argument in the same way.
    const QByteArray path = PLMBenchPathBytes(argument);
    return PLMFileURLFromBytes(path, folder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
}

QByteArray PLMBenchPathBytes(const QString &argument)
{
    // The current directory is read at each call and handed over with the argument, so changing
    // directory between two calls can change what a relative argument means. The result is kept as
    // bytes, not as a QString, so names that are not valid UTF-8 need no decoding at this step.
    return PLMCleanLocalPathBytes(PLMURLFromExternalString(argument, QDir::currentPath()));
}
