// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

// A PCRE2 pattern compiled once for QString text (16-bit code units, matched
// in place, JIT where available), with a match limit and a depth limit so
// that a pathological pattern such as `(a+)+$` gives up on one text instead
// of hanging its caller. Text that is not valid UTF-16 (a lone surrogate)
// never makes matching fail: such code units simply match nothing.
//
// A compiled expression is immutable: any number of threads may use it at
// once.
class PLMRegularExpression
{
public:
    enum Option : unsigned {
        NoOptions = 0,
        CaseInsensitive = 1u << 0,
        // "." matches line breaks too and "$" only at the very end: for
        // patterns made to span a whole name.
        WholeText = 1u << 1,
    };

    // Steps PCRE2 may spend on one text, and how deep it may backtrack.
    static constexpr quint32 kMatchLimit = 100000;
    static constexpr quint32 kDepthLimit = 5000;

    // Check isValid(); an invalid expression matches nothing.
    explicit PLMRegularExpression(const QString &pattern, unsigned options = NoOptions);

    bool isValid() const { return m_errorMessage.isEmpty(); }
    // The compiler's message with the offset it stopped at ("missing closing
    // parenthesis at offset 1").
    const QString &errorMessage() const { return m_errorMessage; }

    // Whether the pattern matches anywhere in `text`. Hitting a limit counts
    // as no match.
    bool matches(QStringView text) const;

    // Where the first match at or after `from` lies, in UTF-16 units; none
    // when there is none or a limit was hit.
    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    std::optional<Match> firstMatch(QStringView text, qsizetype from = 0) const;

    // A wildcard (`*` any run, `?` one character, everything else literal)
    // as a pattern anchored at both ends; compile it with WholeText.
    static QString patternForWildcard(QStringView wildcard);

    // `text` with every match replaced by `replacement`, a PCRE2 template:
    // "$1" or "${1}" is a capture group, "$$" a dollar sign. Fails with the
    // library's message for a bad template or a limit hit (domain
    // "PLMRegularExpression", the PCRE2 error number as code).
    PLMResult<QString> replaceAll(const QString &text, const QString &replacement) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
    QString m_errorMessage;
};

inline constexpr char PLMRegularExpressionErrorDomain[] = "PLMRegularExpression";
