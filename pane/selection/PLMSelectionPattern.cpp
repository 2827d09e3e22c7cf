// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/selection/PLMSelectionPattern.h"

namespace {
// Greedy matching with one backtrack point (the last "*"): linear for the
// patterns people type, never exponential.
bool wildcardMatch(const QString &name, const QString &pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern.at(p) == u'?' || pattern.at(p) == name.at(n))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern.at(p) == u'*') {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            // The last star takes one more character and the rest of the pattern is tried again.
            // With "*ab" on "aab", the "b" fails at the second "a", so resume becomes 1 and "ab"
            // matches from there.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern.at(p) == u'*') {
        ++p;
    }
    return p == pattern.size();
}
} // namespace

bool PLMNameMatchesPattern(QStringView name, QStringView pattern)
{
    QString folded = pattern.trimmed().toString().toCaseFolded();
    // Left empty, the pattern would match only an empty name.
    if (folded.isEmpty()) {
        folded = QStringLiteral("*");
    }
    return wildcardMatch(name.toString().toCaseFolded(), folded);
}
