// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/quickactions/PLMQuickActionRules.h"
#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "tests/support/PLMTestTree.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Builds an action whose identifier and name are fixed, so that each case varies only the kind,
// the target and the arguments.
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
    // An application takes the selection even when no placeholder asks for it, so "{shelf}" adds
    // the shelf to it. Shell commands and shortcuts take only what is written, in the target or in
    // the arguments alike. "{targetFolder}" asks for neither input.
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
    // The byte 0xE9 alone is not valid UTF-8, so this path could not go through a QString and come
    // back unchanged.
    const QUrl other = PLMFileURLFromBytes(QByteArray("/d/caf\xe9"));
    // The empty URL in the middle of the selection is dropped: three URLs go in and two paths come
    // out, in the same order.
    const PLMQuickActionVariables variables = PLMQuickActionVariablesFor(
        {QUrl::fromLocalFile(QStringLiteral("/d/a b")), QUrl(), other},
        {QUrl(QStringLiteral("plm-connection://c1/x%20y"))}, QUrl::fromLocalFile(QStringLiteral("/d")), QUrl());
    // A name that is not UTF-8 keeps its bytes.
    EXPECT_EQ(variables.value(QStringLiteral("{selection}")), (QList<QByteArray>{"/d/a b", "/d/caf\xe9"}));
    EXPECT_EQ(variables.value(QStringLiteral("{sourceFolder}")), QList<QByteArray>{"/d"});
    EXPECT_EQ(variables.value(QStringLiteral("{currentFolder}")), QList<QByteArray>{"/d"});
    // A missing folder still has its key, with an empty list. value() returns an empty list for an
    // unknown key too, so contains() is needed to tell the two apart.
    EXPECT_TRUE(variables.contains(QStringLiteral("{targetFolder}")));
    EXPECT_TRUE(variables.value(QStringLiteral("{targetFolder}")).isEmpty());
    // A URL that is not a local file is given as its encoded text, so "%20" stays as it is.
    EXPECT_EQ(variables.value(QStringLiteral("{shelf}")), QList<QByteArray>{"plm-connection://c1/x%20y"});
}

TEST(PLMQuickActionRules, ExpandedArgumentsDefaultOrParse)
{
    const PLMQuickActionVariables variables
        = PLMQuickActionVariablesFor({QUrl::fromLocalFile(QStringLiteral("/d/it's"))}, {}, QUrl(), QUrl());
    const QStringList selectionDefault{QStringLiteral("{selection}")};
    // Arguments of nothing but white space count as none, so the default is expanded in their
    // place. With an empty default, as in the next check, the result is an empty list.
    EXPECT_EQ(PLMQuickActionExpandedArguments(QStringLiteral("  \n"), selectionDefault, variables).value(),
              QList<QByteArray>{"/d/it's"});
    EXPECT_EQ(PLMQuickActionExpandedArguments(QString(), {}, variables).value(), QList<QByteArray>{});
    // "{shelf}" has no values here, so its word disappears even though it is quoted. The
    // apostrophe in the selected path is not read as a quote, since the text is split into words
    // apart from the values: two arguments remain.
    EXPECT_EQ(PLMQuickActionExpandedArguments(QStringLiteral("--name '{shelf}' {selection}"), {}, variables).value(),
              (QList<QByteArray>{"--name", "/d/it's"}));
    // An opening quote with no end is an error, not a word "x".
    const PLMResult<QList<QByteArray>> broken = PLMQuickActionExpandedArguments(QStringLiteral("'x"), {}, variables);
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().is(PLMQuickActionErrorDomain, 1));
}

// What the command bar shows for a shell action, and what decides a cd
// there: each value single-quoted outside quotes, as it stands inside them.
TEST(PLMQuickActionRules, ShownLineQuotesEveryValue)
{
    // The last value mixes both kinds of bytes: 0xE9 and 0xFF are not valid UTF-8 where they
    // stand, while 0xC3 0xA9 is a valid pair and should be shown as a character.
    const PLMQuickActionVariables variables = {
        {QStringLiteral("{selection}"), {"/d/a b", "/d/it's", "/d/$(touch x)"}},
        {QStringLiteral("{shelf}"), {"/s/{selection}"}},
        {QStringLiteral("{targetFolder}"), {}},
        {QStringLiteral("{sourceFolder}"), {"/d/caf\xe9'\xff\xc3\xa9"}},
    };
    struct Case {
        const char *target;
        const char *arguments;
        const char *shown;
    };
    // An apostrophe closes the quotes, stands escaped and opens them again, so "/d/it's" becomes
    // '/d/it'\''s'. Blank arguments add nothing to the line, not even a space, while a placeholder
    // without values leaves the space before it. In the last case 0xE9 is written as octal 351 and
    // 0xFF as 377.
    const Case cases[] = {
        {"ls -l", "{selection}", "ls -l '/d/a b' '/d/it'\\''s' '/d/$(touch x)'"},
        {"ls -l", "  ", "ls -l"},
        // A value holding a placeholder's text stays as it is.
        {"cat", "{shelf}", "cat '/s/{selection}'"},
        {"cp {shelf} {targetFolder}", "", "cp '/s/{selection}' "},
        {"echo \"in {shelf}\"", "", "echo \"in /s/{selection}\""},
        // Bytes outside UTF-8 leave the quotes as printf's octal escapes.
        {"cd", "{sourceFolder}", "cd '/d/caf'\"$(printf '\\351')\"''\\'''\"$(printf '\\377')\"'\xc3\xa9'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.arguments);
        const PLMResult<PLMQuickActionShellScript> script
            = PLMQuickActionShellScriptFor(QString::fromUtf8(c.target), QString::fromUtf8(c.arguments), variables);
        ASSERT_TRUE(script.ok()) << script.error().localizedDescription().toStdString();
        EXPECT_EQ(script->shownLine, QString::fromUtf8(c.shown));
    }
}

// Where no reference can carry a value the line is refused, and so is a
// first line naming a program that is not a POSIX shell.
TEST(PLMQuickActionRules, ShellScriptsRefuseWhatCannotCarryNames)
{
    const PLMQuickActionVariables variables = {{QStringLiteral("{selection}"), {"/d/a"}}};
    const QString braces = QStringLiteral("Placeholders cannot stand inside ${…} or $((…)).");
    const QString quotedHereDoc = QStringLiteral(
        "Placeholders cannot stand in a here-document whose end word is quoted: the shell expands nothing there.");
    const QString interpreter
        = QStringLiteral("A shell command's first line may name only a POSIX shell, such as #!/bin/bash.");
    // The Python case holds no placeholder at all, so its first line alone is enough for the
    // refusal. "#!fish" shows that a bare name without a path is refused too.
    const struct {
        const char *target;
        QString message;
    } cases[] = {
        {"echo ${name:-{selection}}", braces},
        {"echo \"$(( {selection} + 1 ))\"", braces},
        {"cat <<'EOF'\n{selection}\nEOF", quotedHereDoc},
        {"cat <<\\EOF\n{selection}\nEOF", quotedHereDoc},
        {"#!/usr/bin/fish\necho {selection}", interpreter},
        {"#!/usr/bin/env python3\nprint(1)", interpreter},
        {"#!fish\necho", interpreter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const PLMResult<PLMQuickActionShellScript> script
            = PLMQuickActionShellScriptFor(QString::fromUtf8(c.target), QString(), variables);
        ASSERT_FALSE(script.ok());
        // All the refusals share one domain and code, so only the message compared next tells
        // which rule was applied.
        EXPECT_TRUE(script.error().is(PLMErrorDomain, PLMQuickActionShellLineError));
        EXPECT_EQ(script.error().localizedDescription(), c.message);
    }
    // After the quoted here-document's end a placeholder stands as anywhere.
    EXPECT_TRUE(
        PLMQuickActionShellScriptFor(QStringLiteral("cat <<'EOF'\n$x {x}\nEOF\necho {selection}"), {}, variables).ok());
}

// A run of `command` with `arguments` after it as bytes, in `folder`.
struct Ran {
    // Stays at -1 when the process does not start, so a check for status 0 fails and can print the
    // error text.
    int status = -1;
    QByteArray output;
    QByteArray errors;
};
// Starts the process and polls it until it exits, gathering output on the way. The command's first
// entry is the executable, the rest are text arguments, and the byte arguments are passed apart
// from them because a QString could not hold names that are not UTF-8.
Ran runCapturing(const QStringList &command, const QList<QByteArray> &arguments, const QString &folder)
{
    PLMLongRunningProcess::Request request;
    request.executablePath = command.first();
    request.arguments = command.mid(1);
    request.byteArguments = arguments;
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.workingDirectory = QFile::encodeName(folder);
    request.separateErrorOutput = true;
    PLMOptionalError error;
    const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(request, &error);
    Ran ran;
    if (!process) {
        ran.errors = error ? error->localizedDescription().toUtf8() : QByteArray("no process");
        return ran;
    }
    QElapsedTimer clock;
    clock.start();
    // Output is taken on each pass of about 0.1 seconds, so that a child writing a lot is not left
    // waiting for its reader. After 20 seconds it is told to terminate, but the loop still ends
    // only once it has exited.
    while (!process->waitForExit(0.1)) {
        ran.output += process->takeOutput();
        if (clock.elapsed() > 20000) {
            process->terminate();
        }
    }
    // Collects what was written between the last pass and the exit. Without it a short command,
    // which may end within the first wait, could seem to print nothing.
    ran.output += process->takeOutput();
    ran.errors = process->takeErrorOutput();
    ran.status = process->terminationStatus();
    return ran;
}

// Hostile names in every place a placeholder may stand, run by /bin/sh and
// by the shells a first line may name: nothing in a name runs, and each
// command receives the name's exact bytes.
TEST(PLMQuickActionRules, ShellsReceiveNamesUnchanged)
{
    PLMTestTree tree;
    // The last two are not UTF-8: a lone byte, and one before a quote.
    const QList<QByteArray> names{
        "a b", "it's \"q\"", "x$(touch PWNED)", "`touch PWNED`", "a;touch PWNED;#", "l1\nl2;touch PWNED", "a\\",
        "-n",  "{shelf}",    "$HOME *",         "\xff",          "caf\xe9'",
    };
    QList<QUrl> selection;
    QList<QByteArray> paths;
    for (const QByteArray &name : names) {
        const QByteArray path = QFile::encodeName(tree.root()) + '/' + name;
        // The files are made with open() on the raw bytes, so that each name on disk is exactly
        // the one in the list. None of the names holds a slash, so each file lies directly in the
        // tree's root.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
        selection.append(PLMFileURLFromBytes(path));
        paths.append(path);
    }
    // The shelf is given a value although no line below asks for it. One of the file names is
    // "{shelf}", and if a name were expanded a second time, "/never" would turn up in the output.
    const PLMQuickActionVariables variables = PLMQuickActionVariablesFor(
        selection, {QUrl::fromLocalFile(QStringLiteral("/never"))}, QUrl::fromLocalFile(tree.root()), QUrl());
    // Each value a word of its own, each ended by NUL; all values in one word.
    QByteArray separate;
    QByteArray barred;
    // The expected bytes are put together from the paths themselves. For paths A and B, `separate`
    // is A NUL B NUL, `barred` is "A|B|" and `joined`, built below, is "A B" with no space at the
    // end.
    for (const QByteArray &path : paths) {
        separate += path + '\0';
        barred += path + '|';
    }
    QByteArray joined = paths.first();
    for (const QByteArray &path : paths.mid(1)) {
        joined += ' ' + path;
    }
    // Built by count, because a QByteArray made from the literal "\0" would be empty.
    const QByteArray nul(1, '\0');
    struct Place {
        const char *name;
        const char *line;
        QByteArray output;
    };
    // printf repeats its format for each argument, so '%s\0' shows where every word ends. Bare
    // placeholders give a word per name, while those inside quotes or a here-document give all the
    // names in one text, joined by spaces. Bars are used inside the command substitution, since
    // its result cannot carry NUL. "<<-" strips the leading tabs, so none is expected in that
    // output, and the placeholder in the comment adds nothing.
    const Place places[] = {
        {"plain", "printf '%s\\0' {selection}", separate},
        {"double quotes", "printf '%s\\0' \"=[{selection}]=\"", "=[" + joined + "]=" + nul},
        {"single quotes", "printf '%s\\0' '=[{selection}]='", "=[" + joined + "]=" + nul},
        {"here-document", "cat <<EOF\n=[{selection}]=\nEOF", "=[" + joined + "]=\n"},
        {"here-document with tabs, then more", "cat <<-END && printf '%s\\0' {selection}\n\t{selection}\n\tEND",
         joined + '\n' + separate},
        {"command substitution in quotes", "printf '%s\\0' \"$(printf '%s|' {selection})\"", barred + nul},
        {"back quotes", "printf '%s\\0' \"`printf '%s' '{selection}'`x\"", joined + 'x' + nul},
        {"an escaped quote, and a comment", "printf '%s\\0' \\\" {selection} # it's {selection}",
         "\"" + nul + separate},
    };
    // Each place is run without a first line and then with three forms of it: a plain path, a
    // lookup through env, and a path followed by an option.
    for (const char *shell : {"", "#!/bin/bash\n", "#!/usr/bin/env zsh\n", "#!/bin/dash -e\n"}) {
        // zsh is left out when it is not installed. The other shells have no such check, so the
        // test needs them on the machine.
        if (QByteArray(shell).contains("zsh") && QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty()) {
            continue;
        }
        for (const Place &place : places) {
            SCOPED_TRACE(std::string(shell) + place.name);
            const PLMResult<PLMQuickActionShellScript> script = PLMQuickActionShellScriptFor(
                QString::fromUtf8(shell) + QString::fromUtf8(place.line), QString(), variables);
            ASSERT_TRUE(script.ok()) << script.error().localizedDescription().toStdString();
            // Names travel as arguments beside the script and never as part of its text. Several
            // names contain PWNED, so finding that word in the script would mean a name had been
            // written into it.
            EXPECT_FALSE(script->script.contains(QLatin1String("PWNED"))) << "a name entered the script";
            // The working directory is the tree's root, so a "touch PWNED" that did run would
            // leave its file just where the last check looks.
            const Ran ran = runCapturing(PLMQuickActionShellCommand(*script), script->arguments, tree.root());
            EXPECT_EQ(ran.status, 0) << ran.errors.toStdString();
            // An exact comparison of bytes, so a changed newline, backslash or byte outside UTF-8
            // in a name fails the case even if the command itself succeeded.
            EXPECT_EQ(ran.output, place.output);
            EXPECT_FALSE(tree.exists(QStringLiteral("PWNED")));
        }
    }
}

} // namespace
