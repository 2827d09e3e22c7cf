// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

// The one line rule of the text tools (diff engine, highlights, ruler, apply,
// saving): a line ends at LF, at CR LF or at a lone CR. NEL, LS and PS are
// ordinary characters. A text that ends with a line end has a last, empty
// line; the empty text is one empty line.

enum class PLMLineEnding : std::uint8_t { None, LF, CRLF, CR };

struct PLMTextLineSpan {
    std::uint32_t start = 0;
    std::uint32_t length = 0; // without the ending
    PLMLineEnding ending = PLMLineEnding::None;
};

// The lines of `text` in order; never empty. Texts are at most 4 GiB - 1
// UTF-16 units (the tools refuse far smaller files).
std::vector<PLMTextLineSpan> PLMSplitTextLines(QStringView text);

// The characters of an ending ("" for None).
QStringView PLMLineEndingText(PLMLineEnding ending);
