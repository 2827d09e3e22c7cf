// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/media/PLMConversionFormats.h"
#include "platform/PLMErrorValue.h"

#include <QUrl>

#include <functional>
#include <optional>

class PLMCancellationToken;
class PLMConversionDestinations;

// Converting one local file, on a worker thread that it blocks until the
// file is done.
//
// Every engine writes under a hidden ".plm-convert-…" name in the output
// folder and renames the finished file into the name it claimed
// (PLMConversionDestinations), never over an item: a failed or cancelled
// conversion leaves nothing under a final name. Images 0–3 are decoded and
// encoded in-process (QImageReader/QImageWriter, libheif for HEIC); every
// other format runs ffmpeg in a process group of its own, reading its
// `-progress pipe:1` stream. Cancelling the token stops ffmpeg (SIGTERM to
// its group) and removes the hidden file.

struct PLMConversionRequest {
    QUrl source;    // a local file
    QUrl directory; // the local output folder
    int formatID = 0;
    double quality = 0.85;
    PLMConversionOptions options;
};

struct PLMConversionHooks {
    PLMConversionDestinations *destinations = nullptr; // required
    // Reports of the file being converted, on the worker thread.
    std::function<void(const PLMConversionReport &)> progress;
    const PLMCancellationToken *cancellation = nullptr;
    // Where ffmpeg is; the default looks it up with PLMExecutablePathForName.
    std::function<std::optional<QString>()> ffmpegPath;
};

struct PLMConversionOutcome {
    bool success = false;
    QUrl created;
    // A failure may come without one (the Part's "failed without an error").
    PLMOptionalError error;
};

PLMConversionOutcome PLMConvertURL(const PLMConversionRequest &request, const PLMConversionHooks &hooks);

// ffmpeg on the command search path, or none. Any thread.
std::optional<QString> PLMFFmpegPath();
// The duration ffprobe reads from a media file, in seconds; 0 when unknown.
// Blocks the calling worker (at most a few seconds).
double PLMMediaDurationForURL(const QUrl &url);
