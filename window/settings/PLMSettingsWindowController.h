// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>

struct PLMAppOption;
class PLMSettingsStore;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QListWidget;

class QSpinBox;
class QStandardItemModel;
class QTableView;
class QVBoxLayout;

// A colour that follows the light or dark application palette.
QColor PLMSettingsAdaptiveColor(const QColor &light, const QColor &dark);

// The settings window: a list of seven sections on the left, the chosen
// section's page on the right. Every control's objectName is the settings
// key it edits, and every change is written at once through the settings
// store; there is no Apply and no undo. A page is built anew from the
// stored values each time it is shown (showSection).
//
// The Hotkeys page lists the numbered commands and then the quick actions
// with their keys; a double-click on a row learns a new shortcut from the
// next key press aimed at this window (Escape or a nameless key ends
// learning, as do hiding the window, losing activation and leaving the
// page). A shortcut another command or quick action holds is moved only
// after the user agrees, and only that text leaves the other row.
//
// One per main window, made on first use. Main thread only.
class PLMSettingsWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    struct Section {
        QString identifier;
        QString title;
        QString symbolName;
    };
    static const QList<Section> &sections();

    explicit PLMSettingsWindowController(QObject *parent = nullptr);
    ~PLMSettingsWindowController() override;
    // The settings window of a main window (a child of its controller),
    // made on first use, then shown.
    static PLMSettingsWindowController *showForWindow(PLMWindowController &mainWindow);

    // Shows, centres and raises the window, keeping the shown section.
    void showWindow() override;
    // Shows the section of that identifier (the first for an unknown one),
    // rebuilt from the stored values.
    void showSection(const QString &identifier);
    QString currentSection() const { return m_current; }
    QListWidget *sectionList() const { return m_sectionList; }
    QScrollArea *page() const { return m_page; }
    QLabel *titleLabel() const { return m_title; }

    // The control of a key on the page shown, or null.
    template<typename T>
    T *control(const QString &key) const
    {
        return m_page ? m_page->findChild<T *>(key) : nullptr;
    }

    // What the diagnostics switch calls besides storing; by default the
    // shared analytics' setCollectionEnabled.
    void setCollectionSwitch(std::function<void(bool enabled)> change) { m_collectionSwitch = std::move(change); }

    // Hotkeys page.
    QTableView *hotkeyTable() const { return m_hotkeyTable; }
    // Starts learning the shortcut of a row of the hotkey table.
    void beginLearningRow(int row);
    void finishLearning();
    bool isLearning() const { return m_learningCommand != PLMCommand::None || !m_learningQuickAction.isEmpty(); }
    // Takes the shortcut text learned for the row being learned: asks when
    // another command or quick action holds it. Public for the key filter.
    void learnShortcut(const QString &shortcut);
    // A key press or override aimed at `target` while learning: true when
    // taken (the key routing and the fallback filter both ask here).
    bool captureKey(QWidget *target, QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUI();
    QWidget *buildPage(const QString &identifier);
    QWidget *generalPage();
    QWidget *viewPage();
    QWidget *hotkeysPage();
    QWidget *appearancePage();
    QWidget *privacyPage();
    QWidget *archivePage();
    QWidget *advancedPage();

    // Factories: the control's objectName is `key`.
    QWidget *row(const QString &label, QWidget *control);
    QLabel *groupLabel(const QString &text);
    QCheckBox *checkbox(const QString &key, const QString &title);
    QComboBox *popup(const QString &key, const QStringList &options, const QStringList &shownTitles = {});
    QComboBox *appPopup(const QString &key, const QList<PLMAppOption> &options);
    QSpinBox *stepper(const QString &key, int minimum, int maximum);
    QLineEdit *textField(const QString &key, int width);
    // A button painting the stored colour (else `fallback`); it opens a
    // colour dialog that stores what is picked, at most ten times a second
    // and always the last; Cancel stores the well's colour back.
    QPushButton *colorWell(const QString &key, const QColor &fallback);

    void reloadHotkeyRows();
    void storeShortcut(PLMCommand command, const QString &quickAction, const QString &shortcut);

    PLMSettingsStore &m_store;
    QListWidget *m_sectionList = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_host = nullptr;
    QScrollArea *m_page = nullptr;
    QString m_current;

    QTableView *m_hotkeyTable = nullptr;
    QStandardItemModel *m_hotkeyModel = nullptr;
    PLMCommand m_learningCommand = PLMCommand::None;
    QString m_learningQuickAction;
    bool m_asking = false; // a Move question is open: keys bind nothing
    std::function<void(bool)> m_collectionSwitch;
    PLMNotificationObserver m_actionsObserver;
};
