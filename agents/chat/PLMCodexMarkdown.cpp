// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexMarkdown.h"

#include <QFontDatabase>
#include <QHash>
#include <QRegularExpression>
#include <QTextCursor>

#include <cmath>

namespace {

// Returns a resized copy of the base font, so family and other attributes carry over. Sizes below
// one point are raised to 1.0, since Qt refuses a point size of zero or less: a base of 1.2 asked
// for at half a point smaller gives 1.0, not 0.7.
QFont sizedFont(const QFont &base, qreal pointSize, QFont::Weight weight)
{
    QFont font(base);
    font.setPointSizeF(std::max<qreal>(pointSize, 1.0));
    font.setWeight(weight);
    return font;
}

// Starts from the fixed font rather than the font of the surrounding line and forces normal
// weight, so inline code in a bold heading takes the heading's size but not its boldness.
QFont monospaceFont(const QFont &fixed, qreal pointSize)
{
    QFont font = fixed;
    font.setPointSizeF(std::max<qreal>(pointSize, 1.0));
    font.setWeight(QFont::Normal);
    return font;
}

// Cache key for plain(). The hash function below has to stay in this namespace, where QHash finds
// it by argument-dependent lookup, and has to agree with the equality: equal keys must give equal
// hashes.
struct FormatKey {
    QFont font;
    QColor color;
    friend bool operator==(const FormatKey &, const FormatKey &) = default;
};

size_t qHash(const FormatKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.color.rgba64());
}

QTextCharFormat plain(const QFont &font, const QColor &color)
{
    // Setting a font writes a dozen properties, and every answer asks for
    // the same few formats: made once per thread (answers are styled on the
    // agent run's thread too).
    thread_local QHash<FormatKey, QTextCharFormat> made;
    FormatKey key{font, color};
    if (const auto found = made.constFind(key); found != made.constEnd()) {
        return *found;
    }
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // The cache is emptied outright once it holds 256 formats, which bounds its memory without
    // tracking use. Callers receive copies, so clearing it invalidates nothing they hold.
    if (made.size() >= 256) {
        made.clear();
    }
    made.insert(std::move(key), format);
    return format;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A line of nothing but blanks gives an empty string: the first loop runs start up to end, and the
// second then has nothing to do. Other whitespace, such as a carriage return, is kept.
QString trimmedSpacesAndTabs(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start))) {
        ++start;
    }
    while (end > start && isBlank(line.at(end - 1))) {
        --end;
    }
    return line.mid(start, end - start);
}

// The name is matched against the directive in the text, and the label is what the reader sees in
// its place.
struct Notice {
    const char *name;
    const char *label;
};
constexpr Notice kNotices[] = {
    {"git-commit", "Git committed changes"},
    {"git-push", "Git pushed changes"},
    {"git-stage", "Git staged changes"},
};

// Turns a directive line into a readable notice, or returns nullopt so that the caller treats the
// line as ordinary text. For example, ::git-push{cwd="/home/me/app/" branch="main"} becomes "✓ Git
// pushed changes (app, main)".
std::optional<QString> noticeText(const QString &trimmed)
{
    if (!trimmed.startsWith(QLatin1String("::"))) {
        return std::nullopt;
    }
    const qsizetype brace = trimmed.indexOf(u'{', 2);
    // Covers both a missing brace (-1) and an empty name, where the brace directly follows the
    // colons at index 2.
    if (brace <= 2) {
        return std::nullopt;
    }
    const QStringView name = QStringView(trimmed).mid(2, brace - 2);
    const char *label = nullptr;
    for (const Notice &notice : kNotices) {
        // The match is exact and case-sensitive, so an unknown name, or one with a space before
        // the brace, leaves label null and the line is not a notice.
        if (name == QLatin1String(notice.name)) {
            label = notice.label;
        }
    }
    if (label == nullptr) {
        return std::nullopt;
    }
    // A value needs at least one character between the quotes, so branch="" counts as absent. If
    // an attribute is repeated, the last one wins.
    static const QRegularExpression parts(QStringLiteral(R"re((cwd|branch)="([^"]+)")re"));
    QString cwd;
    QString branch;
    for (auto it = parts.globalMatch(trimmed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value = match.captured(2);
        if (match.captured(1) == u"cwd") {
            QString last = value;
            // Trailing slashes go first, otherwise the part after the last slash would be empty. A
            // lone "/" is kept by the size check, yields an empty last part, and so falls back to
            // the value as written.
            while (last.endsWith(u'/') && last.size() > 1) {
                last.chop(1);
            }
            last = last.mid(last.lastIndexOf(u'/') + 1);
            cwd = last.isEmpty() ? value : last;
        } else {
            branch = value;
        }
    }
    QStringList shown;
    if (!cwd.isEmpty()) {
        shown.append(cwd);
    }
    if (!branch.isEmpty()) {
        shown.append(branch);
    }
    if (shown.isEmpty()) {
        return QStringLiteral("✓ ") + QLatin1String(label);
    }
    // Both arguments go into one arg() call, which substitutes them in a single pass, so a branch
    // name containing "%1" is not expanded again.
    return QStringLiteral("✓ %1 (%2)").arg(QLatin1String(label), shown.join(QLatin1String(", ")));
}

// Builds a flat list of styled runs from Markdown text. render() walks the lines and picks a font
// for each, inlineLine() splits a line at its inline markers, and both add to m_out in reading
// order.
class Renderer
{
public:
    Renderer(const QFont &base, const QColor &color, const QColor &accent, const QFont &fixed)
        : m_base(base), m_fixed(fixed), m_color(color), m_accent(accent)
    {
    }

    void append(const QString &text, const QTextCharFormat &format)
    {
        if (!text.isEmpty()) {
            m_out.append({text, format, std::nullopt});
        }
    }

    // Repeatedly finds the nearest marker at or after p, emits the text before it as regular, then
    // handles the marker. Marked text is not scanned again, so markers do not nest. Every path
    // returns or moves p forward, which guarantees the loop ends.
    void inlineLine(const QString &text, const QFont &lineFont)
    {
        const QTextCharFormat regular = plain(lineFont, m_color);
        qsizetype p = 0;
        const qsizetype size = text.size();
        while (p < size) {
            qsizetype opener = -1;
            int kind = 0;
            const std::array<qsizetype, 4> found{text.indexOf(QLatin1String("**"), p), text.indexOf(u'`', p),
                                                 text.indexOf(u'[', p), text.indexOf(QLatin1String("<http"), p)};
            // Picks the smallest non-negative index. The resulting kind is the position in the
            // array: 0 bold, 1 code, 2 link, 3 address in angle brackets, so the array order and
            // the branches below must change together.
            for (int k = 0; k < 4; ++k) {
                if (found[k] >= 0 && (opener < 0 || found[k] < opener)) {
                    opener = found[k];
                    kind = k;
                }
            }
            if (opener < 0) {
                append(text.mid(p), regular);
                return;
            }
            append(text.mid(p, opener - p), regular);
            if (kind == 0 || kind == 1) {
                const qsizetype markerSize = kind == 0 ? 2 : 1;
                const qsizetype close
                    = kind == 0 ? text.indexOf(QLatin1String("**"), opener + 2) : text.indexOf(u'`', opener + 1);
                // Without a closing marker the rest of the line is shown literally, marker
                // included: "a **b" gives the runs "a " and "**b".
                if (close < 0) {
                    append(text.mid(opener), regular);
                    return;
                }
                const QString inner = text.mid(opener + markerSize, close - opener - markerSize);
                if (kind == 0) {
                    append(inner, plain(sizedFont(lineFont, lineFont.pointSizeF(), QFont::DemiBold), m_color));
                } else {
                    append(inner, plain(monospaceFont(m_fixed, lineFont.pointSizeF()), m_accent));
                }
                p = close + markerSize;
            } else if (kind == 2) {
                const qsizetype middle = text.indexOf(QLatin1String("]("), opener + 1);
                // Only the bracket is emitted as text and scanning resumes right after it, so
                // later markers still work: "[x] **b**" gives "[", "x] " and a bold "b".
                if (middle < 0) {
                    append(QStringLiteral("["), regular);
                    p = opener + 1;
                    continue;
                }
                const QString label = text.mid(opener + 1, middle - opener - 1);
                const qsizetype close = text.indexOf(u')', middle + 2);
                const QString target = close < 0 ? QString() : text.mid(middle + 2, close - middle - 2);
                // A missing parenthesis leaves the target empty, which converts to an invalid URL,
                // so that case and a refused target both end in the literal bracket below.
                const QUrl url = PLMCodexURLForMarkdownTarget(target);
                if (url.isValid() && close >= 0 && !label.isEmpty()) {
                    append(label, PLMCodexLinkFormat(lineFont, url));
                    p = close + 1;
                } else {
                    append(QStringLiteral("["), regular);
                    p = opener + 1;
                }
            } else {
                const qsizetype close = text.indexOf(u'>', opener + 1);
                const QUrl url
                    = close < 0 ? QUrl() : PLMCodexURLForMarkdownTarget(text.mid(opener + 1, close - opener - 1));
                // Handles an unclosed bracket and a refused address alike. The address then stays
                // regular text, which PLMCodexLinkBareAddresses can still turn into a link.
                if (!url.isValid()) {
                    append(QStringLiteral("<"), regular);
                    p = opener + 1;
                    continue;
                }
                append(text.mid(opener + 1, close - opener - 1), PLMCodexLinkFormat(lineFont, url));
                p = close + 1;
            }
        }
    }

    // Meant for one call per object, because the collected runs are moved out at the end. Line
    // breaks are emitted as separate "\n" runs, and only when another line follows, so the result
    // gains no trailing newline.
    PLMCodexStyledText render(const QString &text)
    {
        // A font sized in pixels reports -1 as its point size, so 13 stands in as the base for the
        // derived sizes.
        const qreal b = m_base.pointSizeF() > 0 ? m_base.pointSizeF() : 13.0;
        const QTextCharFormat baseFormat = plain(m_base, m_color);
        QTextCharFormat codeFormat = plain(monospaceFont(m_fixed, b), m_color);
        QColor codeBackground = m_accent;
        codeBackground.setAlphaF(0.1f);
        codeFormat.setBackground(codeBackground);
        QTextBlockFormat codeBlock;
        // The margin scales with the text: a 13 point base gives 11.7, rounded up to 12.
        const qreal indent = std::ceil(0.9 * b);
        codeBlock.setLeftMargin(indent);
        codeBlock.setRightMargin(indent);
        QColor dimmed = m_color;
        // Multiplies the colour's own alpha, so an already translucent colour gets fainter still:
        // 0.5 becomes 0.35.
        dimmed.setAlphaF(m_color.alphaF() * 0.7f);
        QColor noticeColor = QColor::fromRgbF(1, 1, 1, 0.7f);

        const QStringList lines = text.split(u'\n');
        bool inCode = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            const bool more = i + 1 < lines.size();
            const QString trimmed = trimmedSpacesAndTabs(line);
            if (const std::optional<QString> notice = noticeText(trimmed)) {
                append(*notice, plain(sizedFont(m_base, b - 0.5, QFont::DemiBold), noticeColor));
                if (more) {
                    append(QStringLiteral("\n"), baseFormat);
                }
                continue;
            }
            // A fence line is never shown, nor is anything after its backticks, such as a language
            // name. Opening one needs no newline, as the previous line has already added its own.
            // A fence left open makes the remaining lines code.
            if (trimmed.startsWith(QLatin1String("```"))) {
                inCode = !inCode;
                if (!inCode && more) {
                    append(QStringLiteral("\n"), baseFormat);
                }
                continue;
            }
            if (inCode) {
                // An empty code line becomes two spaces so that there is still a run to carry the
                // background and margins. Other lines get one leading space, which is also part of
                // the plain text.
                m_out.append({line.isEmpty() ? QStringLiteral("  ") : u' ' + line, codeFormat, codeBlock});
                // The last code line leaves its newline to the closing fence, which adds it in the
                // base format; otherwise a blank code paragraph would follow. "```", "a", "```",
                // "b" gives " a", "\n", "b".
                if (more && !trimmedSpacesAndTabs(lines.at(i + 1)).startsWith(QLatin1String("```"))) {
                    append(QStringLiteral("\n"), codeFormat);
                }
                continue;
            }
            // Heading and bullet prefixes are tested on the untrimmed line, so an indented one is
            // ordinary text. With a 13 point base the three levels come out at 14, 15 and 16
            // points; four hashes match none of them.
            if (line.startsWith(QLatin1String("### "))) {
                inlineLine(line.mid(4), sizedFont(m_base, b + 1, QFont::DemiBold));
            } else if (line.startsWith(QLatin1String("## "))) {
                inlineLine(line.mid(3), sizedFont(m_base, b + 2, QFont::DemiBold));
            } else if (line.startsWith(QLatin1String("# "))) {
                inlineLine(line.mid(2), sizedFont(m_base, b + 3, QFont::Bold));
            } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))) {
                append(QStringLiteral("• "), plain(m_base, dimmed));
                inlineLine(line.mid(2), m_base);
            } else {
                inlineLine(line, m_base);
            }
            if (more) {
                append(QStringLiteral("\n"), baseFormat);
            }
        }
        return std::move(m_out);
    }

private:
    QFont m_base;
    QFont m_fixed;
    QColor m_color;
    QColor m_accent;
    // Runs collected so far, in reading order. Their concatenated text is the visible text.
    PLMCodexStyledText m_out;
};

} // namespace

// Returns an invalid URL for whatever should not become a link, so callers must check isValid().
// Accepted are absolute paths and the http, https and file schemes; relative paths and other
// schemes are refused.
QUrl PLMCodexURLForMarkdownTarget(const QString &target)
{
    QString text = target.trimmed();
    // The size check leaves "<>" as it is; having no scheme, it is refused further down.
    if (text.size() > 2 && text.startsWith(u'<') && text.endsWith(u'>')) {
        text = text.mid(1, text.size() - 2);
    }
    if (text.isEmpty()) {
        return {};
    }
    if (text.startsWith(u'/')) {
        return QUrl::fromLocalFile(text);
    }
    // The scheme as written: "HTTPS:" is not taken for a web link.
    const QStringView scheme = QStringView(text).left(std::max<qsizetype>(text.indexOf(u':'), 0));
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"file")) {
        return url;
    }
    return {};
}

QTextCharFormat PLMCodexLinkFormat(const QFont &font, const QUrl &url)
{
    QTextCharFormat format;
    format.setFont(sizedFont(font, font.pointSizeF(), QFont::DemiBold));
    format.setForeground(PLMCodexLinkColor());
    format.setFontUnderline(true);
    format.setAnchor(true);
    // The fully encoded form keeps the href in ASCII, with spaces and other special characters
    // percent-encoded.
    format.setAnchorHref(url.toString(QUrl::FullyEncoded));
    return format;
}

// Joins the runs with nothing in between. PLMCodexLinkBareAddresses relies on this, since it maps
// offsets in the joined string back to runs by adding up their lengths.
QString PLMCodexPlainText(const PLMCodexStyledText &text)
{
    QString plainText;
    for (const PLMCodexRun &run : text) {
        plainText += run.text;
    }
    return plainText;
}

// Searches the joined text rather than each run, so an address split by a change of format is
// still found whole. The list is replaced only if at least one address qualifies.
void PLMCodexLinkBareAddresses(PLMCodexStyledText &text)
{
    const QString whole = PLMCodexPlainText(text);
    if (!whole.contains(QLatin1String("http"))) {
        return;
    }
    static const QRegularExpression address(QStringLiteral(R"(\bhttps?://[^\s<>"\x{2028}\x{2029}]+)"));
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (auto it = address.globalMatch(whole); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        qsizetype end = match.capturedEnd();
        while (end > match.capturedStart() && QStringLiteral(".,;:!?)]}'\"").contains(whole.at(end - 1))) {
            --end;
        }
        const QString candidate = whole.mid(match.capturedStart(), end - match.capturedStart());
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) {
            ranges.append({match.capturedStart(), end});
        }
    }
    if (ranges.isEmpty()) {
        return;
    }
    PLMCodexStyledText result;
    qsizetype offset = 0;
    qsizetype r = 0;
    for (PLMCodexRun &run : text) {
        const qsizetype runEnd = offset + run.text.size();
        qsizetype at = offset;
        while (at < runEnd) {
            // Skips only ranges that end at or before the current position. One that reaches into
            // the next run stays current, so its remainder is linked there too.
            while (r < ranges.size() && ranges.at(r).second <= at) {
                ++r;
            }
            if (r == ranges.size() || ranges.at(r).first >= runEnd) {
                result.append({run.text.mid(at - offset), run.format, run.blockFormat});
                break;
            }
            const auto [start, end] = ranges.at(r);
            if (start > at) {
                result.append({run.text.mid(at - offset, start - at), run.format, run.blockFormat});
                at = start;
            }
            const qsizetype pieceEnd = std::min(end, runEnd);
            QTextCharFormat linked = run.format;
            linked.setForeground(PLMCodexLinkColor());
            linked.setFontUnderline(true);
            linked.setAnchor(true);
            // Each piece gets the entire address, not just its own part, so clicking either half
            // of a split link opens the same target.
            linked.setAnchorHref(QUrl(whole.mid(start, end - start)).toString(QUrl::FullyEncoded));
            result.append({run.text.mid(at - offset, pieceEnd - at), linked, run.blockFormat});
            at = pieceEnd;
        }
        offset = runEnd;
    }
    text = std::move(result);
}

PLMCodexStyledText PLMCodexAttributedMarkdownString(const QString &text, const QFont &baseFont, const QColor &baseColor,
                                                    const QColor &accent)
{
    // Returns before the system's fixed font is looked up, which empty text does not need.
    if (text.isEmpty()) {
        return {};
    }
    return PLMCodexAttributedMarkdownString(text, baseFont, baseColor, accent,
                                            QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

PLMCodexStyledText PLMCodexAttributedMarkdownString(const QString &text, const QFont &baseFont, const QColor &baseColor,
                                                    const QColor &accent, const QFont &fixedFont)
{
    if (text.isEmpty()) {
        return {};
    }
    PLMCodexStyledText result = Renderer(baseFont, baseColor, accent, fixedFont).render(text);
    // Has to follow rendering, which consumes the Markdown link syntax first; the addresses still
    // visible in the runs are linked here.
    PLMCodexLinkBareAddresses(result);
    return result;
}

void PLMCodexInsertStyledText(QTextCursor &cursor, const PLMCodexStyledText &text)
{
    for (const PLMCodexRun &run : text) {
        // Applies to the paragraph the cursor is in, so it relies on each code line being a
        // paragraph of its own, which the separate newline runs ensure.
        if (run.blockFormat) {
            cursor.setBlockFormat(*run.blockFormat);
        }
        qsizetype start = 0;
        while (true) {
            const qsizetype newline = run.text.indexOf(u'\n', start);
            // A length of -1 takes the rest of the run. For a lone "\n" both pieces are empty, and
            // just the new paragraph is inserted.
            const QString piece = run.text.mid(start, newline < 0 ? -1 : newline - start);
            if (!piece.isEmpty()) {
                cursor.insertText(piece, run.format);
            }
            if (newline < 0) {
                break;
            }
            // A new paragraph starts plain: the next run sets its own format.
            cursor.insertBlock(QTextBlockFormat(), run.format);
            start = newline + 1;
        }
    }
}
