// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/media/PLMImageTestFixtures.h"

#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <zlib.h>

// Produces the picture files that tests read, and reads back what ended up in them. Qt paints the
// small pixel patterns, exiftool adds and prints metadata in child processes, and zlib compresses
// the big PNG. The sideways photo depends on the tool runner, which looks the program up before it
// starts it, so a missing tool gives false. The PNG writer frames its header, its compressed rows
// and its end mark with one shared chunk helper.
bool PLMImageToolExists(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool PLMRunImageTool(const QString &program, const QStringList &arguments)
{
    if (!PLMImageToolExists(program)) {
        return false;
    }
    QProcess process;
    // Nothing reads the output; success is judged by how the process ends.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait comes first because exit status and code mean something only after the process has
    // ended. A failed start or 60 seconds without an end also gives false.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QImage PLMSixColourImage(QImage::Format format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    const QColor colours[2][3] = {{Qt::red, Qt::green, Qt::blue}, {Qt::yellow, Qt::cyan, Qt::magenta}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            image.setPixelColor(x, y, colours[y][x]);
        }
    }
    // Painting happens in RGB32 because setPixelColor does not work on palette formats; converting
    // last lets a caller ask for one.
    return image.convertToFormat(format);
}

bool PLMWriteSidewaysPhoto(const QString &path)
{
    QImage stored(32, 16, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            stored.setPixelColor(x, y, Qt::red);
        }
    }
    // The colour space has to be set before saving, as the JPEG writer takes the profile from the
    // image.
    stored.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    if (!stored.save(path, "JPEG", 95)) {
        return false;
    }
    // The # makes exiftool take 6 as the raw value, and -overwrite_original stops it from leaving
    // a backup copy beside the photo.
    return PLMRunImageTool(QStringLiteral("exiftool"),
                           {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                            QStringLiteral("-Orientation#=6"),
                            QStringLiteral("-Model=%1").arg(QLatin1String(kPLMTestCameraModel)), path});
}

QString PLMExifTag(const QString &path, const QString &tag)
{
    QProcess process;
    // With -n the value stays a number, so the orientation written above reads back as "6".
    process.start(QStringLiteral("exiftool"),
                  {QStringLiteral("-s3"), QStringLiteral("-n"), QLatin1Char('-') + tag, path});
    if (!process.waitForFinished(60000)) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QColor PLMColourNear(const QImage &image, int x, int y)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint point(x + dx, y + dy);
            // Points outside the picture are skipped and not counted: at (0, 0) only four of the
            // nine remain.
            if (image.rect().contains(point)) {
                const QColor colour = image.pixelColor(point);
                red += colour.red();
                green += colour.green();
                blue += colour.blue();
                ++count;
            }
        }
    }
    return count == 0 ? QColor() : QColor(red / count, green / count, blue / count);
}

// The limit is inclusive and applies to each channel alone: with 40, red 215 matches 255 and 214
// does not. Alpha is ignored.
bool PLMColourIsClose(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

namespace {

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    png += length;
    // The length covers the data alone, the checksum the type and the data. An empty IEND is
    // therefore 4 + 4 + 4 = 12 bytes.
    const QByteArray body = QByteArray(type, 4) + data;
    png += body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
    png += crc;
}

} // namespace

bool PLMWriteLargeBlackPNG(const QString &path, int width, int height)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 0; // grey
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);

    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) {
        return false;
    }
    // At 8-bit grey a pixel is one byte. All rows are alike, so this one buffer is fed again for
    // each.
    const QByteArray row(width + 1, '\0'); // filter byte 0, then black
    QByteArray compressed;
    QByteArray out(1 << 16, '\0');
    // One pass more than there are rows: for height 2, passes 0 and 1 feed rows and pass 2 only
    // finishes the stream.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        // A full output buffer may mean more is waiting, so deflate runs again until it leaves
        // room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}
