// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/selection/PLMSelectionFacts.h"

#include "jobs/filetools/PLMFileJoinEngine.h"
#include "jobs/media/PLMConversionFormats.h"
#include "pane/listing/PLMListingRows.h"
#include "pane/selection/PLMPaneSelection.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"

#include <QFile>

#include <bit>
#include <optional>

namespace {

// A fact's place in the enum becomes its bit: Counted gives 1, LocalFile 4 and InFolder 32. The
// six facts fit the eight bits of the result; a ninth would be cut off by the cast.
constexpr std::uint8_t bit(PLMRowFact fact)
{
    return std::uint8_t(1u << unsigned(fact));
}

// An entry read from a local folder is asked by the last part of its path:
// making the URL of every listed entry costs more than the answer.
PLMConversionMediaKind mediaKind(const PLMItem &item, const std::optional<QByteArray> &entryPath)
{
    if (!entryPath) {
        return PLMConversionMediaKindForURL(item.url);
    }
    // A path without a slash gives lastIndexOf() == -1, so mid(0) keeps all of it.
    const QByteArray name = entryPath->mid(entryPath->lastIndexOf('/') + 1);
    // A name without a dot is settled on the raw bytes, before the cost of decoding it.
    if (!name.contains('.')) {
        return PLMConversionMediaKind::None;
    }
    return PLMConversionMediaKindForFileName(QFile::decodeName(name));
}

} // namespace

// A flattened listing never sets localFolder, even at a local location, so each of its items is
// asked whether it is local. Its folder is cleaned once here, because every local item's parent is
// compared with it.
PLMSelectionFactsContext PLMSelectionFactsContext::of(const QUrl &location, bool flattened)
{
    PLMSelectionFactsContext context;
    context.localFolder = location.isLocalFile() && !flattened;
    context.flattened = flattened;
    if (flattened) {
        context.flattenedFolder = PLMCleanLocalPathBytes(location);
    }
    return context;
}

std::uint8_t PLMSelectionFactsOfItem(const PLMItem &item, const PLMSelectionFactsContext &context)
{
    // With no bits at all, the parent entry adds to no count even when it is selected.
    if (item.kind == PLMItemKindParent) {
        return 0;
    }
    std::uint8_t bits = bit(PLMRowFact::Counted);
    // A local folder's own listing holds local entries only; an entry read
    // from a local folder answers without making its URL.
    const std::optional<QByteArray> entryPath = item.url.localPathFromName();
    // The cheap answers come first: the item's URL is asked only when neither the context nor the
    // entry path has settled it.
    const bool local = context.localFolder || entryPath || item.url.isLocalFile();
    const bool folder = item.isDirectory();
    if (local) {
        bits |= bit(PLMRowFact::Local);
    }
    if (local && !folder) {
        bits |= bit(PLMRowFact::LocalFile);
        // Asked inside the local file branch only, so PartName never appears without LocalFile.
        if (PLMFileJoinEngine::isRecognizedPartFilename(item.name)) {
            bits |= bit(PLMRowFact::PartName);
        }
    }
    // The fact is kept in the negative so that "all are images" reads as a count of zero. A folder
    // is settled without looking at its name.
    if (folder || mediaKind(item, entryPath) != PLMConversionMediaKind::Images) {
        bits |= bit(PLMRowFact::NotImage);
    }
    // Only a flattened listing holds items of other folders.
    if (context.flattened && local && PLMCleanLocalPathBytes(PLMParentURL(item.url)) == context.flattenedFolder) {
        bits |= bit(PLMRowFact::InFolder);
    }
    return bits;
}

PLMRecordFacts::PLMRecordFacts(const PLMItemList &records, PLMSelectionFactsContext context)
    : context(std::move(context))
{
    bits.reserve(size_t(records.size()));
    for (const PLMItemRef &item : records) {
        // The parameter of the same name was moved from in the initializer list, so the member has
        // to be named through this.
        bits.push_back(PLMSelectionFactsOfItem(*item, this->context));
    }
}

PLMSelectionRowFacts::PLMSelectionRowFacts(const PLMItemList &items, PLMSelectionFactsContext context)
    : m_rowCount(items.size()), m_context(std::move(context))
{
    for (auto &words : m_words) {
        // Rounds up to whole words: 0 rows need none, 64 need one, 65 need two. The zeros matter
        // because set() only adds bits.
        words.assign((size_t(m_rowCount) + 63) / 64, 0);
    }
    for (qsizetype row = 0; row < m_rowCount; ++row) {
        set(row, PLMSelectionFactsOfItem(*items.at(row), m_context));
    }
}

PLMSelectionRowFacts::PLMSelectionRowFacts(const PLMRecordFacts &records, const PLMListingRows &rows,
                                           qsizetype rowCount)
    : m_rowCount(rowCount), m_context(records.context)
{
    for (auto &words : m_words) {
        words.assign((size_t(m_rowCount) + 63) / 64, 0);
    }
    const std::vector<qint32> &rowOfRecord = rows.rowOfRecord();
    // Neither list is read past its end when their lengths differ. An entry that is no row from 0
    // to m_rowCount - 1 is dropped by set(), so that record leaves no bits.
    const size_t count = std::min(rowOfRecord.size(), records.bits.size());
    for (size_t record = 0; record < count; ++record) {
        set(rowOfRecord[record], records.bits[record]);
    }
}

void PLMSelectionRowFacts::set(qsizetype row, std::uint8_t bits)
{
    if (row < 0 || row >= m_rowCount) {
        return;
    }
    // Row 70 lands in word 1 (70 / 64) at bit 6 (70 % 64), the layout has() reads back.
    const std::uint64_t mask = std::uint64_t(1) << (size_t(row) % 64);
    for (unsigned fact = 0; fact < kPLMRowFactCount; ++fact) {
        if (bits & (1u << fact)) {
            m_words[fact][size_t(row) / 64] |= mask;
        }
    }
}

qsizetype PLMSelectionRowFacts::firstSelectedRow(const PLMPaneSelection &selection, PLMRowFact fact) const
{
    const std::vector<std::uint64_t> &selected = selection.words();
    const std::vector<std::uint64_t> &with = words(fact);
    const size_t count = std::min(selected.size(), with.size());
    for (size_t word = 0; word < count; ++word) {
        // The lowest set bit is the first row of the word: bits 0b1000 in word 1 give row 64 + 3 =
        // 67. An empty word must be passed over, as countr_zero(0) is 64 and would name a row of
        // the next word.
        if (const std::uint64_t bits = selected[word] & with[word]; bits != 0) {
            return qsizetype(word * 64 + size_t(std::countr_zero(bits)));
        }
    }
    return -1;
}

void PLMSelectionCounts::count(const PLMSelectionRowFacts &facts, const std::vector<std::uint64_t> &selection)
{
    m_counts.fill(0);
    // The words of all facts have the same length, so those of Counted stand for the rest.
    const size_t words = std::min(selection.size(), facts.words(PLMRowFact::Counted).size());
    for (unsigned fact = 0; fact < kPLMRowFactCount; ++fact) {
        const std::vector<std::uint64_t> &with = facts.words(PLMRowFact(fact));
        qsizetype total = 0;
        for (size_t word = 0; word < words; ++word) {
            total += std::popcount(selection[word] & with[word]);
        }
        m_counts[fact] = total;
    }
}

// Works on the counts already held, which must be those of `before` taken with the same facts;
// otherwise the error is carried on into every later update. count() gives the starting point.
void PLMSelectionCounts::update(const PLMSelectionRowFacts &facts, const std::vector<std::uint64_t> &before,
                                const std::vector<std::uint64_t> &after)
{
    const size_t words = std::min({before.size(), after.size(), facts.words(PLMRowFact::Counted).size()});
    for (size_t word = 0; word < words; ++word) {
        // From 0b0110 to 0b0011, row 0 is added and row 2 removed, while row 1 is in both and
        // cancels out.
        const std::uint64_t added = after[word] & ~before[word];
        const std::uint64_t removed = before[word] & ~after[word];
        // Most changes touch few rows, so an unchanged word is passed over before any fact is
        // looked at.
        if ((added | removed) == 0) {
            continue;
        }
        for (unsigned fact = 0; fact < kPLMRowFactCount; ++fact) {
            const std::uint64_t with = facts.words(PLMRowFact(fact))[word];
            m_counts[fact] += std::popcount(added & with) - std::popcount(removed & with);
        }
    }
}
