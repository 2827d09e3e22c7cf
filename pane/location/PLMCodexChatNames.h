// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the pane shows of an agent chat it stands on: the thread's display
// title (tab, breadcrumb) and its project (breadcrumb, going up). Reading
// them opens the agent's database, which may wait for the agent's writer, so
// they are read on a serial queue of their own and kept here for display
// until they are read again; a pane asks again each time it enters a chat.
//
// One object for the process, made on first use with the application as
// parent. Lookups start and complete on the main thread; namesForChatURL()
// may be asked on any thread.
class PLMCodexChatNames : public QObject
{
    Q_OBJECT

public:
    struct Names {
        QString title;   // never empty: "Codex Chat" when the thread has none
        QUrl projectURL; // empty when the thread has no folder
    };

    static PLMCodexChatNames &shared();

    // The names last read for a chat URL; none before the first lookup ends.
    static std::optional<Names> namesForChatURL(const QUrl &chatURL);
    // Reads the names again; namesChanged() when they arrive. `done`, when
    // given, gets them too.
    void lookUp(const QUrl &chatURL, std::function<void(const Names &)> done = {});

Q_SIGNALS:
    void namesChanged(const QUrl &chatURL);

private:
    explicit PLMCodexChatNames(QObject *parent);
};
