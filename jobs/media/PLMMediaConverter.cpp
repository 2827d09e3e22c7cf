// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/media/PLMMediaConverter.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "jobs/media/PLMConversionDestinations.h"
#include "media/PLMImageFiles.h"
#include "media/private/PLMImageMetadata.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"
#include "platform/PLMTemporaryRoot.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QUuid>

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long one wait for a child process lasts; it also sets how soon a cancel or the probe's time
// limit is noticed.
constexpr double kPollSeconds = 0.1;
constexpr double kProbeLimitSeconds = 20;

// The progress hook is optional; without one the report is dropped.
void report(const PLMConversionHooks &hooks, double fraction, const QString &message)
{
    if (hooks.progress) {
        hooks.progress({fraction, message});
    }
}

// A null token means the conversion can't be cancelled.
bool isCancelled(const PLMConversionHooks &hooks)
{
    return hooks.cancellation != nullptr && hooks.cancellation->isCancelled();
}

QStringList toolEnvironment()
{
    // LC_ALL overrides LANG and the other LC_ variables, so an inherited locale can't change
    // number formats or translate messages.
    QProcessEnvironment environment = PLMCommandExecutionEnvironment();
    // Its output is parsed.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment.toStringList();
}

// A hidden file of ours in the output folder, made exclusively, that the
// engine writes and that becomes the claimed name when complete.
struct HiddenOutput {
    // Not empty exactly while there is a file the destructor has to remove; commit clears it once
    // the file has its final name.
    QByteArray path;
    int fd = -1;
    // The errno of the last attempt to create the file, or 0 after success; convertWithFFmpeg
    // turns it into the error shown.
    int error = 0;

    HiddenOutput(const QByteArray &folder, const QString &extension)
    {
        // Being in the output folder keeps the file on the same file system as its final name, so
        // commit can rename it instead of copying. The root folder already ends in a slash and
        // gets no second one.
        const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            // Twelve hex digits of a fresh UUID make a clash unlikely. The real extension stays at
            // the end because ffmpeg chooses the container from the output name.
            path = base + ".plm-convert-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12) + '.'
                + extension.toUtf8();
            // O_EXCL makes the call fail when the name exists, even as a dangling link, so no
            // other file is opened or truncated. Mode 0666 is narrowed by the umask, as for
            // ordinary new files.
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            error = fd < 0 ? errno : 0;
            // Only a taken name is worth another try. Success leaves error at 0 and ends the loop
            // here too, as does a missing folder or a denied permission.
            if (error != EEXIST) {
                break;
            }
        }
        // Without a file of ours the path must be empty, or the destructor would unlink a file
        // that belongs to someone else.
        if (fd < 0) {
            path.clear();
        }
    }
    ~HiddenOutput()
    {
        // This covers each early return of the converters: a failed or cancelled run removes its
        // partial file here.
        closeFile();
        if (!path.isEmpty()) {
            ::unlink(path.constData());
        }
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    HiddenOutput(const HiddenOutput &) = delete;
    HiddenOutput &operator=(const HiddenOutput &) = delete;

    bool isOpen() const { return !path.isEmpty(); }
    void closeFile()
    {
        // May be called repeatedly: the ffmpeg path closes early, and both commit and the
        // destructor close again.
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Renames the file into `claimed`, or into the next free name when
    // something took `claimed` meanwhile; the name in place, or the errno.
    PLMResult<QByteArray> commit(PLMConversionDestinations &destinations, QByteArray claimed, const QByteArray &folder,
                                 const QByteArray &stem, const QString &extension)
    {
        closeFile();
        for (int attempt = 0; attempt < 100; ++attempt) {
            // The rename refuses to replace an existing file, which closes the gap between
            // claiming a name and using it: another program may have created it meanwhile.
            const int failure = PLMRenameNoReplaceAt(AT_FDCWD, path, AT_FDCWD, claimed);
            // The claim is given up after the rename attempt, not before, so another conversion
            // sharing these destinations can't be handed the name while it is being filled.
            destinations.release(claimed);
            if (failure == 0) {
                // Disarms the destructor; the old hidden name no longer belongs to this object.
                path.clear();
                return claimed;
            }
            // Other errors, such as a full disk or a read-only folder, would come back under a
            // different name as well, so they end the loop.
            if (failure != EEXIST) {
                return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(claimed), PLMFileAccess::Write);
            }
            claimed = destinations.claim(folder, stem, extension);
        }
        return PLMErrorValue::fromFileErrno(EEXIST, QFile::decodeName(claimed), PLMFileAccess::Write);
    }
};

// The source as a path that is also valid text, which a program's argument
// must be: the path itself, or a link to it in the private temporary root.
class ArgumentPath
{
public:
    explicit ArgumentPath(const QByteArray &path)
    {
        // The round trip shows whether the text can name the file. A byte 0xFF decodes to the
        // replacement character, which encodes as three other bytes, so such a path needs the
        // link.
        if (QString::fromUtf8(path).toUtf8() == path) {
            m_argument = QString::fromUtf8(path);
            return;
        }
        // When the folder or the link can't be made the argument stays empty, and callers must
        // test for that before they start a program.
        const PLMResult<QString> folder = PLMTemporaryRoot::makeUniqueFolder(QStringLiteral("plm-convert-"));
        if (!folder) {
            return;
        }
        m_folder = folder.value();
        // The suffix is kept in lower case so the program can still judge the type by name: a path
        // ending in ".MOV" is reached through "source.mov".
        const QString link = m_folder + QStringLiteral("/source.")
            + QFileInfo(QString::fromUtf8(path)).suffix().toLower().remove(QLatin1Char('/'));
        if (::symlink(path.constData(), QFile::encodeName(link).constData()) == 0) {
            m_argument = link;
        }
    }
    ~ArgumentPath()
    {
        // m_folder is set only when a link was wanted. Without this test the destructor would
        // unlink the source itself, whose path is then the argument.
        if (!m_folder.isEmpty()) {
            ::unlink(QFile::encodeName(m_argument).constData());
            ::rmdir(QFile::encodeName(m_folder).constData());
        }
    }
    ArgumentPath(const ArgumentPath &) = delete;
    ArgumentPath &operator=(const ArgumentPath &) = delete;

    const QString &argument() const { return m_argument; }

private:
    QString m_argument;
    QString m_folder;
};

// Called without an argument it reports a failure that has no error to show, which the job counts
// but does not log.
PLMConversionOutcome failure(PLMOptionalError error = std::nullopt)
{
    return {false, {}, std::move(error)};
}

bool isHeifExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    return lower == QLatin1String("heic") || lower == QLatin1String("heif");
}

// ---- images ----------------------------------------------------------------

template<typename T, auto Free>
struct HeifRelease {
    // unique_ptr does not call its deleter for null, so the release functions get only real
    // objects.
    void operator()(T *pointer) const { Free(pointer); }
};
template<typename T, auto Free>
using HeifPointer = std::unique_ptr<T, HeifRelease<T, Free>>;

// Each libheif object gets an owner as soon as the call that made it succeeded, so the early
// returns free what exists by then, in reverse order.
std::optional<QImage> readHeif(const QByteArray &path)
{
    HeifPointer<heif_context, heif_context_free> context(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), path.constData(), nullptr).code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return std::nullopt;
    }
    HeifPointer<heif_image_handle, heif_image_handle_release> handle(rawHandle);
    heif_image *rawImage = nullptr;
    // Asking for interleaved RGBA fixes the layout at four bytes a pixel, matching Format_RGBA8888
    // below, whatever the file stores.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok) {
        return std::nullopt;
    }
    HeifPointer<heif_image, heif_image_release> image(rawImage);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (data == nullptr || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // The QImage constructor only refers to libheif's memory, which is freed on return, so copy()
    // must take the pixels first. The stride is passed because rows may be padded beyond four
    // bytes times the width.
    QImage result = QImage(data, width, height, stride, QImage::Format_RGBA8888).copy();
    // An ICC profile is read in two calls, first its size and then its bytes. If the second fails
    // the pixels are still returned, without a colour space.
    if (heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_prof) {
        QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle.get())), '\0');
        if (heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code == heif_error_Ok) {
            result.setColorSpace(QColorSpace::fromIccProfile(profile));
        }
    }
    return result;
}

// The callback libheif calls with the encoded file; userdata points at the descriptor given to
// heif_context_write.
heif_error writeToFd(heif_context *, const void *data, size_t size, void *userdata)
{
    const int fd = *static_cast<int *>(userdata);
    const auto *bytes = static_cast<const char *>(data);
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped until
    // nothing is left.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, since retrying without progress could loop forever.
        if (written <= 0) {
            return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
        }
        bytes += written;
        size -= size_t(written);
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

bool writeHeif(const QImage &source, int fd, double quality)
{
    const bool alpha = source.hasAlphaChannel();
    // Brings all source formats, such as indexed or premultiplied ones, to the two byte layouts
    // handled below; opaque images drop the alpha byte.
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    HeifPointer<heif_context, heif_context_free> context(heif_context_alloc());
    heif_image *rawImage = nullptr;
    if (!context
        || heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
                .code
            != heif_error_Ok) {
        return false;
    }
    HeifPointer<heif_image, heif_image_release> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8).code
        != heif_error_Ok) {
        return false;
    }
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // The two strides may differ, so rows are copied one by one and without padding. An opaque
    // image 101 pixels wide has 303 bytes a row, while QImage pads it to 304.
    const qsizetype rowBytes = qsizetype(pixels.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(rowBytes));
    }
    // Without a valid colour space the profile is empty and none is attached.
    const QByteArray profile = source.colorSpace().iccProfile();
    if (!profile.isEmpty()) {
        heif_image_set_raw_color_profile(image.get(), "prof", profile.constData(), size_t(profile.size()));
    }
    // Fails when libheif has no HEVC encoder available, as encoders are optional parts of the
    // library.
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok) {
        return false;
    }
    HeifPointer<heif_encoder, heif_encoder_release> encoder(rawEncoder);
    // Maps 0 to 1 onto libheif's 0 to 100 with rounding: 0.85 becomes 85.5 and is cut to 85.
    // Values outside the range are clamped.
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(quality * 100 + 0.5), 0, 100));
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok) {
        return false;
    }
    // The writer needs the address of a modifiable int; this local outlives the call. The
    // descriptor stays open and is closed by its HiddenOutput.
    int target = fd;
    heif_writer writer{1, writeToFd};
    return heif_context_write(context.get(), &writer, &target).code == heif_error_Ok;
}

// The first image of the file as it is seen (a recorded orientation is
// applied); several frames or pages give the first.
std::optional<QImage> readImage(const QByteArray &path, const QByteArray &bytes)
{
    // The choice goes by the file name's suffix. HEIF is read again from the path by libheif;
    // other formats are decoded from the bytes already in memory.
    if (isHeifExtension(QFileInfo(QString::fromUtf8(path)).suffix())) {
        return readHeif(path);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = PLMReadOrientedImage(reader);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// Identifier 2 is absent because convertImage sends it to writeHeif; the other image identifiers
// name a Qt writer here.
const char *writerFormat(int identifier)
{
    switch (identifier) {
    case 0:
        return "jpeg";
    case 1:
        return "png";
    case 3:
        return "tiff";
    default:
        return nullptr;
    }
}

// The encoded file, with the source's ICC profile, EXIF (orientation 1),
// XMP and IPTC where the format holds them.
std::optional<QByteArray> encodeImage(const QImage &image, const QByteArray &sourceBytes, int formatID, double quality)
{
    QByteArray encoded;
    {
        // The inner scope ends the writer and closes the buffer before the encoded bytes are read
        // below.
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, writerFormat(formatID));
        writer.setQuality(std::clamp(int(quality * 100 + 0.5), 0, 100));
        if (!writer.write(image)) {
            return std::nullopt;
        }
    }
    // The image's size is passed along with the source bytes, which still hold the metadata that
    // decoding to a QImage does not carry over in full.
    PLMResult<QByteArray> carried = PLMCarryImageMetadata(sourceBytes, encoded, image.size());
    // Pixels without the metadata beat no file at all.
    return carried ? std::move(carried).value() : encoded;
}

// Handles short and interrupted writes like writeToFd; false means the file may be incomplete and
// must not be committed.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

PLMConversionOutcome convertImage(const PLMConversionRequest &request, const PLMConversionHooks &hooks,
                                  const QString &extension)
{
    const QByteArray folder = PLMCleanLocalPathBytes(request.directory);
    const QByteArray stem = PLMConversionDestinations::stemOfFileName(PLMLocalFileNameBytes(request.source));
    // The name is reserved before the slow work, so conversions running side by side with the same
    // stem, such as a.png and a.tiff, don't settle on one name.
    const QByteArray claimed = hooks.destinations->claim(folder, stem, extension);
    // Gives the name back on the early returns below, which would otherwise keep it reserved for
    // the rest of the run.
    const auto released = qScopeGuard([&] { hooks.destinations->release(claimed); });
    const QByteArray sourcePath = PLMCleanLocalPathBytes(request.source);
    // The size limit bounds what is held in memory. A failed read and a failed decode both leave
    // image empty and end in the same source error.
    const PLMResult<QByteArray> sourceBytes = PLMReadRegularFile(sourcePath, kPLMEditableImageFileLimit);
    const std::optional<QImage> image
        = sourceBytes ? readImage(sourcePath, sourceBytes.value()) : std::optional<QImage>();
    if (!image) {
        return failure(PLMError(kPLMConversionImageSourceError, QStringLiteral("Image source could not be opened.")));
    }
    HiddenOutput output(folder, extension);
    if (!output.isOpen()) {
        return failure(
            PLMError(kPLMConversionImageDestinationError, QStringLiteral("Image destination could not be created.")));
    }
    // The last look at the token on this path: encoding and writing run to their end once begun.
    if (isCancelled(hooks)) {
        return failure(PLMCancellationError());
    }
    bool written = false;
    if (request.formatID == 2) {
        written = writeHeif(*image, output.fd, request.quality);
    } else if (const std::optional<QByteArray> encoded
               = encodeImage(*image, sourceBytes.value(), request.formatID, request.quality)) {
        written = writeAll(output.fd, *encoded);
    }
    if (!written) {
        return failure();
    }
    // The output first appears under its final name here, after its last byte was written.
    PLMResult<QByteArray> committed = output.commit(*hooks.destinations, claimed, folder, stem, extension);
    if (!committed) {
        return failure(committed.error());
    }
    return {true, PLMFileURLFromBytes(committed.value()), std::nullopt};
}

// ---- ffmpeg ----------------------------------------------------------------

// The messages of a failed run: ffmpeg's own lines, without the progress
// stream's keys that share its pipe.
QString failureText(const QStringList &lines)
{
    const QString text = lines.join(QLatin1Char('\n')).trimmed();
    // ffmpeg may fail without printing a line, for instance when a signal ends it early, so there
    // is a fallback text.
    return text.isEmpty() ? QStringLiteral("FFmpeg conversion failed.") : text;
}

PLMConversionOutcome convertWithFFmpeg(const PLMConversionRequest &request, const PLMConversionHooks &hooks,
                                       const QString &extension)
{
    // A hook that is set decides alone: if it returns nothing, ffmpeg counts as missing and the
    // usual lookup is not tried.
    const std::optional<QString> program = hooks.ffmpegPath ? hooks.ffmpegPath() : PLMFFmpegPath();
    if (!program || program->isEmpty()) {
        report(hooks, 0, PLMFFmpegRequiredMessage());
        return failure(PLMError(kPLMConversionFFmpegMissingError, PLMFFmpegRequiredMessage()));
    }
    const QByteArray folder = PLMCleanLocalPathBytes(request.directory);
    const QByteArray sourceName = PLMLocalFileNameBytes(request.source);
    const QByteArray stem = PLMConversionDestinations::stemOfFileName(sourceName);
    const QByteArray claimed = hooks.destinations->claim(folder, stem, extension);
    const auto released = qScopeGuard([&] { hooks.destinations->release(claimed); });
    HiddenOutput output(folder, extension);
    if (!output.isOpen()) {
        return failure(PLMErrorValue::fromFileErrno(output.error, QFile::decodeName(folder), PLMFileAccess::Write));
    }
    // ffmpeg opens the file by its path, so our descriptor is not needed. The empty file stays to
    // hold the name, and the destructor still removes it on failure.
    output.closeFile();
    // Must live until the process has ended, because its destructor removes the link ffmpeg may be
    // reading through.
    const ArgumentPath source(PLMCleanLocalPathBytes(request.source));
    if (source.argument().isEmpty()) {
        return failure(PLMErrorValue::fromFileErrno(EINVAL, QString::fromUtf8(sourceName), PLMFileAccess::Read));
    }
    // Still images have no timeline: their progress is per file.
    const double duration = PLMConversionEngineForFormatID(request.formatID) == PLMConversionEngine::FFmpegImage
        ? 0
        : PLMMediaDurationForURL(request.source);
    report(hooks, 0, QStringLiteral("ffmpeg %1").arg(QString::fromUtf8(sourceName)));

    PLMLongRunningProcess::Request run;
    run.executablePath = *program;
    run.arguments = PLMFFmpegCommandLine(source.argument(), QFile::decodeName(output.path), request.formatID,
                                         request.quality, request.options);
    run.environment = toolEnvironment();
    PLMOptionalError startError;
    const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(run, &startError);
    if (!process) {
        return failure(startError);
    }
    PLMFFmpegOutputReader reader(duration);
    QStringList messages;
    // Passes reports on and keeps their messages for a possible error text. The closing "FFmpeg
    // finished." is left out, as it would explain nothing in a failure.
    const auto forward = [&](const QList<PLMConversionReport> &reports) {
        for (const PLMConversionReport &each : reports) {
            if (!each.message.isEmpty() && each.message != QLatin1String("FFmpeg finished.")) {
                messages.append(each.message);
            }
            report(hooks, each.fraction, each.message);
        }
    };
    bool cancelled = false;
    for (bool ended = false; !ended;) {
        // Output is taken after each wait, including the one that sees the exit, so the last lines
        // printed before the end are read too.
        ended = process->waitForExit(kPollSeconds);
        forward(reader.read(process->takeOutput()));
        // Termination is requested once, and the loop goes on until the process has really ended;
        // the hidden file is not removed while ffmpeg may still write to it.
        if (!ended && !cancelled && isCancelled(hooks)) {
            cancelled = true;
            process->terminate();
        }
    }
    forward(reader.finish());
    // Asks the token again for a cancel that arrived in the same turn as the exit. This comes
    // before the status test, so a stopped run is reported as cancelled and not as an ffmpeg
    // failure.
    if (cancelled || isCancelled(hooks)) {
        return failure(PLMCancellationError());
    }
    // A process ended by a signal has no meaningful exit code, so both are tested before the
    // output may take its final name.
    if (process->signalled() || process->terminationStatus() != 0) {
        return failure(PLMError(kPLMConversionFFmpegFailedError, failureText(messages)));
    }
    PLMResult<QByteArray> committed = output.commit(*hooks.destinations, claimed, folder, stem, extension);
    if (!committed) {
        return failure(committed.error());
    }
    return {true, PLMFileURLFromBytes(committed.value()), std::nullopt};
}

} // namespace

std::optional<QString> PLMFFmpegPath()
{
    return PLMExecutablePathForName(QStringLiteral("ffmpeg"));
}

// Zero stands for an unknown length, whatever the cause, so a missing ffprobe or an unreadable
// file does not stop the conversion. The call blocks while ffprobe runs.
double PLMMediaDurationForURL(const QUrl &url)
{
    const std::optional<QString> ffprobe = PLMExecutablePathForName(QStringLiteral("ffprobe"));
    if (!ffprobe || !url.isLocalFile()) {
        return 0;
    }
    const ArgumentPath source(PLMCleanLocalPathBytes(url));
    if (source.argument().isEmpty()) {
        return 0;
    }
    PLMLongRunningProcess::Request run;
    run.executablePath = *ffprobe;
    // These options make ffprobe print the bare number of seconds, such as "12.345", without
    // section headers or a key, and keep its log to errors.
    run.arguments = {QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration"),
                     QStringLiteral("-of"),
                     QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                     QStringLiteral("-i"),
                     source.argument()};
    run.environment = toolEnvironment();
    PLMOptionalError error;
    const std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(run, &error);
    if (!process) {
        return 0;
    }
    QByteArray output;
    const auto started = std::chrono::steady_clock::now();
    while (!process->waitForExit(kPollSeconds)) {
        output += process->takeOutput();
        // Past the limit the loop still waits for the exit. A process ended by the signal then
        // fails the test below, and the duration is 0.
        if (std::chrono::steady_clock::now() - started > std::chrono::duration<double>(kProbeLimitSeconds)) {
            process->terminate();
        }
    }
    output += process->takeOutput();
    if (process->signalled() || process->terminationStatus() != 0) {
        return 0;
    }
    bool ok = false;
    // Only the first line is parsed. A file without a known length prints "N/A", which is no
    // number, so ok is false and the result is 0.
    const double seconds = QString::fromUtf8(output).trimmed().section(QLatin1Char('\n'), 0, 0).toDouble(&ok);
    // Infinite, NaN and negative values are turned into 0 as well, so callers get a positive
    // finite length or none.
    return ok && std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

PLMConversionOutcome PLMConvertURL(const PLMConversionRequest &request, const PLMConversionHooks &hooks)
{
    // Ends a file cancelled before its worker began, before a name is claimed or a file created.
    if (isCancelled(hooks)) {
        return failure(PLMCancellationError());
    }
    const std::optional<QString> extension = PLMConversionExtensionForFormatID(request.formatID);
    switch (PLMConversionEngineForFormatID(request.formatID)) {
    case PLMConversionEngine::Image:
        // Dereferencing relies on the two lookups agreeing: an identifier that has an engine must
        // also have an extension. Unknown ones go to None and don't reach this.
        return convertImage(request, hooks, *extension);
    case PLMConversionEngine::VideoExport:
    case PLMConversionEngine::FFmpegImage:
    case PLMConversionEngine::FFmpegVideo:
        return convertWithFFmpeg(request, hooks, *extension);
    case PLMConversionEngine::None:
        break;
    }
    return failure();
}
