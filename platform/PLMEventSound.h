// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Short feedback sounds from the desktop's sound theme (the freedesktop.org
// sound naming: "trash-empty", "complete"), played through libcanberra. No
// sound server, theme or event simply means silence.
class PLMEventSoundPlayer
{
public:
    virtual ~PLMEventSoundPlayer() = default;

    // Stops what an earlier request of the same `slot` still plays, then
    // plays the theme's `event`, or `fallback` when the theme lacks it.
    // Returns at once; any thread.
    virtual void restart(quint32 slot, const QString &event, const QString &fallback) = 0;

    // The process's player (made on first use).
    static PLMEventSoundPlayer &shared();
    // Tests only: the player shared() returns from now on; nullptr restores
    // the real one. `player` must outlive its use.
    static void setSharedForTesting(PLMEventSoundPlayer *player);
};
