// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionArguments.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char *text;
    QStringList arguments;
};

TEST(PLMQuickActionArguments, ParsesWordsQuotesAndEscapes)
{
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
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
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
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        const PLMResult<QStringList> parsed = PLMQuickActionParseArguments(QString::fromUtf8(text));
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().is(PLMQuickActionErrorDomain, 1));
        EXPECT_EQ(parsed.error().localizedDescription(), QString::fromUtf8(message));
    }
}

TEST(PLMQuickActionArguments, ExpandsPlaceholdersOnce)
{
    const PLMQuickActionVariables variables = {
        {"{selection}", {"/d/a b", "/d/{shelf}"}},
        {"{shelf}", {}},
        {"{targetFolder}", {"/t"}},
    };
    struct Case {
        QStringList arguments;
        QStringList expanded;
    };
    const Case cases[] = {
        // Whole arguments become one argument per value, or none.
        {{"-v", "{selection}"}, {"-v", "/d/a b", "/d/{shelf}"}},
        {{"{shelf}"}, {}},
        // Inside a longer argument: values joined by blanks; nothing for none.
        {{"--in={selection}"}, {"--in=/d/a b /d/{shelf}"}},
        {{"x{shelf}y"}, {"xy"}},
        {{"{targetFolder}/{targetFolder}"}, {"/t//t"}},
        // Unknown and unfinished braces stay.
        {{"{other}", "{sel", "{{targetFolder}"}, {"{other}", "{sel", "{/t"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(PLMQuickActionExpandArguments(c.arguments, variables), c.expanded);
    }
}

} // namespace
