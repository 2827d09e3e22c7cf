// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/filter/PLMInstantFilterMatcher.h"

namespace {

// Decides which items of a listing match a typed query. Contains mode looks for folded words in
// folded text, while the other modes run an expression over the original text. Folded text can be
// kept in a corpus, one buffer with an end offset per item, either built in one pass or taken over
// from what the recorder folded while matching. filter() reads the corpus only if it describes the
// same items and flattening, and otherwise folds each item itself.
QString joinedFlattenedText(const PLMItem &item)
{
    const QString path = item.url.path();
    // The path is included so that a flattened listing can also be searched by folder, as in
    // "a.txt /home/u/docs/a.txt".
    return item.name + u' ' + (path.isEmpty() ? item.url.toString() : path);
}

} // namespace

QString PLMInstantFilterText(const PLMItem &item, bool flattened)
{
    return flattened ? joinedFlattenedText(item) : item.name;
}

std::shared_ptr<const PLMInstantFilterCorpus> PLMInstantFilterCorpus::build(const PLMItemList &items, bool flattened,
                                                                            const std::function<bool()> &isSuperseded)
{
    auto corpus = std::make_shared<PLMInstantFilterCorpus>();
    corpus->items = items;
    corpus->flattened = flattened;
    corpus->foldedEnds.reserve(size_t(items.size()));
    for (qsizetype index = 0; index < items.size(); ++index) {
        // Asked once per interval to keep the loop cheap, and at index 0, so that superseded work
        // stops before folding anything. Null means given up.
        if (isSuperseded && index % kPLMInstantFilterGenerationCheckInterval == 0 && isSuperseded()) {
            return nullptr;
        }
        const PLMItem &item = *items.at(index);
        if (flattened) {
            PLMAppendFoldedFilterText(corpus->foldedBuffer, joinedFlattenedText(item));
        } else {
            PLMAppendFoldedFilterText(corpus->foldedBuffer, item.name);
        }
        // Taken from the buffer after appending, since folding may change a text's length. Each
        // end is the next start: "ab" and "cde" give 2 and 5, so the second text is 2 to 5.
        corpus->foldedEnds.push_back(corpus->foldedBuffer.size());
    }
    return corpus;
}

bool PLMInstantFilterFoldRecorder::recordAndMatch(const PLMItem &item, const PLMInstantFilterMatcher &matcher)
{
    const QString text = PLMInstantFilterText(item, m_flattened);
    // Held through the match as well: the folded view points into the shared buffer, which another
    // thread's append could reallocate.
    const std::lock_guard lock(m_mutex);
    const qsizetype start = m_recordedBuffer.size();
    PLMAppendFoldedFilterText(m_recordedBuffer, text);
    // The address serves only as an identity for corpusFor() and is not dereferenced there.
    m_recordedItems.push_back(&item);
    m_recordedEnds.push_back(m_recordedBuffer.size());
    return matcher.matchesText(text, QStringView(m_recordedBuffer).mid(start));
}

std::shared_ptr<const PLMInstantFilterCorpus> PLMInstantFilterFoldRecorder::corpusFor(const PLMItemList &items,
                                                                                      bool flattened)
{
    const std::lock_guard lock(m_mutex);
    if (m_corpus && m_corpus->describes(items, flattened)) {
        return m_corpus;
    }
    // The recording is usable only if it holds every item exactly once and in list order. Items a,
    // b, c recorded as a, c, b, as parallel matching may do, are refused by the loop below.
    if (flattened != m_flattened || qsizetype(m_recordedItems.size()) != items.size()) {
        return nullptr;
    }
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (m_recordedItems[size_t(index)] != items.at(index).get()) {
            return nullptr;
        }
    }
    auto corpus = std::make_shared<PLMInstantFilterCorpus>();
    corpus->items = items;
    corpus->flattened = flattened;
    // Moves the recording out without copying and leaves it empty, so a later recording starts at
    // offset 0.
    corpus->foldedBuffer = std::exchange(m_recordedBuffer, {});
    corpus->foldedEnds = std::exchange(m_recordedEnds, {});
    m_recordedItems.clear();
    m_corpus = corpus;
    return corpus;
}

void PLMInstantFilterFoldRecorder::store(std::shared_ptr<const PLMInstantFilterCorpus> corpus)
{
    const std::lock_guard lock(m_mutex);
    // Replaces the kept corpus, or drops it when given null; a recording in progress is not
    // touched.
    m_corpus = std::move(corpus);
}

QString PLMInstantFilterMatcher::regularExpressionForWildcard(const QString &wildcard)
{
    return PLMRegularExpression::patternForWildcard(wildcard);
}

PLMInstantFilterMatcher::PLMInstantFilterMatcher(const QString &query, PLMInstantFilterMode mode) : m_mode(mode)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        m_keepsEverything = true;
        return;
    }
    if (m_mode == PLMInstantFilterMode::Contains) {
        // Any white space separates words; runs of it make no empty word.
        qsizetype start = -1;
        // Runs one step past the end, which counts as a space and closes the last word; the size
        // test comes first so that at() stays in range. "ab  c" gives the words at 0 to 2 and 4 to
        // 5.
        for (qsizetype i = 0; i <= trimmed.size(); ++i) {
            const bool space = i == trimmed.size() || trimmed.at(i).isSpace();
            if (!space && start < 0) {
                start = i;
            } else if (space && start >= 0) {
                m_terms.append(PLMFoldedFilterText(QStringView(trimmed).mid(start, i - start)));
                start = -1;
            }
        }
        return;
    }
    // Case-insensitive; invalid UTF-16 in a name never matches instead of
    // failing. A wildcard spans the whole text, line breaks included.
    const bool wildcard = m_mode == PLMInstantFilterMode::Wildcard;
    auto expression = std::make_shared<const PLMRegularExpression>(
        wildcard ? regularExpressionForWildcard(trimmed) : trimmed,
        PLMRegularExpression::CaseInsensitive | (wildcard ? PLMRegularExpression::WholeText : 0u));
    if (!expression->isValid()) {
        m_errorMessage = expression->errorMessage();
        // m_expression stays unset here, which is why matchesText() tests isValid() before using
        // it.
        return;
    }
    m_expression = std::move(expression);
}

bool PLMInstantFilterMatcher::matchesText(QStringView text, QStringView folded) const
{
    if (m_keepsEverything) {
        return true;
    }
    if (!isValid()) {
        return false;
    }
    if (m_mode == PLMInstantFilterMode::Contains) {
        // Every word must occur, but order and position do not matter: "po re" matches "report".
        for (const QString &term : m_terms) {
            if (!folded.contains(term)) {
                return false;
            }
        }
        return true;
    }
    return m_expression->matches(text);
}

bool PLMInstantFilterMatcher::matchesItem(const PLMItem &item, bool flattened) const
{
    if (m_keepsEverything) {
        return true;
    }
    if (usesFoldedText()) {
        // Contains mode reads only the folded text and the other modes only the original, so the
        // unused argument is left empty.
        return matchesText({}, PLMFoldedFilterText(PLMInstantFilterText(item, flattened)));
    }
    return flattened ? matchesText(joinedFlattenedText(item), {}) : matchesText(item.name, {});
}

std::optional<PLMItemList> PLMInstantFilterMatcher::filter(const PLMItemList &items, bool flattened,
                                                           const PLMInstantFilterCorpus *corpus,
                                                           const std::function<bool()> &isSuperseded) const
{
    // A query that is not valid shows the whole list, although matchesText() refuses every text
    // for it.
    if (m_keepsEverything || !isValid()) {
        return items;
    }
    // Texts are looked up by index, so a corpus of another list would pair items with the wrong
    // text.
    const bool useCorpus = usesFoldedText() && corpus != nullptr && corpus->describes(items, flattened);
    PLMItemList kept;
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (isSuperseded && index % kPLMInstantFilterGenerationCheckInterval == 0 && isSuperseded()) {
            // Tells an abandoned run apart from an empty list, which means that nothing matched.
            return std::nullopt;
        }
        const PLMItemRef &item = items.at(index);
        // The parent row stays whatever the query is, and its text is never tested.
        bool keep = item->kind == PLMItemKindParent;
        if (!keep) {
            keep = useCorpus ? matchesText({}, corpus->foldedText(index)) : matchesItem(*item, flattened);
        }
        if (keep) {
            kept.append(item);
        }
    }
    return kept;
}

PLMItemList PLMInstantFilteredItemsFromItems(const PLMItemList &items, const QString &query, PLMInstantFilterMode mode,
                                             bool flattened, QString *error)
{
    const PLMInstantFilterMatcher matcher(query, mode);
    if (!matcher.isValid()) {
        // The caller may pass null for the error; when the query is valid the string is left as it
        // was.
        if (error != nullptr) {
            *error = matcher.errorMessage();
        }
        return items;
    }
    // filter() returns nothing only when isSuperseded asks it to stop, and none is passed here, so
    // there is a list to dereference.
    return *matcher.filter(items, flattened, nullptr);
}
