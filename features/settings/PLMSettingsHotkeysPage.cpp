// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/settings/PLMSettingsHotkeysPage.h"

#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "customisation/PLMQuickActionStore.h"
#include "ui/PLMAlert.h"
#include "ui/PLMKeyCapture.h"
#include "ui/PLMMenuItems.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Stands in the Keys cell of the row being learned. Only reloadHotkeyRows writes it, so each
// change of the learning state has to be followed by a reload for the prompt to appear or go.
constexpr char kPressKeys[] = "Press keys...";
constexpr int kKeysColumn = 2;

// Both roles sit on the column 0 item of a row and tell beginLearningRow what the row stands for:
// a command row carries its command number and an empty identifier, a quick action row carries 0
// and its identifier.
enum HotkeyRole { CommandRole = Qt::UserRole + 1, QuickActionRole };

// Two shortcuts come out as their PLMKeyText names joined by a comma and a space; an empty list
// gives "Unassigned".
QString keysText(const QStringList &shortcuts)
{
    QStringList named;
    for (const QString &shortcut : shortcuts) {
        named << PLMKeyText(shortcut);
    }
    return named.isEmpty() ? QStringLiteral("Unassigned") : named.join(QStringLiteral(", "));
}

} // namespace

PLMSettingsHotkeysPage::PLMSettingsHotkeysPage(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    // A saved quick action reaches the table through this notification. It can arrive while no
    // page is built, which reloadHotkeyRows handles by returning when there is no model.
    m_actionsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMQuickActionsDidChangeNotification), nullptr,
        [this](const PLMNotification &) { reloadHotkeyRows(); });
}

PLMSettingsHotkeysPage::~PLMSettingsHotkeysPage()
{
    // The filter and the key capture are installed only while learning, so only then is there
    // something to undo. Unlike finishLearning, this does not refill the rows.
    if (isLearning()) {
        qApp->removeEventFilter(this);
        PLMClearKeyCapture(this);
    }
}

void PLMSettingsHotkeysPage::forgetWidgets()
{
    // The model is a child of the page widget and goes with it. With both pointers null, a late
    // notification or beginLearningRow returns early instead of touching deleted objects. The
    // learning state is left as it is; finishLearning ends it.
    m_hotkeyTable = nullptr;
    m_hotkeyModel = nullptr;
}

bool PLMSettingsHotkeysPage::eventFilter(QObject *watched, QEvent *event)
{
    // Where no key routing runs first, the keys come here.
    const QEvent::Type type = event->type();
    // The filter sits on the application and so sees the events of every kind of object; the cast
    // lets only widgets through. Both event types are QKeyEvents, which makes the static cast
    // valid.
    if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && captureKey(widget, static_cast<QKeyEvent *>(event))) {
            // Accepting a ShortcutOverride tells Qt to deliver the key as a press instead of
            // firing a shortcut; returning true stops it from reaching the widget.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget *PLMSettingsHotkeysPage::build(const PLMSettingsControls &controls)
{
    PLMSettingsPageColumn page;
    page.add(controls.checkbox(QStringLiteral("hotkeys.ignoreSystemFKeys"),
                               QStringLiteral("Ignore system settings for F1-F12")));
    auto *presets = new QComboBox;
    presets->addItems(PLMKeymap::presetNames());
    presets->setMinimumWidth(260);
    // The signal comes only from a choice by the user, not from filling the list. Learning ends
    // first, so that no row is still waiting for a key when the bindings change under it.
    connect(presets, &QComboBox::activated, this, [this, presets](int index) {
        finishLearning();
        PLMKeymap::applyPreset(presets->itemText(index));
        reloadHotkeyRows();
    });
    page.add(controls.row(QStringLiteral("Preset"), presets));

    // Parented to the page widget, the model lives as long as the table showing it. Its third
    // column is kKeysColumn.
    m_hotkeyModel = new QStandardItemModel(0, 3, page.widget);
    m_hotkeyModel->setHorizontalHeaderLabels(
        {QStringLiteral("Group"), QStringLiteral("Action"), QStringLiteral("Keys")});
    m_hotkeyTable = new QTableView;
    m_hotkeyTable->setObjectName(QStringLiteral("hotkeys"));
    m_hotkeyTable->setModel(m_hotkeyModel);
    m_hotkeyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_hotkeyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_hotkeyTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_hotkeyTable->setAlternatingRowColors(true);
    m_hotkeyTable->verticalHeader()->hide();
    m_hotkeyTable->verticalHeader()->setDefaultSectionSize(24);
    m_hotkeyTable->setColumnWidth(0, 150);
    m_hotkeyTable->setColumnWidth(1, 260);
    m_hotkeyTable->horizontalHeader()->setStretchLastSection(true);
    m_hotkeyTable->setFixedSize(700, 360);
    // Double clicks on the Group and Action cells start nothing.
    connect(m_hotkeyTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.column() == kKeysColumn) {
            beginLearningRow(index.row());
        }
    });
    // Return and F2 on the current row start learning, as a double click on
    // its Keys cell does; once learning, every key is the one learned.
    auto *learn = new QAction(QStringLiteral("Change Shortcut"), m_hotkeyTable);
    learn->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F2)});
    // The keys work only while the table itself has the focus, so Return keeps its usual meaning
    // in the other controls of the window.
    learn->setShortcutContext(Qt::WidgetShortcut);
    m_hotkeyTable->addAction(learn);
    connect(learn, &QAction::triggered, this, [this] {
        const QModelIndex current = m_hotkeyTable->currentIndex();
        if (current.isValid()) {
            beginLearningRow(current.row());
        }
    });
    page.add(m_hotkeyTable);
    reloadHotkeyRows();

    auto *reset = new QPushButton(QStringLiteral("Reset keyboard shortcuts"));
    connect(reset, &QPushButton::clicked, this, [this] {
        finishLearning();
        PLMKeymap::resetDefaultHotkeys();
        reloadHotkeyRows();
    });
    page.add(reset);
    return page.widget;
}

// Fills the table in place, commands first and quick actions after them, so the selection survives
// a change of text. With 40 commands and 3 quick actions there are 43 rows, the actions in rows 40
// to 42.
void PLMSettingsHotkeysPage::reloadHotkeyRows()
{
    if (!m_hotkeyModel) {
        return;
    }
    const QList<PLMCommand> &commands = PLMKeymap::editableCommands();
    const QList<PLMQuickAction> actions = PLMQuickActionStore::sharedStore().actions();
    const int rows = int(commands.size() + actions.size());
    // Growing adds rows without items, which the lambda below creates; shrinking drops rows from
    // the end.
    if (m_hotkeyModel->rowCount() != rows) {
        m_hotkeyModel->setRowCount(rows);
    }
    auto set = [this](int row, int column, const QString &text) {
        QStandardItem *item = m_hotkeyModel->item(row, column);
        if (!item) {
            m_hotkeyModel->setItem(row, column, new QStandardItem(text));
        } else if (item->text() != text) {
            item->setText(text);
        }
    };
    int row = 0;
    // The prompt shows on a command row only when no quick action is being learned: a non-empty
    // identifier takes precedence over m_learningCommand.
    for (PLMCommand command : commands) {
        set(row, 0, PLMKeymap::groupForCommand(command));
        set(row, 1, PLMKeymap::titleForCommand(command));
        set(row, 2,
            m_learningQuickAction.isEmpty() && command == m_learningCommand
                ? QLatin1String(kPressKeys)
                : keysText(PLMKeymap::hotkeysForCommand(command)));
        m_hotkeyModel->item(row, 0)->setData(int(command), CommandRole);
        // Both roles are written for every row, so that a row which held something else at the
        // last fill keeps nothing of it.
        m_hotkeyModel->item(row, 0)->setData(QString(), QuickActionRole);
        ++row;
    }
    // A quick action without a shortcut shows an empty cell, not "Unassigned".
    for (const PLMQuickAction &action : actions) {
        set(row, 0, QStringLiteral("Quick Actions"));
        set(row, 1, action.name);
        set(row, 2,
            action.identifier == m_learningQuickAction
                ? QLatin1String(kPressKeys)
                : (action.shortcut.isEmpty() ? QString() : PLMKeyText(action.shortcut)));
        m_hotkeyModel->item(row, 0)->setData(0, CommandRole);
        m_hotkeyModel->item(row, 0)->setData(action.identifier, QuickActionRole);
        ++row;
    }
}

// Turns a row into the learning target. While another row is being learned this only moves the
// target, as the filter and the capture are already in place. An open Move question blocks it,
// because its answer ends learning.
void PLMSettingsHotkeysPage::beginLearningRow(int row)
{
    if (!m_hotkeyModel || row < 0 || row >= m_hotkeyModel->rowCount() || m_asking) {
        return;
    }
    const QStandardItem *item = m_hotkeyModel->item(row, 0);
    // Has to be read before the two assignments below, since isLearning is worked out from those
    // same fields.
    const bool wasLearning = isLearning();
    m_learningCommand = PLMCommand(item->data(CommandRole).toInt());
    m_learningQuickAction = item->data(QuickActionRole).toString();
    if (!wasLearning) {
        qApp->installEventFilter(this);
        // The capture function is held outside this object; the guarded pointer makes it decline
        // keys once the page is gone.
        QPointer<PLMSettingsHotkeysPage> self(this);
        PLMSetKeyCapture(this,
                         [self](QWidget *target, QKeyEvent *key) { return self && self->captureKey(target, key); });
    }
    reloadHotkeyRows();
}

void PLMSettingsHotkeysPage::finishLearning()
{
    // Asked before the fields are cleared, or the filter and the capture would stay installed.
    // m_asking is not touched: a question still open keeps its own copy of the row and can store
    // to it later.
    if (isLearning()) {
        qApp->removeEventFilter(this);
        PLMClearKeyCapture(this);
    }
    m_learningCommand = PLMCommand::None;
    m_learningQuickAction.clear();
    reloadHotkeyRows();
}

bool PLMSettingsHotkeysPage::captureKey(QWidget *target, QKeyEvent *key)
{
    // Only keys aimed at this window are learned; a key pressed elsewhere,
    // or one answering the Move question, goes its usual way.
    if (!isLearning() || m_asking || !target || target->window() != m_window) {
        return false;
    }
    if (key->type() == QEvent::ShortcutOverride) {
        return true; // claimed, so that no shortcut takes it; it comes back as a press
    }
    if (key->type() != QEvent::KeyPress) {
        return false;
    }
    // Repeats are swallowed but not learned, so holding down the Return that started learning does
    // not bind Return.
    if (key->isAutoRepeat()) {
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
        return true; // a modifier alone is no shortcut yet
    default:
        break;
    }
    learnShortcut(PLMKeymap::shortcutStringForEvent(*key));
    return true;
}

void PLMSettingsHotkeysPage::learnShortcut(const QString &shortcut)
{
    if (!isLearning() || m_asking) {
        return;
    }
    // Escape is the way out and so cannot be bound here; the row keeps the shortcuts it had.
    if (shortcut.isEmpty() || shortcut == QLatin1String("Escape")) {
        finishLearning();
        return;
    }
    // Copies, because finishLearning clears the members and the answer to the question may come
    // after that.
    const PLMCommand learnedCommand = m_learningCommand;
    const QString learnedAction = m_learningQuickAction;
    const PLMCommand otherCommand
        = PLMKeymap::commandForShortcut(shortcut, learnedAction.isEmpty() ? learnedCommand : PLMCommand::None);
    QString otherAction;
    QString otherActionName;
    // Finds the first other quick action with the same shortcut. Both sides are made canonical and
    // compared without regard to case, and the stored text is trimmed, so differences in spelling
    // alone do not hide a clash.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        if (action.identifier != learnedAction && !action.shortcut.isEmpty()
            && PLMKeymap::canonicalShortcutString(action.shortcut.trimmed())
                    .compare(PLMKeymap::canonicalShortcutString(shortcut), Qt::CaseInsensitive)
                == 0) {
            otherAction = action.identifier;
            otherActionName = action.name;
            break;
        }
    }
    // A named command's fixed key (Ctrl+C copies) would yield to the learned
    // one without a word; it is asked about like a binding. Moving it needs
    // nothing more: a bound key answers first.
    const PLMCommand fixedHolder = otherCommand == PLMCommand::None && otherAction.isEmpty()
        ? PLMKeymap::namedCommandForShortcut(shortcut)
        : PLMCommand::None;
    // When a command and a quick action both hold the shortcut, the question names the command,
    // yet Move takes it from both.
    const QString holder = otherCommand != PLMCommand::None ? PLMKeymap::titleForCommand(otherCommand)
        : fixedHolder != PLMCommand::None                   ? PLMCommandTitle(fixedHolder)
                                                            : otherActionName;
    if (holder.isEmpty()) {
        // Stored before learning ends, so that the reload in finishLearning shows the new key.
        storeShortcut(learnedCommand, learnedAction, shortcut);
        finishLearning();
        return;
    }
    // Keys answer the question meanwhile; its answer applies to the row
    // learned when it opened.
    m_asking = true;
    QMessageBox *alert = PLMAlert(QStringLiteral("%1 is already assigned to %2.").arg(PLMKeyText(shortcut), holder),
                                  QStringLiteral("Move this shortcut to the selected action?"));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Move"), QStringLiteral("Cancel")});
    QPointer<PLMSettingsHotkeysPage> self(this);
    // The answer arrives later, so everything it needs is captured by value. Move is the first
    // button; any other answer changes no binding but still ends learning.
    PLMBeginAlertSheet(
        alert, m_window,
        [self, shortcut, learnedCommand, learnedAction, otherCommand, otherAction](PLMAlertAnswer answer) {
            if (!self) {
                return;
            }
            self->m_asking = false;
            if (answer == PLMAlertAnswer::FirstButton) {
                if (otherCommand != PLMCommand::None) {
                    // Only the moved text leaves the other command.
                    QStringList kept;
                    // If the other command has F5 and Ctrl+R and F5 is moved, it keeps Ctrl+R.
                    for (const QString &text : PLMKeymap::hotkeysForCommand(otherCommand)) {
                        if (PLMKeymap::canonicalShortcutString(text) != PLMKeymap::canonicalShortcutString(shortcut)) {
                            kept << text;
                        }
                    }
                    PLMKeymap::setHotkeys(kept, otherCommand);
                }
                if (!otherAction.isEmpty()) {
                    // Looked up again by identifier, as the action may have been deleted while the
                    // question was open; then there is nothing to clear.
                    if (std::optional<PLMQuickAction> action
                        = PLMQuickActionStore::sharedStore().actionWithIdentifier(otherAction)) {
                        action->shortcut.clear();
                        PLMQuickActionStore::sharedStore().saveAction(*action);
                    }
                }
                self->storeShortcut(learnedCommand, learnedAction, shortcut);
            }
            self->finishLearning();
        });
}

// A quick action has one shortcut, which is replaced; a command has a list, which grows. Learning
// F6 for a command on F5 leaves it with both.
void PLMSettingsHotkeysPage::storeShortcut(PLMCommand command, const QString &quickAction, const QString &shortcut)
{
    if (!quickAction.isEmpty()) {
        PLMQuickActionStore &store = PLMQuickActionStore::sharedStore();
        if (std::optional<PLMQuickAction> action = store.actionWithIdentifier(quickAction)) {
            action->shortcut = shortcut;
            store.saveAction(*action);
        }
        // Returns even when the action no longer exists, so its shortcut does not end up on a
        // command.
        return;
    }
    if (command == PLMCommand::None) {
        return;
    }
    QStringList keys = PLMKeymap::hotkeysForCommand(command);
    if (!keys.contains(shortcut)) {
        keys << shortcut;
        PLMKeymap::setHotkeys(keys, command);
    }
}
