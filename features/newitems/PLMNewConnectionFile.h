// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class PLMWindowHost;

// A new file in a connection folder: `data` is staged as the file `name` in
// a fresh folder "<stagingPrefix><UUID>" of the private temporary root (off
// the GUI thread), then uploaded to `folder` without replacing, as a task of
// its own titled "Creating <name>". The staging folder goes on every path.
// `done` gets the new item's connection URL, or the error (-999 after a
// cancel), on the main thread and only while the window lives.
void PLMCreateConnectionFile(
    PLMWindowHost &window, const QUrl &folder, const QString &name, const QByteArray &data,
    const QString &stagingPrefix,
    std::function<void(PLMWindowHost &window, const QUrl &created, PLMOptionalError error)> done);
