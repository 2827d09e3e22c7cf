// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/quickactions/PLMQuickActionRules.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

PLMQuickAction action(PLMQuickActionKind kind, const QString &target, const QString &arguments)
{
    PLMQuickAction made;
    made.identifier = QStringLiteral("q");
    made.name = QStringLiteral("Action");
    made.kind = kind;
    made.target = target;
    made.arguments = arguments;
    return made;
}

TEST(PLMQuickActionRules, InputsFollowThePlaceholders)
{
    using K = PLMQuickActionKind;
    struct Case {
        K kind;
        const char *target;
        const char *arguments;
        bool selection;
        bool shelf;
    };
    const Case cases[] = {
        {K::Application, "/usr/bin/app", "", true, false},
        {K::Application, "/usr/bin/app", "{shelf}", true, true},
        {K::ShellCommand, "ls -l", "", false, false},
        {K::ShellCommand, "ls -l", "{selection}", true, false},
        {K::ShellCommand, "cp {selection}", "{targetFolder}", true, false},
        {K::ShellCommand, "tar cf x.tar {shelf}", "", false, true},
        {K::Shortcut, "Name", "{shelf}", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.arguments);
        const PLMQuickActionInputs inputs = PLMQuickActionInputsForAction(
            action(c.kind, QString::fromUtf8(c.target), QString::fromUtf8(c.arguments)));
        EXPECT_EQ(inputs.selection, c.selection);
        EXPECT_EQ(inputs.shelf, c.shelf);
    }
}

TEST(PLMQuickActionRules, VariablesOfUrls)
{
    const QUrl other = PLMFileURLFromBytes(QByteArray("/d/caf\xe9"));
    const PLMQuickActionVariables variables = PLMQuickActionVariablesFor(
        {QUrl::fromLocalFile(QStringLiteral("/d/a b")), QUrl(), other},
        {QUrl(QStringLiteral("plm-connection://c1/x%20y"))}, QUrl::fromLocalFile(QStringLiteral("/d")), QUrl());
    // A name that is not UTF-8 keeps its bytes.
    EXPECT_EQ(variables.value(QStringLiteral("{selection}")), (QList<QByteArray>{"/d/a b", "/d/caf\xe9"}));
    EXPECT_EQ(variables.value(QStringLiteral("{sourceFolder}")), QList<QByteArray>{"/d"});
    EXPECT_EQ(variables.value(QStringLiteral("{currentFolder}")), QList<QByteArray>{"/d"});
    EXPECT_TRUE(variables.contains(QStringLiteral("{targetFolder}")));
    EXPECT_TRUE(variables.value(QStringLiteral("{targetFolder}")).isEmpty());
    EXPECT_EQ(variables.value(QStringLiteral("{shelf}")), QList<QByteArray>{"plm-connection://c1/x%20y"});
}

TEST(PLMQuickActionRules, ExpandedArgumentsDefaultOrParse)
{
    const PLMQuickActionVariables variables
        = PLMQuickActionVariablesFor({QUrl::fromLocalFile(QStringLiteral("/d/it's"))}, {}, QUrl(), QUrl());
    const QStringList selectionDefault{QStringLiteral("{selection}")};
    EXPECT_EQ(PLMQuickActionExpandedArguments(QStringLiteral("  \n"), selectionDefault, variables).value(),
              QList<QByteArray>{"/d/it's"});
    EXPECT_EQ(PLMQuickActionExpandedArguments(QString(), {}, variables).value(), QList<QByteArray>{});
    EXPECT_EQ(PLMQuickActionExpandedArguments(QStringLiteral("--name '{shelf}' {selection}"), {}, variables).value(),
              (QList<QByteArray>{"--name", "/d/it's"}));
    const PLMResult<QList<QByteArray>> broken = PLMQuickActionExpandedArguments(QStringLiteral("'x"), {}, variables);
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().is(PLMQuickActionErrorDomain, 1));
}

TEST(PLMQuickActionRules, ShellLineQuotesEveryValue)
{
    const PLMQuickActionVariables variables = {
        {QStringLiteral("{selection}"), {"/d/a b", "/d/it's", "/d/$(touch x)"}},
        {QStringLiteral("{shelf}"), {"/s/{selection}"}},
        {QStringLiteral("{targetFolder}"), {}},
        {QStringLiteral("{sourceFolder}"), {"/d/caf\xe9'\xff\xc3\xa9"}},
    };
    struct Case {
        const char *target;
        const char *arguments;
        const char *line;
    };
    const Case cases[] = {
        {"ls -l", "{selection}", "ls -l '/d/a b' '/d/it'\\''s' '/d/$(touch x)'"},
        {"ls -l", "  ", "ls -l"},
        // A value holding a placeholder's text stays as it is.
        {"cat", "{shelf}", "cat '/s/{selection}'"},
        {"cp {shelf} {targetFolder}", "", "cp '/s/{selection}' "},
        // An escaped quote opens nothing.
        {"echo \\\"", "{shelf}", "echo \\\" '/s/{selection}'"},
        {"echo '{x}' \"$HOME\"", "{shelf}", "echo '{x}' \"$HOME\" '/s/{selection}'"},
        {"wc $(cat {shelf})", "", "wc $(cat '/s/{selection}')"},
        // Bytes outside UTF-8 leave the quotes as printf's octal escapes.
        {"ls", "{sourceFolder}", "ls '/d/caf'\"$(printf '\\351')\"''\\'''\"$(printf '\\377')\"'\xc3\xa9'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.arguments);
        const PLMResult<QString> line
            = PLMQuickActionShellLine(QString::fromUtf8(c.target), QString::fromUtf8(c.arguments), variables);
        ASSERT_TRUE(line.ok()) << line.error().localizedDescription().toStdString();
        EXPECT_EQ(line.value(), QString::fromUtf8(c.line));
    }
}

TEST(PLMQuickActionRules, ShellLineRefusesPlaceholdersInsideQuotes)
{
    const PLMQuickActionVariables variables = {{QStringLiteral("{selection}"), {"/d/a"}}};
    for (const char *arguments : {"\"{selection}\"", "'{selection}'", "`cat {selection}`", "\"x $(cat {selection})\"",
                                  "\"a\\\"{selection}\""}) {
        SCOPED_TRACE(arguments);
        const PLMResult<QString> line
            = PLMQuickActionShellLine(QStringLiteral("echo"), QString::fromUtf8(arguments), variables);
        ASSERT_FALSE(line.ok());
        EXPECT_TRUE(line.error().is(PLMErrorDomain, PLMQuickActionPlaceholderInQuotesError));
        EXPECT_EQ(line.error().localizedDescription(),
                  QStringLiteral("Placeholders must stand outside quotes; they are quoted for you."));
    }
}

// The line a shell action builds, run by the shells the program may use:
// every name reaches the command as one argument and nothing in a name runs.
TEST(PLMQuickActionRules, ShellsReceiveNamesUnchanged)
{
    PLMTestTree tree;
    // The last two are not UTF-8: a lone byte, and one before a quote.
    const QList<QByteArray> names{"a b", "it's", "$(touch x)", "`touch y`", "{shelf}", "tab\there", "\xff", "caf\xe9'"};
    QList<QUrl> selection;
    QByteArray expected;
    for (const QByteArray &name : names) {
        const QByteArray path = QFile::encodeName(tree.root()) + '/' + name;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
        selection.append(PLMFileURLFromBytes(path));
        expected += path + '\n';
    }
    const PLMQuickActionVariables variables = PLMQuickActionVariablesFor(
        selection, {QUrl::fromLocalFile(QStringLiteral("/never"))}, QUrl::fromLocalFile(tree.root()), QUrl());
    const PLMResult<QString> line
        = PLMQuickActionShellLine(QStringLiteral("printf '%s\\n'"), QStringLiteral("{selection}"), variables);
    ASSERT_TRUE(line.ok());
    int shellsRun = 0;
    for (const char *shell : {"sh", "bash", "zsh", "dash"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(shell));
        if (path.isEmpty()) {
            continue;
        }
        SCOPED_TRACE(shell);
        QProcess process;
        process.setWorkingDirectory(tree.root());
        process.start(path, {QStringLiteral("-c"), line.value()});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput(), expected);
        EXPECT_FALSE(tree.exists(QStringLiteral("x")));
        EXPECT_FALSE(tree.exists(QStringLiteral("y")));
        ++shellsRun;
    }
    EXPECT_GT(shellsRun, 0);
}

} // namespace
