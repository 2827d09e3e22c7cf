// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QSize>

// The source's ICC profile, EXIF, XMP and IPTC put into freshly encoded
// image bytes with Exiv2. EXIF and XMP orientations become 1 (the pixels are
// oriented), the EXIF thumbnail goes (it would show the old pixels) and the
// recorded pixel size becomes `size`. A source Exiv2 cannot read, or one
// without metadata, leaves `encoded` as it is. Thread-safe.
PLMResult<QByteArray> PLMCarryImageMetadata(const QByteArray &sourceBytes, const QByteArray &encoded, QSize size);

// Sets Exiv2 up once per process (XMP toolkit, muted warnings); every
// caller runs it before its first Exiv2 call.
void PLMPrepareImageMetadata();
