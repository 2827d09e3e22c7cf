// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextHighlighter.h"

#include <gtest/gtest.h>

namespace {

using Role = PLMSyntaxRole;

// The text covered by each range, with its role: "keyword:if".
std::string describe(QStringView text, const std::vector<PLMHighlightRange> &ranges)
{
    // Indexed by the numeric value of the role, so the order must follow the enum's: value 0
    // prints as "keyword", value 8 as "info". A role added to the enum needs its name here at the
    // same place.
    static const char *const names[]
        = {"keyword", "type", "string", "comment", "number", "pre", "error", "warning", "info"};
    std::string out;
    for (const PLMHighlightRange &range : ranges) {
        // No range at all gives an empty string, which is what the rows for uncoloured text
        // compare with.
        if (!out.empty()) {
            out += " ";
        }
        // The covered text is copied with its blanks. In the python row the first comment range is
        // "# if " and the joining space follows it, hence two spaces before "number:42" in the
        // expected string.
        out += std::string(names[static_cast<int>(range.role)]) + ":"
            + text.mid(range.start, range.length).toString().toStdString();
    }
    return out;
}

TEST(PLMTextHighlighterTest, RulesInOrder)
{
    struct Case {
        const char *name;
        QString language;
        QString text;
        std::string ranges;
    };
    // An expected string also pins what stays uncoloured: "iffy" is missing from the first row, so
    // "if" must not match inside a word. In the javascript row the string range keeps only "a with
    // its opening quote, and the comment takes the rest of the line from the slashes on.
    const Case cases[] = {
        {"keywords as whole words only", u"objc"_qs, u"if (iffy) return 0x1F;"_qs,
         "keyword:if keyword:return number:0x1F"},
        {"preprocessor line", u"objc"_qs, u"#include <a>\nint x;"_qs, "pre:#include <a> type:int"},
        {"a string that holds // turns comment there", u"javascript"_qs, u"let s = \"a//b\";"_qs,
         "keyword:let string:\"a comment://b\";"},
        {"a python keyword in a comment is a comment, a number is a number again", u"python"_qs, u"# if 42 'x'"_qs,
         "comment:# if  number:42 comment:  string:'x'"},
        {"json key: string colour, colon in type colour", u"json"_qs, u"{\"k\" : true}"_qs,
         "string:\"k\" type: : keyword:true"},
        {"json literals only in lower case", u"json"_qs, u"TRUE"_qs, ""},
        {"yaml literals in any case", u"yaml"_qs, u"a: YES"_qs, "type:a: keyword:YES"},
        {"CR LF ends a line comment before the CR", u"sql"_qs, u"-- note\r\nselect 1\r\n"_qs,
         "comment:-- note keyword:select number:1"},
        {"a lone CR ends a line comment", u"shell"_qs, u"# note\recho 1"_qs, "comment:# note number:1"},
        {"LS stays inside a line", u"shell"_qs, u"# a\u2028b\nfi"_qs, "comment:# a\u2028b keyword:fi"},
        {"markdown heading and inline code", u"markdown"_qs, u"# Title\nuse `x` now"_qs, "keyword:# Title pre:`x`"},
        {"log levels and a time", u"log"_qs, u"2024-01-02 03:04:05 WARN x error"_qs,
         "number:2024-01-02 03:04:05 warning:WARN error:error"},
        {"an unknown identifier gets the common rules", u"cobol"_qs, u"if 7"_qs, "number:7"},
        {"plain is uncoloured", u"plain"_qs, u"if 7"_qs, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describe(c.text, PLMTextHighlighter::highlightRanges(c.text, c.language)), c.ranges) << c.name;
    }
}

TEST(PLMTextHighlighterTest, SizeLimit)
{
    // The limit is inclusive: exactly kMaximumLength digits still get a range, one more character
    // gives none. Digits are used because they are coloured as a number, so an empty result can
    // only come from the length.
    const QString limit(PLMTextHighlighter::kMaximumLength, u'1');
    EXPECT_FALSE(PLMTextHighlighter::highlightRanges(limit, u"objc"_qs).empty());
    EXPECT_TRUE(PLMTextHighlighter::highlightRanges(QString(limit + u'1'), u"objc"_qs).empty());
    EXPECT_TRUE(PLMTextHighlighter::highlightRanges(QString(), u"objc"_qs).empty());
}

TEST(PLMTextHighlighterTest, AutomaticChoice)
{
    struct Case {
        const char *path;
        QString text;
        const char *language;
    };
    // Rows with a path show that the name wins over the text: x.json stays json though it holds
    // "<html>". Rows without one go by the text, where a few leading blanks are skipped but 300 of
    // them are too many.
    const Case cases[] = {
        {"/a/NOTES.MD", {}, "markdown"},        {"/a/Makefile", {}, "config"},
        {"/a/Dockerfile.dev", {}, "config"},    {"/a/.bashrc", {}, "config"},
        {"/a/Gemfile", {}, "config"},           {"/a/empty.json", {}, "json"},
        {"/a/x.json", u"<html>"_qs, "json"},    {"", u"  \n [1]"_qs, "json"},
        {"", u"#!/usr/bin/env sh"_qs, "shell"}, {"", u"<!doctype html>"_qs, "plain"},
        {"", u"<?xml version"_qs, "xml"},       {"", QString(300, u' ') + u"{"_qs, "plain"},
    };
    for (const Case &c : cases) {
        // An empty path is told by its first character being the terminating zero, and becomes an
        // empty URL.
        const QUrl url = *c.path ? QUrl::fromLocalFile(QString::fromUtf8(c.path)) : QUrl();
        EXPECT_EQ(PLMTextHighlighter::automaticLanguageIdentifier(url, c.text), QString::fromUtf8(c.language))
            << c.path << " " << c.text.toStdString();
    }
    // Has to change with each language added or removed.
    EXPECT_EQ(PLMTextHighlighter::availableLanguages().size(), 15);
    EXPECT_EQ(PLMTextHighlighter::titleForLanguageIdentifier(u"plain"_qs), u"Plain Text"_qs);
    EXPECT_EQ(PLMTextHighlighter::titleForLanguageIdentifier(u"nope"_qs), u"Automatic"_qs);
}

TEST(PLMTextHighlighterTest, Palettes)
{
    EXPECT_EQ(PLMTextHighlighter::paletteForTextColor(Qt::black).color(Role::Keyword), QColor(0xA6, 0x26, 0xA4));
    EXPECT_EQ(PLMTextHighlighter::paletteForTextColor(Qt::white).color(Role::Keyword), QColor(0xFF, 0x7A, 0xB2));
    // An invalid colour still yields a usable palette.
    EXPECT_EQ(PLMTextHighlighter::paletteForTextColor(QColor()).color(Role::Info), QColor(0x09, 0x69, 0xDA));
    EXPECT_EQ(PLMTextHighlighter::colorFromHex(u"#00ff00", Qt::gray), QColor(0, 255, 0));
    // The three-digit form is not accepted and gives the fallback, although QColor itself can
    // parse it.
    EXPECT_EQ(PLMTextHighlighter::colorFromHex(u"#0f0", Qt::gray), QColor(Qt::gray));
}

} // namespace
