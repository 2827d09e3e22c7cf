// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/quickactions/PLMQuickActionRules.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"

namespace {

const QString kSelection = QStringLiteral("{selection}");
const QString kShelf = QStringLiteral("{shelf}");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Where a shell reading the line stands at a character.
enum class ShellQuote { None, Single, Double, Back };

} // namespace

PLMQuickActionInputs PLMQuickActionInputsForAction(const PLMQuickAction &action)
{
    const QString text = action.kind == PLMQuickActionKind::ShellCommand
        ? action.target + QLatin1Char(' ') + action.arguments
        : action.arguments;
    PLMQuickActionInputs inputs;
    inputs.selection = action.kind == PLMQuickActionKind::Application || text.contains(kSelection);
    inputs.shelf = text.contains(kShelf);
    return inputs;
}

QString PLMQuickActionValueForURL(const QUrl &url)
{
    if (url.isLocalFile() && !url.path().isEmpty()) {
        return PLMLocalPathArgument(url);
    }
    return url.toString(QUrl::FullyEncoded);
}

QStringList PLMQuickActionValuesForURLs(const QList<QUrl> &urls)
{
    QStringList values;
    for (const QUrl &url : urls) {
        if (QString value = PLMQuickActionValueForURL(url); !value.isEmpty()) {
            values.append(value);
        }
    }
    return values;
}

PLMQuickActionVariables PLMQuickActionVariablesFor(const QList<QUrl> &selection, const QList<QUrl> &shelf,
                                                   const QUrl &sourceFolder, const QUrl &targetFolder)
{
    const QStringList source = PLMQuickActionValuesForURLs({sourceFolder});
    return {
        {kSelection, PLMQuickActionValuesForURLs(selection)},
        {QStringLiteral("{sourceFolder}"), source},
        {QStringLiteral("{currentFolder}"), source},
        {QStringLiteral("{targetFolder}"), PLMQuickActionValuesForURLs({targetFolder})},
        {kShelf, PLMQuickActionValuesForURLs(shelf)},
    };
}

PLMResult<QStringList> PLMQuickActionExpandedArguments(const QString &argumentText, const QStringList &defaulting,
                                                       const PLMQuickActionVariables &variables)
{
    QStringList arguments = defaulting;
    if (!isBlank(argumentText)) {
        PLMResult<QStringList> parsed = PLMQuickActionParseArguments(argumentText);
        if (!parsed) {
            return parsed.error();
        }
        arguments = std::move(parsed).value();
    }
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
        if (c == QLatin1Char('\\') && quote != ShellQuote::Single) {
            // The escaped character is the shell's, never a placeholder's.
            result += line.mid(i, 2);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const qsizetype close = line.indexOf(QLatin1Char('}'), i);
            const auto found = close > i ? variables.constFind(line.mid(i, close - i + 1)) : variables.constEnd();
            if (found != variables.constEnd()) {
                if (quote != ShellQuote::None) {
                    return PLMError(PLMQuickActionPlaceholderInQuotesError,
                                    QStringLiteral("Placeholders must stand outside quotes; they are quoted for you."));
                }
                QStringList quoted;
                for (const QString &value : *found) {
                    quoted.append(PLMQuickActionShellQuoted(value));
                }
                result += quoted.join(QLatin1Char(' '));
                i = close + 1;
                continue;
            }
        }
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

QString PLMQuickActionShellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
