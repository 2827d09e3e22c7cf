// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMViewerLoading.h"

#include "core/PLMHumanSize.h"
#include "core/PLMMountDetection.h"
#include "media/PLMImageFiles.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMLocalPath.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dateText(const QDateTime &when)
{
    const QLocale locale;
    return QStringLiteral("%1 %2").arg(locale.toString(when.date(), QStringLiteral("d MMM yyyy")),
                                       locale.toString(when.time(), QLocale::ShortFormat));
}

void appendIf(QStringList &lines, const char *format, const std::optional<QString> &value)
{
    if (value && !value->isEmpty()) {
        lines.append(QString::fromUtf8(format).arg(*value));
    }
}

// The colour model and bits per channel of the decoded pixels.
void describeColor(const QImage &image, PLMViewerImageFacts &facts)
{
    const QPixelFormat format = image.pixelFormat();
    switch (format.colorModel()) {
    case QPixelFormat::RGB:
    case QPixelFormat::BGR:
    case QPixelFormat::Indexed:
        facts.colorModel = QStringLiteral("RGB");
        facts.depth = format.colorModel() == QPixelFormat::Indexed ? 8 : int(format.redSize());
        break;
    case QPixelFormat::Grayscale:
        facts.colorModel = QStringLiteral("Gray");
        facts.depth = int(format.bitsPerPixel());
        break;
    case QPixelFormat::CMYK:
        facts.colorModel = QStringLiteral("CMYK");
        facts.depth = int(format.cyanSize());
        break;
    default:
        break;
    }
    if (facts.depth && *facts.depth <= 0) {
        facts.depth.reset();
    }
}

std::optional<QString> joined(std::initializer_list<std::pair<const char *, const std::optional<QString> *>> parts)
{
    QStringList present;
    for (const auto &[format, value] : parts) {
        if (*value && !(*value)->isEmpty()) {
            present.append(QString::fromUtf8(format).arg(**value));
        }
    }
    return present.isEmpty() ? std::nullopt : std::optional<QString>(present.join(QStringLiteral("  ")));
}

// The first `bytes` of a regular file (fewer when it is shorter); empty when
// it cannot be read.
QByteArray startOfFile(const QByteArray &path, qsizetype bytes)
{
    PLMFileDescriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    QByteArray start(bytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes) {
        const ssize_t count = ::pread(fd.get(), start.data() + got, size_t(bytes - got), off_t(got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += count;
    }
    start.truncate(got);
    return start;
}

// A large text's first lines, decoded and coloured alone for `showHead`.
void showTextHead(const QByteArray &path, const QUrl &url, const QString &language,
                  const std::function<void(PLMViewerText head)> &showHead)
{
    const QByteArray start = startOfFile(path, kPLMViewerHeadBytes);
    // Cut after a line feed: it is never part of a longer UTF-8 sequence, so
    // the head decodes as the start of the whole does.
    const qsizetype cut = start.lastIndexOf('\n');
    if (cut <= 0) {
        return;
    }
    PLMViewerText head = PLMPrepareViewerText(start.first(cut + 1), url, language);
    if (head.prepared.text != QLatin1String(kPLMViewerUndecodableText)) {
        showHead(std::move(head));
    }
}

// Faults in the pages of fresh memory in one call: written page by page,
// the faults of 32 MiB cost more than the conversion that writes them.
void populate(void *data, std::size_t bytes)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(data) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(data) + bytes) & ~(page - 1);
    if (to > from) {
        // Without it the pages come one fault at a time, as they would anyway.
        (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
}

// Widens valid UTF-8 into `to` and returns where it ended: runs of ASCII
// here, sixteen bytes at a time where SSE2 is there, the rest converted by
// Qt a line at a time.
char16_t *widen(QByteArrayView bytes, char16_t *to)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
#if defined(__SSE2__)
        for (; at + 16 <= size; at += 16, to += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
            if (_mm_movemask_epi8(chunk) != 0) {
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(chunk, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 8), _mm_unpackhi_epi8(chunk, _mm_setzero_si128()));
        }
#endif
        for (; at < size && in[at] < 0x80; ++at) {
            *to++ = in[at];
        }
        if (at == size) {
            break;
        }
        // A character starts here (all before it is ASCII or a whole line):
        // the rest of its line goes through Qt.
        const void *lineFeed = std::memchr(in + at, '\n', std::size_t(size - at));
        const qsizetype end = lineFeed ? static_cast<const unsigned char *>(lineFeed) - in + 1 : size;
        const QString line = QString::fromUtf8(bytes.sliced(at, end - at));
        std::memcpy(to, line.utf16(), std::size_t(line.size()) * sizeof(char16_t));
        to += line.size();
        at = end;
    }
    return to;
}

QString decodeLargeText(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    auto *start = reinterpret_cast<char16_t *>(text.data());
    populate(start, std::size_t(bytes.size()) * sizeof(char16_t));
    text.truncate(widen(bytes, start) - start);
    return text;
}

PLMViewerText largeViewerText(QString text, const QUrl &url, const QString &language)
{
    PLMViewerText result;
    result.visibleLanguage = PLMViewerResolvedLanguage(text, url, language);
    result.large = PLMMakeLargeText(std::move(text));
    return result;
}

constexpr qsizetype kLargeTextPiece = 1'048'576;

// A large text read a MiB at a time into one buffer, each piece (cut after
// its last line feed, else after its last whole character) checked and
// widened straight into the text: the whole file's bytes are never held,
// and fresh memory is what a large read costs most. Empty when the file is
// no longer a regular file of a size in [kPLMViewerLargeTextFrom,
// kPLMViewerReadLimit], cannot be read or is no UTF-8: it is then read as
// any other file, which says so.
std::optional<PLMViewerText> readLargeText(const QByteArray &path, const QUrl &url, const QString &language)
{
    PLMFileDescriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {
    };
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size < kPLMViewerLargeTextFrom || info.st_size > kPLMViewerReadLimit) {
        return std::nullopt;
    }
    const qsizetype size = info.st_size;
    QString text(size, Qt::Uninitialized);
    auto *start = reinterpret_cast<char16_t *>(text.data());
    char16_t *to = start;
    populate(start, std::size_t(size) * sizeof(char16_t));
    QByteArray buffer(kLargeTextPiece, Qt::Uninitialized);
    qsizetype pending = 0; // bytes of the last piece's cut-off end
    qsizetype taken = 0;
    for (bool first = true;; first = false) {
        ssize_t got = 0;
        while (taken < size
               && (got = ::read(fd.get(), buffer.data() + pending,
                                std::size_t(std::min(kLargeTextPiece - pending, size - taken))))
                   < 0
               && errno == EINTR) { }
        if (got < 0) {
            return std::nullopt;
        }
        taken += got;
        const qsizetype filled = pending + got;
        const bool end = got == 0 || taken == size;
        qsizetype cut = filled;
        if (!end) {
            const void *lineFeed = ::memrchr(buffer.constData(), '\n', std::size_t(filled));
            if (lineFeed) {
                cut = static_cast<const char *>(lineFeed) - buffer.constData() + 1;
            } else {
                while (cut > 0 && (quint8(buffer[cut - 1]) & 0xC0) == 0x80) {
                    --cut;
                }
                if (cut > 0 && quint8(buffer[cut - 1]) >= 0xC0) {
                    --cut;
                }
            }
        }
        QByteArrayView piece(buffer.constData(), cut);
        if (first && piece.startsWith("\xEF\xBB\xBF")) {
            piece = piece.sliced(3);
        }
        if ((cut == 0 && !end) || !piece.isValidUtf8()) {
            return std::nullopt;
        }
        to = widen(piece, to);
        pending = filled - cut;
        std::memmove(buffer.data(), buffer.constData() + cut, std::size_t(pending));
        if (end) {
            break;
        }
    }
    text.truncate(to - start);
    return largeViewerText(std::move(text), url, language);
}

// Opens the regular file at `path` (its name's bytes: a name that is not
// UTF-8 would not survive a round trip through text) for Qt's readers into
// `file`, with its facts in `info`. Never a FIFO or device.
bool openRegularFile(const QByteArray &path, QFile &file, struct statx &info)
{
    PLMFileDescriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()
        || ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0
        || !S_ISREG(info.stx_mode) || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return false;
    }
    (void)fd.release();
    return true;
}

QDateTime dateOf(const struct statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000);
}

} // namespace

QString PLMViewerImageInfoText(const PLMViewerImageFacts &facts)
{
    const PLMImageProperties &p = facts.properties;
    QStringList lines;
    lines.append(QStringLiteral("Name: %1").arg(facts.name));
    lines.append(QStringLiteral("Full Path: %1").arg(facts.path));
    if (facts.size) {
        lines.append(QStringLiteral("Size: %1").arg(PLMHumanSize(*facts.size)));
    }
    if (facts.modified.isValid()) {
        lines.append(QStringLiteral("Modified: %1").arg(dateText(facts.modified)));
    }
    if (facts.created.isValid()) {
        lines.append(QStringLiteral("Created: %1").arg(dateText(facts.created)));
    }
    if (!facts.type.isEmpty()) {
        lines.append(QStringLiteral("Type: %1").arg(facts.type));
    }
    if (facts.dpiX || facts.dpiY) {
        const auto dpi = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("?"); };
        lines.append(QStringLiteral("DPI: %1x%2").arg(dpi(facts.dpiX), dpi(facts.dpiY)));
    }
    appendIf(lines, "Orientation: %1", p.orientation);
    appendIf(lines, "Profile: %1", facts.profile.isEmpty() ? std::nullopt : std::optional<QString>(facts.profile));
    QStringList camera;
    for (const auto *part : {&p.make, &p.model}) {
        if (*part && !(*part)->isEmpty()) {
            camera.append(**part);
        }
    }
    if (!camera.isEmpty()) {
        lines.append(QStringLiteral("Camera: %1").arg(camera.join(u' ')));
    }
    appendIf(lines, "Software: %1", p.software);
    appendIf(lines, "Taken: %1", p.dateTimeOriginal);
    appendIf(lines, "EXIF: %1",
             joined({{"Lens: %1", &p.lensModel},
                     {"%1mm", &p.focalLength},
                     {"%1s", &p.exposureTime},
                     {"f/%1", &p.fNumber},
                     {"ISO %1", &p.isoSpeeds},
                     {"EV %1", &p.exposureBias},
                     {"Metering %1", &p.meteringMode},
                     {"Flash %1", &p.flash}}));
    appendIf(lines, "GPS: %1",
             joined({{"Lat %1", &p.gpsLatitude}, {"Lon %1", &p.gpsLongitude}, {"Alt %1", &p.gpsAltitude}}));
    const std::optional<QString> model
        = facts.colorModel.isEmpty() ? std::nullopt : std::optional<QString>(facts.colorModel);
    const std::optional<QString> depth
        = facts.depth ? std::optional<QString>(QString::number(*facts.depth)) : std::nullopt;
    const std::optional<QString> profile
        = facts.profile.isEmpty() ? std::nullopt : std::optional<QString>(facts.profile);
    lines.append(
        QStringLiteral("Color: %1")
            .arg(joined({{"%1", &model}, {"%1-bit", &depth}, {"%1", &profile}}).value_or(QStringLiteral("Unknown"))));
    lines.append(QStringLiteral("Resolution: %1x%2 px").arg(facts.pixelWidth).arg(facts.pixelHeight));
    return lines.join(u'\n');
}

std::optional<PLMViewerImage> PLMLoadViewerImage(const QByteArray &pathBytes)
{
    QFile file;
    struct statx stat {
    };
    if (!openRegularFile(pathBytes, file, stat)) {
        return std::nullopt;
    }
    QImageReader reader(&file);
    reader.setAllocationLimit(kPLMViewerImageAllocationLimit);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    QImage image = PLMReadOrientedImage(reader);
    if (image.isNull()) {
        return std::nullopt;
    }
    PLMViewerImageFacts facts;
    // Text for display only.
    const QString path = QFileInfo(QFile::decodeName(pathBytes)).absoluteFilePath();
    facts.name = path.section(u'/', -1);
    facts.path = path;
    facts.size = stat.stx_size;
    facts.modified = dateOf(stat.stx_mtime);
    if (stat.stx_mask & STATX_BTIME) {
        facts.created = dateOf(stat.stx_btime);
    }
    file.seek(0);
    facts.type = QMimeDatabase().mimeTypeForFileNameAndData(facts.name, &file).name();
    if (image.dotsPerMeterX() > 0) {
        facts.dpiX = int(std::lround(image.dotsPerMeterX() * 0.0254));
    }
    if (image.dotsPerMeterY() > 0) {
        facts.dpiY = int(std::lround(image.dotsPerMeterY() * 0.0254));
    }
    if (image.colorSpace().isValid()) {
        facts.profile = image.colorSpace().description();
    }
    facts.properties = PLMReadImageProperties(pathBytes);
    describeColor(image, facts);
    facts.pixelWidth = image.width();
    facts.pixelHeight = image.height();
    return PLMViewerImage{std::move(image), PLMViewerImageInfoText(facts)};
}

bool PLMFileHoldsImage(const QByteArray &path)
{
    QFile file;
    struct statx info {
    };
    if (!openRegularFile(path, file, info)) {
        return false;
    }
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.imageCount() != 0;
}

PLMViewerText PLMPrepareViewerText(const QByteArray &data, const QUrl &url, const QString &language)
{
    // Checked first, then converted: a decoder that reports errors takes
    // several times as long. A byte order mark is no character.
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    const bool valid = bytes.isValidUtf8();
    const bool large = valid && data.size() >= kPLMViewerLargeTextFrom;
    QString text = !valid ? QString::fromLatin1(kPLMViewerUndecodableText)
        : large           ? decodeLargeText(bytes)
                          : QString::fromUtf8(bytes);
    if (large) {
        return largeViewerText(std::move(text), url, language);
    }
    PLMViewerText result;
    result.visibleLanguage = PLMViewerVisibleLanguage(text, text.size(), url, language);
    if (result.visibleLanguage.isEmpty()) {
        result.ranges = PLMTextHighlighter::highlightRanges(text, language, url);
    }
    result.prepared = PLMTextEditor::prepareText(std::move(text));
    return result;
}

QString PLMViewerVisibleLanguage(QStringView start, qsizetype length, const QUrl &url, const QString &language)
{
    if (length <= PLMTextHighlighter::kMaximumLength) {
        return {};
    }
    return PLMViewerResolvedLanguage(start, url, language);
}

QString PLMViewerResolvedLanguage(QStringView start, const QUrl &url, const QString &language)
{
    const QString chosen = language == u"auto" ? PLMTextHighlighter::automaticLanguageIdentifier(url, start) : language;
    return chosen == u"plain" ? QString() : chosen;
}

PLMViewerLoad PLMLoadViewerFile(const QUrl &url, const QString &language,
                                const std::function<void(PLMViewerText head)> &showHead)
{
    PLMViewerLoad load;
    load.url = url;
    if (PLMURLIsOnRemoteFileSystem(url)) {
        load.message = QString::fromLatin1(kPLMViewerNetworkMessage);
        return load;
    }
    const QByteArray path = PLMCleanLocalPathBytes(url);
    struct stat info {
    };
    const bool known = ::stat(path.constData(), &info) == 0;
    if (known && !S_ISREG(info.st_mode)) {
        // FIFOs, sockets and devices are never opened.
        load.message = QStringLiteral("“%1” is not a regular file.").arg(url.fileName());
        return load;
    }
    const bool tooLarge = known && info.st_size > kPLMViewerReadLimit;
    // A large text's first screen goes out before the whole file is read,
    // once the file is known to hold no image. A text shown by line
    // (kPLMViewerLargeTextFrom) is in as soon as it is read.
    std::optional<bool> holdsImage;
    if (showHead && known && !tooLarge && info.st_size >= kPLMViewerHeadFrom
        && info.st_size < kPLMViewerLargeTextFrom) {
        holdsImage = PLMFileHoldsImage(path);
        if (!*holdsImage) {
            showTextHead(path, url, language, showHead);
        }
    }
    if (known && !tooLarge && info.st_size >= kPLMViewerLargeTextFrom && !PLMFileHoldsImage(path)) {
        if (std::optional<PLMViewerText> text = readLargeText(path, url, language)) {
            load.text = std::move(*text);
            return load;
        }
    }
    if (!tooLarge) {
        PLMResult<QByteArray> data = PLMReadRegularFile(path, kPLMViewerReadLimit);
        if (!data) {
            const QString description = data.error().localizedDescription();
            load.message = description.isEmpty() ? QStringLiteral("Unable to read file.") : description;
            return load;
        }
        load.data = std::move(data.value());
    }
    if (holdsImage != false) {
        load.image = PLMLoadViewerImage(path);
        if (load.image) {
            return load;
        }
    }
    load.text = PLMPrepareViewerText(load.data, url, language);
    return load;
}

qsizetype PLMViewerSiblingIndex(const QList<QUrl> &siblings, const QUrl &current, int step, bool imageMode,
                                const std::function<bool(const QUrl &)> &isImage)
{
    const qsizetype n = siblings.size();
    qsizetype index = siblings.indexOf(current);
    if (index < 0 || n == 0) {
        return -1;
    }
    for (qsizetype tries = 0; tries < n; ++tries) {
        index = ((index + step) % n + n) % n;
        if (!imageMode || isImage(siblings.at(index))) {
            break;
        }
    }
    return index;
}
