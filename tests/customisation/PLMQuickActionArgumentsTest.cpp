// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionArguments.h"

#include <gtest/gtest.h>

namespace {

// Checks the two free functions that turn a quick action's argument text into a process argument
// list. Parsing splits the text into words by quotes, escapes and blanks, or fails with an error;
// expanding then replaces placeholders in the already split words with byte strings. The tests are
// tables of inputs and expected results, and the functions get all they need as parameters, so the
// rows do not depend on each other.
struct ParseCase {
    const char *text;
    QStringList arguments;
};

TEST(PLMQuickActionArguments, ParsesWordsQuotesAndEscapes)
{
    // The texts carry two layers of escaping: the compiler removes the first, the parser sees the
    // second. The row "'it'\\''s'" reaches the parser as 'it'\''s', where three adjoining pieces
    // (it, an escaped quote, s) join into the single word it's.
    const ParseCase cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"'a b'c\"d e\"", {"a bcd e"}},
        {"'' \"\"", {"", ""}},
        {"a\\ b", {"a b"}},
        {"'a\\b'", {"a\\b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"'it'\\''s'", {"it's"}},
        {"{selection} --to={targetFolder}", {"{selection}", "--to={targetFolder}"}},
        // The worked examples of the argument language.
        {"'My File.txt' -v", {"My File.txt", "-v"}},
        {"pre'mid dle'post", {"premid dlepost"}},
        {"--name=\"two words\"", {"--name=two words"}},
        {"''", {""}},
        {"a''", {"a"}},
        {"a '' b", {"a", "", "b"}},
        {"\\'x\\'", {"'x'"}},
        {"\\\\", {"\\"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"\"a\\nb\"", {"anb"}},
        {"\"back\\\\slash\"", {"back\\slash"}},
        {"it\"'\"s", {"it's"}},
        {"'{selection}'", {"{selection}"}},
        {"a\nb\r\nc\u2028d\u00a0e", {"a", "b", "c", "d", "e"}},
        {" \t\n ", {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The line separator and the no-break space in the table are more than one byte long, so
        // the text must be decoded as UTF-8 before the parser can see them as blanks.
        const PLMResult<QStringList> parsed = PLMQuickActionParseArguments(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.value(), c.arguments);
    }
}

TEST(PLMQuickActionArguments, RefusesUnfinishedQuotesAndTrailingEscape)
{
    const std::pair<const char *, const char *> cases[] = {
        {"'open", "Arguments contain an unfinished quote."},
        {"a \"b", "Arguments contain an unfinished quote."},
        {"a\\", "Arguments cannot end with an escape character."},
        {"\"a\\", "Arguments cannot end with an escape character."},
        {"'abc\\", "Arguments contain an unfinished quote."},
        {"'it\\'s'", "Arguments contain an unfinished quote."},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        const PLMResult<QStringList> parsed = PLMQuickActionParseArguments(QString::fromUtf8(text));
        ASSERT_FALSE(parsed.ok());
        // Both failures share code 1, so only the message tells them apart.
        EXPECT_TRUE(parsed.error().is(PLMQuickActionErrorDomain, 1));
        EXPECT_EQ(parsed.error().localizedDescription(), QString::fromUtf8(message));
    }
}

TEST(PLMQuickActionArguments, ExpandsPlaceholdersOnce)
{
    // The second selection value contains the text {shelf}, which is a variable too. It must come
    // out unchanged, which shows that inserted values are not scanned again.
    const PLMQuickActionVariables variables = {
        {"{selection}", {"/d/a b", "/d/{shelf}"}},
        {"{shelf}", {}},
        {"{targetFolder}", {"/t"}},
        // Names that are not UTF-8: a lone 0xFF, a cut-off character, an
        // encoded surrogate.
        {"{bytes}", {"/d/caf\xe9", "/d/\xff", "/d/\xe2\x82", "/d/\xed\xa0\x80"}},
    };
    struct Case {
        QStringList arguments;
        // Bytes and not QString, because a path may hold bytes that are not valid UTF-8 and would
        // be altered by decoding.
        QList<QByteArray> expanded;
    };
    const Case cases[] = {
        // Whole arguments become one argument per value, or none.
        {{"-v", "{selection}"}, {"-v", "/d/a b", "/d/{shelf}"}},
        {{"{shelf}"}, {}},
        // Inside a longer argument: values joined by blanks; nothing for none.
        {{"--in={selection}"}, {"--in=/d/a b /d/{shelf}"}},
        {{"x{shelf}y"}, {"xy"}},
        {{"{targetFolder}/{targetFolder}"}, {"/t//t"}},
        {{"{targetFolder}/copy"}, {"/t/copy"}},
        {{"{selection}{targetFolder}"}, {"/d/a b /d/{shelf}/t"}},
        {{"{Selection}"}, {"{Selection}"}},
        {{""}, {""}},
        // Unknown and unfinished braces stay.
        {{"{other}", "{sel", "{{targetFolder}"}, {"{other}", "{sel", "{/t"}},
        // Values keep their bytes, alone or inside text.
        {{"{bytes}"}, {"/d/caf\xe9", "/d/\xff", "/d/\xe2\x82", "/d/\xed\xa0\x80"}},
        {{"-i{bytes}."}, {"-i/d/caf\xe9 /d/\xff /d/\xe2\x82 /d/\xed\xa0\x80."}},
        // The action's own text is UTF-8, a character beyond U+FFFF whole
        // on either side of a placeholder.
        {{QStringLiteral("\u00e9\U0001F600{targetFolder}\U0001F600")}, {"\xc3\xa9\xf0\x9f\x98\x80/t\xf0\x9f\x98\x80"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(PLMQuickActionExpandArguments(c.arguments, variables), c.expanded);
    }
}

} // namespace
