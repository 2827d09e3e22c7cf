// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextLines.h"

#include "platform/PLMHugePages.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The next LF or CR at or after `from`, or `size`. Eight units at a time
// where SSE2 is there (every x86-64): texts are megabytes of short lines.
std::uint32_t nextBreak(const char16_t *data, std::uint32_t from, std::uint32_t size)
{
    std::uint32_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(units, cr)));
        if (mask != 0) {
            return i + static_cast<std::uint32_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == u'\n' || data[i] == u'\r') {
            return i;
        }
    }
    return size;
}

// How many LF and CR the first `size` units hold: at least their line
// count less one.
std::size_t breakCount(const char16_t *data, std::uint32_t size)
{
    std::size_t count = 0;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    // Each lane counts its hits (a hit compares as -1) for up to 65,535
    // steps, then the lanes are added up.
    while (i + 8 <= size) {
        __m128i lanes = _mm_setzero_si128();
        const std::uint32_t end = i + std::min<std::uint32_t>((size - i) / 8, 65535) * 8;
        for (; i < end; i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            lanes = _mm_sub_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(units, cr)));
        }
        alignas(16) std::uint16_t counts[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(counts), lanes);
        for (const std::uint16_t lane : counts) {
            count += lane;
        }
    }
#endif
    for (; i < size; ++i) {
        count += data[i] == u'\n' || data[i] == u'\r' ? 1 : 0;
    }
    return count;
}

} // namespace

std::vector<PLMTextLineSpan> PLMSplitTextLines(QStringView text)
{
    std::vector<PLMTextLineSpan> lines;
    const auto size = static_cast<std::uint32_t>(text.size());
    const char16_t *data = text.utf16();
    // Room for the lines, guessed from the breaks in the first 256 KiB: a
    // second pass over a large text would cost as much as the split. A
    // guess far too low costs a growth step, whose spare room is given back.
    constexpr std::uint32_t kSample = 128 * 1024;
    const std::size_t sampled = breakCount(data, std::min(size, kSample));
    lines.reserve(size <= kSample ? sampled + 1 : std::size_t(double(sampled) * size / kSample * 1.02) + 16);
    // Megabytes of spans, written once: huge pages where the system grants them.
    PLMAdviseHugePages(lines.data(), lines.capacity() * sizeof(PLMTextLineSpan));
    std::uint32_t start = 0;
    for (std::uint32_t i = nextBreak(data, 0, size); i < size; i = nextBreak(data, start, size)) {
        PLMLineEnding ending = PLMLineEnding::LF;
        std::uint32_t next = i + 1;
        if (data[i] == u'\r') {
            ending = PLMLineEnding::CR;
            if (next < size && data[next] == u'\n') {
                ending = PLMLineEnding::CRLF;
                ++next;
            }
        }
        lines.push_back({start, i - start, ending});
        start = next;
    }
    lines.push_back({start, size - start, PLMLineEnding::None});
    if (lines.capacity() - lines.size() > lines.size() / 2 + 16) {
        lines.shrink_to_fit();
    }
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
