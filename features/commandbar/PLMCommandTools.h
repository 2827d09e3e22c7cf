// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// The AI command-line tools of the command bar: which the program knows,
// how it finds them, the command line each runs with and the prompt it is
// given. Pure functions unless said otherwise; any thread.

// The shell entry of the tool chooser.
inline constexpr char PLMCommandToolTerminal[] = "terminal";

// The eleven identifiers in menu order.
const QStringList &PLMCommandToolOrder();
// "Codex CLI" …; "Terminal" for anything not in the table.
QString PLMCommandToolTitle(const QString &tool);
// The program names tried for a tool, in order (the identifier itself when
// the table has none).
QStringList PLMExecutableNamesForCommandTool(const QString &tool);

// Identifier to the full path of its program.
using PLMDetectedCommandTools = QMap<QString, QString>;

// The first directory, in order, that holds an executable file of that
// name; empty when none does. Reads the file system: never on the GUI
// thread.
QString PLMDetectCommandToolExecutable(const QString &name, const QStringList &directories);
// Every tool of the order found in the directories; for each, the first of
// its names found anywhere wins. Reads the file system: never on the GUI
// thread.
PLMDetectedCommandTools PLMDetectCommandTools(const QStringList &order, const QStringList &directories);

// What the chooser says when no AI tool was found: every program name
// looked for and the directories searched, in order.
QString PLMNoAIToolFoundText(const QStringList &directories);

// The tool the chooser selects: the saved one when it is "terminal" or
// detected; else the one selected before when it is a detected AI tool;
// else the first detected AI tool of the order, or "terminal".
QString PLMChooseCommandTool(const PLMDetectedCommandTools &detected, const QString &saved,
                             const QString &selectedBefore);

// How a tool is run. An empty argument list means the program knows no
// reliable way to run it without asking.
struct PLMAIToolInvocation {
    QStringList arguments;
    // The prompt goes on standard input; otherwise it is the last argument.
    bool promptViaStdin = false;
};
enum class PLMYolo { Off, On };
// `workingFolder` is a local path; `llamaModelPath` the model setting when
// it names a readable file, else empty.
PLMAIToolInvocation PLMArgumentsForAITool(const QString &tool, const QString &workingFolder, PLMYolo yolo,
                                          const QString &llamaModelPath);

// The largest prompt passed as one argument (the kernel's limit on one
// argument, with its terminating zero).
inline constexpr qsizetype kPLMPromptArgumentLimitBytes = 128 * 1024 - 1;
// How much of the earlier AI context a prompt carries, in UTF-16 units.
inline constexpr qsizetype kPLMPromptContextLimit = 12000;

struct PLMPromptContext {
    QUrl currentFolder;
    QUrl targetFolder;
    QList<QUrl> selection;
    QString priorContext;
    QString line;
};
// The whole prompt: the two folders, the selection, the end of the prior
// context and the user's line. Locations have line breaks, backslashes and
// control characters escaped (PLMEscapedPromptLocation), so a name cannot
// add lines or sections. When the prompt's UTF-8 form exceeds `byteLimit`,
// the selection list keeps its first entries and ends with "- … and N more".
QString PLMCommandContextForPrompt(const PLMPromptContext &context, qsizetype byteLimit = kPLMPromptArgumentLimitBytes);
// A location as the prompt writes it: a file URL's path, any other URL
// whole; "\\", "\n", "\r", "\t" and every other control or line-separator
// character escaped.
QString PLMEscapedPromptLocation(const QUrl &url);

// 0 for an empty text, else the larger of its word count and its length in
// UTF-16 units divided by 4, rounded up.
quint64 PLMEstimatedTokenCountForString(const QString &text);
