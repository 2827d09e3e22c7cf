// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The list's columns: the fixed set, their order, which are shown and how
// wide they are. A value the pane owns and the header mirrors, so that the
// rules (spacers fixed, "name" always shown, minimum widths, unknown
// identifiers skipped) hold whether or not the widgets exist. Main thread.

struct PLMColumnDefinition {
    const char *identifier;
    const char *title;
    const char *processTitle; // null: the title stays in the process viewer
    int width;
    int minWidth;
};

inline constexpr char PLMLeftSpacerColumn[] = "__leftSpacer";
inline constexpr char PLMRightSpacerColumn[] = "__rightSpacer";

// The space a cell leaves on each side of its text.
inline constexpr int kPLMCellTextMargin = 4;

// Wider than any screen: a stored width beyond it is a damaged value.
inline constexpr int kPLMColumnWidthMaximum = 4000;

// A stored column width: a stored number (PLMStoredNumber: no booleans, texts
// or NaN) clamped to 0 … kPLMColumnWidthMaximum; nullopt for anything else.
// The column's own minimum is applied by the layout.
std::optional<int> PLMPaneColumnStoredWidth(const QVariant &stored);

// The seventeen columns in the order the list creates them, spacers
// included.
const QList<PLMColumnDefinition> &PLMPaneColumnDefinitions();
// The definition of an identifier, null for none.
const PLMColumnDefinition *PLMPaneColumnDefinitionFor(const QString &identifier);
// The model's column of an identifier, -1 for none: the fifteen data
// columns first ("name" is 0), then the left and the right spacer.
int PLMPaneColumnIndex(const QString &identifier);
// The identifier of a model column, empty for none.
QString PLMPaneColumnIdentifierAt(int column);
bool PLMPaneColumnIsSpacer(const QString &identifier);
// "name", "size", "modified", "kind".
const QStringList &PLMDefaultVisibleColumns();
// The process viewer's columns in their order.
const QStringList &PLMProcessViewerColumns();

// The width a column needs for its usual texts in `font`, margins included:
// for the date columns the widest text the short date format gives (over
// every month, morning and evening), for "kind" the longer of "Folder" and
// "Plain Text Document"; 0 for other columns. Main thread (font metrics).
int PLMPaneColumnFittedWidth(const QString &identifier, const QFont &font);

class PLMPaneColumnLayout
{
public:
    PLMPaneColumnLayout();

    // Identifiers of every column left to right, spacers included.
    const QStringList &tableOrder() const { return m_order; }
    // Data columns left to right, hidden ones included / skipped.
    QStringList currentColumnOrder() const;
    QStringList visibleColumnIdentifiers() const;
    // The k-th identifier belongs at table index k (index 0 is the left
    // spacer); unknown identifiers use up their place; nothing moves past
    // the last data column.
    void applyColumnOrder(const QStringList &identifiers);
    // Shows exactly "name" and the given columns (the left spacer always,
    // the right one never).
    void applyVisibleColumns(const QStringList &identifiers);
    bool isColumnVisible(const QString &identifier) const;
    bool isHidden(const QString &identifier) const { return m_hidden.contains(identifier); }
    // Flips a data column other than "name"; false when refused or unknown.
    bool toggleColumn(const QString &identifier);
    void setColumnShown(const QString &identifier, bool shown);

    int width(const QString &identifier) const;
    // Raised to the column's minimum; spacers keep their fixed width.
    void setWidth(const QString &identifier, int width);
    // Stored widths (a map of numbers); anything else is ignored.
    void applyWidths(const QVariant &stored);
    void applyDefaultWidths();
    // The table's widths, each widened to PLMPaneColumnFittedWidth in `font`.
    void applyDefaultWidths(const QFont &font);
    QVariantMap widthsForSaving() const;
    // "name", then the shown columns of `available` in that order.
    QStringList visibleColumnsForSaving(const QStringList &available) const;

    // Whether a drag may move the column at table index `from` to `to`:
    // data columns only, and only between the spacers.
    bool shouldReorderColumn(int from, int to) const;
    // A move the header made (table indexes).
    void moveColumn(int from, int to);

private:
    QStringList m_order;
    QSet<QString> m_hidden;
    QHash<QString, int> m_widths;
};
