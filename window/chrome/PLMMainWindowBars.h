// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class PLMCommandRows;
class PLMMainWindowSplits;
class PLMPane;
class QWidget;

// The eleven show-and-hide switches of a main window: its own rows (the
// command bar with its output, the status row, the function-key row), the
// five bars every pane carries (set in both panes at once, read from the left
// one) and the three panels (workspace sidebar, side preview, Collect
// Shelf). Each is saved, when asked, as a layout value (no change notice),
// and every new window applies what was saved last. Main thread only.
class PLMMainWindowBars final : public QObject
{
    Q_OBJECT

public:
    enum class Bar {
        AI,
        Status,
        Buttons,
        Resource,
        Tabs,
        Breadcrumbs,
        ColumnHeaders,
        Stats,
        Sidebar,
        SidePreview,
        CollectShelf,
    };

    struct Parts {
        PLMCommandRows *rows = nullptr;
        QWidget *statusRow = nullptr;
        PLMPane *leftPane = nullptr;
        PLMPane *rightPane = nullptr;
        PLMMainWindowSplits *splits = nullptr;
    };
    explicit PLMMainWindowBars(const Parts &parts, QObject *parent = nullptr);

    void setVisible(Bar bar, bool visible, bool persist);
    bool isVisible(Bar bar) const;
    // The opposite of what the switch shows now, saved.
    void toggle(Bar bar) { setVisible(bar, !isVisible(bar), true); }

    // Every saved choice, without saving again: the command bar hidden, the
    // other rows and the pane bars shown, the panels hidden unless saved
    // otherwise.
    void applySavedBarVisibility();
    // The three panels from the settings (after a change notice), unsaved.
    void applySavedPanelVisibility();

    // The saved switch; the default when nothing is stored, else the stored
    // value's boolean reading.
    static bool savedVisibilityForKey(const QString &key, bool defaultVisible = true);
    static const char *keyForBar(Bar bar);
    static bool defaultVisibility(Bar bar);
    // The switch a toggle command works, if it is one.
    static std::optional<Bar> barForCommand(PLMCommand command);

Q_SIGNALS:
    // A panel was shown or hidden (the toolbar's panel buttons follow).
    void panelVisibilityChanged();

private:
    Parts m_parts;
    // The rows go with the window, which may close before its controller.
    QPointer<QWidget> m_statusRow;
    bool m_aiBarVisible = false;
};
