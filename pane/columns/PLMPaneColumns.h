// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/columns/PLMPaneColumnLayout.h"

#include <QObject>

#include <optional>

class QMenu;
struct PLMCellTextContext;
class QUrl;
class QWidget;

// The list's columns of one pane: their layout (order, what is shown, widths)
// and what of it the settings keep, the column sets of a flattened listing
// and of the process viewer (the user's own set comes back after them), the
// titles and the header's menu. Holds the rules whether or not the widgets
// exist; the header follows layoutChanged(). Main thread.
class PLMPaneColumns final : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("pane/PLMPaneCellText.h")

public:
    explicit PLMPaneColumns(QObject *parent = nullptr);

    const PLMPaneColumnLayout &layout() const { return m_layout; }
    QStringList order() const { return m_layout.currentColumnOrder(); }
    QStringList visibleIdentifiers() const { return m_layout.visibleColumnIdentifiers(); }
    bool isVisible(const QString &identifier) const { return m_layout.isColumnVisible(identifier); }
    // The data columns the header's menu offers, in its order.
    const QStringList &availableIdentifiers() const { return m_availableIdentifiers; }

    // Widths: the saved ones over the defaults fitted to the list's font;
    // the defaults alone; saving them.
    void applyWidthsFromDefaults();
    void applyDefaultWidths();
    void saveWidths();
    // Each raised to its column's minimum.
    void applyWidths(const QHash<QString, int> &widths);
    // The saved set of shown columns, or the default set.
    void applyVisibilityFromDefaults();
    void saveVisibleColumns();
    void applyVisibleColumns(const QStringList &identifiers);
    void applyOrder(const QStringList &identifiers);
    // Flips a data column other than "name" and saves the shown set; the
    // full path stays while a flattened listing shows it.
    void toggle(const QString &identifier);
    // The widths, order and shown set of a fresh pane (after a settings
    // reset); forgets the set a flattened listing would restore.
    void resetToDefaults();

    // A flattened listing shows the full path next to the name; the set
    // before it comes back after it (the saved set when none was kept).
    void showFlattenColumns();
    void restoreAfterFlatten();
    void showProcessViewerColumns();
    void restoreAfterProcessViewer();

    // The kind of location shown: the process viewer renames some columns,
    // and it and the Applications give cells texts of their own. Every call
    // ends in titlesChanged().
    void locationDidChange(const QUrl &url);
    // The process viewer renames some columns.
    void useProcessTitles(bool process);
    QString title(const QString &identifier) const;
    // The header's context menu, parented to `parent`; its entries toggle.
    QMenu *headerMenu(QWidget *parent);

    // The user moved a column (table indexes) or resized one; `finished`
    // is the end of the drag, when the widths are saved.
    void userMovedColumn(int from, int to) { m_layout.moveColumn(from, to); }
    void userResizedColumn(const QString &identifier, int width, bool finished);

Q_SIGNALS:
    void layoutChanged();
    // The titles and the cells' texts follow the location shown.
    void titlesChanged(const PLMCellTextContext &context);

private:
    struct SavedSet {
        std::optional<QStringList> order;
        std::optional<QStringList> visible;
    };
    void keep(SavedSet &saved) const;
    void restore(SavedSet &saved);

    PLMPaneColumnLayout m_layout;
    SavedSet m_beforeFlatten;
    bool m_flattenColumnsShown = false;
    SavedSet m_beforeProcessViewer;
    QHash<QString, QString> m_titles;
    QStringList m_availableIdentifiers{
        QStringLiteral("extension"),   QStringLiteral("size"),        QStringLiteral("modified"),
        QStringLiteral("created"),     QStringLiteral("added"),       QStringLiteral("opened"),
        QStringLiteral("permissions"), QStringLiteral("kind"),        QStringLiteral("tags"),
        QStringLiteral("fullPath"),    QStringLiteral("description"), QStringLiteral("cpu"),
        QStringLiteral("diskRead"),    QStringLiteral("diskWritten")};
};
