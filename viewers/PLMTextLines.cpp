// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextLines.h"

std::vector<PLMTextLineSpan> PLMSplitTextLines(QStringView text)
{
    std::vector<PLMTextLineSpan> lines;
    const auto size = static_cast<std::uint32_t>(text.size());
    lines.reserve(static_cast<std::size_t>(text.count(u'\n')) + 1);
    if (!text.contains(u'\r')) {
        // The common text: line feeds only, found by the vectorised search.
        std::uint32_t start = 0;
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
            lines.push_back({start, static_cast<std::uint32_t>(at) - start, PLMLineEnding::LF});
            start = static_cast<std::uint32_t>(at) + 1;
        }
        lines.push_back({start, size - start, PLMLineEnding::None});
        return lines;
    }
    const char16_t *data = text.utf16();
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c != u'\n' && c != u'\r') {
            continue;
        }
        PLMLineEnding ending = PLMLineEnding::LF;
        std::uint32_t next = i + 1;
        if (c == u'\r') {
            ending = PLMLineEnding::CR;
            if (next < size && data[next] == u'\n') {
                ending = PLMLineEnding::CRLF;
                ++next;
            }
        }
        lines.push_back({start, i - start, ending});
        start = next;
        i = next - 1;
    }
    lines.push_back({start, size - start, PLMLineEnding::None});
    return lines;
}

QStringView PLMLineEndingText(PLMLineEnding ending)
{
    switch (ending) {
    case PLMLineEnding::LF:
        return u"\n";
    case PLMLineEnding::CRLF:
        return u"\r\n";
    case PLMLineEnding::CR:
        return u"\r";
    case PLMLineEnding::None:
        break;
    }
    return {};
}
