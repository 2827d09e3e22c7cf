// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/filter/PLMInstantFilterMode.h"
#include "platform/PLMFoldedText.h"
#include "platform/PLMRegularExpression.h"
#include "providers/PLMProvider.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The instant filter's matching: which rows of a listing a query keeps.
//
// Design:
// - Three modes, by the index of the mode menu: contains (every word of the
//   query occurs in the name, ignoring case and accents), wildcard (`*` and
//   `?` over the whole name) and regular expression (anywhere in the name).
// - Patterns are compiled by PLMRegularExpression (PCRE2, 16-bit, so QString
//   text is matched in place) with its match limit and depth limit: a
//   pathological pattern such as `(a+)+$` gives up on a name instead of
//   hanging the pass, and a name on which it gives up does not match.
// - Contains compares folded text. Folding a listing's names is the costly
//   part, so it happens once per listing (PLMInstantFilterFoldRecorder, fed by
//   the listing's own filter step, or the first pass) and every keystroke
//   reuses it (PLMInstantFilterCorpus).
// - A compiled matcher is immutable: any number of threads may match with it
//   at once.
// - The ".." row always stays.

// Steps PCRE2 may spend on one name, and how deep it may backtrack.
inline constexpr quint32 kPLMInstantFilterMatchLimit = PLMRegularExpression::kMatchLimit;
inline constexpr quint32 kPLMInstantFilterDepthLimit = PLMRegularExpression::kDepthLimit;
// A pass looks at its generation once per this many names.
inline constexpr qsizetype kPLMInstantFilterGenerationCheckInterval = 4096;

// The text a row is matched on: its name, or while the pane is flattened the
// name, a space and the path (the whole URL when it has no path), so that the
// folders on the way match too.
QString PLMInstantFilterText(const PLMItem &item, bool flattened);

// A listing's texts folded once, in listing order, one after another in a
// single buffer (a million names make one allocation, not a million).
struct PLMInstantFilterCorpus {
    PLMItemList items; // keeps the records (and so their addresses) alive
    QString foldedBuffer;
    std::vector<qsizetype> foldedEnds; // where text i ends in the buffer
    bool flattened = false;

    QStringView foldedText(qsizetype index) const
    {
        const qsizetype start = index == 0 ? 0 : foldedEnds[size_t(index - 1)];
        return QStringView(foldedBuffer).mid(start, foldedEnds[size_t(index)] - start);
    }

    bool describes(const PLMItemList &list, bool flattenedText) const
    {
        return flattened == flattenedText && items.size() == list.size() && items.constData() == list.constData();
    }
    // Null when `isSuperseded` says so before it is done.
    static std::shared_ptr<const PLMInstantFilterCorpus> build(const PLMItemList &items, bool flattened,
                                                               const std::function<bool()> &isSuperseded = {});
};

// Collects the folded texts a listing's filter step computes, so that the
// passes after it need not fold again. record() runs on the thread preparing
// the listing; corpusFor() on any thread. Thread-safe.
class PLMInstantFilterMatcher;

class PLMInstantFilterFoldRecorder
{
public:
    explicit PLMInstantFilterFoldRecorder(bool flattened) : m_flattened(flattened) { }
    bool flattened() const { return m_flattened; }
    // Folds the item's text into the listing's buffer and answers whether
    // `matcher` keeps the item.
    bool recordAndMatch(const PLMItem &item, const PLMInstantFilterMatcher &matcher);
    // The corpus for `items` when it was recorded or stored before, else null.
    std::shared_ptr<const PLMInstantFilterCorpus> corpusFor(const PLMItemList &items, bool flattened);
    void store(std::shared_ptr<const PLMInstantFilterCorpus> corpus);

private:
    const bool m_flattened;
    std::mutex m_mutex;
    std::vector<const PLMItem *> m_recordedItems;
    QString m_recordedBuffer;
    std::vector<qsizetype> m_recordedEnds;
    std::shared_ptr<const PLMInstantFilterCorpus> m_corpus;
};

class PLMInstantFilterMatcher
{
public:
    // Compiles `query` (trimmed) for `mode` (an out-of-range mode is
    // contains). Check isValid().
    PLMInstantFilterMatcher(const QString &query, PLMInstantFilterMode mode);

    // The query is empty once trimmed: every row stays.
    bool keepsEverything() const { return m_keepsEverything; }
    bool isValid() const { return m_errorMessage.isEmpty(); }
    // The compiler's message, with the offset it stopped at.
    const QString &errorMessage() const { return m_errorMessage; }
    PLMInstantFilterMode mode() const { return m_mode; }
    // Contains looks at folded text only; the others at the text as it is.
    bool usesFoldedText() const { return m_mode == PLMInstantFilterMode::Contains; }

    // Whether a row with this text stays. `folded` is read in contains mode,
    // `text` otherwise. A name on which the pattern hits a limit is dropped.
    bool matchesText(QStringView text, QStringView folded) const;
    bool matchesItem(const PLMItem &item, bool flattened) const;

    // Keeps, in order, every ".." row and every item that matches. `corpus`,
    // when it describes `items`, gives the folded texts. Nullopt when
    // `isSuperseded` said so (asked every few thousand names).
    std::optional<PLMItemList> filter(const PLMItemList &items, bool flattened, const PLMInstantFilterCorpus *corpus,
                                      const std::function<bool()> &isSuperseded = {}) const;

    // The wildcard pattern as a regular expression anchored at both ends.
    static QString regularExpressionForWildcard(const QString &wildcard);

private:
    PLMInstantFilterMode m_mode = PLMInstantFilterMode::Contains;
    bool m_keepsEverything = false;
    QStringList m_terms; // contains: folded words
    std::shared_ptr<const PLMRegularExpression> m_expression;
    QString m_errorMessage;
};

// The filtered list for one query: what a listing shows. On a pattern that
// does not compile, the list comes back whole and `error` holds the message.
PLMItemList PLMInstantFilteredItemsFromItems(const PLMItemList &items, const QString &query, PLMInstantFilterMode mode,
                                             bool flattened, QString *error);
