// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/find/PLMFindMatching.h"

#include "platform/PLMFileDescriptor.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decides whether a name or a file's content matches a Find query and produces the line shown for
// a hit. A matcher is compiled once and then tries a regular expression, a wildcard or plain text,
// in that order; names of plain ASCII can be settled on their bytes before decoding. For content,
// a file is opened, read whole or in windows, sieved by a byte search where the query allows it,
// decoded, and only then given to the matcher. The cheap byte tests must therefore agree with
// match(), which has the last word on content.
struct EncodingTitle {
    const char16_t *title;
    PLMFindTextEncoding encoding;
};

// The order here is the order of the menu, and both title functions read this one table, so a
// title and its encoding can't drift apart.
constexpr std::array<EncodingTitle, 8> kEncodingTitles{{
    {u"Auto encoding", PLMFindTextEncoding::Automatic},
    {u"UTF-8", PLMFindTextEncoding::UTF8},
    {u"UTF-16", PLMFindTextEncoding::UTF16},
    {u"UTF-16 LE", PLMFindTextEncoding::UTF16LE},
    {u"UTF-16 BE", PLMFindTextEncoding::UTF16BE},
    {u"Windows Latin 1", PLMFindTextEncoding::WindowsLatin1},
    {u"ISO Latin 1", PLMFindTextEncoding::ISOLatin1},
    {u"Mac Roman", PLMFindTextEncoding::MacRoman},
}};

// An underscore is neither letter, number nor mark, so "foo" in "foo_bar" counts as a whole word
// here.
bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Needs index of at least 1. A surrogate pair is joined, so that a letter outside the basic plane
// is judged as one character; a lone surrogate is returned as it stands.
char32_t codePointBefore(QStringView s, qsizetype index)
{
    const QChar low = s.at(index - 1);
    if (low.isLowSurrogate() && index >= 2 && s.at(index - 2).isHighSurrogate()) {
        return QChar::surrogateToUcs4(s.at(index - 2), low);
    }
    return low.unicode();
}

// Needs index below the string's size; pairs are joined as in codePointBefore().
char32_t codePointAt(QStringView s, qsizetype index)
{
    const QChar high = s.at(index);
    if (high.isHighSurrogate() && index + 1 < s.size() && s.at(index + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(high, s.at(index + 1));
    }
    return high.unicode();
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x0085;
}

std::optional<QString> decodeWithQt(QByteArrayView data, QStringConverter::Encoding encoding)
{
    // Stateless makes a sequence cut off at the end of the data an error, rather than something
    // kept for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder(data);
    // Asked only after the conversion to QString above, which is what does the decoding and sets
    // the error.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Single-byte code pages through ICU; a byte the code page leaves undefined
// refuses the data.
std::optional<QString> decodeWithICU(QByteArrayView data, const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU's default puts a substitution character in place of bad input; stopping turns it into a
    // failure, which lets the caller try another encoding.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QString text(data.size() * 2 + 1, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                         data.data(), int32_t(data.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The buffer was sized generously, so it is cut to the units ICU wrote.
    text.truncate(length);
    return text;
}

bool startsWithUTF16ByteOrderMark(QByteArrayView data)
{
    return data.size() >= 2
        && ((uchar(data[0]) == 0xFF && uchar(data[1]) == 0xFE) || (uchar(data[0]) == 0xFE && uchar(data[1]) == 0xFF));
}

std::optional<QString> decodeAs(QByteArrayView data, PLMFindTextEncoding encoding)
{
    switch (encoding) {
    case PLMFindTextEncoding::UTF8:
        return decodeWithQt(data, QStringConverter::Utf8);
    case PLMFindTextEncoding::UTF16:
        return decodeWithQt(data, QStringConverter::Utf16);
    case PLMFindTextEncoding::UTF16LE:
        return decodeWithQt(data, QStringConverter::Utf16LE);
    case PLMFindTextEncoding::UTF16BE:
        return decodeWithQt(data, QStringConverter::Utf16BE);
    case PLMFindTextEncoding::WindowsLatin1:
        return decodeWithICU(data, "windows-1252");
    case PLMFindTextEncoding::ISOLatin1:
        // Every byte is a Latin-1 character of the same value, so this case can't refuse data.
        return QString::fromLatin1(data);
    case PLMFindTextEncoding::MacRoman:
        return decodeWithICU(data, "macintosh");
    case PLMFindTextEncoding::Automatic:
        break;
    }
    return std::nullopt;
}

bool isUTF16(PLMFindTextEncoding encoding)
{
    return encoding == PLMFindTextEncoding::UTF16 || encoding == PLMFindTextEncoding::UTF16LE
        || encoding == PLMFindTextEncoding::UTF16BE;
}

// A byte search, ignoring ASCII case when asked; the needle is ASCII.
// Sixteen places at a time are tested for the needle's first and last byte
// (a letter's case folded by setting 0x20, which maps no other byte onto a
// lower-case letter); the few that pass are compared whole.
bool containsBytes(QByteArrayView haystack, const QByteArray &needle, bool caseSensitive)
{
    if (caseSensitive) {
        return haystack.contains(needle);
    }
    const qsizetype n = needle.size();
    if (n == 0) {
        return true;
    }
    if (haystack.size() < n) {
        return false;
    }
    // Built once, on first use; C++ makes that initialization of a local static thread-safe, which
    // matters as searches may run on any thread.
    static const std::array<uchar, 256> fold = [] {
        std::array<uchar, 256> table{};
        for (int c = 0; c < 256; ++c) {
            table[std::size_t(c)] = uchar(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return table;
    }();
    QVarLengthArray<uchar, 64> pattern(n);
    for (qsizetype i = 0; i < n; ++i) {
        pattern[i] = fold[uchar(needle[i])];
    }
    const uchar *data = reinterpret_cast<const uchar *>(haystack.data());
    const auto matchesAt = [&](qsizetype at) {
        for (qsizetype j = 0; j < n; ++j) {
            if (fold[data[at + j]] != pattern[j]) {
                return false;
            }
        }
        return true;
    };
    // The last place where the needle still fits: for 100 bytes and a needle of 5 it is 95.
    const qsizetype last = haystack.size() - n;
    qsizetype at = 0;
#if defined(__SSE2__)
    const auto isLetter = [](uchar c) { return c >= 'a' && c <= 'z'; };
    // The case bit is set only for letters. With "_" (0x5F) it would turn the same byte in the
    // data into 0x7F, and a real match would be missed.
    const __m128i firstFold = _mm_set1_epi8(char(isLetter(pattern[0]) ? 0x20 : 0));
    const __m128i firstByte = _mm_set1_epi8(char(pattern[0]));
    const __m128i lastFold = _mm_set1_epi8(char(isLetter(pattern[n - 1]) ? 0x20 : 0));
    const __m128i lastByte = _mm_set1_epi8(char(pattern[n - 1]));
    // All sixteen starts must be valid, which also keeps the second load in bounds. With 100 bytes
    // and a needle of 5, the block at 80 is the last one, and its second load covers bytes 84 to
    // 99.
    for (; at + 15 <= last; at += 16) {
        const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + n - 1));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(firsts, firstFold), firstByte),
                                                             _mm_cmpeq_epi8(_mm_or_si128(lasts, lastFold), lastByte))));
        // Bit k stands for a match of both end bytes at place at + k. The lowest bit is tried
        // first and then cleared, as 0110 becomes 0100.
        while (mask != 0) {
            if (matchesAt(at + qsizetype(__builtin_ctz(mask)))) {
                return true;
            }
            mask &= mask - 1;
        }
    }
#endif
    // Takes the places left over after the last full block, or all of them where SSE2 is not
    // available.
    for (; at <= last; ++at) {
        if (fold[data[at]] == pattern[0] && matchesAt(at)) {
            return true;
        }
    }
    return false;
}

// Reads until `buffer` holds `wanted` bytes or the file ends.
bool readFully(int fd, QByteArray &buffer, qsizetype offset, qsizetype wanted, qsizetype *got)
{
    qsizetype done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(fd, buffer.data() + offset + done, size_t(wanted - done));
        if (n < 0) {
            // A signal came before any byte was read; the read is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // The end of the file is no failure: the caller sees it by a count below what it wanted.
        if (n == 0) {
            break;
        }
        done += n;
    }
    *got = done;
    return true;
}

} // namespace

QStringList PLMFindEncodingTitles()
{
    QStringList titles;
    for (const EncodingTitle &entry : kEncodingTitles) {
        titles << QString::fromUtf16(entry.title);
    }
    return titles;
}

PLMFindTextEncoding PLMFindEncodingForTitle(const QString &title)
{
    for (const EncodingTitle &entry : kEncodingTitles) {
        if (title == QStringView(entry.title)) {
            return entry.encoding;
        }
    }
    return PLMFindTextEncoding::Automatic;
}

bool PLMFindRegexIsValid(const QString &pattern)
{
    return PLMRegularExpression(pattern).isValid();
}

std::shared_ptr<const PLMRegularExpression> PLMFindExpressionForPattern(const QString &pattern, bool caseSensitive,
                                                                        bool wholeWords)
{
    if (pattern.isEmpty()) {
        return nullptr;
    }
    // The group keeps alternatives together: "a|b" becomes "\b(?:a|b)\b", while without it each
    // boundary would bind to one alternative only.
    const QString source = wholeWords ? QStringLiteral("\\b(?:%1)\\b").arg(pattern) : pattern;
    auto expression = std::make_shared<const PLMRegularExpression>(
        source, caseSensitive ? PLMRegularExpression::NoOptions : PLMRegularExpression::CaseInsensitive);
    return expression->isValid() ? expression : nullptr;
}

bool PLMFindRangeIsWholeWord(qsizetype start, qsizetype length, QStringView string)
{
    if (start < 0 || length < 0 || start + length > string.size()) {
        return false;
    }
    // The start of the string counts as a boundary, and so does its end below. In "a cat." the
    // range 2, 3 has a space before it and a dot after it, so it passes; in "cats" the "s" refuses
    // it.
    if (start > 0 && isWordCharacter(codePointBefore(string, start))) {
        return false;
    }
    const qsizetype end = start + length;
    return end >= string.size() || !isWordCharacter(codePointAt(string, end));
}

PLMFindMatcher::PLMFindMatcher(const QString &query, std::shared_ptr<const PLMRegularExpression> expression,
                               bool caseSensitive, bool wholeWords, bool wildcardAllowed)
    : m_query(query), m_expression(std::move(expression)), m_caseSensitive(caseSensitive), m_wholeWords(wholeWords)
{
    // A given expression wins, so "*" and "?" in a regex keep their regex meaning.
    if (!m_expression && wildcardAllowed && (query.contains(u'*') || query.contains(u'?'))) {
        m_wildcard = std::make_shared<const PLMRegularExpression>(
            PLMRegularExpression::patternForWildcard(query),
            PLMRegularExpression::WholeText | (caseSensitive ? 0u : unsigned(PLMRegularExpression::CaseInsensitive)));
    }
    // Accepts 1 to 0x7F in one comparison: for a zero character the unsigned subtraction wraps to
    // a huge value and fails.
    const bool ascii = std::all_of(query.cbegin(), query.cend(), [](QChar c) { return c.unicode() - 1u < 0x7Fu; });
    // Byte matching is offered only where it can give match()'s answer; word boundaries and
    // regular expressions are left to match(). An empty query keeps the form None, which
    // matchesASCII() relies on.
    if (!m_expression && !wholeWords && ascii && !query.isEmpty()) {
        m_asciiForm = m_wildcard ? ASCIIForm::Wildcard : ASCIIForm::Plain;
        m_asciiQuery = caseSensitive ? query.toLatin1() : query.toLatin1().toLower();
    }
}

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Glob on ASCII: "*" any run, "?" one byte, anything else itself; `pattern`
// is lower case when `fold`.
bool asciiWildcardMatches(QByteArrayView name, QByteArrayView pattern, bool fold)
{
    const auto same = [fold](char p, char n) { return p == (fold ? asciiLower(n) : n); };
    qsizetype n = 0;
    qsizetype p = 0;
    // Place of the latest "*" in the pattern, or -1 before there is one; resume is where in the
    // name the text after that star was last tried.
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, as a name may itself contain "*", and the star
        // would then be used up as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // A mismatch lets the latest star take one more byte and tries again. For "*.txt" and
            // "a.b.txt", the dot at 1 fits but "b" is not "t"; the star grows until the dot at 3
            // fits and the rest follows.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "*" accepts even an empty name.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool asciiContains(QByteArrayView name, QByteArrayView needle, bool fold)
{
    if (!fold) {
        return name.contains(needle);
    }
    // Negative when the needle is longer than the name; the loop then never starts.
    const qsizetype last = name.size() - needle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype j = 0;
        while (j < needle.size() && asciiLower(name[i + j]) == needle[j]) {
            ++j;
        }
        if (j == needle.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<bool> PLMFindMatcher::matchesASCII(QByteArrayView name) const
{
    if (m_asciiForm == ASCIIForm::None) {
        return m_query.isEmpty() ? std::optional<bool>(true) : std::nullopt;
    }
    for (const char c : name) {
        // One such byte leaves the decision to match(): "é" takes two bytes in UTF-8, for example,
        // while "?" here stands for one.
        if (uchar(c) >= 0x80) {
            return std::nullopt;
        }
    }
    const bool fold = !m_caseSensitive;
    return m_asciiForm == ASCIIForm::Wildcard ? asciiWildcardMatches(name, m_asciiQuery, fold)
                                              : asciiContains(name, m_asciiQuery, fold);
}

std::optional<PLMFindMatch> PLMFindMatcher::matchAcceptedASCII(QStringView string) const
{
    // Only for names matchesASCII() answered with true, as nothing is checked again here. Plain
    // text still goes through match(), which finds the position.
    if (m_asciiForm == ASCIIForm::Wildcard) {
        return PLMFindMatch{m_query, 0, string.size()};
    }
    return match(string);
}

std::optional<PLMFindMatch> PLMFindMatcher::match(QStringView string) const
{
    if (m_query.isEmpty()) {
        return PLMFindMatch{};
    }
    if (m_expression) {
        const auto found = m_expression->firstMatch(string);
        if (!found) {
            return std::nullopt;
        }
        return PLMFindMatch{string.mid(found->start, found->length).toString(), found->start, found->length};
    }
    if (m_wildcard) {
        if (!m_wildcard->matches(string)) {
            return std::nullopt;
        }
        // A wildcard covers the entire string, so the range is all of it, while the text is the
        // query as typed.
        return PLMFindMatch{m_query, 0, string.size()};
    }
    const Qt::CaseSensitivity sensitivity = m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (true) {
        const qsizetype index = string.indexOf(QStringView(m_query), from, sensitivity);
        if (index < 0) {
            return std::nullopt;
        }
        // A case-insensitive match has the query's length: Qt folds one
        // code unit to one.
        const qsizetype length = m_query.size();
        if (!m_wholeWords || PLMFindRangeIsWholeWord(index, length, string)) {
            return PLMFindMatch{string.mid(index, length).toString(), index, length};
        }
        // One step on, not past the whole match, since candidates can overlap. For the whole words
        // "a a" in "ba a a", the match at 1 fails because of the "b"; the good one at 3 would be
        // skipped by a jump to 4.
        from = index + 1;
    }
}

bool PLMFindDataLooksBinary(QByteArrayView data, PLMFindTextEncoding encoding)
{
    if (isUTF16(encoding)) {
        return false;
    }
    // The minimum is needed because first() must not be asked for more bytes than there are.
    return data.first(std::min<qsizetype>(data.size(), 4096)).contains('\0');
}

std::optional<QString> PLMFindContentStringFromData(QByteArrayView data, PLMFindTextEncoding encoding,
                                                    PLMFindTextEncoding *used)
{
    // An encoding chosen by name has no fallback, and unlike the automatic case it may return an
    // empty text.
    if (encoding != PLMFindTextEncoding::Automatic) {
        auto text = decodeAs(data, encoding);
        if (text && used) {
            *used = encoding;
        }
        return text;
    }
    // UTF-16 is tried only after a byte-order mark: Latin-1 text without one
    // would otherwise decode as UTF-16 nonsense and never reach Latin 1.
    const bool marked = startsWithUTF16ByteOrderMark(data);
    // UTF-8 comes first because it is strict: bytes that don't form valid sequences are refused,
    // and the single-byte encodings get their turn.
    for (const PLMFindTextEncoding candidate :
         {PLMFindTextEncoding::UTF8, PLMFindTextEncoding::UTF16, PLMFindTextEncoding::WindowsLatin1,
          PLMFindTextEncoding::ISOLatin1, PLMFindTextEncoding::MacRoman}) {
        if (candidate == PLMFindTextEncoding::UTF16 && !marked) {
            continue;
        }
        auto text = decodeAs(data, candidate);
        if (text && !text->isEmpty()) {
            if (used) {
                *used = candidate;
            }
            return text;
        }
    }
    return std::nullopt;
}

QString PLMFindMatchLine(QStringView text, const PLMFindMatch &match)
{
    // Clamped so that a range outside the text can't index beyond it, and the end never lies
    // before the start.
    qsizetype start = std::clamp<qsizetype>(match.start, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(match.start + match.length, start, text.size());
    // Both ends grow outwards to the nearest line end. For "one\ntwo\nthree" and a match of "w" at
    // 5, the start moves to 4 and the end to 7, giving "two"; a match across a line end keeps both
    // lines.
    while (start > 0 && !isLineTerminator(text.at(start - 1))) {
        --start;
    }
    while (end < text.size() && !isLineTerminator(text.at(end))) {
        ++end;
    }
    const QString line = text.mid(start, end - start).trimmed().toString();
    if (line.isEmpty()) {
        return match.text;
    }
    if (line.size() > kPLMFindMatchLineLimit) {
        return line.left(kPLMFindMatchLineLimit) + QStringLiteral("...");
    }
    return line;
}

std::optional<QString> PLMFindTextMatchInFile(int directoryFD, const QByteArray &name, const PLMFindMatcher &matcher,
                                              PLMFindTextEncoding encoding, const std::atomic<bool> *cancelled,
                                              bool listedRegular, std::optional<quint64> *openedSize)
{
    // Only a regular file (through links) is opened at all: opening a
    // device can have effects. Without blocking, should it change between.
    struct stat before {
    };
    // With flags 0, fstatat follows links, so a link to a regular file passes.
    if (!listedRegular && (::fstatat(directoryFD, name.constData(), &before, 0) != 0 || !S_ISREG(before.st_mode))) {
        return std::nullopt;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (listedRegular ? O_NOFOLLOW : 0);
    const PLMFileDescriptor fd(::openat(directoryFD, name.constData(), flags));
    if (!fd.isValid()) {
        return std::nullopt;
    }
    struct stat info {
    };
    // Checked again on the open descriptor, because the name may have come to stand for something
    // else since the listing or the look before.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Set before the empty-file test, so an empty file still reports its size of 0.
    if (openedSize != nullptr) {
        *openedSize = quint64(info.st_size);
    }
    if (info.st_size <= 0) {
        return std::nullopt;
    }
    const bool whole = info.st_size <= kPLMFindWholeFileLimit;
    // The extra byte lets one read show the end: a file of 1000 bytes gets a window of 1001, and
    // 1000 bytes read is less than that.
    const qsizetype window = whole ? qsizetype(info.st_size) + 1 : qsizetype(kPLMFindWindowSize);

    // Plain ASCII text has the same bytes in every encoding but UTF-16.
    QByteArray needle;
    // Whole words may use the byte sieve too, since it only drops pieces without the text; match()
    // still checks the boundaries.
    if (!matcher.isRegex() && !matcher.isWildcard() && !isUTF16(encoding)) {
        bool ascii = !matcher.query().isEmpty();
        for (const QChar c : matcher.query()) {
            ascii = ascii && c.unicode() < 0x80 && c.unicode() != 0;
        }
        if (ascii) {
            needle = matcher.query().toLatin1();
        }
    }
    // Generous room in bytes for a query lying across a cut: ten UTF-16 units give 10 * 4 + 4 =
    // 44.
    const qsizetype overlap = std::max<qsizetype>(matcher.query().size() * 4, 4) + 4;

    QByteArray buffer;
    qsizetype carried = 0;
    bool first = true;
    PLMFindTextEncoding chosen = encoding;
    while (true) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        // The bytes carried over stay at the front, and the new window is read in behind them.
        buffer.resize(carried + window);
        qsizetype got = 0;
        if (!readFully(fd.get(), buffer, carried, window, &got)) {
            return std::nullopt;
        }
        const bool atEnd = got < window;
        const qsizetype filled = carried + got;
        QByteArrayView data(buffer.constData(), filled);
        // Judged on the first window only; it can be empty if the file was truncated after its
        // size was taken.
        if (first && (data.isEmpty() || PLMFindDataLooksBinary(data, encoding))) {
            return std::nullopt;
        }
        qsizetype cut = filled;
        qsizetype nextStart = filled;
        if (!atEnd) {
            // Cut after the last line end; a line longer than the window is
            // cut where it stands and the next window repeats its tail.
            const qsizetype newline = isUTF16(chosen) ? -1 : data.lastIndexOf('\n');
            // The piece ends with its line, so nothing is repeated. With 100 bytes filled and the
            // newline at 89, the cut is 90 and ten bytes are carried over.
            if (newline > 0) {
                cut = newline + 1;
                nextStart = cut;
            } else {
                // UTF-16 is not cut at newline bytes, because 0x0A can also be half of another
                // unit, as in U+010A. An even cut keeps units whole: 11 becomes 10.
                if (isUTF16(chosen)) {
                    cut &= ~qsizetype(1);
                } else {
                    // Steps back over continuation bytes and then the lead byte, so no UTF-8
                    // character is split. A window ending in E2 82, the beginning of a euro sign,
                    // loses both bytes from this piece; they come again in the next.
                    while (cut > 0 && (uchar(buffer[cut - 1]) & 0xC0) == 0x80) {
                        --cut;
                    }
                    if (cut > 0 && uchar(buffer[cut - 1]) >= 0xC0) {
                        --cut;
                    }
                }
                // At least 1, so each round drops something from the buffer and the loop can't
                // stand still.
                nextStart = std::max<qsizetype>(cut - (overlap & ~qsizetype(1)), 1);
            }
        }
        const QByteArrayView piece = data.first(cut);
        // Decoding a window costs far more than this scan, so a piece without the needle is passed
        // over undecoded.
        if (needle.isEmpty() || containsBytes(piece, needle, matcher.caseSensitive())) {
            PLMFindTextEncoding used = chosen;
            const auto text = PLMFindContentStringFromData(piece, chosen, &used);
            if (text) {
                if (first) {
                    // The encoding that decoded the first window is kept for the later ones, so
                    // they are not guessed anew.
                    chosen = used;
                }
                if (const auto found = matcher.match(*text)) {
                    return PLMFindMatchLine(*text, *found);
                }
            }
        }
        first = false;
        if (atEnd) {
            return std::nullopt;
        }
        carried = filled - nextStart;
        // memmove rather than memcpy, since the carried tail may overlap its new place at the
        // front.
        std::memmove(buffer.data(), buffer.constData() + nextStart, size_t(carried));
    }
}

std::optional<QString> PLMFindTextMatchInFile(const QByteArray &path, const PLMFindMatcher &matcher,
                                              PLMFindTextEncoding encoding, const std::atomic<bool> *cancelled)
{
    // AT_FDCWD resolves a relative path against the working directory and is ignored for an
    // absolute one. The path comes from no listing, so it gets the look before opening, and links
    // are followed.
    return PLMFindTextMatchInFile(AT_FDCWD, path, matcher, encoding, cancelled);
}
