// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMConversionFormats.h"

#include "core/PLMMediaFileNames.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// Adds 0.5 and drops the fraction.
int rounded(double value)
{
    // The cast cuts towards zero, so this rounds to the nearest whole number for values from zero
    // up: 12.6 gives 13.
    return int(value + 0.5);
}

QString fileNameOf(const QUrl &url)
{
    // QUrl::fileName() is empty for a path ending in a slash, so the slash goes first.
    return url.adjusted(QUrl::StripTrailingSlash).fileName();
}

QString videoCodec(int identifier, int index)
{
    // WebM takes only VP8, VP9 or AV1 video, so each index but 4 falls back to VP9, whatever codec
    // was chosen.
    if (identifier == 201) {
        return index == 4 ? QStringLiteral("libaom-av1") : QStringLiteral("libvpx-vp9");
    }
    // The Ogg format has one codec, and the chosen index is ignored.
    if (identifier == 204) {
        return QStringLiteral("libtheora");
    }
    switch (index) {
    case 2:
        return QStringLiteral("libx265");
    case 3:
        return QStringLiteral("libvpx-vp9");
    case 4:
        return QStringLiteral("libaom-av1");
    default:
        return QStringLiteral("libx264");
    }
}

QStringList audioArguments(int identifier)
{
    // The audio codec has to fit the container as well: Opus for WebM, Vorbis for Ogg and AAC for
    // the others.
    if (identifier == 201) {
        return {QStringLiteral("-c:a"), QStringLiteral("libopus")};
    }
    if (identifier == 204) {
        return {QStringLiteral("-c:a"), QStringLiteral("libvorbis")};
    }
    return {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("160k")};
}

} // namespace

QList<PLMConversionFormat> PLMConversionFormatsForMediaKind(PLMConversionMediaKind kind)
{
    // Identifiers must stay within the ranges tested in PLMConversionEngineForFormatID; one
    // outside them gets the engine None and so no FFmpeg arguments. Each kind other than Images
    // gets the video list.
    if (kind == PLMConversionMediaKind::Images) {
        return {
            {0, QStringLiteral("JPEG image (.jpg)"), QStringLiteral("jpg")},
            {1, QStringLiteral("PNG image (.png)"), QStringLiteral("png")},
            {2, QStringLiteral("HEIC image (.heic)"), QStringLiteral("heic")},
            {3, QStringLiteral("TIFF image (.tiff)"), QStringLiteral("tiff")},
            {100, QStringLiteral("WebP image (.webp) (with FFmpeg)"), QStringLiteral("webp")},
            {101, QStringLiteral("AVIF image (.avif) (with FFmpeg)"), QStringLiteral("avif")},
            {102, QStringLiteral("BMP image (.bmp) (with FFmpeg)"), QStringLiteral("bmp")},
            {103, QStringLiteral("GIF image (.gif) (with FFmpeg)"), QStringLiteral("gif")},
        };
    }
    return {
        {4, QStringLiteral("MP4 video (.mp4)"), QStringLiteral("mp4")},
        {5, QStringLiteral("QuickTime video (.mov)"), QStringLiteral("mov")},
        {200, QStringLiteral("Matroska video (.mkv) (with FFmpeg)"), QStringLiteral("mkv")},
        {201, QStringLiteral("WebM video (.webm) (with FFmpeg)"), QStringLiteral("webm")},
        {202, QStringLiteral("AVI video (.avi) (with FFmpeg)"), QStringLiteral("avi")},
        {203, QStringLiteral("MPEG video (.mpg) (with FFmpeg)"), QStringLiteral("mpg")},
        {204, QStringLiteral("Ogg Theora video (.ogv) (with FFmpeg)"), QStringLiteral("ogv")},
    };
}

PLMConversionEngine PLMConversionEngineForFormatID(int identifier)
{
    if (identifier >= 0 && identifier <= 3) {
        return PLMConversionEngine::Image;
    }
    if (identifier == 4 || identifier == 5) {
        return PLMConversionEngine::VideoExport;
    }
    if (identifier >= 100 && identifier <= 103) {
        return PLMConversionEngine::FFmpegImage;
    }
    if (identifier >= 200 && identifier <= 204) {
        return PLMConversionEngine::FFmpegVideo;
    }
    return PLMConversionEngine::None;
}

int PLMConversionsAtOnce(int identifier)
{
    // Guards against a thread count below one, so that at least one conversion can run.
    const int cores = std::max(1, QThread::idealThreadCount());
    // Identifiers 0 to 3 may use each core, the others half of them. Eight cores give 8 or 4, and
    // on a single core the inner max turns 0 into 1.
    return PLMConversionEngineForFormatID(identifier) == PLMConversionEngine::Image ? cores : std::max(1, cores / 2);
}

std::optional<QString> PLMConversionExtensionForFormatID(int identifier)
{
    // Searches the same lists the formats are offered from, so 201 gives "webm" and an identifier
    // in neither list gives nothing.
    for (const PLMConversionMediaKind kind : {PLMConversionMediaKind::Images, PLMConversionMediaKind::Videos}) {
        for (const PLMConversionFormat &format : PLMConversionFormatsForMediaKind(kind)) {
            if (format.identifier == identifier) {
                return format.extension;
            }
        }
    }
    return std::nullopt;
}

PLMConversionMediaKind PLMConversionMediaKindForURL(const QUrl &url)
{
    return PLMConversionMediaKindForFileName(fileNameOf(url));
}

PLMConversionMediaKind PLMConversionMediaKindForFileName(const QString &name)
{
    if (QFileInfo(name).suffix().isEmpty()) {
        return PLMConversionMediaKind::None;
    }
    if (PLMFileNameIsImage(name)) {
        return PLMConversionMediaKind::Images;
    }
    if (PLMFileNameIsMovie(name)) {
        return PLMConversionMediaKind::Videos;
    }
    return PLMConversionMediaKind::None;
}

PLMConversionMediaKind PLMConversionMediaKindForURLs(const QList<QUrl> &urls)
{
    PLMConversionMediaKind kind = PLMConversionMediaKind::None;
    for (const QUrl &url : urls) {
        const PLMConversionMediaKind sort = PLMConversionMediaKindForURL(url);
        // One item that is neither image nor movie rules out the conversion, so the search ends at
        // once.
        if (sort == PLMConversionMediaKind::None) {
            return PLMConversionMediaKind::None;
        }
        // The first item sets the kind and later ones are compared with it. An empty list never
        // gets here and gives None.
        if (kind == PLMConversionMediaKind::None) {
            kind = sort;
        } else if (kind != sort) {
            return PLMConversionMediaKind::Mixed;
        }
    }
    return kind;
}

bool PLMSelectedItemsAreImagesOnly(const QList<QUrl> &urls, bool anyFolder)
{
    return !urls.isEmpty() && !anyFolder && PLMConversionMediaKindForURLs(urls) == PLMConversionMediaKind::Images;
}

bool PLMSelectedURLsAreAllLocalFiles(const QList<QUrl> &urls)
{
    // True for an empty list, as all_of is; a caller that needs at least one item must check that
    // itself.
    return std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

QStringList PLMFFmpegArgumentsForFormatID(int identifier, double quality, const PLMConversionOptions &options)
{
    switch (PLMConversionEngineForFormatID(identifier)) {
    case PLMConversionEngine::FFmpegImage:
        if (identifier == 100) {
            // Quality is a fraction here and a percentage for FFmpeg: 0.8 gives "80".
            return {QStringLiteral("-q:v"), QString::number(rounded(quality * 100))};
        }
        if (identifier == 101) {
            // CRF runs the other way, with lower values meaning better quality, so the fraction is
            // turned round: 1 gives 0, 0.8 gives 13 (12.6 rounded) and 0 gives 63.
            return {QStringLiteral("-crf"), QString::number(rounded((1 - quality) * 63)), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuv420p")};
        }
        if (identifier == 103) {
            // GIF ignores the quality; it is cut to 12 frames a second, at its own width.
            return {QStringLiteral("-vf"), QStringLiteral("fps=12,scale=iw:-1:flags=lanczos")};
        }
        // BMP, the one image format left, needs no options. The empty list is valid and lets
        // FFmpeg choose by the destination's extension.
        return {};
    case PLMConversionEngine::VideoExport:
        // The highest-quality export: H.264 at CRF 18 and AAC, the
        // container's metadata kept.
        return {
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-crf"),          QStringLiteral("18"),
            QStringLiteral("-c:a"), QStringLiteral("aac"),     QStringLiteral("-map_metadata"), QStringLiteral("0")};
    case PLMConversionEngine::FFmpegVideo: {
        const QString codec = videoCodec(identifier, options.videoCodecIndex);
        QStringList arguments{QStringLiteral("-c:v"), codec, QStringLiteral("-crf"), QString::number(options.crf)};
        // The preset names belong to x264 and x265, so -preset is left out for the other encoders.
        // An empty preset means "medium".
        if (codec == QLatin1String("libx264") || codec == QLatin1String("libx265")) {
            arguments << QStringLiteral("-preset")
                      << (options.preset.isEmpty() ? QStringLiteral("medium") : options.preset);
        }
        return arguments + audioArguments(identifier);
    }
    case PLMConversionEngine::Image:
    case PLMConversionEngine::None:
        break;
    }
    return {};
}

QStringList PLMFFmpegCommandLine(const QString &sourcePath, const QString &destinationPath, int identifier,
                                 double quality, const PLMConversionOptions &options)
{
    // -nostdin keeps FFmpeg from waiting for keys, and -y settles the overwrite question that
    // could then not be answered. -progress pipe:1 sends key=value lines to standard output, the
    // form PLMFFmpegOutputReader parses.
    QStringList arguments{QStringLiteral("-y"),
                          QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-progress"),
                          QStringLiteral("pipe:1"),
                          QStringLiteral("-i"),
                          sourcePath};
    // FFmpeg applies options to the file named after them, so these must stand between the source
    // and the destination.
    arguments << PLMFFmpegArgumentsForFormatID(identifier, quality, options);
    arguments << destinationPath;
    return arguments;
}

QString PLMFFmpegRequiredMessage()
{
    return QStringLiteral("FFmpeg is required for this target format. Install the Debian package ffmpeg.");
}

QList<PLMConversionReport> PLMFFmpegOutputReader::read(const QByteArray &chunk)
{
    QList<PLMConversionReport> reports;
    // A chunk can end anywhere, even inside a UTF-8 character. Bytes wait here until their newline
    // arrives, and only whole lines are decoded. After "ab\ncd" the line "ab" is read and "cd" is
    // kept.
    m_partial += chunk;
    qsizetype start = 0;
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n', start)) {
        readLine(m_partial.mid(start, end - start), reports);
        start = end + 1;
    }
    // Removes the lines already read in one go; with no newline in the data `start` is 0 and
    // nothing is lost.
    m_partial.remove(0, start);
    return reports;
}

QList<PLMConversionReport> PLMFFmpegOutputReader::finish()
{
    QList<PLMConversionReport> reports;
    // The last line may have no newline and would otherwise never be reported. An empty rest gives
    // no report, since readLine skips blank pieces.
    readLine(m_partial, reports);
    m_partial.clear();
    return reports;
}

void PLMFFmpegOutputReader::readLine(const QByteArray &bytes, QList<PLMConversionReport> &reports) const
{
    // ffmpeg ends its stats lines with a carriage return.
    for (const QByteArray &piece : bytes.split('\r')) {
        const QString line = QString::fromUtf8(piece).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // Without a known duration there is no fraction to work out. The line then matches no
        // later branch either, because it contains "=", and is dropped.
        if (line.startsWith(QLatin1String("out_time_ms=")) && m_duration > 0) {
            bool ok = false;
            // Despite the key's name the value is in microseconds. The 12 skips "out_time_ms=".
            const double microseconds = line.mid(12).toDouble(&ok);
            if (ok) {
                // With a duration of 20 seconds, 5000000 gives 0.25. The clamp lifts negative
                // times to 0 and stops at 0.99, so output that has merely been written never reads
                // as a completed conversion.
                reports.append({std::clamp(microseconds / 1000000.0 / m_duration, 0.0, 0.99), QString()});
            }
        } else if (line.startsWith(QLatin1String("progress=end"))) {
            reports.append({0.99, QStringLiteral("FFmpeg finished.")});
        } else if (!line.contains(QLatin1Char('='))) {
            // Other key=value lines, including the "frame=" statistics, are dropped. What is left
            // is message text, reported with a progress of 0 that measures nothing.
            reports.append({0, line});
        }
    }
}
