// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file changes of an agent patch: the agent's own "*** Begin Patch"
// format and git's unified diffs, parsed in one pass. Pure except for
// PLMCodexResolveCurrentLineNumbers, which reads the changed file; every
// function may run on any thread, none should run on the GUI thread when it
// reads.

struct PLMCodexDiffLine {
    qint64 oldLine = 0; // 0: the line has none (an added line)
    qint64 newLine = 0; // 0: the line has none (a removed line)
    QChar marker;       // '-', '+' or ' '
    QString text;
};

struct PLMCodexDiffFile {
    QString path;         // as shown: relative to the project folder where possible
    QString absolutePath; // empty when the patch names no usable path
    QList<PLMCodexDiffLine> lines;
    quint64 additions = 0;
    quint64 deletions = 0;
    bool expanded = false;
};

// Files read for line numbers are read whole up to this size.
inline constexpr qint64 kPLMCodexDiffFileReadCap = 16 * 1024 * 1024;

// Text split into lines where CR LF, LF and CR each end one line. A final
// line break leaves no empty last line.
QStringList PLMCodexSplitLines(const QString &text);

// The files of a patch in patch order, line numbers from the hunk headers.
// `projectCWD` falls back to `cwd` when empty.
QList<PLMCodexDiffFile> PLMCodexParsePatch(const QString &patch, const QString &cwd, const QString &projectCWD);

// The parse, then each file's line numbers looked up in the file as it is now.
QList<PLMCodexDiffFile> PLMCodexDiffFilesForPatch(const QString &patch, const QString &cwd, const QString &projectCWD);

// The number right after the first `marker` of a hunk header, 1 by default.
qint64 PLMCodexLineNumberAfterMarker(QChar marker, QStringView hunkLine);

// Trimmed, without a leading "a/" or "b/".
QString PLMCodexCleanDiffPath(const QString &path);
QString PLMCodexAbsoluteDiffPath(const QString &path, const QString &cwd);
bool PLMCodexPathIsUnderRoot(const QString &path, const QString &root);
QString PLMCodexDisplayDiffPath(const QString &path, const QString &absolutePath, const QString &projectCWD);

// Replaces the numbers by positions in `fileLines` (the file as it is now).
void PLMCodexResolveLineNumbers(PLMCodexDiffFile &file, const QStringList &fileLines);
// Reads the file (a regular file up to the cap, UTF-8) and resolves against
// it; a missing, larger, non-regular or undecodable file keeps the numbers.
void PLMCodexResolveCurrentLineNumbers(PLMCodexDiffFile &file);
