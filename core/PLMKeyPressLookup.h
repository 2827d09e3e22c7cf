// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMKeyPressDecoding.h"

#include <QString>

// One decoding and one key map lookup per key press. The key routing makes
// one for the press it routes; while it lives, PLMKeymap's questions about
// that key (commandForEvent, commandForKey, shortcutStringForEvent) are
// answered from it, so the handlers down the chain neither decode nor look
// up again. Per thread.
class PLMKeyPressLookup
{
public:
    explicit PLMKeyPressLookup(const QKeyEvent &event);
    ~PLMKeyPressLookup();
    PLMKeyPressLookup(const PLMKeyPressLookup &) = delete;
    PLMKeyPressLookup &operator=(const PLMKeyPressLookup &) = delete;

    const PLMKeyDescription &key() const { return m_decoded.key(); }
    // The key map's text of the press ("Cmd+Shift+."), empty for none.
    const QString &shortcut() const { return m_shortcut; }
    // Its command in the key map, None for none.
    PLMCommand command() const { return m_command; }

    // The innermost lookup whose press `event` is, or null.
    static const PLMKeyPressLookup *current(const QKeyEvent &event);
    // The innermost lookup whose press has the key map text `shortcut`.
    static const PLMKeyPressLookup *current(const QString &shortcut);

private:
    PLMDecodedKeyPress m_decoded;
    QString m_shortcut;
    PLMCommand m_command;
    const PLMKeyPressLookup *m_outer;
};

// How many key map lookups ran on this thread (for tests).
quint64 PLMKeymapLookupCount();
