// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextLines.h"

std::vector<PLMTextLineSpan> PLMSplitTextLines(QStringView text)
{
    std::vector<PLMTextLineSpan> lines;
    const char16_t *data = text.utf16();
    const auto size = static_cast<std::uint32_t>(text.size());
    // One counting pass first: the list is allocated once, at its size.
    std::size_t breaks = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        breaks += data[i] == u'\n' || (data[i] == u'\r' && (i + 1 == size || data[i + 1] != u'\n'));
    }
    lines.reserve(breaks + 1);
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
