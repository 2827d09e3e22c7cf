// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMEventSound.h"

#include "platform/PLMDispatch.h"

#include <canberra.h>

#include <atomic>

namespace {

// Talking to the sound server may wait on it: one serial queue of its own
// keeps requests in order and off the caller's thread.
class PLMCanberraPlayer final : public PLMEventSoundPlayer
{
public:
    PLMCanberraPlayer() : m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.sound"))) { }

    void restart(quint32 slot, const QString &event, const QString &fallback) override
    {
        m_queue->async([this, slot, event = event.toUtf8(), fallback = fallback.toUtf8()] {
            if (m_context == nullptr && ca_context_create(&m_context) != CA_SUCCESS) {
                m_context = nullptr;
                return;
            }
            ca_context_cancel(m_context, slot);
            if (ca_context_play(m_context, slot, CA_PROP_EVENT_ID, event.constData(), nullptr) != CA_SUCCESS
                && !fallback.isEmpty()) {
                ca_context_play(m_context, slot, CA_PROP_EVENT_ID, fallback.constData(), nullptr);
            }
        });
    }

private:
    PLMDispatchQueueRef m_queue;
    ca_context *m_context = nullptr; // on m_queue only; lives with the process
};

std::atomic<PLMEventSoundPlayer *> testingPlayer{nullptr};

} // namespace

PLMEventSoundPlayer &PLMEventSoundPlayer::shared()
{
    if (PLMEventSoundPlayer *player = testingPlayer.load()) {
        return *player;
    }
    static PLMCanberraPlayer *player = new PLMCanberraPlayer; // used until exit by its queue
    return *player;
}

void PLMEventSoundPlayer::setSharedForTesting(PLMEventSoundPlayer *player)
{
    testingPlayer.store(player);
}
