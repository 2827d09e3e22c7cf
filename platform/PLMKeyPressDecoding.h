// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMKeyDescription.h"

#include <QtGlobal>

// One decoding per key press. While a PLMDecodedKeyPress lives (the key
// routing holds one for the press it routes), PLMKeyDescriptionFromEvent()
// answers every event of the same key, modifiers, text and repeat flag with
// that decoding: the handlers down the chain and the copies of the event the
// routing makes do not decode again. Scopes nest; the innermost answers.
// Per thread.
class PLMDecodedKeyPress
{
public:
    explicit PLMDecodedKeyPress(const QKeyEvent &event);
    ~PLMDecodedKeyPress();
    PLMDecodedKeyPress(const PLMDecodedKeyPress &) = delete;
    PLMDecodedKeyPress &operator=(const PLMDecodedKeyPress &) = delete;

    const PLMKeyDescription &key() const { return m_key; }
    // Whether `event` is this press (or a copy of it).
    bool matches(const QKeyEvent &event) const;
    // The innermost scope that `event` matches, or null.
    static const PLMDecodedKeyPress *current(const QKeyEvent &event);

private:
    int m_qtKey;
    Qt::KeyboardModifiers m_modifiers;
    QString m_text;
    bool m_repeat;
    PLMKeyDescription m_key;
    const PLMDecodedKeyPress *m_outer;
};

// How many key events were decoded on this thread (for tests).
quint64 PLMKeyDecodeCount();
