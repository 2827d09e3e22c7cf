// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/quickactions/PLMQuickActionRules.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"

#include <QHash>

#include <vector>

namespace {

// Turns an action's text and URLs into argument lists, or into a shell script with numbered
// arguments. URLs first become byte values held in a map from placeholder to values. For a shell
// line, a reader walks the text once with a stack of quoting contexts and replaces each
// placeholder it meets by references such as "${1}", collecting the values beside the script.
// Values therefore stay out of the script text and appear just in the line meant for display. A
// "#!" first line can then change the interpreter, and the finished script becomes a "-c" command.
const QString kSelection = QStringLiteral("{selection}");
const QString kShelf = QStringLiteral("{shelf}");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The length of the well-formed UTF-8 character at `at` in `bytes`, or 0
// where the byte there starts none.
qsizetype utf8CharacterLength(const QByteArray &bytes, qsizetype at)
{
    // Reading past the end gives 0, which is no continuation byte, so a character cut off at the
    // end counts as malformed. The caller must pass an index inside the data, because a lead of 0
    // would count as ASCII.
    const auto byte = [&](qsizetype index) { return index < bytes.size() ? uchar(bytes.at(index)) : uchar(0); };
    const uchar lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    const auto continuation = [&](qsizetype index) { return (byte(index) & 0xC0) == 0x80; };
    // The second byte's range rules out overlong forms, surrogates and
    // values beyond U+10FFFF.
    const uchar second = byte(at + 1);
    // C0 and C1 are left out because they could only begin overlong forms. C3 A9 ("é") passes and
    // gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(at + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool secondFits = lead == 0xE0 ? second >= 0xA0 && second <= 0xBF
            : lead == 0xED                   ? second >= 0x80 && second <= 0x9F
                                             : continuation(at + 1);
        return secondFits && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool secondFits = lead == 0xF0 ? second >= 0x90 && second <= 0xBF
            : lead == 0xF4                   ? second >= 0x80 && second <= 0x8F
                                             : continuation(at + 1);
        return secondFits && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    // What remains are stray continuation bytes and the leads C0, C1 and F5 to FF, which start no
    // valid character.
    return 0;
}

// The POSIX shells a "#!" first line may name: the references a placeholder
// becomes are theirs.
bool isPOSIXShell(const QString &program)
{
    static const QStringList shells{QStringLiteral("sh"),   QStringLiteral("dash"), QStringLiteral("bash"),
                                    QStringLiteral("zsh"),  QStringLiteral("ksh"),  QStringLiteral("ksh93"),
                                    QStringLiteral("mksh"), QStringLiteral("yash"), QStringLiteral("posh")};
    // Compares the last path component exactly: "/usr/bin/bash" and a bare "bash" both match,
    // "bash5" does not.
    return shells.contains(program.section(QLatin1Char('/'), -1));
}

PLMErrorValue shellLineError(const QString &message)
{
    return PLMError(PLMQuickActionShellLineError, message);
}

// Reads a shell line as /bin/sh would, far enough to know where each
// placeholder stands, and writes the script with references in their place.
class ShellLineReader
{
public:
    // Line and variables are kept by reference and must outlive the reader.
    ShellLineReader(const QString &line, const PLMQuickActionVariables &variables)
        : m_line(line), m_variables(variables)
    {
    }

    // Good for one call, since position, stack and output are not reset. Quotes left open at the
    // end are no error here; the text is passed on as it stands. The interpreter keeps its
    // default.
    PLMResult<PLMQuickActionShellScript> read()
    {
        // This bottom frame has no end character, so nothing pops it and top() has a frame
        // throughout the read.
        m_frames.push_back({Frame::Plain, QChar()});
        m_atWordStart = true;
        while (m_at < m_line.size()) {
            if (PLMOptionalError error = step()) {
                return *error;
            }
        }
        PLMQuickActionShellScript made;
        made.script = m_script;
        made.arguments = m_arguments;
        made.shownLine = m_shown;
        return made;
    }

private:
    struct Frame {
        enum Kind {
            Plain,      // a command: the line, a $(…) or a `…`
            Double,     // "…"
            Single,     // '…'
            Brace,      // ${…}
            Arithmetic, // $((…))
            HereDoc,    // a here-document's lines
        };
        Kind kind;
        QChar end;         // Plain: ')' for $(…), '`' for `…`, none for the line
        int depth = 0;     // Plain: open "(" inside $(…); Brace, Arithmetic: nesting
        QString delimiter; // HereDoc
        // The end word was quoted, so the shell expands nothing in the body.
        bool quoted = false;
        // Set by "<<-": leading tabs are ignored when a line is compared with the end word.
        bool stripTabs = false;
    };
    // A here-document whose operator has been read but whose body starts after the next newline.
    // They queue in order: "cat <<A; cat <<B" has the body of A first, then that of B.
    struct PendingHereDoc {
        QString delimiter;
        bool quoted;
        bool stripTabs;
    };

    // The reference is void once a frame is pushed, because the vector may move its contents.
    Frame &top() { return m_frames.back(); }
    // Past the end this gives a null character, which equals none of the syntax characters tested.
    QChar at(qsizetype offset = 0) const { return m_at + offset < m_line.size() ? m_line.at(m_at + offset) : QChar(); }
    bool startsWith(const char *text) const { return QStringView(m_line).mid(m_at).startsWith(QLatin1String(text)); }
    // Copies source text to both the script and the shown line, which differ just where
    // placeholders stood. Asking for 2 after a final backslash copies 1 and leaves m_at one past
    // the end, so bounds are tested with < and >=.
    void copy(qsizetype count = 1)
    {
        const QString text = m_line.mid(m_at, count);
        m_script += text;
        m_shown += text;
        m_at += count;
    }

    // Handles one piece of the line and moves on. The order matters: the end of a here-document is
    // tested first, then a placeholder, and then the syntax of the innermost context.
    PLMOptionalError step()
    {
        if (top().kind == Frame::HereDoc && m_atLineStart) {
            endHereDocAtItsLine();
            m_atLineStart = false;
            // The end word may have been the last text of the line, which leaves nothing to read.
            if (m_at >= m_line.size()) {
                return std::nullopt;
            }
        }
        if (at() == QLatin1Char('{')) {
            const qsizetype close = m_line.indexOf(QLatin1Char('}'), m_at);
            if (close > m_at) {
                // The keys include their braces, so the text up to the next "}" is looked up
                // whole. Something like "{a,b}" is no key and is read as ordinary shell text.
                const auto found = m_variables.constFind(m_line.mid(m_at, close - m_at + 1));
                if (found != m_variables.constEnd()) {
                    if (PLMOptionalError error = placeholder(found.key(), *found)) {
                        return error;
                    }
                    m_at = close + 1;
                    // The placeholder counts as part of a word, so a "#" right after it starts no
                    // comment.
                    m_atWordStart = false;
                    return std::nullopt;
                }
            }
        }
        switch (top().kind) {
        case Frame::Plain:
            plain();
            break;
        case Frame::Double:
            doubleQuoted();
            break;
        case Frame::Single:
            // Nothing but the closing quote has a meaning here; a backslash is plain text.
            if (at() == QLatin1Char('\'')) {
                m_frames.pop_back();
            }
            copy();
            break;
        case Frame::Brace:
            // The depth is compared before it is lowered. In "${a:-${b}}" the inner "${" makes it
            // 1, the first "}" takes it back to 0, and the second finds 0 and closes the frame.
            if (at() == QLatin1Char('}') && top().depth-- == 0) {
                m_frames.pop_back();
            } else if (startsWith("${")) {
                ++top().depth;
                copy();
            }
            copy();
            break;
        case Frame::Arithmetic:
            arithmetic();
            break;
        case Frame::HereDoc:
            hereDocument();
            break;
        }
        return std::nullopt;
    }

    // "$(", "$((", "${" and "`" open what they open; true when one did.
    bool opensExpansion()
    {
        // This must be tested before "$(", which is a prefix of it.
        if (startsWith("$((")) {
            m_frames.push_back({Frame::Arithmetic, QChar()});
            copy(3);
            return true;
        }
        if (startsWith("$(")) {
            m_frames.push_back({Frame::Plain, QLatin1Char(')')});
            copy(2);
            // A new command begins here, so a "#" directly after the opening is a comment.
            m_atWordStart = true;
            return true;
        }
        if (startsWith("${")) {
            m_frames.push_back({Frame::Brace, QChar()});
            copy(2);
            return true;
        }
        if (at() == QLatin1Char('`') && !(top().kind == Frame::Plain && top().end == QLatin1Char('`'))) {
            m_frames.push_back({Frame::Plain, QLatin1Char('`')});
            copy();
            m_atWordStart = true;
            return true;
        }
        return false;
    }

    void plain()
    {
        const QChar c = at();
        // Saved before the update because the "#" test needs the state left by the previous
        // character: "a #b" has a comment, "a#b" does not.
        const bool wordStart = m_atWordStart;
        m_atWordStart = c.isSpace() || QStringView(u";&|()<>").contains(c);
        // The escaped character is copied along and so opens or closes nothing. That also leaves
        // "\{selection}" as literal text.
        if (c == QLatin1Char('\\')) {
            copy(2);
            return;
        }
        if (c == QLatin1Char('\'')) {
            m_frames.push_back({Frame::Single, QChar()});
            copy();
            return;
        }
        if (c == QLatin1Char('"')) {
            m_frames.push_back({Frame::Double, QChar()});
            copy();
            return;
        }
        if (c == QLatin1Char('#') && wordStart) {
            // A comment runs to the end of its line; quotes in it open nothing.
            const qsizetype end = m_line.indexOf(QLatin1Char('\n'), m_at);
            // The comment is copied in one go, so placeholders in it stay as written. The newline
            // is left for the next step, where a waiting here-document may begin.
            copy((end < 0 ? m_line.size() : end) - m_at);
            return;
        }
        // A ")" closes the frame only when no inner "(" is open. In "$(a; (b))" the first ")"
        // lowers the depth from 1 to 0 and the second one closes.
        if (!top().end.isNull() && c == top().end && (c == QLatin1Char('`') || top().depth == 0)) {
            m_frames.pop_back();
            copy();
            return;
        }
        if (opensExpansion()) {
            return;
        }
        if (top().end == QLatin1Char(')') && c == QLatin1Char('(')) {
            ++top().depth;
        } else if (top().end == QLatin1Char(')') && c == QLatin1Char(')')) {
            --top().depth;
        }
        if (startsWith("<<") && !startsWith("<<<")) {
            hereDocOperator();
            return;
        }
        // The newline still belongs to the command line, so it is copied before the body's frame
        // is pushed.
        if (c == QLatin1Char('\n') && !m_pending.isEmpty()) {
            copy();
            beginHereDoc();
            return;
        }
        copy();
    }

    // Single quotes are ordinary here, and the escape pair keeps \" from closing. Expansions push
    // their own frame, so the inner quotes of "$(echo "a")" do not end the outer string.
    void doubleQuoted()
    {
        const QChar c = at();
        if (c == QLatin1Char('\\')) {
            copy(2);
        } else if (c == QLatin1Char('"')) {
            m_frames.pop_back();
            copy();
        } else if (!opensExpansion()) {
            copy();
        }
    }

    void arithmetic()
    {
        // The depth test matters for "$((2*(1+1)))": at ")))" the depth is 1, so one ")" closes
        // the inner parenthesis and the next two end the expansion.
        if (startsWith("))") && top().depth == 0) {
            m_frames.pop_back();
            copy(2);
            return;
        }
        if (at() == QLatin1Char('(')) {
            ++top().depth;
        } else if (at() == QLatin1Char(')')) {
            --top().depth;
        }
        copy();
    }

    // "<<" or "<<-", then the end word; quoting any of it makes the body
    // literal.
    void hereDocOperator()
    {
        copy(2);
        PendingHereDoc pending{QString(), false, false};
        if (at() == QLatin1Char('-')) {
            pending.stripTabs = true;
            copy();
        }
        while (at() == QLatin1Char(' ') || at() == QLatin1Char('\t')) {
            copy();
        }
        // Holds the quote that is open inside the end word, or null. While it is open, spaces and
        // operators belong to the word: <<'E F' has the end word "E F".
        QChar quote;
        while (m_at < m_line.size()) {
            const QChar c = at();
            if (quote.isNull() && (c.isSpace() || QStringView(u";&|()<>").contains(c))) {
                break;
            }
            if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"'))) {
                quote = c;
                pending.quoted = true;
            } else if (quote.isNull() && c == QLatin1Char('\\')) {
                // The backslash is copied here and the character after it by the copy below, but
                // just that character joins the end word: <<\EOF waits for "EOF".
                pending.quoted = true;
                copy();
                pending.delimiter += at();
            } else {
                pending.delimiter += c;
            }
            copy();
        }
        m_pending.append(pending);
        m_atWordStart = false;
    }

    // Needs a waiting here-document and takes the oldest. Marking a line start lets the very first
    // body line be the end word, as in an empty document.
    void beginHereDoc()
    {
        const PendingHereDoc next = m_pending.takeFirst();
        Frame frame{Frame::HereDoc, QChar()};
        frame.delimiter = next.delimiter;
        frame.quoted = next.quoted;
        frame.stripTabs = next.stripTabs;
        m_frames.push_back(frame);
        m_atLineStart = true;
    }

    // At the start of a line of the body: the line that is the end word ends
    // it (and starts the next pending one).
    void endHereDocAtItsLine()
    {
        // The whole line must equal the end word, so a trailing space keeps the body open. Tabs
        // are stripped from this view alone; the copied text keeps them.
        const qsizetype end = m_line.indexOf(QLatin1Char('\n'), m_at);
        QStringView line = QStringView(m_line).mid(m_at, (end < 0 ? m_line.size() : end) - m_at);
        if (top().stripTabs) {
            while (line.startsWith(QLatin1Char('\t'))) {
                line = line.mid(1);
            }
        }
        if (line != top().delimiter) {
            return;
        }
        m_frames.pop_back();
        copy((end < 0 ? m_line.size() : end + 1) - m_at);
        m_atWordStart = true;
        if (!m_pending.isEmpty()) {
            beginHereDoc();
            m_atLineStart = true;
            if (m_at < m_line.size()) {
                // The next document may be empty too, so its first line is tested at once. Leaving
                // that to the next step would not work, because step() clears m_atLineStart as
                // soon as this returns.
                endHereDocAtItsLine();
            }
        }
    }

    // Quotes have no meaning in a body. Unless the end word was quoted, backslashes and expansions
    // still do.
    void hereDocument()
    {
        const QChar c = at();
        if (c == QLatin1Char('\n')) {
            copy();
            m_atLineStart = true;
            return;
        }
        if (top().quoted) {
            copy();
            return;
        }
        if (c == QLatin1Char('\\')) {
            // An escaped newline is consumed with its backslash, so the line joined on is not
            // tested as the end word.
            copy(2);
            return;
        }
        if (!opensExpansion()) {
            copy();
        }
    }

    PLMOptionalError placeholder(const QString &name, const QList<QByteArray> &values)
    {
        const Frame &frame = m_frames.back();
        if (frame.kind == Frame::Brace || frame.kind == Frame::Arithmetic) {
            return shellLineError(QStringLiteral("Placeholders cannot stand inside ${…} or $((…))."));
        }
        if (frame.kind == Frame::HereDoc && frame.quoted) {
            return shellLineError(QStringLiteral("Placeholders cannot stand in a here-document whose end word is "
                                                 "quoted: the shell expands nothing there."));
        }
        // A repeated placeholder reuses its first positions, so its values are passed once. With
        // two selected files, "{selection} {targetFolder} {selection}" has positions 1 and 2, then
        // 3, then 1 and 2 again.
        if (!m_positions.contains(name)) {
            m_positions.insert(name, m_arguments.size() + 1);
            m_arguments.append(values);
        }
        const qsizetype first = m_positions.value(name);
        QStringList references;
        QStringList shown;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // The braces keep the number whole: the shell reads "$10" as "$1" followed by a 0, and
            // a digit after the placeholder would join in the same way.
            references.append(QStringLiteral("${%1}").arg(first + i));
        }
        switch (frame.kind) {
        case Frame::Plain:
            for (QString &reference : references) {
                // Each reference gets its own quotes, so a name with spaces stays one word and two
                // files stay two: "${1}" "${2}".
                reference = QLatin1Char('"') + reference + QLatin1Char('"');
            }
            for (const QByteArray &value : values) {
                shown.append(PLMQuickActionShellQuoted(value));
            }
            m_script += references.join(QLatin1Char(' '));
            m_shown += shown.join(QLatin1Char(' '));
            return std::nullopt;
        case Frame::Single:
            // Out of the single quotes and back: one word all the same.
            if (!values.isEmpty()) {
                // 'x {selection}' with two files becomes 'x '"${1} ${2}"''.
                m_script += QStringLiteral("'\"%1\"'").arg(references.join(QLatin1Char(' ')));
            }
            break;
        case Frame::Double:
        case Frame::HereDoc:
        case Frame::Brace:
        case Frame::Arithmetic:
            // The quotes or the body around it already prevent splitting, so the values are joined
            // by spaces into the surrounding text. Brace and Arithmetic were refused above and
            // stand here to complete the switch.
            m_script += references.join(QLatin1Char(' '));
            break;
        }
        for (const QByteArray &value : values) {
            // For display: bytes that are not valid UTF-8 turn into replacement characters here,
            // while the argument keeps them.
            shown.append(QString::fromUtf8(value));
        }
        m_shown += shown.join(QLatin1Char(' '));
        return std::nullopt;
    }

    const QString &m_line;
    const PLMQuickActionVariables &m_variables;
    qsizetype m_at = 0;
    std::vector<Frame> m_frames;
    QList<PendingHereDoc> m_pending;
    bool m_atWordStart = true;
    bool m_atLineStart = false;
    QString m_script;
    QString m_shown;
    QList<QByteArray> m_arguments;
    // The number of each placeholder's first value, counted from 1 like $1.
    QHash<QString, qsizetype> m_positions;
};

} // namespace

PLMQuickActionInputs PLMQuickActionInputsForAction(const PLMQuickAction &action)
{
    // A shell action's command is its target, so placeholders may stand there as well as in the
    // arguments.
    const QString text = action.kind == PLMQuickActionKind::ShellCommand
        ? action.target + QLatin1Char(' ') + action.arguments
        : action.arguments;
    PLMQuickActionInputs inputs;
    // An application takes the selection even when no placeholder names it, since its files are
    // opened or appended.
    inputs.selection = action.kind == PLMQuickActionKind::Application || text.contains(kSelection);
    inputs.shelf = text.contains(kShelf);
    return inputs;
}

// A local file gives the bytes of its path, another URL its encoded text. An empty URL gives an
// empty value.
QByteArray PLMQuickActionValueForURL(const QUrl &url)
{
    if (url.isLocalFile() && !url.path().isEmpty()) {
        return PLMCleanLocalPathBytes(url);
    }
    return url.toString(QUrl::FullyEncoded).toUtf8();
}

QList<QByteArray> PLMQuickActionValuesForURLs(const QList<QUrl> &urls)
{
    QList<QByteArray> values;
    for (const QUrl &url : urls) {
        // Empty values are dropped, so an unset folder yields no argument and not an empty one.
        // The result may be shorter than the input.
        if (QByteArray value = PLMQuickActionValueForURL(url); !value.isEmpty()) {
            values.append(value);
        }
    }
    return values;
}

PLMQuickActionVariables PLMQuickActionVariablesFor(const QList<QUrl> &selection, const QList<QUrl> &shelf,
                                                   const QUrl &sourceFolder, const QUrl &targetFolder)
{
    // {sourceFolder} and {currentFolder} are two names for this one value.
    const QList<QByteArray> source = PLMQuickActionValuesForURLs({sourceFolder});
    return {
        {kSelection, PLMQuickActionValuesForURLs(selection)},
        {QStringLiteral("{sourceFolder}"), source},
        {QStringLiteral("{currentFolder}"), source},
        {QStringLiteral("{targetFolder}"), PLMQuickActionValuesForURLs({targetFolder})},
        {kShelf, PLMQuickActionValuesForURLs(shelf)},
    };
}

PLMResult<QList<QByteArray>> PLMQuickActionExpandedArguments(const QString &argumentText, const QStringList &defaulting,
                                                             const PLMQuickActionVariables &variables)
{
    // The defaults apply to blank text alone; any other text replaces them and is not added to
    // them.
    QStringList arguments = defaulting;
    if (!isBlank(argumentText)) {
        PLMResult<QStringList> parsed = PLMQuickActionParseArguments(argumentText);
        if (!parsed) {
            return parsed.error();
        }
        arguments = std::move(parsed).value();
    }
    // Values go in after the text has been split, so a space in a file name does not split an
    // argument.
    return PLMQuickActionExpandArguments(arguments, variables);
}

// After "-c" and the script comes "sh", which the shell takes as $0. Without it the first file
// name would become $0 and every "${n}" would be off by one.
QStringList PLMQuickActionShellCommand(const PLMQuickActionShellScript &script)
{
    return QStringList{script.interpreter} + script.interpreterArguments
        + QStringList{QStringLiteral("-c"), script.script, QStringLiteral("sh")};
}

PLMResult<PLMQuickActionShellScript> PLMQuickActionShellScriptFor(const QString &target, const QString &argumentText,
                                                                  const PLMQuickActionVariables &variables)
{
    const QString line = isBlank(argumentText) ? target : target + QLatin1Char(' ') + argumentText;
    PLMResult<PLMQuickActionShellScript> made = ShellLineReader(line, variables).read();
    // The reader takes a "#!" line for a comment, so it stays in the script unchanged and does no
    // harm there.
    if (!made || !line.startsWith(QLatin1String("#!"))) {
        return made;
    }
    // "#!/bin/bash", "#! /usr/bin/env zsh -e": the program, then its words.
    QStringList words = line.section(QLatin1Char('\n'), 0, 0).mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For "#! /usr/bin/env zsh -e" the shell is the second word. A lone env is not counted and
    // fails the test below.
    const bool throughEnv = words.size() > 1 && words.first().section(QLatin1Char('/'), -1) == QLatin1String("env");
    // The first word must be an absolute path. An option after env, as in "env -S bash", is
    // checked as if it were the shell and is refused.
    if (words.isEmpty() || !words.first().startsWith(QLatin1Char('/'))
        || !isPOSIXShell(words.value(throughEnv ? 1 : 0))) {
        return shellLineError(QStringLiteral("A shell command's first line may name only a POSIX shell, such as "
                                             "#!/bin/bash."));
    }
    // What is left after the program are its arguments: env keeps "zsh" and "-e", and "-c" with
    // the script follows them.
    made->interpreter = words.takeFirst();
    made->interpreterArguments = words;
    return made;
}

// Builds one single-quoted shell word from raw bytes. An empty value still gives '' and so remains
// a word.
QString PLMQuickActionShellQuoted(const QByteArray &value)
{
    QString quoted(QLatin1Char('\''));
    qsizetype i = 0;
    while (i < value.size()) {
        const qsizetype length = utf8CharacterLength(value, i);
        if (length == 0) {
            // The text cannot hold a malformed byte, so the line has the shell produce it: the
            // quotes close, printf writes the byte from three octal digits, and the quotes open
            // again. The bytes "a", FF become 'a'"$(printf '\377')"''.
            quoted += QStringLiteral("'\"$(printf '\\%1')\"'").arg(uint(uchar(value.at(i))), 3, 8, QLatin1Char('0'));
            ++i;
        } else if (value.at(i) == '\'') {
            // A single quote cannot be escaped inside single quotes, so they are closed around it:
            // it's becomes 'it'\''s'.
            quoted += QLatin1String("'\\''");
            ++i;
        } else {
            // The character is decoded whole, since a part of a multi-byte sequence would not
            // decode.
            quoted += QString::fromUtf8(value.constData() + i, length);
            i += length;
        }
    }
    return quoted + QLatin1Char('\'');
}
