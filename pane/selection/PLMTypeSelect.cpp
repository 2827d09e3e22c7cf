// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/selection/PLMTypeSelect.h"

#include "core/PLMKeymap.h"
#include "pane/PLMFilePaneItemModel.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {

// Only differences between two readings mean anything. The steady clock does not jump when the
// system time is set, so a pause is measured correctly.
std::chrono::milliseconds steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

bool isMark(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Appends the folded form of one code point: compatibility decomposition
// without its marks, case-folded. ASCII, by far the most common, is done
// without allocating.
void appendFolded(char32_t codePoint, QString &out)
{
    if (codePoint < 0x80) {
        out.append(QChar(char16_t(codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint)));
        return;
    }
    // "é" becomes "e" and a combining acute; the loop drops the mark and appends "e".
    const QString decomposed = QString::fromUcs4(&codePoint, 1).normalized(QString::NormalizationForm_KD);
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t part = decomposed.at(i).unicode();
        // The decomposed text is UTF-16, so a character beyond the basic plane is joined from its
        // two halves before it is classified and folded.
        if (QChar::isHighSurrogate(part) && i + 1 < decomposed.size()) {
            part = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            ++i;
        }
        if (isMark(part)) {
            continue;
        }
        // Folding comes after decomposition, which can itself bring out capitals: a full-width "A"
        // first becomes the plain "A", then "a".
        const QString folded = QString::fromUcs4(&part, 1).toCaseFolded();
        out.append(folded);
    }
}

// Calls `visit` with each code point of `text` until it answers false.
template<typename Visit>
void forEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text.at(i).unicode();
        // A surrogate without its partner is visited alone, under its own value.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!visit(codePoint)) {
            return;
        }
    }
}

// Text that a key types, when every character is printable: control
// characters and the private-use characters of named keys are not.
bool isPrintable(QStringView text)
{
    // Without this, empty text would pass as printable, since the loop below never runs for it.
    if (text.isEmpty()) {
        return false;
    }
    bool printable = true;
    forEachCodePoint(text, [&printable](char32_t codePoint) {
        printable = QChar::isPrint(codePoint) && QChar::category(codePoint) != QChar::Other_PrivateUse;
        return printable;
    });
    return printable;
}

} // namespace

// The desktop's interval is read once, here; a later change of that setting does not reach an
// existing object.
PLMTypeSelect::PLMTypeSelect(Clock clock, std::chrono::milliseconds interval)
    : m_clock(clock ? std::move(clock) : Clock(steadyNow))
    , m_interval(interval.count() > 0
                     ? interval
                     : std::chrono::milliseconds(QGuiApplication::styleHints()->keyboardInputInterval()))
{
}

QString PLMTypeSelect::typeKey(const PLMKeyDescription &key)
{
    constexpr quint64 kRefusingModifiers = PLMKeyModifierControl | PLMKeyModifierOption | PLMKeyModifierCommand;
    // Returns before the clock is read, so neither the text nor the time of the last key changes.
    if (key.characters.isEmpty() && key.keyCode == PLMKeyCodeNone) {
        return {}; // a modifier on its own: Shift before a capital keeps the text
    }
    const std::chrono::milliseconds now = m_clock();
    // The pause runs from the last accepted key, not from the first. With an interval of 400 ms
    // and a key at 1000, one at 1400 still extends the text and one at 1401 starts a new one.
    if (!m_text.isEmpty() && now - m_lastKey > m_interval) {
        m_text.clear();
    }
    // Space has a key code of its own but also types a character, so it is kept apart from the
    // other named keys. As an outdated text was cleared above, a space after a long pause finds
    // none to extend and is refused.
    const bool space = key.keyCode == PLMKeyCodeSpace;
    const bool named = key.keyCode != PLMKeyCodeNone && !space;
    if ((key.modifierFlags & kRefusingModifiers) != 0 || named || !isPrintable(key.characters)
        || (space && m_text.isEmpty())) {
        m_text.clear();
        return {};
    }
    m_lastKey = now;
    m_text += key.characters;
    return m_text;
}

void PLMTypeSelect::reset()
{
    m_text.clear();
}

QString PLMTypeSelect::folded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&out](char32_t codePoint) {
        // Marks that stand alone in already decomposed text are skipped, so "e" followed by a
        // combining acute folds like the single "é".
        if (!isMark(codePoint)) {
            appendFolded(codePoint, out);
        }
        return true;
    });
    return out;
}

// Only the name is folded here; the prefix must already have been through folded(), or a capital
// in it could never match.
bool PLMTypeSelect::startsWithFolded(QStringView name, QStringView foldedPrefix)
{
    qsizetype matched = 0;
    bool mismatch = false;
    QString piece;
    forEachCodePoint(name, [&](char32_t codePoint) {
        // The whole prefix has matched, so the rest of the name is not folded.
        if (matched >= foldedPrefix.size()) {
            return false;
        }
        if (isMark(codePoint)) {
            return true;
        }
        piece.clear();
        appendFolded(codePoint, piece);
        // A piece may run past the prefix ("ß" folds to "ss" only in full
        // folding; ligatures decompose to several letters).
        const qsizetype length = std::min(piece.size(), foldedPrefix.size() - matched);
        // Compares only what the prefix still asks for: the ligature "ﬁ" folds to "fi", and
        // against the prefix "f" just its first letter counts.
        if (QStringView(piece).left(length) != foldedPrefix.mid(matched, length)) {
            mismatch = true;
            return false;
        }
        matched += length;
        return true;
    });
    // A name that ends before the prefix does has no mismatch, so the length matched has to be
    // checked too: "ab" does not start with "abc".
    return !mismatch && matched >= foldedPrefix.size();
}

qsizetype PLMTypeSelect::firstMatchingRow(qsizetype rowCount, const std::function<QString(qsizetype row)> &nameAt,
                                          QStringView text)
{
    const QString prefix = folded(text);
    // An empty prefix would match every name and so pick row 0. Text made only of marks also folds
    // to nothing and ends here.
    if (prefix.isEmpty()) {
        return -1;
    }
    for (qsizetype row = 0; row < rowCount; ++row) {
        if (startsWithFolded(nameAt(row), prefix)) {
            return row;
        }
    }
    return -1;
}

std::optional<qsizetype> PLMTypeSelect::rowForKey(const PLMKeyDescription &key, const QAbstractItemModel *model,
                                                  int nameColumn)
{
    // A bound key returns before typeKey(), so its character never joins the search text.
    if (model == nullptr || PLMKeymap::commandForKey(key) != PLMCommand::None) {
        return std::nullopt;
    }
    const QString text = typeKey(key);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The pane's model hands out its items; any other model its name cells.
    const auto *items = qobject_cast<const PLMFilePaneItemModel *>(model);
    // Each key searches again from row 0 with the whole text, so "b" may pick "bar" and a
    // following "e" moves on to "beta". When no row matches, the result is -1 and not nullopt: the
    // key still counts as typed text.
    return firstMatchingRow(
        model->rowCount(),
        [&](qsizetype row) {
            if (items != nullptr) {
                const PLMItem *item = items->itemAt(int(row));
                // An empty name cannot start with the non-empty prefix, so a row without an item
                // is passed over.
                return item != nullptr ? item->name : QString();
            }
            return model->index(int(row), nameColumn).data().toString();
        },
        text);
}
