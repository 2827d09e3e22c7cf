// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMRegularExpression.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

// How Find decides that a name or a file's content matches, and what its
// match column shows. Everything here is pure or reads one file, keeps no
// state and may run on any thread; a compiled matcher is immutable.

// File content encodings, by their values in the encoding menu's order.
enum class PLMFindTextEncoding : quint32 {
    Automatic = 0,
    UTF8 = 4,
    UTF16 = 10, // byte order from a byte-order mark
    UTF16LE = 2483028224u,
    UTF16BE = 2415919360u,
    WindowsLatin1 = 12,
    ISOLatin1 = 5,
    MacRoman = 30,
};

// The encoding menu's titles, in order ("Auto encoding" first).
QStringList PLMFindEncodingTitles();
// The encoding a title stands for; any unknown title is automatic.
PLMFindTextEncoding PLMFindEncodingForTitle(const QString &title);

// Whether `pattern` compiles as a regular expression.
bool PLMFindRegexIsValid(const QString &pattern);
// The compiled pattern, wrapped as "\b(?:pattern)\b" for whole words; none
// for an empty pattern or one that does not compile. Word boundaries follow
// Unicode's letters, marks and digits.
std::shared_ptr<const PLMRegularExpression> PLMFindExpressionForPattern(const QString &pattern, bool caseSensitive,
                                                                        bool wholeWords);

// Whether [start, start + length) of `string` stands as a whole word: the
// characters beside it, where there are any, are not letters, marks or
// digits.
bool PLMFindRangeIsWholeWord(qsizetype start, qsizetype length, QStringView string);

struct PLMFindMatch {
    QString text;
    qsizetype start = 0;
    qsizetype length = 0;
};

// One query compiled once for a whole search. Without an expression (no
// regex, or one that did not compile) a query holding "*" or "?" is an
// anchored wildcard when wildcards are allowed, else plain text.
class PLMFindMatcher
{
public:
    PLMFindMatcher() = default;
    PLMFindMatcher(const QString &query, std::shared_ptr<const PLMRegularExpression> expression, bool caseSensitive,
                   bool wholeWords, bool wildcardAllowed);

    const QString &query() const { return m_query; }
    // match() for a name whose bytes matchesASCII() accepted: an anchored
    // wildcard's answer is then known without matching again.
    std::optional<PLMFindMatch> matchAcceptedASCII(QStringView string) const;
    bool isRegex() const { return m_expression != nullptr; }
    bool isWildcard() const { return m_wildcard != nullptr; }
    bool caseSensitive() const { return m_caseSensitive; }

    // The first match in `string`, or none. An empty query matches with an
    // empty text.
    std::optional<PLMFindMatch> match(QStringView string) const;
    // Decided on a name's bytes, before decoding it: false only where
    // match() finds nothing in the decoded name either. None when the bytes
    // or the query are not plain ASCII, or the query is a regex or whole
    // words: then only match() decides.
    std::optional<bool> matchesASCII(QByteArrayView name) const;

private:
    enum class ASCIIForm : quint8 { None, Plain, Wildcard };
    ASCIIForm m_asciiForm = ASCIIForm::None;
    QByteArray m_asciiQuery; // lower case unless case-sensitive
    QString m_query;
    std::shared_ptr<const PLMRegularExpression> m_expression;
    std::shared_ptr<const PLMRegularExpression> m_wildcard;
    bool m_caseSensitive = false;
    bool m_wholeWords = false;
};

// Whether bytes count as binary: a zero byte among the first 4,096, except
// for the UTF-16 encodings. Empty data is not binary.
bool PLMFindDataLooksBinary(QByteArrayView data, PLMFindTextEncoding encoding);

// The bytes decoded, or none when the encoding refuses them. Automatic tries
// UTF-8, then UTF-16 only when a byte-order mark starts the data, then
// Windows Latin 1, ISO Latin 1 and Mac Roman, and takes the first non-empty
// text. `used`, when given, gets the encoding that decoded.
std::optional<QString> PLMFindContentStringFromData(QByteArrayView data, PLMFindTextEncoding encoding,
                                                    PLMFindTextEncoding *used = nullptr);

// The match column text for a match in `text`: the lines it touches, trimmed,
// cut to 220 UTF-16 units followed by "..."; the match text when the lines
// are blank.
QString PLMFindMatchLine(QStringView text, const PLMFindMatch &match);

// Limits of the content search.
inline constexpr qint64 kPLMFindWholeFileLimit = 32ll * 1024 * 1024;
inline constexpr qint64 kPLMFindWindowSize = 8ll * 1024 * 1024;
inline constexpr qsizetype kPLMFindMatchLineLimit = 220;

// The content search of one local file: the match column text, or none. Only
// regular files are read (opened without blocking, so a FIFO or device
// named by a link is passed over), with read(), never mapped. Files up to
// kPLMFindWholeFileLimit are decoded whole; larger ones in windows of
// kPLMFindWindowSize cut at line ends, `cancelled` looked at before each.
// A plain query of ASCII text is first looked for as bytes.
// `listedRegular`: a listing just named it a regular file, so it is opened
// without a look first (and never through a link that replaced it).
// `openedSize`, when given, gets the size of the file it opened (unset when
// it opened none), so that a hit needs no second look for its Size column.
std::optional<QString> PLMFindTextMatchInFile(int directoryFD, const QByteArray &name, const PLMFindMatcher &matcher,
                                              PLMFindTextEncoding encoding,
                                              const std::atomic<bool> *cancelled = nullptr, bool listedRegular = false,
                                              std::optional<quint64> *openedSize = nullptr);
std::optional<QString> PLMFindTextMatchInFile(const QByteArray &path, const PLMFindMatcher &matcher,
                                              PLMFindTextEncoding encoding,
                                              const std::atomic<bool> *cancelled = nullptr);
