// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/keys/PLMMainWindowKeys.h"

#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMPane.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "platform/PLMKeyDescription.h"
#include "platform/PLMNotificationCenter.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMCommandWindow.h"

#include <QMap>
#include <QShortcut>

namespace {

// The commands that run before the pane's own keys see them.
bool isPanePriorityCommand(PLMCommand command)
{
    return command == PLMCommand::Delete || command == PLMCommand::ForceDelete
        || command == PLMCommand::RestoreFromTrash;
}

// A stored key text with its words spelled as a key press spells them:
// stored texts compare without regard to case ("opt+k" is Opt+K).
QString spelledAsPressed(const QString &text)
{
    QString rest = text.trimmed();
    QString spelled;
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QLatin1String word :
             {QLatin1String("Ctrl+"), QLatin1String("Opt+"), QLatin1String("Cmd+"), QLatin1String("Shift+")}) {
            if (rest.size() > word.size() && rest.startsWith(word, Qt::CaseInsensitive)) {
                spelled += word;
                rest = rest.mid(word.size());
                stripped = true;
            }
        }
    }
    return rest.isEmpty() ? text : spelled + rest.front().toUpper() + rest.mid(1);
}

} // namespace

PLMMainWindowKeys::PLMMainWindowKeys(PLMCommandWindow *window, ActivePaneSource activePane, QObject *parent)
    : QObject(parent), m_window(window), m_activePane(std::move(activePane))
{
    const QPointer<PLMMainWindowKeys> weak(this);
    window->setCommandHandler([weak](PLMCommand command, QKeyEvent *event) {
        if (weak) {
            Q_EMIT weak->commandRequested(command, event, QVariant());
        }
    });
    // The pane's own text fields come first: the in-place rename editor, then
    // the chat prompt's pane keys.
    window->setRenameKeyHandler(
        [weak](QKeyEvent *event) { return weak && (weak->renameKey(event) || weak->promptFieldKey(event)); });
    window->setPanePriorityKeyHandler([weak](QKeyEvent *event) { return weak && weak->panePriorityKey(event); });
    window->setPaneKeyHandler([weak](QKeyEvent *event) { return weak && weak->paneKey(event); });
    // The side preview sets its own keys once it is built.
    window->setPreviewFindKeyHandler({});
    for (const char *name : {PLMQuickActionsDidChangeNotification, PLMNewFileTemplatesDidChangeNotification}) {
        m_learnedKeysObservers.push_back(PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(name), nullptr, [weak](const PLMNotification &) {
                if (weak) {
                    weak->reloadLearnedKeys();
                }
            }));
    }
    reloadLearnedKeys();
}

PLMMainWindowKeys::~PLMMainWindowKeys() = default;

void PLMMainWindowKeys::setPanes(PLMPane *left, PLMPane *right)
{
    m_leftPane = left;
    m_rightPane = right;
}

bool PLMMainWindowKeys::renameKey(QKeyEvent *event)
{
    return (m_leftPane && m_leftPane->keyboard().handleInPlaceRenameKeyEvent(event))
        || (m_rightPane && m_rightPane->keyboard().handleInPlaceRenameKeyEvent(event));
}

bool PLMMainWindowKeys::promptFieldKey(QKeyEvent *event)
{
    for (PLMPane *pane : {m_leftPane.data(), m_rightPane.data()}) {
        const PLMCommand command = pane ? pane->keyboard().promptFieldPaneCommand(*event) : PLMCommand::None;
        if (command != PLMCommand::None) {
            Q_EMIT commandRequested(command, event, QVariant());
            return true;
        }
    }
    return false;
}

bool PLMMainWindowKeys::panePriorityKey(QKeyEvent *event)
{
    // A text field keeps its own keys (Home, End, Shift+Delete); the rename
    // editor is routed before this.
    if (m_window && m_window->focusIsTextEditing()) {
        return false;
    }
    const PLMCommand command = PLMKeymap::commandForEvent(*event);
    if (isPanePriorityCommand(command)) {
        Q_EMIT commandRequested(command, event, QVariant());
        return true;
    }
    PLMPane *active = m_activePane();
    return active && active->keyboard().handleBoundaryNavigationKeyEvent(event);
}

void PLMMainWindowKeys::reloadLearnedKeys()
{
    qDeleteAll(m_learnedKeys);
    m_learnedKeys.clear();
    if (!m_window) {
        return;
    }
    // A key a command holds (a binding or a named command's fixed key, Ctrl+C)
    // stays the command's; of two quick actions with one key the later wins,
    // and a quick action wins over a template.
    struct Learned {
        PLMCommand command;
        QString identifier;
    };
    QMap<QString, Learned> byKey;
    const auto learn = [&byKey](const QString &shortcut, PLMCommand command, const QString &identifier, bool replaces) {
        const QString spelled = spelledAsPressed(shortcut);
        const QString key = PLMKeymap::canonicalShortcutString(spelled);
        if (!key.isEmpty() && PLMKeymap::commandForShortcut(key) == PLMCommand::None
            && PLMKeymap::namedCommandForShortcut(key) == PLMCommand::None && (replaces || !byKey.contains(key))) {
            byKey.insert(key, {command, identifier});
        }
    };
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        learn(action.shortcut, PLMCommand::RunQuickAction, action.identifier, true);
    }
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        learn(entry.shortcut, PLMCommand::NewFileFromTemplate, entry.identifier, false);
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        const std::optional<QKeyCombination> key = PLMKeyCombinationForShortcutString(it.key());
        if (!key) {
            continue;
        }
        auto *shortcut = new QShortcut(QKeySequence(*key), m_window, nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command = it->command, identifier = it->identifier] {
            Q_EMIT commandRequested(command, nullptr, identifier);
        });
        m_learnedKeys.append(shortcut);
    }
}

bool PLMMainWindowKeys::paneKey(QKeyEvent *event)
{
    PLMPane *active = m_activePane();
    return active && active->keyboard().handleSelectionMovementKeyEvent(event);
}
