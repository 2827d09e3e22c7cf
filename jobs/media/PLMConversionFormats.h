// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The vocabulary of media conversion: the target formats offered for images
// and for videos, how a selection is classified, the ffmpeg command lines and
// how ffmpeg's progress stream is read. Pure functions, any thread.

// Codes of the application domain that conversions report.
inline constexpr qint64 kPLMConversionImageSourceError = 1201;
inline constexpr qint64 kPLMConversionImageDestinationError = 1202;
inline constexpr qint64 kPLMConversionFFmpegMissingError = 1209;
inline constexpr qint64 kPLMConversionFFmpegFailedError = 1210;

// What a selection holds, judged by extensions only.
enum class PLMConversionMediaKind { None = 0, Images = 1, Videos = 2, Mixed = 3 };

// Which engine writes a format.
enum class PLMConversionEngine {
    Image,       // 0–3: decoded and encoded in-process
    VideoExport, // 4, 5: MP4 and QuickTime through ffmpeg with fixed settings
    FFmpegImage, // 100–103
    FFmpegVideo, // 200–204
    None,
};

struct PLMConversionFormat {
    int identifier = 0;
    QString title;
    QString extension;
};

// The video encoder settings of the convert sheet; only the ffmpeg video
// outputs read them.
struct PLMConversionOptions {
    int videoCodecIndex = 0; // 0 automatic, 1 H.264, 2 H.265, 3 VP9, 4 AV1
    int crf = 23;
    QString preset = QStringLiteral("medium");
};

// The image list for Images, the video list for anything else, in the order
// the sheet shows them.
QList<PLMConversionFormat> PLMConversionFormatsForMediaKind(PLMConversionMediaKind kind);
PLMConversionEngine PLMConversionEngineForFormatID(int identifier);
// How many conversions of a run go at once: one per core, half that (at
// least one) when ffmpeg writes the format, as ffmpeg uses several threads
// itself.
int PLMConversionsAtOnce(int identifier);
// The extension a format writes, or none for an unknown identifier.
std::optional<QString> PLMConversionExtensionForFormatID(int identifier);

// Images only, videos only, both, or None as soon as one item is neither or
// has no extension; an item's sort is PLMFileNameIsImage / PLMFileNameIsMovie,
// the rule the context menu uses. Nothing is read from disk.
PLMConversionMediaKind PLMConversionMediaKindForURLs(const QList<QUrl> &urls);
// One item's sort: Images, Videos or None.
PLMConversionMediaKind PLMConversionMediaKindForURL(const QUrl &url);
// The same from the item's file name (the URL's last component).
PLMConversionMediaKind PLMConversionMediaKindForFileName(const QString &name);
// The rule of the image tools and their menu items: a non-empty selection of
// images only, with no folder among them (a folder may carry an image
// extension; callers know folders from the listing, never from the disk).
bool PLMSelectedItemsAreImagesOnly(const QList<QUrl> &urls, bool anyFolder);
bool PLMSelectedURLsAreAllLocalFiles(const QList<QUrl> &urls);

// The output arguments of an ffmpeg format: quality for WebP and AVIF, the
// encoder settings for the videos, the fixed H.264/AAC settings of MP4 and
// QuickTime. Empty for the formats ffmpeg does not write.
QStringList PLMFFmpegArgumentsForFormatID(int identifier, double quality, const PLMConversionOptions &options);
// The whole command line after the program: input, output arguments, output.
QStringList PLMFFmpegCommandLine(const QString &sourcePath, const QString &destinationPath, int identifier,
                                 double quality, const PLMConversionOptions &options);

// 1209's text: no install is attempted, the user is told which package holds
// the program.
QString PLMFFmpegRequiredMessage();

// One report read from ffmpeg's output: a fraction of the current file and
// an optional line for the log.
struct PLMConversionReport {
    double fraction = 0;
    QString message;

    bool operator==(const PLMConversionReport &other) const = default;
};

// Reads ffmpeg's joined standard output (`-progress pipe:1`) and standard
// error. Lines split across chunks are joined again before they are read, so
// a progress key never arrives in two halves.
class PLMFFmpegOutputReader
{
public:
    explicit PLMFFmpegOutputReader(double durationSeconds) : m_duration(durationSeconds) { }

    QList<PLMConversionReport> read(const QByteArray &chunk);
    // The rest of an unterminated last line.
    QList<PLMConversionReport> finish();

private:
    void readLine(const QByteArray &line, QList<PLMConversionReport> &reports) const;

    double m_duration = 0;
    QByteArray m_partial;
};
