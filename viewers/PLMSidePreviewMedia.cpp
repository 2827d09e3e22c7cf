// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewMedia.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMIsolatedProcess.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

QString minutesAndSeconds(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

class PLMQtPreviewMediaPlayer final : public PLMPreviewMediaPlayer
{
public:
    PLMQtPreviewMediaPlayer(QVideoWidget *videoView, bool sound) : m_sound(sound)
    {
        m_player = new QMediaPlayer(this);
        m_player->setVideoOutput(videoView);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            switch (status) {
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferedMedia:
                Q_EMIT statusChanged(Status::Ready, {});
                break;
            case QMediaPlayer::StalledMedia:
                Q_EMIT statusChanged(Status::Stalled, {});
                break;
            case QMediaPlayer::EndOfMedia:
                Q_EMIT statusChanged(Status::Ended, {});
                break;
            case QMediaPlayer::InvalidMedia:
                Q_EMIT statusChanged(Status::Failed, m_player->errorString());
                break;
            default:
                break;
            }
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) { Q_EMIT statusChanged(Status::Failed, message); });
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { Q_EMIT playingChanged(); });
        connect(m_player, &QMediaPlayer::positionChanged, this, [this] { Q_EMIT positionChanged(); });
    }

    // The sound output and the source each in an event of their own: making
    // the sink (which may try every sound system in turn) and opening the
    // file take tens of milliseconds each on a first use. A file without
    // sound gets no output.
    void load(const QUrl &url) override
    {
        QTimer::singleShot(0, this, [this, url] {
            if (m_shutDown) {
                return;
            }
            if (m_sound) {
                m_audio = new QAudioOutput(this);
                m_player->setAudioOutput(m_audio);
            }
            QTimer::singleShot(0, this, [this, url] {
                if (!m_shutDown) {
                    m_player->setSource(url);
                }
            });
        });
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    bool isPlaying() const override { return m_player->playbackState() == QMediaPlayer::PlayingState; }
    qint64 position() const override { return m_player->position(); }
    void setPosition(qint64 milliseconds) override { m_player->setPosition(milliseconds); }
    std::optional<qint64> duration() const override
    {
        const qint64 duration = m_player->duration();
        return duration > 0 ? std::optional<qint64>(duration) : std::nullopt;
    }
    bool hasVideo() const override { return m_player->hasVideo(); }
    void shutDown() override
    {
        m_shutDown = true;
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->setVideoOutput(static_cast<QObject *>(nullptr));
    }

private:
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    bool m_sound = true;
    bool m_shutDown = false;
};

// GStreamer's entry points are looked up at run time: Qt Multimedia loads the
// library itself, and the program builds without its headers.
void warmUpGStreamer()
{
    const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
    if (!backend.isEmpty() && backend != "gstreamer") {
        return;
    }
    // Never closed: GStreamer cannot be unloaded.
    void *library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return;
    }
    using InitCheck = int (*)(int *, char ***, void **);
    using LoadPlugin = void *(*)(const char *);
    using Unref = void (*)(void *);
    using NewMonitor = void *(*)();
    using AddFilter = unsigned (*)(void *, const char *, void *);
    using StartMonitor = int (*)(void *);
    using StopMonitor = void (*)(void *);
    const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"));
    const auto loadPlugin = reinterpret_cast<LoadPlugin>(::dlsym(library, "gst_plugin_load_by_name"));
    const auto unref = reinterpret_cast<Unref>(::dlsym(library, "gst_object_unref"));
    const auto newMonitor = reinterpret_cast<NewMonitor>(::dlsym(library, "gst_device_monitor_new"));
    const auto addFilter = reinterpret_cast<AddFilter>(::dlsym(library, "gst_device_monitor_add_filter"));
    const auto startMonitor = reinterpret_cast<StartMonitor>(::dlsym(library, "gst_device_monitor_start"));
    const auto stopMonitor = reinterpret_cast<StopMonitor>(::dlsym(library, "gst_device_monitor_stop"));
    if (!initCheck || !loadPlugin || !unref || !newMonitor || !addFilter || !startMonitor || !stopMonitor
        || !initCheck(nullptr, nullptr, nullptr)) {
        return;
    }
    // The registry is read by now; the plugins the player's pipeline is made
    // of are loaded here rather than on the GUI thread.
    for (const char *plugin : {"coreelements", "playback", "typefindfunctions", "app", "videoconvertscale",
                               "audioconvert", "audioresample", "volume", "autodetect"}) {
        if (void *loaded = loadPlugin(plugin)) {
            unref(loaded);
        }
    }
    // The device list the back end keeps starts the same providers: sound
    // servers, cameras and graphics load their libraries once, here.
    if (void *monitor = newMonitor()) {
        addFilter(monitor, "Video/Source", nullptr);
        addFilter(monitor, "Audio/Source", nullptr);
        addFilter(monitor, "Audio/Sink", nullptr);
        if (startMonitor(monitor)) {
            stopMonitor(monitor);
        }
        unref(monitor);
    }
    // Qt's own back end, with the libraries it links.
    const QString plugin
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia/libgstreamermediaplugin.so");
    ::dlopen(QFile::encodeName(plugin).constData(), RTLD_NOW | RTLD_LOCAL);
}

std::atomic<bool> g_mediaLibrariesWarm{false};
bool g_mediaWarmUpStarted = false;
std::vector<std::function<void()>> &mediaWarmUpWaiters()
{
    static std::vector<std::function<void()>> waiters;
    return waiters;
}

} // namespace

void PLMWarmUpMediaLibraries(std::function<void()> ready)
{
    if (g_mediaLibrariesWarm.load(std::memory_order_acquire)) {
        if (ready) {
            ready();
        }
        return;
    }
    if (ready) {
        mediaWarmUpWaiters().push_back(std::move(ready));
    }
    if (std::exchange(g_mediaWarmUpStarted, true)) {
        return;
    }
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.media-warm-up"), PLMQualityOfService::Utility)
        ->async([] {
            warmUpGStreamer();
            g_mediaLibrariesWarm.store(true, std::memory_order_release);
            PLMDispatch::async([] {
                for (std::function<void()> &waiter : std::exchange(mediaWarmUpWaiters(), {})) {
                    waiter();
                }
            });
        });
}

QString PLMVideoTimeString(qint64 positionMilliseconds, std::optional<qint64> durationMilliseconds)
{
    const QString current = minutesAndSeconds(positionMilliseconds);
    if (durationMilliseconds && *durationMilliseconds >= 0) {
        return current + QStringLiteral(" / ") + minutesAndSeconds(*durationMilliseconds);
    }
    return current + QStringLiteral(" / --:--");
}

qint64 PLMVideoSeekTarget(qint64 positionMilliseconds, qint64 deltaMilliseconds,
                          std::optional<qint64> durationMilliseconds)
{
    qint64 target = std::max<qint64>(positionMilliseconds + deltaMilliseconds, 0);
    if (durationMilliseconds && *durationMilliseconds >= 0) {
        target = std::min(target, *durationMilliseconds);
    }
    return target;
}

PLMMediaProbe PLMParseMediaProbe(const QByteArray &json)
{
    PLMMediaProbe probe;
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &stream : streams) {
        const QString type = stream.toObject().value(QStringLiteral("codec_type")).toString();
        probe.video = probe.video || type == QLatin1String("video");
        probe.audio = probe.audio || type == QLatin1String("audio");
    }
    probe.playable = probe.video || probe.audio;
    return probe;
}

void PLMProbeMediaFile(const QString &path, double timeoutSeconds, const PLMCancellationToken &token,
                       std::function<void(const PLMMediaProbeOutcome &)> completion)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (tool.isEmpty()) {
        PLMDispatch::async([completion = std::move(completion)] {
            PLMMediaProbeOutcome outcome;
            outcome.proberMissing = true;
            completion(outcome);
        });
        return;
    }
    // Only a regular file reaches the prober (a FIFO would hold it).
    struct stat facts = {};
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        PLMDispatch::async([completion = std::move(completion)] { completion(PLMMediaProbeOutcome{}); });
        return;
    }
    PLMIsolatedProcessOptions options;
    options.cancellation = token;
    PLMRunIsolatedProcessCapturingOutput(
        tool,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("format=duration:stream=codec_type"), QStringLiteral("-of"), QStringLiteral("json"),
         QStringLiteral("--"), path},
        timeoutSeconds, 0,
        [completion = std::move(completion), token](const PLMIsolatedProcessResult &result) {
            PLMMediaProbeOutcome outcome;
            outcome.timedOut = result.timedOut;
            outcome.cancelled = token.isCancelled();
            if (!result.error) {
                outcome.probe = PLMParseMediaProbe(result.standardOutput);
            } else if (!result.timedOut && result.reason == PLMProcessTerminationReason::Exit) {
                // ffprobe names the file first; the reason is what follows.
                QString message = QString::fromUtf8(result.standardError).trimmed().section(u'\n', -1);
                if (const qsizetype colon = message.lastIndexOf(QLatin1String(": ")); colon >= 0) {
                    message = message.mid(colon + 2);
                }
                outcome.error = message;
            }
            completion(outcome);
        },
        options);
}

std::unique_ptr<PLMPreviewMediaPlayer> PLMMakeQtPreviewMediaPlayer(QVideoWidget *videoView, bool sound)
{
    return std::make_unique<PLMQtPreviewMediaPlayer>(videoView, sound);
}

PLMPreviewVideoPlayerView::PLMPreviewVideoPlayerView(QWidget *parent) : QVideoWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PLMPreviewVideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QVideoWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const quint64 generation = ++clickGeneration;
    const QPointer<PLMPreviewVideoPlayerView> self(this);
    QTimer::singleShot(QApplication::doubleClickInterval(), this, [self, generation] {
        if (self && self->clickGeneration == generation && self->singleClickHandler) {
            self->singleClickHandler();
        }
    });
    event->accept();
}

void PLMPreviewVideoPlayerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QVideoWidget::mouseDoubleClickEvent(event);
        return;
    }
    ++clickGeneration; // the pending single click is dropped
    if (fullScreenToggleHandler) {
        fullScreenToggleHandler();
    }
    event->accept();
}

void PLMPreviewVideoPlayerView::keyPressEvent(QKeyEvent *event)
{
    if (keyHandler && keyHandler(event)) {
        event->accept();
        return;
    }
    QVideoWidget::keyPressEvent(event);
}
