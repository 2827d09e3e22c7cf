// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/volumes/PLMVolumeCapacity.h"

#include "platform/PLMDispatch.h"

#include <QHash>

#include <sys/statvfs.h>

#include <mutex>
#include <vector>

namespace {

// Reads a volume's free and total space on a background queue and shares the result among all who
// asked meanwhile. The first question for a path starts a reading; later ones only join that
// path's waiting list. When the reading ends, the list is taken out and its answers are called on
// the main queue. The mutex guards every field here and is released before a volume is read or an
// answer is called.
struct Registry {
    std::mutex mutex;
    QHash<QString, std::vector<PLMVolumeCapacityQueries::Answer>> waiting; // by volume path
    std::function<PLMVolumeCapacity(const QString &)> reader;
    int started = 0;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

PLMVolumeCapacity readCapacity(const QString &path)
{
    struct statvfs info;
    // On failure both values stay empty, which PLMVolumeCapacityText() shows as unavailable, not
    // as zero.
    if (::statvfs(path.toLocal8Bit().constData(), &info) != 0) {
        return {};
    }
    // statvfs counts blocks in units of f_frsize; f_bsize steps in when that is zero. With
    // 4096-byte units, 1,000,000 available blocks make 4,096,000,000 bytes.
    const quint64 unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return {quint64(info.f_bavail) * unit, quint64(info.f_blocks) * unit};
}

} // namespace

void PLMVolumeCapacityQueries::query(const QString &volumePath, Answer answer)
{
    Registry &state = registry();
    std::function<PLMVolumeCapacity(const QString &)> reader;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.waiting.find(volumePath);
        if (it != state.waiting.end()) {
            it->push_back(std::move(answer));
            return;
        }
        state.waiting[volumePath].push_back(std::move(answer));
        ++state.started;
        // Copied under the lock, so replacing the reader later does not affect a reading already
        // started.
        reader = state.reader ? state.reader : readCapacity;
    }
    auto queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.volume-capacity"),
                                              PLMQualityOfService::Utility);
    queue->async([volumePath, reader = std::move(reader)] {
        const PLMVolumeCapacity capacity = reader(volumePath);
        std::vector<Answer> answers;
        {
            Registry &state = registry();
            std::lock_guard lock(state.mutex);
            // Removing the path together with its answers lets the next question start a new
            // reading. Joining and taking share the mutex, so no answer can be added to a list
            // already taken.
            answers = state.waiting.take(volumePath);
        }
        PLMDispatch::async([capacity, answers = std::move(answers)] {
            for (const Answer &answer : answers) {
                answer(capacity);
            }
        });
    });
}

void PLMVolumeCapacityQueries::setReaderForTesting(std::function<PLMVolumeCapacity(const QString &)> reader)
{
    Registry &state = registry();
    std::lock_guard lock(state.mutex);
    state.reader = std::move(reader);
    state.started = 0;
}

int PLMVolumeCapacityQueries::readingsStartedForTesting()
{
    Registry &state = registry();
    std::lock_guard lock(state.mutex);
    return state.started;
}

QString PLMVolumeCapacityText(const PLMVolumeCapacity &capacity)
{
    // Tests whether the values are present, not whether they are zero: a full volume still shows
    // "0.00 GB of" its total.
    if (!capacity.available || !capacity.total) {
        return QStringLiteral("Storage information unavailable");
    }
    return QStringLiteral("%1 GB of %2 GB free")
        .arg(double(*capacity.available) / 1e9, 0, 'f', 2)
        .arg(double(*capacity.total) / 1e9, 0, 'f', 2);
}
