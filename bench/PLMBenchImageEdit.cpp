// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench image-edit rotate|resize DESTDIR FILE...: each FILE read,
// turned clockwise (or halved) and written into DESTDIR as an image batch
// does it, one after the other: decode with orientation, edit, encode in the
// source's format with its metadata, a hidden file renamed to a free name.
// Prints the images done and failed, then "seconds: X" as the last line.
#include "bench/PLMBench.h"
#include "jobs/images/PLMImageOperations.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

int PLMBenchImageEdit(const QStringList &arguments)
{
    if (arguments.size() < 3 || (arguments[0] != QLatin1String("rotate") && arguments[0] != QLatin1String("resize"))) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench image-edit rotate|resize DESTDIR FILE..."));
    }
    PLMImageResizeRequest half;
    half.percentMode = true;
    half.percent = 50;
    const PLMImageOperation operation = arguments[0] == QLatin1String("rotate")
        ? PLMTransformImageOperation(PLMImageTransform::RotateClockwise)
        : PLMResizeImageOperation(half);
    const QUrl folder = QUrl::fromLocalFile(QDir(arguments[1]).absolutePath() + QLatin1Char('/'));
    int done = 0;
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QByteArray source = QFile::encodeName(QFileInfo(arguments[i]).absoluteFilePath());
        const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
        const QByteArray hidden = PLMTemporaryImagePathBeside(PLMCleanLocalPathBytes(folder) + name);
        if (operation(source, hidden) && PLMClaimImageCopyName(hidden, folder, name)) {
            ++done;
        } else {
            QFile::remove(QFile::decodeName(hidden));
            ++failed;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    PLMBenchPrint(QStringLiteral("images: %1").arg(done));
    PLMBenchPrint(QStringLiteral("failed: %1").arg(failed));
    PLMBenchPrintSeconds(elapsed);
    return failed == 0 ? 0 : 1;
}
