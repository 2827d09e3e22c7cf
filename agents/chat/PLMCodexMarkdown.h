// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QUrl>

class QTextCursor;

// Styled text as runs: "\n" in a run's text starts a new paragraph, a
// QChar::LineSeparator breaks a line inside one. A run may carry the format
// of the paragraph it is in.
struct PLMCodexRun {
    QString text;
    QTextCharFormat format;
    std::optional<QTextBlockFormat> blockFormat;
};
using PLMCodexStyledText = QList<PLMCodexRun>;

inline QColor PLMCodexLinkColor()
{
    return QColor::fromRgbF(156 / 255.0f, 207 / 255.0f, 1.0f);
}

// The agent's answer subset, a line at a time: "#"/"##"/"###" headings,
// "- "/"* " bullets, ``` fences, "**bold**", `code`, [label](target),
// <http...>, three "::git-..." notices, then bare http(s) addresses linked.
// Written by hand on purpose: a CommonMark parser would join lines, nest
// lists and take "####" or indented text as blocks. Pure; the accent colour
// is given so the function needs no application palette.
PLMCodexStyledText PLMCodexAttributedMarkdownString(const QString &text, const QFont &baseFont, const QColor &baseColor,
                                                    const QColor &accent);
// The same with the font of code given: the system's fixed font is looked up
// on the main thread only, so a worker renders with a font handed to it.
PLMCodexStyledText PLMCodexAttributedMarkdownString(const QString &text, const QFont &baseFont, const QColor &baseColor,
                                                    const QColor &accent, const QFont &fixedFont);

// Where a link target points; an invalid URL when it is not linkable. Never
// touches the disk: an absolute path becomes a file URL of the whole text,
// any ":line(:col)" suffix included (it is resolved when clicked).
QUrl PLMCodexURLForMarkdownTarget(const QString &target);

// Link look for a line font: semibold, link colour, underline, the anchor.
QTextCharFormat PLMCodexLinkFormat(const QFont &font, const QUrl &url);

// Bare http(s) addresses of the whole text linked in place (trailing
// punctuation left out), fonts unchanged.
void PLMCodexLinkBareAddresses(PLMCodexStyledText &text);

// Appends the runs at the cursor.
void PLMCodexInsertStyledText(QTextCursor &cursor, const PLMCodexStyledText &text);

QString PLMCodexPlainText(const PLMCodexStyledText &text);
