// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/quickactions/PLMQuickActionRules.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"

namespace {

// Turns a quick action's text and the URLs it works on into argument bytes or one shell line;
// nothing is run here. The URLs become lists of byte values in a table keyed by placeholder,
// braces included. The two expanding functions read that table: one parses the text into arguments
// first, the other walks the line as a shell would and quotes each value it puts in. No state is
// kept between calls.
const QString kSelection = QStringLiteral("{selection}");
const QString kShelf = QStringLiteral("{shelf}");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The length of the well-formed UTF-8 character at `at` in `bytes`, or 0
// where the byte there starts none.
qsizetype utf8CharacterLength(const QByteArray &bytes, qsizetype at)
{
    // Past the end this reads 0, which is no continuation byte, so a character cut off by the end
    // of the value gives 0 without further bounds checks: E2 82 as the last two bytes fails at the
    // third.
    const auto byte = [&](qsizetype index) { return index < bytes.size() ? uchar(bytes.at(index)) : uchar(0); };
    const uchar lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    const auto continuation = [&](qsizetype index) { return (byte(index) & 0xC0) == 0x80; };
    // The second byte's range rules out overlong forms, surrogates and
    // values beyond U+10FFFF.
    const uchar second = byte(at + 1);
    // C0 and C1 are missing because they could only start overlong forms of ASCII. C3 A9 gives 2,
    // C3 41 gives 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(at + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool secondFits = lead == 0xE0 ? second >= 0xA0 && second <= 0xBF
            : lead == 0xED                   ? second >= 0x80 && second <= 0x9F
                                             : continuation(at + 1);
        return secondFits && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool secondFits = lead == 0xF0 ? second >= 0x90 && second <= 0xBF
            : lead == 0xF4                   ? second >= 0x80 && second <= 0x8F
                                             : continuation(at + 1);
        return secondFits && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

// Where a shell reading the line stands at a character.
enum class ShellQuote { None, Single, Double, Back };

} // namespace

PLMQuickActionInputs PLMQuickActionInputsForAction(const PLMQuickAction &action)
{
    // A shell command may name placeholders in its target too, so both parts are searched. Quotes
    // are not looked at: a quoted placeholder counts here and fails later in
    // PLMQuickActionShellLine.
    const QString text = action.kind == PLMQuickActionKind::ShellCommand
        ? action.target + QLatin1Char(' ') + action.arguments
        : action.arguments;
    PLMQuickActionInputs inputs;
    inputs.selection = action.kind == PLMQuickActionKind::Application || text.contains(kSelection);
    inputs.shelf = text.contains(kShelf);
    return inputs;
}

QByteArray PLMQuickActionValueForURL(const QUrl &url)
{
    if (url.isLocalFile() && !url.path().isEmpty()) {
        return PLMCleanLocalPathBytes(url);
    }
    return url.toString(QUrl::FullyEncoded).toUtf8();
}

QList<QByteArray> PLMQuickActionValuesForURLs(const QList<QUrl> &urls)
{
    QList<QByteArray> values;
    for (const QUrl &url : urls) {
        // Dropping empty values can make the list shorter than `urls`, so positions in the two
        // need not match.
        if (QByteArray value = PLMQuickActionValueForURL(url); !value.isEmpty()) {
            values.append(value);
        }
    }
    return values;
}

PLMQuickActionVariables PLMQuickActionVariablesFor(const QList<QUrl> &selection, const QList<QUrl> &shelf,
                                                   const QUrl &sourceFolder, const QUrl &targetFolder)
{
    // Holds one value, or none for an empty URL. The key is in the table either way, so the
    // placeholder then expands to nothing in a shell line instead of staying as text.
    const QList<QByteArray> source = PLMQuickActionValuesForURLs({sourceFolder});
    return {
        {kSelection, PLMQuickActionValuesForURLs(selection)},
        {QStringLiteral("{sourceFolder}"), source},
        {QStringLiteral("{currentFolder}"), source},
        {QStringLiteral("{targetFolder}"), PLMQuickActionValuesForURLs({targetFolder})},
        {kShelf, PLMQuickActionValuesForURLs(shelf)},
    };
}

PLMResult<QList<QByteArray>> PLMQuickActionExpandedArguments(const QString &argumentText, const QStringList &defaulting,
                                                             const PLMQuickActionVariables &variables)
{
    QStringList arguments = defaulting;
    if (!isBlank(argumentText)) {
        PLMResult<QStringList> parsed = PLMQuickActionParseArguments(argumentText);
        if (!parsed) {
            return parsed.error();
        }
        // Parsed arguments replace the defaults as a whole; the two are never merged.
        arguments = std::move(parsed).value();
    }
    // Expansion comes after parsing, so blanks and quotes in a file name are not read by the
    // parser.
    return PLMQuickActionExpandArguments(arguments, variables);
}

PLMResult<QString> PLMQuickActionShellLine(const QString &target, const QString &argumentText,
                                           const PLMQuickActionVariables &variables)
{
    const QString line = isBlank(argumentText) ? target : target + QLatin1Char(' ') + argumentText;
    QString result;
    ShellQuote quote = ShellQuote::None;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        // Within single quotes a shell takes a backslash literally, so there it must not swallow
        // the closing quote. Elsewhere two characters are copied at once: "\{shelf}" keeps its
        // text, as the brace is already passed. A backslash at the very end is copied alone.
        if (c == QLatin1Char('\\') && quote != ShellQuote::Single) {
            // The escaped character is the shell's, never a placeholder's.
            result += line.mid(i, 2);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const qsizetype close = line.indexOf(QLatin1Char('}'), i);
            // Without a closing brace `close` is -1 and nothing is looked up. An unknown group
            // such as "{a,b}" falls through and is copied one character at a time, which leaves it
            // to the shell and still finds a placeholder that starts further in.
            const auto found = close > i ? variables.constFind(line.mid(i, close - i + 1)) : variables.constEnd();
            if (found != variables.constEnd()) {
                if (quote != ShellQuote::None) {
                    return PLMError(PLMQuickActionPlaceholderInQuotesError,
                                    QStringLiteral("Placeholders must stand outside quotes; they are quoted for you."));
                }
                QStringList quoted;
                for (const QByteArray &value : *found) {
                    quoted.append(PLMQuickActionShellQuoted(value));
                }
                // Values a and b give 'a' 'b'; an empty list gives nothing. The scan goes on
                // behind the placeholder in `line`, not in `result`.
                result += quoted.join(QLatin1Char(' '));
                i = close + 1;
                continue;
            }
        }
        // Inside an open quote only its own sign changes the state, so the apostrophe in "it's"
        // within double quotes opens nothing.
        switch (quote) {
        case ShellQuote::None:
            if (c == QLatin1Char('\'')) {
                quote = ShellQuote::Single;
            } else if (c == QLatin1Char('"')) {
                quote = ShellQuote::Double;
            } else if (c == QLatin1Char('`')) {
                quote = ShellQuote::Back;
            }
            break;
        case ShellQuote::Single:
            quote = c == QLatin1Char('\'') ? ShellQuote::None : quote;
            break;
        case ShellQuote::Double:
            quote = c == QLatin1Char('"') ? ShellQuote::None : quote;
            break;
        case ShellQuote::Back:
            quote = c == QLatin1Char('`') ? ShellQuote::None : quote;
            break;
        }
        result += c;
        ++i;
    }
    return result;
}

QString PLMQuickActionShellQuoted(const QByteArray &value)
{
    QString quoted(QLatin1Char('\''));
    qsizetype i = 0;
    while (i < value.size()) {
        const qsizetype length = utf8CharacterLength(value, i);
        if (length == 0) {
            // Closes the single quotes, adds the printf in double quotes so that its output is not
            // split, and opens them again: a, FF becomes 'a'"$(printf '\377')"''. The cast through
            // uchar keeps the number within 0 to 255. Only bytes from 0x80 up get here, so never a
            // newline, which "$(…)" would strip from the end.
            quoted += QStringLiteral("'\"$(printf '\\%1')\"'").arg(uint(uchar(value.at(i))), 3, 8, QLatin1Char('0'));
            ++i;
        } else if (value.at(i) == '\'') {
            quoted += QLatin1String("'\\''");
            ++i;
        } else {
            // Moves on by the whole character, so fromUtf8 never sees part of one and puts in no
            // replacement character.
            quoted += QString::fromUtf8(value.constData() + i, length);
            i += length;
        }
    }
    return quoted + QLatin1Char('\'');
}
