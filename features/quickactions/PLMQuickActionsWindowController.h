// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMWindowController.h"

#include <QList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The "Quick Actions" window: the store's actions on the left, a form for
// the one being edited on the right (name, kind, target, arguments,
// shortcut, where it is offered), with Run and Save. The form edits a copy;
// only Save and Run hand it to the store, after the checks below. Every
// store change reloads the list; a row that stays selected keeps the form's
// unsaved edits.
//
// Checks, in this order, each stopping at the first failure: a name and a
// target (trimmed; a beep and the focus, no message); the arguments parse,
// except for a shell command ("Check the arguments"); the shortcut is one
// the key map can read ("Check the shortcut"), stored in the key map's order
// of modifiers so that a key press reaches it; no command, other action or
// template has that shortcut ("Shortcut already in use").
//
// Services and Shortcuts have no counterpart here: a record of those kinds
// keeps and shows its kind, and only such a record is offered them.
// One per main window, made on first use. Main thread only.
class PLMQuickActionsWindowController final : public PLMWindowController
{
    Q_OBJECT

public:
    explicit PLMQuickActionsWindowController(QObject *parent = nullptr);
    ~PLMQuickActionsWindowController() override;

    // What Run calls with a copy of the action it just saved.
    using RunActionHandler = std::function<void(const PLMQuickAction &action)>;
    void setRunActionHandler(RunActionHandler handler) { m_runActionHandler = std::move(handler); }

    void reloadActions();
    // Starts editing a copy of `action`, or nothing.
    void beginEditingAction(const std::optional<PLMQuickAction> &action);
    void newAction();
    void chooseTarget();
    void saveAction();
    void removeAction();
    void runAction();

    // Writes the form into the edited action; false (with the focus and a
    // beep or an alert) when the form is refused.
    bool writeFieldsToEditingAction();

    const QList<PLMQuickAction> &actions() const { return m_actions; }
    const std::optional<PLMQuickAction> &editingAction() const { return m_editingAction; }

    // The controls, for the window's tests.
    struct Form {
        QListWidget *list = nullptr;
        QLineEdit *nameField = nullptr;
        QComboBox *kindPopup = nullptr; // item data: the kind number
        QLineEdit *targetField = nullptr;
        QPushButton *chooseButton = nullptr;
        QLineEdit *argumentsField = nullptr;
        QLineEdit *shortcutField = nullptr;
        QCheckBox *paletteBox = nullptr;
        QCheckBox *contextMenuBox = nullptr;
        QCheckBox *toolbarBox = nullptr;
        QCheckBox *commandsMenuBox = nullptr;
        QLabel *targetLabel = nullptr;
        QLabel *argumentsLabel = nullptr;
        QLabel *helpLabel = nullptr;
        QPushButton *saveButton = nullptr;
        QPushButton *removeButton = nullptr;
        QPushButton *runButton = nullptr;
        QPushButton *addButton = nullptr;
    };
    const Form &form() const { return m_form; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUI();
    void updateKindUI();
    // The kinds the pop-up offers for a record of `kind`.
    void fillKindPopup(PLMQuickActionKind kind);
    PLMQuickActionKind selectedKind() const;
    void showAlert(const QString &message, const QString &informative, QWidget *focus);

    Form m_form;
    QList<PLMQuickAction> m_actions;
    std::optional<PLMQuickAction> m_editingAction;
    RunActionHandler m_runActionHandler;
    bool m_reloading = false;
    PLMNotificationObserver m_actionsObserver;
};
