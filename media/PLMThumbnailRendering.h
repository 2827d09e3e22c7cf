// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// Largest decoded image, in megabytes (QImageReader's allocation limit).
inline constexpr int kPLMThumbnailAllocationLimitMB = 256;

// The image for a local regular file at `pixels` square at most, or a null
// image: a fresh entry of the freedesktop thumbnail cache when there is one,
// else the file decoded scaled under the allocation limit (HEIC/HEIF through
// libheif). Blocking, any thread; the icon views and the side preview share it.
QImage PLMRenderLocalThumbnail(const QString &path, int pixels);
