// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMArchiveToolLog.h"

// Turns the raw output of a tool into trimmed, capped log lines. Bytes pass through the decoder
// into linesOf, which keeps the unfinished end of the text in m_partial for the next call, so one
// object serves one run, with finish called last.
QStringList PLMArchiveToolLog::take(const QByteArray &bytes)
{
    return linesOf(m_decoder.decode(bytes), false);
}

QStringList PLMArchiveToolLog::finish()
{
    return linesOf(m_decoder.finish(), true);
}

QStringList PLMArchiveToolLog::linesOf(const QString &text, bool final)
{
    QStringList lines;
    const auto add = [&](QString line) {
        line = line.trimmed();
        if (line.isEmpty()) {
            return;
        }
        // With a limit of 2, the third line that is not blank gives the note and later ones give
        // nothing.
        if (m_linesLeft <= 0) {
            if (!m_overflowNoted) {
                m_overflowNoted = true;
                lines.append(QStringLiteral("(further output of the tool is left out)"));
            }
            return;
        }
        --m_linesLeft;
        if (line.size() > kLineCharacters) {
            line.truncate(kLineCharacters);
            line.append(QChar(0x2026));
        }
        lines.append(line);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (!m_cuttingLine) {
                // For "ab\r\ncd", "ab" is added, the empty piece between the breaks is dropped,
                // and "cd" waits in m_partial.
                add(m_partial + text.mid(start, i - start));
            }
            m_partial.clear();
            m_cuttingLine = false;
            start = i + 1;
        }
    }
    if (!m_cuttingLine) {
        m_partial += text.mid(start);
    }
    // An endless line is shown cut once and not kept whole in memory.
    if (m_partial.size() > kLineCharacters) {
        add(std::exchange(m_partial, QString()));
        m_cuttingLine = true;
    }
    if (final) {
        if (!m_partial.isEmpty()) {
            add(std::exchange(m_partial, QString()));
        }
        m_cuttingLine = false;
    }
    return lines;
}
