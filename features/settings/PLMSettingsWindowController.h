// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/settings/PLMSettingsControls.h"
#include "ui/PLMWindowController.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class PLMCommandRegistrar;
class PLMSettingsHotkeysPage;
class PLMSettingsPage;
class PLMWindowHost;
class QKeyEvent;
class QLabel;
class QListWidget;
class QTableView;

// The settings window: a list of seven sections on the left, the chosen
// section's page on the right, each page a class of its own
// (PLMSettingsPages.h, PLMSettingsHotkeysPage.h) made of the controls of
// PLMSettingsControls. Every control's objectName is the settings key it
// edits, and every change is written at once through the settings store;
// there is no Apply and no undo. A page is built anew from the stored values
// each time it is shown (showSection).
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
    // The settings window of a main window (a child of its host object),
    // made on first use, then shown.
    static PLMSettingsWindowController *showForWindow(PLMWindowHost &host);
    // Puts Settings and Reset Settings into the command registry and its
    // menus.
    static void registerCommands(PLMCommandRegistrar &registrar);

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
    void setCollectionSwitch(std::function<void(bool enabled)> change);

    // The Hotkeys page, which learns shortcuts.
    PLMSettingsHotkeysPage &hotkeys() const { return *m_hotkeys; }
    QTableView *hotkeyTable() const;
    bool isLearning() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUI();
    PLMSettingsPage &pageFor(const QString &identifier) const;

    QListWidget *m_sectionList = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_host = nullptr;
    QScrollArea *m_page = nullptr;
    QString m_current;
    std::unique_ptr<PLMSettingsControls> m_controls;
    PLMSettingsHotkeysPage *m_hotkeys;
    std::map<QString, std::unique_ptr<PLMSettingsPage>> m_pages; // by section, the Hotkeys page apart
};
