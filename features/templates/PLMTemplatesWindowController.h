// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "customisation/PLMNewFileTemplateStore.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QList>

#include <optional>

class PLMCommandRegistrar;
class PLMWindowHost;
class PLMTextFindBar;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The new-file templates editor: every template of the store in a list (the
// built-ins first, read-only), the selected one's fields in a form. It
// writes only through the store and reloads on the store's notice, so menus,
// the palette and keys see a change at once. A new record (the + button,
// which duplicates the selection) lives only here until it is saved.
//
// One per main window, made on first use and kept; closing only hides it
// and drops unsaved edits. Main thread only.
class PLMTemplatesWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMTemplatesWindowController(QObject *parent = nullptr);
    ~PLMTemplatesWindowController() override;
    // The main window's editor, made on first use; reloaded, shown, centred
    // and made active.
    static PLMTemplatesWindowController &showFor(PLMWindowHost &host);
    // Puts Manage New File Templates into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    void reloadTemplates();
    void newTemplate();
    void saveTemplate();
    void removeTemplate();
    void editTemplate(const std::optional<PLMNewFileTemplate> &entry);

    const QList<PLMNewFileTemplate> &templates() const { return m_templates; }
    const std::optional<PLMNewFileTemplate> &editingTemplate() const { return m_editingTemplate; }
    QListWidget *tableView() const { return m_tableView; }
    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *fileNameField() const { return m_fileNameField; }
    QLineEdit *shortcutField() const { return m_shortcutField; }
    QCheckBox *paletteButton() const { return m_paletteButton; }
    QCheckBox *fileMenuButton() const { return m_fileMenuButton; }
    QCheckBox *contextMenuButton() const { return m_contextMenuButton; }
    QPlainTextEdit *contentView() const { return m_contentView; }
    QLabel *noteLabel() const { return m_noteLabel; }
    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *removeButton() const { return m_removeButton; }

private:
    void buildUI();
    void applyTheme();
    void fillRows();
    void selectionChanged();
    void showAlert(const QString &message, const QString &informativeText, QWidget *focusAfter);

    QList<PLMNewFileTemplate> m_templates;
    std::optional<PLMNewFileTemplate> m_editingTemplate;
    QListWidget *m_tableView = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_fileNameField = nullptr;
    QLineEdit *m_shortcutField = nullptr;
    QCheckBox *m_paletteButton = nullptr;
    QCheckBox *m_fileMenuButton = nullptr;
    QCheckBox *m_contextMenuButton = nullptr;
    QPlainTextEdit *m_contentView = nullptr;
    PLMTextFindBar *m_findBar = nullptr;
    QLabel *m_noteLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    bool m_reloading = false;
    PLMNotificationObserver m_templatesObserver;
    PLMNotificationObserver m_settingsObserver;
};
