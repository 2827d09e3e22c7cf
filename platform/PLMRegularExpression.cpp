// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMRegularExpression.h"

// Compiles a pattern once, in the constructor, and runs it over UTF-16 text with PCRE2. A failed
// compile leaves m_compiled null, which matches and firstMatch treat as no match and replaceAll
// reports as an error. Each run passes the match context that carries the limits. The width has to
// be defined before pcre2.h is included: it selects the 16-bit functions, which take QString's
// code units without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {

QString errorText(int errorCode)
{
    PCRE2_UCHAR buffer[256];
    // The size is in code units, not bytes; an unknown code gives a negative length and so the
    // fallback text.
    const int length = pcre2_get_error_message(errorCode, buffer, sizeof buffer / sizeof buffer[0]);
    return length > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length)
                      : QStringLiteral("invalid pattern");
}

// One match-data block per thread, reused for every text (PCRE2 keeps its
// backtracking frames in it). One pair of offsets: the whole match.
pcre2_match_data *threadMatchData()
{
    // Freed when its thread ends. The next match on the thread overwrites the offsets, so they
    // must be read before then.
    struct Holder {
        pcre2_match_data *data = pcre2_match_data_create(1, nullptr);
        ~Holder() { pcre2_match_data_free(data); }
    };
    thread_local Holder holder;
    return holder.data;
}

} // namespace

// Both free functions accept null, so an object left half filled by a failed compile is destroyed
// properly.
struct PLMRegularExpression::Compiled {
    pcre2_code *code = nullptr;
    pcre2_match_context *context = nullptr;
    ~Compiled()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

PLMRegularExpression::PLMRegularExpression(const QString &pattern, unsigned options)
{
    // Text may hold unpaired surrogates: with PCRE2_MATCH_INVALID_UTF they match nothing instead
    // of failing the call. The pattern itself must still be valid UTF-16.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & CaseInsensitive) {
        flags |= PCRE2_CASELESS;
    }
    // Lets "." cross newlines and keeps "$" from matching before a final one: "^a$" then rejects
    // "a\n", which it otherwise accepts.
    if (options & WholeText) {
        flags |= PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY;
    }
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), flags,
                                   &errorCode, &errorOffset, nullptr);
    if (compiled->code == nullptr) {
        m_errorMessage = QStringLiteral("%1 at offset %2").arg(errorText(errorCode)).arg(qulonglong(errorOffset));
        return;
    }
    // The JIT is several times faster and honours the match limit; where it
    // is not available the interpreter does the same work.
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
    compiled->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(compiled->context, kMatchLimit);
    // Only the interpreter heeds this limit; JIT code ignores it.
    pcre2_set_depth_limit(compiled->context, kDepthLimit);
    // Set last, so a non-null m_compiled has both its code and its context.
    m_compiled = std::move(compiled);
}

bool PLMRegularExpression::matches(QStringView text) const
{
    if (!m_compiled) {
        return false;
    }
    const int result = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                                   PCRE2_SIZE(text.size()), 0, 0, threadMatchData(), m_compiled->context);
    // 0 means "matched, ovector too small"; every negative value, the limits
    // included, counts as no match.
    return result >= 0;
}

std::optional<PLMRegularExpression::Match> PLMRegularExpression::firstMatch(QStringView text, qsizetype from) const
{
    // A start equal to the size is allowed: an empty match can still be found at the end.
    if (!m_compiled || from < 0 || from > text.size()) {
        return std::nullopt;
    }
    pcre2_match_data *data = threadMatchData();
    // The whole text is passed with an offset, not a slice, so lookbehinds and "^" see what comes
    // before: from 1 in "ab", "b" matches but "^b" does not.
    const int result = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                                   PCRE2_SIZE(text.size()), PCRE2_SIZE(from), 0, data, m_compiled->context);
    if (result < 0) {
        return std::nullopt;
    }
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data);
    // \K in a lookbehind can put the end before the start.
    if (vector[1] < vector[0]) {
        // The offsets are unsigned, so subtracting here would wrap; the match is given as empty.
        return Match{qsizetype(vector[0]), 0};
    }
    return Match{qsizetype(vector[0]), qsizetype(vector[1] - vector[0])};
}

// "a*.t?t" becomes "^a.*\.t.t$". Letters and digits stay unescaped because a backslash would give
// many of them a meaning, as in "\d". Whether "*" crosses newlines depends on compiling the result
// with WholeText.
QString PLMRegularExpression::patternForWildcard(QStringView wildcard)
{
    QString pattern = QStringLiteral("^");
    pattern.reserve(wildcard.size() * 2 + 2);
    for (const QChar c : wildcard) {
        if (c == u'*') {
            pattern += QLatin1String(".*");
        } else if (c == u'?') {
            pattern += u'.';
        } else if (c.unicode() < 0x80 && !c.isLetterOrNumber()) {
            // An escaped ASCII punctuation mark or space is always literal.
            if (c.unicode() == 0) {
                pattern += QLatin1String("\\x{0}");
                continue;
            }
            pattern += u'\\';
            pattern += c;
        } else {
            pattern += c;
        }
    }
    pattern += u'$';
    return pattern;
}

// The replacement follows PCRE2's syntax, so "$1" inserts a group and "$$" a dollar sign. Text
// without a match comes back unchanged.
PLMResult<QString> PLMRegularExpression::replaceAll(const QString &text, const QString &replacement) const
{
    if (!m_compiled) {
        return PLMErrorValue(QLatin1String(PLMRegularExpressionErrorDomain), 0, m_errorMessage);
    }
    const uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    // A first guess that fits most names; PCRE2 tells the length it needs
    // when the guess was short.
    QString output(text.size() * 2 + replacement.size() + 16, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Capacity going in; coming out, the length written or, after an overflow, the length
        // needed with its terminating zero.
        PCRE2_SIZE length = PCRE2_SIZE(output.size());
        // Match data is null so that PCRE2 makes a block with room for the pattern's groups; the
        // thread's block holds one pair.
        const int result
            = pcre2_substitute(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0,
                               flags, nullptr, m_compiled->context, reinterpret_cast<PCRE2_SPTR>(replacement.utf16()),
                               PCRE2_SIZE(replacement.size()), reinterpret_cast<PCRE2_UCHAR *>(output.data()), &length);
        if (result >= 0) {
            output.truncate(qsizetype(length));
            return output;
        }
        // Only a short buffer earns a second try; reaching a match limit is an error here, not a
        // "no match".
        if (result != PCRE2_ERROR_NOMEMORY || attempt > 0) {
            return PLMErrorValue(QLatin1String(PLMRegularExpressionErrorDomain), result, errorText(result));
        }
        output.resize(qsizetype(length));
    }
    return PLMErrorValue(QLatin1String(PLMRegularExpressionErrorDomain), PCRE2_ERROR_NOMEMORY,
                         errorText(PCRE2_ERROR_NOMEMORY));
}
