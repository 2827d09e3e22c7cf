// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/quickactions/PLMQuickActionsWindowController.h"

#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionArguments.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Edits the stored quick actions through a list and a form. A store change reaches reloadActions,
// which copies the actions into m_actions and refills the list; a row change or a new action goes
// through beginEditingAction, which copies it into m_editingAction and fills the controls. Save
// and Run go the other way: writeFieldsToEditingAction checks the controls and writes them into
// that copy, and only then is it handed to the store. m_reloading mutes the list's row signal
// while code changes the list. The table of texts by kind supplies the labels, the picker button
// and the symbol saved with an action.
struct KindTexts {
    const char *targetLabel;
    const char *targetPlaceholder;
    const char *argumentsLabel;
    const char *argumentsPlaceholder;
    const char *chooseTitle; // none: no picker
    const char *help;
    const char *symbol;
};

// By kind number.
constexpr KindTexts kKindTexts[] = {
    {"Application", "Desktop entry or program", "Arguments", "Optional arguments", "Choose…",
     "Opens the selection in this application. Arguments support quotes and variables; they need a program.", "app"},
    // Kept for stored records only: Linux has no system Services and no
    // Shortcuts application, so there is nothing to browse or run.
    {"Service", "Service menu title", "Input", "{selection}", nullptr,
     "Runs a Service by name. Linux has no system Services, so the action is kept unchanged but cannot run here.",
     "gearshape"},
    {"Shortcut", "Shortcut name", "Input", "{selection}", nullptr,
     "Runs a Shortcut by name. Linux has no Shortcuts application, so the action is kept unchanged but cannot run "
     "here.",
     "arrow.triangle.branch"},
    {"Command", "Command or script", "Arguments", "Optional arguments", nullptr,
     "Runs in Pelmar's command bar with safely quoted variable values.", "terminal"},
};

// The kind number is the table index, so the rows must stay in the order of the numbers and the 4
// must match their count. A number outside 0 to 3 falls back to row 0: a kind of 7 would show the
// Application texts and get the Application symbol.
const KindTexts &textsForKind(PLMQuickActionKind kind)
{
    const int index = int(kind);
    return kKindTexts[index >= 0 && index < 4 ? index : 0];
}

// A field that holds nothing but blanks gives an empty string, so writeFieldsToEditingAction
// refuses it as a missing name or target.
QString trimmed(const QLineEdit *field)
{
    return field->text().trimmed();
}

// The wanted symbol is listed first, with two general ones behind it. The icon can still be null,
// which is why buildUI checks the two list buttons and gives them text instead.
QIcon actionIcon(const QString &symbol)
{
    return PLMMenuImageWithSymbols({symbol, QStringLiteral("bolt.fill"), QStringLiteral("command")});
}

// The row starts without a parent. Its layout makes it the parent of the label and the control,
// and the form's layout later gives the row to the right pane. The label's fixed width of 76 lines
// up the controls of different rows.
QWidget *labeledRow(QLabel *label, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    label->setFixedWidth(76);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return row;
}

QLineEdit *fieldWithPlaceholder(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

// buildUI must come first: the list and the other pointers in m_form are null until then, and both
// the table appearance and reloadActions use them. The observer's callback captures this;
// m_actionsObserver is the last member declared, so it is destroyed before the members that the
// callback uses.
PLMQuickActionsWindowController::PLMQuickActionsWindowController(QObject *parent)
    : PLMWindowController(new QWidget, parent)
{
    buildUI();
    PLMApplySystemWindowAppearance(window());
    PLMApplySystemTableAppearance(m_form.list);
    m_actionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr,
        [this](const PLMNotification &) { reloadActions(); });
    reloadActions();
}

PLMQuickActionsWindowController::~PLMQuickActionsWindowController() = default;

// Creates the controls once and keeps plain pointers to them in m_form; the window owns them
// through the layouts and the splitter. The signals are connected only after every control exists,
// because their handlers reach across the whole form.
void PLMQuickActionsWindowController::buildUI()
{
    QWidget *root = window();
    root->setObjectName(QStringLiteral("PLMQuickActionsWindow"));
    root->setWindowTitle(QStringLiteral("Quick Actions"));
    root->resize(760, 510);
    root->setMinimumSize(650, 430);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    rootLayout->addWidget(splitter);

    // Left: the list and its + and − buttons.
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 7);
    leftLayout->setSpacing(7);
    m_form.list = new QListWidget;
    m_form.list->setIconSize(QSize(18, 18));
    m_form.list->setUniformItemSizes(true);
    m_form.list->setTextElideMode(Qt::ElideRight);
    leftLayout->addWidget(m_form.list, 1);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(8, 0, 8, 0);
    strip->setSpacing(2);
    m_form.addButton = new QPushButton(actionIcon(QStringLiteral("plus")), QString());
    m_form.addButton->setAccessibleName(QStringLiteral("New Action"));
    m_form.addButton->setToolTip(QStringLiteral("New Quick Action"));
    m_form.addButton->setFixedSize(28, 24);
    // Without an icon the button would be blank, so the sign itself becomes its text.
    if (m_form.addButton->icon().isNull()) {
        m_form.addButton->setText(QStringLiteral("+"));
    }
    m_form.removeButton = new QPushButton(actionIcon(QStringLiteral("minus")), QString());
    m_form.removeButton->setAccessibleName(QStringLiteral("Remove Action"));
    m_form.removeButton->setToolTip(QStringLiteral("Remove Quick Action"));
    m_form.removeButton->setFixedSize(28, 24);
    if (m_form.removeButton->icon().isNull()) {
        m_form.removeButton->setText(QStringLiteral("−"));
    }
    strip->addWidget(m_form.addButton);
    strip->addWidget(m_form.removeButton);
    strip->addStretch(1);
    leftLayout->addLayout(strip);
    splitter->addWidget(left);

    // Right: the form.
    auto *right = new QWidget;
    auto *form = new QVBoxLayout(right);
    form->setContentsMargins(22, 20, 22, 16);
    form->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Run a familiar tool on the selection without leaving the file pane."));
    QFont headingFont = heading->font();
    headingFont.setPointSize(14);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setWordWrap(true);
    form->addWidget(heading);

    m_form.nameField = fieldWithPlaceholder(QStringLiteral("Action name"));
    form->addWidget(labeledRow(new QLabel(QStringLiteral("Name")), m_form.nameField));
    m_form.kindPopup = new QComboBox;
    form->addWidget(labeledRow(new QLabel(QStringLiteral("Type")), m_form.kindPopup));

    // The placeholder, like that of the arguments field and the text of both labels, depends on
    // the kind. It stays empty here until updateKindUI fills it in at the end of buildUI.
    m_form.targetField = fieldWithPlaceholder(QString());
    m_form.chooseButton = new QPushButton(QStringLiteral("Choose…"));
    auto *targetControls = new QWidget;
    auto *targetLayout = new QHBoxLayout(targetControls);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->setSpacing(7);
    targetLayout->addWidget(m_form.targetField, 1);
    targetLayout->addWidget(m_form.chooseButton);
    m_form.targetLabel = new QLabel;
    form->addWidget(labeledRow(m_form.targetLabel, targetControls));

    m_form.argumentsField = fieldWithPlaceholder(QString());
    m_form.argumentsField->setToolTip(QStringLiteral(
        "Variables: {selection}, {sourceFolder}, {currentFolder}, {targetFolder}, and {shelf}. Quotes preserve "
        "spaces."));
    m_form.argumentsLabel = new QLabel;
    form->addWidget(labeledRow(m_form.argumentsLabel, m_form.argumentsField));

    m_form.shortcutField = fieldWithPlaceholder(QStringLiteral("Optional, for example Opt+Shift+1 (Alt+Shift+1)"));
    m_form.shortcutField->setToolTip(
        QStringLiteral("The key map's spelling: Cmd is Ctrl, Opt is Alt, Ctrl is Super. Pelmar rejects conflicts."));
    form->addWidget(labeledRow(new QLabel(QStringLiteral("Shortcut")), m_form.shortcutField));

    auto *switches = new QWidget;
    auto *switchLayout = new QHBoxLayout(switches);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(12);
    m_form.paletteBox = new QCheckBox(QStringLiteral("Palette"));
    m_form.contextMenuBox = new QCheckBox(QStringLiteral("Context menu"));
    m_form.toolbarBox = new QCheckBox(QStringLiteral("Toolbar"));
    m_form.commandsMenuBox = new QCheckBox(QStringLiteral("Commands menu"));
    for (QCheckBox *box : {m_form.paletteBox, m_form.contextMenuBox, m_form.toolbarBox, m_form.commandsMenuBox}) {
        switchLayout->addWidget(box);
    }
    switchLayout->addStretch(1);
    form->addWidget(labeledRow(new QLabel(QStringLiteral("Show in")), switches));

    m_form.helpLabel = new QLabel;
    m_form.helpLabel->setWordWrap(true);
    QFont helpFont = m_form.helpLabel->font();
    helpFont.setPointSize(10);
    m_form.helpLabel->setFont(helpFont);
    m_form.helpLabel->setForegroundRole(QPalette::PlaceholderText);
    form->addWidget(m_form.helpLabel);
    form->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_form.runButton = new QPushButton(QStringLiteral("Run"));
    m_form.saveButton = new QPushButton(QStringLiteral("Save"));
    // Qt lets a default button answer Return only inside a QDialog. The window is a plain QWidget,
    // so eventFilter does that work.
    m_form.saveButton->setDefault(true);
    m_form.saveButton->setAutoDefault(true);
    buttons->addWidget(m_form.runButton);
    buttons->addWidget(m_form.saveButton);
    form->addLayout(buttons);
    splitter->addWidget(right);
    // 230 and 530 add up to the window's starting width of 760. The stretch factor on pane 1 gives
    // extra width to the form, while the list keeps its own.
    splitter->setSizes({230, 530});
    splitter->setStretchFactor(1, 1);

    // Return that no control takes (the fields, the check boxes pass it on)
    // saves, as the default button does in a dialog.
    root->installEventFilter(this);
    connect(m_form.addButton, &QPushButton::clicked, this, [this] { newAction(); });
    connect(m_form.removeButton, &QPushButton::clicked, this, [this] { removeAction(); });
    connect(m_form.saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
    connect(m_form.runButton, &QPushButton::clicked, this, [this] { runAction(); });
    connect(m_form.chooseButton, &QPushButton::clicked, this, [this] { chooseTarget(); });
    // The activated signal comes only from a choice by the user, not from code that changes the
    // index. fillKindPopup therefore does not trigger it, and its callers must call updateKindUI
    // themselves.
    connect(m_form.kindPopup, &QComboBox::activated, this, [this] { updateKindUI(); });
    // Row changes made by reloadActions and newAction arrive here too and are dropped while
    // m_reloading is set, or they would overwrite the form in the middle of the change. A row
    // outside m_actions, such as -1 for no current row, empties the form.
    connect(m_form.list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_reloading) {
            return;
        }
        if (row >= 0 && row < m_actions.size()) {
            beginEditingAction(m_actions.at(row));
        } else {
            beginEditingAction(std::nullopt);
        }
    });
    // The pop-up needs its entries before updateKindUI reads the selected kind from it.
    fillKindPopup(PLMQuickActionKind::Application);
    updateKindUI();
}

// Returning true consumes the key press, so nothing else handles it after the save. While a sheet
// is open the key passes through, so that a Return meant for an alert does not save the form
// behind it. Key_Enter is the key on the number pad.
bool PLMQuickActionsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !PLMWindowHasOpenSheet(window())) {
            saveAction();
            return true;
        }
    }
    return PLMWindowController::eventFilter(watched, event);
}

// Rebuilds the entries for each record, because the offer depends on its kind. For a Service
// record the pop-up holds Application, Service and ShellCommand, with index 1 selected; for an
// Application record it holds only Application and ShellCommand. The positions shift between
// records, so code must go by the item data and not by the index.
void PLMQuickActionsWindowController::fillKindPopup(PLMQuickActionKind kind)
{
    m_form.kindPopup->clear();
    for (const PLMQuickActionKind offered : {PLMQuickActionKind::Application, PLMQuickActionKind::Service,
                                             PLMQuickActionKind::Shortcut, PLMQuickActionKind::ShellCommand}) {
        // Services and Shortcuts cannot run here: only a record of that kind
        // keeps it.
        const bool foreign = offered == PLMQuickActionKind::Service || offered == PLMQuickActionKind::Shortcut;
        if (foreign && offered != kind) {
            continue;
        }
        m_form.kindPopup->addItem(PLMQuickActionKindTitle(qint64(offered)), int(offered));
    }
    // findData gives -1 for a kind that is not on offer. Raising that to 0 selects the first
    // entry, Application, instead of leaving nothing selected.
    m_form.kindPopup->setCurrentIndex(std::max(0, m_form.kindPopup->findData(int(kind))));
}

// The current data is invalid when the pop-up has no selected entry, as it is after clear();
// Application stands in then.
PLMQuickActionKind PLMQuickActionsWindowController::selectedKind() const
{
    const QVariant data = m_form.kindPopup->currentData();
    return data.isValid() ? PLMQuickActionKind(data.toInt()) : PLMQuickActionKind::Application;
}

// Touches only labels, placeholders, the help and the picker button. What the user typed in the
// target and arguments fields survives a change of kind. A kind without a chooseTitle hides the
// picker button.
void PLMQuickActionsWindowController::updateKindUI()
{
    const KindTexts &texts = textsForKind(selectedKind());
    m_form.targetLabel->setText(QString::fromUtf8(texts.targetLabel));
    m_form.targetField->setPlaceholderText(QString::fromUtf8(texts.targetPlaceholder));
    m_form.argumentsLabel->setText(QString::fromUtf8(texts.argumentsLabel));
    m_form.argumentsField->setPlaceholderText(QString::fromUtf8(texts.argumentsPlaceholder));
    m_form.chooseButton->setVisible(texts.chooseTitle != nullptr);
    if (texts.chooseTitle) {
        m_form.chooseButton->setText(QString::fromUtf8(texts.chooseTitle));
    }
    m_form.helpLabel->setText(QString::fromUtf8(texts.help));
}

// Refills the list and decides what the form shows next. If the edited action is still in the
// store, its row is selected again, wherever it now stands, and the form is left alone. Otherwise
// the first action is loaded, or an empty form when the store has none.
void PLMQuickActionsWindowController::reloadActions()
{
    m_actions = PLMQuickActionStore::sharedStore().actions();
    const int previous = m_form.list->currentRow();
    // Taken before the list is cleared, since clearing also loses the current row. Identifiers and
    // not row numbers are compared, because actions may have been added, removed or moved. Without
    // a current row nothing is kept.
    const QString previousIdentifier = previous >= 0 && m_editingAction ? m_editingAction->identifier : QString();
    m_reloading = true;
    m_form.list->clear();
    int keep = -1;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const PLMQuickAction &action = m_actions.at(i);
        auto *row = new QListWidgetItem(actionIcon(action.symbolName), action.name, m_form.list);
        row->setSizeHint(QSize(0, 34));
        row->setToolTip(action.name);
        if (!previousIdentifier.isEmpty() && action.identifier == previousIdentifier) {
            keep = int(i);
        }
    }
    // m_reloading is still set at this point, so selecting the row does not call
    // beginEditingAction, which would replace the fields and m_editingAction with the stored
    // values.
    if (keep >= 0) {
        // The row stays selected and the form keeps its edits.
        m_form.list->setCurrentRow(keep);
        m_reloading = false;
        return;
    }
    // Cleared before row 0 is selected, so later row changes reach the form again. The direct call
    // to beginEditingAction below fills the form even if selecting the row sends no signal.
    m_reloading = false;
    if (!m_actions.isEmpty()) {
        m_form.list->setCurrentRow(0);
        beginEditingAction(m_actions.first());
    } else {
        beginEditingAction(std::nullopt);
    }
}

// Replaces the edited copy and every control; unsaved edits are lost. Without an action the fields
// are empty, Palette and Context menu are ticked, and Remove and Run are disabled. Save stays
// enabled, since writeFieldsToEditingAction can start an action from an empty form. The kind goes
// into the pop-up before updateKindUI, which reads it from there.
void PLMQuickActionsWindowController::beginEditingAction(const std::optional<PLMQuickAction> &action)
{
    m_editingAction = action;
    m_form.nameField->setText(action ? action->name : QString());
    m_form.targetField->setText(action ? action->target : QString());
    m_form.argumentsField->setText(action ? action->arguments : QString());
    m_form.shortcutField->setText(action ? action->shortcut : QString());
    fillKindPopup(action ? action->kind : PLMQuickActionKind::Application);
    m_form.paletteBox->setChecked(action ? action->showsInPalette : true);
    m_form.contextMenuBox->setChecked(action ? action->showsInContextMenu : true);
    m_form.toolbarBox->setChecked(action ? action->showsInToolbar : false);
    m_form.commandsMenuBox->setChecked(action ? action->showsInCommandsMenu : false);
    m_form.removeButton->setEnabled(action.has_value());
    m_form.runButton->setEnabled(action.has_value());
    updateKindUI();
}

// Deselects the row under m_reloading, so that the change to row -1 does not load an empty form
// first. The new action exists only in m_editingAction until Save or Run.
void PLMQuickActionsWindowController::newAction()
{
    m_reloading = true;
    m_form.list->setCurrentRow(-1);
    m_form.list->clearSelection();
    m_reloading = false;
    beginEditingAction(PLMQuickAction());
    m_form.nameField->setFocus();
    m_form.nameField->selectAll();
}

void PLMQuickActionsWindowController::showAlert(const QString &message, const QString &informative, QWidget *focus)
{
    QMessageBox *alert = PLMAlert(message, informative);
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // The answer comes later, when the field may already be gone with its window; the QPointer is
    // null then and the focus is left alone.
    const QPointer<QWidget> field(focus);
    PLMBeginAlertSheet(alert, window(), [field](PLMAlertAnswer) {
        if (field) {
            field->setFocus();
        }
    });
    // The field gets the focus now and once more when the sheet has been answered.
    if (focus) {
        focus->setFocus();
    }
}

// Works from the form into m_editingAction and never writes to the store, so a refusal halfway can
// leave the copy partly updated while the stored action stays as it was. Callers must not save
// after false.
bool PLMQuickActionsWindowController::writeFieldsToEditingAction()
{
    const QString name = trimmed(m_form.nameField);
    const QString target = trimmed(m_form.targetField);
    // With both fields empty the focus goes to the name, so the user fills them from the top.
    if (name.isEmpty() || target.isEmpty()) {
        QApplication::beep();
        (name.isEmpty() ? m_form.nameField : m_form.targetField)->setFocus();
        return false;
    }
    const PLMQuickActionKind kind = selectedKind();
    const QString arguments = m_form.argumentsField->text();
    // The parse serves only as a check: its words are dropped and the text is kept exactly as
    // typed, blanks at the ends included. A shell command skips it because a shell reads its line,
    // and shell syntax need not fit this parser.
    if (kind != PLMQuickActionKind::ShellCommand && !arguments.isEmpty()) {
        const PLMResult<QStringList> parsed = PLMQuickActionParseArguments(arguments);
        if (!parsed) {
            showAlert(QStringLiteral("Check the arguments"), parsed.error().localizedDescription(),
                      m_form.argumentsField);
            return false;
        }
    }
    // Reached when the form was filled without a row or a new action, for example with an empty
    // list.
    if (!m_editingAction) {
        m_editingAction = PLMQuickAction();
    }
    PLMQuickAction &action = *m_editingAction;
    action.name = name;
    action.kind = kind;
    action.target = target;
    action.arguments = arguments;
    action.showsInPalette = m_form.paletteBox->isChecked();
    action.showsInContextMenu = m_form.contextMenuBox->isChecked();
    action.showsInToolbar = m_form.toolbarBox->isChecked();
    action.showsInCommandsMenu = m_form.commandsMenuBox->isChecked();
    // Key presses are spelt with the modifiers in one order; a shortcut kept
    // in another would never fire.
    const QString typed = trimmed(m_form.shortcutField);
    // An empty field is valid and means no shortcut. Text that cannot be read is still put into
    // the copy, but the false result keeps it from the store.
    if (!typed.isEmpty() && !PLMKeyCombinationForShortcutString(typed)) {
        action.shortcut = typed;
        showAlert(QStringLiteral("Check the shortcut"),
                  QStringLiteral("“%1” is not a shortcut Pelmar can read. Write modifiers and a key joined by "
                                 "“+”, for example Opt+Shift+1.")
                      .arg(typed),
                  m_form.shortcutField);
        return false;
    }
    // The field shows the stored spelling at once if it differs from what was typed, so that the
    // form and the edited action agree.
    action.shortcut = typed.isEmpty() ? QString() : PLMKeymap::canonicalShortcutString(typed);
    if (!action.shortcut.isEmpty() && action.shortcut != typed) {
        m_form.shortcutField->setText(action.shortcut);
    }
    // The commands' hotkeys go through the same canonical spelling as the action's shortcut.
    // Otherwise one combination written in two orders of modifiers would count as two, and the
    // conflict would go unnoticed.
    QStringList reserved;
    for (const PLMCommand command : PLMKeymap::editableCommands()) {
        for (const QString &hotkey : PLMKeymap::hotkeysForCommand(command)) {
            reserved.append(PLMKeymap::canonicalShortcutString(hotkey));
        }
    }
    std::optional<QString> conflict = PLMQuickActionStore::sharedStore().shortcutConflictForAction(action, reserved);
    // Templates are searched only when no conflict has been found yet, so one alert names one
    // owner of the key. Without a shortcut there is nothing to compare.
    if (!conflict && !action.shortcut.isEmpty()) {
        // One key never reaches an action and a template at once.
        for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
            if (!entry.shortcut.isEmpty()
                && PLMKeymap::canonicalShortcutString(entry.shortcut).compare(action.shortcut, Qt::CaseInsensitive)
                    == 0) {
                conflict
                    = QStringLiteral("%1 is already assigned to the template %2.").arg(action.shortcut, entry.name);
                break;
            }
        }
    }
    if (conflict) {
        showAlert(QStringLiteral("Shortcut already in use"), *conflict, m_form.shortcutField);
        return false;
    }
    // The symbol follows the kind, so it is set again on each successful write; an action changed
    // from Application to ShellCommand gets the terminal symbol in the list.
    action.symbolName = QString::fromUtf8(textsForKind(kind).symbol);
    return true;
}

void PLMQuickActionsWindowController::saveAction()
{
    if (!writeFieldsToEditingAction()) {
        return;
    }
    PLMQuickActionStore::sharedStore().saveAction(*m_editingAction);
}

// Changes only the store. The row goes away and the form moves on when the store's notification
// reaches reloadActions.
void PLMQuickActionsWindowController::removeAction()
{
    if (m_editingAction) {
        PLMQuickActionStore::sharedStore().removeActionWithIdentifier(m_editingAction->identifier);
    }
}

void PLMQuickActionsWindowController::runAction()
{
    if (!writeFieldsToEditingAction()) {
        return;
    }
    // A copy of its own, because saving makes the store announce a change, and reloadActions may
    // then load another action into m_editingAction. The handler must still get the action that
    // was saved.
    const PLMQuickAction saved = *m_editingAction;
    PLMQuickActionStore::sharedStore().saveAction(saved);
    // The handler is optional; without one, Run only saves.
    if (m_runActionHandler) {
        m_runActionHandler(saved);
    }
}

void PLMQuickActionsWindowController::chooseTarget()
{
    switch (selectedKind()) {
    case PLMQuickActionKind::Service:
    case PLMQuickActionKind::Shortcut:
    case PLMQuickActionKind::ShellCommand:
        return; // no picker
    case PLMQuickActionKind::Application: {
        // The chooser answers later, when the field may be gone, hence the QPointer. The chosen
        // path goes only into the field and reaches the action through the checks of Save or Run.
        const QPointer<QLineEdit> field(m_form.targetField);
        PLMApplicationChooser::choose(window(), [field](const QString &path) {
            if (field) {
                field->setText(path);
            }
        });
        return;
    }
    }
}
