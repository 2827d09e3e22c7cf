// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview's page work: one bounded read and its rendering, as a
// worker does it for the first page or a later one.
#include "bench/PLMBench.h"

#include "viewers/PLMSidePreviewContent.h"

#include <QFile>
#include <QUrl>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The resident set now, in KiB.
qint64 residentKibibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

} // namespace

int PLMBenchPreviewPage(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-page FILE [--offset N] [--hex]"));
    }
    const QByteArray path = QFile::encodeName(arguments.first());
    const std::optional<QString> offsetText = PLMBenchOptionValue(arguments, QStringLiteral("--offset"));
    const bool hex = arguments.contains(QStringLiteral("--hex"));
    const quint64 offset = offsetText ? offsetText->toULongLong() : 0;
    const QUrl url = QUrl::fromLocalFile(arguments.first());
    const qint64 before = residentKibibytes();

    const Clock::time_point start = Clock::now();
    quint64 bytes = 0;
    qsizetype characters = 0;
    if (offset == 0 && !hex) {
        // The first read: the decision, then text or the first hex window.
        const PLMPreviewRead read = PLMPreviewReadFile(path, 0, kPLMPreviewTextPageSize);
        if (!read.regular || read.error) {
            return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(arguments.first()));
        }
        const bool cut
            = quint64(read.bytes.size()) == kPLMPreviewTextPageSize && read.fileSize != kPLMPreviewTextPageSize;
        const PLMPreviewDecision decision = PLMFixedPreviewDecide(read.bytes, cut);
        const QByteArrayView shown = decision.text
            ? QByteArrayView(read.bytes)
            : QByteArrayView(read.bytes).first(std::min<qsizetype>(read.bytes.size(), kPLMPreviewHexPageSize));
        const PLMPreviewPage page
            = PLMPreviewRenderPage(shown, decision.text ? PLMPreviewMode::Text : PLMPreviewMode::Hex, !decision.text,
                                   decision.encoding, 0, cut, url);
        bytes = quint64(shown.size());
        characters = page.text.size();
    } else {
        const PLMPreviewMode mode = hex ? PLMPreviewMode::Hex : PLMPreviewMode::Text;
        const quint64 pageSize = PLMPreviewPageSize(mode, false);
        const PLMPreviewRead read = PLMPreviewReadFile(path, offset, pageSize);
        if (!read.regular || read.error) {
            return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(arguments.first()));
        }
        const bool cut = offset + quint64(read.bytes.size()) < read.fileSize;
        const PLMPreviewPage page
            = PLMPreviewRenderPage(read.bytes, mode, false, PLMPreviewEncoding::UTF8, offset, cut, url);
        bytes = quint64(read.bytes.size());
        characters = page.text.size();
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(bytes));
    PLMBenchPrint(QStringLiteral("characters: %1").arg(characters));
    PLMBenchPrint(QStringLiteral("memory growth KiB: %1").arg(residentKibibytes() - before));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
