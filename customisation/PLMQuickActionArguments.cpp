// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionArguments.h"

namespace {

// Splits a typed argument text into single arguments and later fills their placeholders with
// values as bytes. Parsing comes first and expansion works on the finished arguments, so a blank
// or quote inside a value neither splits an argument nor opens a quotation. Parse errors share one
// domain and code and differ only in their message.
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

QList<QByteArray> PLMQuickActionExpandArguments(const QStringList &arguments, const PLMQuickActionVariables &variables)
{
    QList<QByteArray> expanded;
    for (const QString &argument : arguments) {
        // An argument that is nothing but a placeholder becomes one argument per value, so two
        // values give two arguments and an empty list gives none.
        if (const auto exact = variables.constFind(argument); exact != variables.constEnd()) {
            expanded.append(*exact);
            continue;
        }
        QByteArray result;
        // Text between placeholders goes in as one run, so a surrogate pair
        // is never encoded in halves.
        qsizetype literal = 0;
        qsizetype i = 0;
        while (i < argument.size()) {
            if (argument.at(i) == QLatin1Char('{')) {
                const qsizetype close = argument.indexOf(QLatin1Char('}'), i);
                if (close > i) {
                    const auto found = variables.constFind(argument.mid(i, close - i + 1));
                    if (found != variables.constEnd()) {
                        result += QStringView(argument).mid(literal, i - literal).toUtf8();
                        // Within a longer argument the values are joined instead: with the values
                        // a and b for {x}, "--in={x}" becomes the single argument "--in=a b". The
                        // scan goes on behind the placeholder, so inserted values are not expanded
                        // again.
                        result += found->join(' ');
                        i = close + 1;
                        literal = i;
                        continue;
                    }
                }
            }
            // An unknown placeholder stays as literal text, and the next character is tried as a
            // new start.
            ++i;
        }
        result += QStringView(argument).mid(literal).toUtf8();
        expanded.append(result);
    }
    return expanded;
}
