// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>
#include <cstdint>
#include <vector>

// Syntax colouring of thirteen languages by regular expressions applied one
// after another over the whole text; a later rule's colour replaces an
// earlier one where their matches overlap. No parse state, no tokenizer.
//
// The patterns are compiled once per process (JIT) in the PCRE2 dialect with
// (*ANYCRLF) and Unicode properties, so that "$" stops before LF, CR LF or a
// lone CR, "." never crosses one, and \b, \w, \d and \s are Unicode-aware;
// NEL, LS and PS are ordinary characters (the text tools' line rule).
//
// The result is a list of coloured ranges of the text, not a document: the
// caller paints them (PLMTextEditor applies the visible blocks' ranges only),
// so colouring never edits the text or its undo. Class functions only;
// thread-safe, meant to run on a worker for large texts.

enum class PLMSyntaxRole : std::uint8_t { Keyword, Type, String, Comment, Number, Preprocessor, Error, Warning, Info };
inline constexpr int kPLMSyntaxRoleCount = 9;

struct PLMHighlightLanguage {
    QString identifier;
    QString title;
};

// The nine colours of one palette.
struct PLMSyntaxPalette {
    std::array<QColor, kPLMSyntaxRoleCount> colors;
    const QColor &color(PLMSyntaxRole role) const { return colors[static_cast<std::size_t>(role)]; }
};

struct PLMHighlightRange {
    qsizetype start = 0;
    qsizetype length = 0;
    PLMSyntaxRole role = PLMSyntaxRole::Keyword;
    bool operator==(const PLMHighlightRange &) const = default;
};

class PLMTextHighlighter
{
public:
    // Texts longer than this stay uncoloured.
    static constexpr qsizetype kMaximumLength = 2'097'152;

    // "auto", "plain" and the thirteen languages, in menu order.
    static QList<PLMHighlightLanguage> availableLanguages();
    // "Automatic" for an identifier not in the list.
    static QString titleForLanguageIdentifier(const QString &identifier);
    // By extension, then by name, then by the first 256 units of the text;
    // else "plain". Never "auto".
    static QString automaticLanguageIdentifier(const QUrl &url, QStringView text);

    // The light palette for dark text, the dark one for light text
    // (luminance above 0.55); an invalid colour takes the light palette.
    static PLMSyntaxPalette paletteForTextColor(const QColor &textColor);
    // "#RRGGBB" (every "#" ignored); another length gives `fallback`.
    static QColor colorFromHex(QStringView text, const QColor &fallback);

    // The coloured ranges of the whole text, in order, not overlapping, each
    // with the role of the last rule that matched there. "auto" chooses by
    // `url` and the text; an empty identifier or "plain", an empty text or one
    // longer than kMaximumLength give no range. An identifier outside the list
    // gets the common rules only.
    static std::vector<PLMHighlightRange> highlightRanges(QStringView text, const QString &languageIdentifier,
                                                          const QUrl &url = {});
};
