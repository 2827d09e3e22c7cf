// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "features/settings/PLMSettingsControls.h"
#include "platform/PLMNotificationCenter.h"

#include <QObject>
#include <QString>

class QKeyEvent;
class QStandardItemModel;
class QTableView;

// The Hotkeys page: the numbered commands and then the quick actions with
// their keys; a double-click on a row learns a new shortcut from the next
// key press aimed at the settings window (Escape or a nameless key ends
// learning). A shortcut another command or quick action holds is moved only
// after the user agrees, and only that text leaves the other row. The page
// object outlives the widgets it builds: learning ends when the window
// hides, loses activation or leaves the page.
class PLMSettingsHotkeysPage final : public QObject, public PLMSettingsPage
{
    Q_OBJECT
public:
    // `window` is the settings window: only keys aimed at it are learned.
    explicit PLMSettingsHotkeysPage(QWidget *window, QObject *parent = nullptr);
    ~PLMSettingsHotkeysPage() override;

    QWidget *build(const PLMSettingsControls &controls) override;
    // The table of the page shown, or null.
    QTableView *hotkeyTable() const { return m_hotkeyTable; }
    // The page's widgets are going (another section is shown).
    void forgetWidgets();

    // Starts learning the shortcut of a row of the hotkey table.
    void beginLearningRow(int row);
    void finishLearning();
    bool isLearning() const { return m_learningCommand != PLMCommand::None || !m_learningQuickAction.isEmpty(); }
    // True while the Move question is open: keys bind nothing.
    bool isAsking() const { return m_asking; }
    // Takes the shortcut text learned for the row being learned: asks when
    // another command or quick action holds it.
    void learnShortcut(const QString &shortcut);
    // A key press or override aimed at `target` while learning: true when
    // taken (the key routing and the fallback filter both ask here).
    bool captureKey(QWidget *target, QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadHotkeyRows();
    void storeShortcut(PLMCommand command, const QString &quickAction, const QString &shortcut);

    QWidget *m_window;
    QTableView *m_hotkeyTable = nullptr;
    QStandardItemModel *m_hotkeyModel = nullptr;
    PLMCommand m_learningCommand = PLMCommand::None;
    QString m_learningQuickAction;
    bool m_asking = false;
    PLMNotificationObserver m_actionsObserver;
};
