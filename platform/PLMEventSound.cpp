// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMEventSound.h"

#include "platform/PLMDispatch.h"

#include <canberra.h>
#include <dlfcn.h>

#include <atomic>

namespace {

// libcanberra's calls, from the library loaded on first use: it and the
// sound libraries it brings cost every start-up otherwise, and most runs
// play no sound.
struct PLMCanberraCalls {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_cancel) cancel = nullptr;
    decltype(&ca_context_play) play = nullptr;

    static const PLMCanberraCalls *load()
    {
        void *library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        auto *calls = new PLMCanberraCalls; // lives with the process, as the library does
        calls->create = reinterpret_cast<decltype(create)>(::dlsym(library, "ca_context_create"));
        calls->cancel = reinterpret_cast<decltype(cancel)>(::dlsym(library, "ca_context_cancel"));
        calls->play = reinterpret_cast<decltype(play)>(::dlsym(library, "ca_context_play"));
        if (!calls->create || !calls->cancel || !calls->play) {
            delete calls;
            return nullptr;
        }
        return calls;
    }
};

// Talking to the sound server may wait on it: one serial queue of its own
// keeps requests in order and off the caller's thread.
class PLMCanberraPlayer final : public PLMEventSoundPlayer
{
public:
    PLMCanberraPlayer() : m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.sound"))) { }

    void restart(quint32 slot, const QString &event, const QString &fallback) override
    {
        m_queue->async([this, slot, event = event.toUtf8(), fallback = fallback.toUtf8()] {
            static const PLMCanberraCalls *const ca = PLMCanberraCalls::load();
            if (ca == nullptr) {
                return; // no sound library: no sound, as without a sound server
            }
            if (m_context == nullptr && ca->create(&m_context) != CA_SUCCESS) {
                m_context = nullptr;
                return;
            }
            ca->cancel(m_context, slot);
            if (ca->play(m_context, slot, CA_PROP_EVENT_ID, event.constData(), nullptr) != CA_SUCCESS
                && !fallback.isEmpty()) {
                ca->play(m_context, slot, CA_PROP_EVENT_ID, fallback.constData(), nullptr);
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
