// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMCodexChatNames.h"

#include "agents/PLMCodexProvider.h"
#include "platform/PLMDispatch.h"

#include <QCoreApplication>
#include <QPointer>

#include <QHash>

#include <mutex>

namespace {
// The names read so far, by thread id.
struct Cache {
    // Guards names, which lookUp() fills on the main thread while namesForChatURL() may read on
    // another.
    std::mutex mutex;
    QHash<QString, PLMCodexChatNames::Names> names;
};

Cache &cache()
{
    static Cache shared;
    return shared;
}

PLMDispatchQueueRef lookupQueue()
{
    static const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.codex-chat-names"));
    return queue;
}
} // namespace

PLMCodexChatNames::PLMCodexChatNames(QObject *parent) : QObject(parent)
{
}

PLMCodexChatNames &PLMCodexChatNames::shared()
{
    // The application owns the object. The QPointer turns null when it is deleted, so no dangling
    // pointer is returned.
    static QPointer<PLMCodexChatNames> instance;
    if (!instance) {
        instance = new PLMCodexChatNames(QCoreApplication::instance());
    }
    return *instance;
}

std::optional<PLMCodexChatNames::Names> PLMCodexChatNames::namesForChatURL(const QUrl &chatURL)
{
    const std::optional<QString> id = PLMCodexProvider::threadIDForChatURL(chatURL);
    if (!id) {
        return std::nullopt;
    }
    std::lock_guard lock(cache().mutex);
    const auto found = cache().names.constFind(*id);
    // The names are copied out while the lock is held, so a later insert cannot change what the
    // caller got.
    return found == cache().names.constEnd() ? std::nullopt : std::optional<Names>(*found);
}

void PLMCodexChatNames::lookUp(const QUrl &chatURL, std::function<void(const Names &)> done)
{
    const std::optional<QString> id = PLMCodexProvider::threadIDForChatURL(chatURL);
    if (!id) {
        // Without a thread id, `done` runs before lookUp() returns, and neither the cache nor the
        // signal is touched.
        if (done) {
            done({QStringLiteral("Codex Chat"), {}});
        }
        return;
    }
    lookupQueue()->async([self = QPointer<PLMCodexChatNames>(this), id = *id, chatURL, done = std::move(done)] {
        const Names names{PLMCodexProvider::threadTitleForID(id), PLMCodexProvider::projectURLForThreadID(id)};
        PLMDispatch::async([self, id, chatURL, names, done] {
            // If the object is gone by now, the result is dropped and `done` is not called.
            if (!self) {
                return;
            }
            {
                // The lock ends with this block, before the signal: a slot that calls
                // namesForChatURL() takes the same non-recursive mutex and would otherwise
                // deadlock.
                std::lock_guard lock(cache().mutex);
                cache().names.insert(id, names);
            }
            Q_EMIT self->namesChanged(chatURL);
            if (done) {
                done(names);
            }
        });
    });
}
