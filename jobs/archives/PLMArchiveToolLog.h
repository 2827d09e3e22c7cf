// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCommandOutputDecoder.h"

#include <QByteArray>
#include <QStringList>

// An archive tool's output as lines for the conversion log, made on the worker
// that reads the tool: decoded as the command bar decodes output (UTF-8
// across reads, colour codes removed), split at line feeds and carriage
// returns, blank lines dropped. A chatty tool cannot flood the window: each
// line is cut at kLineCharacters and a run keeps its first `maximumLines`
// lines, then one line saying that the rest was left out.
class PLMArchiveToolLog
{
public:
    static constexpr qsizetype kLineCharacters = 500;

    explicit PLMArchiveToolLog(int maximumLines = 1000) : m_linesLeft(maximumLines) { }

    // The lines that `bytes` completes.
    QStringList take(const QByteArray &bytes);
    // The last, unfinished line, once the output has ended.
    QStringList finish();

private:
    QStringList linesOf(const QString &text, bool final);

    PLMCommandOutputDecoder m_decoder;
    QString m_partial;
    int m_linesLeft;
    bool m_overflowNoted = false;
    bool m_cuttingLine = false; // the rest of an over-long line is dropped
};
