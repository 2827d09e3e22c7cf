// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionArguments.h"

namespace {

PLMErrorValue argumentError(const char *message)
{
    return PLMErrorValue(QLatin1String(PLMQuickActionErrorDomain), 1, QString::fromLatin1(message));
}

} // namespace

PLMResult<QStringList> PLMQuickActionParseArguments(const QString &text)
{
    QStringList arguments;
    QString current;
    // An empty pair of quotes still makes an argument.
    bool inArgument = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
            if (i + 1 >= text.size()) {
                return argumentError("Arguments cannot end with an escape character.");
            }
            current += text.at(++i);
            inArgument = true;
        } else if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inArgument = true;
        } else if (c.isSpace()) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (!quote.isNull()) {
        return argumentError("Arguments contain an unfinished quote.");
    }
    if (inArgument) {
        arguments.append(current);
    }
    return arguments;
}

QStringList PLMQuickActionExpandArguments(const QStringList &arguments, const PLMQuickActionVariables &variables)
{
    QStringList expanded;
    for (const QString &argument : arguments) {
        if (const auto exact = variables.constFind(argument); exact != variables.constEnd()) {
            expanded.append(*exact);
            continue;
        }
        QString result;
        qsizetype i = 0;
        while (i < argument.size()) {
            if (argument.at(i) == QLatin1Char('{')) {
                const qsizetype close = argument.indexOf(QLatin1Char('}'), i);
                if (close > i) {
                    const auto found = variables.constFind(argument.mid(i, close - i + 1));
                    if (found != variables.constEnd()) {
                        result += found->join(QLatin1Char(' '));
                        i = close + 1;
                        continue;
                    }
                }
            }
            result += argument.at(i++);
        }
        expanded.append(result);
    }
    return expanded;
}
