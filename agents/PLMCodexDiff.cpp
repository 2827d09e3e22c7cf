// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexDiff.h"

#include "agents/PLMCodexStore.h"

#include "platform/PLMFileReading.h"

#include <QDir>

#include <cstring>
#include <limits>

// Turns patch text into one record per changed file, with its removed, added and context lines,
// and numbers those lines in two stages. Parsing cuts the text into lines, opens a record at each
// header that names a path and counts on from the hunk headers. Resolving then searches the file's
// present content and replaces the counted numbers; when the content cannot be had, they stay.
// Paths are cleaned first, then made absolute against the working folder, and the absolute form
// decides how the path is shown.
QStringList PLMCodexSplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') {
            continue;
        }
        lines.append(text.mid(start, i - start));
        // A CR LF pair is one break; without this step it would add an empty line.
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < size) {
        lines.append(text.mid(start));
    }
    return lines;
}

// For "@@ -12,3 +15,4 @@" the marker '-' gives 12 and '+' gives 15. A header without the marker,
// or without a digit right after it, gives 1.
qint64 PLMCodexLineNumberAfterMarker(QChar marker, QStringView hunkLine)
{
    const qsizetype at = hunkLine.indexOf(marker);
    if (at < 0) {
        return 1;
    }
    qint64 value = 0;
    qsizetype i = at + 1;
    for (; i < hunkLine.size() && hunkLine.at(i) >= u'0' && hunkLine.at(i) <= u'9'; ++i) {
        // Digits that could overflow are passed over, though the loop still moves past them.
        if (value < (std::numeric_limits<qint64>::max() - 9) / 10) {
            value = value * 10 + (hunkLine.at(i).unicode() - u'0');
        }
    }
    return i == at + 1 ? 1 : value;
}

// Only one prefix is removed: "a/b/x" becomes "b/x".
QString PLMCodexCleanDiffPath(const QString &path)
{
    QString cleaned = path.trimmed();
    if (cleaned.startsWith(QLatin1String("a/")) || cleaned.startsWith(QLatin1String("b/"))) {
        cleaned.remove(0, 2);
    }
    return cleaned;
}

// A relative path is taken from `cwd`, or from the home folder when that is empty: "b/src/x.cpp"
// in "/p" is standardized from "/p/src/x.cpp".
QString PLMCodexAbsoluteDiffPath(const QString &path, const QString &cwd)
{
    const QString cleaned = PLMCodexCleanDiffPath(path);
    if (cleaned.isEmpty()) {
        return {};
    }
    if (cleaned.startsWith(u'/')) {
        return PLMCodexStandardizedPath(cleaned);
    }
    const QString base = cwd.isEmpty() ? QDir::homePath() : cwd;
    return PLMCodexStandardizedPath(base + u'/' + cleaned);
}

bool PLMCodexPathIsUnderRoot(const QString &path, const QString &root)
{
    if (path.isEmpty() || root.isEmpty()) {
        return false;
    }
    const QString standardPath = PLMCodexStandardizedPath(path);
    const QString standardRoot = PLMCodexStandardizedPath(root);
    if (standardPath == standardRoot) {
        return true;
    }
    // The closing slash keeps "/proj" from matching "/project/x". A root that already ends in a
    // slash, such as "/", gets no second one.
    const QString prefix = standardRoot.endsWith(u'/') ? standardRoot : standardRoot + u'/';
    return standardPath.startsWith(prefix);
}

namespace {
QString lastComponent(const QString &path)
{
    // Without a slash, lastIndexOf() gives -1 and the whole string is returned; a path that ends
    // in a slash gives an empty string.
    return path.mid(path.lastIndexOf(u'/') + 1);
}
} // namespace

// Below the project folder the relative path is shown, and for the folder itself its name.
// Elsewhere an absolute path is cut to its last component, and a relative one is shown as the
// patch wrote it.
QString PLMCodexDisplayDiffPath(const QString &path, const QString &absolutePath, const QString &projectCWD)
{
    const QString cleaned = PLMCodexCleanDiffPath(path);
    if (cleaned.isEmpty()) {
        return QStringLiteral("Untitled");
    }
    const QString root = projectCWD.isEmpty() ? QString() : PLMCodexStandardizedPath(projectCWD);
    if (!root.isEmpty() && PLMCodexPathIsUnderRoot(absolutePath, root)) {
        const QString standard = PLMCodexStandardizedPath(absolutePath);
        if (standard == root) {
            return lastComponent(standard);
        }
        // Skips the root and the slash after it: with root "/p", "/p/src/x" becomes "src/x". A
        // root ending in a slash already includes it.
        return standard.mid(root.endsWith(u'/') ? root.size() : root.size() + 1);
    }
    if (cleaned.startsWith(u'/')) {
        const QString last = lastComponent(cleaned);
        return last.isEmpty() ? cleaned : last;
    }
    return cleaned;
}

namespace {

PLMCodexDiffFile fileForPath(const QString &path, const QString &cwd, const QString &projectCWD)
{
    PLMCodexDiffFile file;
    file.absolutePath = PLMCodexAbsoluteDiffPath(path, cwd);
    file.path = PLMCodexDisplayDiffPath(path, file.absolutePath, projectCWD.isEmpty() ? cwd : projectCWD);
    return file;
}

void addLine(PLMCodexDiffFile &file, QChar marker, const QString &text, qint64 &oldLine, qint64 &newLine)
{
    PLMCodexDiffLine line;
    line.marker = marker;
    line.text = text;
    if (marker == u'-') {
        line.oldLine = oldLine++;
        ++file.deletions;
    } else if (marker == u'+') {
        line.newLine = newLine++;
        ++file.additions;
    } else {
        line.oldLine = oldLine++;
        line.newLine = newLine++;
    }
    file.lines.append(line);
}

// The result is null for other "*** " lines, such as "*** Begin Patch", so they open no file.
QString headerPath(const QString &line)
{
    for (const char *prefix : {"*** Update File: ", "*** Add File: ", "*** Delete File: "}) {
        if (line.startsWith(QLatin1String(prefix))) {
            return line.mid(qsizetype(std::strlen(prefix)));
        }
    }
    return {};
}

} // namespace

// One pass with `current` as the open file. Lines before the first named file are ignored, and so
// are lines that are neither headers nor begin with a space, '+' or '-'.
QList<PLMCodexDiffFile> PLMCodexParsePatch(const QString &patch, const QString &cwd, const QString &projectCWD)
{
    QList<PLMCodexDiffFile> files;
    PLMCodexDiffFile *current = nullptr;
    qint64 oldLine = 1;
    qint64 newLine = 1;
    // "---"/"+++" are file headers only between "diff --git" and the file's
    // first hunk; inside a hunk they are a removed "--" and an added "++".
    bool inGitHeader = false;
    for (const QString &line : PLMCodexSplitLines(patch)) {
        QString path;
        bool namesFile = false;
        if (line.startsWith(QLatin1String("*** "))) {
            path = headerPath(line);
            namesFile = !path.isNull();
            inGitHeader = false;
        } else if (line.startsWith(QLatin1String("diff --git "))) {
            const QStringList parts = line.split(u' ');
            if (parts.size() >= 4) {
                // "diff --git a/x b/x" splits into four parts; the last is the path on the new
                // side.
                path = parts.at(3);
                namesFile = true;
                inGitHeader = true;
            }
        }
        if (namesFile && !path.isEmpty()) {
            files.append(fileForPath(path, cwd, projectCWD));
            // Appending may move the list's storage, so the pointer is taken anew after each
            // append.
            current = &files.last();
            oldLine = 1;
            newLine = 1;
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        if (line.startsWith(QLatin1String("@@"))) {
            // A bare "@@", or one followed by text without numbers, starts both sides at 1.
            oldLine = PLMCodexLineNumberAfterMarker(u'-', line);
            newLine = PLMCodexLineNumberAfterMarker(u'+', line);
            inGitHeader = false;
            continue;
        }
        if (inGitHeader && (line.startsWith(QLatin1String("+++ ")) || line.startsWith(QLatin1String("--- ")))) {
            continue;
        }
        if (!line.isEmpty() && (line.at(0) == u' ' || line.at(0) == u'+' || line.at(0) == u'-')) {
            addLine(*current, line.at(0), line.mid(1), oldLine, newLine);
        }
    }
    return files;
}

// Added and context lines are looked up by their text. Removed lines are no longer in the file, so
// they wait in `pending` and are numbered from the next line that gets a number.
void PLMCodexResolveLineNumbers(PLMCodexDiffFile &file, const QStringList &fileLines)
{
    if (fileLines.isEmpty() || file.lines.isEmpty()) {
        return;
    }
    const qsizetype count = fileLines.size();
    // Searches from `from` to the end, then from the top. Repeated text therefore matches its next
    // occurrence after the previous hit, and hunks out of file order are still found.
    auto find = [&](const QString &text, qsizetype from) -> qsizetype {
        for (qsizetype i = from; i < count; ++i) {
            if (fileLines.at(i) == text) {
                return i;
            }
        }
        for (qsizetype i = 0; i < std::min(from, count); ++i) {
            if (fileLines.at(i) == text) {
                return i;
            }
        }
        return -1;
    };
    qsizetype searchFrom = 0;
    qint64 resolved = 0;
    // Points into file.lines, which must not grow or shrink while this runs.
    QList<PLMCodexDiffLine *> pending;
    auto flush = [&](qint64 anchor, bool atAddition) {
        if (pending.isEmpty()) {
            return;
        }
        // Removed lines before an addition share its position; before a context line they end just
        // above it. Two of them get 10 and 11 ahead of an addition at 10, but 8 and 9 ahead of a
        // context line at 10. The next line keeps the result at 1 or more.
        qint64 start = atAddition ? anchor : anchor - pending.size();
        start = std::max<qint64>(start, 1);
        for (PLMCodexDiffLine *line : std::as_const(pending)) {
            line->oldLine = start++;
            line->newLine = 0;
        }
        pending.clear();
    };
    for (PLMCodexDiffLine &line : file.lines) {
        if (line.marker == u'-') {
            line.newLine = 0;
            pending.append(&line);
            continue;
        }
        const bool addition = line.marker == u'+';
        const qsizetype index = find(line.text, searchFrom);
        qint64 number = 0;
        if (index >= 0) {
            searchFrom = index + 1;
            // The index after the match is both the next search start and the match's number
            // counted from 1.
            number = qint64(searchFrom);
        } else {
            number = (resolved > 0 ? resolved : qint64(searchFrom)) + 1;
        }
        flush(number, addition);
        line.newLine = number;
        if (!addition) {
            line.oldLine = number;
        }
        resolved = number;
    }
    // Removed lines at the end follow the last numbered line. With nothing but removals they are
    // placed after the file's end: in a file of 20 lines, two get 21 and 22.
    flush((resolved > 0 ? resolved : qint64(count)) + 1, true);
}

void PLMCodexResolveCurrentLineNumbers(PLMCodexDiffFile &file)
{
    if (file.absolutePath.isEmpty() || file.lines.isEmpty()) {
        return;
    }
    const PLMResult<QByteArray> content = PLMReadRegularFile(file.absolutePath, kPLMCodexDiffFileReadCap);
    // An empty file has nothing to match, so the numbers from the patch stay.
    if (!content || content->isEmpty()) {
        return;
    }
    const std::optional<QString> text = PLMCodexDecodeUTF8(content.value());
    if (!text || text->isEmpty()) {
        return;
    }
    // The same splitter cut the patch, so line endings are gone on both sides and cannot spoil the
    // comparison.
    PLMCodexResolveLineNumbers(file, PLMCodexSplitLines(*text));
}

QList<PLMCodexDiffFile> PLMCodexDiffFilesForPatch(const QString &patch, const QString &cwd, const QString &projectCWD)
{
    QList<PLMCodexDiffFile> files = PLMCodexParsePatch(patch, cwd, projectCWD);
    for (PLMCodexDiffFile &file : files) {
        // Every file is read separately, so one that cannot be read does not affect the others.
        PLMCodexResolveCurrentLineNumbers(file);
    }
    return files;
}
