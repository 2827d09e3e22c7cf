// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PLMFileJoinEngine.h"

#include <QRegularExpression>

// Judges a file by its name alone, without opening it: the name is tried against a fixed list of
// patterns and the first match settles it.
bool PLMFileJoinEngine::isRecognizedPartFilename(const QString &fileName)
{
    if (fileName.isEmpty()) {
        return false;
    }
    // Built on the first call and then reused. The leading ".+" asks for a character before the
    // suffix, so ".001" fails, and "movie.1" fails for want of a second digit.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^.+\\.[0-9]{2,6}$"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^.+\\.(part|chunk)[0-9]{1,6}$"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^.+[._-][a-z]{2}$"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("^x[a-z]{2}$"), QRegularExpression::CaseInsensitiveOption),
    };
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(fileName).hasMatch()) {
            return true;
        }
    }
    return false;
}
