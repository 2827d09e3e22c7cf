// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <QKeyEvent>

#include <memory>

// Key presses for tests, made from shortcut texts ("Cmd+Shift+F" is
// Ctrl+Shift+F here) the way the X11 platform reports them on a US keyboard:
// no text while Ctrl, Alt or Super is held, Shift+Tab as Backtab, "Num+"
// from the keypad, a symbol key with Shift as the symbol Shift makes on it
// ("Cmd+Shift+]" is Qt::Key_BraceRight). "Delete", the backward delete key
// of stored texts, is no key here: it gives key 0.
struct PLMTestKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

inline PLMTestKey PLMTestKeyFromShortcut(const QString &shortcut)
{
    const std::optional<PLMKeymap::ParsedShortcut> parsed = PLMKeymap::parseShortcutString(shortcut);
    if (!parsed) {
        return {};
    }
    PLMTestKey key;
    if (parsed->command) {
        key.modifiers |= Qt::ControlModifier;
    }
    if (parsed->option) {
        key.modifiers |= Qt::AltModifier;
    }
    if (parsed->control) {
        key.modifiers |= Qt::MetaModifier;
    }
    if (parsed->shift) {
        key.modifiers |= Qt::ShiftModifier;
    }
    static const QMap<QString, int> named = {
        {QStringLiteral("Return"), Qt::Key_Return},
        {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Escape"), Qt::Key_Escape},
        {QStringLiteral("Space"), Qt::Key_Space},
        {QStringLiteral("Backspace"), Qt::Key_Backspace},
        {QStringLiteral("ForwardDelete"), Qt::Key_Delete},
        {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Left"), Qt::Key_Left},
        {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Insert"), Qt::Key_Insert},
        {QStringLiteral("Home"), Qt::Key_Home},
        {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("PageUp"), Qt::Key_PageUp},
        {QStringLiteral("PageDown"), Qt::Key_PageDown},
        {QStringLiteral("Menu"), Qt::Key_Menu},
    };
    QString name = parsed->keyName;
    if (name.startsWith(QLatin1String("Num")) && name.size() == 4) {
        key.modifiers |= Qt::KeypadModifier;
        name = name.mid(3);
    }
    const bool textSuppressed = key.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (const auto found = named.constFind(name); found != named.constEnd()) {
        key.key = *found;
        if (key.key == Qt::Key_Tab && parsed->shift) {
            key.key = Qt::Key_Backtab;
        }
        if (key.key == Qt::Key_Backspace && !textSuppressed) {
            key.text = QStringLiteral("\b");
        }
    } else if (name.size() > 1 && name.startsWith(u'F')) {
        key.key = Qt::Key_F1 + name.mid(1).toInt() - 1;
    } else if (name.size() == 1) {
        static const QString base = QStringLiteral("`1234567890-=[]\\;',./");
        static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
        if (const qsizetype at = base.indexOf(name);
            at >= 0 && parsed->shift && !key.modifiers.testFlag(Qt::KeypadModifier)) {
            name = shifted.at(at);
        }
        key.key = name.front().toUpper().unicode();
        if (!textSuppressed) {
            key.text = parsed->shift ? name : name.toLower();
        }
    }
    return key;
}

inline std::unique_ptr<QKeyEvent> PLMTestKeyEvent(const QString &shortcut, QEvent::Type type = QEvent::KeyPress)
{
    const PLMTestKey key = PLMTestKeyFromShortcut(shortcut);
    return std::make_unique<QKeyEvent>(type, key.key, key.modifiers, key.text);
}
