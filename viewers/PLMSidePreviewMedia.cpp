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
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QTransform>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <atomic>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Serves video and sound in the side preview: it loads the media libraries ahead of time, asks
// ffprobe which streams a file has, plays through QMediaPlayer and turns decoded frames into
// pictures. Frames go from the video sink to PLMPreviewVideoPlayerView, which keeps the latest,
// has PLMVideoFrameImage() convert it on a serial queue and paints the result. Mouse and key input
// leaves the view through handlers set by its owner, and setPlaybackState() brings the state back
// for the control strip. shutDown() is final for a player: a load() after it does nothing.
QString minutesAndSeconds(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Frames to pictures. Each source pixel gives luma and chroma (or red, green
// and blue) through one reader per layout; only the pixels of the picture's
// own size are read, so a 4K frame for a panel a few hundred pixels wide
// costs little.

struct PixelReader {
    // Y, Cb, Cr in 0..255 (or R, G, B when `rgb`) of source pixel (x, y).
    std::function<void(int x, int y, int &c0, int &c1, int &c2)> read;
    // When set, the three values are the colour itself and the matrix step is skipped.
    bool rgb = false;
};

// Put together byte by byte, so neither the alignment of `p` nor the byte order of the machine
// matters: the bytes 0x34 0x12 give 0x1234.
quint16 little16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

// Picks the reader for the frame's layout. The readers hold bare pointers into the mapped planes,
// so the frame must stay mapped as long as one is in use. An unknown layout or a missing plane
// gives nullopt, and the caller falls back to Qt's conversion.
std::optional<PixelReader> pixelReader(const QVideoFrame &frame)
{
    const auto plane = [&frame](int index) { return std::pair(frame.bits(index), frame.bytesPerLine(index)); };
    const auto [p0, s0] = plane(0);
    if (p0 == nullptr) {
        return std::nullopt;
    }
    PixelReader reader;
    // The arguments are the byte offsets of red, green and blue in a four-byte pixel. ARGB lies in
    // memory as A, R, G, B and so passes 1, 2, 3; the alpha byte is not read.
    const auto rgb = [&reader, p0 = p0, s0 = s0](int r, int g, int b) {
        reader.rgb = true;
        reader.read = [p0, s0, r, g, b](int x, int y, int &c0, int &c1, int &c2) {
            // The cast makes the row offset a qsizetype product, which a large frame cannot
            // overflow as it could an int.
            const uchar *pixel = p0 + qsizetype(y) * s0 + x * 4;
            c0 = pixel[r];
            c1 = pixel[g];
            c2 = pixel[b];
        };
        return reader;
    };
    // Chroma planes: those of formats with separate or paired planes.
    const auto [p1, s1] = frame.planeCount() > 1 ? plane(1) : std::pair<const uchar *, int>(nullptr, 0);
    const auto [p2, s2] = frame.planeCount() > 2 ? plane(2) : std::pair<const uchar *, int>(nullptr, 0);
    // Names follow the byte order in memory.
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        return rgb(1, 2, 3);
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        return rgb(2, 1, 0);
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return rgb(3, 2, 1);
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return rgb(0, 1, 2);
    case QVideoFrameFormat::Format_AYUV:
    case QVideoFrameFormat::Format_AYUV_Premultiplied:
        // The bytes are A, Y, U, V; alpha is skipped here as well.
        reader.read = [p0 = p0, s0 = s0](int x, int y, int &c0, int &c1, int &c2) {
            const uchar *pixel = p0 + qsizetype(y) * s0 + x * 4;
            c0 = pixel[1];
            c1 = pixel[2];
            c2 = pixel[3];
        };
        return reader;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P: {
        if (p1 == nullptr || p2 == nullptr) {
            return std::nullopt;
        }
        // YV12 stores the V plane before the U plane, so the two are exchanged after reading.
        const bool swapped = frame.pixelFormat() == QVideoFrameFormat::Format_YV12;
        // 4:2:2 halves the chroma only in width, 4:2:0 in height too. Pixel (5, 7) takes its
        // chroma from column 2 and row 7 in YUV422P, but from column 2 and row 3 in YUV420P.
        const int rowShift = frame.pixelFormat() == QVideoFrameFormat::Format_YUV422P ? 0 : 1;
        reader.read = [p0 = p0, s0 = s0, p1 = p1, s1 = s1, p2 = p2, s2 = s2, swapped, rowShift](int x, int y, int &c0,
                                                                                                int &c1, int &c2) {
            c0 = p0[qsizetype(y) * s0 + x];
            const int u = p1[qsizetype(y >> rowShift) * s1 + (x >> 1)];
            const int v = p2[qsizetype(y >> rowShift) * s2 + (x >> 1)];
            c1 = swapped ? v : u;
            c2 = swapped ? u : v;
        };
        return reader;
    }
    case QVideoFrameFormat::Format_YUV420P10:
        if (p1 == nullptr || p2 == nullptr) {
            return std::nullopt;
        }
        reader.read = [p0 = p0, s0 = s0, p1 = p1, s1 = s1, p2 = p2, s2 = s2](int x, int y, int &c0, int &c1, int &c2) {
            // The ten bits sit at the low end of each 16-bit word, so dropping two leaves eight:
            // video white at 940 becomes 235. Offsets along a row are doubled because a sample
            // takes two bytes.
            c0 = little16(p0 + qsizetype(y) * s0 + x * 2) >> 2;
            c1 = little16(p1 + qsizetype(y >> 1) * s1 + (x >> 1) * 2) >> 2;
            c2 = little16(p2 + qsizetype(y >> 1) * s2 + (x >> 1) * 2) >> 2;
        };
        return reader;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        if (p1 == nullptr) {
            return std::nullopt;
        }
        // NV12 stores each chroma pair as U, V and NV21 as V, U; `u` is the place of U in the pair
        // and 1 - u that of V.
        const int u = frame.pixelFormat() == QVideoFrameFormat::Format_NV12 ? 0 : 1;
        reader.read = [p0 = p0, s0 = s0, p1 = p1, s1 = s1, u](int x, int y, int &c0, int &c1, int &c2) {
            c0 = p0[qsizetype(y) * s0 + x];
            // Two neighbouring pixels share a pair: x = 4 and x = 5 both read bytes 4 and 5 of the
            // row.
            const uchar *pair = p1 + qsizetype(y >> 1) * s1 + (x >> 1) * 2;
            c1 = pair[u];
            c2 = pair[1 - u];
        };
        return reader;
    }
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // The significant bits are the high ones.
        if (p1 == nullptr) {
            return std::nullopt;
        }
        reader.read = [p0 = p0, s0 = s0, p1 = p1, s1 = s1](int x, int y, int &c0, int &c1, int &c2) {
            // The high byte alone serves both formats, whatever the number of bits below it:
            // ten-bit white, 940 shifted up by 6, is 60160 and gives 235.
            c0 = little16(p0 + qsizetype(y) * s0 + x * 2) >> 8;
            // Each chroma sample takes two bytes here, so a pair shared by two pixels takes four.
            const uchar *pair = p1 + qsizetype(y >> 1) * s1 + (x >> 1) * 4;
            c1 = little16(pair) >> 8;
            c2 = little16(pair + 2) >> 8;
        };
        return reader;
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_YUYV: {
        const bool uFirst = frame.pixelFormat() == QVideoFrameFormat::Format_UYVY;
        reader.read = [p0 = p0, s0 = s0, uFirst](int x, int y, int &c0, int &c1, int &c2) {
            // Four bytes hold two pixels with one U and one V between them. For x = 3 the group
            // starts at byte 4, and in UYVY the luma is its byte 3, byte 7 of the row.
            const uchar *pair = p0 + qsizetype(y) * s0 + (x >> 1) * 4;
            if (uFirst) { // U Y0 V Y1
                c0 = pair[1 + (x & 1) * 2];
                c1 = pair[0];
                c2 = pair[2];
            } else { // Y0 U Y1 V
                c0 = pair[(x & 1) * 2];
                c1 = pair[1];
                c2 = pair[3];
            }
        };
        return reader;
    }
    case QVideoFrameFormat::Format_Y8:
    case QVideoFrameFormat::Format_Y16: {
        const bool wide = frame.pixelFormat() == QVideoFrameFormat::Format_Y16;
        reader.rgb = true; // grey: the level is the colour
        reader.read = [p0 = p0, s0 = s0, wide](int x, int y, int &c0, int &c1, int &c2) {
            const uchar *row = p0 + qsizetype(y) * s0;
            c0 = c1 = c2 = wide ? little16(row + x * 2) >> 8 : row[x];
        };
        return reader;
    }
    // Not an error: Qt's own conversion takes over in PLMVideoFrameImage().
    default:
        return std::nullopt;
    }
}

// Y'CbCr to R'G'B' for the frame's colour space; a frame that does not say
// is taken as HD (BT.709) from 720 lines up and SD (BT.601) below.
struct YCbCrMatrix {
    // Factors for chroma centred on 0: red is luma plus red_v times V, blue is luma plus blue_u
    // times U, and green is luma less both green terms.
    float red_v, green_u, green_v, blue_u;
    bool fullRange;
};

// Only the weights of red and blue in the luma are chosen by colour space. Green's weight is the
// rest up to 1, and the four factors follow from the three.
YCbCrMatrix yCbCrMatrix(const QVideoFrameFormat &format)
{
    float kr = 0.2126f; // BT.709
    float kb = 0.0722f;
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601:
        kr = 0.299f;
        kb = 0.114f;
        break;
    case QVideoFrameFormat::ColorSpace_BT2020:
        kr = 0.2627f;
        kb = 0.0593f;
        break;
    case QVideoFrameFormat::ColorSpace_Undefined:
        if (format.frameHeight() < 720) {
            kr = 0.299f;
            kb = 0.114f;
        }
        break;
    // BT.709 and the colour spaces not named here keep the starting weights.
    default:
        break;
    }
    const float kg = 1.0f - kr - kb;
    // For BT.709 this gives about 1.575, 0.187, 0.468 and 1.856, in the order of the struct's
    // fields. A frame that does not state its range counts as limited range.
    return {2.0f * (1.0f - kr), 2.0f * kb * (1.0f - kb) / kg, 2.0f * kr * (1.0f - kr) / kg, 2.0f * (1.0f - kb),
            format.colorRange() == QVideoFrameFormat::ColorRange_Full};
}

// Adding a half rounds to the nearest value. The clamp is needed because valid Y'CbCr triples can
// lie outside RGB: -3.2 becomes 0 and 260 becomes 255.
int clampedByte(float value)
{
    return std::clamp(int(value + 0.5f), 0, 255);
}

// Puts QMediaPlayer behind the preview's player interface and translates its signals. Loading is
// spread over two later events, so m_shutDown has to be checked when each of them runs.
class PLMQtPreviewMediaPlayer final : public PLMPreviewMediaPlayer
{
public:
    PLMQtPreviewMediaPlayer(QVideoSink *videoSink, bool sound) : m_sink(videoSink), m_sound(sound)
    {
        m_player = new QMediaPlayer(this);
        m_player->setVideoSink(videoSink);
        // Ready can be sent several times for one file, as LoadedMedia and BufferedMedia both map
        // to it and buffering may return after a stall. Statuses in between, such as loading, are
        // not passed on.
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
        // A file that cannot be played may report Failed both here and through InvalidMedia, so a
        // receiver has to cope with hearing it twice.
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
            // shutDown() may have run since load() returned, so both events look at the flag. The
            // `this` context also drops the timers if the player is deleted first.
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
                    // Paused rather than stopped: the first frame is decoded
                    // and shown.
                    m_player->pause();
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
        // Qt reports 0 while the length is unknown. As nullopt it reaches the time label as
        // "--:--" rather than "0:00".
        const qint64 duration = m_player->duration();
        return duration > 0 ? std::optional<qint64>(duration) : std::nullopt;
    }
    bool hasVideo() const override { return m_player->hasVideo(); }
    void shutDown() override
    {
        // Makes a load() still waiting in the event loop do nothing.
        m_shutDown = true;
        // Before stop(), so the state changes that stopping causes are not sent on as news about
        // this file.
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        // The sink is detached before it is cleared, so that no further frame from this player
        // follows the empty one.
        m_player->setVideoOutput(static_cast<QObject *>(nullptr));
        if (m_sink) {
            m_sink->setVideoFrame(QVideoFrame()); // no picture of this file on the next one
        }
    }

private:
    QMediaPlayer *m_player = nullptr;
    // The sink belongs to someone else and may be destroyed before this player; the pointer then
    // turns null.
    QPointer<QVideoSink> m_sink;
    QAudioOutput *m_audio = nullptr;
    bool m_sound = true;
    bool m_shutDown = false;
};

// GStreamer's entry points are looked up at run time: Qt Multimedia loads the
// library itself, and the program builds without its headers.
void warmUpGStreamer()
{
    // With another back end chosen through the environment these libraries would not be used, so
    // none is loaded. An unset variable counts as GStreamer.
    const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
    if (!backend.isEmpty() && backend != "gstreamer") {
        return;
    }
    // Never closed: GStreamer cannot be unloaded.
    void *library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    // A system without GStreamer just skips the warm-up; the waiters are still called.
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
    // The compiler cannot check these casts without the headers: the aliases above must match
    // GStreamer's C functions, with its pointer types written as void *.
    const auto initCheck = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"));
    const auto loadPlugin = reinterpret_cast<LoadPlugin>(::dlsym(library, "gst_plugin_load_by_name"));
    const auto unref = reinterpret_cast<Unref>(::dlsym(library, "gst_object_unref"));
    const auto newMonitor = reinterpret_cast<NewMonitor>(::dlsym(library, "gst_device_monitor_new"));
    const auto addFilter = reinterpret_cast<AddFilter>(::dlsym(library, "gst_device_monitor_add_filter"));
    const auto startMonitor = reinterpret_cast<StartMonitor>(::dlsym(library, "gst_device_monitor_start"));
    const auto stopMonitor = reinterpret_cast<StopMonitor>(::dlsym(library, "gst_device_monitor_stop"));
    // All or nothing: one missing symbol ends the warm-up before anything is called.
    // gst_init_check() reports a failure, where gst_init() would end the program.
    if (!initCheck || !loadPlugin || !unref || !newMonitor || !addFilter || !startMonitor || !stopMonitor
        || !initCheck(nullptr, nullptr, nullptr)) {
        return;
    }
    // The registry is read by now; the plugins the player's pipeline is made
    // of are loaded here rather than on the GUI thread.
    for (const char *plugin : {"coreelements", "playback", "typefindfunctions", "app", "videoconvertscale",
                               "audioconvert", "audioresample", "volume", "autodetect"}) {
        // The call returns a reference that must be given back; the plugin itself stays loaded.
        // One that is not installed returns null and is passed over.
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
        // Starting is what makes the providers load their libraries. The monitor is stopped only
        // if it started, and its reference is given back in either case.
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

// Written on the warm-up queue and read by callers on another thread; the release and acquire pair
// makes the finished loading visible along with the flag.
std::atomic<bool> g_mediaLibrariesWarm{false};
// Neither this flag nor the list of waiters has a lock. PLMWarmUpMediaLibraries() must therefore
// be called on the main thread, where the list is emptied too.
bool g_mediaWarmUpStarted = false;
std::vector<std::function<void()>> &mediaWarmUpWaiters()
{
    static std::vector<std::function<void()>> waiters;
    return waiters;
}

} // namespace

// Calls `ready` at once when the libraries are warm, otherwise keeps it until they are. The first
// caller starts the work and later ones only join the list. Warm means that the attempt is over,
// not that GStreamer was found. An empty `ready` is allowed and simply starts the loading.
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
            // Set before the waiters are run. A caller on the main thread either sees the flag or
            // is already on the list emptied next, so none is left behind.
            g_mediaLibrariesWarm.store(true, std::memory_order_release);
            PLMDispatch::async([] {
                // The list is taken out first, so a waiter that calls back into this code does not
                // change the vector being walked.
                for (std::function<void()> &waiter : std::exchange(mediaWarmUpWaiters(), {})) {
                    waiter();
                }
            });
        });
}

// A missing or negative duration shows as dashes. Minutes do not turn into hours: 65000 of 3725000
// ms reads "1:05 / 62:05".
QString PLMVideoTimeString(qint64 positionMilliseconds, std::optional<qint64> durationMilliseconds)
{
    const QString current = minutesAndSeconds(positionMilliseconds);
    if (durationMilliseconds && *durationMilliseconds >= 0) {
        return current + QStringLiteral(" / ") + minutesAndSeconds(*durationMilliseconds);
    }
    return current + QStringLiteral(" / --:--");
}

// Keeps the target within the file: 10 s back from 5 s gives 0, and 10 s on from 55 s in a file of
// 60 s gives 60 s. Without a duration there is no upper bound.
qint64 PLMVideoSeekTarget(qint64 positionMilliseconds, qint64 deltaMilliseconds,
                          std::optional<qint64> durationMilliseconds)
{
    qint64 target = std::max<qint64>(positionMilliseconds + deltaMilliseconds, 0);
    if (durationMilliseconds && *durationMilliseconds >= 0) {
        target = std::min(target, *durationMilliseconds);
    }
    return target;
}

// Text that is not JSON parses to an empty document, hence no streams and nothing playable.
// ffprobe lists cover art as a video stream, so `video` can be true for a music file.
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

// Each path calls `completion` once. The two early answers are posted instead of called directly,
// so the caller is not re-entered from its own call.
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
        // Carries neither an error nor a flag, only a probe in its default state.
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
            // Asked when the run is over, so it can be true even though ffprobe had already
            // finished its work.
            outcome.cancelled = token.isCancelled();
            // A message is kept only when the tool exited by itself; after a timeout or a signal
            // its last line would not explain the failure.
            if (!result.error) {
                outcome.probe = PLMParseMediaProbe(result.standardOutput);
            } else if (!result.timedOut && result.reason == PLMProcessTerminationReason::Exit) {
                // ffprobe names the file first; the reason is what follows.
                QString message = QString::fromUtf8(result.standardError).trimmed().section(u'\n', -1);
                // Of "/a/b.mp4: Invalid data found when processing input" the part after the last
                // ": " remains. A line without one is kept whole.
                if (const qsizetype colon = message.lastIndexOf(QLatin1String(": ")); colon >= 0) {
                    message = message.mid(colon + 2);
                }
                outcome.error = message;
            }
            completion(outcome);
        },
        options);
}

// Converts a frame to a picture no larger than `bounds`, which are in device pixels, and never
// enlarges it. It samples the mapped planes, smooths down to the final size, then mirrors and
// turns. A null image comes back for an invalid frame, empty bounds or a frame that cannot be
// mapped.
QImage PLMVideoFrameImage(const QVideoFrame &frame, const QSize &bounds)
{
    if (!frame.isValid() || bounds.isEmpty() || frame.size().isEmpty()) {
        return {};
    }
    const int angle = int(frame.rotationAngle());
    // A quarter turn swaps width and height. The bounds hold for the turned picture, while pixels
    // are read in the frame's own orientation, so sizes are carried in both forms.
    const bool sideways = angle == 90 || angle == 270;
    const QSize source = frame.size();
    const QSize shown = sideways ? source.transposed() : source;
    // Read at up to twice the shown size, then smoothed down.
    QSize fitted = shown.scaled(bounds, Qt::KeepAspectRatio).boundedTo(shown);
    // A very flat frame can scale to no height at all: 4000 by 2 in 100 by 100 would give 100 by
    // 0.
    fitted = fitted.expandedTo(QSize(1, 1));
    const QSize fittedUnturned = sideways ? fitted.transposed() : fitted;
    // A 1920 by 1080 frame in 400 by 400 is fitted to 400 by 225 and read at 800 by 450, less than
    // a fifth of its pixels. A small frame is read at its own size at most.
    const QSize read = (fittedUnturned * 2).boundedTo(source);

    // map() is not const, so it is called on a copy, which shares the buffer with `frame` instead
    // of duplicating it.
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly)) {
        return {};
    }
    QImage image;
    // The reader points into `mapped`, so unmap() has to wait until the loops are done.
    if (const std::optional<PixelReader> reader = pixelReader(mapped)) {
        const YCbCrMatrix matrix = yCbCrMatrix(mapped.surfaceFormat());
        image = QImage(read, QImage::Format_RGB32);
        std::vector<int> columns(size_t(read.width()));
        for (int x = 0; x < read.width(); ++x) {
            // Takes the source column under the middle of each output pixel. From 1920 to 800, x =
            // 0 reads column 1 and x = 799 reads column 1918, so the index stays inside the row.
            // The columns are worked out once and serve every row.
            columns[size_t(x)] = int((qint64(x) * 2 + 1) * source.width() / (qint64(read.width()) * 2));
        }
        for (int y = 0; y < read.height(); ++y) {
            const int sourceY = int((qint64(y) * 2 + 1) * source.height() / (qint64(read.height()) * 2));
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < read.width(); ++x) {
                int c0 = 0;
                int c1 = 0;
                int c2 = 0;
                reader->read(columns[size_t(x)], sourceY, c0, c1, c2);
                if (reader->rgb) {
                    line[x] = qRgb(c0, c1, c2);
                    continue;
                }
                // Limited range puts black at 16 and white at 235, which this stretches to 0 and
                // 255. Chroma spans 224 steps around 128 and so has a scale of its own.
                const float luma = matrix.fullRange ? float(c0) : (float(c0) - 16.0f) * (255.0f / 219.0f);
                const float scale = matrix.fullRange ? 1.0f : 255.0f / 224.0f;
                const float u = (float(c1) - 128.0f) * scale;
                const float v = (float(c2) - 128.0f) * scale;
                line[x] = qRgb(clampedByte(luma + matrix.red_v * v),
                               clampedByte(luma - matrix.green_u * u - matrix.green_v * v),
                               clampedByte(luma + matrix.blue_u * u));
            }
        }
        mapped.unmap();
    } else {
        // A layout read above never reaches here from the GStreamer back end;
        // Qt's own conversion serves the rest.
        mapped.unmap();
        image = frame.toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) {
            return {};
        }
    }
    // The target already has the right proportions to within a pixel, so the aspect ratio need not
    // be kept again.
    if (image.size() != fittedUnturned) {
        image = image.scaled(fittedUnturned, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Done before the turn. With a quarter turn the order counts: a flip afterwards would swap the
    // frame's top and bottom instead of its left and right.
    if (frame.mirrored()) {
        image = image.mirrored(true, false);
    }
    if (angle != 0) {
        image = image.transformed(QTransform().rotate(angle));
    }
    return image;
}

std::unique_ptr<PLMPreviewMediaPlayer> PLMMakeQtPreviewMediaPlayer(QVideoSink *videoSink, bool sound)
{
    return std::make_unique<PLMQtPreviewMediaPlayer>(videoSink, sound);
}

// Sets up the sink, the conversion queue, the control strip and the idle timer. The strip's
// callbacks look at the owner's handlers only when they fire, so those can be set or replaced
// later.
PLMPreviewVideoPlayerView::PLMPreviewVideoPlayerView(QWidget *parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
    , m_conversionQueue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.video-frames"),
                                                     PLMQualityOfService::UserInitiated))
{
    setFocusPolicy(Qt::ClickFocus);
    // Tells Qt not to erase the background first. It holds because paintEvent() fills the whole
    // widget with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and hovering would not
    // bring the strip.
    setMouseTracking(true);
    m_strip = new PLMPreviewVideoControlStrip(this);
    m_strip->playPauseHandler = [this] {
        if (playPauseHandler) {
            playPauseHandler();
        }
    };
    m_strip->seekHandler = [this](qint64 milliseconds) {
        if (seekHandler) {
            seekHandler(milliseconds);
        }
    };
    m_strip->interactionChanged = [this] { updateControlStrip(); };
    m_strip->hide();
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        m_stripState.recentActivity = false;
        updateControlStrip();
    });
    // The sink may report from a decoder thread; frames are taken here.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &PLMPreviewVideoPlayerView::frameArrived,
            Qt::QueuedConnection);
}

PLMPreviewVideoPlayerView::~PLMPreviewVideoPlayerView() = default;

void PLMPreviewVideoPlayerView::frameArrived(const QVideoFrame &frame)
{
    // Kept after the conversion too, so that a paused video can be drawn again at a new size.
    m_frame = frame;
    // An empty frame is the signal to clear, as sent by the player's shutDown(). The count marks a
    // conversion still running as out of date, and the view goes black at once.
    if (!frame.isValid()) {
        ++m_clearings;
        m_picture = QImage();
        update();
        return;
    }
    convertLatestFrame();
}

// Lets one conversion run at a time. Meanwhile a new frame only replaces m_frame and asks for
// another round, so if frames 2 and 3 arrive while 1 is converted, 3 comes next and 2 is skipped.
// Decoding faster than converting thus costs frames, not a growing queue.
void PLMPreviewVideoPlayerView::convertLatestFrame()
{
    if (m_converting) {
        m_convertAgain = true;
        return;
    }
    if (!m_frame.isValid()) {
        return;
    }
    m_converting = true;
    m_convertAgain = false;
    const qreal ratio = devicePixelRatioF();
    // In device pixels: a view of 300 by 200 at a ratio of 2 asks for 600 by 400.
    const QSize bounds = (QSizeF(size()) * ratio).toSize();
    auto show = m_lifetime.guard([this, clearings = m_clearings, ratio](QImage picture) {
        // Reset even when the picture is then thrown away; otherwise no later frame would be
        // converted.
        m_converting = false;
        // The picture of a file let go of meanwhile never comes back.
        if (clearings == m_clearings) {
            picture.setDevicePixelRatio(ratio);
            m_picture = std::move(picture);
            update();
        }
        // Covers what came in meanwhile, a newer frame as well as a resize.
        if (m_convertAgain) {
            convertLatestFrame();
        }
    });
    m_conversionQueue->async([frame = m_frame, bounds, show = std::move(show)]() mutable {
        QImage picture = PLMVideoFrameImage(frame, bounds);
        frame = QVideoFrame(); // the decoder's buffer goes back before the GUI thread runs
        PLMDispatch::async(
            [show = std::move(show), picture = std::move(picture)]() mutable { show(std::move(picture)); });
    });
}

void PLMPreviewVideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) {
        return;
    }
    // Scaled to the view, up as well as down. The conversion does not enlarge, so a small video
    // grows here, and after a resize the old picture is stretched until the new one arrives.
    const QSize shown = (m_picture.deviceIndependentSize().toSize()).scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(rect().center());
    // A picture that matches its target pixel for pixel is drawn without smoothing, which would
    // only cost time.
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          m_picture.size() != target.size() * m_picture.devicePixelRatio());
    painter.drawImage(target, m_picture);
}

void PLMPreviewVideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar sits inside the zone whose clicks are the strip's.
    constexpr int margin = 8;
    const int height = std::min(36, kControlStripZone - 2 * margin);
    m_strip->setGeometry(margin, this->height() - margin - height, std::max(0, width() - 2 * margin), height);
    convertLatestFrame(); // drawn again at the new size
}

void PLMPreviewVideoPlayerView::setPlaybackState(bool controllable, bool playing, qint64 positionMilliseconds,
                                                 std::optional<qint64> durationMilliseconds)
{
    m_stripState.controllable = controllable;
    m_stripState.playing = playing;
    // Forgets earlier mouse movement, so that the strip does not appear by itself when a file
    // becomes controllable again.
    if (!controllable) {
        m_stripState.recentActivity = false;
    }
    m_strip->setPlayback(playing, positionMilliseconds, durationMilliseconds);
    updateControlStrip();
}

bool PLMPreviewVideoPlayerView::isControlStripShown() const
{
    // isHidden() reports the strip's own setting; isVisible() would also be false whenever the
    // window is not on screen.
    return !m_strip->isHidden();
}

void PLMPreviewVideoPlayerView::noteActivity()
{
    m_stripState.recentActivity = true;
    // Starting a running timer begins its time again, so the strip's idle time counts from the
    // latest activity.
    m_idleTimer->start(controlStripIdleMilliseconds);
    updateControlStrip();
}

// Reads the pointer and scrubbing states fresh from the strip, so callers need to update only the
// fields they change. PLMVideoControlStripShown() decides.
void PLMPreviewVideoPlayerView::updateControlStrip()
{
    m_stripState.pointerOverStrip = m_strip->isPointerOver();
    m_stripState.scrubbing = m_strip->isScrubbing();
    const bool shown = PLMVideoControlStripShown(m_stripState);
    // Acts only on a change, as this runs with each mouse move.
    if (shown != !m_strip->isHidden()) {
        m_strip->setVisible(shown);
        if (shown) {
            m_strip->raise();
        }
    }
}

// A band along the bottom over the full width, which counts even while the strip is hidden.
bool PLMPreviewVideoPlayerView::inControlStripZone(const QPointF &position) const
{
    return position.y() >= height() - kControlStripZone;
}

void PLMPreviewVideoPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    noteActivity();
}

void PLMPreviewVideoPlayerView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The pointer has left, so the activity ends now instead of when the timer runs out.
    m_idleTimer->stop();
    m_stripState.recentActivity = false;
    updateControlStrip();
}

void PLMPreviewVideoPlayerView::setFullScreen(bool fullScreen)
{
    // Keeps a second call from storing the full-screen flags as the ones to go back to.
    if (fullScreen == isFullScreen()) {
        return;
    }
    if (fullScreen) {
        // Only a window can be full screen, so the view becomes one for the time being. These two
        // bits are remembered to put it back as it was.
        m_flagsBeforeFullScreen = windowFlags() & (Qt::Window | Qt::SubWindow);
        setWindowFlags((windowFlags() | Qt::Window) & ~Qt::SubWindow);
        // setWindowFlags() hides the widget, so it has to be shown again, here and on the way
        // back.
        showFullScreen();
    } else {
        setWindowFlags((windowFlags() & ~(Qt::Window | Qt::SubWindow)) | m_flagsBeforeFullScreen);
        showNormal();
    }
}

void PLMPreviewVideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (inControlStripZone(event->position())) {
        // The strip's zone: the press only brings the strip.
        noteActivity();
        event->accept();
        return;
    }
    // The single click waits for the double-click interval, since its first press looks the same.
    // Another press or a double click in that time raises the count, and the waiting one then does
    // nothing.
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
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Swallowed, so quick clicks near the strip do not switch to full screen.
    if (inControlStripZone(event->position())) {
        event->accept();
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
    // A key the handler uses also brings the strip. Others go to QWidget, which ignores them so
    // that they reach the parent.
    if (keyHandler && keyHandler(event)) {
        noteActivity();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
