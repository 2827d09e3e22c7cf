// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMCommandLine.h"

#include "core/PLMErrors.h"

namespace {

// Sorts a typed line into one action by its text alone. The tests run in a fixed order and the
// first match wins: blank, clear, a trailing slash, then, in the terminal mode, the forms of cd;
// what is left is a line to run. The path found here is still plain text, which
// PLMCommandFolderForPath later resolves against the working folder, turning a file into an error.
constexpr int kChainedCDError = 1932;
constexpr int kNotAFolderError = 1933;

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

QString PLMCommandByRemovingSingleOuterQuotes(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A lone quote is both the first and the last character, so text this short is left as it is.
    if (trimmed.size() >= 2) {
        const QChar first = trimmed.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && trimmed.back() == first) {
            return trimmed.mid(1, trimmed.size() - 2);
        }
    }
    return trimmed;
}

PLMCommandLineAction PLMCommandLineActionForText(const QString &line, PLMCommandBarMode mode)
{
    using Kind = PLMCommandLineAction::Kind;
    PLMCommandLineAction action;
    action.text = line.trimmed();
    if (action.text.isEmpty()) {
        return action;
    }
    if (action.text.compare(QLatin1String("clear"), Qt::CaseInsensitive) == 0) {
        action.kind = Kind::Clear;
        return action;
    }
    if (action.text.endsWith(QLatin1Char('/')) && !hasLineBreak(action.text)) {
        action.kind = Kind::SlashFolder;
        action.path = PLMCommandByRemovingSingleOuterQuotes(action.text);
        return action;
    }
    action.kind = Kind::Run;
    if (mode != PLMCommandBarMode::Terminal || action.text.size() < 2) {
        return action;
    }
    const QString lower = action.text.toLower();
    // The space is part of the test, so cdrom or cd.. stays a shell line.
    if (lower != QLatin1String("cd") && !lower.startsWith(QLatin1String("cd "))) {
        return action;
    }
    if (hasLineBreak(action.text) || action.text.contains(QLatin1Char(';')) || action.text.contains(QLatin1String("&&"))
        || action.text.contains(QLatin1Char('|'))) {
        action.kind = Kind::ChainedCD;
        return action;
    }
    const QString argument = action.text.size() == 2 ? QStringLiteral("~") : action.text.mid(3);
    action.kind = Kind::ChangeFolder;
    action.path = PLMCommandByRemovingSingleOuterQuotes(argument).replace(QLatin1String("\\ "), QLatin1String(" "));
    return action;
}

PLMLocalPathEntry PLMCommandFolderForPath(const QString &path, const QUrl &workingDirectoryURL)
{
    PLMLocalPathEntry entry = PLMLocalURLForPathEntry(path, workingDirectoryURL);
    // An error of the resolver itself is kept. The message must take the path before the url is
    // cleared.
    if (!entry.error && !entry.isDirectory) {
        entry.error = PLMError(kNotAFolderError, QStringLiteral("Not a folder:\n%1").arg(entry.url.toLocalFile()));
        entry.url = QUrl();
    }
    return entry;
}

PLMErrorValue PLMChainedCDError()
{
    return PLMError(kChainedCDError, QStringLiteral("Use a plain cd command to change the active pane folder."));
}
