// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMCommandTools.h"

#include "platform/PLMLocalPath.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <unistd.h>

namespace {

// Holds a table of AI tools and derives from it what the command bar needs to offer and run one.
// Detection maps a row's identifier to the full path of its program, the chooser picks from that
// map, and a run then takes its arguments from PLMArgumentsForAITool and its text from
// PLMCommandContextForPrompt. Row order is both the menu order and the order of preference when no
// earlier choice holds. A new tool needs a row here and a branch in PLMArgumentsForAITool; without
// the branch it is detected but gets an empty argument list.
struct ToolRow {
    const char *identifier;
    const char *title;
    QStringList executables;
};

const QList<ToolRow> &toolRows()
{
    // Built once and kept until the program ends, so the row pointers handed out by rowForTool
    // stay valid.
    static const QList<ToolRow> rows = {
        {"codex", "Codex CLI", {QStringLiteral("codex")}},
        {"claude", "Claude CLI", {QStringLiteral("claude")}},
        {"gemini", "Gemini CLI", {QStringLiteral("gemini")}},
        {"opencode", "OpenCode", {QStringLiteral("opencode")}},
        {"droid", "Droid", {QStringLiteral("droid")}},
        {"glm", "GLM", {QStringLiteral("glm")}},
        {"qwen", "Qwen", {QStringLiteral("qwen"), QStringLiteral("qwen-code")}},
        {"deepseek", "DeepSeek", {QStringLiteral("deepseek")}},
        {"kimi", "Kimi", {QStringLiteral("kimi")}},
        {"minimax", "MiniMax", {QStringLiteral("minimax"), QStringLiteral("mmx")}},
        {"llama", "Llama", {QStringLiteral("llama-cli")}},
    };
    return rows;
}

const ToolRow *rowForTool(const QString &tool)
{
    for (const ToolRow &row : toolRows()) {
        if (tool == QLatin1String(row.identifier)) {
            return &row;
        }
    }
    return nullptr;
}

bool isTerminal(const QString &tool)
{
    return tool == QLatin1String(PLMCommandToolTerminal);
}

// One value per call: with chained arg() calls, a %1 inside a file name would be filled in by the
// next value.
QString promptLine(const QString &format, const QString &value)
{
    return format.arg(value);
}

} // namespace

const QStringList &PLMCommandToolOrder()
{
    static const QStringList order = [] {
        QStringList identifiers;
        for (const ToolRow &row : toolRows()) {
            identifiers.append(QLatin1String(row.identifier));
        }
        return identifiers;
    }();
    return order;
}

QString PLMCommandToolTitle(const QString &tool)
{
    const ToolRow *row = rowForTool(tool);
    return row ? QLatin1String(row->title) : QStringLiteral("Terminal");
}

QStringList PLMExecutableNamesForCommandTool(const QString &tool)
{
    const ToolRow *row = rowForTool(tool);
    return row ? row->executables : QStringList{tool};
}

QString PLMDetectCommandToolExecutable(const QString &name, const QStringList &directories)
{
    for (const QString &directory : directories) {
        const QString path = directory + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // A directory can carry execute permission too, so the access check alone would accept a
        // folder of that name.
        if (info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

PLMDetectedCommandTools PLMDetectCommandTools(const QStringList &order, const QStringList &directories)
{
    PLMDetectedCommandTools detected;
    for (const QString &tool : order) {
        // Names are the outer loop, directories the inner one: for qwen, a qwen in the last
        // directory beats a qwen-code in the first. A tool with no program gets no key, so looking
        // it up gives an empty path.
        for (const QString &name : PLMExecutableNamesForCommandTool(tool)) {
            if (QString path = PLMDetectCommandToolExecutable(name, directories); !path.isEmpty()) {
                detected.insert(tool, path);
                break;
            }
        }
    }
    return detected;
}

QString PLMNoAIToolFoundText(const QStringList &directories)
{
    QStringList names;
    for (const QString &tool : PLMCommandToolOrder()) {
        for (const QString &name : PLMExecutableNamesForCommandTool(tool)) {
            if (!names.contains(name)) {
                names.append(name);
            }
        }
    }
    return QStringLiteral("No AI command-line tool was found. Pelmar looked for %1 in %2. Install one there and "
                          "open a new window to use it here.")
        .arg(names.join(QStringLiteral(", ")), directories.join(QStringLiteral(", ")));
}

QString PLMChooseCommandTool(const PLMDetectedCommandTools &detected, const QString &saved,
                             const QString &selectedBefore)
{
    const auto isDetected = [&detected](const QString &tool) { return !detected.value(tool).isEmpty(); };
    // A saved tool that is no longer detected is passed over here, and the choice falls to the
    // tests below.
    if (!saved.isEmpty() && (isTerminal(saved) || isDetected(saved))) {
        return saved;
    }
    // A remembered Terminal counts as no choice: an AI tool is preferred.
    if (!isTerminal(selectedBefore) && isDetected(selectedBefore)) {
        return selectedBefore;
    }
    for (const QString &tool : PLMCommandToolOrder()) {
        if (isDetected(tool)) {
            return tool;
        }
    }
    return QLatin1String(PLMCommandToolTerminal);
}

PLMAIToolInvocation PLMArgumentsForAITool(const QString &tool, const QString &workingFolder, PLMYolo yolo,
                                          const QString &llamaModelPath)
{
    const bool yoloOn = yolo == PLMYolo::On;
    QStringList arguments;
    if (tool == QLatin1String("codex")) {
        arguments = {
            QStringLiteral("exec"),    QStringLiteral("--cd"), workingFolder, QStringLiteral("--skip-git-repo-check"),
            QStringLiteral("--color"), QStringLiteral("never")};
        if (yoloOn) {
            arguments.append(QStringLiteral("--dangerously-bypass-approvals-and-sandbox"));
        }
        // The dash tells Codex to read the prompt from standard input, which is why this branch
        // alone returns true.
        arguments.append(QStringLiteral("-"));
        return {arguments, true};
    }
    if (tool == QLatin1String("claude")) {
        arguments = {QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("text")};
        if (yoloOn) {
            arguments << QStringLiteral("--permission-mode") << QStringLiteral("bypassPermissions");
        }
    } else if (tool == QLatin1String("gemini") || tool == QLatin1String("qwen")) {
        arguments = {QStringLiteral("--output-format"), QStringLiteral("text")};
        if (yoloOn) {
            arguments.append(QStringLiteral("--yolo"));
        }
    } else if (tool == QLatin1String("droid")) {
        arguments = {QStringLiteral("exec"), QStringLiteral("--output-format"), QStringLiteral("text"),
                     QStringLiteral("--cwd"), workingFolder};
        if (yoloOn) {
            arguments.append(QStringLiteral("--skip-permissions-unsafe"));
        }
    } else if (tool == QLatin1String("llama") && !llamaModelPath.isEmpty()) {
        // The -p must stay last: the caller appends the prompt right behind it, as its value.
        arguments = {QStringLiteral("-m"), llamaModelPath, QStringLiteral("-p")};
    }
    // Tools without a branch above, such as opencode or kimi, and llama without a model reach this
    // with an empty list, whatever the Yolo setting.
    return {arguments, false};
}

QString PLMEscapedPromptLocation(const QUrl &url)
{
    const QString text = url.isLocalFile() ? PLMLocalPathArgument(url) : url.toString(QUrl::FullyEncoded);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Escaping the backslash itself keeps two names apart: a real line break is written \n,
        // while a backslash followed by the letter n is written \\n.
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph) {
                escaped += QStringLiteral("\\u{%1}").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

QString PLMCommandContextForPrompt(const PLMPromptContext &context, qsizetype byteLimit)
{
    // The text is built as a head and a tail around the selection list, so that the byte limit can
    // shorten the list without touching the folders or the user's line.
    QString head = QStringLiteral("PelmarFileManager context:\n");
    head += promptLine(QStringLiteral("Current folder (operate here unless instructed otherwise): %1\n"),
                       PLMEscapedPromptLocation(context.currentFolder));
    head += promptLine(QStringLiteral("Current target folder (opposite pane): %1\n"),
                       PLMEscapedPromptLocation(context.targetFolder));
    QString tail;
    if (!context.priorContext.isEmpty()) {
        // The end of the history is kept, as the newest part: of 15000 units the first 3000 are
        // dropped.
        tail += QStringLiteral("\nPrior AI/command context since last clear:\n%1\n")
                    .arg(context.priorContext.right(kPLMPromptContextLimit));
    }
    tail += QStringLiteral("\nUser prompt:\n%1\n").arg(context.line);
    if (context.selection.isEmpty()) {
        return head + QStringLiteral("Currently selected folders and files: none\n") + tail;
    }

    head += QStringLiteral("Currently selected folders and files:\n");
    QStringList entries;
    qsizetype entriesBytes = 0;
    for (const QUrl &url : context.selection) {
        entries.append(promptLine(QStringLiteral("- %1\n"), PLMEscapedPromptLocation(url)));
        // Counted in UTF-8, the form the limit is set for; an é is one QChar but two bytes.
        entriesBytes += entries.last().toUtf8().size();
    }
    const qsizetype fixedBytes = head.toUtf8().size() + tail.toUtf8().size();
    if (fixedBytes + entriesBytes <= byteLimit) {
        return head + entries.join(QString()) + tail;
    }
    // Too long for one argument: the first entries that fit beside the note
    // of how many were left out.
    qsizetype kept = 0;
    qsizetype keptBytes = 0;
    const auto note = [&entries](qsizetype keptCount) {
        return QStringLiteral("- … and %1 more\n").arg(entries.size() - keptCount);
    };
    // The note is measured together with the entry, as it must fit too. With a limit of 1000,
    // fixed parts of 900 and five entries of 30 bytes, the note takes 17: one entry gives 947, two
    // give 977, three would give 1007, so two are kept and the note says 3 more. The full list is
    // already known to be too long, so the loop stops before the last entry and the note counts at
    // least one.
    while (kept < entries.size()) {
        const qsizetype next = keptBytes + entries.at(kept).toUtf8().size();
        if (fixedBytes + next + note(kept + 1).toUtf8().size() > byteLimit) {
            break;
        }
        keptBytes = next;
        ++kept;
    }
    return head + entries.mid(0, kept).join(QString()) + note(kept) + tail;
}

quint64 PLMEstimatedTokenCountForString(const QString &text)
{
    if (text.isEmpty()) {
        return 0;
    }
    quint64 words = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary()) {
        // Counts the ends of words; the spaces between them add nothing.
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            ++words;
        }
    }
    // Adding 3 makes the division round up. "hello world" has 11 units, so 3 quarters against 2
    // words gives 3; "a b c d" has 7 units, so 2 quarters against 4 words gives 4.
    const quint64 quarters = (quint64(text.size()) + 3) / 4;
    return std::max(words, quarters);
}
